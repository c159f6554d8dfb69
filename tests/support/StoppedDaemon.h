#pragma once

// A disk that stops answering, for the tests of a window that must not wait
// for it: a FUSE view (bindfs) whose daemon is stopped with SIGSTOP, and an
// event loop that runs while the test waits, so that a heartbeat timer
// beats at its own pace. Header-only; needs root and bindfs where used.

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <signal.h>
#include <sys/types.h>

namespace ravesk::test {

// The process of the bindfs daemon serving `mountPoint`; 0 when none does.
inline pid_t bindfsDaemonOf(const QString &mountPoint)
{
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool ok = false;
        const pid_t pid = it.fileName().toInt(&ok);
        if (!ok)
            continue;
        QFile f(it.filePath() + QStringLiteral("/cmdline"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        if (!args.isEmpty() && args.first().endsWith("bindfs") && args.contains(QFile::encodeName(mountPoint)))
            return pid;
    }
    return 0;
}

// Runs the event loop for `ms`, or until `done` holds: timers beat at their
// own pace meanwhile (QTest's waits sleep between their rounds).
inline bool runLoop(int ms, const std::function<bool()> &done = {})
{
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done && done())
            loop.quit();
    });
    end.start(ms);
    look.start(20);
    loop.exec();
    return !done || done();
}

// A daemon stopped for at most `ms`: let go by the test when it is done, or
// by a thread of its own when the time is up, so that a main thread that
// reads the stopped disk is held that long, and the test fails instead of
// hanging.
class StoppedDaemon
{
public:
    StoppedDaemon(pid_t pid, int ms) : m_pid(pid)
    {
        m_ok = pid > 0 && ::kill(pid, SIGSTOP) == 0;
        m_guard = std::thread([this, ms] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (!m_released && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            release();
        });
    }
    ~StoppedDaemon()
    {
        release();
        m_guard.join();
    }
    StoppedDaemon(const StoppedDaemon &) = delete;
    StoppedDaemon &operator=(const StoppedDaemon &) = delete;

    bool ok() const { return m_ok; }
    // True once the daemon runs again (let go by the test or by the time).
    bool released() const { return m_released; }
    void release()
    {
        if (!m_released.exchange(true) && m_ok)
            ::kill(m_pid, SIGCONT);
    }

private:
    pid_t m_pid;
    bool m_ok = false;
    std::atomic<bool> m_released{false};
    std::thread m_guard;
};

} // namespace ravesk::test
