#pragma once

#include "engine/DestinationFence.h"
#include "engine/DestinationWatch.h"
#include "engine/OffloadOutcome.h"
#include "engine/OffloadProgress.h"
#include "engine/OffloadRequest.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace ravesk {

namespace ASCMHL {
struct Entry;
}

class ProgressBox;
class DestinationWorkers;
class FileSystemFlush;

// Carries out one attempt of one offload: takes the inventory of the source,
// refuses destinations that cannot receive the card, copies every file to
// all destinations at once while reading it once, proves every copy, re-reads
// the source when asked and seals each destination with an ASC MHL
// generation. It never stops at a bad file: each file gets a verdict and each
// problem a French sentence in the outcome.
//
// run() is synchronous and may be called from any thread; the flags are the
// only way to steer it while it runs and may be set from any thread.
class OffloadEngine
{
public:
    using ProgressFunction = std::function<void(const OffloadProgress &)>;

    OffloadEngine() = default;

    OffloadOutcome run(const OffloadRequest &request, const ProgressFunction &progress = {});

    // A cancellation also lifts a suspension.
    void cancel();
    // After a cancellation, `letGo(k)` is called for each destination k
    // (numbered as in the request) as soon as the run is done with it,
    // from whatever thread ends its last work there (the cancelling one
    // for a destination idle then): a destination whose disk does not
    // answer holds back only itself. From then on the run neither reads
    // nor writes there, and leaves to the listener the temporary file of
    // a copy cut short and the flush of what it wrote. Set before run().
    void setLetGo(DestinationFence::LetGo letGo);
    void setSuspended(bool suspended);
    bool cancelledFlag() const;
    bool suspendedFlag() const;

    // The files of the run under way already secured (copied and proved, or
    // kept from an earlier attempt), in the order they were dealt with; may
    // be read from any thread while the run goes on. A stop that cannot wait
    // for the outcome records these.
    QList<OffloadedFile> securedSoFar() const;
    // The card paths of the files an earlier attempt read, secured or not,
    // that the run under way found changed on the card so far (the
    // outcome's `changedOnCard` as it stands); may be read from any thread.
    QStringList changedSoFar() const;

    // True when one of the shell patterns (fnmatch, no flag) matches the
    // whole file name.
    static bool matches(const QString &name, const QStringList &patterns);

    // `path` relative to `root`, compared by whole components; empty for the
    // root itself; absent when `path` is not under `root`.
    static std::optional<QString> relative(const QString &path, const QString &root);

    // The conflict name beside `path`: base + "_VN" + n (+ "." + extension),
    // for the smallest n from 2 for which nothing exists yet.
    static QString alternate(const QString &path);

    // The hidden temporary file beside `path` while its copy is written:
    // "." + name + ".vnpart", or for a name too long for that, the start of
    // the name, a digest of the whole name and ".vnpart".
    static QString temporaryName(const QString &path);
    // Removes, under `folder` and its subfolders (links not followed), the
    // hidden temporary files a copy cut short left behind, and gives their
    // paths. Only names of the form above are taken, and never a proxy's
    // part (".<name>.<8 hex digits>.vnpart"), which a proxy job may be
    // writing beside the copies. Call it only while no copy writes there.
    static QStringList removeTemporaries(const QString &folder);

    // One file of the inventory.
    struct SourceEntry
    {
        QString url;          // absolute path of the file on the source
        QString relative;     // relative to the source root, "/" separators
        QString destRelative; // relative to every destination
        qint64 size = 0;
        std::optional<QDateTime> modified;
    };

    // The card paths of the files an earlier attempt read (the request's
    // skip list, secured or not) that the card at the request's source no
    // longer holds as they were read, by size and modification time,
    // without reading them: what an attempt that cannot start still learns
    // of the card. A file that cannot be looked at (a card pulled) is not
    // named: nothing is known of it.
    static QStringList changedOnCard(const OffloadRequest &request);

