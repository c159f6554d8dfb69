#include "model/OffloadedFile.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<OffloadedFile> OffloadedFile::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    OffloadedFile f;
    json::field(o, L("relativePath"), f.relativePath);
    json::field(o, L("sourceRelativePath"), f.sourceRelativePath);
    json::field(o, L("size"), f.size);
    f.modified = json::opt<QDateTime>(o, L("modified"));
    json::field(o, L("hash"), f.hash);
    json::field(o, L("status"), f.status);
    json::field(o, L("note"), f.note);
    f.verifiedDestinations = json::softList<int>(o, L("verifiedDestinations"));
    json::field(o, L("sourceVerified"), f.sourceVerified);
    return f;
}

QJsonObject OffloadedFile::toJson() const
{
    QJsonObject o;
    json::put(o, L("relativePath"), relativePath);
    json::put(o, L("sourceRelativePath"), sourceRelativePath);
    json::put(o, L("size"), size);
    json::put(o, L("modified"), modified);
    json::put(o, L("hash"), hash);
    json::put(o, L("status"), status);
    json::put(o, L("note"), note);
    json::put(o, L("verifiedDestinations"), verifiedDestinations);
    json::put(o, L("sourceVerified"), sourceVerified);
    return o;
}

size_t qHash(const OffloadedFile &f, size_t seed)
{
    return (RecordHasher(seed) << f.relativePath << f.sourceRelativePath << f.size << f.modified
                               << f.hash << f.status << f.note << f.verifiedDestinations
                               << f.sourceVerified)
        .result();
}

} // namespace ravesk
