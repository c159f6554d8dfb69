// The library file as a whole: what an older, damaged file reads as, the move
// of per-production presets into the shared list, and the round trip of a
// library holding every record with its optionals present and absent.

#include "TestMain.h"

#include "model/JsonCoding.h"
#include "model/Library.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace ravesk;

namespace {

// The text must be an instant that parseInstant() reads, as the optional is taken without a test.
QDateTime utc(const char *iso)
{
    return *json::parseInstant(QString::fromLatin1(iso));
}

QUuid uuid(const char *text)
{
    return *json::parseUuid(QString::fromLatin1(text));
}

QByteArray fixture(const QString &name)
{
    // The path starts from the source directory, so the test does not depend on where it is run
    // from. A fixture that cannot be opened ends the program at once, rather than passing an empty
    // text on as if it were a library.
    QFile file(test::sourceDir() + QStringLiteral("/tests/model/fixtures/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// A library with every record, each optional once present and once absent.
Library fullLibrary()
{
    // Creation dates in whole seconds, so values compare equal once read back.
    FakeClock clock(utc("2024-05-16T18:00:00Z"));
    // The clock is set for the whole process and must be in place before the first record is made,
    // since records take their creation date from it.
    setClock(&clock);
    Library library;

    Look graded;
    graded.name = QStringLiteral("Jour « chaud »");
    graded.cdl.slope = {1.1, 0.95, 1.0};
    graded.cdl.offset = {0.01, -0.02, 0};
    graded.cdl.power = {1, 1.05, 0.9};
    graded.cdl.saturation = 1.2;
    graded.lutPath = QStringLiteral("/luts/jour.cube");
    graded.primaries.temp = -12.5;
    graded.primaries.lift = {0.01, 0, 0, -0.01};
    Look plain;

    WorkflowOptions options;
    options.conflict = ConflictPolicy::fail;
    options.renameTemplate = QStringLiteral("{bobine}_{nom}");
    options.transcode = true;
    options.transcodePreset = TranscodePreset::hevc_1080;
    options.transcodeLookID = graded.id;
    options.report.format = ReportFormat::all;
    options.report.scope = ReportScope::project;
    options.report.title = QStringLiteral("Rapport \"final\"");
    TranscodeSpec withLook;
    withLook.lookID = graded.id;
    TranscodeSpec withoutLook;
    withoutLook.preset = TranscodePreset::h264_720;
    withoutLook.burnIn = false;
    withoutLook.folder = QStringLiteral("DAILIES");
    options.extraTranscodes = {withLook, withoutLook};
    ReportSpec extraReport;
    extraReport.options.format = ReportFormat::csv;
    options.extraReports = {extraReport};

    OffloadedFile full;
    full.relativePath = QStringLiteral("A001/A001C001_240517.mov");
    full.sourceRelativePath = QStringLiteral("A001/A001C001.mov");
    // This is 2^53 + 1, the smallest positive whole number a double cannot hold: read through a
    // double it would come back as 9007199254740992.
    full.size = 9'007'199'254'740'993;
    full.modified = utc("2024-05-17T07:55:00Z");
    full.hash = QStringLiteral("ef46db3751d8e999");
    full.status = FileStatus::conflictKept;
    full.note = QStringLiteral("Copie conflictuelle : A001C001_VN1.mov");
    // Each kind of proof: copied and read back, read back again, a copy
    // found different (its checksum kept), one whose disk was gone.
    full.prove({0, ProofHow::copied, ProofWhy::none, full.hash, utc("2024-05-17T08:00:00Z")});
    full.prove({1, ProofHow::reverified, ProofWhy::none, full.hash, utc("2024-05-18T09:00:00Z")});
    // A failed proof is kept with its reason but does not count: only destinations 0 and 1 may end
    // up in verifiedDestinations, which the round trip checks.
    full.prove({2, ProofHow::failed, ProofWhy::differs, QStringLiteral("0123456789abcdef"), std::nullopt});
    full.prove({3, ProofHow::failed, ProofWhy::diskGone, {}, utc("2024-05-18T09:01:00Z")});
    // Set to false, where bare leaves it unset: a check that failed and a check never made have to
    // stay apart after reading.
    full.sourceVerified = false;
    OffloadedFile bare;
    bare.relativePath = QStringLiteral("A001/A001C001.xml");

    Clip rich;
    rich.fileName = QStringLiteral("A001C001_240517.mov");
    rich.relativePath = full.relativePath;
    rich.size = full.size;
    rich.hash = full.hash;
    rich.duration = 12.48;
    rich.codec = QStringLiteral("Apple ProRes 4444");
    rich.width = 4096;
    rich.height = 2160;
    rich.fps = 23.976;
    rich.timecode = QStringLiteral("10:00:00;12");
    rich.recorded = utc("2024-05-17T07:55:00Z");
    rich.audioChannels = 4;
    rich.rating = 4;
    rich.flag = ClipFlag::circled;
    // A line break, a tab and characters outside ASCII, so the text goes through the escaping of
    // the writer and back.
    rich.comment = QStringLiteral("Ligne 1\nLigne 2\t« fin »");
    rich.scene = QStringLiteral("12");
    rich.take = QStringLiteral("3");
    rich.thumbnail = QStringLiteral("vignette.jpg");
    rich.metadataRead = true;
    rich.shot = QStringLiteral("B");
    rich.label = QStringLiteral("Bonne prise");
    rich.customFields = {{QStringLiteral("Objectif"), QStringLiteral("32 mm")}};
    rich.lookID = graded.id;
    rich.cdl = graded.cdl;
    rich.verifiedCopies = 2;
    rich.sourceVerified = true;
    rich.files = {full.relativePath};
    rich.cameraMetadata = {{QStringLiteral("good_take"), QStringLiteral("true")}};
    rich.raw = RawSettings{800, std::nullopt, -3, 0.5};
    rich.primaries = graded.primaries;
    Clip bareClip;

    CardOffload done;
    done.roll = QStringLiteral("A001");
    done.volumeName = QStringLiteral("A001");
    done.cameraKind = QStringLiteral("ARRI");
    done.sourcePath = QStringLiteral("/media/A001");
    done.destinationPaths = {QStringLiteral("/media/raid1/A001"), QStringLiteral("/media/raid2/A001")};
    done.started = utc("2024-05-17T08:00:00Z");
    done.finished = utc("2024-05-17T08:12:30Z");
    done.status = CardStatus::verified;
    done.algorithm = HashAlgorithm::sha1;
    done.totalBytes = full.size;
    done.fileCount = 2;
    done.files = {full, bare};
    done.clips = {rich, bareClip};
    done.warnings = {QStringLiteral("Espace faible")};
    done.mhlFiles = {QStringLiteral("/media/raid1/A001/ascmhl/0001_A001_2024-05-17_081230Z.mhl")};
    // A card still being copied: no start or end date, and writingTo naming the folders in use,
    // which the finished card does not set.
    CardOffload running;
    running.status = CardStatus::running;
    running.errors = {QStringLiteral("Lecture de la source impossible : E/S")};
    running.writingTo = {QStringLiteral("/media/raid1/A002"), QStringLiteral("/media/raid2/A002")};

    ShootDay day;
    day.date = utc("2024-05-17T06:00:00Z");
    day.note = QStringLiteral("Jour 1");
    day.cards = {done, running};

    DestinationConfig raid;
    raid.label = QStringLiteral("RAID 1");
    raid.path = QStringLiteral("/media/raid1");
    DestinationConfig shuttle;
    shuttle.colorIndex = 7;
    shuttle.enabled = false;

    JobSnapshot finishedJob;
    finishedJob.kind = rawValue(JobKind::backup);
    finishedJob.title = QStringLiteral("Sauvegarde A001");
    finishedJob.destinations = {QStringLiteral("RAID 1")};
    finishedJob.state = rawValue(JobState::complete);
    finishedJob.progress = 1;
    finishedJob.detail = QStringLiteral("2 fichiers");
    finishedJob.started = utc("2024-05-17T08:00:00Z");
    finishedJob.finished = utc("2024-05-17T08:12:30Z");
    finishedJob.averageSpeed = 412'345'678.5;
    finishedJob.done = 2;
    finishedJob.total = 2;
    JobSnapshot waitingJob;
    waitingJob.kind = rawValue(JobKind::report);
    waitingJob.state = rawValue(JobState::waiting);
    waitingJob.errors = {QStringLiteral("non lancé : sauvegarde incomplète")};
    TaskRecord task;
    task.id = QUuid::createUuid();
    task.cardID = done.id;
    task.title = QStringLiteral("A001");
    task.isVolumeRoot = true;
    task.destinations = done.destinationPaths;
    task.requiredCopies = 2;
    task.safeToFormat = true;
    task.jobs = {finishedJob, waitingJob};

    WorkflowPreset shared;
    shared.name = QStringLiteral("Tournage rapide");
    shared.options = options;
    shared.customFields = {QStringLiteral("Objectif")};
    shared.origin = QStringLiteral("Long métrage");

    Project project;
    project.name = QStringLiteral("Long métrage");
    project.production = QStringLiteral("Films & Co");
    project.ditName = QStringLiteral("Camille");
    project.requiredCopies = 3;
    project.destinations = {raid, shuttle};
    project.days = {day};
    project.luts = {graded.lutPath.value()};
    // The current day, the current project and the preset are references by id to records of this
    // same library; the empty project below leaves its own unset.
    project.currentDayID = day.id;
    project.autoStartDelay = 10;
    project.customFieldNames = {QStringLiteral("Objectif")};
    project.looks = {graded, plain};
    project.workflow = options;
    project.presetID = shared.id;
    project.tasks = {task, TaskRecord{}};

    // The default-made production stands for a record with nothing filled in; it has to come back
    // too, with its optionals absent and not as null ids.
    library.projects = {project, Project{}};
    library.currentProjectID = project.id;
    library.presets = {shared};
    // FakeClock is a local variable, so the process must let go of it before this function
    // returns.
    setClock(nullptr);
    return library;
}

// A library large enough that each day's cards are written and read on
// several threads: `projects` productions of two days of three cards, after
// the productions of fullLibrary() (small days, read on one thread).
Library largeLibrary(int projects)
{
    Library library = fullLibrary();
    const QDateTime base = utc("2024-05-17T08:00:00Z");
    for (int p = 0; p < projects; ++p) {
        Project project;
        project.name = QStringLiteral("Série %1").arg(p + 1);
        for (int d = 0; d < 2; ++d) {
            ShootDay day;
            day.number = d + 1;
            day.date = base.addDays(d);
            // Each card gets 300 clips and 300 x 12 = 3600 files, 3900 records, which makes 11700
            // for the three cards of a day.
            for (int c = 0; c < 3; ++c) {
                CardOffload card;
                // Production, day and card are all in the roll, and clip names are built from it,
                // so a card put in the wrong place after a threaded run shows in the text: P0J1C2
                // is the last card of the second day.
                card.roll = QStringLiteral("P%1J%2C%3").arg(p).arg(d).arg(c);
                card.status = c == 2 ? CardStatus::failed : CardStatus::verified;
                card.started = base.addSecs(c * 600);
                if (c == 1)
                    card.errors = {QStringLiteral("Lecture « lente »\ttrès")};
                for (int k = 0; k < 300; ++k) {
                    Clip clip;
                    clip.fileName = QStringLiteral("%1_C%2.mov").arg(card.roll).arg(k);
                    clip.relativePath = QStringLiteral("Clip/") + clip.fileName;
                    clip.size = 4'000'000'000LL * (k + 1);
                    // Sevenths mostly have no exact decimal form, so the writer must give enough
                    // digits for the same double to be read back.
                    clip.duration = k / 7.0;
                    clip.rating = k % 6;
                    clip.comment = k % 5 == 0 ? QStringLiteral("Prise \"%1\"\n").arg(k) : QString();
                    if (k % 4 == 0)
                        clip.cdl = CDL{};
                    clip.customFields.insert(QStringLiteral("Objectif"), QString::number(k));
                    card.clips.append(clip);
                    for (int f = 0; f < 12; ++f) {
                        OffloadedFile file;
                        file.relativePath = clip.relativePath + QString::number(f);
                        // The number is different for each file of the card, from 0 to 3599, and
                        // the hash is the same number in base 16; a file out of order would show.
                        file.size = k * 12 + f;
                        file.status = f == 5 ? FileStatus::conflictKept : FileStatus::verified;
                        file.hash = QString::number(k * 12 + f, 16);
                        file.prove({0, ProofHow::copied, ProofWhy::none, file.hash, std::nullopt});
                        // For f = 0, 3, 6 and 9 this second proof is for destination 0 again,
                        // already proved as copied; for the others it adds destination 1 or 2.
                        file.prove({f % 3, ProofHow::readBack, ProofWhy::none, file.hash, std::nullopt});
                        card.files.append(file);
                    }
                }
                day.cards.append(card);
            }
            project.days.append(day);
        }
        library.projects.append(project);
    }
    return library;
}

// The text a single thread writes.
QByteArray oneThreadText(const Library &library)
{
    json::Writer writer(json::Writer::Style::Pretty);
    writer.setThreads(json::Threads::One);
    library.write(writer);
    // toFileData() ends its text with a line break, so one is added here for the comparison.
    return writer.take() + '\n';
}

} // namespace

// fullLibrary() serves the checks on what is kept, largeLibrary() those on work shared among
// threads. The threaded tests take the one-thread result or the library written as their
// reference, so a difference in order or content shows as unequal text or records.
class TestLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTripGivesTheSameText();
    void olderDamagedFile();
    void presetMove_data();
    void presetMove();
    void presetMoveHappensOnce();
    void largeLibraryWritesAsOneThread();
    void largeLibraryReadsAsOneThread();
    void readingTellsHowFarItHasGone();
    void largeLibraryThatIsNotJson();
    void largeLibraryRefusesNonFiniteNumber();
};

void TestLibrary::roundTripGivesTheSameText()
{
    const Library library = fullLibrary();
    const QByteArray first = library.toFileData();
    const std::optional<Library> read = Library::fromFileData(first);
    QVERIFY(read);
    // Equal texts do not prove a field is kept: one that is never written would be missing from
    // both. Hence the comparison of values that follows.
    const QByteArray second = read->toFileData();
    QCOMPARE(second, first);

    // The values themselves survive, not only the text.
    QCOMPARE(read->projects.size(), 2);
    const Project &p = read->projects[0];
    const Project &q = library.projects[0];
    QCOMPARE(read->currentProjectID, library.currentProjectID);
    QCOMPARE(read->presets, library.presets);
    QCOMPARE(p.destinations, q.destinations);
    QCOMPARE(p.looks, q.looks);
    QCOMPARE(p.workflow, q.workflow);
    QCOMPARE(p.tasks, q.tasks);
    QCOMPARE(p.currentDayID, q.currentDayID);
    QCOMPARE(p.presetID, q.presetID);
    QVERIFY(!read->projects[1].currentDayID && !read->projects[1].presetID);
    const CardOffload &card = p.days[0].cards[0];
    QCOMPARE(card.files, q.days[0].cards[0].files);
    QCOMPARE(card.clips, q.days[0].cards[0].clips);
    // 08:00:00 to 08:12:30 is 12 x 60 + 30 = 750 seconds.
    QCOMPARE(card.duration(), 750.0);
    QVERIFY(!p.days[0].cards[1].started && !p.days[0].cards[1].finished);
    QCOMPARE(p.days[0].cards[1].status, CardStatus::running);
    QCOMPARE(p.days[0].cards[1].writingTo, q.days[0].cards[1].writingTo);
    // The proofs say which copies count; the list of them follows.
    QCOMPARE(card.files[0].verifiedDestinations, (QList<int>{0, 1}));
    // proofOn() takes a destination index. The failed proof still holds the checksum that was
    // found, which tells a different copy from a missing one.
    QCOMPARE(card.files[0].proofOn(2)->checksum, QStringLiteral("0123456789abcdef"));

    // The text is pretty-printed and keeps 64-bit sizes exactly.
    QVERIFY(first.contains("\n  \"projects\": [\n"));
    QVERIFY(first.contains("\"size\": 9007199254740993"));
    QVERIFY(first.endsWith("}\n"));
}

void TestLibrary::olderDamagedFile()
{
    json::Repairs repairs;
    // An element or a value that does not read is dropped or replaced by itself while the rest is
    // kept, and repairs collects what was done. The checks below follow that from the productions
    // down to a clip's fields.
    const std::optional<Library> read = Library::fromFileData(fixture(QStringLiteral("older_library.json")), &repairs);
    QVERIFY(read);
    QCOMPARE(read->projects.size(), 2); // the unreadable production is dropped
    QCOMPARE(read->currentProjectID, uuid("BBBBBBBB-BBBB-BBBB-BBBB-BBBBBBBBBBBB"));

    const Project &film = read->projects[0];
    QCOMPARE(film.name, QStringLiteral("Court métrage"));
    QCOMPARE(film.requiredCopies, 3);
    QCOMPARE(film.destinations.size(), 1);
    QVERIFY(!film.destinations[0].enabled);
    QCOMPARE(film.destinations[0].colorIndex, 4);
    QVERIFY(film.workflowPresets.isEmpty());
    QVERIFY(!film.workflow.verifySource);
    QVERIFY(film.workflow.extraTranscodes.isEmpty()); // output without a folder
    QVERIFY(film.tasks.isEmpty());                    // record without requiredCopies
    QCOMPARE(film.looks.size(), 1);
    QCOMPARE(film.looks[0].lutPath, QStringLiteral("/luts/nuit.cube"));

    const CardOffload &card = film.days[0].cards[0];
    QCOMPARE(card.status, CardStatus::running);
    QVERIFY(!card.started); // fraction of a second
    QCOMPARE(card.algorithm, HashAlgorithm::md5);
    QCOMPARE(card.totalBytes, qint64(6'000'000'000));
    QCOMPARE(card.files.size(), 2);
    QCOMPARE(card.files[0].modified, utc("2023-03-02T07:55:00Z"));
    QCOMPARE(card.files[1].size, qint64(0));
    QCOMPARE(card.files[1].status, FileStatus::failed);

    const Clip &clip = card.clips[0];
    // An out-of-range rating is not brought down to the limit of 5: it falls back to 0.
    QCOMPARE(clip.rating, 0); // 9 is out of range: refused
    QCOMPARE(clip.flag, ClipFlag::circled);
    QCOMPARE(clip.fps, 23.976);
    QCOMPARE(clip.width, 1920);
    QVERIFY(!clip.height);
    QVERIFY(!clip.raw);
    QVERIFY(clip.cdl);
    QCOMPARE(clip.cdl->slope, (std::array<double, 3>{1, 1, 1}));
    QCOMPARE(clip.lookID, film.looks[0].id);

    // Shared presets: "Sécurité" already there in another Unicode form, so the
    // production's copy is dropped; "Rapide" moves once, from the first
    // production, which becomes its origin.
    QCOMPARE(read->presets.size(), 2);
    // Order matters: what was already shared stays first and the moved preset is added after it,
    // with its own id.
    QCOMPARE(read->presets[0].id, uuid("DDDDDDDD-DDDD-DDDD-DDDD-DDDDDDDDDDDD"));
    QCOMPARE(read->presets[1].id, uuid("88888888-8888-8888-8888-888888888888"));
    QCOMPARE(read->presets[1].origin, QStringLiteral("Court métrage"));
    QCOMPARE(read->presets[1].algorithm, HashAlgorithm::sha1);
    QCOMPARE(read->presets[1].created, utc("2023-01-01T00:00:00Z"));
    QVERIFY(read->projects[1].workflowPresets.isEmpty());

    // Each value that was not taken as it stood is told, named by its
    // records and its key, in reading order.
    QStringList lines;
    for (const json::Repair &repair : repairs.kept())
        lines.append(repair.line());
    // The whole line has to match: the path of records, the key, then what was done. On failure,
    // all the lines told are printed.
    const auto told = [&lines](const QString &line) { return lines.contains(line); };
    QVERIFY2(told(QStringLiteral("production « Court métrage » — destinations : élément n° 2 (« pas une destination ») illisible, écarté")),
             qPrintable(lines.join(u'\n')));
    QVERIFY2(told(QStringLiteral("production « Court métrage » › jour 1 › carte « B001 » › clip « B001C001.mov » — rating : 9 refusé (de 0 à 5 attendu)")),
             qPrintable(lines.join(u'\n')));
    QVERIFY2(told(QStringLiteral("production « Court métrage » › jour 1 › carte « B001 » › fichier « B001C002.mov » — size : « zéro » illisible")),
             qPrintable(lines.join(u'\n')));
    QVERIFY2(told(QStringLiteral("bibliothèque — projects : élément n° 2 (« une production illisible ») illisible, écarté")),
             qPrintable(lines.join(u'\n')));
    QCOMPARE(repairs.count(), lines.size());

    // Written, read and written again: the same text, and nothing to mend.
    const QByteArray first = read->toFileData();
    // The same repairs object is passed again, so the reading has to clear the entries of the
    // first one for isEmpty() to hold.
    const std::optional<Library> again = Library::fromFileData(first, &repairs);
    QVERIFY(again);
    QVERIFY(repairs.isEmpty());
    QCOMPARE(again->toFileData(), first);
    QCOMPARE(again->presets, read->presets);
}

// Names and origins run in parallel, one entry for each shared preset expected after reading. The
// escapes in a raw string reach the JSON reader as they are written.
void TestLibrary::presetMove_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("names");   // Library::presets after reading
    QTest::addColumn<QStringList>("origins");

    // The first production in file order wins: Jour is already shared when Deux is reached, so its
    // preset is dropped and the origin stays Un.
    QTest::newRow("two productions, one name")
        << QByteArray(R"({"projects":[{"name":"Un","workflowPresets":[{"name":"Jour","requiredCopies":3}]},
                                      {"name":"Deux","workflowPresets":[{"name":"Jour"}]}]})")
        << QStringList{"Jour"} << QStringList{"Un"};
    // Names are compared with case: Jour is dropped because it is already shared, though it has an
    // autoStart of its own, while jour counts as another name and moves with origin Un.
    QTest::newRow("name already shared, case differs")
        << QByteArray(R"({"presets":[{"name":"Jour","origin":"Ailleurs"}],
                          "projects":[{"name":"Un","workflowPresets":[{"name":"Jour","autoStart":false},{"name":"jour"}]}]})")
        << QStringList{"Jour", "jour"} << QStringList{"Ailleurs", "Un"};
    // The production's name is used as origin only where a preset has none, so Zéro stays.
    QTest::newRow("origin kept")
        << QByteArray(R"({"projects":[{"name":"Un","workflowPresets":[{"name":"A","origin":"Zéro"},{"name":"B"}]}]})")
        << QStringList{"A", "B"} << QStringList{"Zéro", "Un"};
    QTest::newRow("no shared list, three in order")
        << QByteArray(R"({"projects":[{"name":"Un","workflowPresets":[{"name":"C"},{"name":"A"},{"name":"B"}]}]})")
        << QStringList{"C", "A", "B"} << QStringList{"Un", "Un", "Un"};
    // One name has é as a single character, the other as e followed by a combining accent, U+0301.
    // They count as one name, so the production's preset is dropped and the shared one keeps its
    // empty origin.
    QTest::newRow("canonically equivalent names")
        << QByteArray(R"({"presets":[{"name":"Pr\u00e9r\u00e9glage"}],
                          "projects":[{"name":"Un","workflowPresets":[{"name":"Pre\u0301re\u0301glage"}]}]})")
        << QStringList{"Préréglage"} << QStringList{""};
    QTest::newRow("spaces are not trimmed")
        << QByteArray(R"({"presets":[{"name":"Jour"}],"projects":[{"name":"Un","workflowPresets":[{"name":"Jour "}]}]})")
        << QStringList{"Jour", "Jour "} << QStringList{"", "Un"};
    QTest::newRow("unreadable presets skipped")
        << QByteArray(R"({"projects":[{"name":"Un","workflowPresets":[3,{"name":"A"}]},"x"]})")
        << QStringList{"A"} << QStringList{"Un"};
}

