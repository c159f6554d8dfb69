#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// The primary grade applied after the CDL; a new value equals identity().
// The lists hold master, red, green, blue.
struct Primaries
{
    double temp = 0;
    double tint = 0;
    double contrast = 1;
    double pivot = 0.435;
    double midDetail = 0;
    std::array<double, 4> lift{0, 0, 0, 0};
    std::array<double, 4> gamma{0, 0, 0, 0};
    std::array<double, 4> gain{1, 1, 1, 1};
    double colorBoost = 0;
    double shadows = 0;
    double highlights = 0;
    double saturation = 50; // 50 is neutral
    double hue = 50;        // 50 is neutral
    double lumMix = 100;    // 100 is neutral

    // The neutral grade, the reference other code compares against.
    static const Primaries &identity();

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<Primaries> fromJson(const QJsonValue &value);
    static std::optional<Primaries> decode(const json::Value &value);
    // Throws LibraryEncodingError when a number is not finite.
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const Primaries &) const = default;
};

size_t qHash(const Primaries &primaries, size_t seed = 0);

} // namespace ravesk
