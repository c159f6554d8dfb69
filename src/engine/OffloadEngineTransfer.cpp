// Copying files to every destination: one read of each block for all of
// them, the copies written side by side through hidden temporary files,
// flushed, moved into place without ever replacing a file, then proven.
//
// A file goes through the same steps whether it travels alone or in a batch
// of small files: alone, each step ends before the next begins; in a batch,
// every file is written first, then every copy is flushed, placed and read
// back with several requests in flight on each device. The order within
// one file never changes: its data reaches the disk before it is placed, and
// it is read back from its place.

#include "engine/ASCMHL.h"
#include "engine/MHLHistory.h"
#include "engine/ChecksumAccumulator.h"
#include "engine/CopyReader.h"
#include "engine/DestinationWatch.h"
#include "engine/DestinationWorkers.h"
#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "engine/IgnoreSpec.h"
#include "engine/LockedBag.h"
#include "engine/OffloadEngine.h"
#include "engine/ProgressBox.h"
#include "platform/Clock.h"
#include "platform/DirectReader.h"
#include "platform/DirectWriter.h"
#include "platform/FileOps.h"
#include "platform/FileSystemFlush.h"
#include "platform/SystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace ravesk {

namespace {

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString messageOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

std::size_t blockSizeOf(const OffloadRequest &request)
{
    return std::size_t(std::max<qint64>(1, request.bufferSize));
}

// What follows a copy's path when its data could not be flushed to the disk
// of `destination`.
QString unflushed(const QString &destination, const SystemError &e)
{
    return QStringLiteral(" — données non enregistrées sur le disque (destination ") + destination
           + QStringLiteral(") : ") + e.message();
}

// Files of at most this size travel in batches; larger ones alone, where
// the per-file waits are small beside the data.
constexpr qint64 batchFileBytes = 2 << 20;
constexpr qint64 batchBytes = 64 << 20;
constexpr int batchFiles = 1024;

// One destination while the file is written.
struct Target
{
    QString tmp;
    QString final;
    DirectWriter writer;
    bool created = false;
    bool awaitsFlush = false; // closed, its file system not flushed yet
};

// How a copy found its place: moved there, the same file found there, moved
// to a conflict name, or left out for the history there that goes on from
// the card's (a chain that records every generation the card's records).
enum class Placement { moved, identical, conflict, extended };

struct Placing
{
    QString where;
    Placement how = Placement::moved;
    QString standing; // with a conflict: the checksum of the file left at the card's path
};

} // namespace

// One file on its way to every destination. Whatever way it is dropped
// before its copies are committed, no temporary file stays behind.
struct OffloadEngine::FileCopy
{
    FileCopy(const SourceEntry &e, int i, const DestinationWatch &w, DestinationFence *f,
             const QList<std::optional<QString>> &ours, const QList<std::optional<QString>> &damagedOnes,
             const QList<HistoryPlace> &historyPlaces, const QString &c4,
             const std::optional<QList<QPair<QString, QString>>> &chainRecords)
        : entry(e), index(i), watch(w), fence(f), places(historyPlaces), listedC4(c4), cardChainRecords(chainRecords),
          earlier(ours.cbegin(), ours.cend()), damaged(damagedOnes.cbegin(), damagedOnes.cend())
    {
    }
    FileCopy(const FileCopy &) = delete;
    FileCopy &operator=(const FileCopy &) = delete;
    ~FileCopy()
    {
        for (int k = 0; k < int(targets.size()); ++k) {
            const std::unique_ptr<Target> &t = targets[std::size_t(k)];
            if (!t)
                continue;
            t->writer.close();
            // A destination let go is another's now: its owner removes it.
            const DestinationFence::Use use(fence, k, std::nothrow);
            if (t->created && use.held())
                FileOps::removeQuietly(t->tmp);
        }
    }

    const SourceEntry &entry;
    const int index;
    const DestinationWatch &watch;
    DestinationFence *const fence;
    // Where a file of a history the card holds goes, by destination; empty
    // for any other file.
    const QList<HistoryPlace> places;
    HistoryPlace placeOn(int k) const { return k < places.size() ? places.at(k) : HistoryPlace{}; }
    // For a file of a history the card holds: the C4 the card's history
    // vouched for when the card was listed, and the bytes read, held to it
    // before anything is placed. Empty for any other file.
    const QString listedC4;
    QByteArray historyBytes;
    // For the chain of the card's history at its root: the generations
    // (name, C4) it records. None for any other file.
    const std::optional<QList<QPair<QString, QString>>> cardChainRecords;
    QStringList finals;   // where each destination's copy belongs
    DirectReader source;
    std::optional<ChecksumAccumulator> sum;
    std::vector<std::unique_ptr<Target>> targets; // one per destination once made
    QString checksum;
    qint64 copied = 0; // bytes read from the source
    std::vector<Placing> placings; // one per destination once placed
    OffloadedFile record;
    QStringList placed;
    ErrorBag problems; // read-back findings
    IndexBag proven;   // destinations whose copy was proven
    // Destinations where the copy, kept under a conflict name, read back
    // whole: it proves nothing for the card, but lies on the disk.
    IndexBag keptWhole;
    std::optional<SourceCheck> sourceCheck; // the source re-read, run beside the read-back
    // By destination, each written by that destination's worker alone: the
    // checksum an earlier attempt recorded for its copy at this file's path
    // (set before the copy starts), what was moved aside there, and what
    // the read-back found.
    std::vector<std::optional<QString>> earlier;
    // The bytes an earlier read-back found in that copy instead of the
    // card's, when it found others: what a move aside for being damaged
    // left under its aside name.
    std::vector<std::optional<QString>> damaged;
    QList<std::optional<Aside>> asides; // pre-sized: each element written by its own worker
    std::vector<CopyProof> readBack;

    Placed result() const
    {
        QList<int> moved;
        for (int k = 0; k < int(placings.size()); ++k)
            if (placings[std::size_t(k)].how == Placement::moved)
                moved.append(k);
        return {record, placed, {}, asides, keptWhole.items(), moved};
    }
};

QString OffloadEngine::alternate(const QString &path)
{
    const QString folder = parentOf(path);
    const QString name = nameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    const QString ext = dot >= 0 ? name.mid(dot + 1) : QString();
    for (int n = 2;; ++n) {
        QString candidate = base + QStringLiteral("_VN") + QString::number(n);
        if (!ext.isEmpty())
            candidate += QLatin1Char('.') + ext;
        const QString full = folder + QLatin1Char('/') + candidate;
        if (!FileOps::exists(full))
            return full;
    }
}

