#include "model/ReportSpec.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<ReportSpec> ReportSpec::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ReportSpec r;
    if (!json::require(o, L("id"), r.id) || !json::require(o, L("options"), r.options))
        return std::nullopt;
    return r;
}

QJsonObject ReportSpec::toJson() const
{
    QJsonObject o;
    json::put(o, L("id"), id);
    json::put(o, L("options"), options);
    return o;
}

size_t qHash(const ReportSpec &r, size_t seed)
{
    return (RecordHasher(seed) << r.id << r.options).result();
}

} // namespace ravesk
