/*
 * Decides which run and job the jobs screen shows, and turns its clicks and menu choices into
 * calls on the workflow center. The selection is kept as ids and looked up again among the
 * center's visible runs at each question, so a run that goes away needs no clean-up here. Run and
 * library signals refresh the rows and the shown run at once; a timer, started by appeared(),
 * refreshes the rows, watches for silent disks and tests the files to reveal. Disk questions go
 * out through DiskReading, and their answers land in m_exists and m_watch, which revealable() and
 * silence() read.
 */
#include "screens/jobs/JobsScreenModel.h"

#include "model/LibraryScope.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Clock.h"
#include "platform/DiskReading.h"
#include "platform/Preferences.h"
#include "screens/jobs/JobLine.h"
#include "screens/jobs/RunListModel.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QFileInfo>

#include <cmath>

namespace ravesk {

namespace {

const QString widthKey = QStringLiteral("jobsListWidth");

} // namespace

JobsScreenModel::JobsScreenModel(WorkflowCenter &center, LibraryStore &store, Navigation &nav,
                                 Preferences &preferences, FileRevealer &revealer, QObject *parent)
    : QObject(parent)
    , m_center(center)
    , m_store(store)
    , m_nav(nav)
    , m_preferences(preferences)
    , m_revealer(revealer)
    , m_runs(new RunListModel(center, this))
{
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &JobsScreenModel::onTick);

    // The list's identity follows the center's list signals at once; states
    // and progress follow the timer.
    auto listMoved = [this] {
        // followShown() marks the shown run on rows already refreshed, and listChanged goes last,
        // so its receivers find both up to date.
        m_runs->refresh();
        followShown();
        Q_EMIT listChanged();
    };
    connect(&m_center, &WorkflowCenter::runAdded, this, listMoved);
    connect(&m_center, &WorkflowCenter::runRemoved, this, listMoved);
    connect(&m_center, &WorkflowCenter::runsChanged, this, listMoved);
    connect(&m_center, &WorkflowCenter::runStateChanged, this, listMoved);
    connect(&m_center, &WorkflowCenter::queueChanged, this, &JobsScreenModel::listChanged);
    connect(&m_store, &LibraryStore::libraryChanged, this, listMoved);
    followShown();
}

JobsScreenModel::~JobsScreenModel() = default;

void JobsScreenModel::appeared()
{
    m_center.markAllRead();
    m_runs->refresh();
    if (!m_timer.isActive())
        m_timer.start();
    checkReveals();
}

void JobsScreenModel::resetSelection()
{
    m_selectedRun.reset();
    m_selectedJob.reset();
    followShown();
}

// With runs A and B visible and B selected, B going away shows A. The id is kept, so B is shown
// again if it comes back.
WorkflowRun *JobsScreenModel::shownRun() const
{
    const QList<WorkflowRun *> visible = m_center.visibleRuns();
    if (m_selectedRun)
        for (WorkflowRun *r : visible)
            if (r->id == *m_selectedRun)
                return r;
    return visible.isEmpty() ? nullptr : visible.first();
}

JobRecord *JobsScreenModel::jobToShow(const WorkflowRun *run, const std::optional<QUuid> &selected)
{
    if (!run)
        return nullptr;
    // An id that belongs to another run matches no job here, so a stale selection falls through to
    // the defaults.
    if (selected)
        for (JobRecord *j : run->jobs())
            if (j->id() == *selected)
                return j;
    if (JobRecord *b = run->backup())
        return b;
    return run->jobs().isEmpty() ? nullptr : run->jobs().first();
}

JobRecord *JobsScreenModel::shownJob() const
{
    return jobToShow(shownRun(), m_selectedJob);
}

void JobsScreenModel::followShown()
{
    WorkflowRun *run = shownRun();
    JobRecord *job = shownJob();
    m_runs->setShown(run);
    // Both are QPointers, null once their object is destroyed, so a new run at a reused address
    // still counts as a change.
    if (run != m_lastShown || job != m_lastShownJob) {
        // Stored before the signal, so a receiver that leads back here finds nothing changed and
        // does not set off a second one.
        m_lastShown = run;
        m_lastShownJob = job;
        Q_EMIT shownChanged();
        checkReveals();
    }
}

