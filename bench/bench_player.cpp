// bench-module: media
// bench-support: tests
//
// Playback of a ProRes 422 HQ clip with a 33³ look through the player, on 2
// threads (decoding and grading), for 60 s of real time by default: frames
// shown per second and frames dropped (passed by the clock without being
// shown). Beside it, in the same run, the ffmpeg tool decoding the same clip
// alone as fast as it can on 2 threads, and decoding it through lut3d with
// the same cube. Once for 1920×1080 at 25 fps, once for 3840×2160 at 25 fps
// (the player shows UHD at 1920×1080, ffmpeg's lut3d works at full size).
//
//   bench_player [seconds of playback, default 60] [sizes, default 1920x1080 3840x2160]

#include "PlayerShelf.h"

#include "media/LookBaker.h"
#include "media/PlayerModel.h"
#include "model/CardOffload.h"
#include "model/Clip.h"
#include "model/Look.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace ravesk;

namespace {

// Frames per second of an ffmpeg run over `frames` frames.
double ffmpegFps(const QStringList &arguments, qint64 frames)
{
    QElapsedTimer timer;
    timer.start();
    if (!test::ffmpegRun(arguments))
        return 0;
    return frames / (timer.nsecsElapsed() / 1e9);
}

struct Playback
{
    double fps = 0;
    qint64 shown = 0;
    qint64 dropped = 0;
    double seconds = 0;
};

Playback play(const QString &path, const Look &look, int seconds)
{
    PlayerModel::Options options;
    options.threads = 2;
    options.audio = [] { return std::unique_ptr<AudioOutput>(); };
    PlayerModel player(options);
    CardOffload card;
    card.destinationPaths = {QFileInfo(path).absolutePath()};
    Clip clip;
    clip.relativePath = QFileInfo(path).fileName();
    player.load(card, clip, look);

    QEventLoop loop;
    QObject::connect(&player, &PlayerModel::frameChanged, &loop, [&] {
        if (player.frameIndex() == 0 && player.rate() == 0)
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();

    const qint64 shownBefore = player.shownFrames();
    QElapsedTimer timer;
    timer.start();
    player.play(1);
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    QObject::connect(&player, &PlayerModel::rateChanged, &loop, [&] {
        if (player.rate() == 0)
            loop.quit();
    });
    loop.exec();
    Playback result;
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.shown = player.shownFrames() - shownBefore;
    result.dropped = player.droppedFrames();
    result.fps = result.shown / result.seconds;
    player.play(0);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    QTemporaryDir dir;

    CDL cdl;
    cdl.slope = {1.1, 0.95, 1.05};
    cdl.offset = {0.02, 0, -0.01};
    cdl.saturation = 0.9;
    Look look;
    look.name = QStringLiteral("bench");
    look.cdl = cdl;
    const LUTCube cube = *LookBaker::cube(look);
    const QString cubeFile = dir.filePath(QStringLiteral("look.cube"));
    LookBaker::writeCube(cube, QStringLiteral("bench"), cubeFile);

    std::printf("Player playback, ProRes 422 HQ, 25 fps, 33³ look, 2 threads, %d s\n", seconds);
    std::printf("%-12s %12s %8s %8s %16s %16s\n", "size", "player fps", "shown", "dropped", "ffmpeg decode", "ffmpeg lut3d");
    QStringList sizes;
    for (int i = 2; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]);
    if (sizes.isEmpty())
        sizes = {QStringLiteral("1920x1080"), QStringLiteral("3840x2160")};
    for (const QString &size : sizes) {
        const QString clip = dir.filePath(QStringLiteral("clip_%1.mov").arg(size));
        if (!test::makeProRes(clip, QStringLiteral("testsrc2"), size, seconds)) {
            std::fprintf(stderr, "ffmpeg could not make the %s clip\n", qPrintable(size));
            return 1;
        }
        const Playback p = play(clip, look, seconds);
        const qint64 frames = qint64(seconds) * 25;
        const double decode = ffmpegFps({"-threads", "2", "-i", clip, "-f", "null", "-"}, frames);
        const double lut = ffmpegFps({"-threads", "2", "-filter_threads", "2", "-i", clip, "-vf",
                                      "lut3d=file=" + cubeFile + ":interp=trilinear", "-f", "null", "-"},
                                     frames);
        std::printf("%-12s %12.1f %8lld %8lld %16.1f %16.1f\n", qPrintable(size), p.fps, p.shown, p.dropped, decode,
                    lut);
        std::fflush(stdout);
    }
    return 0;
}
