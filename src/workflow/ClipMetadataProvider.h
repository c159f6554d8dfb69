#pragma once

#include "model/Clip.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace ravesk {

// What the workflow needs of the media readers, which sit above it: one clip
// file read off the main thread, its metadata and thumbnail. The application
// hands in the media layer's implementation.
class ClipMetadataProvider
{
public:
    // What reading one clip file gave.
    struct Reading
    {
        // Copies the metadata read onto a clip; empty when the file gave none
        // (unreadable, unsupported, or a RAW reader without its SDK).
        std::function<void(Clip &)> apply;
        // The thumbnail file name, when one was asked for and written.
        std::optional<QString> thumbnail;

        // The change every reader of a card makes to each of its clips: the
        // clip is marked read, the metadata applied when there is some, the
        // thumbnail name stored when there is one (else the previous stays).
        void writeInto(Clip &clip) const
        {
            clip.metadataRead = true;
            if (apply)
                apply(clip);
            if (thumbnail)
                clip.thumbnail = thumbnail;
        }
    };

    virtual ~ClipMetadataProvider() = default;

    using Done = std::function<void(const Reading &)>;

    // Starts reading the clip file at `filePath` off the main thread and
    // makes its thumbnail, named after `clipID`, when `thumbnail` is true.
    // `done` receives the reading on the main thread, only while `receiver`
    // lives; it may be called before read() returns. Never fails: a file
    // that cannot be read gives an empty reading.
    virtual void read(const QString &filePath, const QUuid &clipID, bool thumbnail, QObject *receiver, Done done) = 0;
};

} // namespace ravesk
