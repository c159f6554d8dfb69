// Avid Log Exchange: a fixed heading, the column names and one tab-separated
// line per clip. Avid reads the file, so numbers carry a full stop whatever
// the locale, and no cell or column name may hold a tab or a line break (CR
// included: Avid and most parsers split lines on it).

#include "model/PlainText.h"
#include "model/Timecode.h"
#include "reports/MetadataExporter.h"

#include "media/CDLFiles.h"

#include <algorithm>
#include <cmath>

namespace ravesk::MetadataExporter {

namespace {

const QStringList &aleColumns()
{
    static const QStringList columns{
        QStringLiteral("Name"),     QStringLiteral("Tape"),     QStringLiteral("Source File"),
        QStringLiteral("Start"),    QStringLiteral("End"),      QStringLiteral("Duration"),
        QStringLiteral("Tracks"),   QStringLiteral("Scene"),    QStringLiteral("Shot"),
        QStringLiteral("Take"),     QStringLiteral("Comments"), QStringLiteral("Camera"),
        QStringLiteral("Camroll"),  QStringLiteral("Circled"),  QStringLiteral("Rating"),
        QStringLiteral("Codec"),    QStringLiteral("Resolution"), QStringLiteral("FPS"),
        QStringLiteral("ASC_SOP"),  QStringLiteral("ASC_SAT"),  QStringLiteral("Look"),
        QStringLiteral("Checksum"),
    };
    return columns;
}

// A rate with up to three decimals and a full stop, trailing zeros dropped:
// 23.976, 29.97, 25.
QString rateText(double fps)
{
    QString text = QString::number(fps, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// The heading's rate: the first clip's, written the way Avid names the NTSC
// family (23.976, 29.97, 59.94), else as a whole number.
QString headingRate(const QList<ExportItem> &items)
{
    if (items.isEmpty())
        return QStringLiteral("25");
    const std::optional<double> &fps = items.first().clip.fps;
    if (ExportItem::ntscBase(fps))
        return rateText(ExportItem::trueRate(fps));
    return QString::number(ExportItem::clipRate(fps));
}

// Whether `a` starts before `b` by the time their timecodes name: a start
// timecode counts frames at its own clip's rate, so 09:59:00:12 at 50 fps is
// earlier than 10:00:05:00 at 25 fps although it counts more frames. The
// frame counts are compared over a common denominator, exactly.
bool startsEarlier(const ExportItem &a, const ExportItem &b)
{
    return __int128(a.startFrame()) * b.clipRate() < __int128(b.startFrame()) * a.clipRate();
}

// The library's order: card by card (in the order they were offloaded, then
// by roll), and within a card by the time of the start timecode, then by
// file name.
QList<ExportItem> inLibraryOrder(QList<ExportItem> items)
{
    std::stable_sort(items.begin(), items.end(), [](const ExportItem &a, const ExportItem &b) {
        const std::optional<QDateTime> &x = a.card.started, &y = b.card.started;
        if (x.has_value() != y.has_value())
            return !x.has_value();
        if (x && *x != *y)
            return *x < *y;
        if (a.card.roll != b.card.roll)
            return a.card.roll < b.card.roll;
        if (startsEarlier(a, b))
            return true;
        if (startsEarlier(b, a))
            return false;
        return a.clip.fileName < b.clip.fileName;
    });
    return items;
}

} // namespace

QString ale(const QList<ExportItem> &unordered, const Project &project)
{
    const QList<ExportItem> items = inLibraryOrder(unordered);
    QString text;
    text.reserve(512 + items.size() * 400);
    text += QStringLiteral("Heading\nFIELD_DELIM\tTABS\nVIDEO_FORMAT\t1080\nAUDIO_FORMAT\t48khz\nFPS\t");
    text += headingRate(items);
    text += QStringLiteral("\n\nColumn\n");
    text += aleColumns().join(u'\t');
    for (const QString &name : project.customFieldNames)
        text += u'\t' + PlainText::oneLine(name);
    text += QStringLiteral("\n\nData\n");

    QList<QString> cells;
    cells.reserve(aleColumns().size() + project.customFieldNames.size());
    for (const ExportItem &item : items) {
        const Clip &clip = item.clip;
        const int rate = item.clipRate();
        const qint64 start = item.startFrame();
        const qint64 frames = item.durationFrames();
        qint64 end = 0;
        if (__builtin_add_overflow(start, frames, &end))
            end = start;
        cells.clear();
        cells << item.baseName() << item.card.roll << clip.fileName << Timecode::string(start, rate)
              << Timecode::string(end, rate) << Timecode::string(frames, rate)
              << (clip.audioChannels && *clip.audioChannels >= 1 ? QStringLiteral("VA1A2") : QStringLiteral("V"))
              << clip.scene << clip.shot << clip.take << clip.comment << item.card.camera << item.card.roll
              << (clip.flag == ClipFlag::circled ? QStringLiteral("1") : QString())
              << (clip.rating < 1 ? QString() : QString::number(clip.rating)) << clip.codec.value_or(QString())
              << clip.resolution().value_or(QString()).replace(u'×', u'x')
              << (clip.fps && std::isfinite(*clip.fps) ? rateText(*clip.fps) : QString())
              << ascSop(item.cdl()) << CDLFiles::fmt(item.cdl().saturation)
              << (item.look ? item.look->name : QString()) << clip.hash;
        for (const QString &name : project.customFieldNames)
            cells << clip.customFields.value(name);
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                text += u'\t';
            text += PlainText::oneLine(cells[i]);
        }
        text += u'\n';
    }
    return text;
}

} // namespace ravesk::MetadataExporter