QString OffloadEngine::temporaryName(const QString &path)
{
    // File systems take names of at most 255 bytes. A name too long for its
    // hidden temporary keeps its start and gains a digest of the whole name,
    // so that each file still has a temporary of its own, found again by the
    // next attempt.
    constexpr qsizetype maxNameBytes = 255;
    constexpr qsizetype keptBytes = 200;
    static const QString suffix = QStringLiteral(".vnpart");
    const QString name = nameOf(path);
    const QString folder = parentOf(path);
    const QByteArray bytes = name.toUtf8();
    if (1 + bytes.size() + suffix.size() <= maxNameBytes)
        return folder + QStringLiteral("/.") + name + suffix;
    qsizetype cut = keptBytes;
    while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80) // not inside a character
        --cut;
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16);
    return folder + QStringLiteral("/.") + QString::fromUtf8(bytes.left(cut)) + QLatin1Char('~')
           + QString::fromLatin1(digest) + suffix;
}

QStringList OffloadEngine::removeTemporaries(const QString &folder)
{
    static const QRegularExpression proxyPart(QStringLiteral("\\.[0-9a-f]{8}\\.vnpart$"));
    QStringList removed;
    if (!FileOps::isDirectory(folder))
        return removed;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(QStringLiteral(".vnpart"))
            || proxyPart.match(name).hasMatch() || !FileOps::isRegularFile(path))
            continue;
        FileOps::removeQuietly(path);
        if (!FileOps::exists(path))
            removed.append(path);
    }
    return removed;
}

// A file begins here: refused when the policy says so, then the source
// opened with the cache bypassed.
void OffloadEngine::openSource(FileCopy &copy, const OffloadRequest &request)
{
    for (int k = 0; k < int(request.destinations.size()); ++k) {
        const HistoryPlace place = copy.placeOn(k);
        const QString &relative = place.how == HistoryPlace::How::aside ? place.relative : copy.entry.destRelative;
        copy.finals.append(QDir::cleanPath(copy.watch.folder(k) + QLatin1Char('/') + relative));
    }
    copy.targets.resize(std::size_t(copy.finals.size()));
    copy.asides.resize(std::size_t(copy.finals.size()));
    copy.readBack.resize(std::size_t(copy.finals.size()));
    copy.earlier.resize(std::size_t(copy.finals.size()));
    copy.damaged.resize(std::size_t(copy.finals.size()));

    // Refused before anything is opened or created; whatever stands at
    //    the path counts, an identical file or a link included.
    if (request.conflict == ConflictPolicy::fail) {
        for (const QString &f : copy.finals)
            if (FileOps::exists(f))
                throw EngineError::write(f + QStringLiteral(" existe déjà (politique : échec si un fichier existe)"));
    }

    try {
        copy.source.open(copy.entry.url);
    } catch (const SystemError &e) {
        throw EngineError::source(e.message());
    }
    copy.sum.emplace(request.algorithm);
}

// After the last block: a file that grew or shrank since the inventory would
// be recorded with a size its copies do not have.
void OffloadEngine::checkSize(const FileCopy &copy)
{
    if (copy.copied != copy.entry.size)
        throw std::runtime_error(
            QString(QStringLiteral("la taille du fichier a changé pendant la copie (") + QString::number(copy.entry.size)
                    + QStringLiteral(" octets à l'inventaire, ") + QString::number(copy.copied)
                    + QStringLiteral(" copiés) : rien n'est placé"))
                .toStdString());
}

// Before anything is placed: a source that must hold known bytes (a copy of
// the card read for an extra copy) and gave others is not passed on.
void OffloadEngine::checkExpected(const FileCopy &copy, const OffloadRequest &request)
{
    // A file of the card's history rewritten since the card was listed (or
    // while it was read): placed, it would be a generation no reader takes
    // for whole, in the very history every copy is proven by.
    if (!copy.listedC4.isEmpty() && ASCMHL::c4(copy.historyBytes) != copy.listedC4)
        throw EngineError::differs(copy.checksum,
                                   copy.entry.url
                                       + QStringLiteral(" : modifié sur la carte pendant la copie (ce n'est plus le "
                                                        "fichier que l'historique de la carte enregistre) : rien n'est "
                                                        "placé"));
    const auto expected = request.expected.constFind(copy.entry.relative);
    if (expected == request.expected.cend() || copy.checksum.compare(*expected, Qt::CaseInsensitive) == 0)
        return;
    throw EngineError::differs(copy.checksum, copy.entry.url
                                                  + QStringLiteral(" ne porte pas les octets de la carte (empreinte ")
                                                  + copy.checksum + QStringLiteral(" au lieu de ")
                                                  + expected->toLower() + QStringLiteral(") : rien n'est placé"));
}

std::optional<QString> OffloadEngine::refusedName(const QString &destination, const QString &relative, int code)
{
    // What such a file system answers for a name it does not take.
    if (code != ENOENT && code != EINVAL && code != EILSEQ)
        return std::nullopt;
    for (const QString &name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString what;
        for (const QChar c : name) {
            if (QStringView(u"<>:\"\\|?*").contains(c))
                what = QStringLiteral("le caractère « ") + c + QStringLiteral(" »");
            else if (c.unicode() < 0x20)
                what = QStringLiteral("le caractère de contrôle U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
            if (!what.isEmpty())
                break;
        }
        if (what.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))))
            what = name.endsWith(QLatin1Char('.')) ? QStringLiteral("un point à la fin du nom")
                                                   : QStringLiteral("une espace à la fin du nom");
        if (!what.isEmpty())
            return QStringLiteral("le système de fichiers de la destination ") + destination
                   + QStringLiteral(" refuse le nom « ") + name + QStringLiteral(" » (il n'admet pas ") + what
                   + QStringLiteral(") : rien n'y est copié");
    }
    return std::nullopt;
}

QString OffloadEngine::linkInTheWay(const QString &folder)
{
    return folder + QStringLiteral(" : un lien symbolique tient la place de ce dossier de la carte ; rien n'est écrit à travers");
}

