/*
 * Finds the ASC MHL reference command on the machine and runs it on folders, so that tests can
 * compare against it. The constructor does the whole search once and leaves either a command or a
 * text saying why there is none; the other methods run that command without looking again, so they
 * need a successful search first.
 */
#include "AscMhlTool.h"

#include "CardTree.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace ravesk::test {

namespace {

// A path when it names one, else a command looked up on the PATH; empty when
// nothing executable answers to it.
QString executable(const QString &command)
{
    // A slash marks a path, which is used as given and never searched for. A folder is refused
    // even though it has the executable bit.
    if (command.contains(QLatin1Char('/'))) {
        const QFileInfo info(command);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(command);
}

} // namespace

QString AscMhlTool::venvDir()
{
    return userCacheDir() + QStringLiteral("/ravesk/ascmhl-1.2");
}

AscMhlTool::AscMhlTool()
{
    const QString setting = qEnvironmentVariable("RAVESK_ASCMHL");
    // An explicit setting is final: if it names nothing executable, there is no fallback to the
    // PATH or the cache, so a mistyped setting is reported instead of hidden by another
    // installation.
    if (!setting.isEmpty()) {
        m_command = executable(setting);
        if (m_command.isEmpty())
            m_missing = QStringLiteral("RAVESK_ASCMHL names \"%1\", which is not an executable command").arg(setting);
    } else {
        m_command = executable(QStringLiteral("ascmhl"));
        // With an empty cache folder, venvDir() would give a path starting at the file system
        // root, so that lookup is skipped.
        if (m_command.isEmpty() && !userCacheDir().isEmpty())
            m_command = executable(venvDir() + QStringLiteral("/bin/ascmhl"));
        if (m_command.isEmpty())
            m_missing =
                QStringLiteral("the ASC MHL reference tool is not installed: set RAVESK_ASCMHL to its command, "
                               "put `ascmhl` on the PATH (pip install ascmhl==1.2), or run scripts/install-deps "
                               "where the Python package registry can be reached (it installs it in %1)")
                    .arg(venvDir());
    }
    if (!m_command.isEmpty()) {
        // The debug commands may come as a separate program in the same folder. If it is absent,
        // debug() uses the main command's "debug" subcommand.
        const QString beside = QFileInfo(m_command).absolutePath() + QStringLiteral("/ascmhl-debug");
        if (QFileInfo(beside).isExecutable())
            m_debug = beside;
    }
}

ToolResult AscMhlTool::run(const QStringList &arguments) const
{
    return runTool(m_command, arguments);
}

ToolResult AscMhlTool::debug(const QStringList &arguments) const
{
    if (!m_debug.isEmpty())
        return runTool(m_debug, arguments);
    return runTool(m_command, QStringList{QStringLiteral("debug")} + arguments);
}

QString AscMhlTool::refusalOf(const QStringList &folders) const
{
    // Stops at the first folder whose verification fails and returns its path and the tool's
    // output. An empty string means that none was refused.
    for (const QString &folder : folders) {
        const ToolResult v = debug({QStringLiteral("verify"), folder});
        if (v.exitCode != 0)
            return folder + QLatin1Char('\n') + QString::fromUtf8(v.out + v.err);
    }
    return {};
}

QString AscMhlTool::version(QString *error) const
{
    // The version is taken from what the tool writes: it seals a one-file temporary folder and the
    // manifest's tool element is read back. `error` must not be null, and it is written only on
    // failure.
    CardTree folder;
    folder.addFile(QStringLiteral("version.txt"), QByteArray("ascmhl\n"));
    const ToolResult r = run({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64"), folder.root()});
    const QStringList generations =
        QDir(folder.path(QStringLiteral("ascmhl"))).entryList({QStringLiteral("*.mhl")}, QDir::Files);
    if (r.exitCode != 0 || generations.size() != 1) {
        const QString said = QString::fromUtf8(r.err + r.out).trimmed();
        *error = QStringLiteral("%1 does not run (exit %2): %3")
                     .arg(m_command)
                     .arg(r.exitCode)
                     .arg(said.section(QLatin1Char('\n'), -1));
        return {};
    }
    QFile file(folder.path(QStringLiteral("ascmhl/") + generations.first()));
    file.open(QIODevice::ReadOnly);
    static const QRegularExpression tool(QStringLiteral("<tool version=\"([^\"]+)\">"));
    const QString version = tool.match(QString::fromUtf8(file.readAll())).captured(1);
    if (version.isEmpty())
        *error = QStringLiteral("%1 wrote a generation without its version").arg(m_command);
    return version;
}

} // namespace ravesk::test
