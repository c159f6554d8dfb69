/*
 * Runs each reading on one of two background queues, RAW apart from the rest, and hands the
 * outcome to the caller's callback as a change to apply to a clip.
 */
#include "media/MetadataReaderProvider.h"

#include "media/MetadataReader.h"

namespace ravesk {

MetadataReaderProvider::MetadataReaderProvider(const QString &thumbnailsFolder)
    : m_thumbnailsFolder(thumbnailsFolder)
{
}

void MetadataReaderProvider::read(const QString &filePath, const QUuid &clipID, bool thumbnail, QObject *receiver,
                                  Done done)
{
    BackgroundWork &work = MetadataReader::isRaw(filePath) ? m_rawWork : m_work;
    // The work captures this copy and not the provider, so the reading thread touches no member.
    const QString folder = m_thumbnailsFolder;
    work.run(
        receiver,
        [filePath, clipID, thumbnail, folder] {
            return folder.isEmpty() ? MetadataReader::readWithThumbnail(filePath, clipID, thumbnail)
                                    : MetadataReader::readWithThumbnail(filePath, clipID, thumbnail, folder);
        },
        [done = std::move(done)](const WorkResult<ClipReading> &result) {
            // The readers never throw; a reading that failed all the same is
            // an empty one.
            done(reading(result.value.value_or(ClipReading{})));
        });
}

ClipMetadataProvider::Reading MetadataReaderProvider::reading(const ClipReading &result)
{
    // Without metadata no change is set; the metadata is otherwise copied into the function, which
    // can therefore outlive the reading result.
    Reading r;
    if (result.metadata)
        r.apply = [metadata = *result.metadata](Clip &clip) { metadata.apply(clip); };
    r.thumbnail = result.thumbnail;
    return r;
}

} // namespace ravesk
