// The backup job: waiting for the disks, the engine on a worker thread with
// its progress carried to the main thread, and the end of the backup with
// the ready-to-format verdict.

#include "workflow/WorkflowCenter.h"

#include "engine/CopyReader.h"
#include "engine/DestinationWatch.h"
#include "engine/EngineError.h"
#include "engine/MHLVerifier.h"

#include "model/AppLog.h"
#include "model/ClipBuilder.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Poste.h"
#include "platform/Clock.h"
#include "platform/Disks.h"
#include "platform/FileSystemFlush.h"
#include "platform/Preferences.h"
#include "platform/SoundPlayer.h"
#include "platform/VolumeEjector.h"
#include "workflow/AttemptDestinations.h"
#include "workflow/BackupVerdict.h"
#include "workflow/CardReview.h"
#include "workflow/ClipMerge.h"
#include "workflow/DiskPresence.h"
#include "workflow/FollowUpContext.h"
#include "workflow/PathRules.h"
#include "workflow/Preflight.h"
#include "workflow/SealedHistories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

namespace ravesk {

namespace {

// Once a backup has ended and its card holds its files: the run drops its
// own lists of them.
void forgetFileLists(WorkflowRun *run)
{
    // The card holds the files now, with their proofs; the jobs screen and a
    // relaunch read them there. The run keeps no list of its own: not the
    // outcome's, not the engine's records of what it secured (the engine of
    // the next attempt starts empty anyway), not the earlier attempt's. An
    // ended run then weighs the same whatever the size of its card.
    //
    // Lists are emptied by assigning an empty one: clear() on a list whose
    // data is shared (with the library's card, with the engine's records)
    // makes a new empty block of the same capacity, which stays.
    const bool whole = !run->outcome() || run->outcome()->notReached.isEmpty();
    if (run->outcome()) {
        OffloadOutcome kept = *run->outcome();
        kept.files = {};
        kept.notReached = {};
        kept.movedAside = {};
        run->setOutcome(kept);
    }
    // What the run lets go of here (the engine's records, the earlier
    // attempt's list, the last report's names: tens of thousands of entries
    // for a large card) takes milliseconds to free: it is freed on a thread
    // of its own, not in the window's time.
    struct Dropped
    {
        std::shared_ptr<OffloadEngine> engine;
        QList<OffloadedFile> skip;
        QStringList names;
    };
    Dropped dropped{std::exchange(run->engine, std::make_shared<OffloadEngine>()), std::exchange(run->request.skip, {}),
                    {}};
    // The jobs screen lists an ended copy's files from the card; the last
    // report keeps its own names only for a copy cut short, whose card lacks
    // the files never reached. The states stay (a byte a file): they still
    // tell what this attempt copied and what it found already secured.
    if (JobRecord *backup = run->backup(); backup && whole && backup->snapshot()) {
        OffloadProgress last = *backup->snapshot();
        dropped.names = std::exchange(last.fileNames, {});
        backup->setSnapshot(last);
    }
    std::thread([dropped = std::move(dropped)]() mutable { dropped = {}; }).detach();
}

// What a copy moved aside by this attempt takes from the library: another
// record that counted a copy at that path in that folder (an earlier
// offload of the card, which the card's new bytes now replace there) no
// longer has it, and its counts and status follow. One journal line per
// record that lost copies.
QStringList withdrawMovedCopies(LibraryStore &store, const QUuid &cardID, const QStringList &destinations,
                                const QList<OffloadOutcome::MovedCopy> &moved)
{
    if (moved.isEmpty())
        return {};
    QHash<QString, QSet<QString>> gone; // folder -> paths
    for (const OffloadOutcome::MovedCopy &m : moved)
        if (m.destination >= 0 && m.destination < destinations.size())
            gone[PathRules::standardized(destinations.at(m.destination))].insert(m.path);
    QStringList lines;
    for (const CardOffload &other : store.allCards()) {
        if (other.id == cardID)
            continue;
        QList<QPair<int, QString>> hit; // destination index, folder
        for (int j = 0; j < other.destinationPaths.size(); ++j) {
            const QString folder = PathRules::standardized(other.destinationPaths.at(j));
            if (gone.contains(folder))
                hit.append({j, folder});
        }
        if (hit.isEmpty())
            continue;
        QStringList lost;
        const int required = CardReview::requiredCopiesFor(store, other.id);
        store.updateCard(other.id, [&](CardOffload &card) {
            for (OffloadedFile &f : card.files)
                for (const auto &[j, folder] : std::as_const(hit))
                    if (f.verifiedDestinations.contains(j) && gone.value(folder).contains(f.pathOn(j))) {
                        f.prove({j, ProofHow::failed, ProofWhy::differs, {}, clock().now()});
                        lost.append(f.relativePath);
                    }
            if (!lost.isEmpty())
                card.settle(required);
        });
        QStringList names = lost;
        names.removeDuplicates();
        if (!lost.isEmpty())
            lines.append(other.roll + QStringLiteral(" : ") + QString::number(lost.size())
                         + QStringLiteral(" copie(s) mise(s) de côté par un nouveau déchargement de la carte, qui a changé depuis (")
                         + names.mid(0, 3).join(QStringLiteral(", ")) + (names.size() > 3 ? QStringLiteral("…") : QString())
                         + QStringLiteral(") : elles ne comptent plus pour ce déchargement."));
    }
    return lines;
}

} // namespace

// One engine attempt of a backup. The engine's threads leave each report in
// `latest` and post a delivery to the main thread only when none is pending
// or resting; the main thread takes the newest report, at most once per
// progress interval. The engine never waits for the main thread, and a slow
// main thread skips reports instead of queueing them.
struct WorkflowCenter::Attempt
{
    std::mutex mutex;
    std::optional<OffloadProgress> latest;
    bool posted = false;
    bool closed = false; // main thread only: the backup of this attempt ended
    // The disks under the run's target folders, read as the copy began: what
    // a copy cut short by the end of the application records.
    std::optional<QList<DiskIdentity>> startDisks;

