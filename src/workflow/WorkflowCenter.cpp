/*
 * Takes offloads from the queue or from a direct start to runs with jobs, and schedules later
 * tasks on cards already offloaded. A queued card carries a copy of its settings; preflight()
 * reads the disks and answers later through a callback, so the queue advances from one answer to
 * the next. start() records the card in the library, builds the run and its jobs and launches the
 * copy. Settings are the current production's unless one-off settings made for it are set. The
 * store's signals keep each run's view of its card up to date, and shutdown cancels the background
 * work before waiting for it.
 */
#include "workflow/WorkflowCenter.h"

#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "model/Poste.h"
#include "model/TemplateResolver.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "workflow/CardReview.h"
#include "workflow/CopyToJob.h"
#include "workflow/PathRules.h"
#include "workflow/Preflight.h"
#include "workflow/ReverifyJob.h"
#include "platform/SystemDisks.h"

#include <QDir>
#include <QFileInfo>

namespace ravesk {

namespace {

QString transcodeLabel(TranscodePreset p)
{
    switch (p) {
    case TranscodePreset::prores422: return QStringLiteral("ProRes 422 · taille d'origine");
    case TranscodePreset::h264_1080: return QStringLiteral("H.264 · 1080p");
    case TranscodePreset::hevc_1080: return QStringLiteral("HEVC · 1080p");
    case TranscodePreset::h264_720: return QStringLiteral("H.264 · 720p (dailies légers)");
    }
    // Without a default case the compiler can point out a preset that has no label; a value
    // outside the list gets an empty one.
    return {};
}

QString reportLabel(ReportFormat f)
{
    switch (f) {
    case ReportFormat::pdf: return QStringLiteral("PDF");
    case ReportFormat::html: return QStringLiteral("HTML");
    case ReportFormat::csv: return QStringLiteral("CSV");
    case ReportFormat::all: return QStringLiteral("PDF + HTML + CSV");
    }
    return {};
}

QString algorithmLabel(HashAlgorithm a)
{
    switch (a) {
    case HashAlgorithm::xxh64: return QStringLiteral("xxHash64");
    case HashAlgorithm::md5: return QStringLiteral("MD5");
    case HashAlgorithm::sha1: return QStringLiteral("SHA-1");
    }
    return {};
}

// Copy block size from the station's "bufferMB", 8 MiB when unset or below 1.
qint64 bufferSizeSetting()
{
    return stationBufferBytes();
}

// isBusy() passes both the asked source and each run's source through here, so that one folder
// spelled in two ways still compares equal.
QString standardizedUrlPath(const QUrl &url)
{
    return PathRules::standardized(url.toLocalFile());
}

} // namespace

WorkflowCenter::WorkflowCenter(LibraryStore *store, AppLog *log, QObject *parent)
    : QObject(parent), m_store(store), m_log(log), m_disks(std::make_shared<SystemDisks>())
{
    // The preference is read when the gate calls this function, not once here; a value that is
    // unset or not a number gives 0.
    m_gate.setSlotSource([] { return Preferences::shared().value(QStringLiteral("computeSlots")).toString().toInt(); });
    // By default the engine does the work itself; setEngineRunner() can put another runner in its
    // place.
    m_runner = [](OffloadEngine &engine, const OffloadRequest &request, const ProgressFn &progress) {
        return engine.run(request, progress);
    };
    m_followUps.insert(JobKind::reverify, [this](WorkflowRun *run, JobRecord *job, std::function<void()> done) {
        ReverifyJob::run(followUpContext(), run, job, std::move(done));
    });
    m_followUps.insert(JobKind::copyTo, [this](WorkflowRun *run, JobRecord *job, std::function<void()> done) {
        CopyToJob::run(followUpContext(), run, job, std::move(done));
    });
    restoreHistory();
    // Connected after restoreHistory(), so a card changed while the history is rebuilt does not
    // come back through these slots.
    connect(m_store, &LibraryStore::cardChanged, this, &WorkflowCenter::followCardVerdict);
    connect(m_store, &LibraryStore::projectChanged, this, &WorkflowCenter::followProduction);
    m_archiveTimer.setInterval(2000);
    connect(&m_archiveTimer, &QTimer::timeout, this, &WorkflowCenter::archiveTick);
    m_archiveTimer.start();
}

bool WorkflowCenter::readyToFormat(const WorkflowRun *run) const
{
    // Only a run whose copy ended complete speaks for the card; its word is
    // the rule's, asked now with the production's number of copies.
    const JobRecord *backup = run ? run->backup() : nullptr;
    if (!backup || backup->state() != JobState::complete)
        return false;
    // A card no longer in the library is not ready, even when its run's copy ended complete.
    const std::optional<CardOffload> card = m_store->card(run->cardID);
    return card && card->readyToFormat(CardReview::requiredCopiesFor(*m_store, run->cardID));
}

// Copies the card's present verdict and status onto the run. The status is cleared when the run
// has no backup job or its card has left the library, so a run of scheduled tasks does not speak
// for the card.
void WorkflowCenter::followCard(WorkflowRun *run) const
{
    run->setSafeToFormat(readyToFormat(run));
    const std::optional<CardOffload> card = run->backup() ? m_store->card(run->cardID) : std::nullopt;
    run->setCardStatus(card ? std::optional<CardStatus>(card->status) : std::nullopt);
}

void WorkflowCenter::followCardVerdict(const QUuid &cardID)
{
    // The loop does not stop at the first match, since several runs can carry the same card; those
    // made by schedule() have no backup job and are passed over.
    for (WorkflowRun *run : std::as_const(m_runs))
        if (run->cardID == cardID && run->backup())
            followCard(run);
}

void WorkflowCenter::followProduction(const QUuid &projectID)
{
    // The production's number of copies may have changed: each of its
    // runs asks the rule again.
    const QSet<QUuid> cards = m_store->cardIDs(projectID);
    for (WorkflowRun *run : std::as_const(m_runs))
        if (cards.contains(run->cardID) && run->backup())
            followCard(run);
}

WorkflowCenter::~WorkflowCenter()
{
    shutdown();
}

// Blocks until the background work has ended. The cancel has to come before the join, which would
// otherwise wait for copies to run to their end.
void WorkflowCenter::shutdown()
{
    m_archiveTimer.stop();
    m_work.cancel();
    m_work.join();
}

// The bounded form of shutdown(): it waits at most graceMs for the cancelled work, then detaches
// what is left, so that a disk that does not answer cannot hold up the exit.
void WorkflowCenter::letGo(int graceMs)
{
    m_archiveTimer.stop();
    m_work.cancel();
    // A disk that answers sees its engine remove the file it was writing.
    if (!m_work.joinFor(graceMs))
        m_work.detach();
}

// A null argument brings back the real disks, so that the checks and the follow-up jobs have disks
// to ask.
void WorkflowCenter::setDisks(std::shared_ptr<const Disks> disks)
{
    m_disks = disks ? std::move(disks) : std::make_shared<SystemDisks>();
}

// An empty runner is ignored and the current one stays, unlike setFollowUpRunner(), where an empty
// runner removes the one of that kind.
void WorkflowCenter::setEngineRunner(EngineRunner runner)
{
    if (runner)
        m_runner = std::move(runner);
}

void WorkflowCenter::setFollowUpRunner(JobKind kind, FollowUpRunner runner)
{
    if (runner)
        m_followUps.insert(kind, std::move(runner));
    else
        m_followUps.remove(kind);
}

// The level travels as an int and is cast back here, so callers pass int(LogEntry::Level::...).
// Without a log the message is dropped.
void WorkflowCenter::log(int level, const QString &text, const std::optional<QString> &toast)
{
    if (m_log)
        m_log->add(LogEntry::Level(level), text, toast);
}

void WorkflowCenter::adopt(WorkflowRun *run)
{
    // The center becomes the owner: a run made with no parent is deleted with it from here on.
    run->setParent(this);
    // When destroyed is emitted the WorkflowRun part of the object is already gone, so the pointer
    // serves here as a key and must not be dereferenced.
    connect(run, &QObject::destroyed, this, [this, run] { m_attempts.remove(run); });
    connect(run, &WorkflowRun::stateChanged, this, [this, run] { Q_EMIT runStateChanged(run); });
}

void WorkflowCenter::addRun(WorkflowRun *run, bool atFront)
{
    adopt(run);
    if (atFront)
        m_runs.prepend(run);
    else
        m_runs.append(run);
    // Announced last, so that a listener finds the run owned, connected and already in the list.
    Q_EMIT runAdded(run);
}

// ---------------------------------------------------------------------------
// One-off settings and the queue

void WorkflowCenter::setOneOff(const std::optional<Project> &settings)
{
    m_oneOff = settings;
    Q_EMIT oneOffChanged();
}

bool WorkflowCenter::isOverridden() const
{
    // One-off settings count for the production they were made from. While another production is
    // current they stay stored but have no effect.
    return m_oneOff && m_oneOff->id == m_store->project().id;
}

Project WorkflowCenter::settings() const
{
    return isOverridden() ? *m_oneOff : m_store->project();
}

// Writes the one-off choices into the production itself, then drops them, after which settings()
// reads the same values from the store.
void WorkflowCenter::saveOverrideToProduction()
{
    if (!isOverridden())
        return;
    // Starts from the production as it is now and replaces the fields below alone, so that a name
    // or contact edited since the one-off settings were made is kept.
    Project p = m_store->project();
    p.workflow = m_oneOff->workflow;
    p.algorithm = m_oneOff->algorithm;
    p.verifyMode = m_oneOff->verifyMode;
    p.requiredCopies = m_oneOff->requiredCopies;
    p.namingTemplate = m_oneOff->namingTemplate;
    p.destinations = m_oneOff->destinations;
    m_store->setProject(p);
    setOneOff(std::nullopt);
}

void WorkflowCenter::enqueue(const SourceItem &source, const QString &camera, const QString &roll,
                             const QString &label)
{
    QueuedOffload q;
    q.source = source.url;
    q.sourceName = source.name;
    q.camera = camera;
    q.roll = roll.trimmed();
    q.isVolumeRoot = source.isVolumeRoot;
    q.cameraKind = source.kind;
    q.usedBytes = source.usedBytes;
    // The settings are copied at this moment: later changes to the production do not reach a card
    // already in the queue. This must come before the one-off settings are cleared below, or the
    // card would lose them.
    q.settings = settings();
    q.settingsLabel = label;
    m_queue.append(q);
    Q_EMIT queueChanged();
    setOneOff(std::nullopt);
    log(int(LogEntry::Level::info), roll + QStringLiteral(" mis en file (") + label + QStringLiteral(")."));
}

void WorkflowCenter::removeQueued(const QUuid &id)
{
    // An id that is not in the queue, for instance one launched meanwhile, changes nothing and
    // sends no signal.
    if (m_queue.removeIf([&id](const QueuedOffload &q) { return q.id == id; }) > 0)
        Q_EMIT queueChanged();
}

void WorkflowCenter::launchQueue()
{
    // The queue is emptied before anything is launched because cards that fail their checks are
    // appended to it again; cards queued meanwhile wait for the next launch.
    const QList<QueuedOffload> taken = m_queue;
    m_queue.clear();
    Q_EMIT queueChanged();
    launchQueued(taken);
}

void WorkflowCenter::launchQueued(QList<QueuedOffload> cards)
{
    // One card after the other, in the queue's order, each once its checks
    // have read its disks.
    if (cards.isEmpty())
        return;
    // The list is passed by value and gets one card shorter at each step. With A, B and C taken
    // and an error on B, A and C are started and B goes back to the queue with its reason.
    const QueuedOffload card = cards.takeFirst();
    // A queued card starts as a card of its own: it takes up no copy.
    preflight(card.source, card.sourceName, card.usedBytes, card.camera, card.roll, card.settings, std::nullopt, this,
              [this, card, cards](const QList<PreflightItem> &checks, const Preflight::Earlier &) {
                  // The first error is enough to keep the card back, and its text becomes the
                  // reason shown; warnings do not stop a queued card, as nobody is asked about
                  // them here.
                  const PreflightItem *error = nullptr;
                  for (const PreflightItem &item : checks)
                      if (item.level == PreflightItem::Level::error) {
                          error = &item;
                          break;
                      }
                  if (error) {
                      // The copy keeps the card's id and its settings, so it can be removed or
                      // launched again like before.
                      QueuedOffload kept = card;
                      kept.problem = error->text;
                      log(int(LogEntry::Level::error), kept.roll + QStringLiteral(" non lancé : ") + error->text,
                          QStringLiteral("File"));
                      m_queue.append(kept);
                      Q_EMIT queueChanged();
                  } else {
                      // Passing the card's own settings also leaves untouched any one-off settings
                      // chosen meanwhile, which start() would clear without them.
                      start(card.source, card.sourceName, card.camera, card.roll, card.isVolumeRoot, card.cameraKind,
                            card.settings);
                  }
                  // Called after start(), so that the next card's checks find this run in the
                  // list, both as a busy source and among those still writing.
                  launchQueued(cards);
              });
}

// ---------------------------------------------------------------------------
// Checks

void WorkflowCenter::preflight(const QUrl &source, const QString &sourceName, std::optional<qint64> sourceBytes,
                               const QString &camera, const QString &roll, const std::optional<Project> &project,
                               const std::optional<QUuid> &takingUp, QObject *receiver, Checked done)
{
    // The settings are fixed before the disks are read, so that the facts, the target folders and
    // the checks all judge the same project even if the settings change before the answer.
    const Project examined = project ? *project : settings();
    // The receiver may be another object that outlives the center, so the answer has to test
    // whether the center still exists; if not, `done` is not called.
    const QPointer<WorkflowCenter> self(this);
    // The card's files are listed only to be compared with earlier cards of
    // its name, verified or unfinished: a card seen for the first time is
    // not walked twice. A card whose unfinished copy it would finish is
    // listed too: only its files still as recorded are left out of the room
    // it needs.
    const bool namesake = !m_store->previousOffloads(sourceName).isEmpty()
                          || !m_store->unfinishedOffloads(sourceName).isEmpty() || takingUp.has_value();
    const std::optional<QStringList> listing =
        namesake ? std::optional<QStringList>(Poste::ignorePatterns()) : std::nullopt;
    Preflight::read(
        source, examined, m_disks, receiver,
        [self, source, sourceName, sourceBytes, camera, roll, examined, takingUp,
         done = std::move(done)](const Preflight::Facts &facts) {
            if (!self)
                return;
            // The library as it is when the disks have answered.
            Preflight::Context context;
            context.previousOffloads = self->m_store->previousOffloads(sourceName);
            context.allCards = self->m_store->allCards();
            context.sourceBusy = self->isBusy(source);
            context.running = self->stillToWrite();
            context.unfinishedOffloads = self->m_store->unfinishedOffloads(sourceName);
            // The card to take up is looked up again now: if it has started running, become
            // verified or left the library while the disks were read, the checks go on without it.
            if (takingUp)
                if (std::optional<CardOffload> card = self->m_store->card(*takingUp);
                    card && card->status != CardStatus::running && card->status != CardStatus::verified)
                    context.resumed = std::move(card);
            // The folders are worked out by a function of the roll, so that the checks can also
            // ask where another roll name would be written, with the same day and settings.
            const auto folders = self->targetFoldersOf(camera, sourceName, examined);
            context.foldersOf = [folders](const QString &other) {
                QStringList out;
                for (const QUrl &folder : folders(other))
                    out.append(PathRules::standardized(folder.toLocalFile()));
                return out;
            };
            // The card's own targets come from that same function, so they are spelled exactly
            // like the folders of the other rolls they are compared with.
            context.targets = context.foldersOf(roll);
            done(Preflight::check(sourceName, sourceBytes, roll, examined, context, facts),
                 Preflight::earlierOf(context, facts));
        },
        m_preflightTimeoutMs, listing);
}

QString WorkflowCenter::destName(const QUrl &folder, const Project &project)
{
    return Preflight::destName(folder, project);
}

// ---------------------------------------------------------------------------
// Start

QList<QUrl> WorkflowCenter::targetFolders(const QString &camera, const QString &roll, const QString &sourceName,
                                          const std::optional<Project> &project) const
{
    return targetFoldersOf(camera, sourceName, project)(roll);
}

// Binds everything but the roll, so that many roll names can be tried with one reading of the
// settings and the day. The result keeps its own copies and does not refer to the center.
std::function<QList<QUrl>(const QString &roll)> WorkflowCenter::targetFoldersOf(
    const QString &camera, const QString &sourceName, const std::optional<Project> &project) const
{
    const Project s = project ? *project : settings();
    // The day as the names read it (today's date and J01 when there is
    // none yet), taken now: the function reads no clock and no store.
    ShootDay day;
    if (const std::optional<ShootDay> current = m_store->currentDay()) {
        day.number = current->number;
        day.date = current->date;
    } else {
        day.number = 1;
        day.date = clock().now();
    }
    // Disabled destinations are left out. With none enabled the function returns an empty list,
    // which start() refuses.
    QStringList roots;
    for (const DestinationConfig &d : s.destinations)
        if (d.enabled)
            roots.append(PathRules::standardized(d.path));
    return [s, day, camera, sourceName, roots](const QString &roll) {
        // If the template resolves to "J01/A001", the roots /mnt/a and /mnt/b give /mnt/a/J01/A001
        // and /mnt/b/J01/A001, in the order of the destinations. An empty result gives the roots
        // themselves.
        const QString relative = TemplateResolver::resolve(s.namingTemplate, s, day, camera, roll, sourceName);
        QList<QUrl> out;
        for (QString path : roots) {
            if (!relative.isEmpty())
                path = QDir::cleanPath(path + QLatin1Char('/') + relative);
            out.append(QUrl::fromLocalFile(path));
        }
        return out;
    };
}

// Fills in what depends on the settings, the source and the roll. The destinations and their roots
// are left empty for the caller to add.
OffloadRequest WorkflowCenter::requestFor(const Project &s, const QUrl &source, const QString &camera,
                                          const QString &roll) const
{
    const WorkflowOptions &o = s.workflow;
    OffloadRequest request;
    request.sourceRoot = source.toLocalFile();
    request.algorithm = s.algorithm;
    request.verifyMode = s.verifyMode;
    request.verifySource = o.verifySource;
    request.writeMHL = o.writeMHL;
    request.conflict = o.conflict;
    request.renameTemplate = o.renameTemplate;
    request.roll = roll;
    request.camera = camera;
    // The same patterns preflight() lists the card with, so that the check and the copy leave out
    // the same files.
    request.ignore = Poste::ignorePatterns();
    request.bufferSize = bufferSizeSetting();
    request.creator.author = s.ditName;
    request.creator.email = s.ditEmail;
    request.creator.phone = s.ditPhone;
    request.creator.role = QStringLiteral("DIT");
    request.creator.location = s.location;
    request.creator.comment = s.name + QStringLiteral(" — ") + roll;
    return request;
}

// Adds one job per enabled option, after the backup. Extra proxies and reports are added only when
// their main option is on: with transcoding off, the extra presets are ignored.
void WorkflowCenter::addOffloadJobs(WorkflowRun *run, const Project &s, const QStringList &destNames)
{
    const WorkflowOptions &o = s.workflow;
    run->addJob(JobKind::backup, QStringLiteral("Sauvegarde (copie + vérif.)"), destNames);
    if (o.verifySource)
        run->addJob(JobKind::sourceVerify, QStringLiteral("Vérification source"), {run->sourceName});
    // Only the first destination is named for the metadata, or an empty name when there is none.
    if (o.extractMetadata)
        run->addJob(JobKind::metadata, QStringLiteral("Extraction des métadonnées"),
                    {destNames.isEmpty() ? QString() : destNames.first()});
    if (o.transcode) {
        run->addJob(JobKind::transcode, QStringLiteral("Proxys · ") + transcodeLabel(o.transcodePreset),
                    {o.transcodeFolder});
        for (const TranscodeSpec &spec : o.extraTranscodes) {
            JobRecord *job = run->addJob(JobKind::transcode, QStringLiteral("Proxys · ") + transcodeLabel(spec.preset),
                                         {spec.folder});
            // Extra jobs carry their own preset and folder; the main proxy job has no spec, its
            // choices being in the run's options. Reports follow the same pattern.
            job->transcodeSpec = spec;
        }
    }
    if (o.reportAfter) {
        run->addJob(JobKind::report, QStringLiteral("Rapport · ") + reportLabel(o.report.format),
                    {QStringLiteral("Rapports")});
        for (const ReportSpec &spec : o.extraReports) {
            JobRecord *job = run->addJob(JobKind::report, QStringLiteral("Rapport · ") + reportLabel(spec.options.format),
                                         {QStringLiteral("Rapports")});
            job->reportSpec = spec.options;
        }
    }
}

// Records the card, builds its run and launches the copy. It makes no checks of its own, so the
// caller runs preflight() first. The returned run belongs to the center; it is null when no
// destination is enabled.
WorkflowRun *WorkflowCenter::start(const QUrl &source, const QString &sourceName, const QString &camera,
                                   const QString &roll, bool isVolumeRoot, const std::optional<QString> &cameraKind,
                                   const std::optional<Project> &using_)
{
    const Project s = using_ ? *using_ : settings();
    const WorkflowOptions &o = s.workflow;

    // Worked out before anything is stored, so that a refused start leaves neither a card nor a
    // new day in the library.
    const QList<QUrl> targets = targetFolders(camera, roll, sourceName, s);
    if (targets.isEmpty()) {
        log(int(LogEntry::Level::error),
            QStringLiteral("Aucune destination active : ajoutez-en une dans les réglages du projet."));
        return nullptr;
    }

    std::optional<ShootDay> day = m_store->currentDay();
    // The first offload of a production without a day opens one.
    const QUuid dayID = day ? day->id : m_store->newDay(clock().now());

    CardOffload card;
    card.camera = camera;
    card.roll = roll;
    card.volumeName = sourceName;
    card.cameraKind = cameraKind.value_or(QString());
    card.sourcePath = source.toLocalFile();
    for (const QUrl &t : targets)
        card.destinationPaths.append(t.toLocalFile());
    card.started = clock().now();
    card.status = CardStatus::running;
    card.algorithm = s.algorithm;
    // The card goes into the library before its run exists, so that whoever hears of the run can
    // already look its card up.
    m_store->addCard(card, dayID);

    OffloadRequest request = requestFor(s, source, camera, roll);
    // Destinations are the full target folders, while the roots below are the configured folders
    // they lie under. Both lists follow the enabled destinations in the same order, so their
    // entries match one to one.
    for (const QUrl &t : targets)
        request.destinations.append(t.toLocalFile());
    // The production's folders are only ever found, never made: a disk that
    // is not there is never replaced by the folder it is mounted on.
    for (const DestinationConfig &d : s.destinations)
        if (d.enabled)
            request.destinationRoots.append(PathRules::standardized(d.path));

    auto *run = new WorkflowRun;
    run->projectID = s.id;
    run->cardID = card.id;
    run->title = roll;
    run->sourceName = sourceName;
    run->source = source;
    run->isVolumeRoot = isVolumeRoot;
    run->destinations = targets;
    run->requiredCopies = s.requiredCopies;
    run->options = o;
    run->request = request;

    QStringList destNames;
    for (const QUrl &t : targets)
        destNames.append(destName(t, s));
    addOffloadJobs(run, s, destNames);
    addRun(run, true);

    log(int(LogEntry::Level::info), QStringLiteral("Workflow ") + roll + QStringLiteral(" · ") + sourceName
                                        + QStringLiteral(" → ") + QString::number(targets.size())
                                        + QStringLiteral(" destination(s), ") + algorithmLabel(s.algorithm)
                                        + QStringLiteral("."));
    // One-off settings serve a single start: they are cleared even when they belong to another
    // production and were not used. Settings passed in by the caller leave them alone.
    if (!using_) {
        if (isOverridden())
            log(int(LogEntry::Level::info), QStringLiteral("Réglages ponctuels utilisés pour ") + roll
                                                + QStringLiteral(", la production reste inchangée."));
        setOneOff(std::nullopt);
    }
    // The copy is launched last, once the card, the request and the jobs it works from are all in
    // place.
    launchBackup(run);
    return run;
}

// ---------------------------------------------------------------------------
// Tasks scheduled on a card already offloaded

void WorkflowCenter::schedule(const QUuid &cardID, bool reverify, const std::optional<QUrl> &copyTo,
                              const QList<TranscodeSpec> &transcodes, const QList<ReportSpec> &reports)
{
    const std::optional<CardOffload> card = m_store->card(cardID);
    if (!card || card->destinationPaths.isEmpty()) {
        log(int(LogEntry::Level::warn), QStringLiteral("Carte introuvable : tâches non programmées."));
        return;
    }
    // Read from the production itself: one-off settings are meant for the next offload and do not
    // apply to these tasks.
    const Project s = m_store->project();

    QList<QUrl> copies;
    for (const QString &d : card->destinationPaths)
        copies.append(QUrl::fromLocalFile(d));

    OffloadRequest request;
    // The first copy stands in for the source, so the card need not be mounted. The check above
    // ensures that there is one.
    request.sourceRoot = card->destinationPaths.first();
    request.destinations = card->destinationPaths;
    // The algorithm comes from the card's record, not from the production, whose choice may have
    // changed since that offload.
    request.algorithm = card->algorithm;
    request.verifyMode = VerifyMode::readBack;
    request.verifySource = false;
    request.writeMHL = true;
    request.conflict = ConflictPolicy::keepBoth;
    request.roll = card->roll;
    request.camera = card->camera;
    request.bufferSize = bufferSizeSetting();
    request.creator.role = QStringLiteral("DIT");

    auto *run = new WorkflowRun;
    run->projectID = s.id;
    run->cardID = cardID;
    run->title = card->roll + QStringLiteral(" · tâches");
    run->sourceName = card->volumeName;
    run->source = copies.first();
    run->isVolumeRoot = false;
    run->destinations = copies;
    run->requiredCopies = s.requiredCopies;
    run->created = clock().now();
    run->options = s.workflow;
    run->request = request;

    if (reverify)
        run->addJob(JobKind::reverify, QStringLiteral("Relecture des copies (MHL)"), card->destinationPaths);
    if (copyTo) {
        const QString folder = copyTo->toLocalFile();
        JobRecord *job =
            run->addJob(JobKind::copyTo, QStringLiteral("Copie vers ") + CopyToJob::chosenName(folder, s), {folder});
        job->copyTarget = *copyTo;
    }
    for (const TranscodeSpec &spec : transcodes) {
        JobRecord *job = run->addJob(JobKind::transcode, QStringLiteral("Proxys · ") + transcodeLabel(spec.preset),
                                     {spec.folder});
        job->transcodeSpec = spec;
    }
    for (const ReportSpec &spec : reports) {
        JobRecord *job = run->addJob(JobKind::report, QStringLiteral("Rapport · ") + reportLabel(spec.options.format),
                                     {QStringLiteral("Rapports")});
        job->reportSpec = spec.options;
    }
    if (run->jobs().isEmpty()) {
        // Nothing was asked for. The run has no owner until addRun(), so it is deleted by hand.
        delete run;
        return;
    }
    // The source is a folder of a copy, so there is no card to eject. Set before the run is
    // announced, so that listeners see it at once.
    run->setEjected(true);
    addRun(run, true);
    log(int(LogEntry::Level::info), card->roll + QStringLiteral(" : ") + QString::number(run->jobs().size())
                                        + QStringLiteral(" tâche(s) programmée(s)."));
    // The jobs begin at the next turn of the event loop, after the caller and the listeners of
    // runAdded have finished. The run may be deleted by then, hence the guarded pointer.
    QPointer<WorkflowRun> runGuard(run);
    QTimer::singleShot(0, this, [this, runGuard] {
        if (runGuard)
            runFollowUps(runGuard);
    });
}

FollowUpContext WorkflowCenter::followUpContext()
{
    FollowUpContext c;
    c.store = m_store;
    c.log = m_log;
    // The gate and the work group are lent by address and belong to the center, so every follow-up
    // shares the same slots and disks and is reached by the same cancel.
    c.gate = &m_gate;
    c.disks = m_disks;
    QPointer<WorkflowCenter> self(this);
    c.skip = [self](JobRecord *job, const QString &reason) {
        if (self)
            self->skip(job, reason);
    };
    c.pollMs = m_followUpPollMs;
    c.work = &m_work;
    c.receiver = this;
    return c;
}

// Lists what copies not yet ended still have to write, one entry per destination, for the room
// check of the next card. A run whose copy has ended is left out even while its other jobs go on.
QList<Preflight::Context::Running> WorkflowCenter::stillToWrite() const
{
    QList<Preflight::Context::Running> out;
    for (const WorkflowRun *run : m_runs) {
        const JobRecord *backup = run->backup();
        if (!run->isActive() || !backup
            || (backup->state() != JobState::waiting && backup->state() != JobState::running
                && backup->state() != JobState::suspended))
            continue;
        qint64 bytes = 0;
        qint64 files = 0;
        // A snapshot that counts no files yet says nothing about the remainder, so the card's
        // record is used instead; with neither, the entry stands at 0.
        if (const std::optional<OffloadProgress> &p = backup->snapshot(); p && p->totalFiles > 0) {
            // With 100 GB in total and 40 GB done, 60 GB remain. The floor at 0 covers a count
            // that runs past the total.
            bytes = std::max<qint64>(0, p->totalBytes - p->sourceBytesDone);
            files = std::max(0, p->totalFiles - p->doneFiles);
        } else if (const std::optional<CardOffload> card = m_store->card(run->cardID)) {
            // Not under way yet: the whole card.
            bytes = card->totalBytes;
            files = card->fileCount;
        }
        // The amount is not divided, since each destination receives the whole card: two
        // destinations give two entries of 60 GB.
        for (const QUrl &folder : run->destinations)
            out.append({folder.toLocalFile(), run->title, bytes, files});
    }
    return out;
}

// A source is busy while a run that has not ended reads from it, whatever its job. Runs made by
// schedule() use the first copy as source, so they mark that folder and not the card.
bool WorkflowCenter::isBusy(const QUrl &source) const
{
    const QString path = standardizedUrlPath(source);
    for (const WorkflowRun *run : m_runs)
        if (run->isActive() && standardizedUrlPath(run->source) == path)
            return true;
    return false;
}

int WorkflowCenter::runningCount() const
{
    int n = 0;
    for (const WorkflowRun *run : m_runs)
        if (run->isActive())
            ++n;
    return n;
}

// Counts a copy that is running at this moment; one that waits or is suspended does not count
// here, though stillToWrite() includes it.
bool WorkflowCenter::activeCopy() const
{
    for (const WorkflowRun *run : m_runs) {
        const JobRecord *b = run->backup();
        if (b && b->state() == JobState::running)
            return true;
    }
    return false;
}

} // namespace ravesk
