#include "model/CardOffload.h"

#include "model/JsonCoding.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<double> CardOffload::duration() const
{
    if (!started || !finished)
        return std::nullopt;
    return started->msecsTo(*finished) / 1000.0;
}

std::optional<CardOffload> CardOffload::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    CardOffload c;
    json::field(o, L("id"), c.id);
    json::field(o, L("camera"), c.camera);
    json::field(o, L("roll"), c.roll);
    json::field(o, L("volumeName"), c.volumeName);
    json::field(o, L("cameraKind"), c.cameraKind);
    json::field(o, L("sourcePath"), c.sourcePath);
    c.destinationPaths = json::softList<QString>(o, L("destinationPaths"));
    c.started = json::opt<QDateTime>(o, L("started"));
    c.finished = json::opt<QDateTime>(o, L("finished"));
    json::field(o, L("status"), c.status);
    json::field(o, L("algorithm"), c.algorithm);
    json::field(o, L("totalBytes"), c.totalBytes);
    json::field(o, L("fileCount"), c.fileCount);
    c.files = json::softList<OffloadedFile>(o, L("files"));
    c.clips = json::softList<Clip>(o, L("clips"));
    c.errors = json::softList<QString>(o, L("errors"));
    c.warnings = json::softList<QString>(o, L("warnings"));
    c.mhlFiles = json::softList<QString>(o, L("mhlFiles"));
    return c;
}

void CardOffload::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("camera"), camera);
    json::put(w, L("roll"), roll);
    json::put(w, L("volumeName"), volumeName);
    json::put(w, L("cameraKind"), cameraKind);
    json::put(w, L("sourcePath"), sourcePath);
    json::put(w, L("destinationPaths"), destinationPaths);
    json::put(w, L("started"), started);
    json::put(w, L("finished"), finished);
    json::put(w, L("status"), status);
    json::put(w, L("algorithm"), algorithm);
    json::put(w, L("totalBytes"), totalBytes);
    json::put(w, L("fileCount"), fileCount);
    json::put(w, L("files"), files);
    json::put(w, L("clips"), clips);
    json::put(w, L("errors"), errors);
    json::put(w, L("warnings"), warnings);
    json::put(w, L("mhlFiles"), mhlFiles);
    w.endObject();
}

std::optional<CardOffload> CardOffload::fromJson(const QJsonValue &value)
{
    return json::fromQt<CardOffload>(value);
}

QJsonObject CardOffload::toJson() const
{
    return json::toQt(*this);
}

QString CardOffload::copyPath(const QString &relativePath, int destinationIndex) const
{
    for (const OffloadedFile &f : files)
        if (f.relativePath == relativePath)
            return f.pathOn(destinationIndex);
    return relativePath;
}

QHash<QString, QString> CardOffload::displacedCopies(int destinationIndex) const
{
    QHash<QString, QString> placed;
    for (const OffloadedFile &f : files) {
        const QString where = f.pathOn(destinationIndex);
        if (where != f.relativePath && !placed.contains(f.relativePath))
            placed.insert(f.relativePath, where);
    }
    return placed;
}

} // namespace ravesk
