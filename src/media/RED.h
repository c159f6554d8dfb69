#pragma once

#include "media/ClipMetadata.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

// RED (".r3d") and Nikon N-RAW (".nev") clips. This application carries no
// R3D SDK: the reader always reports it missing, so these clips are copied,
// verified and listed like any file, without picture or metadata.
namespace RED {

// "r3d" and "nev".
const QSet<QString> &extensions();

// Always false: there is no R3D decoder.
bool isAvailable();

// Nothing while the reader is unavailable, which is always.
std::optional<ClipMetadata> metadata(const QString &path);
std::optional<QString> thumbnail(const QString &path, const QUuid &clipID, const QString &folder);

} // namespace RED

} // namespace ravesk
