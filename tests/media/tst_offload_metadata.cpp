/*
 * Follows clip metadata through a whole offload: generated clips are placed on a simulated card,
 * the workflow runs with the real reader, and the saved library file is compared with ffprobe's
 * view of the source clips. The clips are made once for the class, while the station and the
 * support folder are fresh for each test. The card also carries a movie that cannot be read and a
 * file that is no clip, which shows what is counted and what is left empty.
 */
#include "FfmpegClips.h"
#include "OffloadStation.h"
#include "TestMain.h"

#include "media/MetadataReaderProvider.h"
#include "model/AppPaths.h"
#include "platform/Preferences.h"

#include <QFileInfo>

#include <cmath>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Gives the first video stream, or an empty object if there is none. It serves for thumbnails too,
// since ffprobe describes a picture as a video stream.
QJsonObject videoStream(const QJsonObject &probe)
{
    for (const QJsonValue &s : probe[u"streams"].toArray())
        if (s[u"codec_type"].toString() == u"video")
            return s.toObject();
    return {};
}

} // namespace

class TestOffloadMetadata : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void offloadRecordsMetadataAndThumbnails();

private:
    // Rebuilt by init() and released by cleanup(), so no state of one run reaches the next.
    std::unique_ptr<OffloadStation> m_station;
    QTemporaryDir m_made;
    QMap<QString, QString> m_clips; // file name to the generated clip
};

void TestOffloadMetadata::initTestCase()
{
    if (!hasTool(QStringLiteral("ffmpeg")) || !hasTool(QStringLiteral("ffprobe")))
        QSKIP("ffmpeg and ffprobe are needed to make and check the test clips");
    const auto source = [](const QString &rate) {
        return QStringList{"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=320x180:r=%1:d=2").arg(rate)};
    };
    const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    QMap<QString, QStringList> clips;
    clips["A001C001.mov"] = source("24000/1001")
        + QStringList{"-c:v", "prores_ks", "-profile:v", "2", "-timecode", "01:00:00:00"};
    clips["A001C002.mp4"] = source("25") + h264 + QStringList{"-timecode", "10:20:30:12"};
    // Has a frame size of its own, so a mix-up between clips would show in width and height. It
    // also takes the path where the frame rate falls back to the real rate.
    clips["A001C003.mxf"] = QStringList{"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=1", "-c:v", "prores_aw",
                                        "-profile:v", "3", "-timecode", "02:00:00:00"};
    m_clips = makeClips(m_made.path(), clips);
    // Fails here if a clip could not be made, rather than later as a missing file on the card.
    QCOMPARE(m_clips.size(), clips.size());
}