// For one destination: the hidden temporary file. A name the destination's
// file system refuses is told as such, naming the card's file, never by
// its temporary name.
void OffloadEngine::createTarget(FileCopy &copy, int k)
{
    const DestinationFence::Use use(copy.fence, k);
    auto t = std::make_unique<Target>();
    t->final = copy.finals.at(k);
    const QString folder = parentOf(t->final);
    copy.watch.check(k);
    const QString base = copy.watch.folder(k);
    const QString below = relative(t->final, base).value_or(copy.entry.destRelative);
    try {
        FileOps::makeFoldersBeneath(base, folder);
    } catch (const SystemError &e) {
        if (e.code() == ELOOP)
            throw EngineError::write(linkInTheWay(e.path()));
        if (const std::optional<QString> refused = refusedName(base, below.section(QLatin1Char('/'), 0, -2), e.code()))
            throw EngineError::write(*refused);
        throw;
    }
    t->tmp = temporaryName(t->final);
    if (FileOps::exists(t->tmp) && ::unlink(QFile::encodeName(t->tmp).constData()) != 0)
        throw SystemError(errno, t->tmp);
    try {
        t->writer.create(t->tmp);
    } catch (const SystemError &e) {
        if (const std::optional<QString> refused = refusedName(base, below, e.code()))
            throw EngineError::write(*refused);
        throw EngineError::cannotCreate(t->tmp, creationMessage(e.code(), folder));
    }
    t->created = true;
    copy.targets[std::size_t(k)] = std::move(t);
}

// The next block of the source. A file of a batch, smaller than
// a block, is read whole with a buffer of its own size: many are in memory
// at once, and a block-sized buffer each would be mapped and unmapped for
// every file.
std::span<const char> OffloadEngine::readBlock(FileCopy &copy, const OffloadRequest &request, bool wholeSmallFile)
{
    std::size_t size = blockSizeOf(request);
    if (wholeSmallFile)
        size = std::min(size, std::size_t(copy.entry.size) + 2 * DirectReader::alignment);
    std::span<const char> block;
    try {
        block = copy.source.next(size);
    } catch (const SystemError &e) {
        throw EngineError::source(copy.entry.url + QStringLiteral(" : ") + e.message());
    }
    if (!copy.listedC4.isEmpty())
        copy.historyBytes.append(block.data(), qsizetype(block.size()));
    return block;
}

// For one destination: the block appended to its copy.
void OffloadEngine::writeBlock(FileCopy &copy, int k, std::span<const char> block)
{
    const DestinationFence::Use use(copy.fence, k);
    Target &t = *copy.targets[std::size_t(k)];
    try {
        t.writer.write(block.data(), block.size());
    } catch (const std::exception &e) {
        throw EngineError::write(t.final + QStringLiteral(" — ") + messageOf(e));
    }
}

// Rethrows the first failure, in destination order.
static void rethrowFirst(const std::vector<std::exception_ptr> &errors)
{
    for (const auto &e : errors)
        if (e)
            std::rethrow_exception(e);
}

// A file from its opening to its last block: every block read once, hashed
// here and written to every destination at once. The copies are not flushed yet.
void OffloadEngine::writeCopies(FileCopy &copy, const OffloadRequest &request, ProgressBox &box,
                                DestinationWorkers &workers)
{
    openSource(copy, request);
    for (int k = 0; k < int(copy.finals.size()); ++k)
        createTarget(copy, k);
    if (cancelledFlag())
        throw EngineError::cancelled();

    // Each block is read once, hashed here and written to every
    //    destination at once; while the destinations write it, the next
    //    block is read into the reader's other buffer.
    copy.source.keepPreviousBlock(true);
    std::span<const char> block = readBlock(copy, request, false);
    while (!block.empty()) {
        copy.sum->update(block.data(), block.size());
        copy.copied += qint64(block.size());
        std::vector<std::exception_ptr> failures(copy.targets.size());
        std::span<const char> next;
        std::exception_ptr readFailure;
        workers.runOnAll(
            [&](int k) {
                try {
                    writeBlock(copy, k, block);
                } catch (...) {
                    failures[std::size_t(k)] = std::current_exception();
                }
            },
            [&] {
                try {
                    next = readBlock(copy, request, false);
                } catch (...) {
                    readFailure = std::current_exception();
                }
            });
        rethrowFirst(failures);
        box.addBytes(qint64(block.size()), ProgressBox::Counter::source);
        if (cancelledFlag())
            throw EngineError::cancelled();
        if (readFailure)
            std::rethrow_exception(readFailure);
        block = next;
    }
    copy.source.close();
    checkSize(copy);
    copy.checksum = copy.sum->hexDigest();
    checkExpected(copy, request);
}

// For one destination: the copy's data reaches the disk before it is
// placed, and the copy is closed (also when that fails).
void OffloadEngine::flushCopy(FileCopy &copy, int k)
{
    finishTarget(copy, k, false);
}

// For one copy of a batch: completed and closed, to be flushed with
// its whole file system once the batch is written; a copy on another file
// system than its destination folder (a mount inside it) is flushed now, as
// alone.
void OffloadEngine::completeCopy(FileCopy &copy, int k, const FileSystemFlush &flush)
{
    const Target &t = *copy.targets[std::size_t(k)];
    finishTarget(copy, k, flush.covers(t.writer.device()));
}

void OffloadEngine::finishTarget(FileCopy &copy, int k, bool flushLater)
{
    const DestinationFence::Use use(copy.fence, k);
    Target &t = *copy.targets[std::size_t(k)];
    try {
        if (flushLater)
            t.writer.complete();
        else
            t.writer.finish();
    } catch (const SystemError &e) {
        t.writer.close();
        throw EngineError::write(t.final + unflushed(copy.watch.folder(k), e));
    } catch (...) {
        t.writer.close();
        throw;
    }
    t.writer.close();
    t.awaitsFlush = flushLater;
}

// The name a copy of ours is moved aside under when it no longer holds the
// card's bytes: "<name>.endommagee" when the card is the same (the copy
// changed on its disk), "<name>.ancienne" when the card holds other bytes
// now (the copy is of an older state of the file); "-2", "-3"... when taken.
static QString asideName(const QString &path, bool damaged, int n)
{
    return path + (damaged ? QStringLiteral(".endommagee") : QStringLiteral(".ancienne"))
           + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString());
}

