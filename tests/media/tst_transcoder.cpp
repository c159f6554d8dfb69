/*
 * Exports proxies from clips generated with ffmpeg and reads them back with ffprobe and ffmpeg,
 * checking codec, size, colour, burnt-in text, sound and timecode, and that a failed export leaves
 * no file. The clips are made once and shared; each test writes to a temporary folder of its own,
 * so listing that folder shows everything an export left behind. exportAndWait() turns the
 * asynchronous exportProxy() into a call that returns its result, by running the event loop until
 * the completion callback comes. Two failure cases call the blocking Transcoder::transcode()
 * directly, to stop it at a chosen moment or to run it under a file size limit.
 */
#include "FfmpegClips.h"
#include "FontTestMain.h"
#include "TestEnvironment.h"
#include "Tools.h"

#include "media/LUTCube.h"
#include "media/Transcoder.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/resource.h>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Every lattice point gives the same colour.
LUTCube constantCube(float r, float g, float b)
{
    // Dimension 2 means 2 × 2 × 2 = 8 lattice points, each stored as four floats with the last at
    // 1. That is 8 × 16 = 128 bytes. With all points equal, interpolation between them cannot
    // change the colour.
    LUTCube cube;
    cube.path = QStringLiteral("baked:constante");
    cube.name = QStringLiteral("constante");
    cube.dimension = 2;
    QByteArray data;
    for (int i = 0; i < 8; ++i)
        for (float v : {r, g, b, 1.0f})
            data.append(reinterpret_cast<const char *>(&v), sizeof v);
    cube.data = data;
    return cube;
}

// One frame of a movie as ffmpeg decodes it.
QImage frameAt(const QString &movie, int index, const QString &folder)
{
    // The index is part of the name, so the first and the last frame of one movie can be taken
    // into the same folder.
    const QString png = QDir(folder).filePath(QStringLiteral("frame_%1.png").arg(index));
    // The filter counts frames from 0, so index 24 is the last frame of a one-second clip at 25
    // per second. The comma is escaped because a bare one would separate two filters.
    const ToolResult r = runTool(QStringLiteral("ffmpeg"),
                                 {"-nostdin", "-v", "error", "-y", "-i", movie, "-vf",
                                  QStringLiteral("select=eq(n\\,%1)").arg(index), "-frames:v", "1", png});
    // A null image is returned, and the warning keeps ffmpeg's own message in the test's output,
    // where the failed comparison alone would not explain much.
    if (r.exitCode != 0) {
        qWarning("%s", r.err.constData());
        return {};
    }
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

// How many pixels of a region are near white, and how many near the
// background band's dark red (red seen through 65 % black).
struct RegionCount
{
    // Three classes that exclude each other; a pixel that fits none, such as the soft edge of a
    // letter, is not counted at all.
    int white = 0;
    int band = 0;
    int red = 0;
};

// Full red seen through 65 % black keeps 35 % of its value: 255 × 0.35 is about 89, in the middle
// of the 50 to 130 accepted for the band. Untouched red is above 200 and white needs all three
// channels above 200, which leaves room for encoding losses.
RegionCount count(const QImage &image, const QRect &region)
{
    RegionCount c;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (p.red() > 200 && p.green() > 200 && p.blue() > 200)
                ++c.white;
            else if (p.red() > 50 && p.red() < 130 && p.green() < 50 && p.blue() < 50)
                ++c.band;
            else if (p.red() > 200 && p.green() < 60 && p.blue() < 60)
                ++c.red;
        }
    return c;
}

// How many pixels of two pictures differ clearly (text against band).
int changed(const QImage &a, const QImage &b)
{
    // Loops over the first picture's size, so the second has to be at least as large.
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // The channel that differs most decides. White text against the band is about 255 to 0
            // in green and blue, far over 80, while the noise of lossy encoding stays well under
            // it.
            if (std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())}) > 80)
                ++n;
        }
    return n;
}

} // namespace

class TestTranscoder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void outputSize_data();
    void outputSize();
    void textSize_data();
    void textSize();

    void roundTrip_data();
    void roundTrip();
    void lookAndBurnIn();
    void takenNamesAreKept();
    void sound_data();
    void sound();
    void failureLeavesNothing_data();
    void failureLeavesNothing();

