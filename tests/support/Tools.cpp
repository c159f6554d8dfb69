/*
 * Runs outside programs for the tests with a time limit on each run, and takes test mounts down,
 * trying again while they are busy.
 */
#include "Tools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <sys/mount.h>

namespace ravesk::test {

ToolResult runTool(const QString &program, const QStringList &arguments,
                   const QByteArray &input, int timeoutMs)
{
    ToolResult r;
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return r;
    if (!input.isEmpty())
        p.write(input);
    // Closing the channel gives the program its end of input; one that reads to the end would
    // otherwise wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.exitCode = -2;
    } else {
        // -2 marks a timeout and -3 a crash, so started() stays true for both.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool hasTool(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool unmountWhenFree(const QString &point, int waitMs)
{
    const QByteArray path = QFile::encodeName(point);
    QElapsedTimer waited;
    waited.start();
    while (::umount2(path.constData(), 0) != 0) {
        if (errno != EBUSY)
            return false;
        if (waited.elapsed() >= waitMs)
            return ::umount2(path.constData(), MNT_DETACH) == 0;
        // Sleeps briefly between attempts so that the wait does not spin.
        QThread::msleep(10);
    }
    return true;
}

} // namespace ravesk::test
