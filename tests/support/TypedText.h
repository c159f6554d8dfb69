#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace ravesk::test {

// Characters a user can type or paste into a comment or a name that a
// line-based reader or an XML parser may choke on: text pasted from another
// program arrives with CR LF, a word processor's soft break is a vertical tab
// or U+2028.
struct TypedCharacter
{
    const char *name;
    QString text;
    // What an XML reader gives back in its place once white space is
    // normalised: XML keeps tab, CR and U+2028, and the writer turns the
    // characters XML does not allow into a space.
    QString inXml;
};

inline QList<TypedCharacter> typedCharacters()
{
    return {
        {"carriage return", QStringLiteral("\r"), QStringLiteral(" ")},
        {"CR LF", QStringLiteral("\r\n"), QStringLiteral(" ")},
        {"line separator", QStringLiteral("\u2028"), QStringLiteral("\u2028")},
        {"vertical tab", QStringLiteral("\v"), QStringLiteral(" ")},
        {"form feed", QStringLiteral("\f"), QStringLiteral(" ")},
        {"NUL", QString(QChar(u'\0')), QStringLiteral(" ")},
        {"tab", QStringLiteral("\t"), QStringLiteral(" ")},
    };
}

// Two words with the typed text between them, as the tests fill every field.
inline QString around(const char *before, const QString &typed, const char *after)
{
    return QString::fromUtf8(before) + typed + QString::fromUtf8(after);
}

// The lines of a text as the strictest reader cuts them: at LF, CR, a CR LF
// pair, vertical tab, form feed, next line and the Unicode line and paragraph
// separators.
inline QStringList readerLines(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\n\\r\\x{0b}\\f\\x{85}\\x{2028}\\x{2029}]"));
    return text.split(breaks);
}

// True when a line holds a control character a reader written in C may stop
// at (a NUL) or misread; a tab is a field separator in some formats and is
// allowed where `tabs` says so.
inline bool holdsControl(const QString &line, bool tabs)
{
    return std::any_of(line.cbegin(), line.cend(), [tabs](QChar c) {
        return (c.category() == QChar::Other_Control && !(tabs && c == u'\t'));
    });
}

} // namespace ravesk::test