void TestLibrary::presetMove()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, names);
    QFETCH(QStringList, origins);

    const std::optional<Library> read = Library::fromFileData(json);
    QVERIFY(read);
    QStringList readNames;
    QStringList readOrigins;
    for (const WorkflowPreset &preset : read->presets) {
        // The name may come back in either Unicode form; bringing it to form C lets it be compared
        // with the table.
        readNames.append(preset.name.normalized(QString::NormalizationForm_C));
        readOrigins.append(preset.origin);
    }
    QCOMPARE(readNames, names);
    QCOMPARE(readOrigins, origins);
    for (const Project &project : read->projects)
        QVERIFY(project.workflowPresets.isEmpty());
}

void TestLibrary::presetMoveHappensOnce()
{
    // The moved preset keeps its identity and rules; the file written after
    // the move holds empty per-production lists, so reading it again changes
    // nothing.
    Library older;
    Project project;
    project.name = QStringLiteral("Un");
    WorkflowPreset kept;
    kept.name = QStringLiteral("Nuit");
    kept.requiredCopies = 4;
    kept.created = utc("2022-12-31T23:00:00Z");
    project.workflowPresets = {kept};
    older.projects = {project};

    // Writing leaves the production's own list as it is; the move takes place when the text is
    // read.
    const std::optional<Library> first = Library::fromFileData(older.toFileData());
    QVERIFY(first);
    QCOMPARE(first->presets.size(), 1);
    QCOMPARE(first->presets[0].id, kept.id);
    QCOMPARE(first->presets[0].requiredCopies, 4);
    QCOMPARE(first->presets[0].created, kept.created);
    QVERIFY(first->toFileData().contains("\"workflowPresets\": []"));

    const std::optional<Library> second = Library::fromFileData(first->toFileData());
    QVERIFY(second);
    QCOMPARE(second->presets, first->presets);
}

