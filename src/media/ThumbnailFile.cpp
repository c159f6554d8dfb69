/*
 * Encodes a clip's thumbnail to JPEG in memory and hands the finished bytes to one atomic file
 * write, so an encoding failure leaves the folder and an earlier thumbnail untouched.
 */
#include "media/ThumbnailFile.h"

#include "platform/AtomicFile.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>

namespace ravesk::ThumbnailFile {

QString fileName(const QUuid &clipID)
{
    return clipID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
}

std::optional<QString> write(const QImage &image, const QUuid &clipID, const QString &folder)
{
    if (image.isNull() || folder.isEmpty())
        return std::nullopt;

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(jpegQuality);
    if (!writer.write(image))
        return std::nullopt;

    // A folder that cannot be made surfaces as the failed write below.
    QDir().mkpath(folder);
    const QString name = fileName(clipID);
    if (!writeFileAtomically(QDir(folder).filePath(name), bytes))
        return std::nullopt;
    return name;
}

} // namespace ravesk::ThumbnailFile
