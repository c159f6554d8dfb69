#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QTransform>
#include <QUuid>

#include <optional>

namespace ravesk {

class AVInput;

// Makes the thumbnail of a clip that FFmpeg reads: one frame near a quarter
// of the clip (at most 2 s in), upright, colour-converted with the stream's
// own matrix and range, fitting inside 480 × 270 and never enlarged.
namespace ThumbnailMaker {

inline constexpr QSize maximumSize{480, 270};

// Returns the thumbnail file name when the file was written, else nothing.
// Without a folder, the application's thumbnails folder.
std::optional<QString> make(const QString &path, const QUuid &clipID,
                            std::optional<double> duration);
std::optional<QString> make(const QString &path, const QUuid &clipID,
                            std::optional<double> duration, const QString &folder);
std::optional<QString> make(AVInput &input, const QUuid &clipID, std::optional<double> duration,
                            const QString &folder);

// The picture itself, before it is written; a null image when no frame could
// be decoded.
QImage picture(AVInput &input, std::optional<double> duration, QSize bound = maximumSize);

// The time the frame is taken at: a quarter of the duration, within 0 to
// 2 seconds; 0 without a usable duration.
double requestedTime(std::optional<double> duration);

// `size` scaled down to fit inside `bound`, aspect ratio kept; never enlarged.
QSize fittedSize(QSize size, QSize bound);

// The turn and mirror a display matrix (FFmpeg's 3 × 3, 16.16 fixed point)
// applies to the decoded picture, without translation.
QTransform orientation(const qint32 matrix[9]);

} // namespace ThumbnailMaker

} // namespace ravesk
