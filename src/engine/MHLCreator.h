#pragma once

#include <QString>

namespace ravesk {

// Who made the copies, written into the creator block of every manifest.
struct MHLCreator
{
    QString author;
    QString email;
    QString phone;
    QString role;
    QString location;
    QString comment;

    bool operator==(const MHLCreator &) const = default;
};

} // namespace ravesk
