#include "Tools.h"

#include <QProcess>
#include <QStandardPaths>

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
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.exitCode = -2;
    } else {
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

} // namespace ravesk::test
