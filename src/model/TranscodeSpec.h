#pragma once

#include "model/Enums.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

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
    QJsonObject toJson() const;

    bool operator==(const TranscodeSpec &) const = default;
};

size_t qHash(const TranscodeSpec &spec, size_t seed = 0);

} // namespace ravesk