// Clearing the last shown job makes followShown() emit shownChanged even when the same run and job
// result, as long as that run has a job to show.
void JobsScreenModel::clickRun(WorkflowRun *run)
{
    if (!run)
        return;
    m_selectedRun = run->id;
    m_selectedJob.reset();
    run->setUnread(false);
    // The same run clicked again still goes back to its default job.
    m_lastShownJob = nullptr;
    followShown();
    m_runs->refresh();
}

void JobsScreenModel::selectJob(const QUuid &jobID)
{
    m_selectedJob = jobID;
    followShown();
}

bool JobsScreenModel::showsList() const
{
    return !m_center.visibleRuns().isEmpty() || !m_center.queue().isEmpty();
}

QString JobsScreenModel::countsText() const
{
    return QString::number(m_center.runningCount()) + QStringLiteral(" active(s) · ")
           + QString::number(m_center.visibleRuns().size()) + QStringLiteral(" au total");
}

bool JobsScreenModel::canSuspendAll() const
{
    return m_center.runningCount() > 0;
}

void JobsScreenModel::suspendAll()
{
    m_center.suspendAll();
}

void JobsScreenModel::resumeAll()
{
    m_center.resumeAll();
}

int JobsScreenModel::finishedCount() const
{
    int n = 0;
    for (const WorkflowRun *r : m_center.visibleRuns())
        if (!r->isActive())
            ++n;
    return n;
}

QString JobsScreenModel::finishedText() const
{
    return QString::number(finishedCount()) + QStringLiteral(" terminée(s)");
}

// The actions hold a pointer to the navigation and not this model, so a menu may outlive the model
// as long as the navigation lives.
QList<JobsScreenModel::MenuItem> JobsScreenModel::addTaskItems() const
{
    Navigation *nav = &m_nav;
    return {
        {QStringLiteral("Décharger une carte…"), [nav] { nav->setOffloadShown(true); }},
        {QStringLiteral("Tâches sur des cartes déchargées…"), [nav] { nav->setScheduleShown(true); }},
    };
}

QString JobsScreenModel::removeTitle(const QString &runTitle)
{
    return QStringLiteral("Retirer la tâche « ") + runTitle + QStringLiteral(" » ?");
}

QList<JobsScreenModel::MenuItem> JobsScreenModel::cleanItems() const
{
    WorkflowCenter *center = &m_center;
    QList<MenuItem> items;
    if (const WorkflowRun *shown = shownRun(); shown && !shown->isActive()) {
        const QUuid id = shown->id;
        // The run is found again by its id; the guard serves only to read the title, which is
        // empty if the run was destroyed while the menu was open.
        const QPointer<const WorkflowRun> guard(shown);
        items.append({QStringLiteral("Retirer « ") + shown->title + QStringLiteral(" »…"), [center, id, guard] {
                          // The title is read when the item is chosen.
                          const QString title = guard ? guard->title : QString();
                          center->confirmRemove(removeTitle(title),
                                                [id](const WorkflowRun *r) { return r->id == id; });
                      }});
    }
    items.append({QStringLiteral("Retirer les tâches réussies…"), [center] {
                      center->confirmRemove(QStringLiteral("Retirer les tâches terminées sans erreur ?"),
                                            [](const WorkflowRun *r) { return r->state() == JobState::complete; });
                  }});
    items.append({QStringLiteral("Retirer les tâches en échec ou annulées…"), [center] {
                      center->confirmRemove(QStringLiteral("Retirer les tâches en échec ou annulées ?"),
                                            [](const WorkflowRun *r) {
                                                const JobState s = r->state();
                                                return s == JobState::failed || s == JobState::cancelled;
                                            });
                  }});
    // The limit is taken when the item is chosen, not when the menu is built, and captured by
    // value, so all runs are measured against the same instant.
    items.append({QStringLiteral("Retirer les tâches de plus de 7 jours…"), [center] {
                      // Strictly older than seven days of 24 hours: a run made
                      // exactly 604,800 s ago stays.
                      const QDateTime limit = clock().now().addSecs(-604800);
                      center->confirmRemove(QStringLiteral("Retirer les tâches de plus de 7 jours ?"),
                                            [limit](const WorkflowRun *r) { return r->created < limit; });
                  }});
    items.append({QStringLiteral("Tout effacer…"), [center] { center->confirmClearHistory(); }});
    return items;
}

