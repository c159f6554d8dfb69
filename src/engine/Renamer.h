#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ravesk {

// Names copied media files from a template; also used to preview a name.
namespace Renamer {

// The tokens offered to the user for a renaming template, in this order:
// {original}, {bobine}, {camera}, {index}, {date}.
const QStringList &tokens();

// The path to use on the destinations for `relativePath`. Tokens, replaced in
// this order: {original}, {bobine}, {camera}, {index} (three digits at
// least), {date} (yyyyMMdd, local time). "/" and ":" in the result become
// "-". Files that are not media, a blank template or an empty result keep
// their path.
QString destination(const QString &relativePath, const QString &templateText, const QString &roll,
                     const QString &camera, int index, const QDateTime &date);

// True when the template, spaces and tabs trimmed, is not empty.
bool renames(const QString &templateText);

} // namespace Renamer
} // namespace ravesk
