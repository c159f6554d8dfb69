#include "engine/OffloadEngine.h"

#include "engine/ASCMHL.h"
#include "engine/CardReading.h"
#include "engine/CopyReader.h"
#include "engine/DestinationWorkers.h"
#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "engine/MHLHistory.h"
#include "engine/ProgressBox.h"
#include "engine/Renamer.h"
#include "model/Fmt.h"
#include "platform/Clock.h"
#include "platform/DiskSpace.h"
#include "platform/FileOps.h"
#include "platform/MountTable.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <thread>

namespace ravesk {

namespace {

constexpr int kSuspendPollMs = 200;

QString standardized(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// The real path a folder has or will have: the nearest existing parent with
// every link and "..' resolved, followed by the components still to create.
QString realPathOf(const QString &path)
{
    const QString clean = standardized(path);
    const QString existing = DiskSpace::nearestExisting(clean);
    QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty())
        real = existing;
    const QString rest = clean.mid(existing.size());
    return QDir::cleanPath(real + QLatin1Char('/') + rest);
}

bool isSameOrInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// True when `destination`, or any folder above it, is the source root itself,
// whatever path leads there: a link, a second mount of the card, a bind mount.
bool landsInSource(const QString &destination, const QString &sourceReal,
                   const std::optional<FileOps::Identity> &sourceId)
{
    if (isSameOrInside(realPathOf(destination), sourceReal))
        return true;
    if (!sourceId)
        return false;
    QString p = QFileInfo(DiskSpace::nearestExisting(standardized(destination))).canonicalFilePath();
    while (!p.isEmpty()) {
        if (FileOps::identity(p) == sourceId)
            return true;
        if (p == QLatin1String("/"))
            break;
        const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
        p = slash > 0 ? p.left(slash) : QStringLiteral("/");
    }
    return false;
}

// The card's history at its root goes on in each destination's own (the
// sealing adds generations to it and rewrites its chain): a destination
// still holds the card's chain when its chain records every generation the
// card's records, under the same name with the same identifier.
bool chainContinued(const QString &sourceRoot, const QString &destination)
{
    const MHLHistory::Chain card = MHLHistory(sourceRoot).readChain();
    const MHLHistory copy(destination);
    if (!card.present || card.fault || card.entries.isEmpty() || !copy.present())
        return false;
    const MHLHistory::Chain there = copy.readChain();
    if (!there.present || there.fault)
        return false;
    for (const MHLHistory::ChainEntry &entry : card.entries)
        if (!there.entries.contains(entry))
            return false;
    return true;
}

bool isRootChain(const QString &relativePath)
{
    return relativePath == MHLHistory::folderName + QLatin1Char('/') + MHLHistory::chainName;
}

// Whether destination `k` still holds, at the file's own path on its disk,
// the copy `record` proves there: a regular file of the recorded size (for
// the chain of the card's root history, which the sealing went on with
// there, that chain gone on with).
bool copyStillThere(const OffloadedFile &record, const QStringList &destinations, int k, const QString &sourceRoot)
{
    return isRootChain(record.relativePath)
               ? chainContinued(sourceRoot, destinations.at(k))
               : FileOps::holdsFileBeneath(destinations.at(k), record.relativePath, record.size);
}

// A record of an earlier attempt still holds only while it vouches for every
// destination and each keeps its copy (copyStillThere). The copies it
// proves that are no longer there are added to `lost`.
bool copiesStillThere(const OffloadedFile &record, const QStringList &destinations, const QString &sourceRoot,
                      QList<OffloadOutcome::LostCopy> &lost)
{
    bool all = !destinations.isEmpty();
    for (int k = 0; k < destinations.size(); ++k) {
        if (!record.verifiedDestinations.contains(k)) {
            all = false;
        } else if (!copyStillThere(record, destinations, k, sourceRoot)) {
            all = false;
            lost.append({k, record.relativePath});
        }
    }
    return all;
}

} // namespace

namespace {

// Whether the card's file is still as an earlier attempt secured it: the
// same size, the same modification time, and read again now, the same
// checksum. A file that changed on the card between the attempts is copied
// again, whatever its copies hold; so is one the card could not give.
// Throws EngineError::cancelled when `isCancelled` says so.
// The checksum in `format` of the card's file at `url`, read whole; none
// when the card cannot give it. Throws EngineError::cancelled.
std::optional<QString> cardChecksum(const QString &url, HashFormat format, const OffloadRequest &request,
                                    const std::function<bool()> &isCancelled)
{
    try {
        return FileHasher::hash(url, format, std::size_t(std::max<qint64>(1, request.bufferSize)), isCancelled);
    } catch (const EngineError &e) {
        if (e.kind() == EngineError::Kind::cancelled)
            throw;
        return std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

enum class OnCard { same, changed, unread };
OnCard cardStillHolds(const OffloadedFile &record, const OffloadEngine::SourceEntry &entry,
                      const OffloadRequest &request, const std::function<bool()> &isCancelled)
{
    if (CardReading::changedSince(record, entry.size, entry.modified))
        return OnCard::changed;
    const std::optional<QString> now = cardChecksum(entry.url, hashFormatOf(request.algorithm), request, isCancelled);
    if (!now)
        return OnCard::unread;
    return now->compare(record.hash, Qt::CaseInsensitive) == 0 ? OnCard::same : OnCard::changed;
}

// The card at the source read against the record of the card it is taken
// for (the request's skip list): the bytes of the files the record secured
// and the listing kept as they were, one after another until one of them
// is the card's (it tells the card; the others are read again in their
// turn). What was read, by inventory index (true: the recorded bytes), and
// whether the card is another. Throws EngineError::cancelled.
struct RecordsCard
{
    bool another = false;
    QHash<int, bool> read;
};
RecordsCard readAgainstRecord(const OffloadRequest &request, const QList<OffloadEngine::SourceEntry> &listed,
                              const QList<OffloadEngine::SourceEntry> &entries,
                              const QHash<QString, OffloadedFile> &earlier, const std::function<bool()> &isCancelled)
{
    RecordsCard out;
    QHash<QString, bool> bytes;
    bool told = false;
    for (int i = 0; i < entries.size() && !told; ++i) {
        const OffloadEngine::SourceEntry &e = entries.at(i);
        const auto it = earlier.constFind(e.relative);
        if (it == earlier.constEnd() || it->hash.isEmpty() || CardReading::changedSince(*it, e.size, e.modified))
            continue;
        const OnCard held = cardStillHolds(*it, e, request, isCancelled);
        if (held == OnCard::unread)
            continue;
        out.read.insert(i, held == OnCard::same);
        bytes.insert(e.relative, held == OnCard::same);
        told = held == OnCard::same;
    }
    // None secured said it: a checksum the record took from the card's
    // bytes, its copies not (or no longer) proven, still tells the card from
    // another of the same names, sizes and times. So does one of a file
    // listed but left out of the copy (a history of the card's that is not
    // whole): unread, it would tell the card by its size and time alone.
    // Only the verdict learns from it: nothing here is secured, each is
    // copied in its turn.
    QSet<QString> inCopy;
    for (const OffloadEngine::SourceEntry &e : entries)
        inCopy.insert(e.relative);
    for (int i = 0; i < listed.size() && !told; ++i) {
        const OffloadEngine::SourceEntry &e = listed.at(i);
        if ((inCopy.contains(e.relative) && earlier.contains(e.relative)) || bytes.contains(e.relative))
            continue;
        const OffloadedFile *record = nullptr;
        for (const OffloadedFile &f : request.skip)
            if (CardReading::pathOnCard(f) == e.relative && !f.hash.isEmpty()) {
                record = &f;
                break;
            }
        if (!record || CardReading::changedSince(*record, e.size, e.modified))
            continue;
        const OnCard held = cardStillHolds(*record, e, request, isCancelled);
        if (held == OnCard::unread)
            continue;
        bytes.insert(e.relative, held == OnCard::same);
        told = held == OnCard::same;
    }
    QList<CardReading::Listed> now;
    now.reserve(listed.size());
    for (const OffloadEngine::SourceEntry &e : listed)
        now.append({e.relative, e.size, e.modified});
    out.another = CardReading::of(request.skip, now, bytes).anotherCard;
    return out;
}

// What the card of a record that kept no file of its own left in its
// folders: the checksums their histories record (the folder's own, which
// the sealing writes, and the card's histories copied there with it), by
// the card's paths, beside what the card's other records in those folders
// hold (the request's). A name a history holds is the card's path as it
// stands, but with renaming only where it is one the card's files take
// now: another day's template gives other names, which tell nothing.
QList<CardReading::Left> leftInFolders(const OffloadRequest &request, const QList<OffloadEngine::SourceEntry> &listed,
                                       QSet<QString> *toldThere = nullptr)
{
    QList<CardReading::Left> out = request.leftBefore;
    if (toldThere)
        for (const CardReading::Left &l : request.leftBefore)
            toldThere->insert(l.path);
    QHash<QString, QString> toCard; // path on the destinations -> on the card
    QSet<QString> roots{QString()};
    for (const OffloadEngine::SourceEntry &e : listed) {
        toCard.insert(e.destRelative, e.relative);
        for (qsizetype slash = e.relative.indexOf(QLatin1Char('/')); slash > 0;
             slash = e.relative.indexOf(QLatin1Char('/'), slash + 1))
            roots.insert(e.relative.left(slash));
    }
    const bool renaming = Renamer::renames(request.renameTemplate);
    for (const QString &destination : request.destinations) {
        for (const QString &root : std::as_const(roots)) {
            const MHLHistory history(root.isEmpty() ? destination : destination + QLatin1Char('/') + root);
            if (!history.present())
                continue;
            const MHLHistory::State state = history.read();
            // Its generations are files of the card where the card holds
            // that history (a history in a folder of the card is copied as
            // it is, its root history's generations too): the chain and the
            // files there give their identifiers. The chain file itself is
            // not: the sealing goes on with it.
            const QString folder =
                (root.isEmpty() ? QString() : root + QLatin1Char('/')) + MHLHistory::folderName + QLatin1Char('/');
            const auto told = [&](const QString &there, HashFormat format, const QString &hash) {
                if (toldThere)
                    toldThere->insert(there);
                QString path = toCard.value(there);
                if (path.isEmpty() && !renaming)
                    path = there;
                if (!path.isEmpty() && !hash.isEmpty())
                    out.append({path, std::nullopt, format, hash});
            };
            for (const MHLHistory::ChainEntry &e : state.chain.entries)
                told(folder + e.name, HashFormat::c4, e.c4);
            for (const MHLHistory::Manifest &m : state.manifests) {
                told(folder + m.generation.name, HashFormat::c4, m.c4);
                if (!m.document)
                    continue;
                // The generations of the card's histories in its folders it
                // vouches for, by their identifiers.
                for (const MHLParser::Reference &r : m.document->references)
                    told(root.isEmpty() ? r.path : root + QLatin1Char('/') + r.path, HashFormat::c4, r.c4);
                for (const MHLParser::Item &item : m.document->items) {
                    if (const std::optional<HashFormat> format = hashFormatOfElement(item.algorithm))
                        told(root.isEmpty() ? item.path : root + QLatin1Char('/') + item.path, *format, item.hash);
                }
            }
        }
    }
    return out;
}

// The card at the source read against what its folders hold of it, for a
// record that kept no file of its own (CardReading::ofLeft): whether it is
// another card. Throws EngineError::cancelled.
bool anotherThanLeft(const OffloadRequest &request, const QList<OffloadEngine::SourceEntry> &listed,
                     const std::function<bool()> &isCancelled, QSet<QString> &toldThere)
{
    const QList<CardReading::Left> left = leftInFolders(request, listed, &toldThere);
    if (left.isEmpty())
        return false;
    QHash<QString, QString> urls;
    QList<CardReading::Listed> now;
    now.reserve(listed.size());
    for (const OffloadEngine::SourceEntry &e : listed) {
        urls.insert(e.relative, e.url);
        now.append({e.relative, e.size, e.modified});
    }
    const auto read = [&](const QString &path, HashFormat format) {
        return cardChecksum(urls.value(path), format, request, isCancelled);
    };
    return CardReading::ofLeft(left, now, read).anotherCard;
}

// An earlier attempt's copies read again from each destination's device at
// the file's own path: one proof per destination. A size proves nothing of
// the bytes: a copy changed since (overwritten in place, a disk that
// decayed) keeps its size. Throws EngineError::cancelled when `isCancelled`
// says so.
QList<CopyProof> earlierCopiesRead(const OffloadedFile &record, const OffloadRequest &request,
                                   const std::function<bool()> &isCancelled, DestinationFence *fence)
{
    CopyReader::Options options;
    options.bufferSize = std::size_t(std::max<qint64>(1, request.bufferSize));
    options.isCancelled = isCancelled;
    QList<CopyProof> proofs;
    for (int k = 0; k < request.destinations.size(); ++k) {
        const DestinationFence::Use use(fence, k);
        proofs.append(CopyReader::prove(request.destinations.at(k), k, {record.relativePath, record.hash},
                                        request.algorithm, ProofHow::readBack, options));
    }
    return proofs;
}

// A file an earlier attempt secured, held again: the card read again (or as
// it was read already: `readBefore`, true for the recorded bytes) and each
// copy read back at the file's path. The record proven again, or none; and
// whether the card gave other bytes. Throws EngineError::cancelled.
struct HeldAgain
{
    std::optional<OffloadedFile> record;
    bool changed = false;
};
HeldAgain heldAgain(OffloadedFile record, const OffloadEngine::SourceEntry &entry, const OffloadRequest &request,
                    std::optional<bool> readBefore, const std::function<bool()> &isCancelled, DestinationFence *fence)
{
    HeldAgain out;
    const OnCard held = readBefore ? (*readBefore ? OnCard::same : OnCard::changed)
                                   : cardStillHolds(record, entry, request, isCancelled);
    out.changed = held == OnCard::changed;
    if (held != OnCard::same)
        return out;
    // The root chain was held to each destination's chain before: its bytes
    // there are the sealing's, and its proofs stay.
    const QList<CopyProof> read =
        isRootChain(record.relativePath) ? record.proofs : earlierCopiesRead(record, request, isCancelled, fence);
    if (read.isEmpty() || !std::all_of(read.cbegin(), read.cend(), [](const CopyProof &p) { return p.proves(); }))
        return out;
    for (const CopyProof &p : read) {
        record.prove(p);
        record.setPathOn(p.destination, record.relativePath);
    }
    record.sourceVerified = true;
    out.record = record;
    return out;
}

// A file whose copies hold bytes the card no longer gives (it changed, went,
// or gave other bytes when read again): none of them counts, each failed for
// `why`, and the file is not secured; `note` says why.
void notTheCards(OffloadedFile &f, ProofWhy why, const QString &note)
{
    for (int k : QList<int>(f.verifiedDestinations))
        f.prove({k, ProofHow::failed, why, f.proofOn(k) ? f.proofOn(k)->checksum : QString(), clock().now()});
    if (isSecured(f.status)) {
        f.status = FileStatus::mismatch;
        f.note = note;
    }
}

// Where each earlier record of the request left a copy of its own at the
// file's path, by destination: the checksum it recorded for it. Any record
// counts, secured or not, and any proof, failed or not: what it names there
// was put there by an earlier attempt of this card.
QList<std::optional<QString>> earlierCopiesAt(const OffloadedFile &record, qsizetype destinations)
{
    QList<std::optional<QString>> ours(destinations);
    if (record.hash.isEmpty())
        return ours;
    for (int k = 0; k < destinations; ++k)
        if ((record.verifiedDestinations.contains(k) || record.proofOn(k)) && record.pathOn(k) == record.relativePath)
            ours[k] = record.hash;
    return ours;
}

// Where an earlier record's read-back found its copy at the file's path
// holding other bytes than the card's, by destination: the checksum it found.
QList<std::optional<QString>> damagedCopiesAt(const OffloadedFile &record, qsizetype destinations)
{
    QList<std::optional<QString>> damaged(destinations);
    for (int k = 0; k < destinations; ++k)
        if (const auto proof = record.proofOn(k); proof && proof->why == ProofWhy::differs
                                                  && !proof->checksum.isEmpty()
                                                  && record.pathOn(k) == record.relativePath)
            damaged[k] = proof->checksum;
    return damaged;
}

// The card listed again once its copies are made, against the inventory the
// copy worked from: a file that appeared, went or changed (its size or its
// modification time) since is one the copies do not hold as the card has it.
// One French line per difference, in the inventory's order, then the new
// files; and the paths (relative to the destinations) of the files whose
// copies no longer stand for the card.
struct CardChanges
{
    QList<QPair<QString, QString>> lines; // the file's path on the card, the line
    QSet<QString> changed;
    QStringList changedOnCard; // the same, by their paths on the card
    // The files that appeared, as records of files no copy holds.
    QList<OffloadedFile> appeared;
    bool removed = false; // the card is no longer there
};

CardChanges listedAgain(const OffloadRequest &request, const QList<OffloadEngine::SourceEntry> &inventory)
{
    CardChanges out;
    QStringList warnings;
    QStringList errors;
    QList<OffloadEngine::SourceEntry> now;
    try {
        now = OffloadEngine::scan(request, warnings, errors);
    } catch (const std::exception &e) {
        out.removed = !QFileInfo(request.sourceRoot).isDir();
        out.lines.append({QString(), out.removed ? QStringLiteral("Carte retirée pendant la copie : ce qui a été copié "
                                                                  "ne compte qu'une fois la carte relue (Relancer).")
                                                 : QStringLiteral("La carte n'a pas pu être relue avant le verdict : ")
                                                       + QString::fromUtf8(e.what())});
        for (const OffloadEngine::SourceEntry &e : inventory)
            out.changed.insert(e.destRelative);
        return out;
    }
    QHash<QString, const OffloadEngine::SourceEntry *> seen;
    for (const OffloadEngine::SourceEntry &e : std::as_const(now))
        seen.insert(e.relative, &e);
    QSet<QString> known;
    for (const OffloadEngine::SourceEntry &e : inventory) {
        known.insert(e.relative);
        const OffloadEngine::SourceEntry *again = seen.value(e.relative);
        if (!again) {
            out.lines.append({e.relative, e.relative + QStringLiteral(" : disparu de la carte pendant la copie")});
            out.changed.insert(e.destRelative);
        } else if (again->size != e.size || again->modified != e.modified) {
            out.lines.append({e.relative, e.relative + QStringLiteral(" : modifié sur la carte pendant la copie")});
            out.changed.insert(e.destRelative);
            out.changedOnCard.append(e.relative);
        }
    }
    for (const OffloadEngine::SourceEntry &e : std::as_const(now))
        if (!known.contains(e.relative)) {
            out.lines.append({e.relative, e.relative + QStringLiteral(" : apparu pendant la copie")});
            OffloadedFile f;
            f.relativePath = e.destRelative;
            if (e.destRelative != e.relative)
                f.sourceRelativePath = e.relative;
            f.size = e.size;
            f.modified = e.modified;
            f.status = FileStatus::failed;
            f.note = QStringLiteral("apparu sur la carte pendant la copie : aucune copie ne le contient");
            out.appeared.append(f);
        }
    return out;
}

// Paths below a destination as its disk names them. A file system that
// does not tell capitals from small letters (exFAT, NTFS with Windows
// names) finds "Reel/R1_VN2.MOV" in a folder it keeps as "REEL", and takes
// "CLIPS/same.mov" for the "CLIPS/SAME.MOV" it holds: a manifest lists
// what is on the disk, under the name it has there. Each folder is listed
// once.
class DiskNames
{
public:
    explicit DiskNames(const QString &root)
        : m_root(root)
    {
    }

    QString of(const QString &relative)
    {
        QString folder;
        QStringList out;
        for (const QString &name : relative.split(QLatin1Char('/'))) {
            const QString here = namesIn(folder).contains(name) ? name : otherCase(folder, name);
            out.append(here);
            folder = folder.isEmpty() ? here : folder + QLatin1Char('/') + here;
        }
        return out.join(QLatin1Char('/'));
    }

private:
    QString absolute(const QString &folder) const
    {
        return folder.isEmpty() ? m_root : m_root + QLatin1Char('/') + folder;
    }

    const QStringList &namesIn(const QString &folder)
    {
        auto found = m_listed.find(folder);
        if (found == m_listed.end())
            found = m_listed.insert(folder, QDir(absolute(folder))
                                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                               | QDir::NoDotAndDotDot,
                                                           QDir::NoSort));
        return *found;
    }

    // The entry of `folder` that the file system opens for `name`, which it
    // opens but does not list: the one entry whose name differs by case
    // only, or among several the one that is the same file. `name` itself
    // when there is none.
    QString otherCase(const QString &folder, const QString &name)
    {
        const std::optional<FileOps::Identity> wanted = FileOps::identity(absolute(folder) + QLatin1Char('/') + name);
        if (!wanted)
            return name;
        QStringList candidates;
        for (const QString &entry : namesIn(folder))
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                candidates.append(entry);
        if (candidates.size() == 1)
            return candidates.first();
        for (const QString &entry : std::as_const(candidates))
            if (FileOps::identity(absolute(folder) + QLatin1Char('/') + entry) == wanted)
                return entry;
        return name;
    }

    QString m_root;
    QHash<QString, QStringList> m_listed;
};

// The manifest of one destination with each path as its disk names it, a
// file listed once.
QList<ASCMHL::Entry> asOnDisk(const QString &root, const QList<ASCMHL::Entry> &entries)
{
    DiskNames names(root);
    QList<ASCMHL::Entry> out;
    QSet<QString> listed;
    for (ASCMHL::Entry entry : entries) {
        entry.path = names.of(entry.path);
        if (!entry.previousPath.isEmpty())
            entry.previousPath = names.of(entry.previousPath);
        if (!entry.placedFrom.isEmpty())
            entry.placedFrom = names.of(entry.placedFrom);
        if (!entry.placedEarlier.isEmpty())
            entry.placedEarlier = names.of(entry.placedEarlier);
        if (listed.contains(entry.path))
            continue;
        listed.insert(entry.path);
        out.append(entry);
    }
    return out;
}

} // namespace

void OffloadEngine::cancel()
{
    std::shared_ptr<DestinationFence> fence;
    {
        std::lock_guard guard(m_lock);
        m_cancelled = true;
        m_suspended = false;
        fence = m_fence;
    }
    if (fence)
        fence->close();
}

void OffloadEngine::setLetGo(DestinationFence::LetGo letGo)
{
    std::lock_guard guard(m_lock);
    m_letGo = std::move(letGo);
}

void OffloadEngine::setSuspended(bool suspended)
{
    std::lock_guard guard(m_lock);
    m_suspended = suspended;
}

bool OffloadEngine::cancelledFlag() const
{
    std::lock_guard guard(m_lock);
    return m_cancelled;
}

bool OffloadEngine::suspendedFlag() const
{
    std::lock_guard guard(m_lock);
    return m_suspended;
}

QList<OffloadedFile> OffloadEngine::securedSoFar() const
{
    std::lock_guard guard(m_lock);
    return m_secured;
}

QStringList OffloadEngine::changedSoFar() const
{
    std::lock_guard guard(m_lock);
    return m_changed;
}

void OffloadEngine::waitWhileSuspended(ProgressBox &box, OffloadPhase resumeTo)
{
    if (!suspendedFlag())
        return;
    box.setPhase(OffloadPhase::suspended);
    while (suspendedFlag() && !cancelledFlag())
        std::this_thread::sleep_for(std::chrono::milliseconds(kSuspendPollMs));
    if (!cancelledFlag())
        box.setPhase(resumeTo);
}

OffloadOutcome OffloadEngine::run(const OffloadRequest &request, const ProgressFunction &progress)
{
    // The destinations are held for this run only.
    const auto release = qScopeGuard([this] {
        std::shared_ptr<DestinationFence> fence;
        {
            std::lock_guard guard(m_lock);
            fence.swap(m_fence);
        }
        m_watch = DestinationWatch();
    });
    OffloadOutcome outcome;
    outcome.started = clock().now();
    {
        std::lock_guard guard(m_lock);
        m_secured.clear();
        m_changed.clear();
    }
    const auto secured = [this](const OffloadedFile &record) {
        if (!isSecured(record.status))
            return;
        std::lock_guard guard(m_lock);
        m_secured.append(record);
    };
    ProgressBox box(progress);
    box.setPhase(OffloadPhase::scanning);

    // The inventory. Items the walk could not read are errors: the run
    //      copies what it can but cannot end done.
    QList<SourceEntry> entries;
    QList<SourceFolder> folders;
    try {
        entries = scan(request, outcome.warnings, outcome.errors, &folders);
    } catch (const std::exception &e) {
        outcome.errors = QStringList{QStringLiteral("Inventaire impossible : ") + QString::fromUtf8(e.what())};
        outcome.finished = clock().now();
        return outcome;
    }
    // The card as it was listed, its histories that are not whole included.
    const QList<SourceEntry> listed = entries;
    leaveOutBrokenHistories(request, entries, outcome);
    // The card's history at its root vouches for every file of the card:
    // it is copied last, once they are, so that a copy cut short anywhere
    // holds no history ahead of what it vouches for.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const SourceEntry &e) { return !MHLHistory::isInsideHistory(e.relative); });
    if (entries.isEmpty()) {
        outcome.totalBytes = 0;
        outcome.errors.append(QStringLiteral("La source ne contient aucun fichier à décharger."));
        outcome.finished = clock().now();
        return outcome;
    }

    qint64 totalBytes = 0;
    for (const SourceEntry &e : entries)
        totalBytes += e.size;
    outcome.totalBytes = totalBytes;

    // Files secured by an earlier attempt, trusted only while their copies
    //    are still where that attempt put them.
    QHash<QString, OffloadedFile> earlier;
    for (const OffloadedFile &f : request.skip) {
        if (!isSecured(f.status))
            continue;
        const QString key = f.sourceRelativePath.value_or(f.relativePath);
        if (!earlier.contains(key))
            earlier.insert(key, f);
    }
    // Every earlier record of a file, secured or not.
    QHash<QString, const OffloadedFile *> anyEarlier;
    for (const OffloadedFile &f : request.skip) {
        const QString key = f.sourceRelativePath.value_or(f.relativePath);
        if (!anyEarlier.contains(key))
            anyEarlier.insert(key, &f);
    }
    // The card read against its record first: another card is refused
    // before anything is read on the destinations, copied or moved aside.
    // A record that kept no file of its own is read against what the card
    // left in its folders.
    RecordsCard recordsCard;
    // With a record that kept nothing: the paths below the destinations that
    // their histories or the card's other records account for.
    std::optional<QSet<QString>> toldInFolders;
    if (request.takesUpCard) {
        try {
            if (!request.skip.isEmpty()) {
                recordsCard = readAgainstRecord(request, listed, entries, earlier, [this] { return cancelledFlag(); });
            } else {
                toldInFolders.emplace();
                recordsCard.another =
                    anotherThanLeft(request, listed, [this] { return cancelledFlag(); }, *toldInFolders);
            }
        } catch (const EngineError &) {
            return endCancelled(outcome, box, entries);
        }
        if (recordsCard.another) {
            // Nothing of this card goes into the record it is not: not even
            // the lines (and errors) of its own unreadable history noted
            // above, whose files would take the place of the record's.
            outcome.files.clear();
            outcome.anotherCard = true;
            outcome.errors = QStringList{
                QStringLiteral("La carte en place n'est pas celle de la bobine ") + request.roll
                + (request.skip.isEmpty()
                       ? QStringLiteral(" : aucun des fichiers que ses dossiers tiennent d'elle n'y est tel qu'il était.")
                       : QStringLiteral(" : aucun des fichiers que sa copie a enregistrés n'y est tel qu'il était."))
                + QStringLiteral(" Rien n'est copié, déplacé ni retiré.")};
            outcome.finished = clock().now();
            return outcome;
        }
    }
    // Where earlier attempts left copies of their own at the files' paths.
    markEarlierCopies(request, entries, anyEarlier);
    QList<std::optional<OffloadedFile>> skipped;
    // The files an earlier attempt secured that the card no longer holds as
    // they were secured (their size, time or bytes), by index.
    QSet<int> changedOnCard;
    // Every file the card no longer holds as an earlier record read it, that
    // record secured or not: its copies, wherever they lie (an extra copy on
    // a destination this attempt leaves out among them), hold the bytes the
    // card had.
    const auto foundChanged = [&](int i, const QString &relative, bool wasSecured) {
        if (wasSecured)
            changedOnCard.insert(i);
        outcome.changedOnCard.append(relative);
        std::lock_guard guard(m_lock);
        m_changed.append(relative);
    };
    qint64 needed = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const SourceEntry &e = entries.at(i);
        const auto it = earlier.constFind(e.relative);
        // A record without checksum proves nothing; one of a file of another
        // size is not a record of this one.
        const bool recorded = it != earlier.constEnd() && !it->hash.isEmpty();
        const bool changed = recorded && CardReading::changedSince(*it, e.size, e.modified);
        // Read whole above: the card gave other bytes than recorded.
        const bool otherBytes = recorded && recordsCard.read.value(i, true) == false;
        if (recorded && !changed && !otherBytes
            && copiesStillThere(*it, request.destinations, request.sourceRoot, outcome.lostCopies)) {
            skipped.append(*it);
        } else {
            if (changed || otherBytes)
                foundChanged(i, e.relative, true);
            else if (const OffloadedFile *f = anyEarlier.value(e.relative);
                     !recorded && f && !f->hash.isEmpty() && CardReading::changedSince(*f, e.size, e.modified))
                foundChanged(i, e.relative, false);
            skipped.append(std::nullopt);
            needed += e.size;
        }
    }

