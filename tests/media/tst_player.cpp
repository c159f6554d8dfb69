#include "FfmpegClips.h"
#include "TestMain.h"

#include "media/AudioOutput.h"
#include "media/FFmpegFrameSource.h"
#include "media/LUTApplier.h"
#include "media/LookBaker.h"
#include "media/PlaybackClock.h"
#include "media/PictureMemory.h"
#include "media/PlayerModel.h"
#include "model/CardOffload.h"
#include "model/Clip.h"
#include "model/Look.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Every test clip carries its frame number in a strip of 16 blocks across
// the top of the picture, bit X in block X: what the player shows can be
// read back as an index, and compared with ffmpeg's own decoding of it.
const QString codeStrip = QStringLiteral(
    "[1:v]format=gray,geq=lum='255*mod(floor(N/pow(2\\,X))\\,2)',scale=1920:120:flags=neighbor[c];"
    "[0:v][c]overlay=0:0:shortest=1,format=%1,"
    "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv[v]");

QStringList pictureInputs(const QString &rate, double seconds)
{
    const QString d = QString::number(seconds);
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=1920x1080:rate=%1:duration=%2").arg(rate, d),
            "-f", "lavfi", "-i", QStringLiteral("nullsrc=size=16x2:rate=%1:duration=%2").arg(rate, d)};
}

qint64 frameCode(const QImage &image)
{
    if (image.width() < 1920 || image.height() < 120)
        return -1;
    qint64 code = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (qGray(image.pixel(bit * 120 + 60, 60)) > 128)
            code |= qint64(1) << bit;
    return code;
}

// Frames of a clip as the ffmpeg tool decodes them, by index.
QMap<qint64, QImage> ffmpegFrames(const QString &clip, QList<qint64> indices, const QString &folder)
{
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    QStringList terms;
    for (qint64 i : indices)
        terms << QStringLiteral("eq(n\\,%1)").arg(i);
    const QString prefix = QDir(folder).filePath(QFileInfo(clip).completeBaseName() + "_ref_");
    const ToolResult r = runTool(
        "ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", clip, "-vf",
                   QStringLiteral("select='%1',scale=in_color_matrix=bt709:in_range=tv").arg(terms.join('+')),
                   "-fps_mode", "passthrough", "-pix_fmt", "rgb24", prefix + "%03d.png"});
    QMap<qint64, QImage> frames;
    if (r.exitCode != 0) {
        qWarning("%s", r.err.constData());
        return frames;
    }
    for (int i = 0; i < indices.size(); ++i)
        frames.insert(indices[i], QImage(prefix + QStringLiteral("%1.png").arg(i + 1, 3, 10, QChar('0'))));
    return frames;
}

// Sound output that keeps what it is given and plays as far as told.
struct SoundState
{
    QByteArray written;
    qint64 playedUs = 0;
    int starts = 0;
    int rate = 0;
    int channels = 0;
};

class FakeAudioOutput final : public AudioOutput
{
public:
    explicit FakeAudioOutput(SoundState *state) : m_state(state) {}
    bool start(int sampleRate, int channels) override
    {
        ++m_state->starts;
        m_state->rate = sampleRate;
        m_state->channels = channels;
        m_state->playedUs = 0;
        return true;
    }
    void stop() override {}
    qint64 bytesFree() const override { return std::max<qint64>(0, (4 << 20) - m_state->written.size()); }
    qint64 write(const char *data, qint64 size) override
    {
        m_state->written.append(data, size);
        return size;
    }
    qint64 playedUs() const override { return m_state->playedUs; }

private:
    SoundState *m_state;
};

} // namespace

class PlayerTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QMap<QString, QString> m_clips;
    ManualPlaybackClock m_clock;

    PlayerModel::Options options(SoundState *sound = nullptr)
    {
        PlayerModel::Options o;
        o.clock = &m_clock;
        o.threads = 2;
        if (sound)
            o.audio = [sound] { return std::unique_ptr<AudioOutput>(new FakeAudioOutput(sound)); };
        else
            o.audio = [] { return std::unique_ptr<AudioOutput>(); };
        return o;
    }

    CardOffload card(const QString &folder = {}) const
    {
        CardOffload c;
        c.destinationPaths = {folder.isEmpty() ? m_dir.path() : folder};
        return c;
    }

    static Clip clip(const QString &name)
    {
        Clip c;
        c.relativePath = name;
        return c;
    }

    // Waits for the player to stand still on a frame; gives up on an error.
    static bool settle(PlayerModel &player, qint64 index)
    {
        (void)QTest::qWaitFor([&] { return player.frameIndex() == index || !player.errorMessage().isEmpty(); },
                              120000);
        if (!player.errorMessage().isEmpty())
            qWarning("%s", qPrintable(player.errorMessage()));
        return player.frameIndex() == index && !player.currentFrame().isNull();
    }

    // Moves the clock once the player playing has its first pictures ready:
    // its clock starts only then.
    void advanceFrames(PlayerModel &player, double frames, double fps)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!player.prerolling(), 60000);
        m_clock.advanceUs(std::llround(frames * 1e6 / fps) + 200);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(hasTool("ffmpeg"), "the ffmpeg tool makes the test clips");
        const QStringList tag = {"-map", "[v]"};
        m_clips = makeClips(
            m_dir.path(),
            {{"prores.mov", pictureInputs("25", 2) + QStringList{"-filter_complex", codeStrip.arg("yuv422p10le")} + tag
                                + QStringList{"-c:v", "prores", "-profile:v", "3"}},
             {"h264.mp4", pictureInputs("24000/1001", 4)
                              + QStringList{"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=4",
                                            "-filter_complex", codeStrip.arg("yuv420p")}
                              + tag
                              + QStringList{"-map", "2:a", "-c:v", "libx264", "-preset", "veryfast", "-g", "48",
                                            "-bf", "2", "-c:a", "aac", "-ac", "2", "-shortest"}},
             {"mpeg2.mxf", pictureInputs("25", 2) + QStringList{"-filter_complex", codeStrip.arg("yuv422p")} + tag
                               + QStringList{"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "50M"}},
             {"timecode.mov", pictureInputs("25", 2) + QStringList{"-filter_complex", codeStrip.arg("yuv420p")} + tag
                                  + QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-timecode",
                                                "10:00:00:00"}}});
        QCOMPARE(m_clips.size(), 4);
    }

    // After each step, seek and shuttle, the picture on screen is the frame
    // ffmpeg decodes at that index.
    void framesMatchFfmpeg_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("intra");
        QTest::newRow("ProRes 422 HQ 1080p25") << "prores.mov" << true;
        QTest::newRow("H.264 1080p 23.976 with sound") << "h264.mp4" << false;
        QTest::newRow("MPEG-2 long GOP in MXF") << "mpeg2.mxf" << false;
        QTest::newRow("H.264 with a timecode track") << "timecode.mov" << false;
    }

    void framesMatchFfmpeg()
    {
        QFETCH(QString, name);
        QFETCH(bool, intra);
        PlayerModel player(options());
        player.load(card(), clip(name), std::nullopt);
        QVERIFY(settle(player, 0));
        QTRY_VERIFY_WITH_TIMEOUT(player.duration() > 0, 60000);
        const double fps = player.duration() > 0 ? player.frameCount() / player.duration() : 25;
        const qint64 last = player.frameCount() - 1;
        QVERIFY(last >= 40);
        QCOMPARE(player.canPlayBackwards(), intra);

        QMap<qint64, QImage> shown;
        auto keep = [&](qint64 index) {
            QVERIFY2(settle(player, index), qPrintable(QStringLiteral("frame %1 not shown").arg(index)));
            QCOMPARE(player.rate(), 0.0f);
            shown.insert(index, player.currentFrame());
        };
        keep(0);
        // Seek, then steps both ways.
        player.seek(0.5);
        const qint64 middle = std::llround(0.5 * player.duration() * fps);
        keep(middle);
        player.step(1);
        keep(middle + 1);
        player.step(3);
        keep(middle + 4);
        player.step(-7);
        keep(middle - 3);
        player.seek(1.0);
        keep(last);
        player.step(-1);
        keep(last - 1);
        // Shuttle forward at twice the speed for 6 frames' time.
        player.seek(0.1);
        const qint64 from = std::llround(0.1 * player.duration() * fps);
        keep(from);
        player.play(2);
        QCOMPARE(player.rate(), 2.0f);
        advanceFrames(player, 6, fps);
        QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), from + 12, 60000);
        player.play(0);
        keep(from + 12);
        // Backwards: a clip of key frames only plays backwards, the others
        // step back 25 frames a second of rate.
        player.seek(1.0);
        keep(last);
        player.play(-1);
        if (intra) {
            QCOMPARE(player.rate(), -1.0f);
            advanceFrames(player, 5, fps);
            QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), last - 5, 60000);
            player.togglePlay();
            QCOMPARE(player.rate(), 0.0f);
            keep(last - 5);
        } else {
            QCOMPARE(player.rate(), 0.0f);
            keep(last - 25);
        }

        const QMap<qint64, QImage> reference = ffmpegFrames(m_clips[name], shown.keys(), m_dir.path());
        QCOMPARE(reference.size(), shown.size());
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            QCOMPARE(it.value().size(), QSize(1920, 1080));
            QCOMPARE(frameCode(it.value()), it.key());
            const double d = distance(it.value(), reference.value(it.key()));
            QVERIFY2(d < 2.0, qPrintable(QStringLiteral("frame %1 differs from ffmpeg's by %2").arg(it.key()).arg(d)));
        }
    }

    // Stepping back 50 frames from a frame that is not a key frame lands on
    // that frame exactly; the steps after it come from the recent frames.
    void stepBackFromNonKeyFrame()
    {
        PlayerModel player(options());
        player.load(card(), clip("h264.mp4"), std::nullopt);
        QVERIFY(settle(player, 0));
        player.step(90); // key frames every 48
        QVERIFY(settle(player, 90));
        player.step(-50);
        QVERIFY(settle(player, 40));
        QCOMPARE(frameCode(player.currentFrame()), 40);
        for (qint64 i = 39; i >= 30; --i) {
            player.step(-1);
            QVERIFY(settle(player, i));
            QCOMPARE(frameCode(player.currentFrame()), i);
        }
        const QMap<qint64, QImage> reference = ffmpegFrames(m_clips["h264.mp4"], {30}, m_dir.path());
        QVERIFY(distance(player.currentFrame(), reference.value(30)) < 2.0);
    }

    // Several requests in a row: the newest wins.
    void newestSeekWins()
    {
        PlayerModel player(options());
        player.load(card(), clip("h264.mp4"), std::nullopt);
        QVERIFY(settle(player, 0));
        QTRY_VERIFY_WITH_TIMEOUT(player.duration() > 0, 60000);
        for (double f : {0.9, 0.2, 0.7, 0.4})
            player.seek(f);
        const qint64 expected = std::llround(0.4 * player.frameCount());
        QVERIFY(settle(player, expected));
        QTest::qWait(200);
        QCOMPARE(player.frameIndex(), expected);
        QCOMPARE(frameCode(player.currentFrame()), expected);
    }

    // A flat field keeps its levels on screen, at full size and reduced to
    // the display: the conversion to RGB rounds as carefully as ffmpeg's most
    // accurate one (a grey of 128 once came out as 126 when scaled).
    void flatColoursKeepTheirLevels()
    {
        const QString exact = QStringLiteral("accurate_rnd+full_chroma_int");
        QMap<QString, QStringList> specs;
        const QStringList colours = {"808080", "404040", "C0C0C0", "C04020", "2080C0"};
        for (const QString &c : colours) {
            const QStringList input = {"-f", "lavfi", "-i",
                                       QStringLiteral("color=c=0x%1:s=1920x1080:d=0.2:r=25").arg(c)};
            const QString toVideo =
                QStringLiteral("scale=out_color_matrix=bt709:out_range=tv:flags=%1,format=%2,"
                               "setparams=colorspace=bt709:range=tv");
            specs.insert("flat_" + c + ".mov",
                         input + QStringList{"-vf", toVideo.arg(exact, "yuv422p10le"), "-c:v", "prores", "-profile:v", "3"});
            specs.insert("flat_" + c + ".mp4",
                         input + QStringList{"-vf", toVideo.arg(exact, "yuv420p"), "-c:v", "libx264", "-qp", "0"});
        }
        const QMap<QString, QString> clips = makeClips(m_dir.path(), specs);
        QCOMPARE(clips.size(), specs.size());
        for (auto it = clips.cbegin(); it != clips.cend(); ++it) {
            const ToolResult r = runTool(
                "ffmpeg", {"-nostdin", "-v", "error", "-i", it.value(), "-vf",
                           QStringLiteral("scale=in_color_matrix=bt709:in_range=tv:flags=%1").arg(exact),
                           "-frames:v", "1", "-pix_fmt", "rgb24", "-f", "rawvideo", "-"});
            QVERIFY2(r.exitCode == 0 && r.out.size() >= 3, r.err.constData());
            const QRgb reference = qRgb(uchar(r.out[0]), uchar(r.out[1]), uchar(r.out[2]));
            auto source = FFmpegFrameSource::open(it.value(), 1);
            QVERIFY(source);
            for (const QSize bound : {QSize(1920, 1080), QSize(960, 540), QSize(1280, 720)}) {
                const QImage picture = source->frame(2, bound);
                QVERIFY2(!picture.isNull(), qPrintable(source->error()));
                const QRgb shown = picture.pixel(picture.width() / 2, picture.height() / 2);
                const int worst = std::max({std::abs(qRed(shown) - qRed(reference)),
                                            std::abs(qGreen(shown) - qGreen(reference)),
                                            std::abs(qBlue(shown) - qBlue(reference))});
                QVERIFY2(worst <= 1, qPrintable(QStringLiteral("%1 at %2 px wide: shown %3, ffmpeg %4")
                                                    .arg(it.key())
                                                    .arg(bound.width())
                                                    .arg(QColor(shown).name(), QColor(reference).name())));
            }
        }
    }

    // A 4:2:2 frame is converted in bands side by side: they meet exactly,
    // the picture equals the one converted whole; and a frame decoded for
    // later conversion is the same picture as one converted at once.
    void conversionInBandsMatchesWhole()
    {
        auto whole = FFmpegFrameSource::open(m_clips["prores.mov"], 1);
        auto banded = FFmpegFrameSource::open(m_clips["prores.mov"], 4);
        QVERIFY(whole && banded);
        for (const QSize bound : {QSize(1920, 1080), QSize(1280, 720)}) {
            for (qint64 index : {7, 8}) {
                const QImage one = whole->frame(index, bound);
                const FrameSource::Picture later = banded->decode(index, bound);
                QVERIFY(!one.isNull() && later);
                QCOMPARE(frameCode(whole->frame(index, QSize(1920, 1080))), index);
                QCOMPARE(later(), one);
                QCOMPARE(banded->frame(index, bound), one);
            }
        }
    }

    // Frames dropped are exactly the frames the playhead passed without
    // showing them, however late the decoder is.
    void droppedFramesAreTheFramesNeverShown()
    {
        PlayerModel player(options());
        player.load(card(), clip("prores.mov"), std::nullopt);
        QVERIFY(settle(player, 0));
        QSet<qint64> shown;
        connect(&player, &PlayerModel::frameChanged, &player, [&] { shown.insert(player.frameIndex()); });
        const qint64 droppedBefore = player.droppedFrames();
        player.play(1);
        // The clock jumps well past the frames made ahead.
        advanceFrames(player, 14, 25);
        QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), 14, 60000);
        player.play(0);
        qint64 missed = 0;
        for (qint64 i = 1; i < 14; ++i)
            missed += shown.contains(i) ? 0 : 1;
        QVERIFY(missed > 0);
        QCOMPARE(player.droppedFrames() - droppedBefore, missed);
        QCOMPARE(frameCode(player.currentFrame()), 14);
    }

    // A seek while playing starts the run elsewhere: the frames between the
    // old place and the new one were never due, so none counts as dropped.
    void seekWhilePlayingDropsNothing()
    {
        PlayerModel player(options());
        player.load(card(), clip("prores.mov"), std::nullopt);
        QVERIFY(settle(player, 0));
        player.play(1);
        for (qint64 i = 1; i <= 10; ++i) {
            advanceFrames(player, 1, 25);
            QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), i, 60000);
        }
        const qint64 dropped = player.droppedFrames();
        player.seek(0.0);
        QVERIFY(player.rate() != 0);
        for (qint64 i = 1; i <= 3; ++i) {
            advanceFrames(player, 1, 25);
            QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), i, 60000);
        }
        player.play(0);
        QCOMPARE(player.droppedFrames(), dropped);
        QCOMPARE(frameCode(player.currentFrame()), 3);
    }

    // A picture in its own memory behaves as any image: written and read,
    // copied on write, and its memory serves the next picture once it goes.
    void pictureMemoryActsAsAnImage()
    {
        for (int round = 0; round < 3; ++round) {
            QImage picture = pictureImage(QSize(1920, 1080), QImage::Format_RGB32);
            QCOMPARE(picture.size(), QSize(1920, 1080));
            QCOMPARE(picture.format(), QImage::Format_RGB32);
            picture.fill(qRgb(10, 20, 30 + round));
            QImage copy = picture;
            copy.setPixel(5, 5, qRgb(200, 0, 0));
            QCOMPARE(picture.pixel(5, 5), qRgb(10, 20, 30 + round));
            QCOMPARE(copy.pixel(5, 5), qRgb(200, 0, 0));
            QCOMPARE(picture.pixel(1919, 1079), qRgb(10, 20, 30 + round));
        }
        const QImage small = pictureImage(QSize(64, 32), QImage::Format_ARGB32);
        QCOMPARE(small.size(), QSize(64, 32));
        QVERIFY(pictureImage(QSize(0, 10), QImage::Format_RGB32).isNull());
    }

    // The graded picture is the look's LUT applied to the ungraded frame;
    // previews and look changes keep the frame.
    void gradedFrameIsTheLookOnTheSource()
    {
        Look look;
        look.name = QStringLiteral("Jour chaud");
        look.cdl.slope = {1.2, 1.0, 0.8};
        look.cdl.saturation = 0.7;
        PlayerModel player(options());
        player.load(card(), clip("prores.mov"), look);
        QCOMPARE(player.lookName(), look.name);
        QVERIFY(settle(player, 0));
        player.step(17);
        QVERIFY(settle(player, 17));

        const LUTApplier applier(*LookBaker::cube(look), 1);
        QCOMPARE(player.currentFrame(), applier.applied(player.sourceImage()));
        QVERIFY(player.currentFrame() != player.sourceImage());
        QCOMPARE(frameCode(player.sourceImage()), 17);

        CDL edit;
        edit.offset = {0.05, 0.0, -0.05};
        player.preview(edit, Primaries{}, std::nullopt);
        QCOMPARE(player.lookName(), QStringLiteral("Édition"));
        QCOMPARE(player.frameIndex(), 17);
        Look transient;
        transient.cdl = edit;
        QCOMPARE(player.currentFrame(), LUTApplier(*LookBaker::cube(transient), 1).applied(player.sourceImage()));

        player.setLook(std::nullopt, true);
        QVERIFY(!player.lookNameValue());
        QCOMPARE(player.frameIndex(), 17);
        QCOMPARE(player.currentFrame(), player.sourceImage());

        // Frames played with a look carry it too.
        player.setLook(look, true);
        player.play(1);
        advanceFrames(player, 4, 25);
        QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), 21, 60000);
        player.play(0);
        QCOMPARE(player.currentFrame(), applier.applied(player.sourceImage()));
    }

    // With a sound device, the sound of the clip is sent to it and paces the
    // pictures; without one, the wall clock does, silently.
    void soundOnAndOff()
    {
        {
            SoundState sound;
            PlayerModel player(options(&sound));
            player.load(card(), clip("h264.mp4"), std::nullopt);
            QVERIFY(settle(player, 0));
            player.play(1);
            QVERIFY(player.soundPlaying());
            QCOMPARE(sound.rate, 48000);
            QCOMPARE(sound.channels, 2);
            QTRY_VERIFY_WITH_TIMEOUT(sound.written.size() >= 48000 * 4 / 2, 60000);
            // ffmpeg's sine, at an eighth of full scale: far from silence.
            const auto *samples = reinterpret_cast<const qint16 *>(sound.written.constData());
            int peak = 0;
            for (qsizetype i = 0; i < sound.written.size() / 2; ++i)
                peak = std::max(peak, std::abs(int(samples[i])));
            QVERIFY2(peak > 1500, qPrintable(QString::number(peak)));
            // Two seconds of sound played: the picture follows the sound,
            // not the wall clock (which has not moved).
            sound.playedUs = 2000000;
            QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), qint64(std::floor(2 * 24000.0 / 1001)), 60000);
            player.togglePlay();
            QVERIFY(!player.soundPlaying());
            // Shuttling is silent.
            player.play(2);
            QVERIFY(!player.soundPlaying());
            player.play(0);
        }
        {
            PlayerModel player(options());
            player.load(card(), clip("h264.mp4"), std::nullopt);
            QVERIFY(settle(player, 0));
            player.play(1);
            QCOMPARE(player.rate(), 1.0f);
            QVERIFY(!player.soundPlaying());
            advanceFrames(player, 10, 24000.0 / 1001);
            QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), 10, 60000);
            player.play(0);
        }
    }

    // A clip whose file goes away while it plays stops with a French message.
    void clipDeletedWhilePlaying()
    {
        QTemporaryDir folder;
        QVERIFY(QFile::copy(m_clips["prores.mov"], folder.filePath("A001C003.mov")));
        PlayerModel player(options());
        player.load(card(folder.path()), clip("A001C003.mov"), std::nullopt);
        QVERIFY(settle(player, 0));
        player.play(1);
        advanceFrames(player, 2, 25);
        QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), 2, 60000);
        QVERIFY(QFile::remove(folder.filePath("A001C003.mov")));
        // Frame by frame: the frames decoded before the file went may still
        // be shown, the next one is not.
        for (qint64 i = 3; i < 40 && player.errorMessage().isEmpty(); ++i) {
            advanceFrames(player, 1, 25);
            QTRY_VERIFY_WITH_TIMEOUT(player.frameIndex() == i || !player.errorMessage().isEmpty(), 60000);
        }
        QVERIFY(!player.errorMessage().isEmpty());
        QVERIFY(player.frameIndex() < 10);
        QVERIFY2(player.errorMessage().contains("A001C003.mov"), qPrintable(player.errorMessage()));
        QVERIFY(player.errorMessage().contains(QStringLiteral("n’est plus sur le disque")));
        QCOMPARE(player.rate(), 0.0f);
        // Still usable afterwards: another clip plays, the message goes.
        player.load(card(), clip("prores.mov"), std::nullopt);
        QVERIFY(player.errorMessage().isEmpty());
        QVERIFY(settle(player, 0));

        // A clip that is not there at all.
        player.load(card(folder.path()), clip("absent.mov"), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(player.errorMessage().contains(QStringLiteral("introuvable")), 60000);
    }

    // A clip the player could not open, or that stopped because its file
    // went, is opened again when it is asked for again: its file may be back.
    void aClipIsOpenedAgainOnceItsFileIsBack()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("A001C007.mov");
        const QString away = folder.filePath("elsewhere.mov");
        QVERIFY(QFile::copy(m_clips["prores.mov"], away));
        const Clip shown = clip("A001C007.mov");
        PlayerModel player(options());

        // Away when first opened, then back.
        player.load(card(folder.path()), shown, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(player.errorMessage().contains(QStringLiteral("introuvable")), 60000);
        QVERIFY(player.currentFrame().isNull());
        QVERIFY(QFile::rename(away, path));
        player.setLook(std::nullopt, true); // a look change does not reopen
        QVERIFY(!player.errorMessage().isEmpty());
        player.load(card(folder.path()), shown, std::nullopt);
        QVERIFY(player.errorMessage().isEmpty());
        QVERIFY(settle(player, 0));
        QCOMPARE(frameCode(player.currentFrame()), 0);
        QTRY_COMPARE(player.duration(), 2.0);

        // Moved away while shown, then back.
        player.step(20);
        QVERIFY(settle(player, 20));
        QVERIFY(QFile::rename(path, away));
        player.step(10);
        QTRY_VERIFY_WITH_TIMEOUT(player.errorMessage().contains(QStringLiteral("n’est plus sur le disque")), 60000);
        QVERIFY(QFile::rename(away, path));
        player.load(card(folder.path()), shown, std::nullopt);
        QVERIFY(player.errorMessage().isEmpty());
        QVERIFY(settle(player, 0));
        player.step(30);
        QVERIFY(settle(player, 30));
        QCOMPARE(frameCode(player.currentFrame()), 30);
    }

    void loadingRules()
    {
        PlayerModel player(options());
        QCOMPARE(player.fraction(), 0.0);
        QVERIFY(!player.hasClip());

        Clip first = clip("prores.mov");
        first.fps = 25;
        first.timecode = QStringLiteral("01:00:00:00");
        player.load(card(), first, std::nullopt);
        QCOMPARE(player.clipID(), first.id);
        QCOMPARE(player.startTC(), first.timecode);
        QVERIFY(settle(player, 0));
        player.step(10);
        QVERIFY(settle(player, 10));

        // A card without a destination changes nothing.
        CardOffload nowhere;
        player.load(nowhere, clip("h264.mp4"), std::nullopt);
        QCOMPARE(player.clipID(), first.id);
        QCOMPARE(player.frameIndex(), 10);

        // The same clip again keeps its position and play state.
        player.play(1);
        player.load(card(), first, std::nullopt);
        QCOMPARE(player.rate(), 1.0f);
        advanceFrames(player, 3, 25);
        QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), 13, 60000);

        // Another clip starts at its first frame, paused; without a frame
        // rate it counts 25.
        Clip second = clip("h264.mp4");
        player.load(card(), second, std::nullopt);
        QCOMPARE(player.rate(), 0.0f);
        QCOMPARE(player.fps(), 25.0);
        QVERIFY(settle(player, 0));
        QCOMPARE(frameCode(player.currentFrame()), 0);

        // Playing backwards a clip that cannot: steps of 25 × |rate| frames.
        player.step(60);
        QVERIFY(settle(player, 60));
        player.play(-0.5);
        QCOMPARE(player.rate(), 0.0f);
        QVERIFY(settle(player, 48));
        player.play(-1);
        QVERIFY(settle(player, 23));

        // Seeks past either end land on the last and the first frame.
        QTRY_VERIFY(player.duration() > 0);
        player.seek(1.7);
        QVERIFY(settle(player, player.frameCount() - 1));
        player.seek(-1);
        QVERIFY(settle(player, 0));
    }

    // The time is published by the observer alone, never per frame.
    void timeIsPublishedByTheObserver()
    {
        PlayerModel::Options slow = options();
        slow.observerIntervalMs = 3600 * 1000;
        PlayerModel player(slow);
        QSignalSpy seconds(&player, &PlayerModel::secondsChanged);
        player.load(card(), clip("prores.mov"), std::nullopt);
        QVERIFY(settle(player, 0));
        player.step(20);
        QVERIFY(settle(player, 20));
        QCOMPARE(player.seconds(), 0.0);
        QCOMPARE(seconds.count(), 0);

        PlayerModel quick(options());
        quick.load(card(), clip("prores.mov"), std::nullopt);
        QVERIFY(settle(quick, 0));
        quick.step(20);
        QTRY_COMPARE_WITH_TIMEOUT(quick.seconds(), 0.8, 60000);
        QTRY_COMPARE(quick.fraction(), 0.4);
    }

    void referenceFollowsTheWipe()
    {
        PlayerModel player(options());
        player.load(card(), clip("prores.mov"), std::nullopt);
        QVERIFY(settle(player, 0));
        player.step(5);
        QVERIFY(settle(player, 5));
        QVERIFY(player.referenceFrame().isNull());
        player.setWipe(true);
        QCOMPARE(player.referenceFrame(), player.sourceImage());
        QCOMPARE(frameCode(player.referenceFrame()), 5);
        player.step(1);
        QVERIFY(settle(player, 6));
        QTRY_COMPARE(frameCode(player.referenceFrame()), 6);
        // Playing, the reference plays along.
        player.play(1);
        advanceFrames(player, 4, 25);
        QTRY_COMPARE_WITH_TIMEOUT(player.frameIndex(), 10, 60000);
        QCOMPARE(frameCode(player.referenceFrame()), 10);
        player.play(0);
        // With the wipe off it no longer moves.
        player.setWipe(false);
        player.step(2);
        QVERIFY(settle(player, 12));
        QCOMPARE(frameCode(player.referenceFrame()), 10);
    }

    void referenceSeekRule_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("seeks");
        QTest::newRow("0.05 s behind") << 0.05 << false << false;
        QTest::newRow("0.1 s behind") << 0.1 << false << true;
        QTest::newRow("0.1 s ahead") << -0.1 << false << true;
        QTest::newRow("forced") << 0.0 << true << true;
        QTest::newRow("not a number") << std::nan("") << false << false;
        QTest::newRow("not a number, forced") << std::nan("") << true << false;
    }

    void referenceSeekRule()
    {
        QFETCH(double, gap);
        QFETCH(bool, force);
        QFETCH(bool, seeks);
        QCOMPARE(PlayerModel::referenceNeedsSeek(gap, force), seeks);
    }
};

RAVESK_TEST_MAIN(PlayerTest)
#include "tst_player.moc"
