#include "FakeBraw.h"
#include "FfmpegClips.h"
#include "TestMain.h"

#include "media/RawTranscoder.h"
#include "media/Transcoder.h"
#include "media/braw/BRAWReader.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace ravesk;
using namespace ravesk::test;

namespace {

QJsonObject script(int frames, double fps = 25)
{
    // The proxy test relies on this size: decoded at half scale, 640 x 360 becomes the 320 x 180
    // it expects from ffprobe.
    return {{"width", 640}, {"height", 360}, {"fps", fps}, {"frames", frames}};
}

// Gives the first video stream, or an empty object when there is none. The comparisons in the
// callers then fail on an empty string or a zero, so a missing stream needs no check of its own.
QJsonObject videoStream(const QJsonObject &probe)
{
    for (const QJsonValue &s : probe.value("streams").toArray())
        if (s.toObject().value("codec_type").toString() == u"video")
            return s.toObject();
    return {};
}

// The timecode track is found by its QuickTime tag, tmcd, because ffprobe does not list it as a
// video or audio stream. An empty object means that the movie has no such track.
QJsonObject timecodeStream(const QJsonObject &probe)
{
    for (const QJsonValue &s : probe.value("streams").toArray())
        if (s.toObject().value("codec_tag_string").toString() == u"tmcd")
            return s.toObject();
    return {};
}

} // namespace

class RawProxyTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // One counter serves both clip() and output(), so a number is never used twice: a first clip
    // is C1.braw and the folder made after it is out2.
    int m_n = 0;

    QString clip(const QJsonObject &s) { return writeBrawClip(m_dir.path(), QStringLiteral("C%1.braw").arg(++m_n), s); }
    // Makes a new, empty folder and returns a path inside it without creating the file. The tests
    // that count files afterwards depend on the folder holding nothing else, so two exports should
    // share one only when neither is meant to leave a file.
    QString output(const QString &name)
    {
        const QString folder = m_dir.filePath(QStringLiteral("out%1").arg(++m_n));
        QDir().mkpath(folder);
        return QDir(folder).filePath(name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        useFakeBraw();
    }

    void outputSizes_data()
    {
        QTest::addColumn<QSize>("decoded");
        QTest::addColumn<int>("preset");
        QTest::addColumn<QSize>("size");
        const int prores = int(TranscodePreset::prores422), h264 = int(TranscodePreset::h264_1080),
                  hevc = int(TranscodePreset::hevc_1080), h720 = int(TranscodePreset::h264_720);
        // The 1080 and 720 presets shrink the picture to fit: 3840 x 2160 is halved for the first
        // and divided by three for the second. The ProRes row keeps the decoded size.
        QTest::newRow("UHD h264") << QSize(3840, 2160) << h264 << QSize(1920, 1080);
        QTest::newRow("UHD hevc") << QSize(3840, 2160) << hevc << QSize(1920, 1080);
        QTest::newRow("UHD 720") << QSize(3840, 2160) << h720 << QSize(1280, 720);
        QTest::newRow("UHD prores") << QSize(3840, 2160) << prores << QSize(3840, 2160);
        QTest::newRow("never enlarged") << QSize(1000, 500) << h264 << QSize(1000, 500);
        // Sides come out even. An odd side loses one pixel, 1013 x 601 giving 1012 x 600, but a
        // side of 1 goes up to 2 since rounding down would leave nothing.
        QTest::newRow("1 x 1") << QSize(1, 1) << prores << QSize(2, 2);
        QTest::newRow("odd side") << QSize(1013, 601) << prores << QSize(1012, 600);
        // The width decides here: 6144 to 1280 is a factor of 4.8, and 2592 / 4.8 is 540, so the
        // shape is kept and the height stays under 720.
        QTest::newRow("6K anamorphic 720") << QSize(6144, 2592) << h720 << QSize(1280, 540);
    }

    void outputSizes()
    {
        QFETCH(QSize, decoded);
        QFETCH(int, preset);
        QFETCH(QSize, size);
        QCOMPARE(RawTranscoder::outputSize(decoded.width(), decoded.height(), TranscodePreset(preset)), size);
    }

    // A frame lasts value / scale seconds. The NTSC rates are expected as exact fractions, 23.976
    // being 1001 / 24000, while 12.5 is written in thousandths: 1000 / 12500 is 0.08 s.
    void frameDurations_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("scale");
        QTest::newRow("25") << 25.0 << 1 << 25;
        QTest::newRow("23.976") << 23.976 << 1001 << 24000;
        QTest::newRow("29.97") << 29.97 << 1001 << 30000;
        QTest::newRow("59.94") << 59.94 << 1001 << 60000;
        QTest::newRow("12.5") << 12.5 << 1000 << 12500;
        // The expected scale is 1000 and not 500, so this rate is written as one frame per second.
        QTest::newRow("0.5") << 0.5 << 1000 << 1000;
    }

    void frameDurations()
    {
        QFETCH(double, fps);
        QFETCH(int, value);
        QFETCH(int, scale);
        const RawTranscoder::Duration d = RawTranscoder::frameDuration(fps);
        QCOMPARE(d.value, value);
        QCOMPARE(d.scale, scale);
    }

    void proxiesAreWrittenAndCheckedByFfprobe_data()
    {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("timecode");
        // What the movie's timecode track must read. An empty timecode is passed to the writer as
        // no value at all; that case and the unreadable text both expect a track starting at zero,
        // not a missing track.
        QTest::addColumn<QString>("written");
        QTest::newRow("prores 25") << int(TranscodePreset::prores422) << "prores" << 25.0 << "01:00:00:00"
                                   << "01:00:00:00";
        QTest::newRow("h264 23.976") << int(TranscodePreset::h264_1080) << "h264" << 23.976 << "10:20:30:12"
                                     << "10:20:30:12";
        QTest::newRow("h264 720, no timecode") << int(TranscodePreset::h264_720) << "h264" << 25.0 << ""
                                               << "00:00:00:00";
        QTest::newRow("hevc, unreadable timecode") << int(TranscodePreset::hevc_1080) << "hevc" << 25.0
                                                   << "not a timecode" << "00:00:00:00";
    }

    void proxiesAreWrittenAndCheckedByFfprobe()
    {
        if (!hasTool("ffprobe"))
            QSKIP("ffprobe checks the proxies");
        QFETCH(int, preset);
        QFETCH(QString, codec);
        QFETCH(double, fps);
        QFETCH(QString, timecode);
        QFETCH(QString, written);
        // Which encoders exist depends on how the installed FFmpeg was built, so a missing one
        // skips the row instead of failing it.
        if (!Transcoder::isAvailable(TranscodePreset(preset)))
            QSKIP("This FFmpeg lacks the preset's encoder");
        const QString source = clip(script(10, fps));
        const QString out = output("C_PROXY.mov");
        RawTranscoder::Flag cancel;
        QList<double> reports;
        RawSettings settings;
        settings.kelvin = 5000;
        resetFakeBrawJournal();
        const RawTranscoder::Result result = RawTranscoder::write(
            source, out, TranscodePreset(preset), settings, std::nullopt, BurnIn{"C.braw", std::nullopt, fps},
            timecode.isEmpty() ? std::nullopt : std::optional<QString>(timecode), cancel,
            [&](double f) { reports << f; });
        QVERIFY2(!result.error, qPrintable(result.error.value_or(QString())));
        QVERIFY(!result.gpu);
        QCOMPARE(result.path, std::optional<QString>(out));
        // Progress is not reported for each frame: with ten frames the values match reports after
        // frames 1, 5 and 9, then a last one at 1.0.
        QCOMPARE(reports, (QList<double>{0.1, 0.5, 0.9, 1.0}));
        // Every frame decoded at half size with the clip's settings.
        const QString journal = fakeBrawJournal();
        QCOMPARE(journal.count("scale half"), 10);
        QCOMPARE(journal.count("set wbkv u32 5000"), 10);

        const QJsonObject probe = probeAll({out}).value(out);
        const QJsonObject video = videoStream(probe);
        QCOMPARE(video.value("codec_name").toString(), codec);
        // Half of 640 x 360 already fits the smallest preset, so all the rows share this size
        // whatever their codec.
        QCOMPARE(video.value("width").toInt(), 320);
        QCOMPARE(video.value("height").toInt(), 180);
        QCOMPARE(video.value("nb_frames").toString(), QStringLiteral("10"));
        // The rate in the movie is a fraction: 24000 / 1001 is about 23.97602, which differs
        // slightly from the 23.976 asked for, hence the tolerance.
        QVERIFY(qAbs(probeRate(video.value("r_frame_rate")) - fps) < 0.001);
        const QJsonObject tmcd = timecodeStream(probe);
        QVERIFY2(!tmcd.isEmpty(), "no timecode track");
        QCOMPARE(tmcd.value("tags").toObject().value("timecode").toString(), written);
        // Only the finished movie is left in its folder.
        QCOMPARE(QDir(QFileInfo(out).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // An error here does not mean that there is no movie. The result carries both a path and a
    // message counting the two replaced frames, and the movie keeps its ten frames, so its length
    // still matches the clip.
    void unreadableFramesRepeatThePreviousOne()
    {
        if (!hasTool("ffprobe"))
            QSKIP("ffprobe checks the proxies");
        QJsonObject s = script(10);
        s["readErrors"] = QJsonArray{3, 6};
        const QString out = output("R.mov");
        RawTranscoder::Flag cancel;
        const RawTranscoder::Result result = RawTranscoder::write(clip(s), out, TranscodePreset::prores422,
                                                                  std::nullopt, std::nullopt, std::nullopt,
                                                                  std::nullopt, cancel, [](double) {});
        QCOMPARE(result.error,
                 std::optional<QString>("2 image(s) illisible(s), remplacée(s) par la précédente"));
        QVERIFY(result.path);
        const QJsonObject video = videoStream(probeAll({out}).value(out));
        QCOMPARE(video.value("nb_frames").toString(), QStringLiteral("10"));
    }

    void failuresBeforeWritingLeaveNoFile_data()
    {
        QTest::addColumn<QJsonObject>("clipScript");
        QTest::addColumn<QString>("error");
        QJsonObject firstFails = script(5);
        // Frame 0 has no earlier picture that could stand in for it, so its failure ends the
        // export where a later one would only be counted.
        firstFails["processErrors"] = QJsonArray{0};
        QTest::newRow("empty clip") << script(0) << "clip vide";
        QTest::newRow("first frame unreadable") << firstFails << "première image illisible";
    }

    void failuresBeforeWritingLeaveNoFile()
    {
        QFETCH(QJsonObject, clipScript);
        QFETCH(QString, error);
        const QString out = output("F.mov");
        RawTranscoder::Flag cancel;
        const RawTranscoder::Result result = RawTranscoder::write(clip(clipScript), out, TranscodePreset::prores422,
                                                                  std::nullopt, std::nullopt, std::nullopt,
                                                                  std::nullopt, cancel, [](double) {});
        QCOMPARE(result.error, std::optional<QString>(error));
        QVERIFY(QDir(QFileInfo(out).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

        // A source that does not exist fails when the decoder is opened. The same output path can
        // be used again because the first attempt left nothing there.
        RawTranscoder::Flag again;
        QCOMPARE(RawTranscoder::write(m_dir.filePath("none.braw"), out, TranscodePreset::prores422, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, again, [](double) {})
                     .error,
                 std::optional<QString>("décodeur RAW indisponible"));
    }

    // A decoder that stops answering ends the export with its own words,
    // after the bounded wait, instead of hanging or repeating frames.
    void aHungDecoderEndsTheExport_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("error");
        // A first frame that never arrives is reported as a decoder that could not be opened,
        // unlike a first frame that arrives with an error, which has its own message in the test
        // above.
        QTest::newRow("at opening") << 0 << "décodeur RAW indisponible";
        QTest::newRow("in the middle")
            << 2 << "Le décodeur Blackmagic RAW ne répond plus : l'image demandée n'est pas arrivée à temps.";
    }

    void aHungDecoderEndsTheExport()
    {
        QFETCH(int, frame);
        QFETCH(QString, error);
        QJsonObject hung = script(6);
        hung["silent"] = QJsonArray{frame};
        const QString out = output("H.mov");
        RawTranscoder::Flag cancel;
        // Set before the write, so that the wait for the silent frame ends after 300 ms and the
        // test stays short.
        const ShortRequestTimeout bound(std::chrono::milliseconds(300));
        resetFakeBrawJournal();
        const RawTranscoder::Result result = RawTranscoder::write(clip(hung), out, TranscodePreset::prores422,
                                                                  std::nullopt, std::nullopt, std::nullopt,
                                                                  std::nullopt, cancel, [](double) {});
        QCOMPARE(result.error, std::optional<QString>(error));
        // Nothing asked of the decoder past the frame that never came.
        const QString journal = fakeBrawJournal();
        // Shows that the export did reach the silent frame, so the error cannot come from an
        // earlier failure.
        QVERIFY2(journal.contains(QStringLiteral("silent %1").arg(frame)), qPrintable(journal));
        // Searching for plain text is enough because the clip has six frames: "read 3" could
        // otherwise also match "read 30".
        QVERIFY2(!journal.contains(QStringLiteral("read %1").arg(frame + 1)), qPrintable(journal));
        QVERIFY(QDir(QFileInfo(out).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void cancelDeletesThePartialFile()
    {
        const QString out = output("X.mov");
        RawTranscoder::Flag cancel;
        int reports = 0;
        const RawTranscoder::Result result = RawTranscoder::write(
            clip(script(12)), out, TranscodePreset::prores422, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, cancel, [&](double) {
                // Raising the flag from inside the progress call fixes the moment of the cancel:
                // frames have been written and more of the twelve remain. The count of one below
                // proves that no further progress is reported after it.
                if (++reports == 1)
                    cancel.raise();
            });
        QCOMPARE(result.error, std::optional<QString>("annulé"));
        QVERIFY(!result.path);
        QCOMPARE(reports, 1);
        QVERIFY(QDir(QFileInfo(out).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // The progress callback of exportProxy returns whether to go on, so answering false on the
    // first report plays the part of a user's cancel. Both callbacks write to locals of this test,
    // which therefore has to wait for the final result before it returns.
    void anExportRunsAwayFromTheMainThreadAndCanBeStopped()
    {
        RawTranscoder transcoder;
        const QString out = output("A.mov");
        QList<double> seen;
        bool onMain = true;
        std::optional<RawTranscoder::Result> done;
        transcoder.exportProxy(
            clip(script(40)), out, TranscodePreset::prores422, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt,
            [&](double f) {
                // Accumulated with &&, so a single call on another thread is enough to fail. As it
                // starts out true, it proves something only together with the check that seen is
                // not empty.
                onMain = onMain && QThread::currentThread() == qApp->thread();
                seen << f;
                return false; // stop
            },
            [&](const RawTranscoder::Result &r) { done = r; });
        // The wait keeps the main thread's event loop turning, which is what lets calls handed
        // over from another thread arrive here.
        QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 20000);
        QCOMPARE(done->error, std::optional<QString>("annulé"));
        QVERIFY(!seen.isEmpty());
        QVERIFY(onMain);
        QVERIFY(QDir(QFileInfo(out).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
};

RAVESK_TEST_MAIN(RawProxyTest)
#include "tst_rawproxy.moc"