    // Every destination is checked, all of them even after a failure.
    const qsizetype errorsBefore = outcome.errors.size();
    checkDestinations(request, needed, outcome);
    if (outcome.errors.size() > errorsBefore) {
        outcome.finished = clock().now();
        return outcome;
    }

    placeHistories(request, entries);

    const int destinations = int(request.destinations.size());
    {
        std::shared_ptr<DestinationFence> fence;
        {
            std::lock_guard guard(m_lock);
            m_fence = std::make_shared<DestinationFence>(destinations, m_letGo);
            if (m_cancelled)
                fence = m_fence;
        }
        if (fence)
            fence->close();
    }
    const bool readBack = request.verifyMode == VerifyMode::readBack;
    const qint64 passes = 1 + (readBack ? destinations : 0) + (request.verifySource ? 1 : 0);
    box.setTotals(totalBytes * passes);
    box.update([&](OffloadProgress &p) {
        p.verifiedBytes = QList<qint64>(destinations, 0);
        p.totalBytes = totalBytes;
        p.totalFiles = int(entries.size());
        p.fileNames.clear();
        for (const SourceEntry &e : entries)
            p.fileNames.append(e.destRelative);
        p.fileStates = QList<uint8_t>(entries.size(), rawValue(TaskCode::waiting));
    });