// The line a generation gives a file as it lies at `there` (its path below
// the destination): its bytes read now. None when it cannot be read.
static std::optional<ASCMHL::Entry> entryAsItLies(const QString &file, const QString &there,
                                                  const OffloadRequest &request)
{
    QString hash;
    try {
        hash = FileHasher::hash(file, request.algorithm, blockSizeOf(request));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    const std::optional<long long> size = FileOps::regularFileSize(file);
    return ASCMHL::Entry{there, qint64(size.value_or(0)), QFileInfo(file).lastModified().toUTC(), hash};
}

void OffloadEngine::setAsideWhatNoneHolds(const OffloadRequest &request, const QList<SourceEntry> &listed,
                                          const QSet<QString> &told, QList<QList<ASCMHL::Entry>> &manifests,
                                          OffloadOutcome &outcome)
{
    // What an attempt killed before it kept anything wrote there is taken
    // for the card's where the card has that path (read, set aside when not
    // its bytes); what lies at paths the card does not have is no copy of
    // this card, and a history sealed beside it without listing it would be
    // refused by any reader ("found new file").
    static const QRegularExpression asideEnding(QStringLiteral("\\.(ancienne|endommagee)(-[0-9]+)?$"));
    QSet<QString> cards;
    // Only what lies in the card's own top folders (its root included, when
    // it has files there): a folder beside them (a proxies' folder in a
    // folder shared by the production) is not the card's to sort out.
    QSet<QString> tops;
    const auto topOf = [](const QString &path) { return path.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty); };
    for (const SourceEntry &e : listed) {
        cards.insert(e.destRelative);
        cards.insert(e.relative);
        tops.insert(e.destRelative.contains(QLatin1Char('/')) ? topOf(e.destRelative) : QString());
    }
    const IgnoreSpec ignored(IgnoreSpec::defaultPatterns() + request.ignore);
    for (int k = 0; k < request.destinations.size() && k < manifests.size(); ++k) {
        const QString destination = request.destinations.at(k);
        if (!FileOps::isDirectory(destination))
            continue;
        QStringList found;
        QDirIterator it(destination, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const std::optional<QString> rel = relative(path, destination);
            if (!rel || rel->isEmpty() || !FileOps::isRegularFile(path))
                continue;
            const QString name = it.fileName();
            if (!tops.contains(rel->contains(QLatin1Char('/')) ? topOf(*rel) : QString())
                || MHLHistory::isInsideHistory(*rel) || cards.contains(*rel) || told.contains(*rel)
                || request.othersFiles.contains(*rel) || ignored.ignores(*rel)
                || (name.startsWith(QLatin1Char('.')) && name.endsWith(QStringLiteral(".vnpart"))))
                continue;
            // The card's own copies moved aside are the copies' business.
            const QRegularExpressionMatch aside = asideEnding.match(*rel);
            if (aside.hasMatch() && cards.contains(rel->left(aside.capturedStart())))
                continue;
            // A folder below with a history of its own answers for its files.
            bool ownHistory = false;
            for (qsizetype slash = rel->indexOf(QLatin1Char('/')); slash > 0 && !ownHistory;
                 slash = rel->indexOf(QLatin1Char('/'), slash + 1))
                ownHistory = FileOps::isDirectory(destination + QLatin1Char('/') + rel->left(slash)
                                                  + QLatin1Char('/') + MHLHistory::folderName);
            if (!ownHistory)
                found.append(*rel);
        }
        found.sort();
        for (const QString &rel : std::as_const(found)) {
            const QString path = destination + QLatin1Char('/') + rel;
            QString lies = path;
            // Already aside (an attempt stopped before it sealed): listed as it is.
            if (!asideEnding.match(rel).hasMatch()) {
                try {
                    lies = FileOps::moveToFreeName(path, [&path](int n) { return asideName(path, false, n); }, 1000);
                } catch (const SystemError &e) {
                    outcome.errors.append(path + QStringLiteral(" : ") + e.message());
                    continue;
                }
            }
            const QString there = relative(lies, destination).value_or(rel);
            std::optional<ASCMHL::Entry> sealed = entryAsItLies(lies, there, request);
            if (!sealed) {
                // Unreadable, it is listed by nothing: the sealing's own
                // reading of the folder says so.
                outcome.errors.append(lies + QStringLiteral(" : illisible, mis de côté sans empreinte."));
                continue;
            }
            sealed->previousPath = lies == path ? QString() : rel;
            manifests[k].append(*sealed);
            if (lies != path) {
                outcome.movedAside.append({k, rel, there});
                outcome.warnings.append(rel + QStringLiteral(" : ce fichier de ") + destination
                                        + QStringLiteral(" n'est pas un fichier de la carte ; il est mis de côté sous ")
                                        + QFileInfo(lies).fileName() + QLatin1Char('.'));
            }
        }
    }
}

void OffloadEngine::sealWhatTheCardNoLongerHolds(const OffloadRequest &request, const QList<SourceEntry> &listed,
                                                 const QSet<QString> &historyRoots, int k,
                                                 QList<ASCMHL::Entry> &manifest, OffloadOutcome &outcome)
{
    const QString destination = request.destinations.at(k);
    const MHLHistory history(destination);
    const QSet<QString> known = MHLHistory::listed(history.read());
    QSet<QString> sealing;
    for (const ASCMHL::Entry &e : std::as_const(manifest))
        sealing.insert(e.path);
    // A history the card holds in one of its folders is copied as it is and
    // never written to: what lies below it is its own business.
    const auto untold = [&](const QString &rel) {
        if (known.contains(rel) || sealing.contains(rel) || MHLHistory::isInsideHistory(rel))
            return false;
        for (const QString &root : historyRoots)
            if (!root.isEmpty() && rel.startsWith(root + QLatin1Char('/')))
                return false;
        return true;
    };
    QSet<QString> onCard;
    QStringList paths; // where copies of ours may have been set aside from
    for (const SourceEntry &e : listed) {
        onCard.insert(e.relative);
        paths.append(e.destRelative);
    }
    for (const OffloadedFile &f : request.skip) {
        paths.append(f.relativePath);
        if (!isSecured(f.status) || f.hash.isEmpty() || !f.verifiedDestinations.contains(k)
            || onCard.contains(f.sourceRelativePath.value_or(f.relativePath)) || !untold(f.relativePath))
            continue;
        const QString file = destination + QLatin1Char('/') + f.relativePath;
        if (!FileOps::isRegularFile(file))
            continue;
        // Its copy is listed with the bytes its record proved, never with
        // what it holds now if that is something else.
        const std::optional<ASCMHL::Entry> sealed = entryAsItLies(file, f.relativePath, request);
        if (!sealed || sealed->hash.compare(f.hash, Qt::CaseInsensitive) != 0) {
            outcome.errors.append(QStringLiteral("MHL de ") + destination + QStringLiteral(" : ") + f.relativePath
                                  + QStringLiteral(" (absent de la carte) n'y donne plus l'empreinte de sa copie "
                                                   "vérifiée ; l'historique ne le liste pas."));
            continue;
        }
        manifest.append(*sealed);
        sealing.insert(f.relativePath);
    }
    paths.removeDuplicates();
    for (const QString &rel : std::as_const(paths))
        for (const bool damaged : {false, true})
            for (int n = 1; n <= 1000; ++n) {
                const QString aside = asideName(rel, damaged, n);
                const QString file = destination + QLatin1Char('/') + aside;
                if (!FileOps::exists(file))
                    break;
                if (!FileOps::isRegularFile(file) || !untold(aside))
                    continue;
                const std::optional<ASCMHL::Entry> sealed = entryAsItLies(file, aside, request);
                if (!sealed) {
                    outcome.errors.append(file + QStringLiteral(" : illisible, mis de côté sans empreinte."));
                    continue;
                }
                manifest.append(*sealed);
                sealing.insert(aside);
            }
}