    // Main thread only. What the attempt holds at the gate, by folder (the
    // card's, then each destination's as the engine numbers them), and of
    // it what it still holds.
    QList<QSet<TaskResource>> parts;
    QSet<TaskResource> holding;
    QStringList targets;
    QSet<int> cleaning; // destinations let go, their temporary files being removed
    QSet<int> gone;     // destinations let go and given back
    bool engineRunning = true;
    // Cancelled while the engine was still held by a disk: the job ended
    // without it, and its late outcome is dropped.
    bool endedEarly = false;

    // The backup of this attempt ends: the last report left in the box.
    std::optional<OffloadProgress> close()
    {
        closed = true;
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(latest, std::nullopt);
    }
};

void WorkflowCenter::launchBackup(WorkflowRun *run)
{
    JobRecord *backup = run ? run->backup() : nullptr;
    if (!backup)
        return;
    // Only the disks this attempt writes to are waited for.
    const QStringList paths = QStringList{run->source.toLocalFile()}
                              + AttemptDestinations::narrowed(run->request, attemptFolders(run)).destinations;
    backup->cancelRequested = false;
    // This attempt's meters start from nothing: an earlier attempt's
    // counters (a disk left out now, full there) would show until the
    // engine's first report, which comes only once the card is read again.
    if (backup->snapshot()) {
        OffloadProgress fresh;
        fresh.totalBytes = backup->snapshot()->totalBytes;
        fresh.totalFiles = backup->snapshot()->totalFiles;
        fresh.verifiedBytes = QList<qint64>(run->request.destinations.size(), 0);
        backup->setSnapshot(fresh);
    }

    QPointer<WorkflowRun> runGuard(run);
    QPointer<JobRecord> jobGuard(backup);
    m_gate.acquireDisks(m_disks, paths, backup, [this, runGuard, jobGuard](bool granted, const QSet<TaskResource> &needs,
                                                                           const QList<DiskIdentity> &read) {
        if (!runGuard || !jobGuard) {
            if (granted)
                m_gate.release(needs);
            return;
        }
        if (granted) {
            runGuard->heldResources = needs;
            runGuard->heldByFolder.clear();
            for (const DiskIdentity &d : read)
                runGuard->heldByFolder.append(TaskResource::on(d).intersect(needs));
            startBackupEngine(runGuard, jobGuard);
            return;
        }
        jobGuard->setState(JobState::cancelled);
        jobGuard->setDetail(QStringLiteral("annulé avant de démarrer"));
        for (JobRecord *job : runGuard->jobs())
            if (job->state() == JobState::waiting)
                job->setState(JobState::cancelled);
        m_store->updateCard(runGuard->cardID, [](CardOffload &card) { card.status = CardStatus::cancelled; });
    });
}

void WorkflowCenter::startBackupEngine(WorkflowRun *run, JobRecord *backup)
{
    JobRecord *source = run->firstJob(JobKind::sourceVerify);
    // An earlier attempt's measure joins this one's at its end; meanwhile the
    // job shows only the live speed.
    const std::optional<double> s = backup->measuredSeconds();
    run->earlierSeconds = s && *s > 0 ? *s : 0;
    backup->setMeasuredSeconds(std::nullopt);
    backup->setAverageSpeed(std::nullopt);
    backup->setState(JobState::running);
    if (!backup->started())
        backup->setStarted(clock().now());
    backup->setFinished(std::nullopt);
    backup->setErrors({});
    backup->resetSpeed();
    if (source)
        source->setState(JobState::waiting);
    saveAttemptStart(run);

    auto attempt = std::make_shared<Attempt>();
    m_attempts.insert(run, attempt);
    attempt->parts = run->heldByFolder;
    attempt->holding = run->heldResources;

    const std::shared_ptr<OffloadEngine> engine = run->engine;
    // The engine sees only the folders this attempt writes to; its reports
    // and outcome are numbered back by the card's folders.
    const QList<int> kept = attemptFolders(run);
    const int folders = int(run->request.destinations.size());
    const OffloadRequest request = AttemptDestinations::narrowed(run->request, kept);
    const QPointer<WorkflowCenter> centerGuard(this);
    const QPointer<WorkflowRun> runGuard(run);
    attempt->targets = request.destinations;
    engine->setLetGo([attempt, centerGuard, runGuard](int k) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [attempt, centerGuard, runGuard, k] {
                if (centerGuard)
                    centerGuard->letGoDestination(attempt, runGuard, k);
            },
            Qt::QueuedConnection);
    });

    ProgressFn progress = [attempt, centerGuard, runGuard, kept, folders](const OffloadProgress &p) {
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(attempt->mutex);
            attempt->latest = AttemptDestinations::toCard(p, kept, folders);
            if (!attempt->posted)
                post = attempt->posted = true;
        }
        if (!post)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [attempt, centerGuard, runGuard] {
                if (centerGuard)
                    centerGuard->deliverProgress(attempt, runGuard);
            },
            Qt::QueuedConnection);
    };

    // What each destination must be to take the copy: its production
    // folder, checked again on the engine's thread right before the first
    // byte, as the checks before the offload did (a relaunch comes long
    // after them, and a disk may have gone meanwhile).
    // A folder of the card that no production folder holds (an extra
    // copy's, taken up with the card's other folders) is judged as its own
    // destination, by the disk the card's record saw under it: gone, or left
    // on the disk below its empty mount point, it is refused like any other.
    const Project production = CardReview::productionOf(*m_store, run->cardID);
    const std::optional<CardOffload> card = m_store->card(run->cardID);
    QList<std::pair<DestinationConfig, QString>> roots;
    for (qsizetype i = 0; i < request.destinationRoots.size(); ++i) {
        const QString &root = request.destinationRoots.at(i);
        DestinationConfig d;
        d.path = root;
        for (const DestinationConfig &c : production.destinations)
            if (PathRules::standardized(c.path) == root)
                d = c;
        if (root.isEmpty() && i < request.destinations.size()) {
            d.path = PathRules::standardized(request.destinations.at(i));
            if (card)
                for (qsizetype k = 0; k < card->destinationPaths.size(); ++k)
                    if (PathRules::standardized(card->destinationPaths.at(k)) == d.path
                        && k < card->destinationDisks.size() && !card->destinationDisks.at(k).isEmpty())
                        d.lastCopyOn = card->destinationDisks.at(k);
        }
        roots.append({d, destName(QUrl::fromLocalFile(d.path), production)});
    }

    // The card is on disk, running, with the folders about to be written,
    // before the engine writes its first byte: whatever stops the
    // application from here, the next launch knows what to clean.
    m_store->updateCard(run->cardID, [&request](CardOffload &card) {
        card.status = CardStatus::running;
        for (const QString &d : request.destinations)
            if (!card.writingTo.contains(d))
                card.writingTo.append(d);
    });
    m_store->saveThen(this, [this, attempt, runGuard, engine, request, progress, roots](bool) {
        // Cancelled and ended before its engine could start: nothing runs.
        if (attempt->endedEarly) {
            attempt->engineRunning = false;
            giveBack(attempt, nullptr);
            return;
        }
        if (!runGuard || m_attempts.value(runGuard) != attempt)
            return;
        runEngine(runGuard, attempt, engine, request, progress, roots);
    });
}

