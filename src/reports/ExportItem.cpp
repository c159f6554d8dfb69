/*
 * Turns a clip's optional, possibly non-finite figures into rates, frame counts and names, and
 * finds the copies an export may link to. clipRate() is the base for ntscBase() and trueRate();
 * durationFrames() counts at the true rate, while startFrame() reads the timecode at the whole
 * rate. The copy functions go through Copies, which indexes a card's files on first use;
 * provenCopies() and copyPath() build a new one at each call, so a loop over many items should
 * keep its own.
 */
#include "reports/ExportItem.h"

#include "model/Timecode.h"

#include <algorithm>
#include <cmath>

namespace ravesk {

namespace {

// Beyond this a double no longer holds every whole number, and frame counts
// stop meaning anything.
constexpr double largestCount = 9.0e15;

bool usable(const std::optional<double> &value)
{
    return value && std::isfinite(*value);
}

} // namespace

int ExportItem::clipRate(const std::optional<double> &fps)
{
    if (!usable(fps))
        return 25;
    const double r = std::round(*fps);
    if (r < 2)
        return 1;
    // The cap keeps the cast to int in range.
    return r > 1.0e6 ? 1000000 : int(r);
}

std::optional<int> ExportItem::ntscBase(const std::optional<double> &fps)
{
    const int whole = clipRate(fps);
    if (!usable(fps) || whole < 2)
        return std::nullopt;
    const double ntsc = whole * 1000.0 / 1001.0;
    // 23.98 and 23.976 both name 24000/1001; 24 itself does not.
    if (std::fabs(*fps - ntsc) < 0.005 && std::fabs(*fps - whole) > 0.005)
        return whole;
    return std::nullopt;
}

double ExportItem::trueRate(const std::optional<double> &fps)
{
    const int whole = clipRate(fps);
    if (!usable(fps) || whole < 2)
        return whole;
    // 23.98 becomes 24000/1001 here, while 12.5 is no NTSC rate and stays 12.5, although
    // clipRate() gives 13.
    if (const auto base = ntscBase(fps))
        return *base * 1000.0 / 1001.0;
    return *fps;
}

qint64 ExportItem::durationFrames() const
{
    // Counting at the whole-number rate would make a ten-minute 23.976 clip
    // 14 frames longer than its media.
    const double seconds = usable(clip.duration) ? *clip.duration : 0;
    const double exact = std::round(seconds * trueRate(clip.fps));
    // Tested before the cast, since a double too large for qint64 has no defined result. A
    // negative duration ends at 1 as well.
    if (!std::isfinite(exact) || std::fabs(exact) >= largestCount)
        return 1;
    return qMax<qint64>(qint64(exact), 1);
}

bool ExportItem::hasDuration() const
{
    return usable(clip.duration) && *clip.duration > 0;
}

qint64 ExportItem::startFrame() const
{
    if (!clip.timecode)
        return 0;
    return Timecode::frames(*clip.timecode, clipRate()).value_or(0);
}

QString ExportItem::baseName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

namespace {

// Joins with one slash: "/mnt/a//" and "/b/c.mov" give "/mnt/a/b/c.mov". The root "/" keeps its
// slash, and an empty copy path gives the folder itself.
QString copyOn(const CardOffload &card, const QString &relativePath, int destination)
{
    QString folder = card.destinationPaths.at(destination);
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    QString relative = card.copyPath(relativePath, destination);
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    if (relative.isEmpty())
        return folder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + relative;
}

} // namespace

QList<ExportItem::Copy> ExportItem::provenCopies() const
{
    return Copies().proven(*this);
}

QString ExportItem::copyPath() const
{
    return Copies().of(*this);
}

QString ExportItem::Copies::of(const ExportItem &item)
{
    // Set but empty is an answer too: the disk was checked and no copy was whole, so the proven
    // copies are not used instead.
    if (item.copyOnDisk)
        return *item.copyOnDisk;
    const QList<Copy> copies = proven(item);
    return copies.isEmpty() ? QString() : copies.first().path;
}

QList<ExportItem::Copy> ExportItem::Copies::proven(const ExportItem &item)
{
    const CardOffload &card = item.card;
    auto index = m_files.find(card.id);
    if (index == m_files.end()) {
        // The index below points into the records m_cards holds. Cards are told apart by id alone,
        // so items with the same id must carry the same card: the first one seen supplies the
        // records.
        m_cards.append(card); // shares the card's lists
        QHash<QString, const OffloadedFile *> byPath;
        byPath.reserve(m_cards.last().files.size());
        for (const OffloadedFile &f : m_cards.last().files)
            byPath.insert(f.relativePath, &f);
        index = m_files.insert(card.id, byPath);
    }
    const QStringList wanted = item.clip.files.isEmpty() ? QStringList{item.clip.relativePath}
                                                         : QStringList(item.clip.files);
    QList<const OffloadedFile *> records;
    for (const QString &path : wanted) {
        // One file without a record, or not secured, rules the clip out on every destination.
        const OffloadedFile *f = index->value(path);
        if (!f || !isSecured(f->status))
            return {};
        records.append(f);
    }
    QList<Copy> copies;
    // k is the destination's place both in destinationPaths and in each file's proofs.
    for (int k = 0; k < card.destinationPaths.size(); ++k) {
        const bool all = std::all_of(records.cbegin(), records.cend(), [k](const OffloadedFile *f) {
            const std::optional<CopyProof> proof = f->proofOn(k);
            return proof && proof->proves();
        });
        if (!all)
            continue;
        Copy copy{copyOn(card, item.clip.relativePath, k), {}};
        for (const QString &path : wanted)
            copy.files.append(copyOn(card, path, k));
        copies.append(copy);
    }
    return copies;
}

} // namespace ravesk
