/*
 * Prepares the clips of an export, words its warnings and writes its files. items() joins each
 * clip with its card and look, and checkCopies() then records which proven copy stands on the
 * disk; it has to run before unlinked() and write() if their links are to reflect the disk and not
 * just the library. write() gets its content from text(), except for the one-file-per-clip format,
 * which it builds itself. frameDuration() and rational() share fcpRate(), so the times of an
 * FCPXML document use one time base.
 */
#include "reports/MetadataExporter.h"

#include "media/CDLFiles.h"
#include "model/LibraryStore.h"
#include "platform/AtomicFile.h"
#include "reports/ExportError.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace ravesk::MetadataExporter {

namespace {

// The whole rate of an FCPXML time and whether it is of the NTSC family
// (written over 1001). A rate that is not finite or rounds below 1 has no
// frame duration of its own and is written as 1 frame per second.
struct FcpRate
{
    qint64 whole = 1;
    bool ntsc = false;
};

FcpRate fcpRate(double fps)
{
    if (!std::isfinite(fps) || std::round(fps) < 1)
        return {};
    const double r = std::round(fps);
    // Held at a million so that the cast below and the later multiplication by 1000 stay within 64
    // bits.
    if (r > 1.0e6)
        return {1000000, false};
    // 23.976 lies 0.024 from 24 and is taken as 24 over 1001; 25.0 lies on its whole number and is
    // not.
    return {qint64(r), std::fabs(fps - r) > 0.01};
}

// Decimal text of a 128-bit number: frames × 1001 can leave 64 bits for a
// start timecode far out of range.
QString decimal(__int128 value)
{
    // The loop below writes no digit for zero, so zero is answered here.
    if (value == 0)
        return QStringLiteral("0");
    const bool negative = value < 0;
    // Negated as an unsigned number, because the lowest signed value has no positive counterpart.
    unsigned __int128 magnitude = negative ? -(unsigned __int128)value : (unsigned __int128)value;
    // Filled from the end, as the digits come out last first. A 128-bit number needs at most 39
    // digits and a sign, so 48 characters are enough.
    char buf[48];
    int i = sizeof buf;
    while (magnitude != 0) {
        buf[--i] = char('0' + int(magnitude % 10));
        magnitude /= 10;
    }
    if (negative)
        buf[--i] = '-';
    return QString::fromLatin1(buf + i, int(sizeof buf) - i);
}

} // namespace

// Keeps the order of the references and skips those whose card the store does not return. Each
// card is asked for once: a missing one is remembered as an empty entry, so its other clips cost
// no second lookup.
QList<ExportItem> items(const QList<ClipRef> &refs, const LibraryStore &store)
{
    QList<ExportItem> result;
    result.reserve(refs.size());
    QHash<QUuid, std::optional<CardOffload>> cards;
    for (const ClipRef &ref : refs) {
        auto found = cards.constFind(ref.cardID);
        if (found == cards.constEnd())
            found = cards.insert(ref.cardID, store.card(ref.cardID));
        if (!*found)
            continue;
        result.append(ExportItem{ref.clip, **found, store.look(ref.clip)});
    }
    return result;
}

QList<ExportItem> checkCopies(QList<ExportItem> items)
{
    ExportItem::Copies copies;
    for (ExportItem &item : items) {
        // Empty rather than unset means "checked, nothing found". Left unset, Copies::of() would
        // fall back to a proven copy that is not on the disk.
        item.copyOnDisk = QString();
        for (const ExportItem::Copy &copy : copies.proven(item)) {
            // Every segment must be there as a file: a clip of three files with two present does
            // not count, and the next destination is tried.
            const bool whole = std::all_of(copy.files.cbegin(), copy.files.cend(),
                                           [](const QString &file) { return QFileInfo(file).isFile(); });
            if (whole) {
                item.copyOnDisk = copy.path;
                break;
            }
        }
    }
    return items;
}

namespace {

// The first names, then how many more: "A003, A004 et 2 autre(s)".
QString shortList(const QStringList &names)
{
    // Seven names give the first five, then " et 2 autre(s)".
    constexpr int shown = 5;
    QString list = QStringList(names.mid(0, shown)).join(QStringLiteral(", "));
    if (names.size() > shown)
        list += QStringLiteral(" et %1 autre(s)").arg(names.size() - shown);
    return list;
}

} // namespace

// Names the clips without a copy to link to, for the two formats this concerns; other formats get
// an empty list. It asks the same Copies::of() as fcpxml(), so the names match the clips left out
// there as long as both receive the same items.
QStringList unlinked(ExportFormat format, const QList<ExportItem> &items)
{
    QStringList names;
    if (format != ExportFormat::fcpxml && format != ExportFormat::resolveCSV)
        return names;
    ExportItem::Copies copies;
    for (const ExportItem &item : items)
        if (copies.of(item).isEmpty())
            names.append(item.baseName());
    return names;
}

QString unlinkedText(ExportFormat format, const QStringList &names)
{
    if (names.isEmpty())
        return {};
    const QString list = shortList(names);
    const QString count = names.size() == 1 ? QStringLiteral("1 clip") : QStringLiteral("%1 clips").arg(names.size());
    // Only the FCPXML wording says the clips were left out, and only there does the singular need
    // its own form.
    const QString what = format != ExportFormat::fcpxml ? QStringLiteral(" sans dossier de média")
                         : names.size() == 1                  ? QStringLiteral(" laissé hors de l'export")
                                                              : QStringLiteral(" laissés hors de l'export");
    return count + what + QStringLiteral(", sans copie vérifiée sur disque : ") + list;
}

