#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace ravesk {

// What the player needs to know of an opened clip.
struct FrameSourceInfo
{
    double fps = 25;
    // Frames in the clip; an estimate from the container until the decoder
    // has met the end (see FrameSource::endIndex()).
    qint64 frameCount = 0;
    double duration = 0; // seconds, frameCount / fps when the container does not say
    QSize size;          // the picture as displayed (pixel aspect applied)
    // Any frame can be decoded alone (ProRes, DNxHD, MJPEG…): seeking frame by
    // frame is cheap, so the clip can play backwards.
    bool intraOnly = false;
    bool hasAudio = false;
};

// The pictures of one clip, decoded frame by frame: the player's frame source.
// FFmpeg reads most clips (FFmpegFrameSource); a camera RAW decoder can serve
// the player the same way. A source is used from one thread at a time (the
// player's decode thread), never from two at once.
class FrameSource
{
public:
    virtual ~FrameSource() = default;

    virtual FrameSourceInfo info() const = 0;

    // Frame `index` (from 0) as an ungraded picture in Format_RGB32, scaled
    // down to fit `bound` (aspect kept, never enlarged); a null image when it
    // cannot be decoded (see error()) or lies past the end. Reading frames in
    // increasing order is cheap; any other order seeks.
    //
    // `keepFrom` and `passed`: frames from `keepFrom` up to `index` (not
    // included) that are decoded on the way are converted too and handed to
    // `passed`, so a caller stepping backwards can keep them.
    using Passed = std::function<void(qint64 index, const QImage &picture)>;
    virtual QImage frame(qint64 index, QSize bound, qint64 keepFrom = -1, const Passed &passed = {}) = 0;

    // Frame `index` decoded, its picture (the one frame() gives) made later by
    // the returned job, which may run on another thread while the source
    // decodes the next frames: it holds all it needs. An empty job where
    // frame() would give a null image. By default the picture is made at once.
    using Picture = std::function<QImage()>;
    virtual Picture decode(qint64 index, QSize bound)
    {
        QImage picture = frame(index, bound);
        if (picture.isNull())
            return {};
        return [picture] { return picture; };
    }

    // The index of the last frame once the decoder has met the end of the
    // clip, else -1.
    virtual qint64 endIndex() const = 0;

    // Why the last frame() failed, in French; empty when it did not.
    virtual QString error() const = 0;
};

// Opens the frame source of a clip file; null when the file cannot be read.
using FrameSourceOpener = std::function<std::unique_ptr<FrameSource>(const QString &path, int threads)>;

} // namespace ravesk