void WorkflowCenter::runEngine(WorkflowRun *run, const std::shared_ptr<Attempt> &attempt,
                               const std::shared_ptr<OffloadEngine> &engine, const OffloadRequest &request,
                               const ProgressFn &progress,
                               const QList<std::pair<DestinationConfig, QString>> &roots)
{
    // The disks are held: no other copy writes there, so the temporary
    // files an earlier copy of these folders left behind can go first.
    const QString title = run->title;
    const QPointer<WorkflowCenter> centerGuard(this);
    const QPointer<WorkflowRun> runGuard(run);
    // The folders this attempt writes to (the request's), and how they are
    // numbered on the card, with the card's earlier records.
    const QStringList targets = request.destinations;
    const QList<int> kept = attemptFolders(run);
    const QList<int> leftOut = run->leftOut;
    const int folders = int(run->request.destinations.size());
    const QList<OffloadedFile> earlier = run->request.skip;
    const QUuid projectID = run->projectID;
    m_work.run(
        this,
        [runner = m_runner, engine, request, progress, centerGuard, title, disks = m_disks, targets, attempt, roots,
         kept, leftOut, folders, earlier, projectID] {
            Ended ended;
            // The disks under the folders are read before the folders are
            // judged: a disk that leaves after this reading shows at the end
            // as another file system than the copy began on (and what was
            // proven there is withdrawn); one that left before is judged by
            // the disk at its place now.
            // The production's folders are read with them: each learns the
            // disk it is on itself (a disk may be mounted below it, where the
            // card's folder lies).
            const QStringList system{QStringLiteral("/"), QDir::homePath()};
            const QStringList productionFolders = request.destinationRoots;
            const QList<DiskIdentity> read = disks->identify(targets + productionFolders + system);
            const QList<DiskIdentity> atStart = read.mid(0, targets.size());
            const QList<DiskIdentity> foldersAtStart = read.mid(targets.size(), productionFolders.size());
            // A destination whose disk is gone is refused before anything
            // is written or cleaned there.
            QStringList gone;
            for (int i = 0; i < int(roots.size()); ++i)
                if (const std::optional<QString> why = DiskPresence::problem(roots.at(i).first, roots.at(i).second, *disks)) {
                    gone.append(*why);
                    ended.unreachable.append(kept.value(i, i));
                }
            if (!gone.isEmpty()) {
                ended.outcome.started = ended.outcome.finished = clock().now();
                ended.outcome.errors = gone;
                // What it secured earlier and the card no longer holds as
                // then is known without writing anything.
                ended.outcome.changedOnCard = OffloadEngine::changedOnCard(request);
                return ended;
            }
            {
                std::lock_guard<std::mutex> lock(attempt->mutex);
                attempt->startDisks = atStart;
            }
            // The production's folders learn the disk they are on as soon as
            // a copy starts there, not only once one is proven: a copy that
            // loses its disk proves nothing, and without this the next job
            // would take the folder left at the disk's empty place for the
            // destination.
            QList<std::optional<DiskIdentity>> started;
            for (const DiskIdentity &d : foldersAtStart)
                started.append(d);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [centerGuard, projectID, productionFolders, started,
                 system = read.mid(targets.size() + productionFolders.size())] {
                    if (centerGuard)
                        centerGuard->recordFolderDisks(projectID, productionFolders, started, system);
                },
                Qt::QueuedConnection);
            const QStringList removed = removeTemporaries(request.destinations);
            if (!removed.isEmpty())
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [centerGuard, title, removed] {
                        if (centerGuard)
                            centerGuard->reportRemovedTemporaries(title, removed);
                    },
                    Qt::QueuedConnection);
            // The clips of tens of thousands of files, and the disks under
            // the copies (read while they are mounted), are made here, not on
            // the main thread that applies the end.
            ended.outcome = runner(*engine, request, progress);
            SealedHistories::holdTo(request, ended.outcome);
            readCopiesOffCard(request, ended.outcome);
            readEndDisks(*disks, targets, request.destinationRoots, ended);
            // A copy that ended short because a disk went away can go on
            // without it: which ones are gone now is said with the failure,
            // a disk no longer under its folder (unmounted since the start,
            // the folder left empty at its place) as one the production
            // already knows to be missing.
            if (!ended.outcome.cancelled && !ended.outcome.errors.isEmpty()) {
                const QList<DiskIdentity> now = disks->identify(productionFolders);
                for (int i = 0; i < int(roots.size()); ++i) {
                    const bool moved = i < foldersAtStart.size() && i < now.size() && foldersAtStart.at(i).isKnown()
                                       && !now.at(i).sameFileSystem(foldersAtStart.at(i));
                    if (moved || DiskPresence::problem(roots.at(i).first, roots.at(i).second, *disks))
                        ended.unreachable.append(kept.value(i, i));
                }
            }
            // A folder that lies on another file system than when the copy
            // began (its disk unmounted or replaced meanwhile, up to the very
            // end, after the engine last looked) holds copies no one read on
            // the disk there now: they prove nothing, no disk is recorded for
            // them, and they can be told apart from nothing.
            for (int i = 0; i < int(ended.disks.size()) && i < int(atStart.size()); ++i) {
                if (!ended.disks.at(i) || !atStart.at(i).isKnown() || ended.disks.at(i)->sameFileSystem(atStart.at(i)))
                    continue;
                ended.disks[i] = DiskIdentity::unknownBecause(QStringLiteral("disque changé pendant la copie"),
                                                              ended.disks.at(i)->reading);
                const QString lost = targets.at(i) + QStringLiteral(" — ") + DestinationWatch::lostReason();
                if (!ended.outcome.errors.contains(QStringLiteral("Destination perdue : ") + lost
                                                   + QStringLiteral(". Rien n'y est scellé.")))
                    ended.outcome.errors.append(QStringLiteral("Destination perdue : ") + lost + QLatin1Char('.'));
                ended.outcome.loseDestination(i, lost, clock().now());
            }
            if (!leftOut.isEmpty()) {
                // Nothing was read on the folders left out: no disk is
                // recorded for them now, and their copies keep their proofs.
                QList<std::optional<DiskIdentity>> disksOfCard(folders);
                QList<DiskIdentity> rootsOfCard(folders);
                for (int i = 0; i < kept.size(); ++i) {
                    disksOfCard[kept.at(i)] = ended.disks.value(i);
                    rootsOfCard[kept.at(i)] = ended.roots.value(i);
                }
                ended.disks = disksOfCard;
                ended.roots = rootsOfCard;
            }
            AttemptDestinations::toCard(ended.outcome, kept, leftOut, earlier);
            ended.built = ClipBuilder::clips(ended.outcome.files, ended.outcome.notReached);
            return ended;
        },
        [this, attempt, runGuard](const WorkResult<Ended> &result) {
            attempt->engineRunning = false;
            // Ended without it: its disks are given back, its outcome dropped.
            if (attempt->endedEarly) {
                giveBack(attempt, nullptr);
                return;
            }
            if (!runGuard || m_attempts.value(runGuard) != attempt)
                return;
            // The last report may still rest in the box: it came before the
            // outcome, so the job shows it before the end is applied.
            if (const std::optional<OffloadProgress> last = attempt->close())
                applyProgress(runGuard, *last);
            if (result.value) {
                finishBackup(runGuard, *result.value);
                return;
            }
            // The engine's thread failed as a whole (it could not start, or
            // something it called threw): nothing was secured.
            Ended failed;
            failed.outcome.started = failed.outcome.finished = clock().now();
            failed.outcome.errors.append(QStringLiteral("La copie s’est arrêtée : ") + result.error
                                         + QStringLiteral("."));
            finishBackup(runGuard, failed);
        },
        [engine] { engine->cancel(); });
}