    // Why a destination's file system refused to create `relative` (a path
    // below `destination`) with the system error `code`, when a name on
    // that path holds what such file systems refuse (FAT, exFAT, NTFS with
    // Windows names: one of < > : " \ | ? * or a control character, or a
    // final dot or space): a French sentence naming the destination, the
    // name and the character; none otherwise.
    static std::optional<QString> refusedName(const QString &destination, const QString &relative, int code);
    // Why nothing is written below `folder` on a destination: a link stands
    // there in place of a folder of the card.
    static QString linkInTheWay(const QString &folder);

    // One folder of the source, empty or not: cameras write fixed trees,
    // and editing software recognises a card by its whole tree.
    struct SourceFolder
    {
        QString relative; // relative to the source root, "/" separators; "" for the root
        std::optional<QDateTime> modified;
    };

    // The inventory of the request's source, sorted in the file browser's
    // order. Symbolic links give warnings; items the walk cannot read and
    // names that are not valid UTF-8 give errors naming them. `folders`,
    // when given, receives the root and every folder the walk entered,
    // parents before their children. Throws EngineError::source when the
    // root is missing, not a folder or unreadable.
    static QList<SourceEntry> scan(const OffloadRequest &request, QStringList &warnings,
                                   QStringList &errors, QList<SourceFolder> *folders = nullptr);

private:
    // The source read once more and compared with the checksum taken while
    // copying: `problem` says in French why it does not vouch for the file.
    struct SourceCheck
    {
        bool same = false;
        QString problem;
        // Read whole, the card gave another checksum (not merely a failed
        // read): its copies hold bytes the card no longer gives.
        bool differs = false;
    };

    // A file of ours that stood where a copy goes, moved aside for it: a
    // copy an earlier attempt made that no longer holds the card's bytes.
    struct Aside
    {
        QString path; // absolute, where it now lies
        qint64 size = 0;
        std::optional<QDateTime> modified;
        QString hash;
    };

    struct Placed
    {
        OffloadedFile record;
        QStringList urls; // where each destination's copy now lies
        // The source re-read of a secured file, when it ran beside the
        // read-back of its copies.
        std::optional<SourceCheck> sourceCheck;
        // By destination: what was moved aside there for this copy.
        QList<std::optional<Aside>> asides;
        // Destinations where the copy lies whole under a conflict name.
        QList<int> keptWhole;
        // Destinations where the copy was moved to its name from its
        // temporary one (not found there already).
        QList<int> moved;
    };

    // What became of one file of a batch: its copies placed, or the error
    // that stopped it. A file a batch takes is never cut short.
    struct Attempt
    {
        int index = 0; // in the inventory
        std::optional<Placed> placed;
        std::exception_ptr error;
    };

    struct FileCopy;

