#pragma once

#include "model/CardOffload.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

namespace json {
class Value;
class Writer;
} // namespace json

// A shoot day and the cards offloaded on it.
struct ShootDay
{
    QUuid id = QUuid::createUuid();
    int number = 1; // shown J01, J02, ...; 1 to maxNumber
    static constexpr int maxNumber = 99999;
    QDateTime date = clock().now();
    QString note;
    QList<CardOffload> cards; // in order of their start

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<ShootDay> fromJson(const QJsonValue &value);
    static std::optional<ShootDay> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const ShootDay &) const = default;
};

} // namespace ravesk
