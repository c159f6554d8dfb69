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
    // it last received a verified copy. Libraries written before they were
    // kept have neither: the next verified copy records it.
    std::optional<DiskIdentity> chosenOn;
    std::optional<DiskIdentity> lastCopyOn;

    // The disk the folder is known to belong to: the one of its last
    // verified copy, else the one it was picked on; none when unknown.
    std::optional<DiskIdentity> knownDisk() const;
    // Records the disk of a verified copy just made. A copy that landed on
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
