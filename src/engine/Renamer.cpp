/*
 * Builds a destination path by filling a template for the file's name while keeping its folder and
 * extension. With the template "{camera}_{index}", camera "A" and index 7, "DCIM/x.MOV" becomes
 * "DCIM/A_007.MOV", provided mov is among the media extensions.
 */
#include "engine/Renamer.h"

#include "model/ClipBuilder.h"

namespace ravesk {

namespace {

// Trims spaces and tabs only; other white space stays. Text made of blanks alone gives an empty
// string.
QString trimBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

const QStringList &Renamer::tokens()
{
    static const QStringList list{QStringLiteral("{original}"), QStringLiteral("{bobine}"),
                                  QStringLiteral("{camera}"), QStringLiteral("{index}"),
                                  QStringLiteral("{date}")};
    return list;
}

bool Renamer::renames(const QString &templateText)
{
    return !trimBlanks(templateText).isEmpty();
}

QString Renamer::destination(const QString &relativePath, const QString &templateText,
                             const QString &roll, const QString &camera, int index,
                             const QDateTime &date)
{
    const QString pattern = trimBlanks(templateText);
    if (pattern.isEmpty())
        return relativePath;

    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash >= 0 ? relativePath.left(slash) : QString();
    const QString name = relativePath.mid(slash + 1);
    // The last dot separates the extension, so "a.b.mov" has the base "a.b". A name without a dot
    // keeps its path.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return relativePath;
    const QString extension = name.mid(dot + 1);
    const QString base = name.left(dot);
    // The comparison ignores case, but the extension is put back below as it was written.
    if (!ClipBuilder::mediaExtensions().contains(extension.toLower()))
        return relativePath;

    QString result = pattern;
    // Each replacement searches the whole result so far, text brought in by earlier tokens
    // included.
    result.replace(QStringLiteral("{original}"), base);
    result.replace(QStringLiteral("{bobine}"), roll);
    result.replace(QStringLiteral("{camera}"), camera);
    result.replace(QStringLiteral("{index}"), QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0')));
    // QDateTime::toString with a format is locale-free (the C locale).
    result.replace(QStringLiteral("{date}"), date.toLocalTime().toString(QStringLiteral("yyyyMMdd")));
    // A slash from the roll or camera would otherwise create a folder: roll "A/1" gives "A-1". The
    // parent is added afterwards, so its own slashes survive.
    result.replace(QLatin1Char('/'), QLatin1Char('-'));
    result.replace(QLatin1Char(':'), QLatin1Char('-'));
    // Reached when the template holds only tokens with empty values, such as "{bobine}" without a
    // roll.
    if (result.isEmpty())
        return relativePath;
    result += QLatin1Char('.') + extension;
    return parent.isEmpty() ? result : parent + QLatin1Char('/') + result;
}

} // namespace ravesk
