#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ravesk::test {

struct ToolResult
{
    int exitCode = -1;      // -1 when the program could not be started
    QByteArray out;
    QByteArray err;
    bool started() const { return exitCode != -1; }
};

// Runs an independent reader (xxhsum, md5sum, xmllint, ffprobe, pdfinfo, ...)
// and waits for it. Tests use these to check outputs against tools that share
// no code with Ravesk.
ToolResult runTool(const QString &program, const QStringList &arguments,
                   const QByteArray &input = {}, int timeoutMs = 120000);

bool hasTool(const QString &program);

// Unmounts `point`, waiting up to `waitMs` while it is busy: the program under
// test may be reading a file there for an instant (a save tried again, say).
// Past that the mount is detached lazily. False only when neither worked.
bool unmountWhenFree(const QString &point, int waitMs = 5000);

} // namespace ravesk::test
