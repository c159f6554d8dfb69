#include "model/WorkflowOptions.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<WorkflowOptions> WorkflowOptions::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    WorkflowOptions w;
    json::field(o, L("verifySource"), w.verifySource);
    json::field(o, L("writeMHL"), w.writeMHL);
    json::field(o, L("conflict"), w.conflict);
    json::field(o, L("renameTemplate"), w.renameTemplate);
    json::field(o, L("ejectAfter"), w.ejectAfter);
    json::field(o, L("extractMetadata"), w.extractMetadata);
    json::field(o, L("transcode"), w.transcode);
    json::field(o, L("transcodePreset"), w.transcodePreset);
    w.transcodeLookID = json::opt<QUuid>(o, L("transcodeLookID"));
    json::field(o, L("transcodeBurnIn"), w.transcodeBurnIn);
    json::field(o, L("transcodeFolder"), w.transcodeFolder);
    json::field(o, L("pauseTranscodeDuringCopy"), w.pauseTranscodeDuringCopy);
    json::field(o, L("reportAfter"), w.reportAfter);
    json::field(o, L("report"), w.report);
    w.extraTranscodes = json::softList<TranscodeSpec>(o, L("extraTranscodes"));
    w.extraReports = json::softList<ReportSpec>(o, L("extraReports"));
    return w;
}

QJsonObject WorkflowOptions::toJson() const
{
    QJsonObject o;
    json::put(o, L("verifySource"), verifySource);
    json::put(o, L("writeMHL"), writeMHL);
    json::put(o, L("conflict"), conflict);
    json::put(o, L("renameTemplate"), renameTemplate);
    json::put(o, L("ejectAfter"), ejectAfter);
    json::put(o, L("extractMetadata"), extractMetadata);
    json::put(o, L("transcode"), transcode);
    json::put(o, L("transcodePreset"), transcodePreset);
    json::put(o, L("transcodeLookID"), transcodeLookID);
    json::put(o, L("transcodeBurnIn"), transcodeBurnIn);
    json::put(o, L("transcodeFolder"), transcodeFolder);
    json::put(o, L("pauseTranscodeDuringCopy"), pauseTranscodeDuringCopy);
    json::put(o, L("reportAfter"), reportAfter);
    json::put(o, L("report"), report);
    json::put(o, L("extraTranscodes"), extraTranscodes);
    json::put(o, L("extraReports"), extraReports);
    return o;
}

size_t qHash(const WorkflowOptions &w, size_t seed)
{
    return (RecordHasher(seed) << w.verifySource << w.writeMHL << w.conflict << w.renameTemplate
                               << w.ejectAfter << w.extractMetadata << w.transcode
                               << w.transcodePreset << w.transcodeLookID << w.transcodeBurnIn
                               << w.transcodeFolder << w.pauseTranscodeDuringCopy << w.reportAfter
                               << w.report << w.extraTranscodes << w.extraReports)
        .result();
}

} // namespace ravesk
