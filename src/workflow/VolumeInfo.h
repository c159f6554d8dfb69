#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>

#include <optional>

namespace ravesk {

// One mounted volume as the station lists it.
struct VolumeInfo
{
    QUrl url;                          // the volume's root folder
    QString name;                      // the volume's name, else the last component of its folder
    qint64 total = 0;                  // capacity in bytes; 0 when it cannot be read
    qint64 available = 0;              // free bytes; 0 when it cannot be read
    bool removable = false;
    bool internalDisk = false;
    bool ejectable = false;
    bool isRoot = false;               // the system volume
    std::optional<QString> format;     // the file system as users call it
    std::optional<QString> cameraKind; // camera family of a card ("RED", "Sony", ...)
    bool cameraKindPending = false;    // the card's folder has not answered yet: family unknown so far

    // A volume the station can offload: never the system volume; a card, a
    // removable or ejectable medium, or anything holding a camera layout.
    bool isOffloadable() const { return !isRoot && (removable || ejectable || cameraKind.has_value()); }

    bool operator==(const VolumeInfo &) const = default;
};

size_t qHash(const VolumeInfo &volume, size_t seed = 0);

} // namespace ravesk
