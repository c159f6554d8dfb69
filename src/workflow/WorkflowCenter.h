#pragma once

#include "engine/OffloadEngine.h"
#include "engine/OffloadOutcome.h"
#include "engine/OffloadProgress.h"
#include "engine/OffloadRequest.h"
#include "model/Project.h"
#include "model/ReportSpec.h"
#include "model/TranscodeSpec.h"
#include "model/TaskRecord.h"
#include "platform/BackgroundWork.h"
#include "workflow/BackupVerdict.h"
#include "workflow/FollowUpContext.h"
#include "workflow/Preflight.h"
#include "workflow/PreflightItem.h"
#include "workflow/QueuedOffload.h"
#include "workflow/ResourceGate.h"
#include "workflow/SourceItem.h"
#include "workflow/WorkflowRun.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace ravesk {

class AppLog;
class ClipMetadataProvider;
class Confirmation;
class LibraryStore;
class SoundPlayer;
class VolumeEjector;
class Disks;

// Turns cards into runs of jobs and keeps them: the checks before an
// offload, the queue and the one-off settings, the start, the backup under
// the resource gate with its engine on a worker thread, the end of the
// backup with its ready-to-format verdict, the follow-up jobs, job control,
// and the task history of each production. Main thread only; built once
// with the store and the log.
class WorkflowCenter : public QObject
{
    Q_OBJECT

public:
    // Runs one engine attempt on a worker thread; the default calls
    // OffloadEngine::run. Tests install one that slows the engine down.
    using ProgressFn = std::function<void(const OffloadProgress &)>;
    using EngineRunner = std::function<OffloadOutcome(OffloadEngine &, const OffloadRequest &, const ProgressFn &)>;
    // One follow-up job kind (metadata, re-verification, extra copy,
    // proxies, reports): every kind keeps the same contract, so the jobs
    // screen and job control treat them alike.
    // - Start: the runner is called on the main thread with the run and its
    //   waiting job; it sets the job running, or ends it at once through
    //   skip() when it cannot start.
    // - Suspend and resume: the job reads `suspendRequested` between two
    //   units of its work (a clip, a file, a destination), shows itself
    //   suspended while it is set and running again once it is cleared.
    // - Cancel: the job reads `cancelRequested` at the same points and ends
    //   cancelled.
    // - Progress: the job's progress, done and total, and its detail line.
    // - Result: the job is left complete, failed or cancelled, with its
    //   French error lines in errors(); then `done` is called, once.
    // Kinds are registered in one table (setFollowUpRunner); the center
    // registers its own re-verification, extra copy and metadata reading.
    using FollowUpRunner = std::function<void(WorkflowRun *, JobRecord *, std::function<void()> done)>;

    WorkflowCenter(LibraryStore *store, AppLog *log, QObject *parent = nullptr);
    // Stops and waits as shutdown() does.
    ~WorkflowCenter() override;
    // The journal the center reports to (may be none).
    AppLog *log() const { return m_log; }

    // At quit: every engine and follow-up job stops at its next check and
    // their threads are waited for. Results still on their way are dropped
    // with the center; the library keeps what was saved before (a card left
    // running comes back interrupted).
    void shutdown();
    // At the end of the application, once the library is saved: every
    // engine and follow-up job stops at its next check; those that have not
    // returned within `graceMs` (a read or write of a disk that does not
    // answer) are let go: their threads hold only what they own and end on
    // their own, nobody waits for them, and their results are dropped.
    void letGo(int graceMs);
    // Before the application ends during copies: each card still copying is
    // saved interrupted with the files its copy had already secured, and the
    // journal says so. The engines are left to shutdown().
    void interruptForQuit();
    // Once at launch, when the services are set: the temporary files of the
    // cards the library found interrupted are removed from their
    // destinations, their destinations' ASC MHL histories are put back in
    // order, and the journal names what was done.
    // The journal names each card the library found interrupted and what
    // of it was secured, and the card gets a row in the history first
    // (recordInterruptedCards), where "Reprendre" takes it up.
    void cleanInterruptedCards();
    // The center's background work: follow-up jobs run theirs here too.
    BackgroundWork &work() { return m_work; }

