#include "media/MetadataReaderProvider.h"

#include "media/MetadataReader.h"

namespace ravesk {

MetadataReaderProvider::MetadataReaderProvider(const QString &thumbnailsFolder)
    : m_thumbnailsFolder(thumbnailsFolder)
{
}

QFuture<ClipMetadataProvider::Reading> MetadataReaderProvider::read(const QString &filePath,
                                                                    const QUuid &clipID,
                                                                    bool thumbnail)
{
    return MetadataReader::readWithThumbnailAsync(filePath, clipID, thumbnail, m_thumbnailsFolder)
        .then([](const ClipReading &result) { return reading(result); });
}

ClipMetadataProvider::Reading MetadataReaderProvider::reading(const ClipReading &result)
{
    Reading r;
    if (result.metadata)
        r.apply = [metadata = *result.metadata](Clip &clip) { metadata.apply(clip); };
    r.thumbnail = result.thumbnail;
    return r;
}

} // namespace ravesk
