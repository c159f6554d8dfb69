/*
 * Reads, writes and hashes a copy destination, and keeps track of the disk its folder lies on. Two
 * records serve for that: chosenOn, which this code only reads from JSON and writes back, and
 * lastCopyOn, which recordCopy also updates. knownDisk gives the more telling of the two.
 */
#include "model/DestinationConfig.h"

#include "model/DiskCoding.h"
#include "model/JsonCoding.h"
#include "model/RecordHash.h"

#include <algorithm>

namespace ravesk {

using L = QLatin1StringView;

namespace {

// An absent or null key quietly means no disk; another value that is no object is also noted when
// repairs are listened for. An object that decodes to an empty identity counts as no disk too, so
// callers never hold an empty one.
std::optional<DiskIdentity> diskField(const json::Object &o, L key)
{
    const json::Value value = o.value(key);
    if (!value.isObject()) {
        if (!value.isUndefined() && !value.isNull() && json::Repairs::listening()) {
            const json::KeyScope scope(key);
            json::detail::noteUnreadable(value);
        }
        return std::nullopt;
    }
    const DiskIdentity d = DiskCoding::decode(value);
    if (d.isEmpty())
        return std::nullopt;
    return d;
}

// Leaves the key out altogether when there is no disk, which diskField reads back as none.
void putDisk(json::Writer &w, L key, const std::optional<DiskIdentity> &disk)
{
    if (!disk)
        return;
    w.key(key);
    DiskCoding::write(w, *disk);
}

bool isSystemDisk(const DiskIdentity &disk, const QList<DiskIdentity> &systemDisks)
{
    return std::any_of(systemDisks.cbegin(), systemDisks.cend(),
                       [&disk](const DiskIdentity &s) { return s.sameFileSystem(disk); });
}

} // namespace

// The disk of the last copy wins over the one chosen; the result is empty only when neither is
// set.
std::optional<DiskIdentity> DestinationConfig::knownDisk() const
{
    return lastCopyOn ? lastCopyOn : chosenOn;
}

// Returns true only when lastCopyOn changed, so false covers both a refused disk and one already
// recorded.
bool DestinationConfig::recordCopy(const DiskIdentity &disk, const QList<DiskIdentity> &systemDisks)
{
    // A system disk is accepted only for a folder that was itself chosen on a system disk. With
    // chosenOn unset it is refused.
    if (isSystemDisk(disk, systemDisks) && !(chosenOn && isSystemDisk(*chosenOn, systemDisks)))
        return false;
    // Kept to know the folder's file system again, not to compare disks:
    // the moment it was read does not matter.
    DiskIdentity kept = disk;
    kept.reading.clear();
    // Compared after the reading is cleared, so the same disk read at two moments is no change.
    if (lastCopyOn == kept)
        return false;
    lastCopyOn = kept;
    return true;
}

std::optional<DestinationConfig> DestinationConfig::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    DestinationConfig d;
    json::RecordName record(u"destination", o);
    json::field(o, L("id"), d.id);
    json::field(o, L("label"), d.label);
    record.set(d.label);
    json::field(o, L("path"), d.path);
    // No upper bound is set here, so an index beyond the colours in use can be read.
    json::field(o, L("colorIndex"), d.colorIndex, json::atLeast(0));
    json::field(o, L("enabled"), d.enabled);
    d.chosenOn = diskField(o, L("chosenOn"));
    d.lastCopyOn = diskField(o, L("lastCopyOn"));
    return d;
}

void DestinationConfig::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("label"), label);
    json::put(w, L("path"), path);
    json::put(w, L("colorIndex"), colorIndex);
    json::put(w, L("enabled"), enabled);
    putDisk(w, L("chosenOn"), chosenOn);
    putDisk(w, L("lastCopyOn"), lastCopyOn);
    w.endObject();
}

// The two disks are left out, so recordCopy does not alter the hash.
size_t qHash(const DestinationConfig &d, size_t seed)
{
    return (RecordHasher(seed) << d.id << d.label << d.path << d.colorIndex << d.enabled).result();
}

std::optional<DestinationConfig> DestinationConfig::fromJson(const QJsonValue &value)
{
    return json::fromQt<DestinationConfig>(value);
}

QJsonObject DestinationConfig::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
