// bench-module: media
//
// Frames per second of the proxy export of a 1920×1080 clip (5 s at 25 fps,
// ProRes 422 source with stereo PCM sound), beside the ffmpeg tool making the
// same proxy with the same encoders and settings in the same run:
//
//   h264_1080            libx264 fast crf 20 + AAC
//   h264_1080 + look     the same through a 33³ cube (ffmpeg: lut3d, trilinear)
//   prores422            prores_ks standard + PCM
//
// Our look row also draws the burn-in, which the ffmpeg row does not: the
// difference is the cost of the name and the timecode. Each figure is the
// best of three runs.

#include "media/LookBaker.h"
#include "media/Transcoder.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace ravesk;

namespace {

constexpr int frames = 125;

bool ffmpeg(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

template <typename Work>
double bestFps(Work &&work)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return 0;
        best = std::max(best, frames / (timer.nsecsElapsed() / 1e9));
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.mov"));
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=25:d=5", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000:duration=5", "-ac", "2", "-timecode", "10:00:00:00",
                 "-c:v", "prores_ks", "-profile:v", "2", "-c:a", "pcm_s16le", source})) {
        std::fprintf(stderr, "ffmpeg could not make the source clip\n");
        return 1;
    }

    CDL cdl;
    cdl.slope = {1.1, 0.95, 1.05};
    cdl.offset = {0.02, 0, -0.01};
    cdl.saturation = 0.9;
    const LUTCube cube = LookBaker::bake(cdl, Primaries::identity(), std::nullopt, QStringLiteral("bench"), 33);
    const QString cubeFile = dir.filePath(QStringLiteral("look.cube"));
    LookBaker::writeCube(cube, QStringLiteral("bench"), cubeFile);
    const BurnIn burnIn{QStringLiteral("A001C003_001.mov"), QStringLiteral("10:00:00:00"), 25};

    struct Row
    {
        const char *name;
        TranscodePreset preset;
        bool look;
        QStringList reference;
    };
    const QStringList h264{"-c:v", "libx264", "-preset", "fast", "-crf", "20", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    const Row rows[] = {
        {"h264_1080", TranscodePreset::h264_1080, false, h264},
        {"h264_1080 + look", TranscodePreset::h264_1080, true,
         QStringList{"-vf", "lut3d=file=" + cubeFile + ":interp=trilinear"} + h264},
        {"prores422", TranscodePreset::prores422, false,
         {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-c:a", "pcm_s16le"}},
    };

    std::printf("%-20s %12s %12s %8s\n", "proxy", "Ravesk fps", "ffmpeg fps", "ratio");
    int n = 0;
    for (const Row &row : rows) {
        const std::atomic<bool> stop{false};
        const double ours = bestFps([&] {
            return Transcoder::transcode(source, dir.filePath(QStringLiteral("ours%1.mov").arg(n++)), row.preset,
                                         row.look ? std::optional<LUTCube>(cube) : std::nullopt,
                                         row.look ? std::optional<BurnIn>(burnIn) : std::nullopt, {}, stop)
                .path.has_value();
        });
        const double theirs = bestFps([&] {
            return ffmpeg(QStringList{"-i", source} + row.reference
                          + QStringList{dir.filePath(QStringLiteral("ref%1.mov").arg(n++))});
        });
        std::printf("%-20s %12.1f %12.1f %8.2f\n", row.name, ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    }
    return 0;
}
