#pragma once

// A disk that stops answering, for the tests of a window that must not wait
// for it: a FUSE view (bindfs) whose daemon is stopped with SIGSTOP, and an
// event loop that runs while the test waits, so that a heartbeat timer
// beats at its own pace. Header-only; needs root and bindfs where used.
//
// The usual way:
//
//     void initTestCase() { RAVESK_OWN_MOUNTS("bindfs"); }   // OwnMounts.h
//     …
//     const FuseView nav(backing, b.disks->path("NAV"));     // mounted on NAV
//     QVERIFY2(nav.why().isEmpty(), qPrintable(nav.why()));
//     StoppedDaemon stopped(nav.daemon(), 20000);             // NAV stops answering
//     QVERIFY(stopped.ok());
//     QVERIFY(runLoop(15000, [&] { return …; }));             // the window goes on
//     QVERIFY(!stopped.released());                           // …while NAV was stopped
//
// A test that skips without root or bindfs may let FuseView enter the
// namespace itself and skip on its why() instead.

#include "OwnMounts.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include "Tools.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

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

// Mounts a FUSE view (bindfs) of `backing` on `where`, whose daemon a test
// may stop (see mountFuseView); left mounted for the test to unmount.
inline bool mountStoppableView(const QString &backing, const QString &where)
{
    return mountFuseView(backing, where).isEmpty();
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

// How long `owner` takes to go while `stopped` holds its disk, in ms, the
// daemon let go afterwards; -1 when the daemon ran again first (the owner
// waited for the disk the whole time).
template<typename T>
qint64 goneWhileStopped(std::unique_ptr<T> &owner, StoppedDaemon &stopped)
{
    QElapsedTimer t;
    t.start();
    owner.reset();
    const qint64 took = t.elapsed();
    const bool held = !stopped.released();
    stopped.release();
    return held ? took : -1;
}

// A FUSE view (bindfs) of `backing` on `where` (made when missing), or on a
// temporary folder of its own when `where` is empty, in a mount namespace
// of the process's own (entered on first use), whose daemon a test may
// stop; unmounted lazily when it goes. `why()` is empty when it is mounted
// and its daemon found, else why not: no root or no bindfs (a reason to
// skip), or the mount's own failure.
class FuseView
{
public:
    explicit FuseView(const QString &backing, const QString &where = {})
        : m_path(where.isEmpty() ? m_folder.path() : where)
    {
        m_why = whyNoOwnMounts({"bindfs"});
        if (!m_why.isEmpty())
            return;
        if (!ownMountNamespace() || m_path.isEmpty()) {
            m_why = QStringLiteral("bindfs could not mount a view of %1").arg(backing);
            return;
        }
        m_why = mountFuseView(backing, m_path);
        if (!m_why.isEmpty())
            return;
        m_mounted = true;
        m_daemon = bindfsDaemonOf(m_path);
        if (m_daemon <= 0)
            m_why = QStringLiteral("the bindfs daemon of %1 was not found").arg(m_path);
    }
    ~FuseView()
    {
        if (m_mounted)
            runTool(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    FuseView(const FuseView &) = delete;
    FuseView &operator=(const FuseView &) = delete;

    QString why() const { return m_why; }
    QString path() const { return m_path; }
    pid_t daemon() const { return m_daemon; }

private:
    QTemporaryDir m_folder; // used only without a `where`
    QString m_path;
    bool m_mounted = false;
    pid_t m_daemon = 0;
    QString m_why;
};

} // namespace ravesk::test
