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

// ASC CDL parameters as stored in the library; a new value is neutral. The
// colour math that applies them lives with the media pipeline.
struct CDL
{
    std::array<double, 3> slope{1, 1, 1};  // red, green, blue
    std::array<double, 3> offset{0, 0, 0}; // red, green, blue
    std::array<double, 3> power{1, 1, 1};  // red, green, blue
    double saturation = 1;

    // Lenient: fails only when `value` is no JSON object. A list that does not
    // hold exactly three numbers (after skipping what is not a number) takes
    // its neutral value.
    static std::optional<CDL> fromJson(const QJsonValue &value);
    static std::optional<CDL> decode(const json::Value &value);
    // Throws LibraryEncodingError when a number is not finite.
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const CDL &) const = default;
};

size_t qHash(const CDL &cdl, size_t seed = 0);

} // namespace ravesk
