#include "model/JobSnapshot.h"

#include "model/JsonCoding.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<JobSnapshot> JobSnapshot::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    JobSnapshot j;
    const bool ok = json::require(o, L("kind"), j.kind) && json::require(o, L("title"), j.title)
        && json::require(o, L("destinations"), j.destinations)
        && json::require(o, L("state"), j.state) && json::require(o, L("progress"), j.progress)
        && json::require(o, L("detail"), j.detail)
        && json::requireOptional(o, L("started"), j.started)
        && json::requireOptional(o, L("finished"), j.finished)
        && json::require(o, L("errors"), j.errors)
        && json::requireOptional(o, L("averageSpeed"), j.averageSpeed)
        && json::require(o, L("done"), j.done) && json::require(o, L("total"), j.total);
    if (!ok)
        return std::nullopt;
    return j;
}

QJsonObject JobSnapshot::toJson() const
{
    QJsonObject o;
    json::put(o, L("kind"), kind);
    json::put(o, L("title"), title);
    json::put(o, L("destinations"), destinations);
    json::put(o, L("state"), state);
    json::put(o, L("progress"), progress);
    json::put(o, L("detail"), detail);
    json::put(o, L("started"), started);
    json::put(o, L("finished"), finished);
    json::put(o, L("errors"), errors);
    json::put(o, L("averageSpeed"), averageSpeed);
    json::put(o, L("done"), done);
    json::put(o, L("total"), total);
    return o;
}

} // namespace ravesk
