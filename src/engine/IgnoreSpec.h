#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace ravesk {

// The ignore patterns of an ASC MHL history (<processinfo><ignore>), read as
// the format reads them, with the rules of .gitignore files: a pattern
// without a "/" (a trailing one aside) matches a name at any depth, one with
// a "/" at its start or in its middle is anchored at the history's root; a
// trailing "/" matches what lies inside a folder of that name; "*", "?" and
// "[…]" never match a "/", "**" matches any number of folders; a leading "!"
// takes back what the patterns before it ignored; blank lines and lines
// starting with "#" are no patterns. A path under an ignored folder is
// ignored too.
class IgnoreSpec
{
public:
    IgnoreSpec() = default;
    explicit IgnoreSpec(const QStringList &patterns);

    // What a history ignores when its latest generation lists no patterns.
    static QStringList defaultPatterns();

    // Whether `relativePath` (from the history's root, "/" between names)
    // is ignored; `folder` says whether it names a folder.
    bool ignores(const QString &relativePath, bool folder = false) const;

private:
    struct Rule
    {
        QRegularExpression regex;
        bool include = true; // false for "!" patterns
    };
    QList<Rule> m_rules;
};

} // namespace ravesk
