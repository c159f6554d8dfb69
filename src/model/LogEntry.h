#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

// One message of the journal. Lives in memory and, as text, as one line of
// "journal.log"; never stored in the library.
struct LogEntry
{
    enum class Level { info, ok, warn, error };

    QUuid id;
    QDateTime date;
    Level level = Level::info;
    QString text;

    // "info", "ok", "warn", "error".
    static QString rawValue(Level level);
    static std::optional<Level> levelFromRawValue(const QString &raw);
    // The word of the journal file: the raw value in upper case.
    static QString journalWord(Level level);

    // The line written to the journal file, without its line feed: the UTC
    // instant to whole seconds, " [", the level word, "] ", the text. Line
    // breaks in the text (names of cards and volumes come from outside) are
    // written as \n, \r or \uXXXX, and a backslash as \\, so an entry is always
    // exactly one line of the file.
    QString journalLine() const;
};

} // namespace ravesk
