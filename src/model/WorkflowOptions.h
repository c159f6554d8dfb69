#pragma once

#include "model/Enums.h"
#include "model/ReportOptions.h"
#include "model/ReportSpec.h"
#include "model/TranscodeSpec.h"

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

// A production's copy options and follow-up activities (also a preset's
// options and the offload sheet's one-off settings).
struct WorkflowOptions
{
    bool verifySource = true;
    bool writeMHL = true;
    ConflictPolicy conflict = ConflictPolicy::keepBoth;
    QString renameTemplate; // empty: names unchanged
    bool ejectAfter = false;
    bool extractMetadata = true;
    bool transcode = false;
    TranscodePreset transcodePreset = TranscodePreset::prores422;
    std::optional<QUuid> transcodeLookID;
    bool transcodeBurnIn = true;
    QString transcodeFolder = QStringLiteral("PROXYS");
    bool pauseTranscodeDuringCopy = true;
    bool reportAfter = true;
    ReportOptions report;
    QList<TranscodeSpec> extraTranscodes;
    QList<ReportSpec> extraReports;

    // Lenient: fails only when `value` is no JSON object.
    static std::optional<WorkflowOptions> fromJson(const QJsonValue &value);
    static std::optional<WorkflowOptions> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const WorkflowOptions &) const = default;
};

size_t qHash(const WorkflowOptions &options, size_t seed = 0);

} // namespace ravesk