void WorkflowCenter::deliverProgress(const std::shared_ptr<Attempt> &attempt, const QPointer<WorkflowRun> &run)
{
    std::optional<OffloadProgress> newest;
    {
        std::lock_guard<std::mutex> lock(attempt->mutex);
        newest.swap(attempt->latest);
        // Nothing new: the next report posts a delivery of its own. Otherwise
        // the engine keeps leaving its reports in the box while the main
        // thread rests for one interval, then takes the newest.
        attempt->posted = newest.has_value();
    }
    if (!newest || !run || attempt->closed || m_attempts.value(run) != attempt)
        return;
    applyProgress(run, *newest);
    QTimer::singleShot(m_progressIntervalMs, this, [this, attempt, run] { deliverProgress(attempt, run); });
}

void WorkflowCenter::applyProgress(WorkflowRun *run, const OffloadProgress &p)
{
    JobRecord *backup = run->backup();
    if (!backup || (run->outcome() && backup->state() != JobState::running))
        return;
    JobRecord *source = run->firstJob(JobKind::sourceVerify);
    const JobRecord::Batch backupBatch(backup);
    const JobRecord::Batch sourceBatch(source);

    backup->setSnapshot(p);
    backup->setTotal(p.totalFiles);
    backup->setDone(p.doneFiles);
    qint64 work = p.sourceBytesDone;
    for (qint64 v : p.verifiedBytes)
        work += v;
    backup->sample(work);

    const double total = double(p.totalBytes);
    double fraction = total < 1 ? 0 : double(p.sourceBytesDone) / total;
    if (run->request.verifyMode == VerifyMode::readBack) {
        // The folders this attempt reads back, not those left out.
        const QList<int> kept = attemptFolders(run);
        for (int i : kept)
            if (total >= 1 && i < p.verifiedBytes.size())
                fraction += double(p.verifiedBytes.at(i)) / total;
        fraction /= kept.size() + 1;
    }
    backup->setProgress(std::min(fraction, 1.0));

    if (p.phase == OffloadPhase::suspended) {
        backup->setState(JobState::suspended);
        if (source && source->state() == JobState::running)
            source->setState(JobState::suspended);
        backup->setDetail(QStringLiteral("Suspendu"));
    } else {
        if (backup->state() == JobState::suspended)
            backup->setState(JobState::running);
        backup->setDetail(Fmt::speed(p.bytesPerSecond));
    }

    if (source) {
        source->setProgress(total < 1 ? 0 : double(p.sourceVerifiedBytes) / total);
        if (p.phase == OffloadPhase::verifyingSource) {
            source->setState(JobState::running);
            if (!source->started())
                source->setStarted(clock().now());
            backup->setProgress(1);
            backup->setDetail(QStringLiteral("copies vérifiées"));
        }
    }
}