QList<JobsScreenModel::MenuItem> JobsScreenModel::finishItems(WorkflowRun *run) const
{
    if (!run || !run->backup())
        return {};
    const QPointer<WorkflowRun> guard(run);
    WorkflowCenter *center = &m_center;
    // A run that can be relaunched gets only the relaunch items, even if it is archived. Otherwise
    // an archived run whose card can be taken up gets the one item below, and others get none.
    if (m_center.canRelaunch(run)) {
        QList<MenuItem> items{{QStringLiteral("Relancer"), [center, guard] {
                                   // Asked again at the click: the run may have gone or lost its
                                   // right to relaunch since the menu was built.
                                   if (guard && center->canRelaunch(guard))
                                       center->requeue(guard, guard->backup());
                               }}};
        if (const QStringList gone = m_center.unreachableNames(run); !gone.isEmpty())
            items.append({WorkflowCenter::withoutLabel(QStringLiteral("Relancer"), gone), [center, guard] {
                              if (guard)
                                  center->relaunchWithout(guard, guard->unreachable);
                          }});
        return items;
    }
    if (run->archived && m_center.canTakeUp(run->cardID)) {
        const QUuid cardID = run->cardID;
        return {{QStringLiteral("Reprendre"), [center, cardID] { center->takeUpWhereItWas(cardID); }}};
    }
    return {};
}

void JobsScreenModel::removeRun(WorkflowRun *run)
{
    if (!run || run->isActive())
        return;
    const QUuid id = run->id;
    m_center.confirmRemove(removeTitle(run->title), [id](const WorkflowRun *r) { return r->id == id; });
}

double JobsScreenModel::listWidth() const
{
    bool ok = false;
    // A missing or non-numeric value leaves ok false, and the text "nan" would convert with ok
    // true, hence the isfinite test. The stored number is returned without applying minListWidth
    // or maxListWidth.
    const double w = m_preferences.value(widthKey).toDouble(&ok);
    return ok && std::isfinite(w) ? w : defaultListWidth;
}

void JobsScreenModel::setListWidth(double width)
{
    m_preferences.setValue(widthKey, width);
}

bool JobsScreenModel::offersEject(const WorkflowRun &run)
{
    return run.isVolumeRoot && !run.ejected() && !run.isActive();
}

QString JobsScreenModel::headerLine(const WorkflowRun &run)
{
    return run.sourceName + QStringLiteral(" → ") + QString::number(run.destinations.size())
           + QStringLiteral(" destination(s) · ") + QString::number(run.requiredCopies)
           + QStringLiteral(" copies requises");
}

void JobsScreenModel::eject(WorkflowRun *run)
{
    if (run)
        m_center.eject(run);
}

void JobsScreenModel::showClips(WorkflowRun *run)
{
    if (!run)
        return;
    m_nav.setScope(LibraryScope::card(run->cardID));
    m_nav.setMainView(MainView::library);
    m_nav.setLayout(Layout::files);
}

bool JobsScreenModel::revealable(const WorkflowRun &run, const JobRecord &job) const
{
    const QStringList paths = JobLine::revealPaths(run, job);
    return !paths.isEmpty() && m_exists.value(paths.first(), false);
}

void JobsScreenModel::onTick()
{
    m_runs->refresh();
    watchSilence();
    Q_EMIT tick();
    // A disk that went away or came back shows within about a second.
    if (++m_tickCount % 4 == 0)
        checkReveals();
}

void JobsScreenModel::checkReveals()
{
    const WorkflowRun *run = shownRun();
    if (!run)
        return;
    QStringList paths;
    for (const JobRecord *job : run->jobs()) {
        if (job->state() != JobState::complete)
            continue;
        const QStringList p = JobLine::revealPaths(*run, *job);
        // A path still waiting for its answer is passed over, so a stuck disk does not gather a
        // new question at each check.
        if (!p.isEmpty() && !m_checking.contains(p.first()))
            paths.append(p.first());
    }
    if (paths.isEmpty())
        return;
    for (const QString &p : std::as_const(paths))
        m_checking.insert(p);
    // Each on its disk's lane: a disk that does not answer holds one
    // thread, never the screen, and is asked again only once it has.
    for (const QString &p : std::as_const(paths)) {
        DiskReading::runAt<bool>(
            this, p, [p] { return QFileInfo::exists(p); },
            [this, p](bool exists) {
                m_checking.remove(p);
                // An unchecked path counts as absent, so a first answer of false emits nothing,
                // while a first answer of true emits revealChanged.
                const bool moved = m_exists.value(p, false) != exists;
                m_exists.insert(p, exists);
                if (moved)
                    Q_EMIT revealChanged();
            });
    }
}

