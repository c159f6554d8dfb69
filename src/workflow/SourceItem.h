#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ravesk {

// One offloadable source: a mounted card or a folder picked by the user.
struct SourceItem
{
    QUrl url;                           // the volume's root folder, or the folder
    QString name;                       // the volume's name, or the folder's last component
    std::optional<QString> kind;        // camera family, "Dossier" for a folder
    bool kindPending = false;           // the camera family is still being looked for on the card
    std::optional<qint64> usedBytes;    // bytes in use on the volume; none for a folder
    std::optional<qint64> totalBytes;   // capacity of the volume; none for a folder
    std::optional<QString> format;      // the volume's file system; none for a folder
    bool isVolumeRoot = false;          // only a whole volume can be ejected
    bool isDestination = false;         // the volume holds a destination of the production

    bool operator==(const SourceItem &) const = default;
};

} // namespace ravesk
