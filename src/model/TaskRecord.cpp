#include "model/TaskRecord.h"

#include "model/JsonCoding.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<TaskRecord> TaskRecord::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    TaskRecord t;
    const bool ok = json::require(o, L("id"), t.id) && json::require(o, L("cardID"), t.cardID)
        && json::require(o, L("title"), t.title) && json::require(o, L("sourceName"), t.sourceName)
        && json::require(o, L("sourcePath"), t.sourcePath)
        && json::require(o, L("isVolumeRoot"), t.isVolumeRoot)
        && json::require(o, L("destinations"), t.destinations)
        && json::require(o, L("requiredCopies"), t.requiredCopies)
        && json::require(o, L("created"), t.created)
        && json::require(o, L("safeToFormat"), t.safeToFormat)
        && json::require(o, L("jobs"), t.jobs);
    if (!ok)
        return std::nullopt;
    return t;
}

QJsonObject TaskRecord::toJson() const
{
    QJsonObject o;
    json::put(o, L("id"), id);
    json::put(o, L("cardID"), cardID);
    json::put(o, L("title"), title);
    json::put(o, L("sourceName"), sourceName);
    json::put(o, L("sourcePath"), sourcePath);
    json::put(o, L("isVolumeRoot"), isVolumeRoot);
    json::put(o, L("destinations"), destinations);
    json::put(o, L("requiredCopies"), requiredCopies);
    json::put(o, L("created"), created);
    json::put(o, L("safeToFormat"), safeToFormat);
    json::put(o, L("jobs"), jobs);
    return o;
}

} // namespace ravesk
