/*
 * Runs proxy jobs through a real workflow centre and library store, on small clips made once with
 * ffmpeg, and checks each job's state, its texts and the files it leaves on disk. Before each
 * test, fresh folders, a project with three destinations and a new centre with short polling
 * intervals are set up. A test puts a card in the store with addCard(), starts a run for it with
 * schedule(), waits on the event loop until the run is no longer active, then reads the job.
 * addCard() must come first, because schedule() takes the card's id from m_cardID. holdTheSlot()
 * takes the compute resource beforehand, so that a test can act on a job that is still queued.
 */
#include "FfmpegClips.h"
#include "FontTestMain.h"
#include "TestEnvironment.h"
#include "Tools.h"
#include "../workflow/WorkflowFixture.h"

#include "media/TranscodeJob.h"
#include "model/ToastCenter.h"
#include "workflow/JobRecord.h"
#include "workflow/TaskResource.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// A look that paints every picture one colour.
Look flatLook(const QString &name, double r, double g, double b)
{
    // A CDL computes input × slope + offset. With slope 0 the input drops out and the offset alone
    // is left, so 1, 0, 0 turns the grey clip pure red.
    Look look;
    look.name = name;
    look.cdl.slope = {0, 0, 0};
    look.cdl.offset = {r, g, b};
    return look;
}

