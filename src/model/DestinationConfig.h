#pragma once

#include "platform/DiskIdentity.h"

#include <QList>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// One destination folder of a production.
struct DestinationConfig
{
    QUuid id = QUuid::createUuid();
    QString label;
    QString path;       // root folder; cards go below it
    int colorIndex = 0; // index into the design palette, taken modulo its size
    bool enabled = true;
    // The file system its folder lay on when the folder was picked, and when
    // a copy last started there or was proven there. Libraries written
    // before they were kept have neither: the next copy records it.
    std::optional<DiskIdentity> chosenOn;
    std::optional<DiskIdentity> lastCopyOn;

    // The disk the folder is known to belong to: the one of its last copy,
    // else the one it was picked on; none when unknown.
    std::optional<DiskIdentity> knownDisk() const;
    // Records the disk under a copy starting there, once the folder was
    // found on its disk, or just proven there. A copy that landed on
    // the system disk (one of `systemDisks`, the disks of / and of the home
    // folder) is recorded only for a folder picked there: on a folder known
    // nowhere else it may be the empty place of a disk not mounted. False
    // when nothing changed.
    bool recordCopy(const DiskIdentity &disk, const QList<DiskIdentity> &systemDisks);

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<DestinationConfig> fromJson(const QJsonValue &value);
    static std::optional<DestinationConfig> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const DestinationConfig &) const = default;
};

size_t qHash(const DestinationConfig &destination, size_t seed = 0);

} // namespace ravesk
