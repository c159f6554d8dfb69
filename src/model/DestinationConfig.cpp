#include "model/DestinationConfig.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<DestinationConfig> DestinationConfig::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    DestinationConfig d;
    json::field(o, L("id"), d.id);
    json::field(o, L("label"), d.label);
    json::field(o, L("path"), d.path);
    json::field(o, L("colorIndex"), d.colorIndex);
    json::field(o, L("enabled"), d.enabled);
    return d;
}

QJsonObject DestinationConfig::toJson() const
{
    QJsonObject o;
    json::put(o, L("id"), id);
    json::put(o, L("label"), label);
    json::put(o, L("path"), path);
    json::put(o, L("colorIndex"), colorIndex);
    json::put(o, L("enabled"), enabled);
    return o;
}

size_t qHash(const DestinationConfig &d, size_t seed)
{
    return (RecordHasher(seed) << d.id << d.label << d.path << d.colorIndex << d.enabled).result();
}

} // namespace ravesk