    // Every folder of the card, empty ones included, on every destination,
    // before any file: the card's history, which vouches for them too, may
    // stand there before the copy ends.
    makeFolders(folders, outcome);

    QList<QList<ASCMHL::Entry>> manifests(destinations);
    if (toldInFolders)
        setAsideWhatNoneHolds(request, listed, *toldInFolders, manifests, outcome);
    DestinationWorkers workers(destinations);
    // Folders that received copies. Each copy's data is flushed before it
    // is moved into place; the folders' entries are flushed once, after the
    // copy loop and before any verdict leaves the engine, instead of once
    // per file: with thousands of small files that sync dominated the time.
    QSet<QString> touchedFolders;
    // The files of outcome.files whose source was re-read beside the
    // read-back of their copies.
    QSet<int> reReadDone;

    // Files (by their path on the destinations) the card, read again whole,
    // gave other bytes for than its copies hold: as with a file that changed
    // on the card, none of those copies counts and no history vouches for
    // them.
    QSet<QString> cardGaveOther;
    const auto notTheCardsBytes = [&](OffloadedFile &record, const QString &problem) {
        cardGaveOther.insert(record.relativePath);
        notTheCards(record, ProofWhy::cardChanged, problem);
        // What a quit would save of this run no longer counts it either.
        std::lock_guard guard(m_lock);
        m_secured.removeIf([&](const OffloadedFile &f) { return f.relativePath == record.relativePath; });
    };

