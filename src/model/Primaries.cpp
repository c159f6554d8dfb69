#include "model/Primaries.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

const Primaries &Primaries::identity()
{
    static const Primaries neutral;
    return neutral;
}

std::optional<Primaries> Primaries::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Primaries p;
    json::field(o, L("temp"), p.temp);
    json::field(o, L("tint"), p.tint);
    json::field(o, L("contrast"), p.contrast);
    json::field(o, L("pivot"), p.pivot);
    json::field(o, L("midDetail"), p.midDetail);
    p.lift = json::fixedNumberList(o, L("lift"), p.lift);
    p.gamma = json::fixedNumberList(o, L("gamma"), p.gamma);
    p.gain = json::fixedNumberList(o, L("gain"), p.gain);
    json::field(o, L("colorBoost"), p.colorBoost);
    json::field(o, L("shadows"), p.shadows);
    json::field(o, L("highlights"), p.highlights);
    json::field(o, L("saturation"), p.saturation);
    json::field(o, L("hue"), p.hue);
    json::field(o, L("lumMix"), p.lumMix);
    return p;
}

QJsonObject Primaries::toJson() const
{
    QJsonObject o;
    json::put(o, L("temp"), temp);
    json::put(o, L("tint"), tint);
    json::put(o, L("contrast"), contrast);
    json::put(o, L("pivot"), pivot);
    json::put(o, L("midDetail"), midDetail);
    json::put(o, L("lift"), lift);
    json::put(o, L("gamma"), gamma);
    json::put(o, L("gain"), gain);
    json::put(o, L("colorBoost"), colorBoost);
    json::put(o, L("shadows"), shadows);
    json::put(o, L("highlights"), highlights);
    json::put(o, L("saturation"), saturation);
    json::put(o, L("hue"), hue);
    json::put(o, L("lumMix"), lumMix);
    return o;
}

size_t qHash(const Primaries &p, size_t seed)
{
    return (RecordHasher(seed) << p.temp << p.tint << p.contrast << p.pivot << p.midDetail << p.lift
                               << p.gamma << p.gain << p.colorBoost << p.shadows << p.highlights
                               << p.saturation << p.hue << p.lumMix)
        .result();
}

} // namespace ravesk
