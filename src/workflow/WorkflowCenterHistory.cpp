// The task history: finished runs archived into their production every 2 s,
// and a production's history rebuilt as archived runs once per process.

#include "workflow/WorkflowCenter.h"

#include "model/LibraryStore.h"

#include <algorithm>

namespace ravesk {

namespace {

// Turns ended runs into task records stored in their project, and turns those records back into
// runs. archiveTick drives both directions: it snapshots each ended run through record and write,
// then has restoreHistory rebuild the current project's records that no listed run stands for. The
// run's id ties the two forms together, so a run is matched to its record instead of being listed
// or stored twice. Rebuilt runs are marked archived, which keeps the tick from writing them back.
constexpr int maxTaskRecords = 500;

} // namespace

TaskRecord WorkflowCenter::record(const WorkflowRun *run) const
{
    TaskRecord r;
    r.id = run->id;
    r.cardID = run->cardID;
    r.title = run->title;
    r.sourceName = run->sourceName;
    r.sourcePath = run->source.toLocalFile();
    r.isVolumeRoot = run->isVolumeRoot;
    for (const QUrl &d : run->destinations)
        r.destinations.append(d.toLocalFile());
    r.requiredCopies = run->requiredCopies;
    r.created = run->created;
    r.safeToFormat = run->safeToFormat();
    for (const JobRecord *job : run->jobs()) {
        JobSnapshot s;
        s.kind = rawValue(job->kind());
        s.title = job->title();
        s.destinations = job->destinations();
        s.state = rawValue(job->state());
        s.progress = job->progress();
        s.detail = job->detail();
        s.started = job->started();
        s.finished = job->finished();
        s.errors = job->errors();
        s.averageSpeed = job->averageSpeed();
        s.seconds = job->measuredSeconds();
        s.done = job->done();
        s.total = job->total();
        r.jobs.append(s);
    }
    return r;
}

// Edits a copy of the project and hands it back whole through setProject. An unknown project id
// drops the record silently.
void WorkflowCenter::write(const TaskRecord &record, const QUuid &projectID)
{
    const QList<Project> &projects = m_store->library().projects;
    auto found = std::find_if(projects.begin(), projects.end(), [&](const Project &p) { return p.id == projectID; });
    if (found == projects.end())
        return;
    Project project = *found;
    QList<TaskRecord> &tasks = project.tasks;
    auto task = std::find_if(tasks.begin(), tasks.end(), [&](const TaskRecord &t) { return t.id == record.id; });
    if (task != tasks.end()) {
        if (*task == record)
            return; // nothing changed: no save
        *task = record;
    } else {
        // New records go in front, so the cap drops from the tail: with 500 held, a new one makes
        // 501 and the last is removed. A record replaced above keeps its place.
        tasks.prepend(record);
        while (tasks.size() > maxTaskRecords)
            tasks.removeLast();
    }
    m_store->setProject(project);
}

WorkflowRun *WorkflowCenter::restore(const TaskRecord &record, const QUuid &projectID)
{
    auto *run = new WorkflowRun;
    run->id = record.id;
    run->cardID = record.cardID;
    run->title = record.title;
    run->sourceName = record.sourceName;
    run->isVolumeRoot = record.isVolumeRoot;
    run->requiredCopies = record.requiredCopies;
    run->created = record.created;
    run->projectID = projectID;
    run->archived = true;
    run->source = QUrl::fromLocalFile(record.sourcePath);
    for (const QString &d : record.destinations)
        run->destinations.append(QUrl::fromLocalFile(d));
    run->options = WorkflowOptions();

    // Of these settings the record holds only the paths; the rest are fixed fillers. They must not
    // drive a copy: requeue and canRelaunch refuse archived runs, and takeUp builds a fresh
    // request for one.
    OffloadRequest request;
    request.sourceRoot = record.sourcePath;
    request.destinations = record.destinations;
    request.algorithm = HashAlgorithm::xxh64;
    request.verifyMode = VerifyMode::readBack;
    request.verifySource = false;
    request.writeMHL = true;
    request.conflict = ConflictPolicy::keepBoth;
    request.bufferSize = 1'048'576;
    request.creator.role = QStringLiteral("DIT");
    run->request = request;

    for (const JobSnapshot &s : record.jobs) {
        const JobKind kind = enumFromRaw<JobKind>(s.kind).value_or(JobKind::backup);
        JobRecord *job = run->addJob(kind, s.title, s.destinations);
        std::optional<JobState> state = enumFromRaw<JobState>(s.state);
        QStringList errors = s.errors;
        // A state this build cannot read counts as complete. One saved as still active becomes
        // cancelled with an error line, since no engine is behind a rebuilt run to carry it on.
        if (!state) {
            state = JobState::complete;
        } else if (isActive(*state)) {
            state = JobState::cancelled;
            errors.append(QStringLiteral("Interrompu : Ravesk a été fermé pendant la tâche."));
        }
        job->setState(*state);
        job->setProgress(s.progress);
        job->setDetail(s.detail);
        job->setStarted(s.started);
        job->setFinished(s.finished);
        job->setErrors(errors);
        job->setAverageSpeed(s.averageSpeed);
        job->setMeasuredSeconds(s.seconds);
        job->setDone(s.done);
        job->setTotal(s.total);
    }
    run->setUnread(false);
    run->setEjected(true);
    // What the rule says of the card now, not what the run said then.
    followCard(run);
    return run;
}

void WorkflowCenter::restoreHistory()
{
    const Project project = m_store->project();
    if (m_restoredProjects.contains(project.id))
        return;
    // Marked even when nothing gets restored, so later ticks return early; switching to another
    // project lets the next tick restore that one.
    m_restoredProjects.insert(project.id);
    QSet<QUuid> known;
    for (const WorkflowRun *run : std::as_const(m_runs))
        known.insert(run->id);
    QList<WorkflowRun *> restored;
    for (const TaskRecord &r : project.tasks) {
        // A run of this session may already have its record here, written by the same tick;
        // without this check it would be listed twice.
        if (known.contains(r.id))
            continue;
        restored.append(restore(r, project.id));
        known.insert(r.id);
    }
    listRestored(restored);
}

void WorkflowCenter::listRestored(const QList<WorkflowRun *> &runs)
{
    // Leaves the list unsorted and the signal unsent when there is nothing to add.
    if (runs.isEmpty())
        return;
    for (WorkflowRun *run : runs) {
        adopt(run);
        m_runs.append(run);
    }
    // Newest first, as the history keeps them.
    std::stable_sort(m_runs.begin(), m_runs.end(),
                     [](const WorkflowRun *a, const WorkflowRun *b) { return a->created > b->created; });
    Q_EMIT runsChanged();
}

void WorkflowCenter::archiveTick()
{
    // Ended runs come through here on every tick; write saves only when the record differs.
    for (const WorkflowRun *run : std::as_const(m_runs))
        if (!run->archived && !run->isActive())
            write(record(run), run->projectID);
    restoreHistory();
}

} // namespace ravesk
