#pragma once

#include <QString>

#include <stdexcept>

namespace ravesk {

// A report that could not be made or written, with the French message to
// show; the message names the file when a write failed.
class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString &message);

    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace ravesk