void TestLibrary::largeLibraryWritesAsOneThread()
{
    const Library library = largeLibrary(3);
    // Each large day is past the size that spreads its cards over threads.
    qsizetype records = 0;
    // Productions 0 and 1 come from fullLibrary(), so index 2 is the first large one.
    for (const CardOffload &card : std::as_const(library.projects[2].days[0].cards))
        records += card.clips.size() + card.files.size();
    // If the threshold were raised past these 11700 records, the test would compare one thread
    // with one thread and prove nothing about sharing.
    QVERIFY(records >= json::spreadRecords);

    const QByteArray text = library.toFileData();
    QCOMPARE(text, oneThreadText(library));
    // Writing again gives the same text: the order never depends on timing.
    QCOMPARE(library.toFileData(), text);

    const std::optional<Library> read = Library::fromFileData(text);
    QVERIFY(read);
    QCOMPARE(read->toFileData(), text);
}

void TestLibrary::largeLibraryThatIsNotJson()
{
    // The cards after a day's first are checked as they are read, on the
    // threads that read them: the same records, and a text that turns out
    // not to be JSON there is no library at all.
    const QByteArray text = largeLibrary(2).toFileData();
    const std::optional<Library> read = Library::fromFileData(text);
    QVERIFY(read);
    QCOMPARE(read->toFileData(), text);

    // The two positions are the start of the last fileCount key and, 13 characters past the start
    // of the last fileName key, the first character of its value. The check that the name comes
    // after the count places both in the last card.
    const qsizetype lastCard = text.lastIndexOf("\"fileCount\": 0");
    const qsizetype lastName = text.lastIndexOf("\"fileName\": \"") + 13;
    QVERIFY(lastCard > 0 && lastName > lastCard);
    const QList<std::pair<qsizetype, QByteArray>> breaks = {
        {lastCard + 13, "0"},   // a leading zero
        {lastName, "\t"},       // a raw tab in a text
        {lastName, "\\q"},     // an unknown escape
        {lastCard, "\"x\" "}, // a key without its value
    };
    // Each break goes into a fresh copy, so one error cannot hide another. The first turns 0 into
    // 00, the last gives "x" "fileCount": 0, two texts with no colon between them.
    for (const auto &[at, inserted] : breaks) {
        QByteArray broken = text;
        broken.insert(at, inserted);
        QVERIFY2(!Library::fromFileData(broken), inserted.constData());
    }
}