// A movie's first frame, as ffmpeg decodes it.
QImage firstFrame(const QString &movie, const QString &scratch)
{
    // Named after the movie, so frames of several proxies can share one scratch folder. -y
    // replaces a picture left there by an earlier call.
    const QString png = QDir(scratch).filePath(QFileInfo(movie).completeBaseName() + QStringLiteral(".png"));
    const ToolResult r =
        runTool(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-i", movie, "-frames:v", "1", png});
    // A failed decode gives a null image. centreColour() turns that into an invalid colour, which
    // isColour() refuses, so the failure shows up as a wrong colour.
    return r.exitCode == 0 ? QImage(png) : QImage();
}

QColor centreColour(const QImage &image)
{
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// Near-white pixels of a region: burnt-in text.
int whitePixels(const QImage &image, const QRect &region)
{
    // QRect's bottom() and right() are inclusive: a region from y 135 with height 30 covers rows
    // 135 to 164. The region has to lie inside the picture, since pixelColor() has no valid colour
    // to give outside it.
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    return n;
}

// The frames went through lossy encoding and a colour conversion, so each channel may be up to 39
// off. The validity check comes first because an invalid QColor reads as 0, 0, 0 and would
// otherwise pass for black.
bool isColour(const QColor &c, int r, int g, int b)
{
    return c.isValid() && std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40;
}

} // namespace

class TestTranscodeJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void names_data();
    void names();
    void folder_data();
    void folder();
    void proxiesOfACard();
    void rawClipsWithoutDecoder();
    void failedJobSaysWhy();
    void cardMissing();
    void cancelDuringAClip();
    void cancelWhileWaitingForTheSlot();
    void suspendHoldsBetweenClips();
    void copiesGoFirst();

private:
    // The card's first copy holds these clips (name in the card, made clip).
    void addCard(const QList<QPair<QString, QString>> &clips, const QMap<QString, QUuid> &looks = {});
    WorkflowRun *schedule(const TranscodeSpec &spec);
    // Another job takes the only transcoding slot; null when it did not get it.
    std::unique_ptr<JobRecord> holdTheSlot();
    // Built by hand from what init() and addCard() set: RAID2 is the first enabled destination,
    // Film the project's name, 2025-03-14_J01 the day's date and number, A001 the card's roll.
    QString proxyFolder() const { return m_disks->filePath(QStringLiteral("RAID2/Film/PROXYS/2025-03-14_J01/A001")); }
    QStringList proxies() const
    {
        // Hidden files are listed too, so a temporary file left beside the proxies makes a
        // comparison fail. A folder that was not created gives an empty list, which lets tests
        // expect no proxies without checking for the folder.
        return QDir(proxyFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Lives for the whole test run: it holds the source clips and takes the PNG frames that
    // firstFrame() writes.
    QTemporaryDir m_media;
    // From a clip's short name to its full path. addCard() looks its clips up here, and a name
    // that is not in the map means filler bytes instead of a movie.
    QMap<QString, QString> m_clips;
    // From here to the centre, members are declared so that the centre is destroyed first and the
    // disks last, as cleanup() does it.
    std::unique_ptr<QTemporaryDir> m_disks;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<ToastCenter> m_toasts;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    // Made once per test object, so the ids given to cards in addCard() are those of the looks
    // that init() puts in the project.
    Look m_red = flatLook(QStringLiteral("Rouge"), 1, 0, 0);
    Look m_blue = flatLook(QStringLiteral("Bleu"), 0, 0, 1);
    QUuid m_cardID;
};

void TestTranscodeJob::initTestCase()
{
    QVERIFY(m_media.isValid());
    // One second at 25 frames per second of even mid grey. A flat picture makes the centre pixel
    // enough to recognise a look, and leaves burnt-in text as the one source of white pixels.
    const QStringList grey{"-f", "lavfi", "-i", "color=c=0x808080:s=320x180:r=25:d=1", "-timecode", "01:00:00:00",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mov"};
    m_clips = makeClips(m_media.path(), {
        {"grey.mov", grey},
        {"long.mov", {"-f", "lavfi", "-i", "testsrc=s=320x180:r=25:d=4", "-c:v", "mpeg4", "-q:v", "5"}},
    });
    // Counted before the junk file joins the map, so the check covers the clips ffmpeg had to
    // make.
    QCOMPARE(m_clips.size(), 2);
    // The name says movie, but the 20,000 equal bytes hold no container at all. Jobs accept it by
    // its extension and fail when they open it.
    QFile junk(m_media.filePath(QStringLiteral("junk.mov")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(20000, '\x5a'));
    m_clips.insert(QStringLiteral("junk.mov"), junk.fileName());
}

void TestTranscodeJob::init()
{
    wipeSupportFolder();
    m_disks = std::make_unique<QTemporaryDir>();
    // RAID1 is created although its destination is disabled, so that finding it empty later means
    // nothing was written and not that the folder was absent.
    for (const char *d : {"COPY1", "RAID1", "RAID2", "RAID3"})
        QVERIFY(QDir(m_disks->path()).mkpath(QString::fromLatin1(d)));
    makeCenter(m_store, m_log, m_center,
               {.toasts = &m_toasts, .saveDelayMs = 50, .storeWritesJournal = true, .gatePollMs = 20});
    m_center->setFollowUpPollMs(20);
    // The runner is given the centre by reference and the store as a plain pointer. Both have to
    // outlive each run, which is why cleanup() waits before destroying them.
    m_center->setFollowUpRunner(JobKind::transcode,
                                TranscodeJob::runner(*m_center, m_store.get(), TranscodeJob::Timing{20, 20}));

    // The first destination is switched off: proxies go under the second.
    Project p = m_store->project();
    p.name = QStringLiteral("Film");
    DestinationConfig off = destination(QStringLiteral("RAID1"), m_disks->filePath(QStringLiteral("RAID1")));
    off.enabled = false;
    // RAID3 is enabled as well but comes after RAID2, so proxies landing in RAID2 show that order
    // decides and that one destination is enough.
    p.destinations = {off, destination(QStringLiteral("RAID2"), m_disks->filePath(QStringLiteral("RAID2"))),
                      destination(QStringLiteral("RAID3"), m_disks->filePath(QStringLiteral("RAID3")))};
    p.looks = {m_red, m_blue};
    m_store->setProject(p);
    // The date is fixed because the proxy folder's name is made from it. This is the project's
    // first day, hence J01.
    m_store->newDay(QDateTime(QDate(2025, 3, 14), QTime(10, 0), QTimeZone("Europe/Paris")));
}

void TestTranscodeJob::cleanup()
{
    // A test that fails early can leave its run active. The wait lets it end while the centre, the
    // store and the disks it works with still exist.
    QTRY_VERIFY_WITH_TIMEOUT(m_center->runningCount() == 0, 30000);
    // The centre goes first because it was set up with the store, the log and the toasts. The
    // temporary folder goes last, once nothing can write to it.
    m_center.reset();
    m_store.reset();
    m_log.reset();
    m_toasts.reset();
    m_disks.reset();
}

void TestTranscodeJob::addCard(const QList<QPair<QString, QString>> &clips, const QMap<QString, QUuid> &looks)
{
    CardOffload card;
    card.camera = QStringLiteral("A");
    card.roll = QStringLiteral("A001");
    card.volumeName = QStringLiteral("CARD");
    card.status = CardStatus::verified;
    // The files are really written under COPY1 in the loop below, so the card's first copy is
    // where a job finds its sources.
    card.destinationPaths = {m_disks->filePath(QStringLiteral("COPY1"))};
    for (const auto &[name, made] : clips) {
        Clip clip;
        clip.fileName = name;
        clip.relativePath = QStringLiteral("CLIPS/") + name;
        // A clip that is not in the map has no look of its own and leaves the choice to the
        // proxy's spec. An id that is in the map is passed on unchecked, so a test can name a look
        // the project does not have.
        clip.lookID = looks.contains(name) ? std::optional<QUuid>(looks.value(name)) : std::nullopt;
        const QString target = m_disks->filePath(QStringLiteral("COPY1/") + clip.relativePath);
        QDir().mkpath(QFileInfo(target).path());
        // QFile::copy() does not overwrite. Two cards added in one test share the CLIPS folder and
        // therefore need different clip names, as in failedJobSaysWhy().
        if (m_clips.contains(made))
            QVERIFY(QFile::copy(m_clips.value(made), target));
        else {
            // Any other made name, such as the empty one used for RAW clips and notes, gets 4096
            // filler bytes: the file exists but cannot be decoded.
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, '\x11'));
        }
        card.clips.append(clip);
    }
    m_cardID = card.id;
    // Needs the day that init() created, as the current day is dereferenced without a check.
    m_store->addCard(card, m_store->currentDay()->id);
}

WorkflowRun *TestTranscodeJob::schedule(const TranscodeSpec &spec)
{
    m_center->schedule(m_cardID, false, std::nullopt, {spec}, {});
    // The run just scheduled is read from the front of the list. failedJobSaysWhy() schedules
    // twice and depends on getting the second run here.
    return m_center->runs().isEmpty() ? nullptr : m_center->runs().first();
}

void TestTranscodeJob::names_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<TranscodePreset>("preset");
    QTest::addColumn<QString>("proxy");
    QTest::newRow("ProRes") << "C001.mov" << TranscodePreset::prores422 << "C001_PR422.mov";
    QTest::newRow("H.264") << "C001.mp4" << TranscodePreset::h264_1080 << "C001_H264.mov";
    QTest::newRow("HEVC") << "C001.mov" << TranscodePreset::hevc_1080 << "C001_HEVC.mov";
    // The extension is dropped whatever its case, and the proxy is a .mov even for an MXF source.
    QTest::newRow("720, extension en capitales") << "A001C003.MXF" << TranscodePreset::h264_720 << "A001C003_720.mov";
    // Just the last extension goes: the dots in A001.C003.v2 belong to the name and stay.
    QTest::newRow("points dans le nom") << "A001.C003.v2.mov" << TranscodePreset::h264_720 << "A001.C003.v2_720.mov";
}

void TestTranscodeJob::names()
{
    QFETCH(QString, clip);
    QFETCH(TranscodePreset, preset);
    QFETCH(QString, proxy);
    QCOMPARE(TranscodeJob::proxyFileName(clip, preset), proxy);
}

void TestTranscodeJob::folder_data()
{
    QTest::addColumn<QStringList>("destinations"); // path, "-" before a disabled one
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("première destination active") << QStringList{"-/d1", "/d2", "/d3"} << "PROXYS"
                                                  << "/d2/Film/PROXYS/2025-03-14_J01/A001";
    // With no enabled destination the card's own copies serve. The card in folder() has two,
    // /copies/A001 and /autres/A001, and the first one wins.
    QTest::newRow("aucune active : première copie de la carte") << QStringList{"-/d1"} << "PROXYS"
                                                                << "/copies/A001/Film/PROXYS/2025-03-14_J01/A001";
    // This destination is enabled but has an empty path, so it is passed over just like a disabled
    // one.
    QTest::newRow("destination sans chemin ignorée") << QStringList{"", "/d2"} << "PROXYS"
                                                     << "/d2/Film/PROXYS/2025-03-14_J01/A001";
    // The ../ is dropped, so the chosen folder stays inside /d1/Film instead of becoming its
    // sibling.
    QTest::newRow("dossier des proxys choisi, qui ne sort pas") << QStringList{"/d1"} << "../Dailies"
                                                                << "/d1/Film/Dailies/2025-03-14_J01/A001";
}

void TestTranscodeJob::folder()
{
    QFETCH(QStringList, destinations);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    Project project;
    project.name = QStringLiteral("Film");
    for (const QString &d : destinations) {
        // The leading dash is a marker of this table and not part of the path: "-/d1" becomes the
        // disabled destination /d1.
        DestinationConfig config = destination(QStringLiteral("D"), d.startsWith(u'-') ? d.mid(1) : d);
        config.enabled = !d.startsWith(u'-');
        project.destinations.append(config);
    }
    ShootDay day;
    day.number = 1;
    day.date = QDateTime(QDate(2025, 3, 14), QTime(10, 0), QTimeZone("Europe/Paris"));
    CardOffload card;
    card.camera = QStringLiteral("A");
    card.roll = QStringLiteral("A001");
    card.destinationPaths = {QStringLiteral("/copies/A001"), QStringLiteral("/autres/A001")};
    TranscodeSpec spec;
    spec.folder = folder;
    QCOMPARE(TranscodeJob::proxyFolder(spec, project, day, card), expected);
}

std::unique_ptr<JobRecord> TestTranscodeJob::holdTheSlot()
{
    // This record does no work. It stands as the owner of the slot, apart from any run of the
    // centre.
    auto holder = std::make_unique<JobRecord>(JobKind::transcode, QStringLiteral("autre"), QStringList());
    bool held = false;
    m_center->gate().acquire({TaskResource::compute()}, holder.get(), [&held](bool granted) { held = granted; });
    // The answer may arrive later through the event loop, so the wait keeps the loop turning. Null
    // tells the caller that the slot was not granted within five seconds.
    if (!QTest::qWaitFor([&held] { return held; }, 5000))
        return nullptr;
    // The gate was handed the plain pointer, so the caller keeps the record alive while it holds
    // the slot and gives the slot back itself with release().
    return holder;
}

void TestTranscodeJob::proxiesOfACard()
{
    // Looks: the clip's own production look first, else the proxy's look,
    // also for a clip whose look no longer exists. A proxy name already taken
    // is kept; a file that is no movie fails alone; a RAW clip without its
    // decoder is counted once; other files are passed over.
    addCard({{"A001C003.MXF", "grey.mov"},
             {"C002.mov", "grey.mov"},
             {"C003.braw", ""},
             {"notes.txt", ""},
             {"C004.mov", "junk.mov"},
             {"C005.mov", "grey.mov"}},
            {{"C002.mov", m_blue.id}, {"C005.mov", QUuid::createUuid()}});
    QVERIFY(QDir().mkpath(proxyFolder()));
    // The name the 720 preset would give A001C003.MXF. It is taken before the run is scheduled, so
    // the job has to choose another one.
    QFile taken(QDir(proxyFolder()).filePath(QStringLiteral("A001C003_720.mov")));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("occupé");
    taken.close();

    TranscodeSpec spec;
    spec.preset = TranscodePreset::h264_720;
    spec.lookID = m_red.id;
    WorkflowRun *run = schedule(spec);
    QVERIFY(run);
    JobRecord *job = run->firstJob(JobKind::transcode);
    QVERIFY(job);
    QList<double> progress;
    QList<int> done;
    // Connected before the event loop turns again, so the lists start with the job's first change.
    // A signal that leaves a value as it was adds nothing, which makes the lists show steps and
    // not signals.
    connect(job, &JobRecord::changed, this, [&] {
        if (progress.isEmpty() || progress.last() != job->progress())
            progress.append(job->progress());
        if (done.isEmpty() || done.last() != job->done())
            done.append(job->done());
    });
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 60000));

    QCOMPARE(job->state(), JobState::failed);
    QCOMPARE(job->errors().size(), 2);
    // The RAW clip is third on the card but its message comes first, ahead of the errors met while
    // transcoding.
    QCOMPARE(job->errors().at(0), "1 clip(s) RAW sans proxy : SDK Blackmagic RAW ou RED non installé.");
    // The line names the clip and says what went wrong with which file.
    const QString junk = job->errors().at(1);
    QVERIFY2(junk.startsWith("C004.mov : transcodage impossible — /")
                 && junk.endsWith("/C004.mov : fichier illisible ou format non pris en charge"),
             qPrintable(junk));
    // Of the six files, four are movies to transcode: the MXF, C002, C004 and C005. The RAW clip
    // and the notes are not in the total, and the failed C004 still counts as done.
    QCOMPARE(job->total(), 4);
    QCOMPARE(job->done(), 4);
    QCOMPARE(job->progress(), 1.0);
    // Failed: the clips without a proxy are counted, the first reason follows.
    QCOMPARE(job->detail(), QStringLiteral("2 en échec · ") + job->errors().at(0));
    QCOMPARE(job->destinations(), QStringList{proxyFolder()});
    QVERIFY(job->started() && job->finished() && *job->started() <= *job->finished());
    QCOMPARE(done, QList<int>({0, 1, 2, 3, 4}));
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY2(progress[i] >= progress[i - 1], "progress never goes back");

    // Three proxies and the file that was there before, which pushed the first clip's proxy to the
    // suffix _2.
    QCOMPARE(proxies(), QStringList({"A001C003_720.mov", "A001C003_720_2.mov", "C002_720.mov", "C005_720.mov"}));
    const QImage first = firstFrame(QDir(proxyFolder()).filePath("A001C003_720_2.mov"), m_media.path());
    const QImage second = firstFrame(QDir(proxyFolder()).filePath("C002_720.mov"), m_media.path());
    const QImage fifth = firstFrame(QDir(proxyFolder()).filePath("C005_720.mov"), m_media.path());
    // The first clip has no look and takes the spec's red. The second keeps its own blue. The
    // fifth names a look the project lacks and falls back to red.
    QVERIFY(isColour(centreColour(first), 255, 0, 0));
    QVERIFY(isColour(centreColour(second), 0, 0, 255));
    QVERIFY(isColour(centreColour(fifth), 255, 0, 0));
    // Name and timecode burnt in at the bottom, nothing above.
    for (const QImage &frame : {first, second, fifth}) {
        // The 320 × 180 source is not enlarged by the 720 preset, so these are positions in the
        // source's own size: the name at the left, the timecode at the right.
        QVERIFY(whitePixels(frame, QRect(8, 135, 140, 30)) > 40);
        QVERIFY(whitePixels(frame, QRect(180, 135, 132, 30)) > 40);
        QCOMPARE(whitePixels(frame, QRect(0, 0, 320, 100)), 0);
    }
    QFile kept(QDir(proxyFolder()).filePath(QStringLiteral("A001C003_720.mov")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("occupé"));

    // The disabled destination and the card's copy get nothing.
    QCOMPARE(QDir(m_disks->filePath(QStringLiteral("RAID1"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(QDir(m_disks->filePath(QStringLiteral("COPY1"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"CLIPS"});
}

void TestTranscodeJob::rawClipsWithoutDecoder()
{
    // Both RAW families, one with its extension in capitals, so that recognising them cannot
    // depend on case.
    addCard({{"A001C001.braw", ""}, {"A001C002.BRAW", ""}, {"A001_001.R3D", ""}});
    // The job still waits for a slot of its own.
    const std::unique_ptr<JobRecord> holder = holdTheSlot();
    QVERIFY(holder);

    WorkflowRun *run = schedule(TranscodeSpec{});
    JobRecord *job = run->firstJob(JobKind::transcode);
    QTRY_VERIFY(job->detail().startsWith(QStringLiteral("en file")));
    QCOMPARE(job->state(), JobState::waiting);
    // Until now the job was queued behind the holder. Letting go is what allows it to start and
    // find that it has nothing it can transcode.
    m_center->gate().release({TaskResource::compute()});
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));

    QCOMPARE(job->state(), JobState::failed);
    QCOMPARE(job->errors(), QStringList{"3 clip(s) RAW sans proxy : SDK Blackmagic RAW ou RED non installé."});
    QCOMPARE(job->detail(), QStringLiteral("3 en échec · 3 clip(s) RAW sans proxy : SDK Blackmagic RAW ou RED non installé."));
    // No clip could be transcoded, so the total is 0, yet the job still fails and names the 3
    // clips in a single error.
    QCOMPARE(job->total(), 0);
    QVERIFY(job->started());
    QCOMPARE(proxies(), QStringList());
    // The job had a slot of its own for a moment and must have returned it, even though it failed.
    QCOMPARE(m_center->gate().holders(TaskResource::compute()), 0);
}

void TestTranscodeJob::failedJobSaysWhy()
{
    // Two files that are no movies: the job fails, and neither its line nor
    // the journal reads like a success.
    addCard({{"BC001.mov", "junk.mov"}, {"BC002.mov", "junk.mov"}});
    // Marks where this run's journal lines begin; mid() below relies on new entries being added at
    // the end.
    const qsizetype linesBefore = m_log->entries().size();
    WorkflowRun *run = schedule(TranscodeSpec{});
    JobRecord *job = run->firstJob(JobKind::transcode);
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));

    QCOMPARE(job->state(), JobState::failed);
    QCOMPARE(job->errors().size(), 2);
    QVERIFY2(job->errors().at(0).startsWith(QStringLiteral("BC001.mov : transcodage impossible — ")),
             qPrintable(job->errors().at(0)));
    QCOMPARE(job->detail(), QStringLiteral("2 en échec · ") + job->errors().at(0));
    // A successful job's detail reads like "1 proxys · A001", so this word in a failed job's
    // detail would look like a result.
    QVERIFY(!job->detail().contains(QStringLiteral("proxys")));

    QList<LogEntry> lines;
    for (const LogEntry &e : m_log->entries().mid(linesBefore))
        if (e.text.contains(QStringLiteral("proxys")))
            lines.append(e);
    // Both clips failed, but the journal gets one line for the job: the card's roll followed by
    // the job's detail.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().level, LogEntry::Level::error);
    QCOMPARE(lines.first().text, QStringLiteral("A001 · proxys : ") + job->detail());

    // A job that succeeds adds no line of its own.
    addCard({{"C002.mov", "grey.mov"}});
    const qsizetype before = m_log->entries().size();
    WorkflowRun *good = schedule(TranscodeSpec{});
    QVERIFY(QTest::qWaitFor([good] { return !good->isActive(); }, 30000));
    QCOMPARE(good->firstJob(JobKind::transcode)->state(), JobState::complete);
    QCOMPARE(good->firstJob(JobKind::transcode)->detail(), QStringLiteral("1 proxys · A001"));
    for (const LogEntry &e : m_log->entries().mid(before))
        QVERIFY2(!e.text.contains(QStringLiteral("proxys")), qPrintable(e.text));
}

void TestTranscodeJob::cardMissing()
{
    addCard({{"C002.mov", "grey.mov"}});
    WorkflowRun *run = schedule(TranscodeSpec{});
    // The event loop has not turned since schedule(), so the job has not started yet. It looks for
    // its card when its turn comes and finds none.
    m_store->removeCard(m_cardID); // gone before the job starts
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));
    JobRecord *job = run->firstJob(JobKind::transcode);
    QCOMPARE(job->state(), JobState::cancelled);
    QCOMPARE(job->detail(), QStringLiteral("non lancé : carte introuvable"));
    // The job ends before it counts as started, and so before it creates the proxy folder.
    QVERIFY(!job->started());
    QVERIFY(!QFileInfo::exists(proxyFolder()));
}