    // The verdict of one file the transfer dealt with; false when it was
    // cut short by a cancellation.
    const auto account = [&](int i, const std::function<Placed()> &attempt) {
        const SourceEntry &entry = entries.at(i);
        try {
            const Placed placed = attempt();
            OffloadedFile record = placed.record;
            if (placed.sourceCheck) {
                record.sourceVerified = placed.sourceCheck->same;
                reReadDone.insert(int(outcome.files.size()));
                if (placed.sourceCheck->differs)
                    notTheCardsBytes(record, placed.sourceCheck->problem);
            }
            outcome.files.append(record);
            secured(record);
            if (changedOnCard.contains(i) && isSecured(record.status))
                ++outcome.copiedAgainChanged;
            if (record.status == FileStatus::conflictKept && record.note)
                outcome.warnings.append(entry.relative + QStringLiteral(" : ") + *record.note);
            if (record.status == FileStatus::mismatch)
                outcome.errors.append(entry.relative + QStringLiteral(" : ")
                                      + record.note.value_or(QStringLiteral("checksums différents")));
            if (placed.sourceCheck && !placed.sourceCheck->same && !placed.sourceCheck->differs)
                outcome.errors.append(entry.relative + QStringLiteral(" : ") + placed.sourceCheck->problem);
            box.setTask(i, isSecured(record.status) ? TaskCode::done : TaskCode::failed);
            // What an earlier attempt left at the path and no longer held the
            // card's bytes went aside: the destination's history lists it.
            for (int k = 0; k < destinations && k < placed.asides.size(); ++k) {
                const std::optional<Aside> &aside = placed.asides.at(k);
                if (!aside)
                    continue;
                const QString path =
                    relative(aside->path, request.destinations.at(k)).value_or(QFileInfo(aside->path).fileName());
                // Recorded as the file the history knew at the card's path,
                // renamed (where those are the bytes it recorded there).
                manifests[k].append({path, aside->size, aside->modified, aside->hash, entry.destRelative, {}});
                outcome.movedAside.append({k, entry.destRelative, path});
                outcome.warnings.append(entry.relative + QStringLiteral(" : la copie de ") + request.destinations.at(k)
                                        + QStringLiteral(" ne correspondait plus à la carte ; elle est mise de côté sous ")
                                        + QFileInfo(aside->path).fileName()
                                        + QStringLiteral(" et la copie vérifiée reprend son nom."));
            }
            // The history lists what is on the disk: a copy read back whole
            // under a conflict name is listed where it lies, though it
            // proves nothing for the card's file.
            const QList<int> proven = record.verifiedDestinations;
            for (int k = 0; k < destinations; ++k) {
                if (readBack && !proven.contains(k) && !placed.keptWhole.contains(k))
                    continue;
                const QString url = k < placed.urls.size() ? placed.urls.at(k) : QString();
                QString path = relative(url, request.destinations.at(k)).value_or(QString());
                if (path.isEmpty())
                    path = entry.destRelative;
                const QString from =
                    relative(temporaryName(request.destinations.at(k) + QLatin1Char('/') + path), request.destinations.at(k))
                        .value_or(QString());
                const bool moved = placed.moved.contains(k);
                manifests[k].append({path, entry.size, entry.modified, record.hash, {}, moved ? from : QString(),
                                     moved ? QString() : from});
            }
        } catch (const EngineError &e) {
            // A file the cancel interrupted did not fail: it was not copied.
            if (e.kind() == EngineError::Kind::cancelled) {
                box.setTask(i, TaskCode::waiting);
                return false;
            }
            box.setTask(i, TaskCode::failed);
            OffloadedFile failed = failedRecord(entry, e.message());
            // What the source gave, when it was read whole but is not what
            // it should hold: its checksum says so to whoever reads it.
            if (e.kind() == EngineError::Kind::differs) {
                failed.status = FileStatus::mismatch;
                failed.hash = e.payload();
            }
            outcome.files.append(failed);
            outcome.errors.append(entry.relative + QStringLiteral(" : ") + e.message());
        } catch (const std::exception &e) {
            box.setTask(i, TaskCode::failed);
            const QString message = QString::fromUtf8(e.what());
            outcome.files.append(failedRecord(entry, message));
            outcome.errors.append(entry.relative + QStringLiteral(" : ") + message);
        }
        box.update([](OffloadProgress &p) { ++p.doneFiles; });
        return true;
    };

