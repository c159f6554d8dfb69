/*
 * Reads and writes one job of the task history as a JSON object. Reading is all or nothing: one
 * bad required field rejects the whole record. write therefore keeps its output within the limits
 * decode checks, and the Qt JSON functions hand over to shared helpers instead of listing the keys
 * again.
 */
#include "model/JobSnapshot.h"

#include "model/JsonCoding.h"

#include <algorithm>
#include <cmath>

namespace ravesk {

using L = QLatin1StringView;

std::optional<JobSnapshot> JobSnapshot::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    JobSnapshot j;
    json::RecordName record(u"étape", o);
    // The chain stops at the first failure, leaving later fields at their defaults; j is discarded
    // in that case.
    const bool ok = json::require(o, L("kind"), j.kind) && json::require(o, L("title"), j.title)
        && json::require(o, L("destinations"), j.destinations)
        && json::require(o, L("state"), j.state) && json::require(o, L("progress"), j.progress, json::Range<double>{0, 1})
        && json::require(o, L("detail"), j.detail)
        && json::requireOptional(o, L("started"), j.started)
        && json::requireOptional(o, L("finished"), j.finished)
        && json::require(o, L("errors"), j.errors)
        && json::requireOptional(o, L("averageSpeed"), j.averageSpeed, json::atLeast(0.0))
        && json::require(o, L("done"), j.done, json::atLeast(0))
        && json::require(o, L("total"), j.total, json::atLeast(0))
        && json::requireOptional(o, L("seconds"), j.seconds, json::atLeast(0.0))
        && json::requireOptional(o, L("attemptStarted"), j.attemptStarted);
    // Set before the result is tested, so a record that fails after its title was read still gets
    // its name.
    record.set(j.title);
    if (!ok)
        return std::nullopt;
    return j;
}

// Keys and ranges must match decode. Without the clamp, a progress of 1.02 would be written as it
// is and make the entire job unreadable later.
void JobSnapshot::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("kind"), kind);
    json::put(w, L("title"), title);
    json::put(w, L("destinations"), destinations);
    json::put(w, L("state"), state);
    // Within what is read back, whatever a job reported.
    json::put(w, L("progress"), std::isnan(progress) ? progress : std::clamp(progress, 0.0, 1.0));
    json::put(w, L("detail"), detail);
    json::put(w, L("started"), started);
    json::put(w, L("finished"), finished);
    json::put(w, L("errors"), errors);
    json::put(w, L("averageSpeed"), averageSpeed);
    json::put(w, L("done"), done);
    json::put(w, L("total"), total);
    // These two keys are omitted when empty, which decode accepts through requireOptional.
    if (seconds)
        json::put(w, L("seconds"), seconds);
    if (attemptStarted)
        json::put(w, L("attemptStarted"), attemptStarted);
    w.endObject();
}

std::optional<JobSnapshot> JobSnapshot::fromJson(const QJsonValue &value)
{
    return json::fromQt<JobSnapshot>(value);
}

QJsonObject JobSnapshot::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
