// bench-module: media
//
// Metadata and thumbnail time per clip over a card of short clips, the work
// of the metadata job after an offload, beside the same work done by the
// reference tools in the same run: `ffprobe` (format and streams) plus an
// `ffmpeg` extraction of one frame scaled to fit 480 × 270 as a JPEG, per
// clip. The card mixes four kinds of camera files (ProRes 422 HQ MOV with a
// timecode and stereo sound, H.264 MP4 with AAC, ProRes MXF, H.264 MOV at
// 29.97 drop-frame), made once with ffmpeg and copied to fill the card.
//
//   bench_metadata [--clips N] [--size WxH] [--seconds S] [--skip-reference]
//     --clips           clips on the card (default 200)
//     --size            picture size of the clips (default 1920x1080)
//     --seconds         length of each clip (default 2)
//     --skip-reference  measure Ravesk only

#include "media/MetadataReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace ravesk;

namespace {

bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    p.readAllStandardOutput();
    return true;
}

struct Kind
{
    QString name;
    QStringList arguments;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int clips = 200;
    QString size = QStringLiteral("1920x1080");
    QString seconds = QStringLiteral("2");
    bool reference = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--clips" && i + 1 < args.size())
            clips = args[++i].toInt();
        else if (args[i] == u"--size" && i + 1 < args.size())
            size = args[++i];
        else if (args[i] == u"--seconds" && i + 1 < args.size())
            seconds = args[++i];
        else if (args[i] == u"--skip-reference")
            reference = false;
        else {
            std::fprintf(stderr, "usage: bench_metadata [--clips N] [--size WxH] [--seconds S] [--skip-reference]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    const QString card = dir.filePath(QStringLiteral("A001"));
    QDir().mkpath(card);
    const QStringList video{"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=25:d=" + seconds};
    const QStringList sound{"-f", "lavfi", "-i", "sine=d=" + seconds + ":sample_rate=48000"};
    const QList<Kind> kinds{
        {"prores.mov", video + sound + QStringList{"-c:v", "prores_ks", "-profile:v", "3", "-c:a", "pcm_s24le", "-ac", "2", "-timecode", "10:00:00:00"}},
        {"h264.mp4", video + sound + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-c:a", "aac"}},
        {"prores.mxf", video + sound + QStringList{"-c:v", "prores_aw", "-profile:v", "2", "-c:a", "pcm_s16le"}},
        {"dropframe.mov", QStringList{"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=30000/1001:d=" + seconds, "-c:v", "libx264", "-preset", "veryfast", "-timecode", "01:00:00;00"}},
    };
    std::printf("Making a card of %d clips (%s, %s s) in %s\n", clips, qPrintable(size), qPrintable(seconds),
                qPrintable(card));
    for (const Kind &kind : kinds) {
        if (!run("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + kind.arguments
                               + QStringList{dir.filePath(kind.name)})) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", qPrintable(kind.name));
            return 1;
        }
    }
    QStringList files;
    for (int i = 0; i < clips; ++i) {
        const Kind &kind = kinds[i % kinds.size()];
        const QString name = QStringLiteral("A001C%1.%2").arg(i + 1, 3, 10, QLatin1Char('0')).arg(kind.name.section(u'.', -1));
        const QString path = QDir(card).filePath(name);
        QFile::copy(dir.filePath(kind.name), path);
        files.append(path);
    }
    // Warm the page cache so both sides read from memory.
    for (const QString &f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            file.readAll();
    }

    // Ravesk: the metadata job's reading, one clip after the other.
    const QString thumbs = dir.filePath(QStringLiteral("Vignettes"));
    QElapsedTimer timer;
    timer.start();
    int read = 0, made = 0;
    for (const QString &f : files) {
        const ClipReading r = MetadataReader::readWithThumbnail(f, QUuid::createUuid(), true, thumbs);
        read += r.metadata ? 1 : 0;
        made += r.thumbnail ? 1 : 0;
    }
    const double oursMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    for (const QString &f : files)
        MetadataReader::read(f);
    const double metadataOnlyMs = timer.nsecsElapsed() / 1e6;

    std::printf("\nRavesk metadata + thumbnail: %8.1f ms total, %6.2f ms per clip (%d read, %d thumbnails)\n",
                oursMs, oursMs / clips, read, made);
    std::printf("Ravesk metadata only:        %8.1f ms total, %6.2f ms per clip\n", metadataOnlyMs,
                metadataOnlyMs / clips);

    if (!reference)
        return 0;

    // Reference: ffprobe, then ffmpeg for one frame near a quarter of the clip.
    const QString refThumbs = dir.filePath(QStringLiteral("reference"));
    QDir().mkpath(refThumbs);
    const double at = std::min(seconds.toDouble() * 0.25, 2.0);
    timer.restart();
    double probeMs = 0;
    int i = 0;
    for (const QString &f : files) {
        QElapsedTimer probe;
        probe.start();
        run("ffprobe", {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", f});
        probeMs += probe.nsecsElapsed() / 1e6;
        run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-ss", QString::number(at), "-i", f,
                       "-frames:v", "1", "-vf", "scale=480:270:force_original_aspect_ratio=decrease",
                       "-q:v", "3", QDir(refThumbs).filePath(QString::number(i++) + ".jpg")});
    }
    const double referenceMs = timer.nsecsElapsed() / 1e6;
    std::printf("ffprobe + ffmpeg frame:      %8.1f ms total, %6.2f ms per clip (ffprobe alone %.2f ms)\n",
                referenceMs, referenceMs / clips, probeMs / clips);
    std::printf("Ravesk takes %.2f× the reference's time per clip\n", oursMs / referenceMs);
    return 0;
}
