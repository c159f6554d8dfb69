#include "workflow/CopyToJob.h"
#include "workflow/PathRules.h"

#include "model/AppLog.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Poste.h"
#include "engine/CardReading.h"
#include "engine/EngineError.h"
#include "engine/MHLHistory.h"
#include "engine/OffloadEngine.h"
#include "platform/Clock.h"
#include "platform/DiskReading.h"
#include "platform/FileOps.h"
#include "platform/SystemDisks.h"
#include "workflow/CardReview.h"
#include "workflow/DiskPresence.h"
#include "workflow/JobRecord.h"
#include "workflow/PathRules.h"
#include "workflow/SealedHistories.h"
#include "workflow/WorkflowRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <mutex>
#include <optional>
#include <tuple>

namespace ravesk::CopyToJob {

namespace {

// How long the disks under a card's copies may take to answer once an extra
// copy is done.
constexpr int diskReadTimeoutMs = 5000;

// The engine's reports wait here for the main thread, which takes the newest
// one; a slow main thread skips reports instead of queueing them.
struct ProgressBox
{
    std::mutex mutex;
    std::optional<OffloadProgress> latest;
    bool posted = false;
};

QHash<QString, const OffloadedFile *> byPath(const QList<OffloadedFile> &files)
{
    QHash<QString, const OffloadedFile *> index;
    for (const OffloadedFile &f : files)
        if (!index.contains(f.relativePath))
            index.insert(f.relativePath, &f);
    return index;
}

void apply(JobRecord *job, const OffloadProgress &p)
{
    const JobRecord::Batch batch(job);
    job->setTotal(p.totalFiles);
    job->setDone(p.doneFiles);
    qint64 work = p.sourceBytesDone;
    for (qint64 v : p.verifiedBytes)
        work += v;
    job->sample(work);
    const double total = double(p.totalBytes);
    const double verified = total < 1 || p.verifiedBytes.isEmpty() ? 0 : double(p.verifiedBytes.first()) / total;
    const double read = total < 1 ? 0 : double(p.sourceBytesDone) / total;
    job->setProgress(std::min(1.0, (verified + read) / 2));
    job->setDetail(Fmt::speed(p.bytesPerSecond));
}

// The files of the card copy `k` proves, by their path there: all that a
// copy read from it may carry.
QSet<QString> provenOn(const CardOffload &card, int k)
{
    QSet<QString> out;
    for (const OffloadedFile &f : card.files)
        if (f.verifiedDestinations.contains(k))
            out.insert(f.relativePath);
    return out;
}

// The copy of `card` read from `sourceRoot` (its copy `source`, or the card
// itself when -1) into `folder`.
OffloadRequest requestFor(const CardOffload &card, const Project &production, const QString &sourceRoot, int source,
                          const QString &folder, const QString &chosen)
{
    const bool fromCard = source < 0;
    OffloadRequest r;
    r.sourceRoot = sourceRoot;
    r.destinations = {folder};
    // The folder chosen is never made, only the card's folders below it: a
    // disk that is gone must not be replaced by a folder on the system disk.
    r.destinationRoots = {chosen};
    r.algorithm = card.algorithm;
    r.verifyMode = VerifyMode::readBack;
    r.verifySource = false;
    r.writeMHL = true;
    r.conflict = ConflictPolicy::keepBoth;
    r.roll = card.roll;
    r.camera = card.camera;
    r.ignore = Poste::ignorePatterns();
    // A copy's own history is that copy's, not the card's: the new folder
    // gets a history of its own. The histories the card holds in its
    // folders are the card's content, copied like the rest.
    if (!fromCard)
        r.ignoreAtRoot = {MHLHistory::folderName};
    // Whatever the source, nothing is placed that is not the card's bytes:
    // each file read must give the checksum the card recorded. A copy holds
    // the card's bytes only where the card proves it: what else it holds (a
    // file written wrong there, bytes the card no longer gives, another
    // card's files) is left out.
    if (!fromCard)
        r.only = provenOn(card, source);
    for (const OffloadedFile &f : card.files)
        if ((isSecured(f.status) || (r.only && r.only->contains(f.relativePath))) && !f.hash.isEmpty())
            r.expected.insert(fromCard ? f.sourceRelativePath.value_or(f.relativePath) : f.relativePath, f.hash);
    r.bufferSize = stationBufferBytes();
    r.creator.author = production.ditName;
    r.creator.email = production.ditEmail;
    r.creator.phone = production.ditPhone;
    r.creator.location = production.location;
    r.creator.role = QStringLiteral("DIT");
    r.creator.comment = production.name + QStringLiteral(" — ") + card.roll + QStringLiteral(" — copie supplémentaire");
    return r;
}

// Whether the card's folder holds `file` at its path on the card, of the
// size recorded.
bool holdsAsRecorded(const QString &cardFolder, const OffloadedFile &file)
{
    return FileOps::holdsFileBeneath(cardFolder, file.sourceRelativePath.value_or(file.relativePath), file.size);
}

// The card's folder, when it is one.
std::optional<QString> cardFolder(const CardOffload &card)
{
    const QString path = PathRules::standardized(card.sourcePath);
    if (card.sourcePath.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    return path;
}

// The card is there when every file it secured lies in its folder as it
// was recorded (a mount point left empty, or another card, is not it).
bool cardIsThere(const CardOffload &card)
{
    const std::optional<QString> path = cardFolder(card);
    return path && std::all_of(card.files.cbegin(), card.files.cend(), [&path](const OffloadedFile &f) {
               return !isSecured(f.status) || holdsAsRecorded(*path, f);
           });
}

// The card's drive is in when its folder holds one of its files as it was
// recorded, though others may have changed since (a mount point left
// empty holds none).
bool cardDriveIsIn(const CardOffload &card)
{
    const std::optional<QString> path = cardFolder(card);
    return path && std::any_of(card.files.cbegin(), card.files.cend(),
                               [&path](const OffloadedFile &f) { return holdsAsRecorded(*path, f); });
}

void log(const FollowUpContext &context, LogEntry::Level level, const QString &text, const QString &toast)
{
    if (context.log)
        context.log->add(level, text, toast);
}

// The files the copy is held to (requestFor): the card's secured files, and,
// read from a copy, any file proven there even where another copy of it
// failed: what the copy reads of it is that copy's proof now.
bool askedFor(const OffloadedFile &f, int source)
{
    return isSecured(f.status) || (source >= 0 && f.verifiedDestinations.contains(source));
}

// Records what the copy read of its source: a copy of the card it read
// from speaks for itself once more, file by file at the card's own path,
// against the card's checksums (a file it no longer holds as the card has
// it loses its count there); the card itself, read as a source, is no copy
// and gets no proof (see changedOnCard). The history the copy holds at its
// root is its own, not read as a source.
void recordSource(CardOffload &card, int source, const OffloadOutcome &outcome)
{
    if (source < 0 || outcome.files.isEmpty())
        return;
    const QHash<QString, const OffloadedFile *> read = byPath(outcome.files);
    for (OffloadedFile &f : card.files) {
        if (!askedFor(f, source) || f.hash.isEmpty() || MHLHistory::isInsideHistory(f.relativePath))
            continue;
        const OffloadedFile *o = read.value(f.relativePath);
        if (!o)
            f.prove({source, ProofHow::failed, ProofWhy::missing, {}, outcome.finished});
        else if (o->hash.isEmpty())
            f.prove({source, ProofHow::failed, ProofWhy::unreadable, {}, outcome.finished});
        else
            f.prove({source, ProofHow::readBack, ProofWhy::none, o->hash, outcome.finished});
    }
}

// The card itself read as the source: a file it gave other bytes for than
// its copies hold has changed on it since they were made, and none of those
// copies counts any longer.
// So has a file whose size or time differed once the copy had read it.
void changedOnCard(CardOffload &card, const OffloadOutcome &outcome)
{
    const QHash<QString, const OffloadedFile *> read = byPath(outcome.files);
    for (OffloadedFile &f : card.files) {
        const QString onCard = CardReading::pathOnCard(f);
        const OffloadedFile *o = read.value(onCard);
        if ((o && !f.hash.isEmpty() && !o->hash.isEmpty() && o->hash.compare(f.hash, Qt::CaseInsensitive) != 0)
            || outcome.changedOnCard.contains(onCard))
            f.changedOnCard(outcome.finished);
    }
}

// The card itself read as the source holds files its record does not (the
// camera went on, or a file appeared while it was read): each becomes a
// file of the card, secured nowhere yet (the card is not ready until a copy
// of the card puts it on enough disks); the copy made of it in the new
// folder `k0`, when that folder is added, is recorded where it was read
// back. The paths of the files learnt.
QStringList learnNewFiles(CardOffload &card, const QList<OffloadedFile> &read, int k0)
{
    QSet<QString> known;
    for (const OffloadedFile &f : std::as_const(card.files))
        known.insert(CardReading::pathOnCard(f));
    QStringList learnt;
    for (const OffloadedFile &o : read) {
        const QString onCard = CardReading::pathOnCard(o);
        if (known.contains(onCard) || MHLHistory::isInsideHistory(onCard))
            continue;
        known.insert(onCard);
        OffloadedFile f;
        f.relativePath = o.relativePath;
        f.sourceRelativePath = o.sourceRelativePath;
        f.size = o.size;
        f.modified = o.modified;
        f.hash = o.hash;
        f.status = FileStatus::failed;
        f.note = QStringLiteral("nouveau sur la carte depuis sa copie : pas encore sécurisé");
        if (const std::optional<CopyProof> back = o.proofOn(0); back && k0 >= 0) {
            CopyProof proof = *back;
            proof.destination = k0;
            f.prove(proof);
            f.setPathOn(k0, o.pathOn(0));
        }
        card.files.append(f);
        learnt.append(onCard);
    }
    return learnt;
}

// The card was in but no longer held every file it secured as recorded (a
// clip deleted, rewritten to another size), so the copy read a copy
// instead: the card's listing (`now`) still says what became of it, as it
// says to every job that takes a card up. Another card changes nothing of
// the record; a file changed since its copy (size or time) counts none of
// its copies any longer; a file the record does not hold is learnt as a
// file of the card secured nowhere yet. The paths of the files changed, and
// of those learnt.
QPair<QStringList, QStringList> followListedCard(CardOffload &card, const QList<CardReading::Listed> &now,
                                                 const QDateTime &when)
{
    const CardReading reading = CardReading::of(card.files, now);
    if (reading.anotherCard)
        return {};
    const QSet<QString> changedNow(reading.changed.cbegin(), reading.changed.cend());
    const QSet<QString> addedNow(reading.added.cbegin(), reading.added.cend());
    QStringList changed;
    for (OffloadedFile &f : card.files)
        if (changedNow.contains(CardReading::pathOnCard(f)) && !MHLHistory::isInsideHistory(f.relativePath)) {
            f.changedOnCard(when);
            changed.append(CardReading::pathOnCard(f));
        }
    QList<OffloadedFile> added;
    for (const CardReading::Listed &l : now)
        if (addedNow.contains(l.path)) {
            OffloadedFile f;
            f.relativePath = l.path;
            f.size = l.size;
            f.modified = l.modified;
            added.append(f);
        }
    return {changed, learnNewFiles(card, added, -1)};
}

// The journal's line for files of the card its copies do not hold since
// they were made: `what` became of them (learnt, or changed), `so` says what
// their copies are worth now.
void tellCardFiles(const FollowUpContext &context, const QString &roll, const QStringList &paths, const QString &what,
                   const QString &so)
{
    if (paths.isEmpty())
        return;
    log(context, LogEntry::Level::error,
        roll + QStringLiteral(" : ") + QString::number(paths.size()) + QStringLiteral(" fichier(s) ") + what
            + QStringLiteral(" sur la carte depuis sa copie (") + paths.mid(0, 3).join(QStringLiteral(", "))
            + (paths.size() > 3 ? QStringLiteral("…") : QString()) + QStringLiteral(") : ") + so
            + QStringLiteral(", la carte n'est pas prête à formater. Relancez la copie de la carte pour les sécuriser."),
        QStringLiteral("Carte modifiée"));
}
void tellNewFiles(const FollowUpContext &context, const QString &roll, const QStringList &learnt)
{
    tellCardFiles(context, roll, learnt, QStringLiteral("nouveau(x)"), QStringLiteral("pas encore sécurisé(s)"));
}
void tellChangedFiles(const FollowUpContext &context, const QString &roll, const QStringList &changed)
{
    tellCardFiles(context, roll, changed, QStringLiteral("modifié(s)"),
                  QStringLiteral("ses copies n'en portent plus les octets"));
}

// What the card's copies lie on once the new copy is proven: the new folder
// and the copy it read (read through and matched by this copy) on the disks
// read now (`now`: the new folder, then each copy's); every other copy keeps
// its record, brought to this reading when the disk under its folder now is
// positively the drive it was recorded on. A disk that did not answer leaves
// the copy it holds as it was recorded.
void placeCopies(CardOffload &card, int added, int source, const QList<DiskIdentity> &now)
{
    card.setDiskOf(added, now.value(0));
    for (int i = 0; i < added; ++i) {
        const DiskIdentity read = now.value(i + 1);
        const bool answered = !(read.isEmpty() || (!read.isKnown() && read.why == DiskReading::notAnswering()));
        if (i == source ? answered : sameDrives(card.diskOf(i), read))
            card.setDiskOf(i, read);
    }
}

// The copy `added` lies with another: why, for the journal and the job.
std::optional<DiskComparison> sharedWith(const CardOffload &card, int added)
{
    for (int i = 0; i < added; ++i) {
        const DiskComparison c = compareDisks(card.diskOf(added), card.diskOf(i));
        if (!c.apart())
            return c;
    }
    return std::nullopt;
}

// What the copy's thread did: the source it read (a destination, -1 for
// the card) and the engine's outcome.
struct Copied
{
    int source = -1;
    OffloadOutcome outcome;
    QStringList leftOut; // files of the card the copy read does not prove
    // The card as listed when its drive was in but the copy read a copy.
    std::optional<QList<CardReading::Listed>> cardNow;
};

// The journal's line for the files of the card a copy read from a copy
// left out.
void tellLeftOut(const FollowUpContext &context, const QString &roll, const QString &chosenName,
                 const QStringList &leftOut)
{
    if (leftOut.isEmpty())
        return;
    log(context, LogEntry::Level::warn,
        roll + QStringLiteral(" : ") + QString::number(leftOut.size())
            + QStringLiteral(" fichier(s) non copié(s) sur ") + chosenName + QStringLiteral(" (")
            + leftOut.mid(0, 3).join(QStringLiteral(", ")) + (leftOut.size() > 3 ? QStringLiteral("…") : QString())
            + QStringLiteral(") : la copie lue n'en porte pas les octets de la carte. Relancez la copie de la carte "
                             "pour les sécuriser."),
        QStringLiteral("Copie partielle"));
}

void finishJob(const FollowUpContext &context, const QPointer<JobRecord> &job, const QUuid &cardID,
               const QString &chosenName, const QString &folder, const Copied &copied,
               const QList<DiskIdentity> &now)
{
    const int source = copied.source;
    const OffloadOutcome &outcome = copied.outcome;
    // Whatever became of the copy, the job no longer writes there.
    if (context.store)
        context.store->updateCard(cardID, [&folder](CardOffload &c) { c.writingTo.removeAll(folder); });
    if (!job)
        return;
    job->setFinished(outcome.finished);
    job->setErrors(outcome.errors);
    if (outcome.cancelled) {
        job->setState(JobState::cancelled);
        return;
    }
    const std::optional<CardOffload> card = context.store ? context.store->card(cardID) : std::nullopt;
    const int required = card ? CardReview::requiredCopiesFor(*context.store, cardID) : 1;
    // The card as the copy would leave it: what was read of the source, and
    // the new folder with a proof of each file read back there.
    CardOffload wouldBe = card.value_or(CardOffload());
    const int k0 = int(wouldBe.destinationPaths.size());
    QSet<QString> asked;
    for (const OffloadedFile &f : std::as_const(wouldBe.files))
        if (askedFor(f, source))
            asked.insert(f.relativePath);
    recordSource(wouldBe, source, outcome);
    recordCopy(wouldBe, folder, outcome, source);
    // The lines of the files the new folder does not prove, and of those the
    // source no longer holds as the card does.
    QList<QPair<QString, CopyProof>> taken;
    int failed = 0;
    for (const OffloadedFile &f : std::as_const(wouldBe.files)) {
        if (!asked.contains(f.relativePath) || f.hash.isEmpty() || MHLHistory::isInsideHistory(f.relativePath))
            continue;
        const std::optional<CopyProof> there = f.proofOn(k0);
        if (!there || !there->proves()) {
            ++failed;
            taken.append({f.relativePath, there.value_or(CopyProof{k0, ProofHow::failed, ProofWhy::missing, {}, {}})});
        }
        if (const std::optional<CopyProof> read = f.proofOn(source); read && !read->proves())
            taken.append({f.relativePath, *read});
    }
    QStringList names = card ? CardReview::destinationNames(*card, CardReview::productionOf(*context.store, cardID))
                             : QStringList();
    names.append(chosenName);
    const QStringList drift = outcome.files.isEmpty() ? QStringList() : CardReview::findingLines(taken, names);
    // An engine that refused to start read nothing: no file is to blame.
    if (outcome.files.isEmpty())
        failed = 0;
    const bool success = card && outcome.errors.isEmpty() && !outcome.files.isEmpty() && outcome.allVerified()
                         && failed == 0;
    if (success) {
        bool gained = false;
        int most = 0;
        QStringList learnt;
        QStringList changed;
        std::optional<DiskComparison> shared;
        context.store->updateCard(cardID, [&](CardOffload &c) {
            QList<int> before;
            for (const OffloadedFile &f : std::as_const(c.files))
                before.append(c.copiesOf(f));
            const int added = int(c.destinationPaths.size());
            placeCopies(c, added, source, now);
            recordSource(c, source, outcome);
            recordCopy(c, folder, outcome, source);
            shared = sharedWith(c, added);
            for (qsizetype i = 0; i < c.files.size(); ++i) {
                const int now = c.copiesOf(c.files.at(i));
                gained = gained || now > before.value(i);
                most = std::max(most, now);
            }
            if (source < 0)
                learnt = learnNewFiles(c, outcome.files + outcome.appeared, added);
            else if (copied.cardNow)
                std::tie(changed, learnt) = followListedCard(c, *copied.cardNow, outcome.finished);
            c.settle(required);
        });
        tellChangedFiles(context, card->roll, changed);
        tellNewFiles(context, card->roll, learnt);
        tellLeftOut(context, card->roll, chosenName, copied.leftOut);
        const JobRecord::Batch batch(job);
        job->setState(JobState::complete);
        job->setProgress(1.0);
        const QString files = QString::number(outcome.files.size()) + QStringLiteral(" fichiers · ");
        if (gained) {
            job->setDetail(files + QStringLiteral("copie ") + QString::number(most) + QStringLiteral(" ajoutée"));
            log(context, LogEntry::Level::ok,
                card->roll + QStringLiteral(" : copie supplémentaire vérifiée sur ") + chosenName + QStringLiteral("."),
                QStringLiteral("Copie ajoutée"));
        } else if (shared && shared->relation == DiskComparison::Relation::undecided) {
            // Copies count by disk told apart: one the station cannot tell
            // from a disk that already holds the card may be lost with it.
            job->setDetail(files + QStringLiteral("copie faite, mais ") + shared->why + QStringLiteral(" : ")
                           + QString::number(most) + QStringLiteral(" copie(s), pas une de plus"));
            log(context, LogEntry::Level::warn,
                card->roll + QStringLiteral(" : copie supplémentaire vérifiée, mais ")
                    + undecidedDiskLine(chosenName, shared->why) + QLatin1Char('.'),
                QStringLiteral("Disque non distinct"));
        } else {
            // Copies count by disk: one more folder on a disk that already
            // holds the card is lost with it.
            job->setDetail(files + QStringLiteral("copie faite sur un disque qui en porte déjà une : ")
                           + QString::number(most) + QStringLiteral(" copie(s), pas une de plus"));
            log(context, LogEntry::Level::warn,
                card->roll + QStringLiteral(" : copie supplémentaire vérifiée sur ") + chosenName
                    + QStringLiteral(", mais ce disque porte déjà une copie de la carte : elle ne compte pas en plus."),
                QStringLiteral("Même disque"));
        }
        return;
    }
    // The new folder is not added; what the copy read of its source is kept
    // all the same: a copy found different from the card, or copies of what
    // the card no longer gives, no longer count.
    QStringList learnt;
    QStringList changed;
    if (card)
        context.store->updateCard(cardID, [&](CardOffload &c) {
            if (source >= 0) {
                recordSource(c, source, outcome);
                if (copied.cardNow)
                    std::tie(changed, learnt) = followListedCard(c, *copied.cardNow, outcome.finished);
            } else {
                changedOnCard(c, outcome);
                learnt = learnNewFiles(c, outcome.files + outcome.appeared, -1);
            }
            c.settle(required);
        });
    tellChangedFiles(context, card ? card->roll : QString(), changed);
    tellNewFiles(context, card ? card->roll : QString(), learnt);
    const QStringList errors = outcome.errors + drift;
    // A copy refused with every file proven failed for another reason (its
    // history, the engine's refusal): the count of files would say nothing.
    const QString detail = failed > 0 || errors.isEmpty()
                               ? QString::number(failed) + QStringLiteral(" fichier(s) en échec : copie non ajoutée")
                               : QString::number(errors.size()) + QStringLiteral(" erreur(s) : copie non ajoutée");
    {
        const JobRecord::Batch batch(job);
        job->setErrors(errors);
        job->setState(JobState::failed);
        job->setDetail(detail);
    }
    const QString roll = card ? card->roll : QString();
    log(context, LogEntry::Level::error, roll + QStringLiteral(" · copie supplémentaire : ") + detail,
        QStringLiteral("Copie"));
    // The journal says why, as a card's verdict does: the operator reads
    // there what to mend before asking again.
    if (context.log)
        for (const QString &e : errors.mid(0, 20))
            context.log->add(LogEntry::Level::error, QStringLiteral("  ") + e);
}

// The card in its folder as it is now, listed as every copy of it lists it,
// when it can be listed.
std::optional<QList<CardReading::Listed>> cardListing(const CardOffload &card, const QStringList &ignore)
{
    const std::optional<QString> folder = cardFolder(card);
    if (!folder)
        return std::nullopt;
    OffloadRequest request;
    request.sourceRoot = *folder;
    request.ignore = ignore;
    QStringList warnings;
    QStringList errors;
    QList<CardReading::Listed> now;
    try {
        for (const OffloadEngine::SourceEntry &e : OffloadEngine::scan(request, warnings, errors))
            now.append({e.relative, e.size, e.modified});
    } catch (const EngineError &) {
        return std::nullopt;
    }
    // A walk that could not read all of the card says nothing of what it
    // missed.
    if (!errors.isEmpty())
        return std::nullopt;
    return now;
}

// On the copy's thread: the first source whose disk is there, the chosen
// folder's disk checked, then the copy. `cardDisk`: the disk under the
// card, when its drive was found in, read on its own lane beforehand (the
// card is read here only when it is the source); `cardNow`: its listing
// then, when it was in but no source.
Copied copyFromFirstPresent(const CardOffload &card, const QList<int> &sources, const Project &production,
                            const Disks &disks, OffloadEngine &engine, const QString &folder,
                            const QString &chosen, const std::optional<DiskIdentity> &cardDisk,
                            const std::optional<QList<CardReading::Listed>> &cardNow,
                            const OffloadEngine::ProgressFunction &progress)
{
    Copied out;
    out.outcome.started = out.outcome.finished = clock().now();
    if (const std::optional<QString> why = DiskPresence::problemOf(chosen, production, disks)) {
        out.outcome.errors.append(*why);
        return out;
    }
    // A copy on the card's own drive (another of its partitions) is lost
    // with the card when it is formatted: it is refused, as the checks
    // before an offload refuse a destination on the source.
    if (cardDisk) {
        const DiskIdentity there = disks.identify(chosen, cardDisk->reading);
        if (compareDisks(there, *cardDisk).relation == DiskComparison::Relation::same) {
            out.outcome.errors.append(QStringLiteral("« ") + CopyToJob::chosenName(chosen, production)
                                      + QStringLiteral(" » est sur le disque de la carte : une copie là serait perdue avec elle."));
            return out;
        }
    }
    QStringList absent;
    for (int i : sources) {
        const QString path = i >= 0 ? PathRules::standardized(card.destinationPaths.value(i))
                                    : PathRules::standardized(card.sourcePath);
        std::optional<QString> why =
            i >= 0 ? DiskPresence::problemOf(path, production, disks) : std::optional<QString>();
        if (i < 0 && QFileInfo(path).isDir() && !cardIsThere(card))
            why = QStringLiteral("carte absente ou modifiée");
        if (why || !QFileInfo(path).isDir()) {
            absent.append((i >= 0 ? QStringLiteral("copie ") + QString::number(i + 1) : QStringLiteral("la carte"))
                          + QStringLiteral(" : ") + why.value_or(path + QStringLiteral(" introuvable")));
            continue;
        }
        out.source = i;
        const OffloadRequest request = requestFor(card, production, path, i, folder, chosen);
        if (i >= 0)
            out.cardNow = cardNow;
        if (request.only)
            for (const OffloadedFile &f : card.files)
                if (!request.only->contains(f.relativePath) && !MHLHistory::isInsideHistory(f.relativePath))
                    out.leftOut.append(f.relativePath);
        out.outcome = engine.run(request, progress);
        // The card read: a file whose size or time is no longer the
        // record's has changed, whether or not the copy got to its bytes
        // (a write refused on the new folder gives the file up unread).
        if (i < 0) {
            OffloadRequest recorded;
            recorded.sourceRoot = path;
            recorded.skip = card.files;
            for (const QString &changed : OffloadEngine::changedOnCard(recorded))
                if (!out.outcome.changedOnCard.contains(changed))
                    out.outcome.changedOnCard.append(changed);
        }
        // The new folder counts only where its history, just sealed, vouches
        // for it, as a re-verification would read it.
        SealedHistories::holdTo(request, out.outcome);
        return out;
    }
    out.outcome.errors.append(QStringLiteral("Aucune copie que la carte prouve entière n'est là pour être lue")
                              + (absent.isEmpty() ? QStringLiteral(".")
                                                  : QStringLiteral(" (") + absent.join(QStringLiteral(" ; "))
                                                        + QStringLiteral(").")));
    return out;
}

void startCopy(const FollowUpContext &context, const QPointer<JobRecord> &job, const CardOffload &card,
               const QList<int> &sources, const QString &folder, const QString &chosen,
               const std::optional<DiskIdentity> &cardDisk, const std::optional<QList<CardReading::Listed>> &cardNow,
               const QSet<TaskResource> &needs, std::function<void()> done)
{
    {
        const JobRecord::Batch batch(job);
        job->setState(JobState::running);
        job->setStarted(clock().now());
        job->setDestinations({folder});
    }
    const Project production = CardReview::productionOf(*context.store, card.id);
    const QString chosenName = CopyToJob::chosenName(chosen, production);
    auto engine = std::make_shared<OffloadEngine>();
    auto box = std::make_shared<ProgressBox>();

    // The job controls only raise the job's flag; this engine is the job's
    // own, so the flag is carried to it from here.
    auto passCancel = [job, engine] {
        if (job && job->cancelRequested)
            engine->cancel();
    };
    auto *watch = new QTimer(job);
    watch->setInterval(std::max(10, context.pollMs));
    QObject::connect(watch, &QTimer::timeout, watch, passCancel);
    watch->start();
    passCancel();

    auto deliver = std::make_shared<std::function<void()>>();
    *deliver = [box, job] {
        std::optional<OffloadProgress> newest;
        {
            std::lock_guard<std::mutex> lock(box->mutex);
            newest.swap(box->latest);
            box->posted = false;
        }
        if (newest && job && job->state() == JobState::running)
            apply(job, *newest);
    };
    OffloadEngine::ProgressFunction progress = [box, deliver](const OffloadProgress &p) {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(box->mutex);
            box->latest = p;
            if (!box->posted)
                post = box->posted = true;
        }
        if (post)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [deliver] { (*deliver)(); },
                                      Qt::QueuedConnection);
    };

