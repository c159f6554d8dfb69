#pragma once

#include "media/LUTCube.h"
#include "media/RawClipReader.h"
#include "model/RawSettings.h"
#include "platform/BackgroundWork.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ravesk {

// One opened RAW clip, Blackmagic RAW or RED, with its frame function. It
// keeps its reader alive for as long as it lives; any thread may use it.
struct RawSource
{
    // The decode resolution of a use: half for still frames, a quarter while
    // playing, an eighth for thumbnails.
    enum class Quality { still, playback, thumbnail };

    using Frame = std::function<QImage(uint64_t index, Quality quality, const std::optional<RawSettings> &settings,
                                       RawError *error)>;

    Frame frame;
    uint64_t frameCount = 0;
    double frameRate = 25; // the clip's when above 0
    bool usesGPU = false;

    // Decodes one frame; an index past the end gives the last frame.
    QImage decode(uint64_t index, Quality quality, const std::optional<RawSettings> &settings = std::nullopt,
                  RawError *error = nullptr) const
    {
        return frame(index, quality, settings, error);
    }

    // Opens the clip at `path` by its extension ("braw", or a RED one while
    // its reader is available); nothing when no reader applies or it cannot
    // open the clip.
    static std::shared_ptr<RawSource> open(const QString &path);

    // The same over a reader already open.
    static std::shared_ptr<RawSource> over(std::shared_ptr<RawClipReader> reader);

    // The reader's scale for a quality: 1 (half), 2 (quarter), 3 (eighth).
    static int scale(Quality quality);
};

// A RawSource with its own decoding queue, for the player: frames are
// decoded one at a time in the order asked, on a worker thread, and handed
// back on the main thread with the look applied and without it. Dropping it
// waits for the decodes already queued, which still report.
class RawPlayback
{
public:
    using Completion = std::function<void(const QImage &graded, const QImage &raw)>;

    static std::unique_ptr<RawPlayback> open(const QString &path);
    explicit RawPlayback(std::shared_ptr<RawSource> source);
    ~RawPlayback();

    const RawSource &source() const { return *m_source; }

    // Returns at once; `completion` runs later on the main thread with the
    // graded image (the raw one itself without a cube) and the raw one, both
    // null when the frame could not be decoded.
    void decode(uint64_t index, RawSource::Quality quality, const std::optional<RawSettings> &settings,
                const std::optional<LUTCube> &cube, Completion completion);

private:
    std::shared_ptr<RawSource> m_source;
    BackgroundWork m_work{BackgroundWork::Order::inOrder};
};

} // namespace ravesk