    // Services the application (or a test) hands in.
    // The service that says which disk holds a folder (the station's by
    // default); asked off the main thread only.
    void setDisks(std::shared_ptr<const Disks> disks);
    std::shared_ptr<const Disks> disks() const { return m_disks; }
    void setSoundPlayer(SoundPlayer *player) { m_sounds = player; }
    void setEjector(VolumeEjector *ejector) { m_ejector = ejector; }
    void setConfirmation(Confirmation *confirmation) { m_confirmation = confirmation; }
    void setEngineRunner(EngineRunner runner);
    // The job of a follow-up kind (transcode, report) that a higher module
    // provides, or one that replaces the center's own; a null runner takes
    // the kind out of the table. A kind without a runner ends its jobs as not
    // available in this version.
    void setFollowUpRunner(JobKind kind, FollowUpRunner runner);
    // The media readers behind the metadata job, which the center registers
    // when they are given; without them the job ends as not available.
    void setMetadataProvider(std::shared_ptr<ClipMetadataProvider> provider);
    void setArchiveIntervalMs(int ms) { m_archiveTimer.setInterval(ms); }
    // The shortest time between two engine reports applied to a backup job.
    void setProgressIntervalMs(int ms) { m_progressIntervalMs = ms; }
    // How often a paused follow-up job looks whether it may go on.
    void setFollowUpPollMs(int ms) { m_followUpPollMs = ms; }

    ResourceGate &gate() { return m_gate; }
    const QList<WorkflowRun *> &runs() const { return m_runs; }

    // One-off settings and the queue.
    const std::optional<Project> &oneOff() const { return m_oneOff; }
    void setOneOff(const std::optional<Project> &settings);
    const QList<QueuedOffload> &queue() const { return m_queue; }
    Project settings() const;
    bool isOverridden() const;
    void saveOverrideToProduction();
    void enqueue(const SourceItem &source, const QString &camera, const QString &roll, const QString &label);
    void launchQueue();
    // Takes every queued card with this id out of the queue, the others
    // keeping their order.
    void removeQueued(const QUuid &id);

    // Checks and names.
    // The checks before an offload: what they read of the disks is read off
    // the main thread, and `done` gets the lines on the main thread, while
    // `receiver` lives (never inside this call), with what the card is to
    // the cards of its name offloaded before (its files are listed, off the
    // main thread, only when there are such cards). `takingUp`: the
    // library's unfinished card whose copy this one would finish in its
    // folders; the files it proved there, still on the card as recorded,
    // take no room again. None for a card that goes as a card of its own.
    using Checked = std::function<void(const QList<PreflightItem> &checks, const Preflight::Earlier &earlier)>;
    void preflight(const QUrl &source, const QString &sourceName, std::optional<qint64> sourceBytes,
                   const QString &camera, const QString &roll, const std::optional<Project> &project,
                   const std::optional<QUuid> &takingUp, QObject *receiver, Checked done);
    // How long a disk may take to answer the checks (10 s by default).
    void setPreflightTimeoutMs(int ms) { m_preflightTimeoutMs = ms; }
    static QString destName(const QUrl &folder, const Project &project);

    // Work added to a card already in the library: a run of follow-up jobs
    // of its own, shown first and started at once.
    void schedule(const QUuid &cardID, bool reverify, const std::optional<QUrl> &copyTo,
                  const QList<TranscodeSpec> &transcodes, const QList<ReportSpec> &reports);

    // Starting an offload.
    QList<QUrl> targetFolders(const QString &camera, const QString &roll, const QString &sourceName,
                              const std::optional<Project> &project = std::nullopt) const;
    // The same as a function of the roll, holding only values: made on the
    // main thread, it may be called on any thread.
    std::function<QList<QUrl>(const QString &roll)> targetFoldersOf(
        const QString &camera, const QString &sourceName, const std::optional<Project> &project = std::nullopt) const;
    WorkflowRun *start(const QUrl &source, const QString &sourceName, const QString &camera,
                       const QString &roll, bool isVolumeRoot, const std::optional<QString> &cameraKind,
                       const std::optional<Project> &using_ = std::nullopt);
    bool isBusy(const QUrl &source) const;
    // What the copies under way still have to write into each of their
    // target folders (a copy not started yet: its whole card).
    QList<Preflight::Context::Running> stillToWrite() const;
    int runningCount() const;
    bool activeCopy() const;

    // Ejects the run's card when it was offloaded from a volume's root.
    void eject(WorkflowRun *run);

