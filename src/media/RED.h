#pragma once

#include "media/ClipMetadata.h"
#include "media/RawClipReader.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace ravesk {

// RED (".r3d") and Nikon N-RAW (".nev") clips. This application carries no
// R3D SDK: the reader always reports it missing, so these clips are copied,
// verified and listed like any file, without picture or metadata. The rules
// that turn what a RED reader reports into the application's values are
// here all the same, for a reader that reports itself available.
namespace RED {

// "r3d" and "nev".
const QSet<QString> &extensions();

// Always false: there is no R3D decoder.
bool isAvailable();

// Nothing while the reader is unavailable, which is always.
std::optional<ClipMetadata> metadata(const QString &path);
std::optional<QString> thumbnail(const QString &path, const QUuid &clipID, const QString &folder);

// Opens a clip through some RED reader; nothing when it cannot.
using Opener = std::function<std::unique_ptr<RawClipReader>(const QString &path)>;

// The same through a reader given by the caller, taken as available.
std::optional<ClipMetadata> metadata(const QString &path, const Opener &open);
std::optional<QString> thumbnail(const QString &path, const QUuid &clipID, const QString &folder,
                                 const Opener &open);

// The clip's values: "Nikon N-RAW" or "REDCODE RAW" with its compression
// ratio, size, rate and duration, timecode, sound channels, camera, the
// vendor keys less the lens_cooke, camera_acceleration and camera_rotation
// ones with the usual names added, and the recording date.
ClipMetadata metadataFrom(const RawClipInfo &info, const QString &lowerExtension);

} // namespace RED

} // namespace ravesk