void TestTranscodeJob::cancelDuringAClip()
{
    // The clip being written is finished; the job stops before the next one.
    addCard({{"A001C001.mov", "long.mov"}, {"A001C002.mov", "grey.mov"}});
    TranscodeSpec spec;
    spec.preset = TranscodePreset::prores422;
    WorkflowRun *run = schedule(spec);
    JobRecord *job = run->firstJob(JobKind::transcode);
    // The long clip, 4 seconds into ProRes, leaves time to see this text and abort while the first
    // proxy is still being written.
    QTRY_COMPARE(job->detail(), QStringLiteral("1 / 2 · A001C001.mov"));
    QCOMPARE(job->state(), JobState::running);
    m_center->abort(run, job);
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));

    QCOMPARE(job->state(), JobState::cancelled);
    QVERIFY(job->finished());
    QCOMPARE(job->done(), 1);
    QCOMPARE(job->errors(), QStringList());
    QCOMPARE(proxies(), QStringList{"A001C001_PR422.mov"});
    const QString proxy = QDir(proxyFolder()).filePath(QStringLiteral("A001C001_PR422.mov"));
    const QJsonObject view = probeAll({proxy}).value(proxy);
    // apcn is the tag of ProRes 422. The 100 frames are 4 seconds at 25 per second, so the first
    // proxy is whole and was not cut at the abort.
    QCOMPARE(view["streams"][0]["codec_tag_string"].toString(), QStringLiteral("apcn"));
    QCOMPARE(view["streams"][0]["nb_frames"].toString(), QStringLiteral("100"));
    QCOMPARE(m_center->gate().holders(TaskResource::compute()), 0);
}