private:
    // Waits for one export and returns whether it completed, with every
    // progress value it reported.
    Transcoder::Written exportAndWait(Transcoder &transcoder, const QString &source, const QString &output,
                                      TranscodePreset preset, const std::optional<LUTCube> &cube,
                                      const std::optional<BurnIn> &burnIn, QList<double> *progress = nullptr);

    // Holds the source clips for the whole run. Proxies go elsewhere, into each test's own folder.
    QTemporaryDir m_dir;
    // From a clip's short name to its path. value() gives an empty path for an unknown name, so a
    // misspelt one shows up as a failed export.
    QMap<QString, QString> m_clips;
};

void TestTranscoder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // 25 frames of flat grey with stereo sound at 48 kHz and a start timecode. Most expectations
    // of roundTrip() come straight from these figures.
    const QStringList grey{"-f", "lavfi", "-i", "color=c=0x808080:s=320x180:r=25:d=1", "-f", "lavfi",
                           "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2",
                           "-timecode", "01:00:00:00", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                           "-c:a", "pcm_s16le", "-shortest"};
    m_clips = makeClips(m_dir.path(), {
        {"grey.mov", grey},
        // Silent, 4:2:2, no timecode, an odd width: a camera file of another kind.
        {"pattern.mp4", {"-f", "lavfi", "-i", "testsrc=s=322x180:r=25:d=1", "-c:v", "mpeg4", "-q:v", "3"}},
        {"long.mov", {"-f", "lavfi", "-i", "testsrc=s=320x180:r=25:d=20", "-c:v", "mpeg4", "-q:v", "5"}},
        // Sixteen sound channels, more than an AVFrame's data pointers.
        {"ch16.mov", {"-f", "lavfi", "-i", "testsrc=s=160x90:r=25:d=1", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "16", "-c:v", "mpeg4",
                      "-c:a", "pcm_s16le", "-shortest"}},
        // A rate AAC does not take.
        {"r192.mov", {"-f", "lavfi", "-i", "testsrc=s=160x90:r=25:d=1", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=192000:duration=1", "-c:v", "mpeg4", "-c:a", "pcm_s24le",
                      "-shortest"}},
        // Sound starting half a second after the picture.
        {"late.mkv", {"-f", "lavfi", "-i", "testsrc=s=160x90:r=25:d=2", "-itsoffset", "0.5", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=1.5", "-c:v", "mpeg4", "-c:a", "pcm_s16le"}},
        // Sound starting half a second before the picture.
        {"early.mkv", {"-itsoffset", "0.5", "-f", "lavfi", "-i", "testsrc=s=160x90:r=25:d=1.5", "-f", "lavfi",
                       "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "mpeg4", "-c:a",
                       "pcm_s16le"}},
    });
    // One for each entry above; the tests are not worth running when ffmpeg could not make them
    // all.
    QCOMPARE(m_clips.size(), 7);
}

Transcoder::Written TestTranscoder::exportAndWait(Transcoder &transcoder, const QString &source, const QString &output,
                                                  TranscodePreset preset, const std::optional<LUTCube> &cube,
                                                  const std::optional<BurnIn> &burnIn, QList<double> *progress)
{
    // The callbacks write to this variable and to the caller's list, and they arrive while the
    // wait below runs the event loop.
    std::optional<Transcoder::Written> result;
    transcoder.exportProxy(
        source, output, preset, cube, burnIn,
        [progress](double f) {
            if (progress)
                progress->append(f);
        },
        [&result](const Transcoder::Written &written) { result = written; });
    // A timeout is returned as a failed export with its own text, so callers can treat it like any
    // other failure and still tell it apart.
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 60000))
        return {std::nullopt, QStringLiteral("délai dépassé")};
    return *result;
}

