#pragma once

#include "media/ClipReading.h"
#include "platform/BackgroundWork.h"
#include "workflow/ClipMetadataProvider.h"

namespace ravesk {

// The media readers behind the workflow's interface: MetadataReader's
// choice of reader by extension, off the calling thread. FFmpeg files are
// read at once, each on a thread; RAW files, whose decoding is heavy, one
// after another on a thread that yields to the interface and the copies.
// Destroying the provider waits for the readings under way.
class MetadataReaderProvider final : public ClipMetadataProvider
{
public:
    // Thumbnails go to `thumbnailsFolder`; empty: the application's folder.
    explicit MetadataReaderProvider(const QString &thumbnailsFolder = {});

    void read(const QString &filePath, const QUuid &clipID, bool thumbnail, QObject *receiver, Done done) override;

    static Reading reading(const ClipReading &result);

private:
    QString m_thumbnailsFolder;
    BackgroundWork m_work;
    BackgroundWork m_rawWork{BackgroundWork::Order::inOrder, BackgroundWork::Priority::background};
};

} // namespace ravesk
