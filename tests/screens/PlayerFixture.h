#pragma once

// The player screens over the real player: clips made with the ffmpeg tool,
// each frame carrying its number as a strip of 16 black or white blocks
// across the top of the picture, so what a widget shows can be read back as
// a frame index and compared with ffmpeg's own decoding of that frame.

#include "../media/FfmpegClips.h"
#include "../media/PlayerGraph.h"
#include "Tools.h"

#include "app/ViewClips.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace ravesk::test {

struct PlayerFixture : PlayerGraph
{
    static constexpr int clipWidth = 640;
    static constexpr int clipHeight = 360;
    static constexpr int blocks = 16;
    static constexpr int blockSide = clipWidth / blocks; // 40

    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<ViewClips> clips;
    // ffmpeg's pictures of a.mov, by frame index.
    QMap<qint64, QImage> reference;

    // Makes the clips (once per fixture) and ffmpeg's reference frames.
    bool makeMedia(int seconds = 2)
    {
        if (!dir.isValid() || !hasTool(QStringLiteral("ffmpeg")))
            return false;
        const QString d = QString::number(seconds);
        const QString code = QStringLiteral(
            "[1:v]format=gray,geq=lum='255*mod(floor(N/pow(2\\,X))\\,2)',scale=%1:%2:flags=neighbor[c];"
            "[0:v][c]overlay=0:0:shortest=1,format=yuv422p10le,"
            "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv[v]")
                                 .arg(clipWidth)
                                 .arg(blockSide);
        const QStringList args = {"-f", "lavfi", "-i",
                                  QStringLiteral("testsrc2=size=%1x%2:rate=25:duration=%3").arg(clipWidth).arg(clipHeight).arg(d),
                                  "-f", "lavfi", "-i", QStringLiteral("nullsrc=size=16x2:rate=25:duration=%1").arg(d),
                                  "-filter_complex", code, "-map", "[v]", "-c:v", "prores", "-profile:v", "1",
                                  "-timecode", "10:00:00:00"};
        const QMap<QString, QString> made = makeClips(dir.path(), {{QStringLiteral("a.mov"), args}});
        if (made.size() != 1)
            return false;
        for (const char *copy : {"b.mov", "c.mov"})
            if (!QFile::copy(made.first(), dir.filePath(QString::fromLatin1(copy))))
                return false;
        QFile raw(dir.filePath(QStringLiteral("d.braw")));
        if (!raw.open(QIODevice::WriteOnly) || raw.write("not a picture") < 0)
            return false;
        raw.close();
        QStringList terms;
        for (int i = 0; i < seconds * 25; ++i)
            terms << QStringLiteral("eq(n\\,%1)").arg(i);
        const QString prefix = dir.filePath(QStringLiteral("ref_"));
        const ToolResult r = runTool(
            QStringLiteral("ffmpeg"),
            {"-nostdin", "-v", "error", "-y", "-i", made.first(), "-vf",
             QStringLiteral("scale=in_color_matrix=bt709:in_range=tv"), "-fps_mode", "passthrough", "-pix_fmt",
             "rgb24", prefix + "%03d.png"});
        if (r.exitCode != 0)
            return false;
        for (int i = 0; i < seconds * 25; ++i)
            reference.insert(i, QImage(prefix + QStringLiteral("%1.png").arg(i + 1, 3, 10, QChar('0'))));
        return reference.size() == seconds * 25 && !reference.first().isNull();
    }

    void build()
    {
        PlayerGraph::build();
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        clips = std::make_unique<ViewClips>(store.get(), nav.get());
        setShoot(
            oneCardShoot(QStringLiteral("Film"), dir.path(), {"a.mov", "b.mov", "c.mov", "d.braw"}, [](Clip &clip) {
                clip.width = clipWidth;
                clip.height = clipHeight;
                clip.timecode = QStringLiteral("10:00:00:00");
            }));
    }

    void tearDown()
    {
        clips.reset();
        reset();
        prefs.reset();
    }

    // Waits for the player to stand still on a frame.
    bool settle(qint64 index) const
    {
        (void)QTest::qWaitFor([&] { return player->frameIndex() == index || !player->errorMessage().isEmpty(); },
                              60000);
        return player->frameIndex() == index && !player->currentFrame().isNull();
    }
    bool settleAny() const
    {
        (void)QTest::qWaitFor([&] { return !player->currentFrame().isNull() || !player->errorMessage().isEmpty(); },
                              60000);
        return !player->currentFrame().isNull();
    }

    // The frame number read from a picture that shows the clip in `picture`
    // (the rectangle the clip fills); -1 when a block is neither black nor
    // white.
    static qint64 readCode(const QImage &image, const QRectF &picture)
    {
        const double s = picture.width() / clipWidth;
        qint64 code = 0;
        for (int bit = 0; bit < blocks; ++bit) {
            const QPoint at(int(picture.left() + (bit * blockSide + blockSide / 2.0) * s),
                            int(picture.top() + blockSide / 2.0 * s));
            const int grey = qGray(image.pixel(at));
            if (grey > 170)
                code |= qint64(1) << bit;
            else if (grey > 85)
                return -1;
        }
        return code;
    }
};

} // namespace ravesk::test