void TestTranscoder::outputSize_data()
{
    QTest::addColumn<QSize>("display");
    QTest::addColumn<TranscodePreset>("preset");
    QTest::addColumn<QSize>("expected");

    // The 1080 presets halve UHD: 3840 × 2160 becomes 1920 × 1080.
    QTest::newRow("UHD en 1080") << QSize(3840, 2160) << TranscodePreset::h264_1080 << QSize(1920, 1080);
    QTest::newRow("UHD en HEVC") << QSize(3840, 2160) << TranscodePreset::hevc_1080 << QSize(1920, 1080);
    QTest::newRow("1080 en 720") << QSize(1920, 1080) << TranscodePreset::h264_720 << QSize(1280, 720);
    // A wide picture is limited by its width: 1280 / 2048 = 0.625, and 858 × 0.625 = 536.25, which
    // becomes 536. The height stays well below 720.
    QTest::newRow("scope en 720") << QSize(2048, 858) << TranscodePreset::h264_720 << QSize(1280, 536);
    // Already smaller than the preset's frame, so the size is kept. The other tests rely on this
    // when they expect 320 × 180 from any preset.
    QTest::newRow("jamais agrandi") << QSize(320, 180) << TranscodePreset::h264_1080 << QSize(320, 180);
    QTest::newRow("ProRes taille d'origine") << QSize(4096, 2160) << TranscodePreset::prores422 << QSize(4096, 2160);
    // ProRes keeps the source's size, except that odd sides go down to the next even number, as
    // 321 × 181 to 320 × 180: subsampled colour is stored for pairs of pixels.
    QTest::newRow("côtés pairs") << QSize(321, 181) << TranscodePreset::prores422 << QSize(320, 180);
}

void TestTranscoder::outputSize()
{
    QFETCH(QSize, display);
    QFETCH(TranscodePreset, preset);
    QFETCH(QSize, expected);
    QCOMPARE(Transcoder::outputSize(display, preset), expected);
}

void TestTranscoder::textSize_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("size");
    QTest::newRow("1080") << 1080 << 1080 / 28.0;
    QTest::newRow("2160") << 2160 << 2160 / 28.0;
    QTest::newRow("720") << 720 << 720 / 28.0;
    // 480 / 28 is about 17.1, under the smallest size allowed, so 18 is used. Dividing by 28 gives
    // more than 18 from a height of 505 upwards.
    QTest::newRow("480: plancher") << 480 << 18.0;
}

void TestTranscoder::textSize()
{
    QFETCH(int, height);
    QFETCH(double, size);
    QCOMPARE(BurnIn::textSize(height), size);
}

void TestTranscoder::roundTrip_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<TranscodePreset>("preset");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("pixels");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("audio"); // empty: no sound track
    QTest::addColumn<QString>("timecode");

    // ProRes carries the sound on as PCM, while the H.264 and HEVC rows expect AAC. In each row
    // the picture keeps its 320 × 180, because no preset enlarges.
    QTest::newRow("ProRes 422") << "grey.mov" << TranscodePreset::prores422 << "prores" << "apcn"
                                << "yuv422p10le" << QSize(320, 180) << "pcm_s16le" << "01:00:00:00";
    QTest::newRow("H.264 1080") << "grey.mov" << TranscodePreset::h264_1080 << "h264" << "avc1" << "yuv420p"
                                << QSize(320, 180) << "aac" << "01:00:00:00";
    QTest::newRow("HEVC 1080") << "grey.mov" << TranscodePreset::hevc_1080 << "hevc" << "hvc1" << "yuv420p"
                               << QSize(320, 180) << "aac" << "01:00:00:00";
    // A source without sound or timecode must not gain either: the empty strings stand for tracks
    // that are not there.
    QTest::newRow("H.264 720, sans son ni TC") << "pattern.mp4" << TranscodePreset::h264_720 << "h264" << "avc1"
                                               << "yuv420p" << QSize(322, 180) << "" << "";
}

