#include "model/Clip.h"

#include "model/JsonCoding.h"
#include "model/MediaSupport.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

namespace {

// The lower-case text after the last "." of the path's last component.
QString lowerExtension(const QString &relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const qsizetype dot = relativePath.lastIndexOf(u'.');
    if (dot < 0 || dot < slash)
        return {};
    return relativePath.sliced(dot + 1).toLower();
}

bool rawPlayable(const QString &extension)
{
    if (extension == u"braw" && MediaSupport::brawAvailable())
        return true;
    return MediaSupport::redExtensions().contains(extension) && MediaSupport::redAvailable();
}

} // namespace

std::optional<Clip> Clip::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Clip c;
    json::field(o, L("id"), c.id);
    json::field(o, L("fileName"), c.fileName);
    json::field(o, L("relativePath"), c.relativePath);
    json::field(o, L("size"), c.size);
    json::field(o, L("hash"), c.hash);
    json::field(o, L("segments"), c.segments);
    json::field(o, L("duration"), c.duration);
    json::field(o, L("codec"), c.codec);
    json::field(o, L("width"), c.width);
    json::field(o, L("height"), c.height);
    json::field(o, L("fps"), c.fps);
    json::field(o, L("timecode"), c.timecode);
    c.recorded = json::opt<QDateTime>(o, L("recorded"));
    json::field(o, L("audioChannels"), c.audioChannels);
    json::field(o, L("rating"), c.rating);
    json::field(o, L("flag"), c.flag);
    json::field(o, L("comment"), c.comment);
    json::field(o, L("scene"), c.scene);
    json::field(o, L("take"), c.take);
    json::field(o, L("thumbnail"), c.thumbnail);
    json::field(o, L("metadataRead"), c.metadataRead);
    json::field(o, L("shot"), c.shot);
    json::field(o, L("label"), c.label);
    json::field(o, L("customFields"), c.customFields);
    c.lookID = json::opt<QUuid>(o, L("lookID"));
    json::field(o, L("cdl"), c.cdl);
    json::field(o, L("verifiedCopies"), c.verifiedCopies);
    json::field(o, L("sourceVerified"), c.sourceVerified);
    c.files = json::softList<QString>(o, L("files"));
    json::field(o, L("cameraMetadata"), c.cameraMetadata);
    json::field(o, L("raw"), c.raw);
    json::field(o, L("primaries"), c.primaries);
    return c;
}

QJsonObject Clip::toJson() const
{
    QJsonObject o;
    json::put(o, L("id"), id);
    json::put(o, L("fileName"), fileName);
    json::put(o, L("relativePath"), relativePath);
    json::put(o, L("size"), size);
    json::put(o, L("hash"), hash);
    json::put(o, L("segments"), segments);
    json::put(o, L("duration"), duration);
    json::put(o, L("codec"), codec);
    json::put(o, L("width"), width);
    json::put(o, L("height"), height);
    json::put(o, L("fps"), fps);
    json::put(o, L("timecode"), timecode);
    json::put(o, L("recorded"), recorded);
    json::put(o, L("audioChannels"), audioChannels);
    json::put(o, L("rating"), rating);
    json::put(o, L("flag"), flag);
    json::put(o, L("comment"), comment);
    json::put(o, L("scene"), scene);
    json::put(o, L("take"), take);
    json::put(o, L("thumbnail"), thumbnail);
    json::put(o, L("metadataRead"), metadataRead);
    json::put(o, L("shot"), shot);
    json::put(o, L("label"), label);
    json::put(o, L("customFields"), customFields);
    json::put(o, L("lookID"), lookID);
    json::put(o, L("cdl"), cdl);
    json::put(o, L("verifiedCopies"), verifiedCopies);
    json::put(o, L("sourceVerified"), sourceVerified);
    json::put(o, L("files"), files);
    json::put(o, L("cameraMetadata"), cameraMetadata);
    json::put(o, L("raw"), raw);
    json::put(o, L("primaries"), primaries);
    return o;
}

bool Clip::isPlayable() const
{
    const QString extension = lowerExtension(relativePath);
    return MediaSupport::avReadable().contains(extension) || rawPlayable(extension);
}

bool Clip::isRawPlayable() const
{
    return rawPlayable(lowerExtension(relativePath));
}

std::optional<QString> Clip::resolution() const
{
    if (!width || !height || *width < 1)
        return std::nullopt;
    return QString::number(*width) + u'×' + QString::number(*height);
}

size_t qHash(const Clip &c, size_t seed)
{
    return (RecordHasher(seed) << c.id << c.fileName << c.relativePath << c.size << c.hash
                               << c.segments << c.duration << c.codec << c.width << c.height << c.fps
                               << c.timecode << c.recorded << c.audioChannels << c.rating << c.flag
                               << c.comment << c.scene << c.take << c.thumbnail << c.metadataRead
                               << c.shot << c.label << c.customFields << c.lookID << c.cdl
                               << c.verifiedCopies << c.sourceVerified << c.files << c.cameraMetadata
                               << c.raw << c.primaries)
        .result();
}

} // namespace ravesk
