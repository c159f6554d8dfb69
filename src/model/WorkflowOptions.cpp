/*
 * Converts a production's copy options to and from JSON and hashes them. decode starts from the
 * defaults and overwrites them key by key, without checking the outcome of a single key, so any
 * JSON object yields options. The nested report and the extra outputs have their own types with
 * their own reading rules. Key names must stay the same in decode and write, or a saved setting is
 * lost at the next reading.
 */
#include "model/WorkflowOptions.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<WorkflowOptions> WorkflowOptions::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    WorkflowOptions w;
    json::field(o, L("verifySource"), w.verifySource);
    json::field(o, L("writeMHL"), w.writeMHL);
    json::field(o, L("conflict"), w.conflict);
    json::field(o, L("renameTemplate"), w.renameTemplate);
    json::field(o, L("ejectAfter"), w.ejectAfter);
    json::field(o, L("extractMetadata"), w.extractMetadata);
    json::field(o, L("transcode"), w.transcode);
    json::field(o, L("transcodePreset"), w.transcodePreset);
    // Assigned as a whole instead of filled in like its neighbours, because the field is itself an
    // optional: empty means that no look is set.
    w.transcodeLookID = json::opt<QUuid>(o, L("transcodeLookID"));
    json::field(o, L("transcodeBurnIn"), w.transcodeBurnIn);
    json::field(o, L("transcodeFolder"), w.transcodeFolder);
    json::field(o, L("pauseTranscodeDuringCopy"), w.pauseTranscodeDuringCopy);
    json::field(o, L("reportAfter"), w.reportAfter);
    json::field(o, L("report"), w.report);
    // The entries of both lists are strict records, each refusing itself when a required key is
    // bad. That doesn't reach the options, which take whatever list comes back.
    w.extraTranscodes = json::softList<TranscodeSpec>(o, L("extraTranscodes"));
    w.extraReports = json::softList<ReportSpec>(o, L("extraReports"));
    return w;
}

void WorkflowOptions::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("verifySource"), verifySource);
    json::put(w, L("writeMHL"), writeMHL);
    json::put(w, L("conflict"), conflict);
    json::put(w, L("renameTemplate"), renameTemplate);
    json::put(w, L("ejectAfter"), ejectAfter);
    json::put(w, L("extractMetadata"), extractMetadata);
    json::put(w, L("transcode"), transcode);
    json::put(w, L("transcodePreset"), transcodePreset);
    json::put(w, L("transcodeLookID"), transcodeLookID);
    json::put(w, L("transcodeBurnIn"), transcodeBurnIn);
    json::put(w, L("transcodeFolder"), transcodeFolder);
    json::put(w, L("pauseTranscodeDuringCopy"), pauseTranscodeDuringCopy);
    json::put(w, L("reportAfter"), reportAfter);
    json::put(w, L("report"), report);
    json::put(w, L("extraTranscodes"), extraTranscodes);
    json::put(w, L("extraReports"), extraReports);
    w.endObject();
}

// Takes the same sixteen fields as the defaulted operator==, so equal options hash alike. The ids
// of the extra outputs count too: two option sets whose extra reports differ only in id are
// unequal.
size_t qHash(const WorkflowOptions &w, size_t seed)
{
    return (RecordHasher(seed) << w.verifySource << w.writeMHL << w.conflict << w.renameTemplate
                               << w.ejectAfter << w.extractMetadata << w.transcode
                               << w.transcodePreset << w.transcodeLookID << w.transcodeBurnIn
                               << w.transcodeFolder << w.pauseTranscodeDuringCopy << w.reportAfter
                               << w.report << w.extraTranscodes << w.extraReports)
        .result();
}

std::optional<WorkflowOptions> WorkflowOptions::fromJson(const QJsonValue &value)
{
    return json::fromQt<WorkflowOptions>(value);
}

QJsonObject WorkflowOptions::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
