#pragma once

#include "model/Enums.h"
#include "model/WorkflowOptions.h"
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

struct Project;

// A named set of rules shared by all productions (never their destinations).
struct WorkflowPreset
{
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Préréglage");
    HashAlgorithm algorithm = HashAlgorithm::xxh64;
    VerifyMode verifyMode = VerifyMode::readBack;
    int requiredCopies = 2;
    QString namingTemplate = QStringLiteral("{projet}/{date}_{jour}/{camera}/{bobine}");
    bool autoStart = true;
    WorkflowOptions options;
    QList<QString> customFields; // read whole: one bad element empties it
    QString origin;              // production it was saved or moved from
    QDateTime created = clock().now();

    // Takes the production's rules: checksum, verification, required copies,
    // naming template, automatic start, options and custom fields, with the
    // production's name as origin. Id, name and creation date stay.
    void takeRules(const Project &project);

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<WorkflowPreset> fromJson(const QJsonValue &value);
    static std::optional<WorkflowPreset> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const WorkflowPreset &) const = default;
};

size_t qHash(const WorkflowPreset &preset, size_t seed = 0);

} // namespace ravesk
