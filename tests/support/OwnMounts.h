#pragma once

// Disks a test mounts for itself (loop images, memory file systems, FUSE
// views) in a mount namespace of the process's own: the station's mount
// table never shows them, and they go with the process however it ends.
// Header-only; needs root where used.
//
// In a test function (initTestCase mostly):
//
//     RAVESK_OWN_MOUNTS("bindfs", "losetup");
//
// skips the test where it cannot mount (not root, a tool missing), else
// enters the namespace, failing where the kernel refuses. A test that runs
// some functions without mounts calls whyNoOwnMounts() and
// ownMountNamespace() itself.

#include "TestEnvironment.h"
#include "Tools.h"

#include <QDir>
#include <QString>
#include <QTest>

#include <initializer_list>

#include <sched.h>
#include <sys/mount.h>

namespace ravesk::test {

// Why the test cannot mount disks of its own here, or empty when it can: it
// runs as root and finds every one of `tools` (bindfs, losetup, mkfs.ext4…).
inline QString whyNoOwnMounts(std::initializer_list<const char *> tools = {})
{
    if (!isRoot())
        return QStringLiteral("needs root: disks mounted in a mount namespace of the test's own");
    for (const char *tool : tools)
        if (!hasTool(QString::fromLatin1(tool)))
            return QStringLiteral("needs %1 (scripts/install-deps)").arg(QString::fromLatin1(tool));
    return {};
}

// Enters a mount namespace of the process's own the first time it is
// asked (every mount below / made private, so that nothing mounted here
// reaches the station's table); true once the process is in one.
inline bool ownMountNamespace()
{
    static const bool entered = ::unshare(CLONE_NEWNS) == 0
                                && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

// Mounts a FUSE view (bindfs) of `backing` on `where` (made when missing).
// The kernel keeps nothing of what the daemon said: every lookup reaches
// it, so a daemon stopped by a test (StoppedDaemon.h) is felt at once,
// however fast or slow the machine (with the usual second of cache, a read
// made soon after the stop would pass on a fast machine only). Empty when
// mounted, else bindfs's own message.
inline QString mountFuseView(const QString &backing, const QString &where)
{
    QDir().mkpath(where);
    const ToolResult r = runTool(QStringLiteral("bindfs"),
                                 {QStringLiteral("-o"), QStringLiteral("attr_timeout=0,entry_timeout=0,negative_timeout=0"),
                                  backing, where});
    if (r.exitCode == 0)
        return {};
    const QString said = QString::fromLocal8Bit(r.err).trimmed();
    return QStringLiteral("bindfs: ") + (said.isEmpty() ? QStringLiteral("could not mount %1").arg(where) : said);
}

} // namespace ravesk::test

#define RAVESK_OWN_MOUNTS(...)                                                                                     \
    do {                                                                                                           \
        const QString whyNot_ = ::ravesk::test::whyNoOwnMounts({__VA_ARGS__});                                     \
        if (!whyNot_.isEmpty())                                                                                    \
            QSKIP(qPrintable(whyNot_));                                                                            \
        QVERIFY2(::ravesk::test::ownMountNamespace(), "no mount namespace of the test's own");                     \
    } while (false)
