#include "model/Project.h"

#include "model/JsonCoding.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<Project> Project::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Project p;
    json::field(o, L("id"), p.id);
    json::field(o, L("name"), p.name);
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
    json::field(o, L("requiredCopies"), p.requiredCopies);
    p.destinations = json::softList<DestinationConfig>(o, L("destinations"));
    p.days = json::softList<ShootDay>(o, L("days"));
    p.luts = json::softList<QString>(o, L("luts"));
    p.currentDayID = json::opt<QUuid>(o, L("currentDayID"));
    json::field(o, L("autoStart"), p.autoStart);
    json::field(o, L("autoStartDelay"), p.autoStartDelay);
    p.customFieldNames = json::softList<QString>(o, L("customFieldNames"));
    p.looks = json::softList<Look>(o, L("looks"));
    json::field(o, L("workflow"), p.workflow);
    p.workflowPresets = json::softList<WorkflowPreset>(o, L("workflowPresets"));
    p.presetID = json::opt<QUuid>(o, L("presetID"));
    p.tasks = json::softList<TaskRecord>(o, L("tasks"));
    return p;
}

QJsonObject Project::toJson() const
{
    QJsonObject o;
    json::put(o, L("id"), id);
    json::put(o, L("name"), name);
    json::put(o, L("production"), production);
    json::put(o, L("director"), director);
    json::put(o, L("dop"), dop);
    json::put(o, L("ditName"), ditName);
    json::put(o, L("ditEmail"), ditEmail);
    json::put(o, L("ditPhone"), ditPhone);
    json::put(o, L("location"), location);
    json::put(o, L("created"), created);
    json::put(o, L("namingTemplate"), namingTemplate);
    json::put(o, L("algorithm"), algorithm);
    json::put(o, L("verifyMode"), verifyMode);
    json::put(o, L("requiredCopies"), requiredCopies);
    json::put(o, L("destinations"), destinations);
    json::put(o, L("days"), days);
    json::put(o, L("luts"), luts);
    json::put(o, L("currentDayID"), currentDayID);
    json::put(o, L("autoStart"), autoStart);
    json::put(o, L("autoStartDelay"), autoStartDelay);
    json::put(o, L("customFieldNames"), customFieldNames);
    json::put(o, L("looks"), looks);
    json::put(o, L("workflow"), workflow);
    json::put(o, L("workflowPresets"), workflowPresets);
    json::put(o, L("presetID"), presetID);
    json::put(o, L("tasks"), tasks);
    return o;
}

} // namespace ravesk
