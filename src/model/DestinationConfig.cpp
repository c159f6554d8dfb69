#include "model/DestinationConfig.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

namespace {

std::optional<FileSystemIdentity> diskField(const json::Object &o, L key)
{
    const json::Value value = o.value(key);
    if (!value.isObject())
        return std::nullopt;
    const json::Object d = value.toObject();
    FileSystemIdentity id;
    json::field(d, L("device"), id.device);
    json::field(d, L("mountRoot"), id.mountRoot);
    json::field(d, L("uuid"), id.uuid);
    if (id.device.isEmpty() && id.mountRoot.isEmpty() && id.uuid.isEmpty())
        return std::nullopt;
    return id;
}

void putDisk(json::Writer &w, L key, const std::optional<FileSystemIdentity> &id)
{
    if (!id)
        return;
    w.key(key);
    w.beginObject();
    json::put(w, L("device"), id->device);
    json::put(w, L("mountRoot"), id->mountRoot);
    json::put(w, L("uuid"), id->uuid);
    w.endObject();
}

} // namespace

std::optional<FileSystemIdentity> DestinationConfig::knownDisk() const
{
    return lastCopyOn ? lastCopyOn : chosenOn;
}

bool DestinationConfig::recordCopy(const FileSystemIdentity &disk, const FileSystems &fileSystems)
{
    if (fileSystems.isSystemDisk(disk) && !(chosenOn && fileSystems.isSystemDisk(*chosenOn)))
        return false;
    if (lastCopyOn == disk)
        return false;
    lastCopyOn = disk;
    return true;
}

std::optional<DestinationConfig> DestinationConfig::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    DestinationConfig d;
    json::field(o, L("id"), d.id);
    json::field(o, L("label"), d.label);
    json::field(o, L("path"), d.path);
    json::field(o, L("colorIndex"), d.colorIndex);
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
