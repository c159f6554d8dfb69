/*
 * Gathers the counts of all engine threads under one lock and hands out consistent copies of them.
 * Changes go into m_p and the private counters; flush() then derives fraction, speed and remaining
 * time, copies the result and reports the copy. Byte counts report only when the throttle allows
 * it, phase changes at once. The report function runs with m_reportLock held, so it must not call
 * anything that reports again.
 */
#include "engine/ProgressBox.h"

#include "platform/Clock.h"

#include <algorithm>

namespace ravesk {

ProgressBox::ProgressBox(Report report)
    : m_started(clock().now())
    , m_report(std::move(report))
{
}

void ProgressBox::flush()
{
    // Reports from several threads reach the function one at a time and in
    // the order of their snapshots. The state lock is never held while this
    // one is taken.
    std::lock_guard reporting(m_reportLock);
    OffloadProgress snapshot;
    {
        std::lock_guard guard(m_lock);
        const QDateTime now = clock().now();
        // The floor of one millisecond keeps the divisions below defined when no time has passed
        // or the clock was set back.
        const double elapsed = std::max(0.001, double(m_started.msecsTo(now)) / 1000.0);
        m_p.fraction = std::min(1.0, double(m_work) / double(m_totalWork));
        // Only what was read: a relaunch that skips what an earlier attempt
        // secured copies nothing at that speed.
        m_p.bytesPerSecond = double(m_read) / elapsed;
        // This rate covers all work, skipped and read-back bytes included. With 100 of 400 bytes
        // done in 10 s it is 10 per second, which leaves 30 s.
        const double rate = double(m_work) / elapsed;
        if (rate > 0)
            m_p.remaining = double(m_totalWork - m_work) / rate;
        else
            m_p.remaining.reset();
        m_lastReport = now;
        snapshot = m_p;
    }
    if (m_report)
        m_report(snapshot);
}

void ProgressBox::setTask(int index, TaskCode code)
{
    std::lock_guard guard(m_lock);
    if (index >= 0 && index < m_p.fileStates.size())
        m_p.fileStates[index] = rawValue(code);
}

void ProgressBox::update(const std::function<void(OffloadProgress &)> &change)
{
    {
        std::lock_guard guard(m_lock);
        // The change runs with m_lock held and must not call the box's own methods, which would
        // lock it a second time.
        change(m_p);
    }
    flush();
}

void ProgressBox::setPhase(OffloadPhase phase)
{
    update([&](OffloadProgress &p) { p.phase = phase; });
}

void ProgressBox::setPhase(OffloadPhase phase, const QString &currentFile)
{
    update([&](OffloadProgress &p) {
        p.phase = phase;
        p.currentFile = currentFile;
    });
}

void ProgressBox::addBytes(qint64 bytes, Counter counter, int destination)
{
    bool due;
    {
        std::lock_guard guard(m_lock);
        m_work += bytes;
        switch (counter) {
        case Counter::source:
            m_p.sourceBytesDone += bytes;
            m_read += bytes;
            break;
        case Counter::skipped:
            m_p.sourceBytesDone += bytes;
            break;
        case Counter::verified:
            if (destination >= 0 && destination < m_p.verifiedBytes.size())
                m_p.verifiedBytes[destination] += bytes;
            break;
        case Counter::sourceVerified:
            m_p.sourceVerifiedBytes += bytes;
            break;
        }
        // The first count reports at once, as no report time is set yet. The answer is kept in
        // `due` because flush() takes m_lock itself and can only run after this block.
        due = !m_lastReport.isValid() || m_lastReport.msecsTo(clock().now()) > throttleMs;
    }
    if (due)
        flush();
}

void ProgressBox::setTotals(qint64 totalWork)
{
    std::lock_guard guard(m_lock);
    // A run with nothing to do still divides by 1 when the fraction is computed.
    m_totalWork = std::max<qint64>(1, totalWork);
}

qint64 ProgressBox::work() const
{
    std::lock_guard guard(m_lock);
    return m_work;
}

qint64 ProgressBox::readBytes() const
{
    std::lock_guard guard(m_lock);
    return m_read;
}

qint64 ProgressBox::totalWork() const
{
    std::lock_guard guard(m_lock);
    return m_totalWork;
}

OffloadProgress ProgressBox::snapshot() const
{
    std::lock_guard guard(m_lock);
    return m_p;
}

} // namespace ravesk