void TestOffloadMetadata::init()
{
    // Done before the station is created, so the library starts without anything an earlier run
    // had saved.
    wipeSupportFolder();
    Preferences::shared().remove(QStringLiteral("thumbnails")); // thumbnails are made by default
    m_station = std::make_unique<OffloadStation>();
    for (auto it = m_clips.cbegin(); it != m_clips.cend(); ++it) {
        QFile clip(it.value());
        QVERIFY(clip.open(QIODevice::ReadOnly));
        // The card gets the exact bytes of the generated clip. That is why the results can later
        // be checked by probing the original instead of the copy.
        m_station->card.addFile(QStringLiteral("PRIVATE/CLIPS/") + it.key(), clip.readAll());
    }
    // A movie file no reader can open, and a file that is no clip.
    m_station->card.addFile(QStringLiteral("PRIVATE/CLIPS/A001C004.mov"), 50'000, 4);
    m_station->card.addFile(QStringLiteral("PRIVATE/INDEX.XML"), 2'000, 5);
    // Has to be set before the offload starts. No folder is given, so the thumbnails are looked
    // for in the application's own thumbnails folder below.
    m_station->center->setMetadataProvider(std::make_shared<MetadataReaderProvider>());
}

void TestOffloadMetadata::cleanup()
{
    m_station.reset();
}

void TestOffloadMetadata::offloadRecordsMetadataAndThumbnails()
{
    WorkflowRun *run = m_station->offload();
    QVERIFY(run);
    QCOMPARE(run->backup()->state(), JobState::complete);
    JobRecord *job = run->firstJob(JobKind::metadata);
    QVERIFY(job);
    QCOMPARE(job->title(), QStringLiteral("Extraction des métadonnées"));
    QCOMPARE(job->state(), JobState::complete);
    // Four, not five: the XML file is no clip. The unreadable movie counts as done, so one bad
    // file does not keep the job from completing.
    QCOMPARE(job->detail(), QStringLiteral("4 / 4 clips"));
    QCOMPARE(job->progress(), 1.0);

    // What the readers found reaches the library file through its delayed
    // save, with no save forced here.
    QTRY_VERIFY_WITH_TIMEOUT(!m_station->store->savePending(), 10000);
    // Reads the card back from the saved library, so the checks below cover what was written and
    // not only what is in memory. This is valid only once no save is pending.
    const std::optional<CardOffload> card = savedCard(run->cardID);
    QVERIFY(card);
    const QList<Clip> clips = card->clips;
    QCOMPARE(clips.size(), 4);

    const QMap<QString, QJsonObject> probes = probeAll(m_clips.values());
    const QMap<QString, QPair<QString, QString>> expected{
        {"A001C001.mov", {"ProRes 422", "01:00:00:00"}},
        {"A001C002.mp4", {"H.264", "10:20:30:12"}},
        {"A001C003.mxf", {"ProRes 422 HQ", "02:00:00:00"}},
    };
    for (const Clip &clip : clips) {
        const QString name = clip.fileName;
        QVERIFY2(clip.metadataRead, qPrintable(name));
        // The table lists the generated clips only, so the one name allowed to be missing from it
        // is the unreadable movie.
        if (!expected.contains(name)) {
            // Unreadable: marked read, nothing else made up.
            QCOMPARE(name, QStringLiteral("A001C004.mov"));
            QCOMPARE(clip.codec, std::nullopt);
            QCOMPARE(clip.duration, std::nullopt);
            QCOMPARE(clip.thumbnail, std::nullopt);
            continue;
        }
        // Checked against ffprobe's reading of the same file.
        const QJsonObject probe = probes.value(m_clips.value(name));
        const QJsonObject video = videoStream(probe);
        QVERIFY2(!video.isEmpty(), qPrintable(name));
        QCOMPARE(clip.codec, std::optional<QString>(expected[name].first));
        QCOMPARE(clip.timecode, std::optional<QString>(expected[name].second));
        // The duration is tested for presence before it is dereferenced, and ffprobe's value is a
        // string that has to be converted.
        QVERIFY2(clip.duration && std::abs(*clip.duration - probe[u"format"][u"duration"].toString().toDouble()) < 0.001,
                 qPrintable(name));
        QCOMPARE(clip.width, std::optional<int>(video[u"width"].toInt()));
        QCOMPARE(clip.height, std::optional<int>(video[u"height"].toInt()));
        double rate = probeRate(video[u"avg_frame_rate"]);
        // An average of zero means that ffprobe knows none, and the stream's real rate is the one
        // to expect.
        if (rate == 0)
            rate = probeRate(video[u"r_frame_rate"]);
        QVERIFY2(clip.fps && std::abs(*clip.fps - rate) < 1e-6, qPrintable(name));
        // The size recorded for the copy must equal that of the generated file, which also
        // confirms that the whole clip was on the card.
        QCOMPARE(clip.size, QFileInfo(m_clips.value(name)).size());

        // Its thumbnail, named after the clip, is a picture in the station's
        // thumbnails folder.
        QVERIFY2(clip.thumbnail, qPrintable(name));
        QVERIFY(clip.thumbnail->contains(clip.id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive));
        const QString thumbnail = QDir(AppPaths::thumbnails()).filePath(*clip.thumbnail);
        QVERIFY2(QFileInfo(thumbnail).isFile(), qPrintable(thumbnail));
        // Probing the thumbnail shows that it can be decoded as a picture. A broken file would
        // give no stream, and its missing width and height would read as 0.
        const QJsonObject picture = videoStream(probeAll({thumbnail}).value(thumbnail));
        QVERIFY2(picture[u"width"].toInt() > 0 && picture[u"height"].toInt() > 0, qPrintable(thumbnail));
    }
}

RAVESK_TEST_MAIN(TestOffloadMetadata)

#include "tst_offload_metadata.moc"