void WorkflowCenter::readEndDisks(const Disks &disks, const QStringList &targets, const QStringList &roots,
                                  Ended &ended)
{
    // Read while the disks are mounted, at the end of the copy, all at one
    // moment: every later reader counts the copies from them without the
    // disks. The production's folders and the system's disks, in the same
    // reading, tell which disk each destination folder was on.
    const QStringList system{QStringLiteral("/"), QDir::homePath()};
    const QList<DiskIdentity> read = disks.identify(targets + roots + system);
    ended.disks = holdingCopies(read.mid(0, targets.size()), ended.outcome.files);
    ended.roots = read.mid(targets.size(), roots.size());
    ended.system = read.mid(targets.size() + roots.size());
}

QList<std::optional<DiskIdentity>> WorkflowCenter::holdingCopies(const QList<DiskIdentity> &disks,
                                                                 const QList<OffloadedFile> &files)
{
    QList<std::optional<DiskIdentity>> out(disks.size());
    for (qsizetype i = 0; i < disks.size(); ++i) {
        const bool copied = std::any_of(files.cbegin(), files.cend(), [i](const OffloadedFile &f) {
            return isSecured(f.status) && f.verifiedDestinations.contains(int(i));
        });
        if (copied)
            out[i] = disks.at(i);
    }
    return out;
}

void WorkflowCenter::setCopyDisks(CardOffload &card, const QList<std::optional<DiskIdentity>> &disks)
{
    for (qsizetype i = 0; i < disks.size(); ++i)
        if (disks.at(i))
            card.setDiskOf(int(i), *disks.at(i));
}

void WorkflowCenter::readCopyDisks(const WorkflowRun *run, CardOffload &card) const
{
    // Read as the copy began, never now: the application is ending, and a
    // disk that does not answer must not hold it.
    const std::shared_ptr<Attempt> attempt = m_attempts.value(const_cast<WorkflowRun *>(run));
    if (!attempt)
        return;
    std::optional<QList<DiskIdentity>> atStart;
    {
        std::lock_guard<std::mutex> lock(attempt->mutex);
        atStart = attempt->startDisks;
    }
    if (!atStart)
        return;
    // Read for the folders the attempt wrote to; the others keep theirs.
    const QList<int> kept = attemptFolders(run);
    QList<std::optional<DiskIdentity>> disks(run->request.destinations.size());
    QList<OffloadedFile> numbered;
    for (const OffloadedFile &f : std::as_const(card.files))
        numbered.append(AttemptDestinations::toAttempt(f, kept));
    const QList<std::optional<DiskIdentity>> held = holdingCopies(*atStart, numbered);
    for (int i = 0; i < kept.size() && i < held.size(); ++i)
        disks[kept.at(i)] = held.at(i);
    setCopyDisks(card, disks);
}

void WorkflowCenter::readCopiesOffCard(const OffloadRequest &request, OffloadOutcome &outcome)
{
    // Only an attempt that went through the card tells what left it.
    if (outcome.cancelled || outcome.files.isEmpty())
        return;
    QSet<QString> listed;
    for (const OffloadedFile &f : std::as_const(outcome.files))
        listed.insert(f.sourceRelativePath.value_or(f.relativePath));
    CopyReader::Options options;
    options.bufferSize = std::size_t(std::max<qint64>(1, request.bufferSize));
    for (const OffloadedFile &f : request.skip) {
        if (listed.contains(f.sourceRelativePath.value_or(f.relativePath)) || f.hash.isEmpty())
            continue;
        for (int k : f.verifiedDestinations) {
            if (k < 0 || k >= request.destinations.size())
                continue;
            // A folder not there now (its disk away) tells nothing of the copy.
            const QString &folder = request.destinations.at(k);
            if (!QFileInfo(folder).isDir())
                continue;
            const CopyProof read = CopyReader::prove(folder, k, {f.relativePath, f.hash}, request.algorithm,
                                                     ProofHow::readBack, options);
            if (!read.proves() && read.why != ProofWhy::unreadable)
                outcome.lostCopies.append({k, f.relativePath});
        }
    }
}

QList<OffloadedFile> WorkflowCenter::withEarlier(const QList<OffloadedFile> &dealt, const QList<OffloadedFile> &earlier,
                                                 const QStringList &changedOnCard, const QDateTime &when,
                                                 const QList<OffloadOutcome::LostCopy> &lost)
{
    // A file is known by its path on the card.
    QSet<QString> listed;
    for (const OffloadedFile &f : dealt)
        listed.insert(f.sourceRelativePath.value_or(f.relativePath));
    QList<OffloadedFile> files = dealt;
    for (OffloadedFile f : earlier) {
        const QString onCard = f.sourceRelativePath.value_or(f.relativePath);
        if (listed.contains(onCard))
            continue;
        // Its copies, on every destination, reachable or not, hold the
        // bytes the card had: they are no copy of the card's file now.
        if (changedOnCard.contains(onCard))
            f.changedOnCard(when);
        for (const OffloadOutcome::LostCopy &l : lost)
            if (l.path == f.relativePath && f.verifiedDestinations.contains(l.destination))
                f.prove({l.destination, ProofHow::failed, ProofWhy::differs, {}, when});
        files.append(f);
    }
    return files;
}

CardOffload WorkflowCenter::cardAfter(const WorkflowRun *run, const Ended &ended) const
{
    const OffloadOutcome &outcome = ended.outcome;
    const QList<Clip> &built = ended.built;
    CardOffload card = m_store->card(run->cardID).value_or(CardOffload());
    // An engine that went through the whole card says what the card holds.
    // One that stopped before its end (cancelled, or refused before its
    // first file) read only part of it: the card's records of the files it
    // never reached stay as they were, with their proofs.
    const bool whole = !outcome.cancelled && !outcome.files.isEmpty();
    // A file such an engine no longer found on the card (deleted or renamed
    // there) keeps its record where a copy of it was proven: those copies
    // are still its copies, and the only ones left. One copied nowhere is
    // gone with the card's file.
    QList<OffloadedFile> earlier = card.files;
    if (whole)
        earlier.removeIf([](const OffloadedFile &f) { return f.verifiedDestinations.isEmpty(); });
    QSet<QString> listed;
    for (const OffloadedFile &f : outcome.files)
        listed.insert(f.relativePath);
    card.files = withEarlier(outcome.files, earlier, outcome.changedOnCard, outcome.finished, outcome.lostCopies);
    QSet<QString> kept;
    for (const OffloadedFile &f : std::as_const(card.files))
        if (!listed.contains(f.relativePath))
            kept.insert(f.relativePath);
    // What appeared on the card meanwhile is the card's, secured nowhere.
    card.files += outcome.appeared;
    setCopyDisks(card, ended.disks);
    // A copy that stopped short built no clip for what it did not reach:
    // those clips, and the user's work on them, stay; so do the clips of
    // files kept above. A clip it did reach knows its segments that were
    // not: they count no copy.
    card.clips = ClipMerge::merge(card.clips, built, !outcome.cancelled && outcome.errors.isEmpty(), kept);
    card.recountClips();
    return card;
}