void TestTranscoder::roundTrip()
{
    QFETCH(QString, clip);
    QFETCH(TranscodePreset, preset);
    QFETCH(QString, codec);
    QFETCH(QString, tag);
    QFETCH(QString, pixels);
    QFETCH(QSize, size);
    QFETCH(QString, audio);
    QFETCH(QString, timecode);

    QTemporaryDir out;
    Transcoder transcoder;
    // The clip lasts one second and converts quickly. A short interval gives the progress checks
    // more values to compare.
    transcoder.setProgressIntervalMs(10);
    const QString wanted = out.filePath(QStringLiteral("proxy.mov"));
    QList<double> progress;
    QVERIFY(exportAndWait(transcoder, m_clips.value(clip), wanted, preset, std::nullopt, std::nullopt, &progress));

    // Progress starts at 0, never goes back, ends at 1.
    QVERIFY(progress.size() >= 2);
    QCOMPARE(progress.first(), 0.0);
    QCOMPARE(progress.last(), 1.0);
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i] >= progress[i - 1]);

    // Hidden files are included, so a temporary file that was not renamed or removed would show up
    // next to the proxy.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"proxy.mov"});
    const QJsonObject view = probeAll({wanted}).value(wanted);
    // ffprobe gives this one name to the whole family of MOV and MP4 containers.
    QCOMPARE(view["format"]["format_name"].toString(), QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"));
    QJsonObject video, sound, tmcd;
    // The streams are told apart by kind and not by position, so their order in the file does not
    // matter. A kind that is absent leaves its object empty, and its fields then read as empty
    // strings, which is what the row without sound expects.
    for (const QJsonValue &s : view["streams"].toArray()) {
        if (s["codec_type"] == "video")
            video = s.toObject();
        if (s["codec_type"] == "audio")
            sound = s.toObject();
        // A timecode track is no video or audio stream, so it is recognised by its tag.
        if (s["codec_tag_string"] == "tmcd")
            tmcd = s.toObject();
    }
    QCOMPARE(video["codec_name"].toString(), codec);
    QCOMPARE(video["codec_tag_string"].toString(), tag);
    QCOMPARE(video["pix_fmt"].toString(), pixels);
    QCOMPARE(QSize(video["width"].toInt(), video["height"].toInt()), size);
    // One second at 25 frames per second: no frame may be lost or doubled, neither at the start
    // nor when the encoder is flushed at the end.
    QCOMPARE(video["nb_frames"].toString(), QStringLiteral("25"));
    QCOMPARE(probeRate(video["avg_frame_rate"]), 25.0);
    QCOMPARE(sound["codec_name"].toString(), audio);
    // Skipped for the silent clip, as an absent stream would give 0 channels.
    if (!audio.isEmpty()) {
        QCOMPARE(sound["channels"].toInt(), 2);
        QCOMPARE(sound["sample_rate"].toString(), QStringLiteral("48000"));
    }
    // The start timecode as the proxy's timecode track.
    QCOMPARE(tmcd["tags"].toObject()["timecode"].toString(), timecode);
}

void TestTranscoder::lookAndBurnIn()
{
    // A grey clip through a cube that turns everything red, with the name
    // and the running timecode burnt in: text and bands at the bottom, red
    // everywhere else.
    QTemporaryDir out;
    Transcoder transcoder;
    const QString wanted = out.filePath(QStringLiteral("look.mov"));
    // The start differs from the clip's own timecode, 01:00:00:00, since the text to burn in is
    // given by the caller. The rate of 25 is needed to count frames on from it.
    const BurnIn burnIn{QStringLiteral("A001C003.MXF"), QStringLiteral("10:00:00:00"), 25};
    QVERIFY(exportAndWait(transcoder, m_clips.value("grey.mov"), wanted, TranscodePreset::h264_1080,
                          constantCube(1, 0, 0), burnIn));

    const QImage first = frameAt(wanted, 0, out.path());
    // Index 24 is the clip's last frame. It is compared with the first, the longest stretch over
    // which the timecode can run here.
    const QImage last = frameAt(wanted, 24, out.path());
    // Saves the last frame to the path in this variable, for looking at the text by eye. Without
    // the variable nothing is written.
    if (qEnvironmentVariableIsSet("RAVESK_KEEP_FRAME"))
        last.save(qEnvironmentVariable("RAVESK_KEEP_FRAME"));
    QCOMPARE(first.size(), QSize(320, 180));
    QCOMPARE(last.size(), QSize(320, 180));

    // Text size 18 on 180 lines: the labels' boxes end 18 px above the
    // bottom, their bands 3.6 px lower.
    const QRect top(0, 0, 320, 100);
    // 180 / 28 is about 6.4, so the text is drawn at the minimum size of 18. On such a small
    // picture the labels are large, and 30 rows starting at 135 are enough to catch them.
    const QRect left(8, 135, 140, 30);
    const QRect right(180, 135, 132, 30);
    const RegionCount above = count(first, top);
    QCOMPARE(above.white, 0);
    // At least 95 % of the region's 32,000 pixels, that is more than 30,400. The grey source has
    // no red of its own, so this can come from nothing but the cube.
    QVERIFY2(above.red > top.width() * top.height() * 95 / 100, "the cube turns the grey picture red");
    for (const QRect &label : {left, right}) {
        // Each region has about 4,000 pixels. The limits are set low on purpose: they show that
        // text and band are there without depending on the exact shape of the font.
        const RegionCount c = count(first, label);
        QVERIFY2(c.white > 40, "white text in each label");
        QVERIFY2(c.band > 200, "a dark band behind each label");
    }

    // The name stays, the timecode runs: 10:00:00:00 then 10:00:00:24.
    QCOMPARE(changed(first.copy(left), last.copy(left)), 0);
    // Just the last two digits change, from 00 to 24, so a small number of pixels is enough. Zero
    // would mean the timecode stood still.
    QVERIFY(changed(first.copy(right), last.copy(right)) > 20);
}

