/*
 * Names the levels and writes a journal entry as one line of text. The names in rawValue feed both
 * the reverse lookup and the upper-case word that journalLine puts in brackets.
 */
#include "model/LogEntry.h"

#include <QTimeZone>

namespace ravesk {

QString LogEntry::rawValue(Level level)
{
    switch (level) {
    case Level::info: return QStringLiteral("info");
    case Level::ok: return QStringLiteral("ok");
    case Level::warn: return QStringLiteral("warn");
    case Level::error: return QStringLiteral("error");
    }
    return {};
}

std::optional<LogEntry::Level> LogEntry::levelFromRawValue(const QString &raw)
{
    // The match is exact, so "INFO" gives nothing. A new level has to join this list too, or its
    // name will not read back.
    for (Level l : {Level::info, Level::ok, Level::warn, Level::error})
        if (rawValue(l) == raw)
            return l;
    return std::nullopt;
}

QString LogEntry::journalWord(Level level)
{
    return rawValue(level).toUpper();
}

QString LogEntry::journalLine() const
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        // Doubling the backslash keeps a backslash followed by n in the text apart from an escaped
        // line feed.
        case '\\': escaped += QLatin1String("\\\\"); break;
        case '\n': escaped += QLatin1String("\\n"); break;
        case '\r': escaped += QLatin1String("\\r"); break;
        case 0x000B: case 0x000C: case 0x0085: case 0x2028: case 0x2029:
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            break;
        default: escaped += c;
        }
    }
    const QDateTime utc = date.toTimeZone(QTimeZone::utc());
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) + QStringLiteral(" [")
           + journalWord(level) + QStringLiteral("] ") + escaped;
}

} // namespace ravesk
