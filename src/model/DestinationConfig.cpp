#include "model/DestinationConfig.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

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