    // The copy loop. Small files that follow one another travel in
    //    batches, so that the waits of one file's flush and read-back are
    //    shared with its neighbours'; each file's verdict is the one it
    //    would have alone, and verdicts are given in inventory order.
    for (int i = 0; i < entries.size();) {
        const SourceEntry &entry = entries.at(i);
        waitWhileSuspended(box, OffloadPhase::copying);
        if (cancelledFlag())
            break;

        // A file an earlier attempt secured counts only once its copies
        // are read again and match; otherwise it is copied like any other.
        if (skipped.at(i)) {
            HeldAgain again;
            try {
                again = heldAgain(*skipped.at(i), entry, request,
                                  recordsCard.read.contains(i) ? std::optional<bool>(recordsCard.read.value(i))
                                                               : std::nullopt,
                                  [this] { return cancelledFlag(); }, m_fence.get());
            } catch (const EngineError &) {
                break; // cancelled
            }
            if (again.changed)
                foundChanged(i, entry.relative, true);
            skipped[i] = again.record;
        }
        if (const auto &earlierRecord = skipped.at(i)) {
            outcome.files.append(*earlierRecord);
            ++outcome.skippedFiles;
            secured(*earlierRecord);
            box.setTask(i, TaskCode::skipped);
            // Its work counts at once, as its copy, as the read-back of each
            // copy proven again and as the card's re-read (the card was read
            // whole against its checksum above): the bar starts at the share
            // already secured, no meter counts more than the card, and every
            // meter ends full.
            box.addBytes(entry.size, ProgressBox::Counter::skipped);
            if (readBack)
                for (int k : earlierRecord->verifiedDestinations)
                    if (k >= 0 && k < destinations)
                        box.addBytes(entry.size, ProgressBox::Counter::verified, k);
            if (request.verifySource)
                box.addBytes(entry.size, ProgressBox::Counter::sourceVerified);
            for (int k : earlierRecord->verifiedDestinations)
                if (k >= 0 && k < destinations)
                    manifests[k].append({earlierRecord->relativePath, earlierRecord->size,
                                         earlierRecord->modified, earlierRecord->hash});
            box.update([](OffloadProgress &p) { ++p.doneFiles; });
            ++i;
            continue;
        }

        const QList<int> batch = batchAt(entries, i, request, [&](int j) { return skipped.at(j).has_value(); });
        if (batch.size() < 2) {
            box.setPhase(OffloadPhase::copying, entry.destRelative);
            box.setTask(i, TaskCode::copying);
            if (!account(i, [&] { return transfer(entry, request, box, i, workers, touchedFolders); }))
                break;
            ++i;
            continue;
        }

        // A batch is never cut by a cancellation: every file it took has its
        // verdict, and the loop looks at the flags again before the next.
        const QList<Attempt> attempts = transferBatch(entries, batch, request, box, workers, touchedFolders);
        for (const Attempt &a : attempts)
            account(a.index, [&a]() -> Placed {
                if (a.error)
                    std::rethrow_exception(a.error);
                return *a.placed;
            });
        i += int(attempts.size());
    }

