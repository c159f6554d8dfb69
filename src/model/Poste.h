#pragma once

#include <QString>
#include <QStringList>

namespace ravesk {

// The settings that belong to this station rather than to a production, read
// from the user defaults store on every access (any thread).
namespace Poste {

// "reportsFolder" when set and not empty; otherwise "Ravesk Rapports" in the
// user's Documents folder. Not created here.
QString reportsFolder();

// The file-name patterns an offload ignores: "ignorePatterns", one per line,
// trimmed, blank lines dropped; the defaults when the key is absent, none
// when it holds empty text.
QStringList ignorePatterns();

// The nine default patterns joined by line feeds.
QString defaultIgnore();

// "thumbnails" and "sounds": the stored Boolean, true when absent or not a
// Boolean.
bool makeThumbnails();
bool playSounds();

} // namespace Poste

} // namespace ravesk
