#pragma once

#include "media/ClipReading.h"
#include "workflow/ClipMetadataProvider.h"

namespace ravesk {

// The media readers behind the workflow's interface: MetadataReader's
// choice of reader by extension, off the calling thread.
class MetadataReaderProvider final : public ClipMetadataProvider
{
public:
    // Thumbnails go to `thumbnailsFolder`; empty: the application's folder.
    explicit MetadataReaderProvider(const QString &thumbnailsFolder = {});

    QFuture<Reading> read(const QString &filePath, const QUuid &clipID, bool thumbnail) override;

    static Reading reading(const ClipReading &result);

private:
    QString m_thumbnailsFolder;
};

} // namespace ravesk