// The share read grows from nothing to the whole while a large library is
// read, for the lines the launch shows, and says whether an older form was
// brought up to date on the way.
void TestLibrary::readingTellsHowFarItHasGone()
{
    Library library = largeLibrary(2);
    const QByteArray text = library.toFileData();
    json::ReadProgress progress;
    QCOMPARE(progress.share(), 0.0);
    progress.restart(text.size());
    QCOMPARE(progress.share(), 0.0);
    // Starting from true shows that the reading sets the flag itself, instead of leaving it alone
    // when there is nothing old to bring up to date.
    bool olderForm = true;
    const std::optional<Library> read = Library::fromFileData(text, nullptr, &progress, &olderForm);
    QVERIFY(read);
    QCOMPARE(*read, *Library::fromFileData(text)); // what a reading without progress gives
    const bool heldOlderPresets = std::any_of(library.projects.cbegin(), library.projects.cend(),
                                              [](const Project &p) { return !p.workflowPresets.isEmpty(); });
    QCOMPARE(olderForm, heldOlderPresets);
    // The first pass goes over the whole text and puts the cards off; the second decodes them. The
    // share reaches 1 only when decoded has caught up with deferred.
    QCOMPARE(progress.scanned.load(), qint64(text.size()));
    QVERIFY(progress.deferred.load() > text.size() / 2); // the cards
    QCOMPARE(progress.decoded.load(), progress.deferred.load());
    QCOMPARE(progress.share(), 1.0);

    // Half-way figures: the first pass counts for a quarter.
    progress.restart(1000);
    progress.scanned = 1000;
    progress.deferred = 800;
    progress.decoded = 400;
    // The first pass is complete and gives 0.25; 400 of the 800 put off give half of the other
    // 0.75, so the share is 0.625.
    QCOMPARE(progress.share(), 0.25 + 0.75 * 0.5);

    WorkflowPreset older;
    older.name = QStringLiteral("Deux disques");
    // One preset inside a production is enough to make the text an older form; the repairs and
    // progress pointers may be null.
    library.projects[0].workflowPresets.append(older);
    QVERIFY(Library::fromFileData(library.toFileData(), nullptr, nullptr, &olderForm));
    QVERIFY(olderForm);
}

