// FCPXML 1.10 for Final Cut Pro: one format per distinct rate and frame size,
// one asset per clip pointing at its first proven copy, and one event named after
// the production holding an asset clip per item with its note, keywords,
// rating and metadata. Times are rationals of seconds, counted non-drop.

#include "model/PlainText.h"
#include "reports/MetadataExporter.h"

#include <QUrl>

#include <cmath>
#include <tuple>

namespace ravesk::MetadataExporter {

namespace {

// A vertical tab pasted into a comment would make the whole document
// ill-formed, and Final Cut Pro refuses it.
QString esc(const QString &value)
{
    return PlainText::xmlEscaped(value);
}

struct Format
{
    double rate;
    int width;
    int height;
    bool operator==(const Format &) const = default;
};

Format formatOf(const Clip &clip)
{
    // A rate that is no number counts as missing.
    const double rate = clip.fps && std::isfinite(*clip.fps) ? *clip.fps : 25.0;
    return {rate, clip.width.value_or(1920), clip.height.value_or(1080)};
}

QString keywords(const ExportItem &item)
{
    QStringList words{QStringLiteral("Bobine ") + item.card.roll, QStringLiteral("Caméra ") + item.card.camera};
    if (!item.clip.scene.isEmpty())
        words << QStringLiteral("Séq ") + item.clip.scene;
    if (!item.clip.shot.isEmpty())
        words << QStringLiteral("Plan ") + item.clip.shot;
    if (!item.clip.take.isEmpty())
        words << QStringLiteral("Prise ") + item.clip.take;
    if (item.look)
        words << QStringLiteral("Look ") + item.look->name;
    return words.join(QStringLiteral(", "));
}

// "favorite" wins over a reject: a rejected clip rated 4 or more is kept.
QString ratingValue(const Clip &clip)
{
    if (clip.flag == ClipFlag::circled || clip.rating >= 4)
        return QStringLiteral("favorite");
    if (clip.flag == ClipFlag::rejected)
        return QStringLiteral("reject");
    return {};
}

QString sourceURL(const QString &path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded));
}

} // namespace

QString fcpxml(const QList<ExportItem> &all, const Project &project)
{
    // A clip is linked only to a copy the library proves (and, when the
    // export looked, that stands on the disk): the others are left out of
    // the document, and the export sheet names them.
    QList<ExportItem> items;
    QStringList sources;
    items.reserve(all.size());
    ExportItem::Copies copies;
    for (const ExportItem &item : all) {
        const QString path = copies.of(item);
        if (path.isEmpty())
            continue;
        items.append(item);
        sources.append(path);
    }

    QList<Format> formats;
    QList<qsizetype> formatOfItem;
    formatOfItem.reserve(items.size());
    for (const ExportItem &item : items) {
        const Format format = formatOf(item.clip);
        qsizetype index = formats.indexOf(format);
        if (index < 0) {
            index = formats.size();
            formats.append(format);
        }
        formatOfItem.append(index);
    }

    QString text;
    text.reserve(512 + items.size() * 1400);
    text += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n"
                           "<fcpxml version=\"1.10\">\n  <resources>\n");
    for (qsizetype i = 0; i < formats.size(); ++i) {
        const Format &format = formats[i];
        text += QStringLiteral("    <format id=\"r") + QString::number(i + 1) + QStringLiteral("\" frameDuration=\"")
            + frameDuration(format.rate) + QStringLiteral("\" width=\"") + QString::number(format.width)
            + QStringLiteral("\" height=\"") + QString::number(format.height) + QStringLiteral("\"/>\n");
    }

    // Per item: its ids and the times shared by the asset and the asset clip.
    struct Shared
    {
        QString assetID, formatID, name, start, duration;
    };
    QList<Shared> shared;
    shared.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ExportItem &item = items[i];
        const double rate = formats[formatOfItem[i]].rate;
        Shared s{u'a' + QString::number(i + 1), u'r' + QString::number(formatOfItem[i] + 1), esc(item.baseName()),
                 rational(item.startFrame(), rate), rational(item.durationFrames(), rate)};
        const bool audio = item.clip.audioChannels && *item.clip.audioChannels > 0;
        text += QStringLiteral("    <asset id=\"") + s.assetID + QStringLiteral("\" name=\"") + s.name
            + QStringLiteral("\" start=\"") + s.start + QStringLiteral("\" duration=\"") + s.duration
            + QStringLiteral("\" hasVideo=\"1\" hasAudio=\"") + (audio ? u'1' : u'0') + QStringLiteral("\" format=\"")
            + s.formatID + QStringLiteral("\">\n      <media-rep kind=\"original-media\" src=\"")
            + esc(sourceURL(sources.at(i))) + QStringLiteral("\"/>\n    </asset>\n");
        shared.append(std::move(s));
    }

    text += QStringLiteral("  </resources>\n  <library>\n    <event name=\"") + esc(project.name)
        + QStringLiteral("\">\n");
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ExportItem &item = items[i];
        const Clip &clip = item.clip;
        const Shared &s = shared[i];
        text += QStringLiteral("        <asset-clip ref=\"") + s.assetID + QStringLiteral("\" name=\"") + s.name
            + QStringLiteral("\" start=\"") + s.start + QStringLiteral("\" duration=\"") + s.duration
            + QStringLiteral("\" format=\"") + s.formatID + QStringLiteral("\" tcFormat=\"NDF\">\n");
        if (!clip.comment.isEmpty())
            text += QStringLiteral("          <note>") + esc(clip.comment) + QStringLiteral("</note>\n");
        text += QStringLiteral("          <keyword start=\"") + s.start + QStringLiteral("\" duration=\"") + s.duration
            + QStringLiteral("\" value=\"") + esc(keywords(item)) + QStringLiteral("\"/>\n");
        const QString rating = ratingValue(clip);
        if (!rating.isEmpty())
            text += QStringLiteral("          <rating start=\"") + s.start + QStringLiteral("\" duration=\"")
                + s.duration + QStringLiteral("\" value=\"") + rating + QStringLiteral("\"/>\n");
        text += QStringLiteral("          <metadata>\n");
        const std::pair<const char *, const QString *> metadata[] = {
            {"com.apple.proapps.studio.scene", &clip.scene},
            {"com.apple.proapps.studio.shot", &clip.shot},
            {"com.apple.proapps.studio.take", &clip.take},
            {"com.apple.proapps.studio.reel", &item.card.roll},
            {"com.apple.proapps.studio.cameraName", &item.card.camera},
        };
        for (const auto &[key, value] : metadata)
            text += QStringLiteral("            <md key=\"") + QLatin1String(key) + QStringLiteral("\" value=\"")
                + esc(*value) + QStringLiteral("\"/>\n");
        text += QStringLiteral("          </metadata>\n        </asset-clip>\n");
    }
    text += QStringLiteral("    </event>\n  </library>\n</fcpxml>\n");
    return text;
}

} // namespace ravesk::MetadataExporter
