#include "model/ReportOptions.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<ReportOptions> ReportOptions::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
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

QJsonObject ReportOptions::toJson() const
{
    QJsonObject o;
    json::put(o, L("format"), format);
    json::put(o, L("scope"), scope);
    json::put(o, L("title"), title);
    json::put(o, L("notes"), notes);
    json::put(o, L("thumbnails"), thumbnails);
    json::put(o, L("checksums"), checksums);
    json::put(o, L("fileList"), fileList);
    json::put(o, L("userFields"), userFields);
    json::put(o, L("looks"), looks);
    json::put(o, L("onlyCircled"), onlyCircled);
    json::put(o, L("landscape"), landscape);
    json::put(o, L("openAfter"), openAfter);
    return o;
}

size_t qHash(const ReportOptions &r, size_t seed)
{
    return (RecordHasher(seed) << r.format << r.scope << r.title << r.notes << r.thumbnails
                               << r.checksums << r.fileList << r.userFields << r.looks
                               << r.onlyCircled << r.landscape << r.openAfter)
        .result();
}

} // namespace ravesk