// The copy of ours an earlier attempt moved aside from `path`, found by
// the bytes it recorded there (`recorded`): the latest of the names it may
// have taken that holds them. `damaged`: moved aside because it changed on
// its disk, rather than because the card holds other bytes now.
std::optional<OffloadEngine::Aside> OffloadEngine::asideLeft(const QString &path, const QString &recorded, bool damaged,
                                                             const OffloadRequest &request)
{
    std::optional<Aside> found;
    for (int n = 1; n <= 1000; ++n) {
        const QString name = asideName(path, damaged, n);
        if (!FileOps::exists(name))
            break;
        if (!FileOps::isRegularFile(name))
            continue;
        const QString hash = FileHasher::hash(name, request.algorithm, blockSizeOf(request));
        if (hash.compare(recorded, Qt::CaseInsensitive) != 0)
            continue;
        const std::optional<long long> size = FileOps::regularFileSize(name);
        found = Aside{name, qint64(size.value_or(0)), QFileInfo(name).lastModified().toUTC(), hash};
    }
    return found;
}

// Placing, for one destination. A move never replaces a file: a name taken
// meanwhile is an error, never a loss.
void OffloadEngine::placeCopy(FileCopy &copy, int k, const OffloadRequest &request)
{
    const DestinationFence::Use use(copy.fence, k);
    Target &t = *copy.targets[std::size_t(k)];
    Placing &p = copy.placings[std::size_t(k)];
    p.where = t.final;
    copy.watch.check(k);
    // The copy is written and flushed; what fails from here is its move to
    // its name.
    const auto placing = [](const auto &move) {
        try {
            move();
        } catch (const SystemError &e) {
            throw EngineError::place(e.message());
        }
    };
    // The chain of a history the card holds goes on at its own path only
    // beside every generation it records: a chain ahead of them is a
    // history no reader takes for whole, and the next sealing could not go
    // on from it. Its copy waits for a later attempt that finds them there.
    if (copy.cardChainRecords && copy.placeOn(k).how == HistoryPlace::How::own) {
        // The history's own root on that disk: the chain is in its "ascmhl".
        const QString history = parentOf(parentOf(t.final));
        const QStringList missing = notStanding(history, *copy.cardChainRecords);
        if (!missing.isEmpty())
            throw EngineError::place(history + QStringLiteral(" : la chaîne de l'historique de la carte n'y est pas "
                                                              "placée, ")
                                     + MHLHistory::folderName + QLatin1Char('/') + missing.first()
                                     + QStringLiteral(" n'y étant pas tel qu'elle l'enregistre"));
    }
    if (copy.placeOn(k).how == HistoryPlace::How::extended && FileOps::isRegularFile(t.final)) {
        if (::unlink(QFile::encodeName(t.tmp).constData()) != 0)
            throw SystemError(errno, t.tmp);
        p.how = Placement::extended;
        t.created = false;
        return; // its date is its own sealing's
    }
    // A link standing where an earlier attempt put a copy of ours holds no
    // bytes of anyone's: it goes and the card's copy takes the name. Left
    // there, every attempt would put the card's bytes beside it under
    // another name, and the card could never be ready.
    if (copy.earlier[std::size_t(k)] && QFileInfo(t.final).isSymLink()
        && ::unlink(QFile::encodeName(t.final).constData()) != 0 && errno != ENOENT)
        throw EngineError::place(SystemError(errno, t.final).message());
    const std::optional<QString> &ours = copy.earlier[std::size_t(k)];
    // The copy an attempt killed before it sealed had already moved aside,
    // when the path holds bytes that are not ours (the card's, or none at
    // all: it was killed between its two moves). Its history never got to
    // record the move, so this one does, as if it had made it; otherwise the
    // path reads as changed for good. So for a copy a read-back found
    // damaged, moved aside by an attempt that never sealed: left unrecorded,
    // it is a file the history does not know in a folder called whole.
    const auto leftAside = [&]() -> std::optional<Aside> {
        if (ours && !ours->isEmpty() && ours->compare(copy.checksum, Qt::CaseInsensitive) != 0)
            if (std::optional<Aside> older = asideLeft(t.final, *ours, false, request))
                return older;
        const std::optional<QString> &damaged = copy.damaged[std::size_t(k)];
        return ours && damaged && !damaged->isEmpty() && damaged->compare(copy.checksum, Qt::CaseInsensitive) != 0
                   ? asideLeft(t.final, *damaged, true, request)
                   : std::nullopt;
    };
    if (!FileOps::exists(t.final)) {
        copy.asides[std::size_t(k)] = leftAside();
        placing([&] { FileOps::moveNoReplace(t.tmp, t.final); });
        p.how = Placement::moved;
    } else {
        // Only a regular file standing there may be the same copy; a link
        // is never followed, anything else is simply in the way.
        const bool regular = FileOps::isRegularFile(t.final);
        const QString standing =
            regular ? FileHasher::hash(t.final, request.algorithm, blockSizeOf(request)) : QString();
        if (regular && standing == copy.checksum) {
            std::optional<Aside> aside = leftAside();
            if (::unlink(QFile::encodeName(t.tmp).constData()) != 0)
                throw SystemError(errno, t.tmp);
            p.how = aside ? Placement::moved : Placement::identical;
            copy.asides[std::size_t(k)] = std::move(aside);
        } else if (regular && ours) {
            // A copy an earlier attempt made at this very path, which no
            // longer holds the card's bytes: the card's name gets the card's
            // bytes, and what stood there stays, under a name that says why.
            const std::optional<long long> size = FileOps::regularFileSize(t.final);
            const std::optional<QDateTime> modified = QFileInfo(t.final).lastModified().toUTC();
            // Unknown (no record of it survived): it is not the card's,
            // whatever it once was.
            const bool damaged = ours->isEmpty() || ours->compare(copy.checksum, Qt::CaseInsensitive) == 0;
            QString aside;
            placing([&] {
                aside = FileOps::moveToFreeName(
                    t.final, [&t, damaged](int n) { return asideName(t.final, damaged, n); }, 1000);
            });
            copy.asides[std::size_t(k)] = Aside{aside, qint64(size.value_or(0)), modified, standing};
            placing([&] { FileOps::moveNoReplace(t.tmp, t.final); });
            p.how = Placement::moved;
        } else {
            // Each attempt takes the smallest conflict name free at that moment.
            placing([&] {
                p.where = FileOps::moveToFreeName(
                    t.tmp, [&t](int) { return alternate(t.final); }, std::numeric_limits<int>::max());
            });
            p.how = Placement::conflict;
            p.standing = standing;
        }
    }
    t.created = false; // moved into place or removed: nothing left to clean
    if (copy.entry.modified)
        FileOps::setModificationTime(p.where, *copy.entry.modified);
}