void TestTranscoder::takenNamesAreKept()
{
    QTemporaryDir out;
    const QString wanted = out.filePath(QStringLiteral("A001C003_720.mov"));
    // Both the wanted name and its first alternative are taken, so the search has to go on past
    // _2.
    for (const QString &taken : {wanted, out.filePath(QStringLiteral("A001C003_720_2.mov"))}) {
        QFile f(taken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("déjà là");
    }
    QCOMPARE(Transcoder::freeOutputPath(wanted), out.filePath(QStringLiteral("A001C003_720_3.mov")));

    Transcoder transcoder;
    // The export is given the taken name and picks the free one itself; the caller does not have
    // to call freeOutputPath() first.
    QVERIFY(exportAndWait(transcoder, m_clips.value("grey.mov"), wanted, TranscodePreset::h264_720, std::nullopt,
                          std::nullopt));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"A001C003_720.mov", "A001C003_720_2.mov", "A001C003_720_3.mov"}));
    QFile kept(wanted);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("déjà là"));
    // Over 1000 bytes, so the third name holds a movie and not just a file created to reserve it.
    QVERIFY(QFileInfo(out.filePath(QStringLiteral("A001C003_720_3.mov"))).size() > 1000);
}

void TestTranscoder::sound_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<TranscodePreset>("preset");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("silentHead"); // seconds of silence the proxy's sound starts with
    QTest::addColumn<double>("soundLength"); // seconds

    // The same sixteen channels go once through the AAC encoder and once as PCM, as both paths
    // have to carry more channels than a frame has direct pointers for.
    QTest::newRow("sixteen channels, AAC") << "ch16.mov" << TranscodePreset::h264_720 << 16 << 48000 << 0.0 << 1.0;
    QTest::newRow("sixteen channels, PCM") << "ch16.mov" << TranscodePreset::prores422 << 16 << 48000 << 0.0 << 1.0;
    // 96 kHz is the highest rate AAC knows, so the 192 kHz source has to be resampled. The
    // duration must stay 1 second, or the sound would play at the wrong speed.
    QTest::newRow("192 kHz into AAC") << "r192.mov" << TranscodePreset::h264_720 << 1 << 96000 << 0.0 << 1.0;
    // 1.5 seconds of sound starting 0.5 seconds late: the gap is filled with silence, and the
    // track becomes 2.0 seconds long, as long as the picture.
    QTest::newRow("sound after the picture") << "late.mkv" << TranscodePreset::h264_720 << 1 << 48000 << 0.5 << 2.0;
    // The opposite case: 2 seconds of sound, of which the first 0.5 lie before the picture and are
    // cut, leaving 1.5 without any silence in front.
    QTest::newRow("sound before the picture") << "early.mkv" << TranscodePreset::prores422 << 1 << 48000 << 0.0 << 1.5;
}

