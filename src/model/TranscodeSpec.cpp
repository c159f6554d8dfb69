#include "model/TranscodeSpec.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<TranscodeSpec> TranscodeSpec::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    TranscodeSpec t;
    if (!json::require(o, L("id"), t.id) || !json::require(o, L("preset"), t.preset)
        || !json::requireOptional(o, L("lookID"), t.lookID)
        || !json::require(o, L("burnIn"), t.burnIn) || !json::require(o, L("folder"), t.folder))
        return std::nullopt;
    return t;
}

QJsonObject TranscodeSpec::toJson() const
{
    QJsonObject o;
    json::put(o, L("id"), id);
    json::put(o, L("preset"), preset);
    json::put(o, L("lookID"), lookID);
    json::put(o, L("burnIn"), burnIn);
    json::put(o, L("folder"), folder);
    return o;
}

size_t qHash(const TranscodeSpec &t, size_t seed)
{
    return (RecordHasher(seed) << t.id << t.preset << t.lookID << t.burnIn << t.folder).result();
}

} // namespace ravesk
