// CMX3600 edit decision list: one video cut per clip, laid end to end on a
// record timeline starting at one hour, each event carrying the clip's name
// and the ASC CDL of its look as comments. The record timeline runs at the
// first clip's whole rate; sources keep their own. User text is kept on its
// line: readers split lines at CR as well as LF, and a stray line outside a
// "*" comment makes a CMX reader reject the whole list.

#include "media/CDLFiles.h"
#include "model/PlainText.h"
#include "model/Timecode.h"
#include "reports/MetadataExporter.h"

#include <QTextBoundaryFinder>

#include <cstdio>

namespace ravesk::MetadataExporter {

namespace {

// The reel of a clip: its base name reduced to letters, digits (any script)
// and "_", at most 32 characters, padded with spaces to 8. A character is a
// user-perceived one, so an accent typed as a combining mark stays with its
// letter.
QString reelName(const QString &baseName)
{
    QString reel;
    int kept = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, baseName);
    qsizetype begin = 0;
    while (kept < 32) {
        const qsizetype end = finder.toNextBoundary();
        if (end < 0)
            break;
        const QStringView grapheme = QStringView(baseName).mid(begin, end - begin);
        begin = end;
        if (grapheme.isEmpty())
            continue;
        char32_t first = grapheme.front().unicode();
        if (grapheme.front().isHighSurrogate() && grapheme.size() > 1)
            first = QChar::surrogateToUcs4(grapheme[0], grapheme[1]);
        if (first == U'_' || QChar::isLetterOrNumber(first)) {
            reel += grapheme;
            ++kept;
        }
    }
    for (; kept < 8; ++kept)
        reel += u' ';
    return reel;
}

QString eventNumber(qsizetype number)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03lld", static_cast<long long>(number));
    return QString::fromLatin1(buf);
}

qint64 plus(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? a : sum;
}

} // namespace

QString edl(const QList<ExportItem> &items, const Project &project)
{
    QString text;
    text.reserve(256 + items.size() * 320);
    text += QStringLiteral("TITLE: ") + PlainText::oneLine(project.name).toUpper()
        + QStringLiteral("\nFCM: NON-DROP FRAME\n\n");

    const int recordRate = items.isEmpty() ? 25 : items.first().clipRate();
    qint64 recordIn = qint64(recordRate) * 3600;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ExportItem &item = items[i];
        const int rate = item.clipRate();
        const qint64 frames = item.durationFrames();
        const qint64 sourceIn = item.startFrame();
        const qint64 sourceOut = plus(sourceIn, frames);
        const qint64 recordOut = plus(recordIn, frames);
        const CDL cdl = item.cdl();

        text += eventNumber(i + 1) + QStringLiteral("  ") + reelName(item.baseName())
            + QStringLiteral(" V     C        ") + Timecode::string(sourceIn, rate) + u' '
            + Timecode::string(sourceOut, rate) + u' ' + Timecode::string(recordIn, recordRate) + u' '
            + Timecode::string(recordOut, recordRate) + u'\n';
        text += QStringLiteral("* FROM CLIP NAME: ") + PlainText::oneLine(item.clip.fileName) + u'\n';
        text += QStringLiteral("* ASC_SOP ") + ascSop(cdl) + u'\n';
        text += QStringLiteral("* ASC_SAT ") + CDLFiles::fmt(cdl.saturation) + u'\n';
        if (!item.clip.comment.isEmpty())
            text += QStringLiteral("* COMMENT: ") + PlainText::oneLine(item.clip.comment) + u'\n';
        text += u'\n';
        recordIn = recordOut;
    }
    return text;
}

} // namespace ravesk::MetadataExporter
