#pragma once

#include "media/ClipMetadata.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

// Blackmagic RAW clips as the rest of the application sees them.
//
// Not built yet: the bridge that loads the Blackmagic RAW SDK at run time.
// Until it exists the SDK counts as missing, so the functions below give
// what they give for a station without the SDK: no metadata, no thumbnail.
namespace BRAW {

// Whether the SDK could be loaded; computed once, then constant. The answer
// is handed to the records (MediaSupport) so they can tell playable clips.
bool isAvailable();

// Nothing while the SDK is missing.
std::optional<ClipMetadata> metadata(const QString &path);
std::optional<QString> thumbnail(const QString &path, const QUuid &clipID, const QString &folder);

} // namespace BRAW

} // namespace ravesk