// The verdict of the placing, destination by destination, then the copies
// committed and the record made.
void OffloadEngine::commitCopy(FileCopy &copy, const OffloadRequest &request, QSet<QString> &touchedFolders)
{
    FileStatus status = FileStatus::verified;
    std::optional<QString> note;
    for (const Placing &p : copy.placings) {
        if (p.how == Placement::identical || p.how == Placement::extended) {
            if (status != FileStatus::conflictKept)
                status = FileStatus::alreadyPresent;
        } else {
            if (p.how == Placement::conflict) {
                note = QStringLiteral("un fichier différent portait déjà ce nom ; la copie est rangée sous ")
                    + nameOf(p.where);
                status = FileStatus::conflictKept;
            }
            touchedFolders.insert(parentOf(p.where));
        }
        copy.placed.append(p.where);
    }

    // The copy is committed.
    copy.record = recordFor(copy.entry);
    copy.record.hash = copy.checksum;
    copy.record.status = status;
    copy.record.note = note;
    // A copy stored under a conflict name is found by the jobs that read it
    // later through the record, not at relativePath where another file lies.
    // So is a copy of the card's history kept beside the destination's own.
    for (int k = 0; k < int(copy.placings.size()); ++k)
        if (copy.placed.at(k) != QDir::cleanPath(copy.watch.folder(k) + QLatin1Char('/') + copy.entry.destRelative))
            copy.record.setPathOn(k, relative(copy.placed.at(k), request.destinations.at(k)).value_or(QString()));

    // Without read-back, the copy-time checksum stands for every copy: the
    // mode the production chose.
    if (request.verifyMode == VerifyMode::sourceOnly)
        for (int k = 0; k < int(copy.placings.size()); ++k)
            if (copy.placings[std::size_t(k)].how != Placement::conflict)
                copy.record.prove({k, ProofHow::copied, ProofWhy::none, copy.checksum, clock().now()});
}

// For one destination: the copy read back from its device by the one reader
// of copies. A cancellation stops it only when `cancellable`.
void OffloadEngine::readBackCopy(FileCopy &copy, int k, const OffloadRequest &request, ProgressBox &box,
                                 bool cancellable)
{
    const QString &url = copy.placed.at(k);
    const QString lost = url + QStringLiteral(" : relecture impossible — ") + DestinationWatch::lostReason();
    const Placing &placing = copy.placings[std::size_t(k)];
    // A copy already standing there is read back, not copied.
    const ProofHow how = placing.how == Placement::identical ? ProofHow::readBack : ProofHow::copied;
    CopyProof &proof = copy.readBack[std::size_t(k)];
    proof = {k, ProofHow::failed, ProofWhy::diskGone, {}, clock().now()};
    // Let go after a cancellation: the file's verdict sees the cancellation.
    const DestinationFence::Use use(copy.fence, k, std::nothrow);
    if (!use.held()) {
        copy.problems.add(url + QStringLiteral(" : relecture impossible — ") + EngineError::cancelled().message());
        return;
    }
    if (!copy.watch.intact(k)) {
        copy.problems.add(lost);
        return;
    }
    // The card's chain where the history there goes on from the card's: the
    // history is read again, whole, and still records every generation the
    // card's chain records, with the identifiers it records.
    if (copy.placings[std::size_t(k)].how == Placement::extended) {
        if (historyGoesOn(copy.placeOn(k))) {
            copy.proven.add(k);
            proof = {k, ProofHow::readBack, ProofWhy::none, copy.checksum, clock().now()};
        } else {
            proof.why = ProofWhy::historyDiffers;
            copy.problems.add(url + QStringLiteral(" : l'historique de la destination ne prolonge plus celui de la carte"));
        }
        return;
    }
    const QString folder = copy.watch.folder(k);
    // Read where it was put: at the card's path, or beside another file
    // under a conflict name.
    const QString where = relative(url, folder).value_or(copy.entry.destRelative);
    CopyReader::Options options;
    options.bufferSize = blockSizeOf(request);
    options.isCancelled = [this, cancellable] { return cancellable && cancelledFlag(); };
    options.onBytes = [&box, k](qint64 n) { box.addBytes(n, ProgressBox::Counter::verified, k); };
    CopyProof read;
    try {
        read = CopyReader::prove(folder, k, {where, copy.checksum}, request.algorithm, how, options);
    } catch (const EngineError &e) {
        // Cut short by a cancellation, which the file's verdict then sees:
        // nothing escapes the destination's worker.
        proof.why = ProofWhy::unreadable;
        copy.problems.add(url + QStringLiteral(" : relecture impossible — ") + e.message());
        return;
    }
    // A copy read through a disk that went away meanwhile proves nothing
    // about the disk now at its place.
    if (!copy.watch.intact(k)) {
        proof.checksum = read.checksum;
        copy.problems.add(lost);
        return;
    }
    if (!read.proves()) {
        proof = read;
        if (read.why == ProofWhy::differs)
            copy.problems.add(url + QStringLiteral(" : Copie corrompue : empreinte de la copie ") + read.checksum
                              + QStringLiteral(" au lieu de ") + copy.checksum);
        else
            copy.problems.add(url + QStringLiteral(" : relecture impossible — ")
                              + (read.why == ProofWhy::missing
                                     ? QStringLiteral("la copie n'est plus un fichier à sa place sur ce disque")
                                     : QStringLiteral("lecture refusée par le disque")));
        return;
    }
    if (placing.how == Placement::conflict) {
        // Whole under its conflict name, but the card's path holds another
        // file: a copy counts only at the card's own path.
        proof = {k, ProofHow::failed, ProofWhy::differs, placing.standing, read.when};
        copy.keptWhole.add(k);
        return;
    }
    copy.proven.add(k);
    proof = read;
}