void WorkflowCenter::recordCopyDisks(const WorkflowRun *run, const Ended &ended)
{
    // Each destination that received a verified copy keeps the file system
    // its folder is on, so that a later check knows when the folder is no
    // longer on that disk.
    const QStringList &roots = run->request.destinationRoots;
    QList<std::optional<DiskIdentity>> disks(roots.size());
    for (qsizetype i = 0; i < roots.size(); ++i) {
        const bool copied = std::any_of(ended.outcome.files.cbegin(), ended.outcome.files.cend(), [i](const OffloadedFile &f) {
            return isSecured(f.status) && f.verifiedDestinations.contains(int(i));
        });
        if (copied && i < ended.roots.size())
            disks[i] = ended.roots.at(i);
    }
    recordFolderDisks(run->projectID, roots, disks, ended.system);
}

void WorkflowCenter::recordFolderDisks(const QUuid &projectID, const QStringList &roots,
                                       const QList<std::optional<DiskIdentity>> &disks,
                                       const QList<DiskIdentity> &system)
{
    // A reading that names no file system tells nothing of where a folder lies.
    const auto names = [](const std::optional<DiskIdentity> &d) {
        return d && !d->isEmpty() && !(d->fileSystem.isEmpty() && d->device.isEmpty() && d->mountRoot.isEmpty());
    };
    if (std::none_of(disks.cbegin(), disks.cend(), names))
        return;
    const QList<Project> &projects = m_store->library().projects;
    const auto found = std::find_if(projects.cbegin(), projects.cend(),
                                    [&](const Project &p) { return p.id == projectID; });
    if (found == projects.cend())
        return;
    Project project = *found;
    bool changed = false;
    for (DestinationConfig &d : project.destinations) {
        const qsizetype i = roots.indexOf(PathRules::standardized(d.path));
        if (i >= 0 && i < disks.size() && names(disks.at(i)) && d.recordCopy(*disks.at(i), system))
            changed = true;
    }
    if (changed)
        m_store->setProject(project);
}

