/*
 * Converts report settings to and from JSON, hashes them, and merges two sets of them. decode()
 * and write() share one list of keys, which the Qt entry points reach through shared helpers. The
 * same fields feed qHash(), so a new one has to be added in all three places.
 */
#include "model/ReportOptions.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<ReportOptions> ReportOptions::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    // Begins with the member defaults, and no result of a field read is checked, so one unusable
    // value does not reject the other options.
    ReportOptions r;
    json::field(o, L("format"), r.format);
    json::field(o, L("scope"), r.scope);
    json::field(o, L("title"), r.title);
    json::field(o, L("notes"), r.notes);
    json::field(o, L("thumbnails"), r.thumbnails);
    json::field(o, L("checksums"), r.checksums);
    json::field(o, L("fileList"), r.fileList);
    json::field(o, L("userFields"), r.userFields);
    json::field(o, L("looks"), r.looks);
    json::field(o, L("onlyCircled"), r.onlyCircled);
    json::field(o, L("landscape"), r.landscape);
    json::field(o, L("openAfter"), r.openAfter);
    return r;
}

void ReportOptions::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("format"), format);
    json::put(w, L("scope"), scope);
    json::put(w, L("title"), title);
    json::put(w, L("notes"), notes);
    json::put(w, L("thumbnails"), thumbnails);
    json::put(w, L("checksums"), checksums);
    json::put(w, L("fileList"), fileList);
    json::put(w, L("userFields"), userFields);
    json::put(w, L("looks"), looks);
    json::put(w, L("onlyCircled"), onlyCircled);
    json::put(w, L("landscape"), landscape);
    json::put(w, L("openAfter"), openAfter);
    w.endObject();
}

size_t qHash(const ReportOptions &r, size_t seed)
{
    // Must cover no field that operator== ignores, or equal options could land in different hash
    // buckets; the order matters too, as each value is combined with the hash so far.
    return (RecordHasher(seed) << r.format << r.scope << r.title << r.notes << r.thumbnails
                               << r.checksums << r.fileList << r.userFields << r.looks
                               << r.onlyCircled << r.landscape << r.openAfter)
        .result();
}

std::optional<ReportOptions> ReportOptions::fromJson(const QJsonValue &value)
{
    return json::fromQt<ReportOptions>(value);
}

QJsonObject ReportOptions::toJson() const
{
    return json::toQt(*this);
}

// Copies `chosen` first and then puts back three fields of this object, so a field added later
// follows `chosen` unless it is restored here as well. With landscape and openAfter both false
// here and both true in `chosen`, the result has landscape true and openAfter false. Neither input
// is changed.
ReportOptions ReportOptions::shapedAs(const ReportOptions &chosen) const
{
    ReportOptions shaped = chosen;
    shaped.format = format;
    shaped.scope = scope;
    shaped.openAfter = openAfter;
    return shaped;
}

} // namespace ravesk
