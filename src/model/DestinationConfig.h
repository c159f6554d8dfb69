#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// One destination folder of a production.
struct DestinationConfig
{
    QUuid id = QUuid::createUuid();
    QString label;
    QString path;       // root folder; cards go below it
    int colorIndex = 0; // index into the design palette, taken modulo its size
    bool enabled = true;

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<DestinationConfig> fromJson(const QJsonValue &value);
    static std::optional<DestinationConfig> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const DestinationConfig &) const = default;
};

size_t qHash(const DestinationConfig &destination, size_t seed = 0);

} // namespace ravesk