    const QUuid cardID = card.id;
    // The disks under the new folder and under the card's copies, read
    // together off the main thread once the copy is done; one that does not
    // answer leaves its copy's record as it was.
    const QStringList placed = QStringList{folder} + card.destinationPaths;
    auto finish = [context, job, deliver, needs, cardID, chosenName, folder, watch, placed,
                   done = std::move(done)](const Copied &copied) {
        (*deliver)(); // the last report came before the outcome
        if (job)
            watch->deleteLater();
        // The disks are given back once they are read.
        const auto conclude = [context, job, cardID, chosenName, folder, copied, needs,
                               done](const QList<DiskIdentity> &now) {
            if (ResourceGate *gate = context.gate)
                gate->release(needs);
            finishJob(context, job, cardID, chosenName, folder, copied, now);
            if (done)
                done();
        };
        if (copied.outcome.cancelled || !context.disks || !context.receiver) {
            conclude({});
            return;
        }
        DiskReading::identify(context.disks, placed, context.receiver, conclude, diskReadTimeoutMs);
    };
    // The card names the folder being written, on disk, before the first
    // byte: a copy or a sealing cut short there is mended at the next launch
    // whatever the card's status.
    context.store->updateCard(cardID, [&folder](CardOffload &c) {
        if (!c.writingTo.contains(folder))
            c.writingTo.append(folder);
    });
    const std::shared_ptr<const Disks> disks = context.disks ? context.disks : std::make_shared<SystemDisks>();
    context.store->saveThen(context.receiver, [context, engine, card, sources, production, disks, folder, chosen,
                                               cardDisk, cardNow, progress, finish](bool) {
        context.work->run(
            context.receiver,
            [engine, card, sources, production, disks, folder, chosen, cardDisk, cardNow, progress] {
                return copyFromFirstPresent(card, sources, production, *disks, *engine, folder, chosen, cardDisk,
                                            cardNow, progress);
            },
            [finish](const WorkResult<Copied> &result) {
                if (result.value) {
                    finish(*result.value);
                    return;
                }
                Copied failed;
                failed.outcome.started = failed.outcome.finished = clock().now();
                failed.outcome.errors.append(QStringLiteral("La copie s’est arrêtée : ") + result.error
                                             + QStringLiteral("."));
                finish(failed);
            },
            [engine] { engine->cancel(); });
    });
}

} // namespace

