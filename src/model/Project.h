#pragma once

#include "model/DestinationConfig.h"
#include "model/Enums.h"
#include "model/Look.h"
#include "model/ShootDay.h"
#include "model/TaskRecord.h"
#include "model/WorkflowOptions.h"
#include "model/WorkflowPreset.h"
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

// One production.
struct Project
{
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Nouveau projet");
    QString production;
    QString director;
    QString dop;
    QString ditName;
    QString ditEmail;
    QString ditPhone;
    QString location;
    QDateTime created = clock().now();
    QString namingTemplate = QStringLiteral("{projet}/{date}_{jour}/{camera}/{bobine}");
    HashAlgorithm algorithm = HashAlgorithm::xxh64;
    VerifyMode verifyMode = VerifyMode::readBack;
    int requiredCopies = 2; // minRequiredCopies to maxRequiredCopies
    QList<DestinationConfig> destinations;
    QList<ShootDay> days; // in creation order
    QList<QString> luts;  // paths of .cube files
    std::optional<QUuid> currentDayID;
    bool autoStart = true;
    int autoStartDelay = 5; // seconds, minAutoStartDelay to maxAutoStartDelay
    QList<QString> customFieldNames;
    QList<Look> looks;
    WorkflowOptions workflow;
    // How the user last wrote this production's day report by hand (report
    // wizard, day scope): the reports the workflow writes of a day follow
    // its title, notes, sections and page rather than overwrite that file
    // in another shape. Let go when `workflow.report` changes, that being
    // the newer choice. Kept apart from `workflow`, which presets compare.
    std::optional<ReportOptions> dayReport;
    // The day that report was written of: its title and notes are that
    // day's, not the next one's.
    std::optional<QUuid> dayReportDay;
    // Presets kept per production by older library files; always empty once a
    // Library has been decoded (they move into Library::presets).
    QList<WorkflowPreset> workflowPresets;
    std::optional<QUuid> presetID;
    QList<TaskRecord> tasks; // newest first

    // A card is never ready with fewer than one copy; a value outside these
    // bounds is refused when read.
    static constexpr int minRequiredCopies = 1;
    static constexpr int maxRequiredCopies = 64;
    static constexpr int minAutoStartDelay = 1;
    static constexpr int maxAutoStartDelay = 3600;

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<Project> fromJson(const QJsonValue &value);
    static std::optional<Project> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const Project &) const = default;
};

} // namespace ravesk