    syncFolders(touchedFolders, outcome);

    if (cancelledFlag())
        return endCancelled(outcome, box, entries);

    // The source read once more, each secured file compared with the
    // checksum taken while copying: the files not re-read beside their
    // read-back (without read-back, or secured by an earlier attempt).
    if (request.verifySource) {
        reReadSecured(request, reReadDone, notTheCardsBytes, box, outcome);
        if (cancelledFlag())
            return endCancelled(outcome, box, entries);
    }

    // The card listed again before the verdict and the sealing: the copies
    // hold the card as it was when it was read; a file that changed or
    // appeared since, or every file of a card pulled out meanwhile, is not
    // on them as the card has it. Such a file is not secured, counts on no
    // destination, and no history vouches for it.
    const CardChanges changes = listedAgain(request, listed);
    for (const QString &path : changes.changedOnCard)
        if (!outcome.changedOnCard.contains(path))
            outcome.changedOnCard.append(path);
    outcome.appeared = changes.appeared;
    // A file that already has its own error (it failed, or the card read
    // again gave another checksum) is not named twice.
    QSet<QString> told;
    for (const OffloadedFile &f : std::as_const(outcome.files))
        if (!isSecured(f.status) || f.sourceVerified == std::optional<bool>(false))
            told.insert(f.sourceRelativePath.value_or(f.relativePath));
    const ProofWhy changedWhy = changes.removed ? ProofWhy::cardRemoved : ProofWhy::cardChanged;
    for (OffloadedFile &f : outcome.files) {
        if (!changes.changed.contains(f.relativePath))
            continue;
        notTheCards(f, changedWhy,
                    changes.removed ? QStringLiteral("carte retirée pendant la copie")
                                    : QStringLiteral("modifié sur la carte pendant la copie"));
    }
    for (QList<ASCMHL::Entry> &sealed : manifests)
        sealed.removeIf([&](const ASCMHL::Entry &e) {
            return changes.changed.contains(e.path) || cardGaveOther.contains(e.path);
        });

    QSet<QString> cardFiles;
    for (const SourceEntry &e : entries)
        cardFiles.insert(e.destRelative);
    QSet<QString> historyRoots{QString()};
    for (const CardChain &chain : std::as_const(m_cardChains))
        historyRoots.insert(chain.root);

