#pragma once

#include "model/Enums.h"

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

// One extra proxy output.
struct TranscodeSpec
{
    QUuid id = QUuid::createUuid();
    TranscodePreset preset = TranscodePreset::h264_1080;
    std::optional<QUuid> lookID;
    bool burnIn = true;
    QString folder = QStringLiteral("PROXYS");

    // Strict: id, preset, burnIn and folder are required; lookID may be
    // missing or null.
    static std::optional<TranscodeSpec> fromJson(const QJsonValue &value);
    static std::optional<TranscodeSpec> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const TranscodeSpec &) const = default;
};

size_t qHash(const TranscodeSpec &spec, size_t seed = 0);

} // namespace ravesk
