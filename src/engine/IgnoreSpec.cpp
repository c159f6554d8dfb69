#include "engine/IgnoreSpec.h"

#include <optional>

namespace ravesk {

namespace {

// One name's glob as a regular expression that never crosses a "/".
QString segmentRegex(const QString &glob)
{
    QString out;
    const qsizetype n = glob.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = glob.at(i);
        if (c == QLatin1Char('*')) {
            out += QLatin1String("[^/]*");
        } else if (c == QLatin1Char('?')) {
            out += QLatin1String("[^/]");
        } else if (c == QLatin1Char('\\') && i + 1 < n) {
            out += QRegularExpression::escape(QString(glob.at(++i)));
        } else if (c == QLatin1Char('[')) {
            // A bracket expression up to its closing "]" (a "]" right after
            // the opening, or after "!", belongs to the set); without one the
            // "[" is itself.
            qsizetype j = i + 1;
            if (j < n && (glob.at(j) == QLatin1Char('!') || glob.at(j) == QLatin1Char('^')))
                ++j;
            if (j < n && glob.at(j) == QLatin1Char(']'))
                ++j;
            while (j < n && glob.at(j) != QLatin1Char(']'))
                ++j;
            if (j >= n) {
                out += QLatin1String("\\[");
                continue;
            }
            QString set = glob.mid(i + 1, j - i - 1);
            QString expression = QStringLiteral("[");
            qsizetype k = 0;
            if (!set.isEmpty() && (set.at(0) == QLatin1Char('!') || set.at(0) == QLatin1Char('^'))) {
                expression += QLatin1Char('^');
                k = 1;
            }
            for (; k < set.size(); ++k) {
                const QChar s = set.at(k);
                if (s == QLatin1Char('\\') || s == QLatin1Char('[') || s == QLatin1Char(']'))
                    expression += QLatin1Char('\\');
                expression += s;
            }
            out += expression + QLatin1Char(']');
            i = j;
        } else {
            out += QRegularExpression::escape(QString(c));
        }
    }
    return out;
}

// The expression a pattern stands for; none for a blank line, a comment or
// a pattern that names nothing.
std::optional<QString> patternRegex(QString pattern, bool *include)
{
    *include = true;
    if (pattern.startsWith(QLatin1Char('#')))
        return std::nullopt;
    // Trailing spaces are dropped unless a backslash keeps them.
    while (pattern.endsWith(QLatin1Char(' ')) && !pattern.endsWith(QLatin1String("\\ ")))
        pattern.chop(1);
    if (pattern.startsWith(QLatin1Char('!'))) {
        *include = false;
        pattern.remove(0, 1);
    } else if (pattern.startsWith(QLatin1String("\\!")) || pattern.startsWith(QLatin1String("\\#"))) {
        pattern.remove(0, 1);
    }
    if (pattern.isEmpty() || pattern == QLatin1String("/"))
        return std::nullopt;

    QStringList segments = pattern.split(QLatin1Char('/'));
    if (segments.first().isEmpty()) {
        segments.removeFirst(); // a leading "/" anchors at the root
    } else if (segments.size() == 1 || (segments.size() == 2 && segments.at(1).isEmpty())) {
        if (segments.first() != QLatin1String("**"))
            segments.prepend(QStringLiteral("**")); // a bare name, at any depth
    }
    if (segments.isEmpty())
        return std::nullopt;
    if (segments.size() > 1 && segments.last().isEmpty())
        segments.last() = QStringLiteral("**"); // "name/": what lies inside

    QString out = QStringLiteral("\\A");
    bool needSlash = false;
    const qsizetype end = segments.size() - 1;
    for (qsizetype i = 0; i <= end; ++i) {
        const QString &segment = segments.at(i);
        if (segment == QLatin1String("**")) {
            if (i == 0 && i == end) {
                out += QLatin1String(".+");
            } else if (i == 0) {
                out += QLatin1String("(?:.+/)?");
                needSlash = false;
            } else if (i == end) {
                out += QLatin1String("/.*");
            } else {
                out += QLatin1String("(?:/.+)?");
                needSlash = true;
            }
            continue;
        }
        if (needSlash)
            out += QLatin1Char('/');
        out += segment == QLatin1String("*") ? QStringLiteral("[^/]+") : segmentRegex(segment);
        if (i == end)
            out += QLatin1String("(?:/.*)?"); // the name itself, or anything inside it
        needSlash = true;
    }
    return out + QLatin1String("\\z");
}

} // namespace

IgnoreSpec::IgnoreSpec(const QStringList &patterns)
{
    for (const QString &pattern : patterns) {
        bool include = true;
        if (const std::optional<QString> regex = patternRegex(pattern, &include)) {
            QRegularExpression compiled(*regex, QRegularExpression::DotMatchesEverythingOption);
            if (compiled.isValid())
                m_rules.append({compiled, include});
        }
    }
}

QStringList IgnoreSpec::defaultPatterns()
{
    return {QStringLiteral(".DS_Store"), QStringLiteral("ascmhl"), QStringLiteral("ascmhl/")};
}

bool IgnoreSpec::ignores(const QString &relativePath, bool folder) const
{
    // A folder is tried with a trailing "/" too, so that "name/" takes it
    // whole rather than file by file.
    const QString path = folder ? relativePath + QLatin1Char('/') : relativePath;
    bool ignored = false;
    for (const Rule &rule : m_rules)
        if (rule.regex.match(path).hasMatch())
            ignored = rule.include;
    return ignored;
}

} // namespace ravesk
