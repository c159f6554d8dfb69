#pragma once

// Helpers shared by the copy engine's tests.

#include "CardTree.h"
#include "Tools.h"

#include "engine/OffloadEngine.h"
#include "platform/Clock.h"

#include <QDir>
#include <QDirIterator>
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

// Suspends the engine now; a helper thread then waits `ms` milliseconds
// and resumes it, or cancels it. Wait for the returned thread before it goes.
inline std::unique_ptr<QThread> suspendForAWhile(OffloadEngine &engine, bool thenCancel, int ms)
{
    engine.setSuspended(true);
    std::unique_ptr<QThread> helper(QThread::create([&engine, thenCancel, ms] {
        QThread::msleep(ms);
        if (thenCancel)
            engine.cancel();
        else
            engine.setSuspended(false);
    }));
    helper->start();
    return helper;
}

} // namespace ravesk::test
