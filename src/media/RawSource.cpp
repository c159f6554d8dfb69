/*
 * Picks a reader by file extension and wraps it as a RawSource, whose frame function translates a
 * quality and optional settings into the reader's copyFrame arguments. RawPlayback queues decodes
 * over one such source: a job clamps the index, decodes, applies the cube and passes both images
 * to the completion. The frame function shares ownership of the reader and each job shares the
 * source, so neither can go away under a decode in flight.
 */
#include "media/RawSource.h"

#include "media/BRAW.h"
#include "media/RED.h"
#include "media/braw/BRAWReader.h"
#include "media/r3d/R3DReader.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ravesk {

int RawSource::scale(Quality quality)
{
    switch (quality) {
    case Quality::still: return 1;
    case Quality::playback: return 2;
    case Quality::thumbnail: return 3;
    }
    return 1;
}

std::shared_ptr<RawSource> RawSource::over(std::shared_ptr<RawClipReader> reader)
{
    if (!reader)
        return nullptr;
    auto source = std::make_shared<RawSource>();
    const RawClipInfo &info = reader->info();
    source->frameCount = info.frameCount;
    // A zero, negative or NaN rate becomes 25, which keeps the rate usable as a divisor.
    source->frameRate = info.frameRate > 0 ? info.frameRate : 25;
    source->usesGPU = reader->usesGPU();
    source->frame = [reader](uint64_t index, Quality quality, const std::optional<RawSettings> &settings,
                             RawError *error) {
        // NaN tells the reader to keep the recorded value, and each setting is separate: with only
        // an ISO of 800 set, the call gets 800 and three NaN.
        double iso = NAN, kelvin = NAN, tint = NAN, exposure = NAN;
        if (settings) {
            if (settings->iso)
                iso = double(*settings->iso);
            if (settings->kelvin)
                kelvin = double(*settings->kelvin);
            if (settings->tint)
                tint = double(*settings->tint);
            if (settings->exposure)
                exposure = *settings->exposure;
        }
        return reader->copyFrame(index, scale(quality), iso, kelvin, tint, exposure, error);
    };
    return source;
}

std::shared_ptr<RawSource> RawSource::open(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    std::shared_ptr<RawClipReader> reader;
    if (extension == QLatin1String("braw")) {
        if (!BRAW::isAvailable())
            return nullptr;
        reader = BRAWReader::open(path);
    } else if (RED::extensions().contains(extension) && RED::isAvailable()) {
        reader = R3DReader::open(path);
    }
    // The reader is still null here for an unknown extension, an unavailable RED reader or a
    // failed opening; over() turns that into a null source.
    return over(std::move(reader));
}

std::unique_ptr<RawPlayback> RawPlayback::open(const QString &path)
{
    std::shared_ptr<RawSource> source = RawSource::open(path);
    if (!source)
        return nullptr;
    return std::make_unique<RawPlayback>(std::move(source));
}

// The source must not be null: source() and the queued jobs use it unchecked.
RawPlayback::RawPlayback(std::shared_ptr<RawSource> source) : m_source(std::move(source))
{
}

RawPlayback::~RawPlayback() = default;

void RawPlayback::decode(uint64_t index, RawSource::Quality quality, const std::optional<RawSettings> &settings,
                         const std::optional<LUTCube> &cube, Completion completion)
{
    using Frames = std::pair<QImage, QImage>; // graded, raw
    // Completions keep the order of the decodes: the decodes run in order
    // and queued calls to one receiver are delivered in the order posted.
    m_work.run(
        QCoreApplication::instance(),
        [source = m_source, index, quality, settings, cube] {
            // Without the test, a count of 0 would wrap to the largest 64-bit index. With 100
            // frames, index 250 becomes 99.
            const uint64_t last = source->frameCount > 0 ? source->frameCount - 1 : 0;
            const QImage raw = source->decode(std::min(index, last), quality, settings);
            // Shares its pixels with raw, so without a cube no picture is copied.
            QImage graded = raw;
            if (!raw.isNull() && cube)
                graded = cube->apply(raw).convertToFormat(QImage::Format_RGBX8888);
            return Frames(graded, raw);
        },
        [completion = std::move(completion)](const WorkResult<Frames> &result) {
            // A job that ends without a value still calls the completion, with two null images.
            const Frames frames = result.value.value_or(Frames());
            completion(frames.first, frames.second);
        });
}

} // namespace ravesk