void TestLibrary::largeLibraryReadsAsOneThread()
{
    const Library library = largeLibrary(2);
    QByteArray text = library.toFileData();
    // Elements that do not read, among the cards and inside them: dropped
    // wherever they stand, the others kept in file order.
    QVERIFY(text.count("\"cards\": [\n") == 5);
    // The five lists are the one day of fullLibrary() and two days in each of the two large
    // productions. Each gets four elements that are not objects ahead of its first card.
    text.replace("\"cards\": [\n", "\"cards\": [7, \"carte\", null, [],\n");
    text.replace("\"clips\": [\n", "\"clips\": [false,\n");
    // Going back from the last camera key to the nearest brace finds the start of the last card,
    // so "fin" lands between two cards and not only at the head of a list.
    const qsizetype lastCard = text.lastIndexOf("\"camera\"");
    text.insert(text.lastIndexOf("{", lastCard), "\"fin\", ");

    const std::optional<json::Document> spread = json::Document::parse(text);
    const std::optional<json::Document> single = json::Document::parse(text, json::Threads::One);
    QVERIFY(spread && single);
    // Makes sure that the two documents really take the two different ways; otherwise the
    // comparison would say nothing about threads.
    QVERIFY(spread->spreads());
    QVERIFY(!single->spreads());
    const std::optional<Library> many = Library::decode(spread->root());
    const std::optional<Library> one = Library::decode(single->root());
    QVERIFY(many && one);

    QCOMPARE(many->projects.size(), library.projects.size());
    for (qsizetype p = 0; p < library.projects.size(); ++p) {
        const QList<ShootDay> &days = library.projects[p].days;
        QCOMPARE(many->projects[p].days.size(), days.size());
        for (qsizetype d = 0; d < days.size(); ++d) {
            const QList<CardOffload> &cards = days[d].cards;
            // Both results are compared with the library written, not just with each other, so a
            // mistake common to both would also show.
            for (const Library *read : {&*many, &*one}) {
                const QList<CardOffload> &got = read->projects[p].days[d].cards;
                // The sizes come first: dropped elements must leave no gap, and the indexes used
                // below rely on equal lengths.
                QCOMPARE(got.size(), cards.size());
                for (qsizetype c = 0; c < cards.size(); ++c) {
                    QCOMPARE(got[c].id, cards[c].id);
                    QCOMPARE(got[c].status, cards[c].status);
                    QCOMPARE(got[c].errors, cards[c].errors);
                    QCOMPARE(got[c].clips, cards[c].clips);
                    QCOMPARE(got[c].files, cards[c].files);
                }
            }
        }
    }
    QCOMPARE(many->presets, one->presets);
    QCOMPARE(many->toFileData(), library.toFileData());
}

void TestLibrary::largeLibraryRefusesNonFiniteNumber()
{
    // JSON has no form for infinity or NaN, so writing must fail rather than give a text that
    // cannot be read back.
    Library library = largeLibrary(2);
    // One number deep in a card written on another thread: the whole library
    // is refused, the error reaching the caller.
    library.projects[3].days[1].cards[1].clips[150].duration = std::numeric_limits<double>::infinity();
    QVERIFY_THROWS_EXCEPTION(LibraryEncodingError, library.toFileData());
    // Made finite again, so that the next refusal can only come from the NaN values.
    library.projects[3].days[1].cards[1].clips[150].duration = 1;
    // Two bad numbers in different productions, one in the last clip of a last card and one in the
    // first clip of a first card: still a single error has to come out of the writing.
    library.projects[3].days[0].cards[2].clips[299].fps = std::nan("");
    library.projects[2].days[1].cards[0].clips[0].fps = std::nan("");
    QVERIFY_THROWS_EXCEPTION(LibraryEncodingError, library.toFileData());
}

RAVESK_TEST_MAIN(TestLibrary)
#include "tst_library.moc"
