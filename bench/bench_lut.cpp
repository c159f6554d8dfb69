// bench-module: media
//
// Milliseconds to grade one frame with a 33³ LUT (trilinear), at 1920×1080
// and 3840×2160, on a fixed number of threads (2 unless given as the first
// argument), beside FFmpeg's lut3d filter (trilinear, same cube, same frame,
// same thread count) measured in the same run.
//
// FFmpeg's figure is taken from two runs over the same looped frame, one with
// the filter and one without, so decoding and format conversion cancel out:
// (time with lut3d − time without) ÷ frames. Ravesk's figure is the median
// over the frames, with the best frame beside it (what an idle machine gives).

#include "media/LUTApplier.h"
#include "media/LookBaker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ravesk;

namespace {

LUTCube benchCube()
{
    CDL cdl;
    cdl.slope = {1.1, 0.95, 1.05};
    cdl.offset = {0.02, 0, -0.01};
    cdl.power = {0.95, 1.05, 1.0};
    cdl.saturation = 0.9;
    Primaries p = Primaries::identity();
    p.contrast = 1.1;
    p.temp = 500;
    return LookBaker::bake(cdl, p, std::nullopt, QStringLiteral("bench"), 33);
}

QByteArray randomFrame(int width, int height)
{
    // Smooth gradients with noise: every part of the lattice gets visited.
    QByteArray frame(qsizetype(width) * height * 4, Qt::Uninitialized);
    QRandomGenerator random(1);
    uchar *p = reinterpret_cast<uchar *>(frame.data());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            *p++ = uchar((x * 255 / width + random.bounded(16)) & 0xff);
            *p++ = uchar((y * 255 / height + random.bounded(16)) & 0xff);
            *p++ = uchar(((x + y) * 255 / (width + height) + random.bounded(16)) & 0xff);
            *p++ = 255;
        }
    }
    return frame;
}

struct Timing
{
    double median;
    double best;
};

Timing ourMsPerFrame(const LUTApplier &applier, const QByteArray &source, int width, int height, int frames)
{
    QByteArray frame = source;
    applier.apply(reinterpret_cast<uchar *>(frame.data()), width, height, width * 4, PixelLayout::rgba8); // warm-up
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        frame = source;
        frame.detach();
        QElapsedTimer timer;
        timer.start();
        applier.apply(reinterpret_cast<uchar *>(frame.data()), width, height, width * 4, PixelLayout::rgba8);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

// Wall time of one ffmpeg run over `frames` copies of the raw frame.
double ffmpegSeconds(const QString &rawPath, int width, int height, int frames, int threads, const QString &filter)
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                     QStringLiteral("-pix_fmt"), QStringLiteral("rgba"), QStringLiteral("-s"),
                     QStringLiteral("%1x%2").arg(width).arg(height), QStringLiteral("-stream_loop"),
                     QString::number(frames - 1), QStringLiteral("-i"), rawPath,
                     QStringLiteral("-filter_threads"), QString::number(threads)};
    if (!filter.isEmpty())
        args << QStringLiteral("-vf") << filter;
    args << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    QProcess ffmpeg;
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const int frames = argc > 2 ? std::max(10, std::atoi(argv[2])) : 100;
    const bool haveFfmpeg = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();

    QTemporaryDir dir;
    const LUTCube cube = benchCube();
    const QString cubePath = dir.filePath(QStringLiteral("bench.cube"));
    LookBaker::writeCube(cube, QStringLiteral("bench"), cubePath);
    const LUTApplier applier(cube, threads);
    LUTCube sharpened = cube;
    sharpened.midDetail = 40;
    const LUTApplier sharpApplier(sharpened, threads);

    std::printf("33³ LUT, trilinear, 8-bit RGBA frame, %d thread(s), median of %d frames\n", threads, frames);
    std::printf("%-10s %10s %10s %16s %8s %22s\n", "frame", "Ravesk ms", "(best)", "ffmpeg lut3d ms", "ratio",
                "Ravesk + midDetail ms");
    const struct { int width, height; } sizes[] = {{1920, 1080}, {3840, 2160}};
    for (const auto &size : sizes) {
        const QByteArray frame = randomFrame(size.width, size.height);
        const Timing ours = ourMsPerFrame(applier, frame, size.width, size.height, frames);
        const Timing sharp = ourMsPerFrame(sharpApplier, frame, size.width, size.height, std::max(10, frames / 10));
        double theirs = -1;
        if (haveFfmpeg) {
            const QString rawPath = dir.filePath(QStringLiteral("frame.rgba"));
            QFile raw(rawPath);
            if (raw.open(QIODevice::WriteOnly)) {
                raw.write(frame);
                raw.close();
            }
            const QString lut = QStringLiteral("lut3d=file=%1:interp=trilinear").arg(cubePath);
            const double with = ffmpegSeconds(rawPath, size.width, size.height, frames, threads, lut);
            const double without = ffmpegSeconds(rawPath, size.width, size.height, frames, threads, QString());
            if (with > 0 && without > 0)
                theirs = (with - without) * 1000.0 / frames;
        }
        char label[32];
        std::snprintf(label, sizeof label, "%dx%d", size.width, size.height);
        if (theirs > 0)
            std::printf("%-10s %10.2f %10.2f %16.2f %7.2fx %22.2f\n", label, ours.median, ours.best, theirs,
                        theirs / ours.median, sharp.median);
        else
            std::printf("%-10s %10.2f %10.2f %16s %8s %22.2f\n", label, ours.median, ours.best, "n/a", "", sharp.median);
    }
    std::printf("goal: at most 10 ms per 1920x1080 frame on 2 threads (25 fps playback)\n");
    return 0;
}