    // The sealing, destination by destination. A cancellation stops it
    // before the next one: the operator may be waiting for a disk the copy
    // no longer needs, and what is left unsealed vouches for nothing.
    if (request.writeMHL) {
        box.setPhase(OffloadPhase::sealing, QStringLiteral("ascmhl"));
        for (int k = 0; k < destinations; ++k) {
            if (cancelledFlag())
                break;
            const DestinationFence::Use use(m_fence.get(), k, std::nothrow);
            if (!use.held())
                break;
            if (manifests.at(k).isEmpty() || !m_watch.intact(k))
                continue;
            if (const std::optional<QString> why = cardHistoryNotWholeOn(k)) {
                outcome.errors.append(QStringLiteral("MHL non écrit sur ") + request.destinations.at(k)
                                      + QStringLiteral(" : ") + *why);
                continue;
            }
            if (request.takesUpCard)
                sealWhatTheCardNoLongerHolds(request, listed, historyRoots, k, manifests[k], outcome);
            try {
                outcome.mhlFiles.append(ASCMHL::writeGeneration(request.destinations.at(k),
                                                                asOnDisk(m_watch.folder(k), manifests.at(k)),
                                                                request.algorithm, request.creator,
                                                                request.ignore, clock().now()));
                // A history that lists a file the copy lacks (the card's own
                // history naming a clip deleted from the card before it was
                // copied) is one no reader takes for whole: the card is not
                // secured by it, whatever its files' proofs say. A history
                // the card holds in one of its folders is copied as it is and
                // never written to, so a file it lists that the card lost
                // stays missing there for every reader. A file of the card
                // that is not there already has its own line.
                QStringList gone;
                for (const QString &folder : historyRoots) {
                    const MHLHistory sealed(folder.isEmpty() ? request.destinations.at(k)
                                                             : request.destinations.at(k) + QLatin1Char('/') + folder);
                    for (const QString &path : sealed.gone(sealed.read()))
                        gone.append(folder.isEmpty() ? path : folder + QLatin1Char('/') + path);
                }
                gone.removeIf([&](const QString &path) { return cardFiles.contains(path); });
                if (!gone.isEmpty())
                    outcome.errors.append(QStringLiteral("MHL de ") + request.destinations.at(k)
                                          + QStringLiteral(" : l'historique ASC MHL y liste ")
                                          + QString::number(gone.size())
                                          + QStringLiteral(" fichier(s) absent(s) de la copie (")
                                          + gone.mid(0, 5).join(QStringLiteral(", "))
                                          + (gone.size() > 5 ? QStringLiteral(", …") : QString())
                                          + QStringLiteral(") ; aucun lecteur ne tient cette copie pour entière tant "
                                                           "qu'ils manquent."));
            } catch (const SystemError &e) {
                // Out of space or of file entries: said as the copies say it.
                outcome.errors.append(QStringLiteral("MHL non écrit sur ") + request.destinations.at(k)
                                      + QStringLiteral(" : ")
                                      + (e.path().isEmpty() ? QString() : e.path() + QStringLiteral(" : "))
                                      + (e.code() == ELOOP
                                             ? QStringLiteral("un lien symbolique tient la place du dossier de "
                                                              "l'historique ; rien n'est écrit à travers")
                                             : creationMessage(e.code(), request.destinations.at(k))));
            } catch (const std::exception &e) {
                outcome.errors.append(QStringLiteral("MHL non écrit sur ") + request.destinations.at(k)
                                      + QStringLiteral(" : ") + QString::fromUtf8(e.what()));
            }
        }
    }

    // The folders' dates last, once nothing more is written in them.
    const bool cutShort = cancelledFlag();
    if (!cutShort)
        dateFolders(folders);

    // A lost destination holds copies nobody can vouch for, those read back
    // before the loss included: the card cannot be called secured there.
    for (int k = 0; k < destinations; ++k) {
        if (m_watch.intact(k))
            continue;
        outcome.errors.append(QStringLiteral("Destination perdue : ") + request.destinations.at(k)
                              + QStringLiteral(" — ") + DestinationWatch::lostReason()
                              + QStringLiteral(". Rien n'y est scellé."));
        outcome.loseDestination(k, request.destinations.at(k) + QStringLiteral(" — ") + DestinationWatch::lostReason(),
                                clock().now());
    }

    for (const auto &[path, line] : changes.lines)
        if (path.isEmpty() || !told.contains(path))
            outcome.errors.append(line);

