/*
 * Converts a whole production to and from JSON. decode() starts from a default Project and fills
 * it key by key, write() emits the same keys, and the Qt entry points go through shared helpers
 * instead of repeating them. Nested records such as days, looks and tasks are handed to the JSON
 * helpers by type. A member added to Project is compared by the defaulted operator== at once, but
 * is lost on saving until both functions know its key.
 */
#include "model/Project.h"

#include "model/JsonCoding.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<Project> Project::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    // Construction itself makes a random id and takes the current time; the stored "id" and
    // "created" must replace both for a reloaded production to compare equal to the saved one.
    Project p;
    json::RecordName record(u"production", o);
    json::field(o, L("id"), p.id);
    json::field(o, L("name"), p.name);
    record.set(p.name);
    json::field(o, L("production"), p.production);
    json::field(o, L("director"), p.director);
    json::field(o, L("dop"), p.dop);
    json::field(o, L("ditName"), p.ditName);
    json::field(o, L("ditEmail"), p.ditEmail);
    json::field(o, L("ditPhone"), p.ditPhone);
    json::field(o, L("location"), p.location);
    json::field(o, L("created"), p.created);
    json::field(o, L("namingTemplate"), p.namingTemplate);
    json::field(o, L("algorithm"), p.algorithm);
    json::field(o, L("verifyMode"), p.verifyMode);
    // Accepts 1 to 64: a stored 0 or 65 is refused, but the project still decodes.
    json::field(o, L("requiredCopies"), p.requiredCopies, json::Range<int>{minRequiredCopies, maxRequiredCopies});
    // Lists are assigned outright, without passing the current value as the scalar fields do; they
    // are empty by default, so nothing is lost.
    p.destinations = json::softList<DestinationConfig>(o, L("destinations"));
    p.days = json::softList<ShootDay>(o, L("days"));
    p.luts = json::softList<QString>(o, L("luts"));
    p.currentDayID = json::opt<QUuid>(o, L("currentDayID"));
    json::field(o, L("autoStart"), p.autoStart);
    // The bounds are in seconds, 1 to 3600, so a delay of 0 is refused rather than read as an
    // immediate start.
    json::field(o, L("autoStartDelay"), p.autoStartDelay, json::Range<int>{minAutoStartDelay, maxAutoStartDelay});
    p.customFieldNames = json::softList<QString>(o, L("customFieldNames"));
    p.looks = json::softList<Look>(o, L("looks"));
    json::field(o, L("workflow"), p.workflow);
    p.dayReport = json::opt<ReportOptions>(o, L("dayReport"));
    p.dayReportDay = json::opt<QUuid>(o, L("dayReportDay"));
    // Still read so that presets in older library files can be moved into the Library.
    p.workflowPresets = json::softList<WorkflowPreset>(o, L("workflowPresets"));
    p.presetID = json::opt<QUuid>(o, L("presetID"));
    p.tasks = json::softList<TaskRecord>(o, L("tasks"));
    return p;
}

void Project::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("name"), name);
    json::put(w, L("production"), production);
    json::put(w, L("director"), director);
    json::put(w, L("dop"), dop);
    json::put(w, L("ditName"), ditName);
    json::put(w, L("ditEmail"), ditEmail);
    json::put(w, L("ditPhone"), ditPhone);
    json::put(w, L("location"), location);
    json::put(w, L("created"), created);
    json::put(w, L("namingTemplate"), namingTemplate);
    json::put(w, L("algorithm"), algorithm);
    json::put(w, L("verifyMode"), verifyMode);
    json::put(w, L("requiredCopies"), requiredCopies);
    json::put(w, L("destinations"), destinations);
    json::put(w, L("days"), days);
    json::put(w, L("luts"), luts);
    json::put(w, L("currentDayID"), currentDayID);
    json::put(w, L("autoStart"), autoStart);
    json::put(w, L("autoStartDelay"), autoStartDelay);
    json::put(w, L("customFieldNames"), customFieldNames);
    json::put(w, L("looks"), looks);
    json::put(w, L("workflow"), workflow);
    json::put(w, L("dayReport"), dayReport);
    json::put(w, L("dayReportDay"), dayReportDay);
    json::put(w, L("workflowPresets"), workflowPresets);
    json::put(w, L("presetID"), presetID);
    json::put(w, L("tasks"), tasks);
    w.endObject();
}

std::optional<Project> Project::fromJson(const QJsonValue &value)
{
    return json::fromQt<Project>(value);
}

QJsonObject Project::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
