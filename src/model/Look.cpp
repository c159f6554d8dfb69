#include "model/Look.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<Look> Look::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Look look;
    look.name = QStringLiteral("Look");
    json::field(o, L("id"), look.id);
    json::field(o, L("name"), look.name);
    json::field(o, L("cdl"), look.cdl);
    json::field(o, L("lutPath"), look.lutPath);
    json::field(o, L("created"), look.created);
    json::field(o, L("primaries"), look.primaries);
    return look;
}

QJsonObject Look::toJson() const
{
    QJsonObject o;
    json::put(o, L("id"), id);
    json::put(o, L("name"), name);
    json::put(o, L("cdl"), cdl);
    json::put(o, L("lutPath"), lutPath);
    json::put(o, L("created"), created);
    json::put(o, L("primaries"), primaries);
    return o;
}

size_t qHash(const Look &look, size_t seed)
{
    return (RecordHasher(seed) << look.id << look.name << look.cdl << look.lutPath << look.created
                               << look.primaries)
        .result();
}

} // namespace ravesk