    if (cutShort)
        return endCancelled(outcome, box, entries);
    outcome.finished = clock().now();
    outcome.copiedBytes = box.readBytes();
    const bool done = outcome.errors.isEmpty() && !outcome.files.isEmpty() && outcome.allVerified();
    box.update([&](OffloadProgress &p) {
        p.phase = done ? OffloadPhase::done : OffloadPhase::failed;
        p.currentFile.clear();
    });
    return outcome;
}

void OffloadEngine::reReadSecured(const OffloadRequest &request, const QSet<int> &reReadDone,
                                  const std::function<void(OffloadedFile &, const QString &)> &notTheCardsBytes,
                                  ProgressBox &box, OffloadOutcome &outcome)
{
    QList<int> left;
    for (int f = 0; f < outcome.files.size(); ++f) {
        const OffloadedFile &record = outcome.files.at(f);
        if (isSecured(record.status) && !record.hash.isEmpty() && record.sourceVerified != true
            && !reReadDone.contains(f))
            left.append(f);
    }
    if (!left.isEmpty())
        box.setPhase(OffloadPhase::verifyingSource);
    for (int f : left) {
        OffloadedFile &record = outcome.files[f];
        waitWhileSuspended(box, OffloadPhase::verifyingSource);
        if (cancelledFlag())
            break;
        const QString name = record.sourceRelativePath.value_or(record.relativePath);
        box.update([&](OffloadProgress &p) { p.currentFile = name; });
        const SourceCheck check = reReadSource(QDir::cleanPath(request.sourceRoot + QLatin1Char('/') + name),
                                               record.hash, request, box, true);
        record.sourceVerified = check.same;
        if (!check.same)
            outcome.errors.append(name + QStringLiteral(" : ") + check.problem);
        if (check.differs)
            notTheCardsBytes(record, check.problem);
    }
}

void OffloadEngine::markEarlierCopies(const OffloadRequest &request, const QList<SourceEntry> &entries,
                                      const QHash<QString, const OffloadedFile *> &anyEarlier)
{
    m_earlierCopies.clear();
    m_earlierDamaged.clear();
    for (int i = 0; i < entries.size(); ++i)
        if (const OffloadedFile *f = anyEarlier.value(entries.at(i).relative);
            f && f->relativePath == entries.at(i).destRelative) {
            m_earlierCopies.insert(i, earlierCopiesAt(*f, request.destinations.size()));
            m_earlierDamaged.insert(i, damagedCopiesAt(*f, request.destinations.size()));
        }
    // What stands at a card's path in its own folders with no record of it
    // is a copy of this card's that a stop left unrecorded (a kill keeps no
    // file record). The card's histories keep their own ways.
    if (request.takesUpCard) {
        for (int i = 0; i < entries.size(); ++i) {
            if (request.othersFiles.contains(entries.at(i).destRelative)
                || MHLHistory::isInsideHistory(entries.at(i).relative))
                continue;
            // A record that put its copy under another name there found a
            // file of someone else's at the card's path.
            const OffloadedFile *f = anyEarlier.value(entries.at(i).relative);
            QList<std::optional<QString>> &ours = m_earlierCopies[i];
            ours.resize(request.destinations.size());
            for (int k = 0; k < ours.size(); ++k)
                if (!ours.at(k) && (!f || f->pathOn(k) == f->relativePath))
                    ours[k] = QString();
        }
    }
}

void OffloadEngine::checkDestinations(const OffloadRequest &request, qint64 needed, OffloadOutcome &outcome)
{
    const QString sourceReal = realPathOf(request.sourceRoot);
    const auto sourceId = FileOps::identity(request.sourceRoot);
    QStringList accepted; // real paths of the destinations already checked
    // Without a destination nothing would be copied, yet every file would
    // pass for secured.
    if (request.destinations.isEmpty())
        outcome.errors.append(QStringLiteral("Aucune destination : rien n'est copié."));
    for (int k = 0; k < request.destinations.size(); ++k) {
        const QString &destination = request.destinations.at(k);
        const QString path = standardized(destination);
        if (landsInSource(destination, sourceReal, sourceId)) {
            outcome.errors.append(QStringLiteral("La destination ") + path
                                  + QStringLiteral(" est à l'intérieur de la source : refusé."));
            continue;
        }
        // Two names of one folder would share their temporary files and
        // count as two copies where there is one.
        const QString sameFolder = QStringLiteral("La destination ") + path
            + QStringLiteral(" désigne le même dossier qu'une autre destination : refusé.");
        const QString real = realPathOf(destination);
        if (accepted.contains(real)) {
            outcome.errors.append(sameFolder);
            continue;
        }
        accepted.append(real);
        const std::optional<qint64> free = DiskSpace::free(destination);
        if (free && *free < needed)
            outcome.errors.append(QStringLiteral("Place insuffisante sur ") + path + QStringLiteral(" : ")
                                  + Fmt::byteCount(*free) + QStringLiteral(" libres pour ")
                                  + Fmt::byteCount(needed) + QLatin1Char('.'));
        // The folder the destination lies in is never created here: a disk
        // that is not there must not be replaced by the system disk below
        // its empty mount point.
        const QString given = request.destinationRoots.value(k);
        const QString base = given.isEmpty() ? DiskSpace::nearestExisting(path) : standardized(given);
        if (!FileOps::isDirectory(base)) {
            outcome.errors.append(QStringLiteral("La destination ") + base
                                  + QStringLiteral(" est introuvable (disque débranché ?) : rien n'est créé à sa place."));
            continue;
        }
        if (MountTable::awaitsDisk(base)) {
            outcome.errors.append(QStringLiteral("Le disque de la destination ") + base
                                  + QStringLiteral(" n'est pas monté : rien n'est créé à sa place."));
            continue;
        }
        try {
            FileOps::makePathBelow(base, path);
            m_watch.add(path);
        } catch (const SystemError &e) {
            outcome.errors.append(QStringLiteral("Impossible de créer ") + path + QStringLiteral(" : ")
                                  + systemMessage(e.code()));
            continue;
        }
        // Compared once made, by device and inode: two bind mounts of one
        // disk, or two spellings of one name on a disk that ignores case,
        // lead to one folder.
        const int held = m_watch.size() - 1;
        for (int j = 0; j < held; ++j) {
            if (m_watch.identity(j) == m_watch.identity(held)) {
                outcome.errors.append(sameFolder);
                break;
            }
        }
    }
}

void OffloadEngine::makeFolders(const QList<SourceFolder> &folders, OffloadOutcome &outcome)
{
    for (int k = 0; k < m_watch.size(); ++k) {
        const DestinationFence::Use use(m_fence.get(), k, std::nothrow);
        if (!use.held() || !m_watch.intact(k))
            continue;
        const QString base = m_watch.folder(k);
        QSet<QString> made;
        QStringList refused; // folders not made: their own folders are not tried
        for (const SourceFolder &f : folders) {
            // A history's folder is made with its files, where they go: an
            // "ascmhl" folder without them is one other tools refuse.
            if (f.relative.isEmpty() || MHLHistory::isInsideHistory(f.relative))
                continue;
            if (std::any_of(refused.cbegin(), refused.cend(),
                            [&f](const QString &r) { return f.relative.startsWith(r + QLatin1Char('/')); }))
                continue;
            const QString path = QDir::cleanPath(base + QLatin1Char('/') + f.relative);
            try {
                // Made, or found made, without a link on the way.
                const bool there = FileOps::isDirectory(path);
                FileOps::makeFoldersBeneath(base, path);
                if (!there)
                    made.insert(path.left(path.lastIndexOf(QLatin1Char('/'))));
            } catch (const SystemError &e) {
                refused.append(f.relative);
                const QString why = e.code() == ELOOP ? linkInTheWay(e.path())
                                                      : refusedName(base, f.relative, e.code()).value_or(systemMessage(e.code()));
                outcome.errors.append(f.relative + QStringLiteral(" : dossier de la carte non créé sur ") + base
                                      + QStringLiteral(" — ") + why);
            }
        }
        for (const QString &parent : std::as_const(made)) {
            try {
                FileOps::syncFolder(parent);
            } catch (const SystemError &e) {
                outcome.errors.append(QStringLiteral("Le dossier n'a pas pu être enregistré sur le disque : ")
                                      + e.message());
            }
        }
    }
}

void OffloadEngine::dateFolders(const QList<SourceFolder> &folders)
{
    // Children before their parents: dating a folder does not change its
    // parent's date. A history's folder keeps the date its last sealing
    // gave it. A date that cannot be set is left, as for files.
    for (int k = 0; k < m_watch.size(); ++k) {
        const DestinationFence::Use use(m_fence.get(), k, std::nothrow);
        if (!use.held() || !m_watch.intact(k))
            continue;
        const QString base = m_watch.folder(k);
        for (auto f = folders.crbegin(); f != folders.crend(); ++f) {
            if (!f->modified || MHLHistory::isInsideHistory(f->relative))
                continue;
            const QString path = f->relative.isEmpty() ? base : QDir::cleanPath(base + QLatin1Char('/') + f->relative);
            if (FileOps::isDirectory(path))
                FileOps::setModificationTime(path, *f->modified);
        }
    }
}

void OffloadEngine::syncFolders(const QSet<QString> &folders, OffloadOutcome &outcome)
{
    for (const QString &folder : folders) {
        // A destination let go is flushed by whoever it was let go to.
        int k = 0;
        while (k < m_watch.size() && !relative(folder, m_watch.folder(k)))
            ++k;
        const DestinationFence::Use use(m_fence.get(), k, std::nothrow);
        if (!use.held())
            continue;
        try {
            FileOps::syncFolder(folder);
        } catch (const SystemError &e) {
            outcome.errors.append(QStringLiteral("Le dossier n'a pas pu être enregistré sur le disque : ") + e.message());
        }
    }
}

OffloadedFile OffloadEngine::recordFor(const SourceEntry &entry)
{
    OffloadedFile record;
    record.relativePath = entry.destRelative;
    if (entry.relative != entry.destRelative)
        record.sourceRelativePath = entry.relative;
    record.size = entry.size;
    record.modified = entry.modified;
    return record;
}

OffloadedFile OffloadEngine::failedRecord(const SourceEntry &entry, const QString &message)
{
    OffloadedFile record = recordFor(entry);
    record.status = FileStatus::failed;
    record.note = message;
    return record;
}

OffloadOutcome OffloadEngine::endCancelled(OffloadOutcome &outcome, ProgressBox &box,
                                           const QList<SourceEntry> &entries)
{
    outcome.cancelled = true;
    QSet<QString> dealt;
    for (const OffloadedFile &f : outcome.files)
        dealt.insert(f.relativePath);
    for (int i = 0; i < entries.size(); ++i) {
        const SourceEntry &e = entries.at(i);
        if (dealt.contains(e.destRelative))
            continue;
        outcome.notReached.append(e.destRelative);
        // Under way in a batch when the cancel came: not copied, not failed.
        box.setTask(i, TaskCode::waiting);
    }
    outcome.finished = clock().now();
    outcome.copiedBytes = box.readBytes();
    box.setPhase(OffloadPhase::cancelled);
    return outcome;
}

} // namespace ravesk
