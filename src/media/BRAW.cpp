/*
 * Turns Blackmagic RAW clips into the application's metadata and thumbnail files. metadata() and
 * thumbnail() check for the SDK and open a reader, then leave the work to metadataFrom() and
 * thumbnailFrom(), which also accept clip information or a reader obtained elsewhere. A failure
 * along the way comes back as an empty optional.
 */
#include "media/BRAW.h"

#include "media/ThumbnailFile.h"
#include "media/braw/BRAWReader.h"
#include "model/MediaSupport.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace ravesk::BRAW {

bool isAvailable()
{
    // The static's initialiser runs once even when several threads arrive together, so
    // MediaSupport is told once, on the first call.
    static const bool available = [] {
        const bool loaded = BRAWReader::isAvailable();
        MediaSupport::setBrawAvailable(loaded);
        return loaded;
    }();
    return available;
}

ClipMetadata technicalFields(const RawClipInfo &info)
{
    ClipMetadata m;
    m.width = info.width;
    m.height = info.height;
    // The test also guards the division: 240 frames at 24 per second give 10 seconds, while a rate
    // of 0 leaves both fields unset.
    if (info.frameRate > 0) {
        m.fps = info.frameRate;
        m.duration = double(info.frameCount) / info.frameRate;
    }
    m.timecode = info.startTimecode;
    m.audioChannels = info.audioChannels;
    return m;
}

std::optional<QString> isoListText(const RawClipInfo &info)
{
    if (info.isoList.isEmpty())
        return std::nullopt;
    QStringList values;
    for (uint32_t iso : info.isoList)
        values << QString::number(iso);
    return values.join(QLatin1Char(' '));
}

ClipMetadata metadataFrom(const RawClipInfo &info)
{
    ClipMetadata m = technicalFields(info);
    const QMap<QString, QString> &md = info.metadata;
    QString codec = QStringLiteral("Blackmagic RAW");
    if (md.contains(QStringLiteral("braw_compression_ratio")))
        codec += QLatin1Char(' ') + md.value(QStringLiteral("braw_compression_ratio"));
    m.codec = codec;
    // The camera type from the reader wins over the one among the metadata keys.
    if (info.cameraType)
        m.camera = info.cameraType;
    else if (md.contains(QStringLiteral("camera_type")))
        m.camera = md.value(QStringLiteral("camera_type"));
    for (auto it = md.cbegin(); it != md.cend(); ++it)
        if (!it.key().startsWith(QLatin1String("post_3dlut_")) && !it.key().startsWith(QLatin1String("tone_curve_")))
            m.extra.insert(it.key(), it.value());
    // Added after the vendor keys are copied, so it replaces a vendor entry of the same name.
    if (const std::optional<QString> iso = isoListText(info))
        m.extra.insert(QStringLiteral("iso_list"), *iso);
    if (md.contains(QStringLiteral("date_recorded")))
        m.created = parseDate(md.value(QStringLiteral("date_recorded")));
    return m;
}

std::optional<ClipMetadata> metadata(const QString &path)
{
    if (!isAvailable())
        return std::nullopt;
    const std::unique_ptr<BRAWReader> reader = BRAWReader::open(path);
    if (!reader)
        return std::nullopt;
    return metadataFrom(reader->info());
}

std::optional<QDateTime> parseDate(const QString &text)
{
    // The C locale keeps the parsing independent of the user's language settings.
    const QLocale posix = QLocale::c();
    for (const char *format : {"yyyy:MM:dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss"}) {
        QDateTime when = posix.toDateTime(text, QString::fromLatin1(format));
        if (when.isValid()) {
            // Changes the zone but keeps the clock reading: 10:00 in the text stays 10:00 local
            // time.
            when.setTimeZone(QTimeZone::systemTimeZone());
            return when;
        }
    }
    for (const char *format : {"yyyy:MM:dd", "yyyy-MM-dd"}) {
        const QDate day = posix.toDate(text, QString::fromLatin1(format));
        // startOfDay() gives the first valid moment of the day, which is not midnight where a
        // clock change skips it.
        if (day.isValid())
            return day.startOfDay(QTimeZone::systemTimeZone());
    }
    return std::nullopt;
}

std::optional<QString> thumbnailFrom(RawClipReader &reader, const QUuid &clipID, const QString &folder)
{
    // Integer division keeps the index inside the clip: 100 frames give frame 25, and 3 frames
    // give frame 0.
    QImage frame = reader.copyFrame(reader.info().frameCount / 4, 3, NAN, NAN, NAN, NAN);
    if (frame.isNull())
        return std::nullopt;
    constexpr int longest = 480;
    // Pictures are only ever shrunk: 1024 by 540 becomes 480 by 253, and one already within the
    // limit keeps its size.
    if (frame.width() > longest || frame.height() > longest)
        frame = frame.scaled(longest, longest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return ThumbnailFile::write(frame, clipID, folder);
}

std::optional<QString> thumbnail(const QString &path, const QUuid &clipID, const QString &folder)
{
    if (!isAvailable())
        return std::nullopt;
    const std::unique_ptr<BRAWReader> reader = BRAWReader::open(path);
    if (!reader)
        return std::nullopt;
    return thumbnailFrom(*reader, clipID, folder);
}

} // namespace ravesk::BRAW
