#include "model/CDL.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

std::optional<CDL> CDL::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    CDL cdl;
    cdl.slope = json::fixedNumberList(o, QLatin1StringView("slope"), cdl.slope);
    cdl.offset = json::fixedNumberList(o, QLatin1StringView("offset"), cdl.offset);
    cdl.power = json::fixedNumberList(o, QLatin1StringView("power"), cdl.power);
    json::field(o, QLatin1StringView("saturation"), cdl.saturation);
    return cdl;
}

QJsonObject CDL::toJson() const
{
    QJsonObject o;
    json::put(o, QLatin1StringView("slope"), slope);
    json::put(o, QLatin1StringView("offset"), offset);
    json::put(o, QLatin1StringView("power"), power);
    json::put(o, QLatin1StringView("saturation"), saturation);
    return o;
}

size_t qHash(const CDL &cdl, size_t seed)
{
    return (RecordHasher(seed) << cdl.slope << cdl.offset << cdl.power << cdl.saturation).result();
}

} // namespace ravesk