void waitForDisks(const FollowUpContext &context, const QPointer<JobRecord> &jobGuard, const CardOffload &taken,
                  const QList<int> &sources, const QString &source, const QString &folder, const QString &chosen,
                  const std::optional<DiskIdentity> &cardDisk,
                  const std::optional<QList<CardReading::Listed>> &cardNow, std::function<void()> done);

QString chosenName(const QString &chosen, const Project &production)
{
    const QString folder = PathRules::standardized(chosen);
    for (const DestinationConfig &d : production.destinations) {
        const QString root = PathRules::standardized(d.path);
        if (d.label.isEmpty() || !PathRules::isSameOrInside(folder, root))
            continue;
        return folder == root ? d.label : d.label + folder.mid(root.size());
    }
    return QFileInfo(folder).fileName();
}

QString copyFolder(const QString &firstCopy, const QString &chosen, const Project &production)
{
    const QString source = PathRules::standardized(firstCopy);
    std::optional<QString> below;
    for (const DestinationConfig &d : production.destinations) {
        const std::optional<QString> rel = OffloadEngine::relative(source, PathRules::standardized(d.path));
        if (rel && !rel->isEmpty()) {
            below = rel;
            break;
        }
    }
    const QString relative = below ? *below : QFileInfo(source).fileName();
    return QDir::cleanPath(PathRules::standardized(chosen) + QLatin1Char('/') + relative);
}