    Placed transfer(const SourceEntry &entry, const OffloadRequest &request, ProgressBox &box,
                    int index, DestinationWorkers &workers, QSet<QString> &touchedFolders);
    // Small files, side by side: takes the files of `indices` in order and
    // returns what became of each one it took; it stops before the end when
    // a suspension or a cancellation is asked for.
    QList<Attempt> transferBatch(const QList<SourceEntry> &entries, const QList<int> &indices,
                                 const OffloadRequest &request, ProgressBox &box,
                                 DestinationWorkers &workers, QSet<QString> &touchedFolders);
    // The small files from `first` on that may travel together: not
    // skipped, each of one block, no two with one destination name (a
    // destination may not tell capitals from small letters), as many as a
    // batch holds.
    static QList<int> batchAt(const QList<SourceEntry> &entries, int first, const OffloadRequest &request,
                              const std::function<bool(int)> &isSkipped);
    static void openSource(FileCopy &copy, const OffloadRequest &request);
    static void createTarget(FileCopy &copy, int k);
    static std::span<const char> readBlock(FileCopy &copy, const OffloadRequest &request,
                                           bool wholeSmallFile);
    static void writeBlock(FileCopy &copy, int k, std::span<const char> block);
    static void checkSize(const FileCopy &copy);
    static void checkExpected(const FileCopy &copy, const OffloadRequest &request);
    void writeCopies(FileCopy &copy, const OffloadRequest &request, ProgressBox &box,
                     DestinationWorkers &workers);
    static void flushCopy(FileCopy &copy, int k);
    static void completeCopy(FileCopy &copy, int k, const FileSystemFlush &flush);
    static void finishTarget(FileCopy &copy, int k, bool flushLater);
    static void placeCopy(FileCopy &copy, int k, const OffloadRequest &request);
    static std::optional<Aside> asideLeft(const QString &path, const QString &recorded, bool damaged,
                                         const OffloadRequest &request);
    // A take-up of a record that kept no file of its own, once it copies:
    // what lies in the card's folders that nothing accounts for (not at a
    // path of the card, not the record's, not another record's, not listed
    // by a history there) goes aside under a name that says so and is
    // listed where it lies in the next generation (`manifests`), so that the
    // folder sealed as the card's holds nothing its history does not know.
    static void setAsideWhatNoneHolds(const OffloadRequest &request, const QList<SourceEntry> &listed,
                                      const QSet<QString> &told, QList<QList<ASCMHL::Entry>> &manifests,
                                      OffloadOutcome &outcome);
    // A relaunch or a take-up, sealing destination `k`: what its folders
    // hold of the card beyond the card's files (the record's files the card
    // no longer holds, where their copies are proven there, and the copies
    // earlier attempts set aside) goes into the generation (`manifest`)
    // where the history there does not list it already (a history removed,
    // or never sealed), so that no reader finds a file it does not know.
    // A record's copy that no longer gives its recorded checksum is not
    // listed: the sealing says so and the card is not secured there.
    static void sealWhatTheCardNoLongerHolds(const OffloadRequest &request, const QList<SourceEntry> &listed,
                                             const QSet<QString> &historyRoots, int k,
                                             QList<ASCMHL::Entry> &manifest, OffloadOutcome &outcome);
    static void commitCopy(FileCopy &copy, const OffloadRequest &request, QSet<QString> &touchedFolders);
    void readBackCopy(FileCopy &copy, int k, const OffloadRequest &request, ProgressBox &box,
                      bool cancellable);
    Placed provenCopy(FileCopy &copy, bool cancellable);
    // Never throws: a cancellation (when `cancellable`) or a read error is a
    // problem of the check.
    SourceCheck reReadSource(const QString &path, const QString &checksum, const OffloadRequest &request,
                             ProgressBox &box, bool cancellable);
    void syncFolders(const QSet<QString> &folders, OffloadOutcome &outcome);
    // Each destination checked (not in the source, not another's folder, room
    // for `needed` bytes, its disk there) and held in m_watch; what refuses
    // one is an error of `outcome`.
    void checkDestinations(const OffloadRequest &request, qint64 needed, OffloadOutcome &outcome);
    // The secured files of `outcome` not re-read beside their read-back
    // (`reReadDone`) read once more on the source against the checksum
    // taken while copying; one the card gives other bytes for goes to
    // `notTheCardsBytes`. Stops at a cancellation.
    void reReadSecured(const OffloadRequest &request, const QSet<int> &reReadDone,
                       const std::function<void(OffloadedFile &, const QString &)> &notTheCardsBytes,
                       ProgressBox &box, OffloadOutcome &outcome);
    // Fills m_earlierCopies for the run under way from every earlier record
    // (`anyEarlier`, by path on the card), and for a take-up, from what
    // stands at the card's paths in its own folders.
    void markEarlierCopies(const OffloadRequest &request, const QList<SourceEntry> &entries,
                           const QHash<QString, const OffloadedFile *> &anyEarlier);
    // The card's folders made on every destination still held, then, once
    // everything is written, dated as on the card.
    void makeFolders(const QList<SourceFolder> &folders, OffloadOutcome &outcome);
    void dateFolders(const QList<SourceFolder> &folders);
    void waitWhileSuspended(ProgressBox &box, OffloadPhase resumeTo);
    static OffloadedFile recordFor(const SourceEntry &entry);
    static OffloadedFile failedRecord(const SourceEntry &entry, const QString &message);
    static OffloadOutcome endCancelled(OffloadOutcome &outcome, ProgressBox &box, const QList<SourceEntry> &entries);

