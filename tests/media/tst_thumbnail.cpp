/*
 * Makes small clips with the ffmpeg tool, runs ThumbnailMaker on them and checks the size,
 * orientation, colour and chosen frame of the result, and the files left behind. initTestCase()
 * runs first and fills m_clips, which later tests read through clip(); without the tools it skips
 * the whole class. Tests that write thumbnails use a temporary folder of their own, so they can
 * compare its listing exactly.
 */
#include "FfmpegClips.h"
#include "TestMain.h"

#include "media/AVInput.h"
#include "media/ThumbnailFile.h"
#include "media/ThumbnailMaker.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <cmath>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Mean absolute difference of the grey levels of two pictures of one size.
double greyDistance(const QImage &a, const QImage &b)
{
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    // Real distances are at most 255, so 1e9 makes a size mismatch fail the caller's limit.
    if (ga.size() != gb.size())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < ga.height(); ++y) {
        const uchar *la = ga.constScanLine(y), *lb = gb.constScanLine(y);
        for (int x = 0; x < ga.width(); ++x)
            sum += std::abs(int(la[x]) - int(lb[x]));
    }
    return sum / (ga.width() * ga.height());
}

QRgb centre(const QImage &image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

class ThumbnailTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QMap<QString, QString> m_clips;

    // An unknown name gives an empty string instead of an error, so names in the data rows must
    // match the keys set in initTestCase().
    QString clip(const QString &name) const { return m_clips.value(name); }

    // A missing name and an unreadable file both end in a null QImage, so one check on the picture
    // covers a failed make() too.
    static QImage load(const QString &folder, const std::optional<QString> &name)
    {
        return name ? QImageReader(QDir(folder).filePath(*name)).read() : QImage();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!hasTool(QStringLiteral("ffmpeg")) || !hasTool(QStringLiteral("ffprobe")))
            QSKIP("ffmpeg and ffprobe are needed to make and check the test clips");
        QVERIFY(m_dir.isValid());
        const auto pattern = [](const QString &size) {
            // Two frames at 25 per second last 0.08 s, the 2.0 / 25 that sizes() passes as the
            // duration.
            return QStringList{"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=25", "-frames:v", "2",
                               "-c:v", "libx264", "-preset", "ultrafast"};
        };
        // A grey level that changes every second, half a second out of step,
        // so the frame a thumbnail was taken from can be told by its level.
        const auto steps = [](int seconds) {
            // Level 1 lasts from 0.5 s to 1.5 s, so 1 s lies in its middle and a frame slightly
            // off still has luma 40 + 40 × 1 = 80. The single quotes keep the filter graph parser
            // from splitting the expression at its commas, and -g 1 makes every frame a keyframe.
            return QStringList{"-f", "lavfi", "-i",
                               QStringLiteral("nullsrc=s=64x36:r=10:d=%1,format=yuv420p,"
                                              "geq=lum='40+40*mod(floor(T+0.5),5)':cb=128:cr=128")
                                   .arg(seconds),
                               "-c:v", "libx264", "-preset", "ultrafast", "-g", "1"};
        };
        // A flat colour, turned into YUV with a given matrix and range and
        // tagged with them.
        const auto colour = [](const QString &matrix, const QString &range) {
            // The scale filter says bt601 where the stream tag says smpte170m, so the name is
            // mapped. With -qp 0 libx264 encodes without loss and does not shift the colour
            // itself.
            const QString tag = matrix == u"bt709" ? QStringLiteral("bt709") : QStringLiteral("smpte170m");
            return QStringList{"-f", "lavfi", "-i", "color=c=0xC82828:s=64x36:r=10:d=0.3",
                               "-vf", "scale=out_color_matrix=" + matrix + ":out_range=" + range + ",format=yuv420p",
                               "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
                               "-colorspace", tag, "-color_range", range};
        };

        QMap<QString, QStringList> clips;
        clips["hd.mov"] = pattern("1920x1080");
        clips["fourthree.mov"] = pattern("1440x1080");
        clips["small.mov"] = pattern("320x180");
        clips["landscape.mov"] = pattern("640x360");
        clips["seconds4.mov"] = steps(4);
        clips["seconds20.mov"] = steps(20);
        clips["bt709-tv.mov"] = colour("bt709", "tv");
        clips["bt601-tv.mov"] = colour("bt601", "tv");
        clips["bt709-pc.mov"] = colour("bt709", "pc");
        // The turned clips below find landscape.mov through clip(), so m_clips has to be filled
        // first.
        m_clips = makeClips(m_dir.path(), clips);
        QCOMPARE(m_clips.size(), clips.size());

        // Recordings held sideways: the same picture with a display matrix.
        QMap<QString, QStringList> turned;
        // Stream copy keeps the encoded 640 × 360 pictures, so a reader that ignores the rotation
        // would give a landscape thumbnail.
        for (const QString &angle : {QStringLiteral("90"), QStringLiteral("270")})
            turned["rotated" + angle + ".mov"] = {"-i", clip("landscape.mov"), "-c", "copy",
                                                  "-metadata:s:v:0", "rotate=" + angle};
        const QMap<QString, QString> made = makeClips(m_dir.path(), turned);
        QCOMPARE(made.size(), turned.size());
        m_clips.insert(made);
    }

    void requestedTime_data()
    {
        QTest::addColumn<double>("duration"); // NaN: none
        QTest::addColumn<bool>("known");
        QTest::addColumn<double>("time");
        // The expected times are a quarter of the duration, limited to 2 s: 4 s gives 1, while 20
        // s gives 2 and not 5. An absent, negative or NaN duration gives 0.
        QTest::newRow("4 s") << 4.0 << true << 1.0;
        QTest::newRow("20 s") << 20.0 << true << 2.0;
        QTest::newRow("1 s") << 1.0 << true << 0.25;
        QTest::newRow("none") << 0.0 << false << 0.0;
        QTest::newRow("not a number") << std::nan("") << true << 0.0;
        QTest::newRow("negative") << -3.0 << true << 0.0;
    }

    void requestedTime()
    {
        QFETCH(double, duration);
        QFETCH(bool, known);
        QFETCH(double, time);
        const std::optional<double> d = known ? std::optional<double>(duration) : std::nullopt;
        QCOMPARE(ThumbnailMaker::requestedTime(d), time);
    }

    // The picture fits 480 × 270, keeps its shape, is never enlarged, and a
    // recording held sideways comes out upright.
    void sizes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1920 × 1080") << "hd.mov" << QSize(480, 270);
        QTest::newRow("1440 × 1080") << "fourthree.mov" << QSize(360, 270);
        QTest::newRow("small, not enlarged") << "small.mov" << QSize(320, 180);
        // Upright the clip is 360 × 640, and 360 × 270 / 640 = 151.9 is rounded to 152.
        QTest::newRow("turned 90°") << "rotated90.mov" << QSize(152, 270);
        QTest::newRow("turned 270°") << "rotated270.mov" << QSize(152, 270);
    }

    void sizes()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QTemporaryDir thumbs;
        const QUuid id = QUuid::createUuid();
        const std::optional<QString> file = ThumbnailMaker::make(clip(name), id, 2.0 / 25, thumbs.path());
        // QCOMPARE leaves the test on a mismatch, so *file below always has a value.
        QCOMPARE(file, std::optional<QString>(id.toString(QUuid::WithoutBraces).toUpper() + ".jpg"));

        // An independent reader sees a JPEG of that size.
        const QString path = thumbs.filePath(*file);
        const QJsonObject p = probeAll({path}).value(path);
        const QJsonObject s = p[u"streams"][0].toObject();
        QCOMPARE(s[u"codec_name"].toString(), QStringLiteral("mjpeg"));
        QCOMPARE(QSize(s[u"width"].toInt(), s[u"height"].toInt()), size);
        // Nothing else is left in the folder (no temporary file).
        QCOMPARE(QDir(thumbs.path()).entryList(QDir::Files), QStringList{*file});
    }

    // Upright as FFmpeg itself shows the recording.
    void orientationMatchesFfmpeg_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("90°") << "rotated90.mov";
        QTest::newRow("270°") << "rotated270.mov";
    }

    // Both turns give 152 × 270, so the size cannot tell an upright picture from one that is
    // upside down. The comparison with FFmpeg's own output can.
    void orientationMatchesFfmpeg()
    {
        QFETCH(QString, name);
        QTemporaryDir thumbs;
        const QImage ours = load(thumbs.path(), ThumbnailMaker::make(clip(name), QUuid::createUuid(),
                                                                     std::nullopt, thumbs.path()));
        QCOMPARE(ours.size(), QSize(152, 270));

        const QString reference = thumbs.filePath("reference.png");
        // FFmpeg applies the rotation by default. Both pictures come from the start of the clip:
        // one frame here, and no duration above, which means time 0.
        const ToolResult r = runTool("ffmpeg", {"-nostdin", "-v", "error", "-i", clip(name), "-frames:v", "1",
                                                "-s", "152x270", reference});
        QCOMPARE(r.exitCode, 0);
        const QImage theirs(reference);
        QCOMPARE(theirs.size(), ours.size());

        const double same = greyDistance(ours, theirs);
        const double upsideDown = greyDistance(ours.transformed(QTransform().rotate(180)), theirs);
        // Different scalers and JPEG loss cause some distance, so anything below 12 passes. The
        // second condition shows that the picture can tell the two directions apart at all.
        QVERIFY2(same < 12 && upsideDown > 3 * same,
                 qPrintable(QStringLiteral("%1 against %2").arg(same).arg(upsideDown)));
    }

    void frameNearAQuarter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("step");
        QTest::newRow("4 s: at 1 s") << "seconds4.mov" << 4.0 << 1;
        // A quarter of 20 s would be 5 s, where the luma is back at 40; expecting step 2, luma
        // 120, shows the limit of 2 s at work.
        QTest::newRow("20 s: at 2 s") << "seconds20.mov" << 20.0 << 2;
        QTest::newRow("no duration: at 0 s") << "seconds20.mov" << std::nan("") << 0;
    }

    void frameNearAQuarter()
    {
        QFETCH(QString, name);
        QFETCH(double, duration);
        QFETCH(int, step);
        const std::unique_ptr<AVInput> input = AVInput::open(clip(name));
        QVERIFY(input);
        const QImage picture = ThumbnailMaker::picture(*input, duration);
        QVERIFY(!picture.isNull());
        // Limited-range luma 40 + 40 × step, full-range grey out.
        const double expected = (40 + 40 * step - 16) * 255.0 / 219;
        // Steps 0, 1 and 2 expect about 28, 75 and 121, so a tolerance of 8 cannot confuse
        // neighbours.
        QVERIFY2(std::abs(qGray(centre(picture)) - expected) < 8,
                 qPrintable(QStringLiteral("grey %1, expected %2").arg(qGray(centre(picture))).arg(expected)));
    }

    // The stream's own YUV matrix and range give back the colour it was made
    // from.
    void colourConversion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("BT.709, video range") << "bt709-tv.mov";
        QTest::newRow("BT.601, video range") << "bt601-tv.mov";
        QTest::newRow("BT.709, full range") << "bt709-pc.mov";
    }

    void colourConversion()
    {
        QFETCH(QString, name);
        QTemporaryDir thumbs;
        const QImage image = load(thumbs.path(), ThumbnailMaker::make(clip(name), QUuid::createUuid(),
                                                                      0.3, thumbs.path()));
        QVERIFY(!image.isNull());
        const QRgb c = centre(image);
        // A wrong matrix falls outside the tolerance: the BT.601 clip read as BT.709 would give a
        // red of about 214 instead of 200.
        QVERIFY2(std::abs(qRed(c) - 0xC8) <= 6 && std::abs(qGreen(c) - 0x28) <= 6
                     && std::abs(qBlue(c) - 0x28) <= 6,
                 qPrintable(QStringLiteral("%1, %2, %3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c))));
    }

    void makingAgainReplacesTheFile()
    {
        QTemporaryDir thumbs;
        const QUuid id = QUuid::createUuid();
        const auto first = ThumbnailMaker::make(clip("hd.mov"), id, std::nullopt, thumbs.path());
        // The same id gives the same file name. The first picture is 480 × 270 and the second 320
        // × 180, so the size read at the end tells which one is on disk.
        const auto second = ThumbnailMaker::make(clip("small.mov"), id, std::nullopt, thumbs.path());
        QVERIFY(first && second);
        QCOMPARE(*first, *second);
        QCOMPARE(QDir(thumbs.path()).entryList(QDir::Files), QStringList{*second});
        QCOMPARE(load(thumbs.path(), second).size(), QSize(320, 180));
    }

    void failuresGiveNoThumbnail()
    {
        QTemporaryDir thumbs;
        const QUuid id = QUuid::createUuid();
        // No such file.
        QCOMPARE(ThumbnailMaker::make(m_dir.filePath("gone.mov"), id, 2.0, thumbs.path()), std::nullopt);
        // Not a movie.
        const QString text = thumbs.filePath("notes.mov");
        // The text file stands in the thumbnails folder itself, so the listing below must show
        // this one name and nothing left by the failed attempts. Its path serves again as the
        // folder that cannot be made.
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("pas une vidéo");
        f.close();
        QCOMPARE(ThumbnailMaker::make(text, id, 2.0, thumbs.path()), std::nullopt);
        QCOMPARE(QDir(thumbs.path()).entryList(QDir::Files), QStringList{"notes.mov"});
        // A thumbnails folder that cannot be made (a file stands in its place).
        QCOMPARE(ThumbnailMaker::make(clip("small.mov"), id, 2.0, text), std::nullopt);
    }

    void fittedSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("fitted");
        // The tighter side sets the scale: 1716 × 480 / 4096 = 201.1 is rounded to 201.
        QTest::newRow("wide") << QSize(4096, 1716) << QSize(480, 201);
        QTest::newRow("tall") << QSize(1080, 1920) << QSize(152, 270);
        QTest::newRow("exact") << QSize(480, 270) << QSize(480, 270);
        // 2 × 480 / 10000 is about 0.1, which would round to a height of 0; at least one pixel is
        // kept.
        QTest::newRow("thin line") << QSize(10000, 2) << QSize(480, 1);
        // A zero side leaves no shape to keep. The expected default QSize is invalid, -1 × -1, and
        // so differs from 0 × 0.
        QTest::newRow("empty") << QSize(0, 1080) << QSize();
    }

    void fittedSize()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, fitted);
        QCOMPARE(ThumbnailMaker::fittedSize(size, ThumbnailMaker::maximumSize), fitted);
    }
};

RAVESK_TEST_MAIN(ThumbnailTest)
#include "tst_thumbnail.moc"
