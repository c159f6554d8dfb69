#pragma once

#include "engine/OffloadPhase.h"
#include "engine/OffloadProgress.h"

#include <QDateTime>

#include <functional>
#include <mutex>

namespace ravesk {

// The progress of one engine run, shared by all its threads. Every field is
// changed under the lock; reports are made with the lock released, so the
// callback may run on any thread and never blocks the others' counting.
class ProgressBox
{
public:
    using Report = std::function<void(const OffloadProgress &)>;

    explicit ProgressBox(Report report);

    // Computes the derived fields and reports a snapshot at once.
    void flush();

    // Stores the state of file `index`; nothing when the index is outside
    // the list. Travels with the next report.
    void setTask(int index, TaskCode code);

    // Runs `change` on the progress under the lock, then reports at once.
    void update(const std::function<void(OffloadProgress &)> &change);
    // Sets the phase (and, when given, the current file), then reports.
    void setPhase(OffloadPhase phase);
    void setPhase(OffloadPhase phase, const QString &currentFile);

    // Counts bytes, then reports only when the last report is more than
    // 0.25 s old. `counter` says which counter other than the work gets them:
    // `skipped` counts toward the source's progress the work of a file an
    // earlier attempt secured, which is not read again; the speed leaves it out.
    enum class Counter { source, skipped, verified, sourceVerified };
    void addBytes(qint64 bytes, Counter counter, int destination = -1);
    // Bytes read from the source to be copied so far: the source's progress
    // without the skipped files.
    qint64 readBytes() const;

    // The total work of the run, raised to at least 1.
    void setTotals(qint64 totalWork);
    qint64 work() const;
    qint64 totalWork() const;
    OffloadProgress snapshot() const;

    static constexpr qint64 throttleMs = 250;

private:
    mutable std::mutex m_lock;
    std::mutex m_reportLock; // held while the report function runs
    OffloadProgress m_p;
    qint64 m_work = 0;
    qint64 m_read = 0;
    qint64 m_totalWork = 1;
    const QDateTime m_started;
    QDateTime m_lastReport;
    const Report m_report;
};

} // namespace ravesk
