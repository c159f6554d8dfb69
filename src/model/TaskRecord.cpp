/*
 * Converts one run of the task history to and from JSON, all or nothing. decode fills a record key
 * by key and gives it up when one key can't be read, while write puts out the same eleven keys. A
 * key dropped from write alone would make newly saved records unreadable.
 */
#include "model/TaskRecord.h"

#include "model/JsonCoding.h"
#include "model/Project.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<TaskRecord> TaskRecord::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    TaskRecord t;
    json::RecordName record(u"tâche", o);
    // The chain stops at the first failure and leaves the later keys unread. The result is kept in
    // ok rather than returned at once, so that the record can still be named before decode gives
    // up.
    const bool ok = json::require(o, L("id"), t.id) && json::require(o, L("cardID"), t.cardID)
        && json::require(o, L("title"), t.title) && json::require(o, L("sourceName"), t.sourceName)
        && json::require(o, L("sourcePath"), t.sourcePath)
        && json::require(o, L("isVolumeRoot"), t.isVolumeRoot)
        && json::require(o, L("destinations"), t.destinations)
        && json::require(o, L("requiredCopies"), t.requiredCopies,
                         json::Range<int>{Project::minRequiredCopies, Project::maxRequiredCopies})
        && json::require(o, L("created"), t.created)
        && json::require(o, L("safeToFormat"), t.safeToFormat)
        && json::require(o, L("jobs"), t.jobs);
    // The title is third in the chain, so it is still empty here when id or cardID failed.
    record.set(t.title); // names what was noted above, whatever stopped the reading
    if (!ok)
        return std::nullopt;
    return t;
}

void TaskRecord::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("cardID"), cardID);
    json::put(w, L("title"), title);
    json::put(w, L("sourceName"), sourceName);
    json::put(w, L("sourcePath"), sourcePath);
    json::put(w, L("isVolumeRoot"), isVolumeRoot);
    json::put(w, L("destinations"), destinations);
    json::put(w, L("requiredCopies"), requiredCopies);
    json::put(w, L("created"), created);
    json::put(w, L("safeToFormat"), safeToFormat);
    json::put(w, L("jobs"), jobs);
    w.endObject();
}

std::optional<TaskRecord> TaskRecord::fromJson(const QJsonValue &value)
{
    return json::fromQt<TaskRecord>(value);
}

QJsonObject TaskRecord::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