void WorkflowCenter::finishBackup(WorkflowRun *run, const Ended &given)
{
    // Another card at the card's place: the station's sentence, and the way
    // to offload it; nothing of the record was touched.
    Ended ended = given;
    if (ended.outcome.anotherCard)
        if (const std::optional<CardOffload> card = m_store->card(run->cardID))
            ended.outcome.errors = {Preflight::anotherCardLine(run->sourceName, *card)
                                    + QStringLiteral(" Rien n'est copié ni retiré. Pour la décharger en nouvelle "
                                                     "bobine, choisissez-la dans « Décharger » ; pour finir la copie "
                                                     "de ")
                                    + card->roll + QStringLiteral(", insérez sa carte.")};
    const OffloadOutcome &outcome = ended.outcome;
    if (const std::shared_ptr<Attempt> attempt = m_attempts.value(run))
        giveBack(attempt, run);
    else
        m_gate.release(run->heldResources);
    run->heldResources.clear();
    JobRecord *backup = run->backup();
    if (!backup)
        return;
    run->setOutcome(outcome);

    JobRecord *source = run->firstJob(JobKind::sourceVerify);
    const std::optional<CardOffload> before = m_store->card(run->cardID);
    const CardOffload after = cardAfter(run, ended);

    // One measure of the card's copy, the same wherever the card is shown
    // (the jobs screen, the toast and journal, the reports): the time of the
    // attempts that copied, a relaunch adding its own while one refused
    // before its first byte adds none, and the card's bytes secured over
    // that time, beside which the card's volume is shown. A copy that
    // secured nothing has no speed.
    const double attemptSeconds = outcome.started.msecsTo(outcome.finished) / 1000.0;
    const bool measured = outcome.started.isValid() && attemptSeconds >= 0;
    const bool copied = measured && outcome.copiedBytes > 0;
    const double seconds = run->earlierSeconds + (copied ? attemptSeconds : 0);
    qint64 securedBytes = 0;
    for (const OffloadedFile &f : after.files)
        if (isSecured(f.status))
            securedBytes += f.size;
    backup->setFinished(outcome.finished);
    // Measured at 0 when nothing was copied: the history says so, and no
    // reader takes the card's start and end for its copy's time.
    backup->setMeasuredSeconds(measured || seconds > 0 ? std::optional<double>(seconds) : std::nullopt);
    backup->setAverageSpeed(seconds > 0 && securedBytes > 0 ? std::optional<double>(double(securedBytes) / seconds)
                                                           : std::nullopt);
    // What the copy did, not what it went through: "0/4" for one that
    // secured nothing, and a file still proven on enough disks after one
    // was lost counts, as the relaunch without that disk will find it.
    if (!after.files.isEmpty()) {
        backup->setDone(after.securedFiles(CardReview::requiredCopiesFor(*m_store, run->cardID)));
        backup->setTotal(int(after.files.size()));
    }
    backup->setErrors(outcome.errors);
    run->unreachable = ended.unreachable;
    // A relaunch refused before its first file (no room, a disk gone) copied
    // nothing and proved nothing: the run shows the card's files as they
    // stay, not an empty list.
    OffloadOutcome shown = outcome;
    const bool copiedNothing = !outcome.cancelled && outcome.files.isEmpty() && before && !before->files.isEmpty();
    if (copiedNothing) {
        shown.files = after.files;
        shown.totalBytes = before->totalBytes;
        run->setOutcome(shown);
    } else if (!outcome.cancelled) {
        // The verdict counts the files the card's record keeps although the
        // card no longer holds them: a clip left on one disk is not ready.
        QSet<QString> dealt;
        for (const OffloadedFile &f : outcome.files + outcome.appeared)
            dealt.insert(f.relativePath);
        for (const OffloadedFile &f : after.files)
            if (!dealt.contains(f.relativePath))
                shown.files.append(f);
    }
    BackupVerdict::Facts facts;
    facts.title = run->title;
    facts.requiredCopies = CardReview::requiredCopiesFor(*m_store, run->cardID);
    facts.card = after;
    facts.destinationNames = backup->destinations();
    facts.hasSourceJob = source != nullptr;
    facts.libraryUnsaved = m_store->saveFailure();
    facts.playSounds = Poste::playSounds() && m_sounds;
    facts.seconds = backup->measuredSeconds();
    facts.copiedNothing = copiedNothing;
    if (run->isVolumeRoot
        && (run->options.ejectAfter || Preferences::shared().boolValue(QStringLiteral("ejectAfter")).value_or(false))) {
        // A card queued again for another offload stays in.
        const QString path = PathRules::standardized(run->source.toLocalFile());
        facts.ejectWanted = true;
        for (const QueuedOffload &q : std::as_const(m_queue))
            if (PathRules::standardized(q.source.toLocalFile()) == path)
                facts.ejectWanted = false;
    }
    const BackupVerdict verdict = backupVerdict(shown, facts);

    const auto apply = [&outcome](JobRecord *job, const BackupVerdict::Job &v) {
        job->setState(v.state);
        if (!v.detail.isEmpty())
            job->setDetail(v.detail);
        if (v.finished)
            job->setFinished(outcome.finished);
        if (v.full)
            job->setProgress(1);
    };
    apply(backup, verdict.backup);
    // The job says why the card is not ready, not only what the copy met:
    // copies on one disk, a disk that cannot be told apart, a copy taken.
    if (!outcome.cancelled && !verdict.safeToFormat && verdict.lines.size() > outcome.errors.size())
        backup->setErrors(verdict.lines);
    // A disk gone: the way on without it, said where the failure is read.
    if (!verdict.safeToFormat && !run->unreachable.isEmpty())
        backup->setErrors(backup->errors()
                          + QStringList{withoutLine(unreachableNames(run), reachableNames(run),
                                                    CardReview::requiredCopiesFor(*m_store, run->cardID))});
    if (source && verdict.source)
        apply(source, *verdict.source);
    run->setSafeToFormat(verdict.safeToFormat);

    const bool whole = !outcome.cancelled && !outcome.files.isEmpty();
    m_store->updateCard(run->cardID, [&](CardOffload &card) {
        card.finished = outcome.finished;
        if (whole || outcome.totalBytes > 0)
            card.totalBytes = outcome.totalBytes;
        card.fileCount = int(after.files.size());
        card.files = after.files;
        card.destinationDisks = after.destinationDisks;
        card.clips = after.clips;
        card.errors = outcome.errors;
        card.warnings = outcome.warnings;
        // The manifests of an attempt that stopped short join the card's;
        // a whole copy's are the card's.
        if (whole) {
            card.mhlFiles = outcome.mhlFiles;
        } else {
            for (const QString &m : outcome.mhlFiles)
                if (!card.mhlFiles.contains(m))
                    card.mhlFiles.append(m);
        }
        card.status = verdict.cardStatus;
        // The job has stopped writing there.
        for (const QString &d : std::as_const(run->request.destinations))
            card.writingTo.removeAll(d);
    });

    recordCopyDisks(run, ended);
    for (const QString &line : withdrawMovedCopies(*m_store, run->cardID, run->request.destinations, outcome.movedAside))
        log(int(LogEntry::Level::error), line);
    forgetFileLists(run);

    // A relaunch that read the card says what it kept before its verdict.
    if (const auto relaunched = std::exchange(run->relaunched, std::nullopt); relaunched && !outcome.files.isEmpty())
        log(int(LogEntry::Level::info), relaunchLine(run->title, *relaunched, outcome));
    for (const BackupVerdict::Line &line : verdict.journal)
        log(int(line.level), line.text, line.toast);
    // The card's own line and sound, once the library holding its record is
    // written: killed before, the card was never called ready. The card is
    // asked again then: it says so only while it still is ready.
    if (verdict.onceSaved)
        m_store->onceSaved(this, [this, cardID = run->cardID, line = *verdict.onceSaved,
                                  sound = verdict.safeToFormat ? verdict.sound : std::nullopt] {
            const std::optional<CardOffload> card = m_store->card(cardID);
            if (!card || !card->readyToFormat(CardReview::requiredCopiesFor(*m_store, cardID)))
                return;
            log(int(line.level), line.text, line.toast);
            if (sound && m_sounds)
                m_sounds->play(*sound);
            // The card offloaded again after a failure: its first record,
            // still to review, can now give it its place. A card to review
            // and what to do with it, read to the last word: not a plain
            // notice, which a toast may cut short.
            const QString by = card->roll.isEmpty() ? card->volumeName : card->roll;
            for (const CardOffload &first : CardReview::replacedBy(*m_store, cardID)) {
                const QString name = first.roll.isEmpty() ? first.volumeName : first.roll;
                log(int(LogEntry::Level::warn),
                    name + QStringLiteral(" (à revoir) est la même carte que ") + by
                        + QStringLiteral(", prête à formater : clic droit sur ") + name
                        + QStringLiteral(" › « Remplacer par ") + by
                        + QStringLiteral(" » la retire de la bibliothèque ; ses copies restent sur les disques."),
                    QStringLiteral("Remplacer ") + name + QStringLiteral(" ?"));
            }
        });
    if (verdict.sound && m_sounds && !verdict.safeToFormat)
        m_sounds->play(*verdict.sound);
    if (verdict.eject)
        eject(run);

    if (!verdict.followUps) {
        for (JobRecord *job : run->jobs())
            if (job->state() == JobState::waiting)
                job->setState(JobState::cancelled);
        return;
    }
    // The reports that follow read the copy's measure in the production's
    // history: it is the one just taken, not an earlier attempt's.
    write(record(run), run->projectID);
    QPointer<WorkflowRun> runGuard(run);
    QTimer::singleShot(0, this, [this, runGuard] {
        if (runGuard)
            runFollowUps(runGuard);
    });
}

