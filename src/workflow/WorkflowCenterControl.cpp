// Follow-up jobs in order after the backup, and job control: suspend,
// resume, cancel, relaunch, and the clean-up of finished runs.

#include "workflow/WorkflowCenter.h"

#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "workflow/Confirmation.h"

#include <QPointer>

namespace ravesk {

// One follow-up pass: the run's jobs as they stood when it began, walked in
// order; each job it starts ends before the next one is looked at.
struct WorkflowCenter::Pass
{
    QPointer<WorkflowRun> run;
    QList<QPointer<JobRecord>> jobs;
    int next = 0;
    bool backupAllows = true;
    std::function<void()> done;
};

namespace {

bool isEngineJob(const JobRecord *job)
{
    return job->kind() == JobKind::backup || job->kind() == JobKind::sourceVerify;
}

} // namespace

void WorkflowCenter::setEngineFlags(WorkflowRun *run, std::optional<bool> cancelled, std::optional<bool> suspended)
{
    // The engine takes its own lock for each flag; a cancellation also lifts
    // a suspension, so a paused engine stops instead of staying paused.
    const std::shared_ptr<OffloadEngine> engine = run->engine;
    if (!engine)
        return;
    if (cancelled && *cancelled)
        engine->cancel();
    if (suspended)
        engine->setSuspended(*suspended);
}

void WorkflowCenter::runFollowUps(WorkflowRun *run, std::function<void()> done)
{
    auto pass = std::make_shared<Pass>();
    pass->run = run;
    pass->done = std::move(done);
    if (run) {
        const JobRecord *backup = run->backup();
        pass->backupAllows = !backup || backup->state() == JobState::complete;
        for (JobRecord *job : run->jobs())
            pass->jobs.append(job);
    }
    stepPass(pass);
}

void WorkflowCenter::stepPass(const std::shared_ptr<Pass> &pass)
{
    while (pass->run && pass->next < pass->jobs.size()) {
        JobRecord *job = pass->jobs.at(pass->next++);
        // A job another pass has started is passed over: it may show the
        // waiting state while it waits at the gate.
        if (!job || job->state() != JobState::waiting || isEngineJob(job) || m_jobsInFlight.contains(job->id()))
            continue;
        const JobKind kind = job->kind();
        if ((kind == JobKind::metadata || kind == JobKind::transcode) && !pass->backupAllows) {
            job->setState(JobState::cancelled);
            job->setDetail(QStringLiteral("non lancé : sauvegarde incomplète"));
            continue;
        }
        const QUuid id = job->id();
        m_jobsInFlight.insert(id);
        QPointer<WorkflowCenter> self(this);
        runFollowUp(pass->run, job, [self, pass, id] {
            if (!self)
                return;
            self->m_jobsInFlight.remove(id);
            // Continue from the event loop so that a job ending at once does
            // not deepen the stack.
            QTimer::singleShot(0, self, [self, pass] {
                if (self)
                    self->stepPass(pass);
            });
        });
        return;
    }
    if (pass->done) {
        auto done = std::move(pass->done);
        pass->done = nullptr;
        done();
    }
}

void WorkflowCenter::runFollowUp(WorkflowRun *run, JobRecord *job, std::function<void()> done)
{
    const FollowUpRunner runner = m_followUps.value(job->kind());
    if (runner) {
        runner(run, job, std::move(done));
        return;
    }
    // The job of this kind is not part of this build: it ends at once so that
    // the run still finishes and nothing waits for it.
    skip(job, QStringLiteral("non disponible dans cette version"));
    done();
}

void WorkflowCenter::skip(JobRecord *job, const QString &reason)
{
    if (!job)
        return;
    job->setState(JobState::cancelled);
    job->setDetail(QStringLiteral("non lancé : ") + reason);
}

void WorkflowCenter::suspend(WorkflowRun *run, JobRecord *job)
{
    if (!run || !job)
        return;
    if (isEngineJob(job))
        setEngineFlags(run, std::nullopt, true);
    else
        job->suspendRequested = true;
    log(int(LogEntry::Level::info), run->title + QStringLiteral(" · ") + job->title()
                                        + QStringLiteral(" : suspension demandée (après le fichier en cours)."));
}

void WorkflowCenter::resume(WorkflowRun *run, JobRecord *job)
{
    if (!run || !job)
        return;
    if (isEngineJob(job))
        setEngineFlags(run, std::nullopt, false);
    else
        job->suspendRequested = false;
}

void WorkflowCenter::abort(WorkflowRun *run, JobRecord *job)
{
    if (!run || !job)
        return;
    if (isEngineJob(job)) {
        if (JobRecord *backup = run->backup())
            backup->cancelRequested = true; // a backup still at the gate gives up
        setEngineFlags(run, true, false);
    } else {
        job->cancelRequested = true;
    }
    log(int(LogEntry::Level::warn), run->title + QStringLiteral(" · ") + job->title()
                                        + QStringLiteral(" : annulation demandée."));
}

void WorkflowCenter::requeue(WorkflowRun *run, JobRecord *job)
{
    if (!run || !job || isActive(job->state()))
        return;
    // A run rebuilt from the history has no request, engine or card to go
    // back to: relaunching one of its jobs would copy with made-up settings.
    if (run->archived)
        return;
    if (!isEngineJob(job)) {
        job->cancelRequested = false;
        job->suspendRequested = false;
        job->setErrors({});
        job->setProgress(0);
        job->setState(JobState::waiting);
        QPointer<WorkflowRun> runGuard(run);
        QTimer::singleShot(0, this, [this, runGuard] {
            if (runGuard)
                runFollowUps(runGuard);
        });
        return;
    }

    // What the card knows now, not what the run's last attempt said: a
    // re-verification or an extra copy may have proven or taken copies
    // since. The engine trusts a secured record only once it has read its
    // copies again, and knows from every record which copies at the files'
    // paths are its own.
    // An ended run keeps no list of its own (forgetFileLists).
    QList<OffloadedFile> skipList;
    if (const std::optional<CardOffload> card = m_store->card(run->cardID))
        skipList = card->files;
    int secured = 0;
    for (const OffloadedFile &f : std::as_const(skipList))
        if (isSecured(f.status))
            ++secured;
    run->request.skip = skipList;
    run->engine = std::make_shared<OffloadEngine>();
    run->setOutcome(std::nullopt);
    m_store->updateCard(run->cardID, [](CardOffload &card) { card.status = CardStatus::running; });
    JobRecord *backup = run->backup();
    // The follow-ups the copy left undone have their turn; so do the reports
    // written from the verdict this relaunch replaces: the day's report on
    // disk follows the card's last verdict, not the one of the failure.
    for (JobRecord *other : run->jobs())
        if (other != backup
            && (other->state() == JobState::failed || other->state() == JobState::cancelled
                || other->kind() == JobKind::report))
            other->setState(JobState::waiting);
    log(int(LogEntry::Level::info), run->title + QStringLiteral(" : relance après ")
                                        + QString::number(secured)
                                        + QStringLiteral(" fichier(s) déjà sécurisé(s)."));
    launchBackup(run);
}

void WorkflowCenter::suspendAll()
{
    for (WorkflowRun *run : std::as_const(m_runs)) {
        if (!run->isActive())
            continue;
        for (JobRecord *job : run->jobs())
            if (job->state() == JobState::running)
                suspend(run, job);
    }
}

void WorkflowCenter::resumeAll()
{
    for (WorkflowRun *run : std::as_const(m_runs))
        for (JobRecord *job : run->jobs())
            if (job->state() == JobState::suspended)
                resume(run, job);
}

void WorkflowCenter::markAllRead()
{
    bool changed = false;
    for (WorkflowRun *run : std::as_const(m_runs)) {
        changed = changed || run->unread();
        run->setUnread(false);
    }
    if (changed)
        Q_EMIT unreadCountChanged();
}

int WorkflowCenter::unreadCount() const
{
    int n = 0;
    for (const WorkflowRun *run : m_runs)
        if (run->unread())
            ++n;
    return n;
}

QList<WorkflowRun *> WorkflowCenter::visibleRuns() const
{
    const QUuid current = m_store->project().id;
    QList<WorkflowRun *> out;
    for (WorkflowRun *run : m_runs)
        if (run->projectID == current || run->isActive())
            out.append(run);
    return out;
}

void WorkflowCenter::confirmRemove(const QString &title, const std::function<bool(const WorkflowRun *)> &predicate)
{
    const QUuid current = m_store->project().id;
    QSet<QUuid> ids;
    for (const WorkflowRun *run : std::as_const(m_runs))
        if (!run->isActive() && run->projectID == current && predicate(run))
            ids.insert(run->id);
    if (ids.isEmpty()) {
        log(int(LogEntry::Level::info), QStringLiteral("Rien à nettoyer."), QStringLiteral("Tâches"));
        return;
    }
    if (!m_confirmation)
        return; // nobody to ask: nothing is removed without a yes
    Confirmation::Question q;
    q.title = title;
    q.text = QString::number(ids.size())
             + QStringLiteral(" tâche(s) retirée(s) de la liste et de la production. Les cartes, les fichiers, "
                              "les MHL et les rapports ne sont pas touchés.");
    q.acceptLabel = QStringLiteral("Retirer");
    q.cancelLabel = QStringLiteral("Annuler");
    QPointer<WorkflowCenter> self(this);
    m_confirmation->ask(q, [self, ids](bool accepted) {
        if (!self || !accepted)
            return;
        for (int i = int(self->m_runs.size()) - 1; i >= 0; --i) {
            WorkflowRun *run = self->m_runs.at(i);
            if (ids.contains(run->id)) {
                self->m_runs.removeAt(i);
                Q_EMIT self->runRemoved(run);
                run->deleteLater();
            }
        }
        Project p = self->m_store->project();
        p.tasks.removeIf([&ids](const TaskRecord &r) { return ids.contains(r.id); });
        self->m_store->setProject(p);
        self->log(int(LogEntry::Level::info),
                  QString::number(ids.size()) + QStringLiteral(" tâche(s) retirée(s) de l'historique."));
    });
}

void WorkflowCenter::confirmClearHistory()
{
    confirmRemove(QStringLiteral("Effacer tout l'historique des tâches de « ") + m_store->project().name
                      + QStringLiteral(" » ?"),
                  [](const WorkflowRun *) { return true; });
}

} // namespace ravesk
