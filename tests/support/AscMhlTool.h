#pragma once

#include "Tools.h"

#include <QString>
#include <QStringList>

namespace ravesk::test {

// The ASC's reference ASC MHL tool, an outside program that tests call as a
// peer reader. It is looked up, in this order, as:
//   1. the command RAVESK_ASCMHL names (a path, or a name on the PATH);
//   2. an `ascmhl` command on the PATH;
//   3. `ascmhl` in the virtual environment that scripts/install-deps fills
//      with the ascmhl package 1.2, <user cache>/ravesk/ascmhl-1.2.
// Its debug command set (`verify`) is the `ascmhl-debug` command beside it;
// a command with none beside it is given `debug` as its first argument.
class AscMhlTool
{
public:
    AscMhlTool();

    bool found() const { return !m_command.isEmpty(); }
    QString command() const { return m_command; }
    // Why it was not found, with how to provide it, in one line; empty when
    // it was found.
    QString missing() const { return m_missing; }

    ToolResult run(const QStringList &arguments) const;
    ToolResult debug(const QStringList &arguments) const;
    // What the tool's `verify` says of the first of `folders` whose history
    // it refuses, after the folder's path; empty when it verifies them all.
    QString refusalOf(const QStringList &folders) const;

    // Runs the tool once on a small folder and reads the version it records
    // in the generation it writes; on failure, an empty version and the
    // reason in `error`.
    QString version(QString *error) const;

    // The virtual environment of install-deps (the same path as there).
    static QString venvDir();

private:
    QString m_command;
    QString m_debug; // the `ascmhl-debug` beside the command, or empty
    QString m_missing;
};

} // namespace ravesk::test