    // Where a file of a history the card holds goes on one destination.
    // The card's history is continued where the destination has none in
    // that folder (its own path), and where the destination's history there
    // already goes on from the card's: its chain then stays, since it
    // records every generation the card's does (`extended`). Where the
    // destination holds another history there, the card's files are kept
    // beside it under names no reader takes for a history (`aside`).
    struct HistoryPlace
    {
        enum class How { own, aside, extended } how = How::own;
        QString relative; // aside: the path used on that destination
        QString history;  // extended: the destination's history root (absolute)
        QList<QPair<QString, QString>> recorded; // extended: (name, C4) the card's chain records
    };
    // For the run under way, by inventory index: one place per destination,
    // for the files of the card's histories only. Read-only while files are
    // copied.
    QHash<int, QList<HistoryPlace>> m_historyPlaces;
    // For the run under way, by inventory index, for the files of every
    // history the card holds: the C4 its history vouched for when the card
    // was listed (a generation's as its chain records it, the chain's as
    // read then). Read-only while files are copied.
    QHash<int, QString> m_historyC4;
    HistoryPlace historyPlace(int index, int k) const;
    // For the run under way, by the inventory index of its chain: each
    // history the card holds, at its root or in one of its folders (`root`,
    // the folder that holds it, relative to the card and to a destination;
    // "" for the root) and the generations (name, C4) its chain records.
    // Where that history goes at its own path, its chain is placed only
    // beside every generation it records, each as it records it, and the
    // destination is sealed only once that chain is there: a chain ahead of
    // its generations is a history no reader takes for whole, and a sealing
    // of ours into a folder still without the card's history would take the
    // numbers of the card's generations. Read-only while files are copied.
    struct CardChain
    {
        QString root;
        QList<QPair<QString, QString>> recorded;
    };
    QHash<int, CardChain> m_cardChains;
    // The generations of `recorded` that do not stand in the history of
    // `root` as recorded (gone, unreadable or other bytes), by name.
    static QStringList notStanding(const QString &root, const QList<QPair<QString, QString>> &recorded);
    // The generations that chain records when `index` is the inventory
    // index of the chain of a history the card holds; none for any other file.
    std::optional<QList<QPair<QString, QString>>> cardChainRecordsOf(int index) const
    {
        const auto found = m_cardChains.constFind(index);
        return found == m_cardChains.cend() ? std::nullopt : std::optional(found->recorded);
    }
    // Why destination `k` is not sealed in this run when a history the card
    // holds has not been placed there whole; none when it may be.
    std::optional<QString> cardHistoryNotWholeOn(int k) const;
    // The destination's history (of an `extended` place) still read whole
    // and still recording every generation the card's chain records.
    static bool historyGoesOn(const HistoryPlace &place);
    // The card's histories on the destinations; the files of a history of
    // the card that is not whole, and those of its root history named as
    // this writer's own sealing files, are taken out of `entries`, each
    // given a failed record in `outcome` with the reason.
    static void leaveOutBrokenHistories(const OffloadRequest &request, QList<SourceEntry> &entries, OffloadOutcome &outcome);
    void placeHistories(const OffloadRequest &request, const QList<SourceEntry> &entries);
    // Fills m_historyC4 for the files (`files`, inventory indices) of the
    // card's history at `historyRoot`.
    void holdToListed(const QString &historyRoot, const QList<int> &files, const QList<SourceEntry> &entries);

    // The destinations of the run under way, held from their check on.
    DestinationWatch m_watch;
    // For the run under way, by inventory index: on each destination, the
    // checksum an earlier attempt recorded for the copy it made at the
    // file's own path, when it made one there. What stands at that path is
    // then a copy of ours, not a file of someone else: when it no longer
    // holds the card's bytes, the new copy takes its place and it is moved
    // aside. Read-only while files are copied.
    QHash<int, QList<std::optional<QString>>> m_earlierCopies;
    // Likewise: the checksum an earlier read-back found in that copy
    // instead of the card's, when it found other bytes there.
    QHash<int, QList<std::optional<QString>>> m_earlierDamaged;

    mutable std::mutex m_lock;
    DestinationFence::LetGo m_letGo;
    // For the run under way, from the destinations' check on (under m_lock
    // to be set or taken; used through its own lock).
    std::shared_ptr<DestinationFence> m_fence;
    bool m_cancelled = false;
    bool m_suspended = false;
    QList<OffloadedFile> m_secured; // under m_lock
    QStringList m_changed;          // under m_lock
};

} // namespace ravesk
