/*
 * Turns a clip record into JSON and back, hashes it, and derives from it what can be played and
 * the picture size as text. decode and write handle the same set of keys, so a field added to the
 * record belongs in both, and in qHash as well. fromJson and toJson hand over to shared templates
 * for Qt's own JSON types. The playback tests look only at the extension of relativePath, the
 * clip's first file, and never open it.
 */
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
    // A dot before the last slash belongs to a folder: in "A001.RDC/clip" the dot is at 4 and the
    // slash at 8, so there is no extension. Without a slash the index is -1, which no dot found
    // can lie below.
    if (dot < 0 || dot < slash)
        return {};
    return relativePath.sliced(dot + 1).toLower();
}

// Expects the lower-case text lowerExtension gives, since "braw" is compared exactly. The answer
// depends on the decoders available as well as on the extension.
bool rawPlayable(const QString &extension)
{
    if (extension == u"braw" && MediaSupport::brawAvailable())
        return true;
    return MediaSupport::redExtensions().contains(extension) && MediaSupport::redAvailable();
}

} // namespace

std::optional<Clip> Clip::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    Clip c;
    json::RecordName record(u"clip", o);
    json::field(o, L("id"), c.id);
    json::fileNameField(o, L("fileName"), c.fileName);
    record.set(c.fileName);
    json::fileNameField(o, L("relativePath"), c.relativePath);
    json::field(o, L("size"), c.size, json::atLeast<qint64>(0));
    json::field(o, L("hash"), c.hash);
    // A clip stands for at least one file, hence 1 here, while sizes and counts of copies may be
    // 0.
    json::field(o, L("segments"), c.segments, json::atLeast(1));
    json::field(o, L("duration"), c.duration, json::Range<double>{0, maxDuration});
    json::field(o, L("codec"), c.codec);
    json::field(o, L("width"), c.width, json::Range<int>{0, maxPictureSide});
    json::field(o, L("height"), c.height, json::Range<int>{0, maxPictureSide});
    // The lower bound lies above 0, so a rate of 0 is out of range, whereas a duration of 0 is
    // accepted.
    json::field(o, L("fps"), c.fps, json::Range<double>{minFps, maxFps});
    json::field(o, L("timecode"), c.timecode);
    c.recorded = json::opt<QDateTime>(o, L("recorded"));
    json::field(o, L("audioChannels"), c.audioChannels, json::Range<int>{0, maxAudioChannels});
    json::field(o, L("rating"), c.rating, json::Range<int>{0, maxRating});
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
    // This is only the count as last stored; CardOffload::recountClips sets it again from the
    // clip's files.
    json::field(o, L("verifiedCopies"), c.verifiedCopies, json::atLeast(0));
    json::field(o, L("sourceVerified"), c.sourceVerified);
    c.files = json::softList<QString>(o, L("files"));
    // An entry holding a NUL character is mended in place, so the list keeps its length and the
    // clip's order. The test reads through at(), which does not detach the list; only an entry to
    // be mended takes the writing access.
    for (qsizetype i = 0; i < c.files.size(); ++i)
        if (c.files.at(i).contains(QChar(0)))
            json::mendFileName(c.files[i], L("files"));
    json::field(o, L("cameraMetadata"), c.cameraMetadata);
    json::field(o, L("raw"), c.raw);
    json::field(o, L("primaries"), c.primaries);
    return c;
}

// Each key must be spelt as decode reads it, or the field would be lost at the next load.
void Clip::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("fileName"), fileName);
    json::put(w, L("relativePath"), relativePath);
    json::put(w, L("size"), size);
    json::put(w, L("hash"), hash);
    json::put(w, L("segments"), segments);
    json::put(w, L("duration"), duration);
    json::put(w, L("codec"), codec);
    json::put(w, L("width"), width);
    json::put(w, L("height"), height);
    json::put(w, L("fps"), fps);
    json::put(w, L("timecode"), timecode);
    json::put(w, L("recorded"), recorded);
    json::put(w, L("audioChannels"), audioChannels);
    json::put(w, L("rating"), rating);
    json::put(w, L("flag"), flag);
    json::put(w, L("comment"), comment);
    json::put(w, L("scene"), scene);
    json::put(w, L("take"), take);
    json::put(w, L("thumbnail"), thumbnail);
    json::put(w, L("metadataRead"), metadataRead);
    json::put(w, L("shot"), shot);
    json::put(w, L("label"), label);
    json::put(w, L("customFields"), customFields);
    json::put(w, L("lookID"), lookID);
    json::put(w, L("cdl"), cdl);
    json::put(w, L("verifiedCopies"), verifiedCopies);
    json::put(w, L("sourceVerified"), sourceVerified);
    json::put(w, L("files"), files);
    json::put(w, L("cameraMetadata"), cameraMetadata);
    json::put(w, L("raw"), raw);
    json::put(w, L("primaries"), primaries);
    w.endObject();
}

// A RAW extension missing from avReadable() still counts when its decoder is available, so the
// same clip may be playable in one installation and not in another.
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
    // decode accepts a width of 0, so a known width is not enough to give a text.
    if (!width || !height || *width < 1)
        return std::nullopt;
    return QString::number(*width) + u'×' + QString::number(*height);
}

// Takes in every field that the defaulted operator== compares. Changing any of them, even the
// rating, changes the hash, so a clip used as a key in a hash container must not be edited there.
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

std::optional<Clip> Clip::fromJson(const QJsonValue &value)
{
    return json::fromQt<Clip>(value);
}

QJsonObject Clip::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
