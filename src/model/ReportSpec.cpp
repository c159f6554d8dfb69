/*
 * Reads, writes and hashes one extra report. decode and write name the same keys and qHash takes
 * the same fields, so a new field has to go into all three.
 */
#include "model/ReportSpec.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<ReportSpec> ReportSpec::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    ReportSpec r;
    // Falling back to the default id is no option: it is a fresh random UUID, so one stored report
    // would get a new identity at each reading.
    if (!json::require(o, L("id"), r.id) || !json::require(o, L("options"), r.options))
        return std::nullopt;
    return r;
}

void ReportSpec::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("options"), options);
    w.endObject();
}

size_t qHash(const ReportSpec &r, size_t seed)
{
    return (RecordHasher(seed) << r.id << r.options).result();
}

std::optional<ReportSpec> ReportSpec::fromJson(const QJsonValue &value)
{
    return json::fromQt<ReportSpec>(value);
}

QJsonObject ReportSpec::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
