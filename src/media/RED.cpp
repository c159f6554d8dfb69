/*
 * Turns what an opened reader reports of a clip into the application's metadata, and hands the
 * reader on for a thumbnail; the technical fields, ISO list, dates and thumbnail go through
 * helpers shared with BRAW. The calls taking only a path check isAvailable first, then pass
 * openR3D to the overloads taking an Opener. Those overloads make no such check, so a reader given
 * by the caller works whatever isAvailable says. A reader lives for one call.
 */
#include "media/RED.h"

#include "media/BRAW.h"
#include "media/r3d/R3DReader.h"
#include "model/MediaSupport.h"

#include <QFileInfo>

namespace ravesk::RED {

const QSet<QString> &extensions()
{
    return MediaSupport::redExtensions();
}

bool isAvailable()
{
    // Worked out once, at the first call, and kept until the program ends.
    static const bool available = R3DReader::isAvailable() && MediaSupport::redAvailable();
    return available;
}

ClipMetadata metadataFrom(const RawClipInfo &info, const QString &lowerExtension)
{
    ClipMetadata m = BRAW::technicalFields(info);
    const QMap<QString, QString> &md = info.metadata;
    if (lowerExtension == QLatin1String("nev")) {
        m.codec = QStringLiteral("Nikon N-RAW");
    } else {
        // A ratio of "8" gives "REDCODE RAW 8:1"; without the key the name stands alone.
        QString codec = QStringLiteral("REDCODE RAW");
        if (md.contains(QStringLiteral("compression_ratio")))
            codec += QLatin1Char(' ') + md.value(QStringLiteral("compression_ratio")) + QStringLiteral(":1");
        m.codec = codec;
    }
    m.camera = info.cameraType;

    // Runs before the copies below, so a usual name the clip already carries is inserted first and
    // the copied value after it.
    for (auto it = md.cbegin(); it != md.cend(); ++it) {
        const QString &key = it.key();
        if (key.startsWith(QLatin1String("lens_cooke")) || key.startsWith(QLatin1String("camera_acceleration"))
            || key.startsWith(QLatin1String("camera_rotation")))
            continue;
        m.extra.insert(key, it.value());
    }
    // Reads from the clip's own keys, not from what was added, so the order of the calls does not
    // matter. A missing source adds nothing; a "lens_focal_length" of "50" adds "focal_length" as
    // "50 mm" and stays under its own name too.
    const auto copy = [&](const char *from, const char *to, const QString &suffix = {}) {
        const QString source = QString::fromLatin1(from);
        if (md.contains(source))
            m.extra.insert(QString::fromLatin1(to), md.value(source) + suffix);
    };
    copy("camera_model", "camera_type");
    copy("kelvin", "white_balance_kelvin");
    copy("tint", "white_balance_tint");
    copy("shutter_degrees", "shutter_value", QStringLiteral("°"));
    // Presence decides, not content: an empty lens_name still keeps the brand out.
    if (md.contains(QStringLiteral("lens_name")))
        copy("lens_name", "lens_type");
    else
        copy("lens_brand", "lens_type");
    copy("lens_focal_length", "focal_length", QStringLiteral(" mm"));
    copy("lens_aperture_label", "aperture");
    copy("reel_id", "reel_name");
    copy("clip_id", "clip_number");
    copy("camera_firmware_version", "firmware_version");
    if (const std::optional<QString> iso = BRAW::isoListText(info))
        m.extra.insert(QStringLiteral("iso_list"), *iso);

    // gmt_date is read only when date_recorded is absent, not when it fails to parse.
    if (md.contains(QStringLiteral("date_recorded")))
        m.created = BRAW::parseDate(md.value(QStringLiteral("date_recorded")));
    else if (md.contains(QStringLiteral("gmt_date")))
        m.created = BRAW::parseDate(md.value(QStringLiteral("gmt_date")));
    return m;
}

std::optional<ClipMetadata> metadata(const QString &path, const Opener &open)
{
    // An empty Opener is tested first because calling one throws.
    const std::unique_ptr<RawClipReader> reader = open ? open(path) : nullptr;
    if (!reader)
        return std::nullopt;
    return metadataFrom(reader->info(), QFileInfo(path).suffix().toLower());
}

std::optional<QString> thumbnail(const QString &path, const QUuid &clipID, const QString &folder, const Opener &open)
{
    const std::unique_ptr<RawClipReader> reader = open ? open(path) : nullptr;
    if (!reader)
        return std::nullopt;
    return BRAW::thumbnailFrom(*reader, clipID, folder);
}

namespace {

std::unique_ptr<RawClipReader> openR3D(const QString &path)
{
    return R3DReader::open(path);
}

} // namespace

std::optional<ClipMetadata> metadata(const QString &path)
{
    if (!isAvailable())
        return std::nullopt;
    return metadata(path, openR3D);
}

std::optional<QString> thumbnail(const QString &path, const QUuid &clipID, const QString &folder)
{
    if (!isAvailable())
        return std::nullopt;
    return thumbnail(path, clipID, folder, openR3D);
}

} // namespace ravesk::RED