OffloadEngine::SourceCheck OffloadEngine::reReadSource(const QString &path, const QString &checksum,
                                                       const OffloadRequest &request, ProgressBox &box,
                                                       bool cancellable)
{
    try {
        const QString again = FileHasher::hash(
            path, request.algorithm, blockSizeOf(request),
            [this, cancellable] { return cancellable && cancelledFlag(); },
            [&box](qint64 n) { box.addBytes(n, ProgressBox::Counter::sourceVerified); });
        if (again == checksum)
            return {true, {}};
        return {false, QStringLiteral("la source relue ne donne plus le même checksum (lecture instable ou carte modifiée)."),
                true};
    } catch (const std::exception &e) {
        return {false, QStringLiteral("source illisible à la vérification — ") + messageOf(e)};
    }
}

// Once every copy of the file has been read back (and the source re-read,
// when it ran beside).
OffloadEngine::Placed OffloadEngine::provenCopy(FileCopy &copy, bool cancellable)
{
    if (cancellable && cancelledFlag())
        throw EngineError::cancelled();
    for (const CopyProof &proof : copy.readBack)
        copy.record.prove(proof);
    const QStringList found = copy.problems.items();
    if (!found.isEmpty()) {
        copy.record.status = FileStatus::mismatch;
        copy.record.note = found.join(QStringLiteral(" · "));
    }
    // A source re-read speaks only for a secured file, as when it runs
    // after the copy loop.
    Placed placed = copy.result();
    if (isSecured(copy.record.status) && !copy.record.hash.isEmpty())
        placed.sourceCheck = copy.sourceCheck;
    return placed;
}

OffloadEngine::Placed OffloadEngine::transfer(const SourceEntry &entry, const OffloadRequest &request,
                                              ProgressBox &box, int index,
                                              DestinationWorkers &workers,
                                              QSet<QString> &touchedFolders)
{
    const int count = int(request.destinations.size());
    FileCopy copy(entry, index, m_watch, m_fence.get(), m_earlierCopies.value(index), m_earlierDamaged.value(index),
                  m_historyPlaces.value(index),
                  m_historyC4.value(index), cardChainRecordsOf(index));
    writeCopies(copy, request, box, workers);

    // Every copy's data reaches the disk before it is placed.
    {
        std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
        workers.runOnAll([&](int k) {
            try {
                flushCopy(copy, k);
            } catch (...) {
                errors[std::size_t(k)] = std::current_exception();
            }
        });
        rethrowFirst(errors);
    }
    // Nothing is placed once cancelled: a copy placed stays unrecorded.
    if (cancelledFlag())
        throw EngineError::cancelled();

    // Placing, destination by destination.
    copy.placings.resize(std::size_t(count));
    for (int k = 0; k < count; ++k)
        placeCopy(copy, k, request);
    commitCopy(copy, request, touchedFolders);
    if (request.verifyMode == VerifyMode::sourceOnly)
        return copy.result();

    // Every copy read back from its device, all destinations at once, and
    // meanwhile the source re-read from its own: the devices work side by
    // side. The file is still secured only once both are done.
    box.setPhase(OffloadPhase::verifying);
    box.setTask(index, TaskCode::verifying);
    std::function<void()> reRead;
    if (request.verifySource)
        reRead = [&] { copy.sourceCheck = reReadSource(copy.entry.url, copy.checksum, request, box, true); };
    workers.runOnAll([&](int k) { readBackCopy(copy, k, request, box, true); }, reRead);
    return provenCopy(copy, true);
}

QList<int> OffloadEngine::batchAt(const QList<SourceEntry> &entries, int first, const OffloadRequest &request,
                                  const std::function<bool(int)> &isSkipped)
{
    QList<int> batch;
    QSet<QString> names;
    qint64 bytes = 0;
    for (int j = first; j < entries.size() && batch.size() < batchFiles && !isSkipped(j); ++j) {
        const SourceEntry &entry = entries.at(j);
        // A file of one block, with room in the block to see its end at once.
        if (entry.size > batchFileBytes || entry.size >= request.bufferSize)
            break;
        if (!batch.isEmpty() && bytes + entry.size > batchBytes)
            break;
        bytes += entry.size;
        // Two files of a batch must not share their temporary file.
        const QString name = entry.destRelative.toCaseFolded();
        if (names.contains(name))
            break;
        names.insert(name);
        batch.append(j);
    }
    return batch;
}

