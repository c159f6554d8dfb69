#include "model/OffloadedFile.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<OffloadedFile> OffloadedFile::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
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
    json::field(o, L("storedPaths"), f.storedPaths);
    return f;
}

void OffloadedFile::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("relativePath"), relativePath);
    json::put(w, L("sourceRelativePath"), sourceRelativePath);
    json::put(w, L("size"), size);
    json::put(w, L("modified"), modified);
    json::put(w, L("hash"), hash);
    json::put(w, L("status"), status);
    json::put(w, L("note"), note);
    json::put(w, L("verifiedDestinations"), verifiedDestinations);
    json::put(w, L("sourceVerified"), sourceVerified);
    if (!storedPaths.isEmpty())
        json::put(w, L("storedPaths"), storedPaths);
    w.endObject();
}

size_t qHash(const OffloadedFile &f, size_t seed)
{
    return (RecordHasher(seed) << f.relativePath << f.sourceRelativePath << f.size << f.modified
                               << f.hash << f.status << f.note << f.verifiedDestinations
                               << f.sourceVerified << f.storedPaths)
        .result();
}

QString OffloadedFile::pathOn(int index) const
{
    const QString stored = storedPaths.value(QString::number(index));
    return stored.isEmpty() ? relativePath : stored;
}

void OffloadedFile::setPathOn(int index, const QString &path)
{
    const QString key = QString::number(index);
    if (path.isEmpty() || path == relativePath)
        storedPaths.remove(key);
    else
        storedPaths.insert(key, path);
}

std::optional<OffloadedFile> OffloadedFile::fromJson(const QJsonValue &value)
{
    return json::fromQt<OffloadedFile>(value);
}

QJsonObject OffloadedFile::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
