/*
 * Converts a clip's RAW settings to and from JSON, hashes them and renders them as a short French
 * line. Absence is kept distinct from zero: the fields are optional, and the hash and the summary
 * test presence rather than value.
 */
#include "model/RawSettings.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

#include <QStringList>

#include <charconv>

namespace ravesk {

using L = QLatin1StringView;

std::optional<RawSettings> RawSettings::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    RawSettings raw;
    // The checks stop at the first bad key and the half-filled result is discarded. ISO and kelvin
    // must be 0 or more; tint and exposure have no lower bound.
    if (!json::requireOptional(o, L("iso"), raw.iso, json::atLeast(0))
        || !json::requireOptional(o, L("kelvin"), raw.kelvin, json::atLeast(0))
        || !json::requireOptional(o, L("tint"), raw.tint)
        || !json::requireOptional(o, L("exposure"), raw.exposure))
        return std::nullopt;
    return raw;
}

void RawSettings::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("iso"), iso);
    json::put(w, L("kelvin"), kelvin);
    json::put(w, L("tint"), tint);
    json::put(w, L("exposure"), exposure);
    w.endObject();
}

QString RawSettings::summary() const
{
    QStringList parts;
    if (iso)
        parts.append(u"ISO " + QString::number(*iso));
    if (kelvin)
        parts.append(QString::number(*kelvin) + u" K");
    if (tint)
        parts.append(u"teinte " + QString::number(*tint));
    if (exposure) {
        // "%+.1f": always a sign, one decimal, a point, exact rounding.
        char buffer[64];
        const auto result
            = std::to_chars(buffer, buffer + sizeof buffer, *exposure, std::chars_format::fixed, 1);
        // to_chars() writes no terminating NUL, so the length comes from the returned end pointer.
        QString text = QString::fromLatin1(buffer, result.ptr - buffer);
        // An exposure of 0.5 is written without a sign and becomes "+0.5", 0 becomes "+0.0", and
        // -1.5 already carries its minus.
        if (!text.startsWith(u'-'))
            text.prepend(u'+');
        parts.append(text + u" IL");
    }
    return parts.join(u" · ");
}

size_t qHash(const RawSettings &raw, size_t seed)
{
    // The presence markers keep neighbouring fields apart: ISO 800 alone feeds 1, 800, 0, 0, 0,
    // while kelvin 800 alone feeds 0, 1, 800, 0, 0.
    return (RecordHasher(seed) << raw.iso << raw.kelvin << raw.tint << raw.exposure).result();
}

std::optional<RawSettings> RawSettings::fromJson(const QJsonValue &value)
{
    return json::fromQt<RawSettings>(value);
}

QJsonObject RawSettings::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