    // Follow-ups and job control.
    // Runs the run's waiting follow-up jobs in order, then calls `done`.
    void runFollowUps(WorkflowRun *run, std::function<void()> done = {});
    // Ends a follow-up job that could not start: cancelled, "non lancé :"
    // and the reason.
    void skip(JobRecord *job, const QString &reason);
    // A line of the journal (a LogEntry::Level), with its toast when given:
    // how a follow-up job provided by a higher module reports its end.
    void log(int level, const QString &text, const std::optional<QString> &toast = std::nullopt);
    void suspend(WorkflowRun *run, JobRecord *job);
    void resume(WorkflowRun *run, JobRecord *job);
    void abort(WorkflowRun *run, JobRecord *job);
    void requeue(WorkflowRun *run, JobRecord *job);
    // Whether "Relancer" may take the run's copy up again: a run of this
    // session that copies a card, ended, whose card is not ready to format
    // (a failed or stopped copy, or one that ended with a destination
    // unsealed or a copy short).
    bool canRelaunch(const WorkflowRun *run) const;
    // "Relancer sans …": the same relaunch, leaving out beside the folders
    // switched off in the production the card's folders `without` (indices
    // into the run's request), whose disks the last attempt could not
    // reach. What they hold keeps its proofs.
    void relaunchWithout(WorkflowRun *run, const QList<int> &without);
    // The folders of the run's card whose disks its last attempt could not
    // reach, by name ("NAVETTE_B"), and the others.
    QStringList unreachableNames(const WorkflowRun *run) const;
    QStringList reachableNames(const WorkflowRun *run) const;
    // "Relancer sans NAVETTE_B" (or "Reprendre sans …").
    static QString withoutLabel(const QString &verb, const QStringList &names);
    // The line that offers it: what is left out, and that the card is ready
    // only with the production's number of copies on the others.
    static QString withoutLine(const QStringList &leftOut, const QStringList &others, int requiredCopies);
    // "Reprendre": whether the library's card `cardID` has a copy to take up
    // (not ready to format, not copying now, folders to copy to), and the
    // taking up, leaving out the destinations `without` (those unticked in
    // the offload sheet) beside those switched off in the production; the
    // taking up: the copy goes on onto the same card and into the same
    // folders, from the card where it is mounted now (`source`, else where
    // setSourceFinder's function finds it), after the files it already
    // secured, through this session's run of the card, the run rebuilt from
    // its history, or a new one. Returns the run, or none with a journal
    // line saying why. Reads no disk.
    bool canTakeUp(const QUuid &cardID) const;
    WorkflowRun *takeUp(const QUuid &cardID, const std::optional<SourceItem> &source = std::nullopt,
                        const QList<QUuid> &without = {});
    // The same from the screens: the card is also looked for at its own
    // path, on that disk's lane and in bounded time (a card that does not
    // answer is not there); the window never waits for it.
    void takeUpWhereItWas(const QUuid &cardID);
    using SourceFinder = std::function<std::optional<SourceItem>(const CardOffload &card)>;
    void setSourceFinder(SourceFinder finder) { m_findSource = std::move(finder); }
    void suspendAll();
    void resumeAll();
    void markAllRead();
    int unreadCount() const;
    QList<WorkflowRun *> visibleRuns() const;
    void confirmRemove(const QString &title, const std::function<bool(const WorkflowRun *)> &predicate);
    void confirmClearHistory();

    // Task history.
    TaskRecord record(const WorkflowRun *run) const;
    void write(const TaskRecord &record, const QUuid &projectID);
    void restoreHistory();
    void recordInterruptedCards();
    // The time of a card's copy killed during an attempt, once its
    // disks have told when they were last written to.
    void countKilledAttempt(const QUuid &cardID, const std::optional<QDateTime> &lastWritten);
    // A relaunch's start, in the run's row of the history, as it begins.
    void saveAttemptStart(WorkflowRun *run);
    // Runs rebuilt from a history joined to the list, in its order.
    void listRestored(const QList<WorkflowRun *> &runs);
    // Whether the run may call its card ready to format: its copy ended
    // complete and the card is ready by the rule, with the number of copies
    // its production requires now.
    bool readyToFormat(const WorkflowRun *run) const;
    // The run says what the library holds of its card now: ready to format
    // or not, and (for a run that copies the card) the card's status.
    void followCard(WorkflowRun *run) const;
    // A card's verdict can change after its copy ended (a re-verification
    // that finds a copy damaged, an extra copy on another disk): the runs of
    // that card say what the rule says now.
    void followCardVerdict(const QUuid &cardID);
    // The same for every card of a production whose values changed (its
    // number of copies).
    void followProduction(const QUuid &projectID);
    WorkflowRun *restore(const TaskRecord &record, const QUuid &projectID);
    void archiveTick();

Q_SIGNALS:
    // A run joined the list (at the front for a new offload or scheduled
    // tasks).
    void runAdded(WorkflowRun *run);
    // A run left the list; it is deleted once control returns to the loop.
    void runRemoved(WorkflowRun *run);
    // A run, or one of its jobs, changed state (not progress): the moment
    // runningCount(), activeCopy() and unreadCount() may change besides the
    // list signals.
    void runStateChanged(WorkflowRun *run);
    // Runs were marked read (a new run is unread from the start).
    void unreadCountChanged();
    // Wholesale: several runs came back from a production's task history.
    void runsChanged();
    void oneOffChanged();
    void queueChanged();

private:
    struct Attempt; // one engine run of a backup, shared with its thread
    struct Pass;    // one follow-up pass over a run
    struct MetadataPass;