QList<OffloadEngine::Attempt> OffloadEngine::transferBatch(const QList<SourceEntry> &entries,
                                                           const QList<int> &indices,
                                                           const OffloadRequest &request, ProgressBox &box,
                                                           DestinationWorkers &workers,
                                                           QSet<QString> &touchedFolders)
{
    const int count = int(request.destinations.size());
    // Opened before any file of the batch is written, so that the flush
    // answers for every one of them.
    std::vector<std::unique_ptr<FileSystemFlush>> flushes;
    for (const QString &destination : request.destinations)
        flushes.push_back(std::make_unique<FileSystemFlush>(destination));

    // The files are taken in inventory order by the pool's threads, several
    // at a time on every device: each thread reads its file once (one block,
    // held in its own buffer until it is written everywhere), hashes it and
    // writes it to every destination. A file that turns out longer than one
    // block goes on block by block in the same way.
    //
    // No file is taken once a suspension or a cancellation is asked for:
    // the files already taken are finished (flushed, placed and read back; a
    // batch holds little data) and keep their verdicts, as if the request
    // had come after them; the rest are left for the run's loop.
    const int offered = int(indices.size());
    std::mutex taking;
    int taken = 0;
    bool stopped = false;
    std::vector<std::unique_ptr<FileCopy>> copies(static_cast<std::size_t>(offered));
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(offered));
    const int lanes = workers.poolSize();
    workers.forEach(lanes, [&](int) {
        for (;;) {
            int a;
            {
                std::lock_guard guard(taking);
                if (stopped || taken >= offered)
                    return;
                if (suspendedFlag() || cancelledFlag()) {
                    stopped = true;
                    return;
                }
                a = taken++;
            }
            try {
                copies[std::size_t(a)] = std::make_unique<FileCopy>(entries.at(indices.at(a)), indices.at(a), m_watch, m_fence.get(),
                                                                    m_earlierCopies.value(indices.at(a)),
                                                                    m_earlierDamaged.value(indices.at(a)),
                                                                    m_historyPlaces.value(indices.at(a)),
                                                                    m_historyC4.value(indices.at(a)),
                                                                    cardChainRecordsOf(indices.at(a)));
                FileCopy &copy = *copies[std::size_t(a)];
                box.setTask(copy.index, TaskCode::copying);
                box.setPhase(OffloadPhase::copying, copy.entry.destRelative);
                openSource(copy, request);
                for (int k = 0; k < count; ++k)
                    createTarget(copy, k);
                for (std::span<const char> block = readBlock(copy, request, true); !block.empty();
                     block = readBlock(copy, request, false)) {
                    copy.sum->update(block.data(), block.size());
                    copy.copied += qint64(block.size());
                    for (int k = 0; k < count; ++k)
                        writeBlock(copy, k, block);
                    box.addBytes(qint64(block.size()), ProgressBox::Counter::source);
                    if (copy.source.atEnd())
                        break;
                }
                copy.source.close();
                checkSize(copy);
                copy.checksum = copy.sum->hexDigest();
                checkExpected(copy, request);
                for (int k = 0; k < count; ++k)
                    completeCopy(copy, k, *flushes[std::size_t(k)]);
            } catch (...) {
                failures[std::size_t(a)] = std::current_exception();
                copies[std::size_t(a)].reset();
            }
        }
    });
    copies.resize(std::size_t(taken));
    QList<Attempt> attempts;
    for (int a = 0; a < taken; ++a)
        attempts.append(Attempt{indices.at(a), {}, failures[std::size_t(a)]});

    // The live files: written everywhere, not failed.
    std::vector<int> live;
    for (int a = 0; a < int(copies.size()); ++a)
        if (copies[std::size_t(a)])
            live.push_back(a);
    const auto dropFailed = [&](std::vector<std::vector<std::exception_ptr>> &errors) {
        std::vector<int> still;
        for (int a : live) {
            const auto &row = errors[std::size_t(a)];
            const auto first = std::find_if(row.begin(), row.end(), [](const auto &e) { return bool(e); });
            if (first == row.end()) {
                still.push_back(a);
            } else {
                attempts[a].error = *first; // in destination order, as alone
                copies[std::size_t(a)].reset();
            }
        }
        live = still;
    };
    const auto errorTable = [&] {
        return std::vector<std::vector<std::exception_ptr>>(copies.size(),
                                                            std::vector<std::exception_ptr>(std::size_t(count)));
    };
    // A cancellation cuts the batch before its next step: the files still
    // on their way are not copied (their temporary files go, where the
    // destination is still the run's) and get no verdict, so that a
    // destination let go is never written again nor a copy proven by it.
    const auto cutShort = [&] {
        if (!cancelledFlag())
            return false;
        for (int a : live) {
            attempts[a].error = std::make_exception_ptr(EngineError::cancelled());
            copies[std::size_t(a)].reset();
        }
        live.clear();
        return true;
    };
    if (cutShort())
        return attempts;

    // Every copy's data reaches the disk before it is placed: each
    //    destination's file system is flushed once for all the files of the
    //    batch it holds; an error of that flush fails every one of them.
    {
        auto errors = errorTable();
        workers.runOnAll([&](int k) {
            std::vector<int> covered;
            for (int a : live)
                if (copies[std::size_t(a)]->targets[std::size_t(k)]->awaitsFlush)
                    covered.push_back(a);
            if (covered.empty())
                return;
            try {
                const DestinationFence::Use use(m_fence.get(), k);
                flushes[std::size_t(k)]->flush();
            } catch (const SystemError &e) {
                for (int a : covered)
                    errors[std::size_t(a)][std::size_t(k)] = std::make_exception_ptr(
                        EngineError::write(copies[std::size_t(a)]->targets[std::size_t(k)]->final
                                           + unflushed(m_watch.folder(k), e)));
            } catch (...) {
                for (int a : covered)
                    errors[std::size_t(a)][std::size_t(k)] = std::current_exception();
            }
        });
        dropFailed(errors);
    }
    if (cutShort())
        return attempts;

    // Placing: each destination takes the files in inventory order, the
    //    destinations side by side.
    {
        auto errors = errorTable();
        for (int a : live)
            copies[std::size_t(a)]->placings.resize(std::size_t(count));
        workers.runOnAll([&](int k) {
            for (int a : live) {
                try {
                    placeCopy(*copies[std::size_t(a)], k, request);
                } catch (...) {
                    errors[std::size_t(a)][std::size_t(k)] = std::current_exception();
                }
            }
        });
        dropFailed(errors);
    }
    {
        std::vector<int> committed;
        for (int a : live) {
            try {
                commitCopy(*copies[std::size_t(a)], request, touchedFolders);
                committed.push_back(a);
            } catch (...) {
                attempts[a].error = std::current_exception();
            }
        }
        live = committed;
    }

    // Every copy of every file read back, several at a time on each
    // device, and the sources re-read among them: the tasks of one file
    // follow one another, so that every device has work at once.
    if (request.verifyMode == VerifyMode::readBack && !live.empty()) {
        box.setPhase(OffloadPhase::verifying);
        for (int a : live)
            box.setTask(copies[std::size_t(a)]->index, TaskCode::verifying);
        const int parts = count + (request.verifySource ? 1 : 0);
        workers.forEach(int(live.size()) * parts, [&](int i) {
            FileCopy &copy = *copies[std::size_t(live[std::size_t(i / parts)])];
            const int part = i % parts;
            if (part < count)
                readBackCopy(copy, part, request, box, false);
            else
                copy.sourceCheck = reReadSource(copy.entry.url, copy.checksum, request, box, false);
        });
        // Cancelled meanwhile: a file proven on every destination keeps its
        // verdict; the others were not all read back.
        if (cancelledFlag())
            live.erase(std::remove_if(live.begin(), live.end(),
                                      [&](int a) {
                                          if (copies[std::size_t(a)]->proven.items().size() == count)
                                              return false;
                                          attempts[a].error = std::make_exception_ptr(EngineError::cancelled());
                                          copies[std::size_t(a)].reset();
                                          return true;
                                      }),
                       live.end());
    }
    for (int a : live) {
        FileCopy &copy = *copies[std::size_t(a)];
        try {
            attempts[a].placed = request.verifyMode == VerifyMode::readBack
                                     ? provenCopy(copy, false)
                                     : copy.result();
        } catch (...) {
            attempts[a].error = std::current_exception();
        }
    }
    return attempts;
}

} // namespace ravesk