void TestTranscodeJob::cancelWhileWaitingForTheSlot()
{
    addCard({{"C002.mov", "grey.mov"}});
    const std::unique_ptr<JobRecord> holder = holdTheSlot();
    QVERIFY(holder);

    WorkflowRun *run = schedule(TranscodeSpec{});
    JobRecord *job = run->firstJob(JobKind::transcode);
    QTRY_VERIFY(job->detail().startsWith(QStringLiteral("en file")));
    const QString waiting = job->detail();
    m_center->abort(run, job);
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));

    QCOMPARE(job->state(), JobState::cancelled);
    // The job keeps the text it had in the queue; cancelling does not replace it.
    QCOMPARE(job->detail(), waiting);
    QVERIFY(job->finished());
    QVERIFY(!job->started());
    QCOMPARE(proxies(), QStringList());
    QCOMPARE(m_center->gate().holders(TaskResource::compute()), 1); // the other holder's only
    // Given back while the holder still exists, since the gate knows it by its plain pointer.
    m_center->gate().release({TaskResource::compute()});
}

void TestTranscodeJob::suspendHoldsBetweenClips()
{
    addCard({{"C001.mov", "grey.mov"}, {"C002.mov", "grey.mov"}});
    const std::unique_ptr<JobRecord> holder = holdTheSlot();
    QVERIFY(holder);
    WorkflowRun *run = schedule(TranscodeSpec{});
    JobRecord *job = run->firstJob(JobKind::transcode);
    QTRY_VERIFY(job->detail().startsWith(QStringLiteral("en file")));
    // Suspended while still queued, and the slot is freed right after: what holds the job back
    // from here on is the suspension and no longer the queue.
    m_center->suspend(run, job);
    m_center->gate().release({TaskResource::compute()});

    QTRY_COMPARE(job->state(), JobState::suspended);
    // Ten times the 20 ms polling interval, enough for a job that ignored the suspension to move
    // on.
    QTest::qWait(200);
    QCOMPARE(job->state(), JobState::suspended);
    QCOMPARE(proxies(), QStringList());

    m_center->resume(run, job);
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));
    QCOMPARE(job->state(), JobState::complete);
    QCOMPARE(job->detail(), QStringLiteral("2 proxys · A001"));
    // The _H264 suffix comes from the preset a default TranscodeSpec carries.
    QCOMPARE(proxies(), QStringList({"C001_H264.mov", "C002_H264.mov"}));
}

