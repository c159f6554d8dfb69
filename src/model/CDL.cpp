/*
 * Reads and writes a set of colour values as JSON and hashes it. decode() starts from a neutral
 * value and fills in what it reads; the QJson variants hand over to the json helpers.
 */
#include "model/CDL.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

std::optional<CDL> CDL::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    CDL cdl;
    // The fallback is the fresh member itself: 1, 1, 1 for slope and power, 0, 0, 0 for offset.
    cdl.slope = json::fixedNumberList(o, QLatin1StringView("slope"), cdl.slope);
    cdl.offset = json::fixedNumberList(o, QLatin1StringView("offset"), cdl.offset);
    cdl.power = json::fixedNumberList(o, QLatin1StringView("power"), cdl.power);
    json::field(o, QLatin1StringView("saturation"), cdl.saturation);
    return cdl;
}

void CDL::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, QLatin1StringView("slope"), slope);
    json::put(w, QLatin1StringView("offset"), offset);
    json::put(w, QLatin1StringView("power"), power);
    json::put(w, QLatin1StringView("saturation"), saturation);
    w.endObject();
}

size_t qHash(const CDL &cdl, size_t seed)
{
    // Covers the same four fields as the defaulted ==. A new field joins == by itself, but has to
    // be added here, in decode() and in write().
    return (RecordHasher(seed) << cdl.slope << cdl.offset << cdl.power << cdl.saturation).result();
}

std::optional<CDL> CDL::fromJson(const QJsonValue &value)
{
    return json::fromQt<CDL>(value);
}

QJsonObject CDL::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