void recordCopy(CardOffload &card, const QString &folder, const OffloadOutcome &outcome, int source)
{
    const int k0 = int(card.destinationPaths.size());
    card.destinationPaths.append(folder);
    card.mhlFiles.append(outcome.mhlFiles);
    const QHash<QString, const OffloadedFile *> copied = byPath(outcome.files);
    for (OffloadedFile &f : card.files) {
        // The copy was read from the card's path on its source, and is read
        // back at the card's path below the new folder by the one reader of
        // copies (a copy that had to go under a conflict name proves
        // nothing there). What was read back is held against the checksum
        // the card recorded.
        const QString read = source >= 0 ? f.relativePath : f.sourceRelativePath.value_or(f.relativePath);
        const OffloadedFile *o = copied.value(read);
        const std::optional<CopyProof> back = o ? o->proofOn(0) : std::nullopt;
        if (!back)
            continue;
        CopyProof proof = *back;
        proof.destination = k0;
        f.prove(proof);
        f.setPathOn(k0, o->pathOn(0));
    }
    card.recountClips();
}

QList<int> sourcesOf(const CardOffload &card)
{
    QList<int> out;
    // The card itself first, when its files kept their names on the copies:
    // a copy may have decayed since it was proven.
    const bool renamed = std::any_of(card.files.cbegin(), card.files.cend(),
                                     [](const OffloadedFile &f) { return f.sourceRelativePath.has_value(); });
    if (!renamed && !card.sourcePath.isEmpty() && !card.files.isEmpty())
        out.append(-1);
    // A copy speaks for the card when it proves every file the card secured.
    for (int i = 0; i < card.destinationPaths.size(); ++i) {
        const bool whole = std::all_of(card.files.cbegin(), card.files.cend(), [i](const OffloadedFile &f) {
            return !isSecured(f.status) || f.verifiedDestinations.contains(i);
        });
        if (whole && !card.files.isEmpty())
            out.append(i);
    }
    return out;
}

