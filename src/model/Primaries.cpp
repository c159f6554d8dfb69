/*
 * Converts a colour grade to and from JSON and hashes it. decode() and write() use the same keys,
 * and fromJson() and toJson() offer the conversion for Qt's JSON types through shared helpers. A
 * new field has to be added to decode(), write() and qHash() by hand, while the defaulted
 * comparison picks it up by itself.
 */
#include "model/Primaries.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

const Primaries &Primaries::identity()
{
    // Built once, on first use, from the member defaults, so the neutral values are defined in one
    // place.
    static const Primaries neutral;
    return neutral;
}

std::optional<Primaries> Primaries::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    // Starts out neutral rather than zeroed: contrast is 1, saturation 50 and lumMix 100 before
    // any key is read.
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

void Primaries::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("temp"), temp);
    json::put(w, L("tint"), tint);
    json::put(w, L("contrast"), contrast);
    json::put(w, L("pivot"), pivot);
    json::put(w, L("midDetail"), midDetail);
    json::put(w, L("lift"), lift);
    json::put(w, L("gamma"), gamma);
    json::put(w, L("gain"), gain);
    json::put(w, L("colorBoost"), colorBoost);
    json::put(w, L("shadows"), shadows);
    json::put(w, L("highlights"), highlights);
    json::put(w, L("saturation"), saturation);
    json::put(w, L("hue"), hue);
    json::put(w, L("lumMix"), lumMix);
    w.endObject();
}

// Has to agree with operator==: RecordHasher folds -0 into 0, so a tint of -0 and one of 0, which
// compare equal, also hash equal.
size_t qHash(const Primaries &p, size_t seed)
{
    return (RecordHasher(seed) << p.temp << p.tint << p.contrast << p.pivot << p.midDetail << p.lift
                               << p.gamma << p.gain << p.colorBoost << p.shadows << p.highlights
                               << p.saturation << p.hue << p.lumMix)
        .result();
}

std::optional<Primaries> Primaries::fromJson(const QJsonValue &value)
{
    return json::fromQt<Primaries>(value);
}

QJsonObject Primaries::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
