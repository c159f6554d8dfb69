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

std::optional<CardOffload> CardOffload::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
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

QJsonObject CardOffload::toJson() const
{
    QJsonObject o;
    json::put(o, L("id"), id);
    json::put(o, L("camera"), camera);
    json::put(o, L("roll"), roll);
    json::put(o, L("volumeName"), volumeName);
    json::put(o, L("cameraKind"), cameraKind);
    json::put(o, L("sourcePath"), sourcePath);
    json::put(o, L("destinationPaths"), destinationPaths);
    json::put(o, L("started"), started);
    json::put(o, L("finished"), finished);
    json::put(o, L("status"), status);
    json::put(o, L("algorithm"), algorithm);
    json::put(o, L("totalBytes"), totalBytes);
    json::put(o, L("fileCount"), fileCount);
    json::put(o, L("files"), files);
    json::put(o, L("clips"), clips);
    json::put(o, L("errors"), errors);
    json::put(o, L("warnings"), warnings);
    json::put(o, L("mhlFiles"), mhlFiles);
    return o;
}

} // namespace ravesk