void WorkflowCenter::eject(WorkflowRun *run)
{
    if (!run || !run->isVolumeRoot)
        return;
    const QString name = run->sourceName;
    if (!m_ejector) {
        log(int(LogEntry::Level::warn), QStringLiteral("Éjection de ") + name
                                            + QStringLiteral(" impossible : aucun service d'éjection sur ce poste."));
        return;
    }
    QPointer<WorkflowRun> runGuard(run);
    m_ejector->eject(PathRules::standardized(run->source.toLocalFile()), this,
                     [this, runGuard, name](const EjectResult &result) {
                         if (result.ok) {
                             if (runGuard)
                                 runGuard->setEjected(true);
                             log(int(LogEntry::Level::ok), name + QStringLiteral(" éjectée."));
                         } else {
                             log(int(LogEntry::Level::warn), QStringLiteral("Éjection de ") + name
                                                                 + QStringLiteral(" impossible : ") + result.error);
                         }
                     });
}

void WorkflowCenter::cancelBackup(WorkflowRun *run)
{
    const std::shared_ptr<Attempt> attempt = m_attempts.value(run);
    if (!attempt || attempt->closed)
        return;
    const QPointer<WorkflowRun> runGuard(run);
    QTimer::singleShot(m_cancelGraceMs, this, [this, runGuard, attempt] {
        if (runGuard)
            endCancelledEarly(runGuard, attempt);
    });
}

void WorkflowCenter::letGoDestination(const std::shared_ptr<Attempt> &attempt, const QPointer<WorkflowRun> &run, int k)
{
    if (k < 0 || k >= attempt->targets.size() || attempt->cleaning.contains(k) || attempt->gone.contains(k)
        || !attempt->engineRunning)
        return;
    // The engine left there the temporary file of the copy it was writing
    // and the folders' entries of the copies it placed unflushed: both are
    // seen to while the disk is still this job's.
    attempt->cleaning.insert(k);
    const QString folder = attempt->targets.at(k);
    m_work.run(
        this,
        [folder] {
            removeTemporaries({folder});
            try {
                FileSystemFlush(folder).flush();
            } catch (const std::exception &) {
                // What could not be flushed was proven by its read-back;
                // the disk's own cache keeps it as any other write.
            }
        },
        [this, attempt, run, k](const QString &) {
            attempt->cleaning.remove(k);
            attempt->gone.insert(k);
            giveBack(attempt, run);
        });
}

void WorkflowCenter::giveBack(const std::shared_ptr<Attempt> &attempt, WorkflowRun *run)
{
    // What the engine may still use: the card's disk and every destination
    // it has not let go, while it runs; the destinations being cleaned.
    QSet<TaskResource> needed;
    QSet<TaskResource> known;
    for (int i = 0; i < attempt->parts.size(); ++i) {
        known.unite(attempt->parts.at(i));
        const int k = i - 1;
        const bool inUse = attempt->engineRunning ? (i == 0 || !attempt->gone.contains(k))
                                                  : (k >= 0 && attempt->cleaning.contains(k));
        if (inUse)
            needed.unite(attempt->parts.at(i));
    }
    // A disk the gate named by its folder alone stays with the engine.
    if (attempt->engineRunning)
        needed.unite(QSet<TaskResource>(attempt->holding).subtract(known));
    const QSet<TaskResource> free = QSet<TaskResource>(attempt->holding).subtract(needed);
    if (free.isEmpty())
        return;
    m_gate.release(free);
    attempt->holding.subtract(free);
    if (run && !attempt->endedEarly && m_attempts.value(run) == attempt)
        run->heldResources = attempt->holding;
}

void WorkflowCenter::endCancelledEarly(WorkflowRun *run, const std::shared_ptr<Attempt> &attempt)
{
    if (attempt->closed || m_attempts.value(run) != attempt || !run->backup())
        return;
    if (const std::optional<OffloadProgress> last = attempt->close())
        applyProgress(run, *last);
    attempt->endedEarly = true;
    // What the engine had proved when it was let go, as at quit: nothing
    // it proves later counts, its outcome is dropped.
    Ended ended;
    OffloadOutcome &outcome = ended.outcome;
    outcome.cancelled = true;
    outcome.started = outcome.finished = clock().now();
    outcome.files = run->engine->securedSoFar();
    outcome.changedOnCard = run->engine->changedSoFar();
    if (const std::optional<OffloadProgress> &seen = run->backup()->snapshot())
        outcome.totalBytes = seen->totalBytes;
    AttemptDestinations::toCard(outcome, attemptFolders(run), run->leftOut, run->request.skip);
    ended.built = ClipBuilder::clips(outcome.files);
    QStringList held;
    for (int k = 0; k < attempt->targets.size(); ++k)
        if (!attempt->gone.contains(k) && !attempt->cleaning.contains(k))
            held.append(attempt->targets.at(k));
    // The engine let go keeps its own; a relaunch gets another.
    run->engine = std::make_shared<OffloadEngine>();
    finishBackup(run, ended);
    m_store->updateCard(run->cardID, [this, run](CardOffload &card) { readCopyDisks(run, card); });
    if (!held.isEmpty())
        log(int(LogEntry::Level::warn),
            run->title + QStringLiteral(" : copie annulée ; ") + held.join(QStringLiteral(", "))
                + QStringLiteral(" ne répond pas : ce disque reste réservé à cette copie jusqu'à ce qu'il réponde, "
                                 "rien de ce qu'elle y écrit ensuite ne compte."));
}

} // namespace ravesk