    // Takes ownership of a run and relays its state changes.
    void adopt(WorkflowRun *run);
    void launchQueued(QList<QueuedOffload> cards);
    // The backup: its wait at the gate, its engine on a worker, its end.
    void launchBackup(WorkflowRun *run);
    // The request of an offload with the settings `s` (no destination yet),
    // and the jobs of its run after the backup's destination names.
    OffloadRequest requestFor(const Project &s, const QUrl &source, const QString &camera, const QString &roll) const;
    void addOffloadJobs(WorkflowRun *run, const Project &s, const QStringList &destNames);
    // The backup of an ended run goes again after what its card secured;
    // `what` names it in the journal ("relance", "reprise"); the folders
    // `without` are left out of this attempt.
    bool relaunchCopy(WorkflowRun *run, const QString &what, const QList<int> &without = {});
    // The paths other cards' records hold in `folders` (the folders of card
    // `cardID`), relative to them: never taken for that card's copies.
    QSet<QString> othersFilesIn(const QStringList &folders, const QUuid &cardID) const;
    // What the other records of card `cardID`'s volume name hold in its
    // `folders` (the card offloaded into them before), by path on the card:
    // what a record that kept no file of its own is read against.
    QList<CardReading::Left> leftBeforeIn(const QStringList &folders, const QUuid &cardID) const;
    // Each other card of the library with the indices of its destinations
    // that are among `folders`, when there are any.
    void eachOtherIn(const QStringList &folders, const QUuid &cardID,
                     const std::function<void(const CardOffload &, const QList<int> &)> &each) const;
    // The journal's line of a relaunched attempt (`how`) that ended with
    // `outcome`: the files it kept as they were, those it copied again
    // because the card changed them, the folders it left out.
    static QString relaunchLine(const QString &title, const WorkflowRun::Relaunch &how, const OffloadOutcome &outcome);
    // The card folders (indices) the run's next or current attempt writes to.
    static QList<int> attemptFolders(const WorkflowRun *run);
    // The card folders of the run that its production has switched off
    // since, each with the words that name it: "NAV (désactivée)".
    QList<std::pair<int, QString>> switchedOff(const WorkflowRun *run) const;
    void startBackupEngine(WorkflowRun *run, JobRecord *backup);
    // The engine on a worker, once the card is on disk: each destination
    // checked for its disk (`roots`: the production folder each lies in,
    // with its name), then the copy.
    void runEngine(WorkflowRun *run, const std::shared_ptr<Attempt> &attempt,
                   const std::shared_ptr<OffloadEngine> &engine, const OffloadRequest &request,
                   const ProgressFn &progress, const QList<std::pair<DestinationConfig, QString>> &roots);
    // What the engine's thread makes of an outcome besides it, so that the
    // main thread does not: the clips of its files (ClipBuilder::clips) and
    // the disks under the folders that received copies (copyDisks).
    struct Ended
    {
        OffloadOutcome outcome;
        QList<Clip> built;
        // Of one reading at the end of the copy: the disk under each target
        // folder that holds a verified copy (none for the others), under
        // each of the production's folders, and under / and the home folder.
        QList<std::optional<DiskIdentity>> disks;
        QList<DiskIdentity> roots;
        QList<DiskIdentity> system;
        // The card's folders whose disk was gone when the attempt ended
        // short (indices into the run's request).
        QList<int> unreachable;
    };
    void finishBackup(WorkflowRun *run, const Ended &ended);
    // A cancellation of the backup: the engine lets go of each destination
    // as soon as it is done with it (letGoDestination), and the job ends
    // cancelled within `m_cancelGraceMs` even while a disk that does not
    // answer still holds the engine, which is then let go.
    void cancelBackup(WorkflowRun *run);
    void letGoDestination(const std::shared_ptr<Attempt> &attempt, const QPointer<WorkflowRun> &run, int k);
    void endCancelledEarly(WorkflowRun *run, const std::shared_ptr<Attempt> &attempt);
    // Gives back at the gate what the attempt no longer needs.
    void giveBack(const std::shared_ptr<Attempt> &attempt, WorkflowRun *run);
    void runMetadata(WorkflowRun *run, JobRecord *job, std::function<void()> done);
    void addRun(WorkflowRun *run, bool atFront);
    void deliverProgress(const std::shared_ptr<Attempt> &attempt, const QPointer<WorkflowRun> &run);
    void applyProgress(WorkflowRun *run, const OffloadProgress &p);
    void runFollowUp(WorkflowRun *run, JobRecord *job, std::function<void()> done);
    void stepPass(const std::shared_ptr<Pass> &pass);
    void nextMetadataClip(const std::shared_ptr<MetadataPass> &pass);
    FollowUpContext followUpContext();
    void setEngineFlags(WorkflowRun *run, std::optional<bool> cancelled, std::optional<bool> suspended);
    // The copies' temporary files under each folder, removed (worker thread).
    static QStringList removeTemporaries(const QStringList &folders);
    void reportRemovedTemporaries(const QString &title, const QStringList &removed);
    // Records on the production's destinations the disks that received
    // the verified copies of the ended backup.
    void recordCopyDisks(const WorkflowRun *run, const Ended &ended);
    // Records on the destinations of production `projectID` whose folders
    // are `roots` the disk each lies on (`disks`, one per root; none where
    // nothing is known), read with the system's disks `system`.
    void recordFolderDisks(const QUuid &projectID, const QStringList &roots,
                           const QList<std::optional<DiskIdentity>> &disks, const QList<DiskIdentity> &system);
    // The card as a backup leaves it: the outcome's files, its clips
    // (those built of the files merged into the card's) counted again, and
    // the disks under the folders that received copies.
    CardOffload cardAfter(const WorkflowRun *run, const Ended &ended) const;
    // The records of files an attempt dealt with, then the earlier records
    // of the files it did not reach (known by their path on the card); of
    // those, the ones the attempt found changed on the card (`changedOnCard`)
    // keep no proof and are not secured, and a copy it found no longer as
    // recorded (`lost`) is no proof on its folder.
    // The copies of the files an attempt that went through the card no
    // longer found there, read again where the request's skip list proves
    // them (their record stays, WorkflowCenter::cardAfter): a copy whose
    // bytes are no longer the recorded ones joins the outcome's lost copies.
    // Runs off the main thread.
    static void readCopiesOffCard(const OffloadRequest &request, OffloadOutcome &outcome);
    static QList<OffloadedFile> withEarlier(const QList<OffloadedFile> &dealt, const QList<OffloadedFile> &earlier,
                                            const QStringList &changedOnCard, const QDateTime &when,
                                            const QList<OffloadOutcome::LostCopy> &lost = {});
    // Records in `card` the disks under each of the run's target folders
    // that holds a verified copy of one of the card's files, as read when
    // the copy began (at quit: nothing is read then).
    void readCopyDisks(const WorkflowRun *run, CardOffload &card) const;
    // The end of a copy's reading of its disks (worker thread).
    static void readEndDisks(const Disks &disks, const QStringList &targets, const QStringList &roots, Ended &ended);
    // Of `disks` (one per target folder), those holding a verified copy of
    // one of `files`; none for the others.
    static QList<std::optional<DiskIdentity>> holdingCopies(const QList<DiskIdentity> &disks,
                                                            const QList<OffloadedFile> &files);
    static void setCopyDisks(CardOffload &card, const QList<std::optional<DiskIdentity>> &disks);