namespace {

// What moves while a copy goes on: files gone through, bytes read from the
// card, read back on each copy, read again on the card.
QList<qint64> countersOf(const OffloadProgress &p)
{
    // The phase is part of the list, so a change of phase counts as movement even when no byte
    // count has changed.
    QList<qint64> out{qint64(p.phase), p.doneFiles, p.sourceBytesDone, p.sourceVerifiedBytes};
    out += p.verifiedBytes;
    return out;
}

} // namespace

void JobsScreenModel::setSilenceDelaysMs(int silentAfter, int askTimeout)
{
    m_silentAfterMs = silentAfter;
    m_askTimeoutMs = askTimeout;
}

std::optional<JobMeters::Silence> JobsScreenModel::silence(const JobRecord &job) const
{
    if (m_watch.job != job.id() || m_watch.silent.isEmpty() || !isActive(job.state()))
        return std::nullopt;
    return JobMeters::Silence{m_watch.silent, m_watch.since};
}

// A copy held by a disk that stopped answering reports nothing more: its
// last speed and time left would stay on screen for as long. Once it has
// not moved for a while, its disks are asked on their lanes (never here):
// those that do not answer in time are named.
void JobsScreenModel::watchSilence()
{
    WorkflowRun *run = shownRun();
    JobRecord *job = shownJob();
    // Both kinds are followed through the progress record on the run's backup job, so a source
    // check is watched by the backup's counters.
    const bool engine = job && (job->kind() == JobKind::backup || job->kind() == JobKind::sourceVerify);
    JobRecord *backup = run && engine ? run->backup() : nullptr;
    if (!backup || !backup->snapshot() || !isActive(backup->state())) {
        // Dropping the whole record also clears the job id, so an answer that comes while nothing
        // is watched is ignored.
        m_watch = {};
        return;
    }
    const QList<qint64> counters = countersOf(*backup->snapshot());
    if (m_watch.job != job->id() || m_watch.counters != counters) {
        m_watch.job = job->id();
        m_watch.counters = counters;
        m_watch.since = clock().now();
        // since is a date to show; still measures the wait and, where the platform has a monotonic
        // clock, is not moved by changes of the system time.
        m_watch.still.start();
        m_watch.silent.clear();
        return;
    }
    // With the default delays, the first question goes out about 20 ticks after the last movement
    // (5000 ms / 250 ms). The elapsed time is not restarted by an answer, so a copy that stays
    // still is asked about again at the next tick.
    if (m_watch.asking || m_watch.still.elapsed() < m_silentAfterMs)
        return;
    // The card comes first, then the destinations in order; lanes and names follow the same order,
    // so one index fits all three.
    QStringList paths{run->source.toLocalFile()};
    for (const QUrl &d : run->destinations)
        paths.append(d.toLocalFile());
    QStringList lanes;
    for (const QString &p : std::as_const(paths))
        lanes.append(DiskReading::laneOf(p));
    m_watch.asking = true;
    const QUuid asked = m_watch.job;
    Project production = m_store.project();
    for (const Project &p : m_store.library().projects)
        if (p.id == run->projectID)
            production = p;
    QStringList names{run->sourceName.isEmpty() ? QStringLiteral("La carte") : run->sourceName};
    for (const QUrl &d : run->destinations)
        names.append(JobMeters::destinationName(d.toLocalFile(), production));
    // The look returns true even for a missing file, and the last function gives false for one
    // that ran out of time, so false means no answer, not no file.
    DiskReading::each<bool>(
        this, lanes,
        [paths](qsizetype i) {
            // Whatever it says, it answered.
            QFileInfo::exists(paths.at(i));
            return true;
        },
        [this, asked, names](const QList<bool> &answered) {
            if (m_watch.job != asked)
                return;
            m_watch.asking = false;
            QStringList silent;
            // For a card and two copies, answers true, false, true name the first destination
            // only. Destinations sharing a name are listed once.
            for (qsizetype i = 0; i < answered.size(); ++i)
                if (!answered.at(i) && !silent.contains(names.value(i)))
                    silent.append(names.value(i));
            // Shown at the next tick; asked again while it stays still.
            m_watch.silent = silent;
        },
        m_askTimeoutMs, [](qsizetype) { return false; });
}

} // namespace ravesk
