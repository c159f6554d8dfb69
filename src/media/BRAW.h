#pragma once

#include "media/ClipMetadata.h"
#include "media/RawClipReader.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

// Blackmagic RAW clips as the rest of the application sees them, read
// through the SDK loaded at run time (BRAWReader). While the SDK is missing
// every function gives what it gives for a station without it: no metadata,
// no thumbnail. The functions block while the SDK works; any thread.
namespace BRAW {

// Whether the SDK could be loaded; computed once, then constant. The answer
// is handed to the records (MediaSupport) so they can tell playable clips.
bool isAvailable();

std::optional<ClipMetadata> metadata(const QString &path);

// The clip's values as the rest of the application knows them: codec with
// its compression ratio, size, rate and duration (none without a rate),
// start timecode, sound channels, camera, the vendor keys less the look and
// tone-curve ones with the ISO list added, and the recording date.
ClipMetadata metadataFrom(const RawClipInfo &info);

// The fields every RAW reader fills alike: size, rate and duration (none
// without a rate), start timecode and sound channels.
ClipMetadata technicalFields(const RawClipInfo &info);
// The ISO values the clip offers, in decimal joined by spaces; nothing when
// there are none.
std::optional<QString> isoListText(const RawClipInfo &info);

// "yyyy:MM:dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss", "yyyy:MM:dd" or
// "yyyy-MM-dd", in the station's time zone; nothing for any other text.
std::optional<QDateTime> parseDate(const QString &text);

// The thumbnail of frame count ÷ 4, decoded at an eighth of the size as
// recorded, at most 480 pixels on its longer side, written as the clip's
// thumbnail file in `folder`; its file name, or nothing.
std::optional<QString> thumbnail(const QString &path, const QUuid &clipID, const QString &folder);
std::optional<QString> thumbnailFrom(RawClipReader &reader, const QUuid &clipID, const QString &folder);

} // namespace BRAW

} // namespace ravesk
