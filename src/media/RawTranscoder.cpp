/*
 * Makes a proxy movie from a RAW clip, one frame after another. exportProxy runs the blocking
 * write on a worker; the write taking a path opens the clip and hands over to the one taking a
 * source. That one decodes frame 0 before opening the picture writer, because the decoded size
 * fixes the movie's size, then decodes, scales, dresses and appends each frame. A cancel, a
 * stalled decoder or a reported append error discards the writer; otherwise finish() completes the
 * movie. The Flag links the threads: it is raised from outside the loop and read before each
 * frame.
 */
#include "media/RawTranscoder.h"

#include "media/LUTApplier.h"
#include "media/Transcoder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace ravesk {

QSize RawTranscoder::outputSize(int width, int height, TranscodePreset preset)
{
    double s = 1;
    switch (preset) {
    case TranscodePreset::prores422: s = 1; break;
    case TranscodePreset::h264_1080:
    case TranscodePreset::hevc_1080:
        // The tighter side sets the scale, and 1.0 prevents enlarging. A 4096 × 2160 frame gives
        // min(0.5, 0.46875, 1), so 1920 × 1012.5 before rounding. The max with 1 avoids a division
        // by zero.
        s = std::min({1080.0 / std::max(height, 1), 1920.0 / std::max(width, 1), 1.0});
        break;
    case TranscodePreset::h264_720: s = std::min({720.0 / std::max(height, 1), 1280.0 / std::max(width, 1), 1.0}); break;
    }
    const auto side = [s](int v) {
        long n = std::lround(v * s); // halves away from zero
        // Zero and negative sides end up as 2 as well. Clearing the lowest bit rounds an odd side
        // down: 1012.5 becomes 1013, then 1012.
        if (n < 3)
            n = 2;
        return int(n & ~1L);
    };
    return {side(width), side(height)};
}

RawTranscoder::Duration RawTranscoder::frameDuration(double fps)
{
    const double r = std::round(fps);
    const double family = std::round(fps * 1.001);
    // 23.976 × 1.001 is 23.999976, close to 24, so the result is 1001 / 24000; the 0.01 margin
    // also admits 23.98. The first test keeps out low whole rates: 5 × 1.001 is 5.005 and would
    // otherwise pass. The last one prevents a scale of 0 for rates near zero.
    if (std::abs(fps - r) > 0.001 && std::abs(fps * 1.001 - family) <= 0.01 && family > 0)
        return {1001, int(family) * 1000};
    if (std::abs(fps - r) < 0.001 && fps >= 1)
        return {1, int(r)};
    // A rate of 12.5 fits neither rule above and gives 1000 / 12500.
    return {1000, fps < 1 ? 1000 : int(std::lround(fps * 1000))};
}

RawTranscoder::Result RawTranscoder::write(const QString &source, const QString &output, TranscodePreset preset,
                                           const std::optional<RawSettings> &raw, const std::optional<LUTCube> &cube,
                                           const std::optional<BurnIn> &burnIn, const std::optional<QString> &startTC,
                                           Flag &cancel, const std::function<void(double)> &report)
{
    const std::shared_ptr<RawSource> opened = RawSource::open(source);
    if (!opened)
        return {QStringLiteral("décodeur RAW indisponible"), false, std::nullopt};
    return write(opened, output, preset, raw, cube, burnIn, startTC, cancel, report);
}

