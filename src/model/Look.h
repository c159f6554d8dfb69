#pragma once

#include "model/CDL.h"
#include "model/Primaries.h"
#include "platform/Clock.h"

#include <QDateTime>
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

// A named grade of a production.
struct Look
{
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Nouveau look");
    CDL cdl;
    std::optional<QString> lutPath; // path of a 3D LUT file; absent: no LUT
    QDateTime created = clock().now();
    Primaries primaries;

    // Lenient: fails only when `value` is no JSON object. A missing name reads
    // as "Look", a missing identifier as a new one.
    static std::optional<Look> fromJson(const QJsonValue &value);
    static std::optional<Look> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const Look &) const = default;
};

size_t qHash(const Look &look, size_t seed = 0);

} // namespace ravesk
