/*
 * Holds what is shown of a job and tells listeners when it changes. Setters built on assign() stay
 * silent when the value is equal; the others go through notify(), which emits at once or, while a
 * Batch lives, leaves a mark for the outermost Batch to announce. Speeds are differences between
 * successive counters given to sample(), so a counter that restarts needs resetSpeed() first.
 */
#include "workflow/JobRecord.h"

#include "platform/Clock.h"

#include <QUuid>

#include <cmath>
#include <utility>

namespace ravesk {

JobRecord::JobRecord(JobKind kind, const QString &title, const QStringList &destinations,
                     QObject *parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_kind(kind), m_title(title),
      m_destinations(destinations)
{
}

template<typename T>
static bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

void JobRecord::setTitle(const QString &v) { if (assign(m_title, v)) notify(); }
void JobRecord::setDestinations(const QStringList &v) { if (assign(m_destinations, v)) notify(); }
void JobRecord::setState(JobState v)
{
    if (!assign(m_state, v))
        return;
    notify();
    if (m_batchDepth > 0)
        m_batchStateChanged = true;
    else
        Q_EMIT stateChanged();
}

void JobRecord::setProgress(double v) { if (assign(m_progress, v)) notify(); }
void JobRecord::setDetail(const QString &v) { if (assign(m_detail, v)) notify(); }
void JobRecord::setStarted(const std::optional<QDateTime> &v) { if (assign(m_started, v)) notify(); }
void JobRecord::setFinished(const std::optional<QDateTime> &v) { if (assign(m_finished, v)) notify(); }
void JobRecord::setErrors(const QStringList &v) { if (assign(m_errors, v)) notify(); }
void JobRecord::setAverageSpeed(const std::optional<double> &v) { if (assign(m_averageSpeed, v)) notify(); }
void JobRecord::setMeasuredSeconds(const std::optional<double> &v) { if (assign(m_measuredSeconds, v)) notify(); }
void JobRecord::setDone(int v) { if (assign(m_done, v)) notify(); }
void JobRecord::setTotal(int v) { if (assign(m_total, v)) notify(); }

void JobRecord::setSnapshot(const OffloadProgress &p)
{
    // Stored without comparing, so each call notifies even when the progress is the same.
    m_snapshot = p;
    notify();
}

void JobRecord::notify()
{
    if (m_batchDepth > 0)
        m_batchChanged = true;
    else
        Q_EMIT changed();
}

JobRecord::Batch::Batch(JobRecord *job) : m_job(job)
{
    if (m_job)
        ++m_job->m_batchDepth;
}

JobRecord::Batch::~Batch()
{
    // The depth drops whenever the job still exists; a nested batch stops here and leaves the
    // marks to the outer one.
    if (!m_job || --m_job->m_batchDepth > 0 || !m_job->m_batchChanged)
        return;
    // Both marks are cleared before emitting, so a slot that opens its own batch starts from a
    // clean state.
    m_job->m_batchChanged = false;
    const bool stateChanged = std::exchange(m_job->m_batchStateChanged, false);
    // A slot of changed() may delete the job; this pointer then turns null and stateChanged() is
    // skipped.
    QPointer<JobRecord> job = m_job;
    Q_EMIT job->changed();
    if (stateChanged && job)
        Q_EMIT job->stateChanged();
}

void JobRecord::sample(qint64 work)
{
    const QDateTime now = clock().now();
    if (!m_lastSample) {
        m_lastSample = Point{now, work};
        return;
    }
    const double elapsed = m_lastSample->at.msecsTo(now) / 1000.0;
    if (elapsed < 0.5)
        return; // measured over a longer interval at the next call
    // 30,000,000 more bytes in 0.6 s give 50,000,000 bytes per second; a counter that went back
    // gives 0.
    double speed = double(work - m_lastSample->work) / elapsed;
    if (!std::isfinite(speed) || speed < 0)
        speed = 0;
    m_speedSamples.append(speed);
    if (m_speedSamples.size() > maxSpeedSamples)
        m_speedSamples.remove(0, m_speedSamples.size() - maxSpeedSamples);
    m_lastSample = Point{now, work};
    notify();
}

void JobRecord::resetSpeed()
{
    m_lastSample.reset();
    if (!m_speedSamples.isEmpty()) {
        m_speedSamples.clear();
        notify();
    }
}

std::optional<double> JobRecord::duration() const
{
    // While the state is active or no end is set, a stored measure is passed over and the clock
    // times are used.
    if (m_finished && m_measuredSeconds && !isActive(m_state))
        return m_measuredSeconds;
    if (!m_started)
        return std::nullopt;
    const QDateTime end = m_finished ? *m_finished : clock().now();
    return m_started->msecsTo(end) / 1000.0;
}

} // namespace ravesk