    LibraryStore *m_store;
    AppLog *m_log;
    QList<WorkflowRun *> m_runs;
    std::optional<Project> m_oneOff;
    QTimer m_archiveTimer;
    ResourceGate m_gate;
    QList<QueuedOffload> m_queue;
    QSet<QUuid> m_restoredProjects;
    // The history rows written this launch for cards found copying.
    QSet<QUuid> m_killedRecords;

    std::shared_ptr<const Disks> m_disks;
    SoundPlayer *m_sounds = nullptr;
    VolumeEjector *m_ejector = nullptr;
    Confirmation *m_confirmation = nullptr;
    EngineRunner m_runner;
    SourceFinder m_findSource;
    QHash<JobKind, FollowUpRunner> m_followUps;
    int m_progressIntervalMs = 50;
    int m_followUpPollMs = 300;
    int m_cancelGraceMs = 2000;
    int m_preflightTimeoutMs = 10000;
    std::shared_ptr<ClipMetadataProvider> m_metadata;
    QSet<QUuid> m_jobsInFlight; // follow-up jobs a pass has started
    QHash<WorkflowRun *, std::shared_ptr<Attempt>> m_attempts;
    // Last: destroyed first, it stops the engines and waits for them.
    BackgroundWork m_work;
};

} // namespace ravesk