void TestTranscodeJob::copiesGoFirst()
{
    // A proxy job of the production's own options (no spec of its own) waits
    // while another card is being copied, then goes on.
    addCard({{"C001.mov", "grey.mov"}});
    SlowEngine slow;
    *slow.delayMs = 40;
    // Set before start(), so that the copy begun below uses the slowed engine and lasts long
    // enough to be observed.
    m_center->setEngineRunner(slow.runner());
    Project p = m_store->project();
    p.workflow.transcodePreset = TranscodePreset::h264_720;
    p.workflow.pauseTranscodeDuringCopy = true;
    p.requiredCopies = 1;
    m_store->setProject(p);

    CardTree other;
    for (int i = 0; i < 30; ++i)
        other.addFile(QStringLiteral("DCIM/F%1.bin").arg(i), 50'000, quint32(i + 1));
    WorkflowRun *copy = m_center->start(QUrl::fromLocalFile(other.root()), QStringLiteral("CARTE2"),
                                        QStringLiteral("B"), QStringLiteral("B001"), false, std::nullopt);
    QVERIFY(copy);
    // The copy has to be running before the proxy job is scheduled, otherwise the job could start
    // with nothing to wait for.
    QTRY_COMPARE(copy->backup()->state(), JobState::running);

    WorkflowRun *run = schedule(TranscodeSpec{});
    JobRecord *job = run->firstJob(JobKind::transcode);
    // Done before the event loop turns, so the job starts without a spec and takes the project's
    // workflow options. The _720 proxy at the end proves it, as the default spec would have given
    // _H264.
    job->transcodeSpec.reset(); // as the run's main proxy job
    QTRY_COMPARE(job->detail(), QStringLiteral("en pause pendant la copie"));
    QCOMPARE(job->state(), JobState::suspended);
    QVERIFY(m_center->activeCopy());
    QCOMPARE(proxies(), QStringList());

    *slow.delayMs = 0;
    // With the delay at 0 the copy finishes quickly, and the proxy job resumes by itself: nothing
    // here calls resume().
    QVERIFY(QTest::qWaitFor([run, copy] { return !run->isActive() && !copy->isActive(); }, 60000));
    QCOMPARE(job->state(), JobState::complete);
    QCOMPARE(proxies(), QStringList{"C001_720.mov"});
}

RAVESK_FONT_TEST_MAIN(TestTranscodeJob)
#include "tst_transcodejob.moc"