RawTranscoder::Result RawTranscoder::write(const std::shared_ptr<RawSource> &source, const QString &output,
                                           TranscodePreset preset, const std::optional<RawSettings> &raw,
                                           const std::optional<LUTCube> &cube, const std::optional<BurnIn> &burnIn,
                                           const std::optional<QString> &startTC, Flag &cancel,
                                           const std::function<void(double)> &report)
{
    if (!source)
        return {QStringLiteral("décodeur RAW indisponible"), false, std::nullopt};
    const bool gpu = source->usesGPU;
    // Must come before the loop and the first decode: there is no frame to take the size from.
    if (source->frameCount == 0)
        return {QStringLiteral("clip vide"), false, std::nullopt};
    RawError firstError;
    const QImage first = source->decode(0, RawSource::Quality::still, raw, &firstError);
    if (first.isNull())
        return {firstError.stalled ? firstError.message : QStringLiteral("première image illisible"), false,
                std::nullopt};

    // Measured on the decoded frame, already at half size: a clip of 8192 × 4320 decoded to 4096 ×
    // 2160 gives a prores422 proxy of 4096 × 2160.
    const QSize size = outputSize(first.width(), first.height(), preset);
    const Duration d = frameDuration(source->frameRate);
    // The timecode of the first frame; midnight when the clip has none or
    // its own does not read at the clip's rate.
    QString why;
    std::unique_ptr<Transcoder::PictureWriter> writer = Transcoder::PictureWriter::open(
        output, preset, size, d.value, d.scale, startTC.value_or(QStringLiteral("00:00:00:00")), &why);
    // The first writer is discarded before the second is opened, as both are for the same output.
    // The null check below covers either attempt.
    if (writer && startTC && !writer->hasTimecode()) {
        writer->discard();
        writer = Transcoder::PictureWriter::open(output, preset, size, d.value, d.scale,
                                                 QStringLiteral("00:00:00:00"), &why);
    }
    if (!writer)
        return {why.isEmpty() ? QStringLiteral("écriture impossible") : why, gpu, std::nullopt};

    std::unique_ptr<LUTApplier> look;
    // Half the machine's threads, between 1 and 4: 16 threads give 4, and a single one gives 1
    // rather than 0.
    if (cube)
        look = std::make_unique<LUTApplier>(*cube, std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    // Holds the last picture already scaled and dressed, ready to be appended again when a frame
    // fails.
    QImage previous;
    uint64_t failed = 0;
    QString broken; // why the movie stopped taking frames
    const uint64_t count = source->frameCount;
    for (uint64_t i = 0; i < count; ++i) {
        // Looked at before each decode, so a stop takes effect between frames. One raised during
        // the last frame comes too late, and the movie is completed.
        if (cancel.raised()) {
            writer->discard();
            return {QStringLiteral("annulé"), gpu, std::nullopt};
        }
        RawError frameError;
        const QImage decoded =
            i == 0 ? first : source->decode(std::min(i, count - 1), RawSource::Quality::still, raw, &frameError);
        if (frameError.stalled) {
            // Every later frame would fail too: the proxy is not made.
            writer->discard();
            return {frameError.message, gpu, std::nullopt};
        }
        if (!decoded.isNull()) {
            // The proportions were settled by outputSize; ignoring them here makes the picture
            // exactly the size the writer was opened with, despite the rounding of each side.
            QImage picture = decoded.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_RGB32);
            Transcoder::dress(picture, look.get(), burnIn, double(i) / source->frameRate);
            previous = picture;
        } else {
            ++failed;
        }
        // One append per source frame, failed or not, keeps the movie's length and timing in step
        // with the clip.
        if (!previous.isNull() && !writer->append(previous)) {
            broken = writer->lastError();
            break;
        }
        // Ten frames report at indexes 0, 4, 8 and 9: 0.1, 0.5, 0.9 and 1.
        if (i == count - 1 || i % 4 == 0)
            report(double(i + 1) / double(count));
    }
    if (!broken.isEmpty()) {
        writer->discard();
        return {broken, gpu, std::nullopt};
    }
    const Transcoder::Written placed = writer->finish();
    if (!placed)
        return {placed.error, gpu, std::nullopt};
    Result result{std::nullopt, gpu, placed.path};
    // Here error and path are both set: the movie exists but has repeated frames. A caller must
    // look at path, not error, to know whether a file was written.
    if (failed > 0)
        result.error = QStringLiteral("%1 image(s) illisible(s), remplacée(s) par la précédente").arg(failed);
    return result;
}

RawTranscoder::RawTranscoder(QObject *parent) : QObject(parent) {}

// Exports in flight stop at their next frame and remove their file: the
// work's destructor, after this body, raises the stop flag and waits.
RawTranscoder::~RawTranscoder() = default;

void RawTranscoder::exportProxy(const QString &source, const QString &output, TranscodePreset preset,
                                const std::optional<RawSettings> &raw, const std::optional<LUTCube> &cube,
                                const std::optional<BurnIn> &burnIn, const std::optional<QString> &startTC,
                                Progress progress, Done done)
{
    // Shared by the job, its queued reports and the stop callback, since any of them may be the
    // last to use it.
    auto flag = std::make_shared<Flag>();
    // Reports are posted to the application object and can arrive after this transcoder is gone;
    // the guarded pointer is then null and progress is not called.
    const QPointer<RawTranscoder> self(this);
    // Each report hops to the main thread; a progress that says stop raises
    // the flag, honoured at the next frame.
    const auto report = [self, flag, progress](double fraction) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, flag, progress, fraction] {
                if (self && progress && !progress(fraction))
                    flag->raise();
            },
            Qt::QueuedConnection);
    };
    m_work.run(
        this,
        [=] { return write(source, output, preset, raw, cube, burnIn, startTC, *flag, report); },
        [done](const WorkResult<Result> &result) {
            // A job that ended without a value is reported as a Result carrying the job's own
            // error and no path.
            if (done)
                done(result.value.value_or(Result{result.error, false, std::nullopt}));
        },
        // The owner going away stops the export like a cancel.
        [flag] { flag->raise(); });
}

} // namespace ravesk