// Whatever the sound's channels, rate and start, the proxy keeps it, in
// step with the picture.
void TestTranscoder::sound()
{
    QFETCH(QString, clip);
    QFETCH(TranscodePreset, preset);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(double, silentHead);
    QFETCH(double, soundLength);

    QTemporaryDir out;
    Transcoder transcoder;
    const QString wanted = out.filePath(QStringLiteral("proxy.mov"));
    QVERIFY(exportAndWait(transcoder, m_clips.value(clip), wanted, preset, std::nullopt, std::nullopt));
    const ToolResult probe = runTool(QStringLiteral("ffprobe"),
                                     {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                      "stream=channels,sample_rate,start_time,duration", "-of",
                                      "default=noprint_wrappers=1", wanted});
    const QString text = QString::fromUtf8(probe.out);
    // The line end is part of the search, otherwise the expected channels=1 would also be found in
    // channels=16.
    QVERIFY2(text.contains(QStringLiteral("channels=%1\n").arg(channels)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("sample_rate=%1\n").arg(rate)), qPrintable(text));
    // Takes what stands between the key and the end of its line, as ffprobe was told to print
    // plain key=value lines.
    const double start = text.section(QStringLiteral("start_time="), 1).section(QLatin1Char('\n'), 0, 0).toDouble();
    const double length = text.section(QStringLiteral("duration="), 1).section(QLatin1Char('\n'), 0, 0).toDouble();
    // Less than one frame of 40 ms: the track itself starts with the picture, and a late sound is
    // expressed by silence inside it and not by a later start.
    QVERIFY2(std::abs(start) < 0.03, qPrintable(text));
    // A little wider than the check on the start, because AAC works in blocks of 1024 samples,
    // about 21 ms at 48 kHz, and the end need not fall on a block's edge.
    QVERIFY2(std::abs(length - soundLength) < 0.06, qPrintable(text));

    // Where the sound begins: the tone starts after `silentHead` seconds.
    const ToolResult quiet = runTool(QStringLiteral("ffmpeg"),
                                     {"-nostdin", "-v", "info", "-i", wanted, "-map", "0:a:0", "-af",
                                      "silencedetect=noise=-40dB:duration=0.1", "-f", "null", "-"});
    // silencedetect reports through ffmpeg's log, which goes to the error output and shows at
    // level info. That is why this call does not use -v error like the others.
    const QString log = QString::fromUtf8(quiet.err);
    if (silentHead > 0) {
        QVERIFY2(log.contains(QStringLiteral("silence_start: 0")), qPrintable(log));
        // The number runs up to the next space. The first silence in the log is the one at the
        // head.
        const double end = log.section(QStringLiteral("silence_end: "), 1).section(QLatin1Char(' '), 0, 0).toDouble();
        QVERIFY2(std::abs(end - silentHead) < 0.05, qPrintable(log));
    } else {
        // Silence further on is no concern here. Matching 0 together with the character after it
        // keeps a start such as 0.98 from being taken for one at the head.
        QVERIFY2(!log.contains(QStringLiteral("silence_start: 0\n")) && !log.contains(QStringLiteral("silence_start: 0 ")),
                 qPrintable(log));
    }
}

void TestTranscoder::failureLeavesNothing_data()
{
    // Chooses the branch in failureLeavesNothing(), which prepares the source, the output path or
    // the moment of interruption accordingly.
    QTest::addColumn<QString>("how");
    // The reason the job shows: which file, and what went wrong with it.
    QTest::addColumn<QString>("reason");
    // {source} and {proxy} stand for paths in a temporary folder that does not exist yet when this
    // table is made. The test fills them in.
    QTest::newRow("pas un film") << "notMedia"
                                 << "{source} : fichier illisible ou format non pris en charge";
    QTest::newRow("source absente") << "noSource"
                                    << "{source} : " + systemMessage(ENOENT);
    QTest::newRow("dossier absent") << "noFolder"
                                    << "{proxy} : " + systemMessage(ENOENT);
    // The disk refuses the proxy's data part way (as a full disk would).
    QTest::newRow("écriture refusée") << "refused"
                                      << "{proxy} : " + systemMessage(EFBIG);
    // No reason to expect: a transcoder that is destroyed does not report at all, and the test
    // checks just that.
    QTest::newRow("transcodeur détruit en cours") << "destroyed" << QString();
    QTest::newRow("arrêt demandé") << "stopped"
                                   << "transcodage arrêté";
}

