#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// RAW development settings of a clip; an absent field is not set.
struct RawSettings
{
    std::optional<int> iso;
    std::optional<int> kelvin;
    std::optional<int> tint;
    std::optional<double> exposure; // stops

    // Strict: each key may be missing or null; a present one must be a
    // number of the field's type, otherwise the whole value fails.
    static std::optional<RawSettings> fromJson(const QJsonValue &value);
    static std::optional<RawSettings> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    // "ISO 800 · 5600 K · teinte -3 · +0.5 IL", the parts that are set.
    QString summary() const;

    bool operator==(const RawSettings &) const = default;
};

size_t qHash(const RawSettings &raw, size_t seed = 0);

} // namespace ravesk
