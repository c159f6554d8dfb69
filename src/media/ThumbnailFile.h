#pragma once

#include <QImage>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

// The thumbnail file of a clip: "<clip identifier>.jpg" in the thumbnails
// folder, one JPEG image at quality 0.8. Every reader writes it here.
namespace ThumbnailFile {

inline constexpr int jpegQuality = 80;

// The clip identifier upper-case with hyphens, then ".jpg".
QString fileName(const QUuid &clipID);

// Writes `image` as the clip's thumbnail in `folder` (created when missing),
// replacing an earlier one in a single rename so a reader never sees half a
// file. Returns the file name, or nothing when it could not be written.
std::optional<QString> write(const QImage &image, const QUuid &clipID, const QString &folder);

} // namespace ThumbnailFile

} // namespace ravesk