QStringList withoutDuration(ExportFormat format, const QList<ExportItem> &items)
{
    QStringList names;
    if (format != ExportFormat::ale && format != ExportFormat::fcpxml && format != ExportFormat::edl)
        return names;
    for (const ExportItem &item : items)
        if (!item.hasDuration())
            names.append(item.clip.fileName);
    return names;
}

QString withoutDurationText(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    const QString list = shortList(names);
    QString text = names.size() == 1 ? QStringLiteral("1 clip sans durée connue, écrit avec une durée d'une image : ")
                                     : QStringLiteral("%1 clips sans durée connue, écrits avec une durée d'une image : ").arg(names.size());
    text += list;
    if (std::any_of(names.cbegin(), names.cend(),
                    [](const QString &n) { return n.endsWith(QLatin1String(".braw"), Qt::CaseInsensitive); }))
        text += QStringLiteral(" (un .braw n'a pas de durée sans le SDK Blackmagic RAW)");
    return text;
}

QString text(ExportFormat format, const QList<ExportItem> &items, const Project &project)
{
    switch (format) {
    case ExportFormat::ale:
        return ale(items, project);
    case ExportFormat::fcpxml:
        return fcpxml(items, project);
    case ExportFormat::resolveCSV:
        return resolveCSV(items, project);
    case ExportFormat::edl:
        return edl(items, project);
    case ExportFormat::ccc: {
        QList<CDLCorrection> corrections;
        corrections.reserve(items.size());
        for (const ExportItem &item : items)
            corrections.append({item.baseName(), item.cdl()});
        return CDLFiles::cccDocument(corrections);
    }
    case ExportFormat::cdlFiles:
        // Gives the first clip's document only, since the format has one file per clip; write()
        // does not come through here for it.
        return items.isEmpty() ? QString() : cdlDocument(items.first());
    }
    return {};
}

// Returns the paths written and throws ExportError when a file fails. The destination is a folder
// for cdlFiles and the file itself for other formats.
QList<QString> write(ExportFormat format, const QList<ExportItem> &items, const Project &project,
                     const QString &destination)
{
    const auto writeOne = [](const QString &path, const QByteArray &bytes) {
        QString error;
        if (!writeFileAtomically(path, bytes, &error))
            throw ExportError(path, error);
    };

    if (format == ExportFormat::cdlFiles) {
        // The folder is the one the user picked; it is not created here. Two
        // clips of the same name write the same file, the later one winning.
        QString folder = destination;
        if (!folder.endsWith(u'/'))
            folder += u'/';
        // One document per clip: written as one batch so that thousands of
        // files cost two disk flushes, not two each.
        QList<PendingFile> pending;
        pending.reserve(items.size());
        for (const ExportItem &item : items)
            pending.append({folder + item.baseName() + QStringLiteral(".cdl"), cdlDocument(item).toUtf8()});
        QString error;
        qsizetype failed = 0;
        // Fewer files written than asked means a failure, and the index set by the call tells
        // which path the error names.
        if (writeFilesAtomically(pending, &error, &failed) < pending.size())
            throw ExportError(pending[failed].path, error);
        QList<QString> written;
        written.reserve(pending.size());
        for (const PendingFile &f : std::as_const(pending))
            written.append(f.path);
        return written;
    }

    QByteArray bytes;
    // The byte-order mark is added to the bytes here, so the string from text() does not carry it.
    if (format == ExportFormat::resolveCSV)
        bytes = QByteArrayLiteral("\xEF\xBB\xBF");
    bytes += text(format, items, project).toUtf8();
    writeOne(destination, bytes);
    return {destination};
}

// 23.976 gives "1001/24000s" and 25 gives "1/25s".
QString frameDuration(double fps)
{
    const FcpRate rate = fcpRate(fps);
    if (rate.ntsc)
        return QStringLiteral("1001/") + QString::number(rate.whole * 1000) + u's';
    return QStringLiteral("1/") + QString::number(rate.whole) + u's';
}

// 24 frames at 23.976 give "24024/24000s", and 48 frames at 25 give "48/25s". Fractions are not
// reduced, so the denominator stays that of frameDuration() for the same rate.
QString rational(qint64 frames, double fps)
{
    const FcpRate rate = fcpRate(fps);
    if (rate.ntsc)
        return decimal(__int128(frames) * 1001) + u'/' + QString::number(rate.whole * 1000) + u's';
    return QString::number(frames) + u'/' + QString::number(rate.whole) + u's';
}

// Slope, offset and power in the fixed order of the ASC SOP notation, a pair of brackets around
// each.
QString ascSop(const CDL &cdl)
{
    return u'(' + CDLFiles::fmt(cdl.slope) + QStringLiteral(")(") + CDLFiles::fmt(cdl.offset)
        + QStringLiteral(")(") + CDLFiles::fmt(cdl.power) + u')';
}

// Used by both text() and write(), so a clip's document is the same by either way.
QString cdlDocument(const ExportItem &item)
{
    return CDLFiles::cdlDocument(item.baseName(), item.cdl());
}

} // namespace ravesk::MetadataExporter
