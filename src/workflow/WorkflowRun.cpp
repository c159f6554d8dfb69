/*
 * Holds the published values of one run and works out its state and progress from its jobs at each
 * call, so no stored copy can fall behind. Jobs enter through addJob, which relays their signals
 * as the run's own.
 */
#include "workflow/WorkflowRun.h"

#include "platform/Clock.h"

namespace ravesk {

WorkflowRun::WorkflowRun(QObject *parent) : QObject(parent), created(clock().now()) {}

JobRecord *WorkflowRun::addJob(JobKind kind, const QString &title, const QStringList &destinations)
{
    auto *job = new JobRecord(kind, title, destinations, this);
    connect(job, &JobRecord::changed, this, &WorkflowRun::changed);
    connect(job, &JobRecord::stateChanged, this, &WorkflowRun::stateChanged);
    m_jobs.append(job);
    // The new job was connected only after it was built, so listeners must be told here that
    // state() and progress() now count it.
    Q_EMIT changed();
    Q_EMIT stateChanged();
    return job;
}

void WorkflowRun::setUnread(bool v)
{
    if (m_unread != v) {
        m_unread = v;
        Q_EMIT changed();
    }
}

void WorkflowRun::setEjected(bool v)
{
    if (m_ejected != v) {
        m_ejected = v;
        Q_EMIT changed();
    }
}

void WorkflowRun::setOutcome(const std::optional<OffloadOutcome> &v)
{
    // There is no comparison here, unlike in the other setters: an equal outcome set again still
    // emits changed.
    m_outcome = v;
    Q_EMIT changed();
}

void WorkflowRun::setSafeToFormat(bool v)
{
    if (m_safeToFormat != v) {
        m_safeToFormat = v;
        Q_EMIT changed();
    }
}

void WorkflowRun::setCardStatus(const std::optional<CardStatus> &v)
{
    if (m_cardStatus != v) {
        m_cardStatus = v;
        Q_EMIT changed();
    }
}

JobState WorkflowRun::state() const
{
    auto any = [this](JobState s) {
        for (const JobRecord *j : m_jobs)
            if (j->state() == s)
                return true;
        return false;
    };
    // The first state found in this order wins: one running and one failed job make a running run.
    // A run without jobs falls through to complete.
    if (any(JobState::running))
        return JobState::running;
    if (any(JobState::suspended))
        return JobState::suspended;
    if (any(JobState::waiting))
        return JobState::waiting;
    if (any(JobState::failed))
        return JobState::failed;
    // A mix of complete and cancelled jobs is a complete run; only a run
    // whose every job was cancelled is cancelled.
    if (!any(JobState::cancelled) || any(JobState::complete))
        return JobState::complete;
    return JobState::cancelled;
}

bool WorkflowRun::isActive() const
{
    return ravesk::isActive(state());
}

double WorkflowRun::progress() const
{
    if (m_jobs.isEmpty())
        return 0;
    // Each job weighs the same whatever its size: jobs at 1.0, 0.5 and 0 give 0.5.
    double sum = 0;
    for (const JobRecord *j : m_jobs)
        sum += j->progress();
    return sum / m_jobs.size();
}

JobRecord *WorkflowRun::firstJob(JobKind kind) const
{
    for (JobRecord *j : m_jobs)
        if (j->kind() == kind)
            return j;
    return nullptr;
}

JobRecord *WorkflowRun::backup() const
{
    return firstJob(JobKind::backup);
}

} // namespace ravesk