void run(const FollowUpContext &context, WorkflowRun *run, JobRecord *job, std::function<void()> done)
{
    const std::optional<CardOffload> card = run && context.store ? context.store->card(run->cardID) : std::nullopt;
    auto skip = [&](const QString &reason) {
        if (context.skip)
            context.skip(job, reason);
        if (done)
            done();
    };
    if (!card || card->destinationPaths.isEmpty() || !job->copyTarget || !context.gate) {
        skip(QStringLiteral("carte ou destination introuvable"));
        return;
    }
    // Read from a copy the card proves whole (or from the card itself); the
    // layout below the chosen folder is the card's copies' own.
    const QList<int> sources = sourcesOf(*card);
    if (sources.isEmpty()) {
        skip(QStringLiteral("aucune copie que la carte prouve entière"));
        return;
    }
    const QString firstCopy = PathRules::standardized(card->destinationPaths.first());
    const QString chosen = PathRules::standardized(job->copyTarget->toLocalFile());
    const QString folder = copyFolder(firstCopy, chosen, CardReview::productionOf(*context.store, card->id));
    const QPointer<JobRecord> jobGuard(job);
    const CardOffload taken = *card;
    // Compared as real folders (off the main thread: reading a folder may
    // hang on a disk that does not answer): a link or another spelling of a
    // copy is that copy. The chosen folder is read first, on its own disk's
    // lane, for as long as it takes: the copy waits for it anyway.
    // Then each copy and the card, each on its own disk's lane, in bounded
    // time: a copy whose disk does not answer is compared as it was
    // recorded, and holds no copy elsewhere waiting (were it that folder
    // after all, its disk is not told apart from the new one, and the two
    // never count as two copies), nor is it read while another copy will
    // do; a card that does not answer is neither read nor taken to be in, as
    // the checks before an offload take a source that does not answer. The
    // disk under the card is read here too: the copy's thread, which may
    // start long after, never reads a card it does not copy from.
    const QStringList copies = card->destinationPaths;
    const bool cardFolderKnown = !card->sourcePath.isEmpty();
    struct Looked
    {
        QString real;                         // a copy's real folder
        bool answered = true;                 // its disk answered in time
        bool cardHere = false;                // the card is there as recorded
        std::optional<DiskIdentity> cardDisk; // its drive is in (some file of it as recorded): its disk
        // Its drive in but the card not as recorded: its listing, taken
        // now, while the card answers (the copy then reads a copy, and
        // never waits for the card).
        std::optional<QList<CardReading::Listed>> cardNow;
    };
    const std::shared_ptr<const Disks> disks = context.disks;
    const auto laneOf = [disks](const QString &path) {
        return disks ? disks->laneOf(path) : DiskReading::laneOf(path);
    };
    QStringList lanes;
    for (const QString &d : copies)
        lanes.append(laneOf(d));
    if (cardFolderKnown)
        lanes.append(laneOf(PathRules::standardized(card->sourcePath)));
    const std::shared_ptr<const Disks> reader = disks ? disks : std::make_shared<SystemDisks>();
    const QString reading = Disks::newReading();
    const std::function<void(const QString &, const QList<Looked> &)> decide =
        [context, jobGuard, taken, sources, folder, chosen, copies, done = std::move(done)](
            const QString &real, const QList<Looked> &looked) mutable {
            if (!jobGuard) {
                if (done)
                    done();
                return;
            }
            const bool already = std::any_of(looked.cbegin(), looked.cbegin() + copies.size(),
                                             [&real](const Looked &l) { return l.real == real; });
            if (already) {
                if (context.skip)
                    context.skip(jobGuard, QStringLiteral("cette destination est déjà une copie de la carte"));
                if (done)
                    done();
                return;
            }
            const Looked cardLooked = looked.size() > copies.size() ? looked.last() : Looked();
            QList<int> readable = sources;
            if (!cardLooked.cardHere)
                readable.removeAll(-1);
            // A copy whose disk did not answer is read only when no other is
            // there: the copy does not wait for it while another will do.
            std::stable_partition(readable.begin(), readable.end(),
                                  [&looked](int i) { return i < 0 || looked.value(i).answered; });
            if (readable.isEmpty()) {
                if (context.skip)
                    context.skip(jobGuard, QStringLiteral("ni la carte ni une copie que la carte prouve entière"));
                if (done)
                    done();
                return;
            }
            const QString source = readable.first() >= 0
                                       ? PathRules::standardized(taken.destinationPaths.value(readable.first()))
                                       : PathRules::standardized(taken.sourcePath);
            waitForDisks(context, jobGuard, taken, readable, source, folder, chosen, cardLooked.cardDisk,
                         cardLooked.cardNow, std::move(done));
        };
    DiskReading::run<QString>(
        context.receiver, laneOf(folder), [folder] { return PathRules::realFolder(folder); },
        [context, copies, taken, lanes, reader, reading, decide](const QString &real) {
            const qsizetype n = copies.size();
            DiskReading::each<Looked>(
                context.receiver, lanes,
                [copies, taken, n, reader, reading](qsizetype i) {
                    Looked looked;
                    if (i < n) {
                        looked.real = PathRules::realFolder(copies.at(i));
                        return looked;
                    }
                    looked.cardHere = cardIsThere(taken);
                    if (cardDriveIsIn(taken)) {
                        looked.cardDisk = reader->identify(PathRules::standardized(taken.sourcePath), reading);
                        if (!looked.cardHere)
                            looked.cardNow = cardListing(taken, Poste::ignorePatterns());
                    }
                    return looked;
                },
                [real, decide](const QList<Looked> &looked) { decide(real, looked); }, diskReadTimeoutMs,
                [copies, n](qsizetype i) {
                    Looked looked;
                    looked.answered = false;
                    if (i < n)
                        looked.real = PathRules::standardized(copies.at(i));
                    return looked;
                });
        });
}

void waitForDisks(const FollowUpContext &context, const QPointer<JobRecord> &jobGuard, const CardOffload &taken,
                  const QList<int> &sources, const QString &source, const QString &folder, const QString &chosen,
                  const std::optional<DiskIdentity> &cardDisk,
                  const std::optional<QList<CardReading::Listed>> &cardNow, std::function<void()> done)
{
    if (!context.gate) {
        if (done)
            done();
        return;
    }
    context.gate->acquireDisks(context.disks, {source, folder}, jobGuard,
                               [context, jobGuard, taken, sources, folder, chosen, cardDisk, cardNow,
                                done = std::move(done)](
                                   bool granted, const QSet<TaskResource> &needs, const QList<DiskIdentity> &) mutable {
        if (granted && !jobGuard) {
            if (ResourceGate *gate = context.gate)
                gate->release(needs);
        }
        if (!granted || !jobGuard) {
            if (jobGuard) {
                jobGuard->setState(JobState::cancelled);
                jobGuard->setFinished(clock().now());
            }
            if (done)
                done();
            return;
        }
        startCopy(context, jobGuard, taken, sources, folder, chosen, cardDisk, cardNow, needs, std::move(done));
    });
}

} // namespace ravesk::CopyToJob
