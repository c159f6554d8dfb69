#pragma once

// Helpers shared by the copy engine's tests.

#include "CardTree.h"
#include "Tools.h"

#include "engine/OffloadEngine.h"
#include "platform/Clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

namespace ravesk::test {

inline OffloadRequest requestFor(const QString &source, const QStringList &destinations)
{
    OffloadRequest r;
    r.sourceRoot = source;
    r.destinations = destinations;
    r.verifySource = false;
    r.writeMHL = false;
    r.bufferSize = 64 * 1024;
    return r;
}

// Every ".vnpart" left anywhere below `root`, hidden files included.
inline QStringList leftovers(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.endsWith(QLatin1String(".vnpart")))
            found << p;
    }
    return found;
}

// Every file below `root`, hidden ones included, with its size, in order:
// what a step that may touch nothing there is compared by.
inline QStringList filesWithSizes(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.append(p + QLatin1Char(' ') + QString::number(QFileInfo(p).size()));
    }
    out.sort();
    return out;
}

// Gives the file at `path` the modification time `t`; false when it cannot.
inline bool setModified(const QString &path, const QDateTime &t)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(t, QFileDevice::FileModificationTime);
}

// A clock that moves 300 ms at every reading, so every counted block
// produces a progress report.
class SteppingClock final : public Clock
{
public:
    QDateTime now() const override
    {
        return QDateTime::fromMSecsSinceEpoch(1800000000000 + 300 * m_ticks.fetch_add(1), Qt::UTC);
    }

private:
    mutable std::atomic<qint64> m_ticks{0};
};

struct ClockGuard
{
    explicit ClockGuard(Clock *c) { setClock(c); }
    ~ClockGuard() { setClock(nullptr); }
};

// Suspends an engine that is running, then lifts the suspension (or cancels
// the run) from another thread once the engine has reported that it is
// suspended: the run is seen suspended however slowly it reaches the point
// where the suspension takes effect.
class SuspensionHelper
{
public:
    // Suspends `engine` and starts the helper thread.
    SuspensionHelper(OffloadEngine &engine, bool thenCancel)
    {
        engine.setSuspended(true);
        m_thread.reset(QThread::create([this, &engine, thenCancel] {
            m_seen.acquire();
            if (thenCancel)
                engine.cancel();
            else
                engine.setSuspended(false);
        }));
        m_thread->start();
    }
    // Waits for the helper; after the run, so that a run that ended
    // without reporting its suspension does not keep the helper waiting.
    ~SuspensionHelper()
    {
        m_seen.release();
        m_thread->wait();
    }
    // Hand every report of the run.
    void report(const OffloadProgress &p)
    {
        if (p.phase == OffloadPhase::suspended && !m_released.exchange(true))
            m_seen.release();
    }

private:
    QSemaphore m_seen;
    std::atomic<bool> m_released{false};
    std::unique_ptr<QThread> m_thread;
};

} // namespace ravesk::test