void TestTranscoder::failureLeavesNothing()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QTemporaryDir out;
    // 20 seconds of video, so that an export can be interrupted or can reach the size limit well
    // before it is finished.
    QString source = m_clips.value("long.mov");
    QString wanted = out.filePath(QStringLiteral("proxy.mov"));
    if (how == "notMedia") {
        source = out.filePath(QStringLiteral("notes.mov"));
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    if (how == "noSource")
        source = out.filePath(QStringLiteral("parti.mov"));
    if (how == "noFolder")
        wanted = out.filePath(QStringLiteral("absent/proxy.mov"));
    // Has to follow the changes to source and wanted above, so that the expected text names the
    // paths really used.
    reason.replace(QStringLiteral("{source}"), source).replace(QStringLiteral("{proxy}"), wanted);

    if (how == "stopped") {
        std::atomic<bool> stop{false};
        int calls = 0;
        // The blocking form calls the progress function while it works, so the flag can be set
        // from there. The fifth call falls after the start and long before the end, which makes
        // the stop land part way without any timing.
        const auto written = Transcoder::transcode(source, wanted, TranscodePreset::prores422, std::nullopt,
                                                   std::nullopt, [&](double) {
                                                       if (++calls == 5)
                                                           stop = true;
                                                   },
                                                   stop);
        QVERIFY(!written);
        QCOMPARE(written.error, reason);
    } else if (how == "destroyed") {
        // Held by pointer so that the test decides when the destructor runs.
        auto transcoder = std::make_unique<Transcoder>();
        bool called = false;
        transcoder->exportProxy(source, wanted, TranscodePreset::prores422, std::nullopt, std::nullopt, {},
                                [&called](const Transcoder::Written &) { called = true; });
        // Let it write a little, then end it the way the application's end does.
        QTRY_VERIFY(!QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // The destructor has to end the writing and clear up before it returns: the folder is
        // listed right after this branch, with no turn of the event loop in between.
        transcoder.reset();
        QVERIFY(!called);
    } else if (how == "refused") {
        // No file of this process may grow past 64 KiB while the proxy is
        // written: the system refuses the write past that size.
        struct rlimit before
        {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // Runs when this branch is left, also when a check fails and returns early. Otherwise the
        // limit would stay on the process and break the tests that follow.
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &before);
            ::signal(SIGXFSZ, SIG_DFL);
        });
        ::signal(SIGXFSZ, SIG_IGN);
        // Starts from the old limits and lowers the soft one alone. The hard limit is untouched,
        // so an ordinary process may raise the soft limit again afterwards.
        struct rlimit small = before;
        small.rlim_cur = 64 * 1024;
        // By default the system kills a process with SIGXFSZ when it writes past this limit. With
        // the signal ignored, the write fails with EFBIG instead, which is the reason the table
        // expects.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto written = Transcoder::transcode(source, wanted, TranscodePreset::prores422, std::nullopt,
                                                   std::nullopt, {}, std::atomic<bool>{false});
        QVERIFY(!written);
        QCOMPARE(written.error, reason);
    } else {
        // The three remaining cases, no movie, no source and no folder, go through the
        // asynchronous form, so they also check how a failure reaches the callback.
        Transcoder transcoder;
        QList<double> progress;
        const Transcoder::Written written = exportAndWait(transcoder, source, wanted, TranscodePreset::h264_1080,
                                                          std::nullopt, std::nullopt, &progress);
        QVERIFY(!written);
        QCOMPARE(written.error, reason);
        QCOMPARE(progress.last(), 1.0); // a failure still ends at 1
    }
    QStringList left = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    // The text file was put there by this test as the source of the first case and is no remainder
    // of the export.
    left.removeAll(QStringLiteral("notes.mov"));
    QCOMPARE(left, QStringList());
}

RAVESK_FONT_TEST_MAIN(TestTranscoder)
#include "tst_transcoder.moc"
