#include "TestMain.h"

#include "WorkflowFixture.h"

#include "AscMhlTool.h"

#include "engine/ASCMHL.h"
#include "engine/FileHasher.h"
#include "engine/MHLVerifier.h"
#include "model/AppPaths.h"
#include "model/Library.h"
#include "model/LibraryStoreFiles.h"
#include "platform/FileOps.h"
#include "workflow/TaskResource.h"
#include "workflow/WorkflowRun.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/time.h>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// How the test leaves a destination's history, as a sealing killed at one
// moment or another leaves it (the writer stopped there), or as another
// tool left it.
enum class Break {
    firstChainNeverNamed,   // the first generation in place, its chain still a temporary
    secondGenerationUnchained, // the second generation in place, the chain still the first one's
    generationTemporary,    // the second generation still a temporary
    firstSealingTemporary,  // the first sealing's generation still a temporary: nothing else
    unchainedGenerationCut, // the second generation in place but its end lost, the chain the first one's
    chainedGenerationCut,   // a generation the chain lists, its end lost (not a sealing's leftover)
    otherToolUnchained,     // another tool's whole generation, its chain not written yet
    otherToolCut,           // another tool's generation cut short
};

QList<ASCMHL::Entry> entriesOf(const QString &root, const QStringList &files)
{
    QList<ASCMHL::Entry> entries;
    for (const QString &file : files) {
        const QString path = root + QLatin1Char('/') + file;
        entries.append({file, QFileInfo(path).size(), QFileInfo(path).lastModified(),
                        FileHasher::hash(path, HashAlgorithm::xxh64, 1 << 20)});
    }
    return entries;
}

QDateTime sealedAt(int minute)
{
    return QDateTime(QDate(2026, 3, 2), QTime(9, minute), Qt::UTC);
}

QString seal(const QString &root, const QStringList &files, int minute)
{
    return ASCMHL::writeGeneration(root, entriesOf(root, files), HashAlgorithm::xxh64, MHLCreator{}, {},
                                   sealedAt(minute));
}

// A sealing killed at `where`: the files are left as they are there.
// Returns the name the generation was to take.
QString sealKilled(const QString &root, const QStringList &files, int minute, int sequence,
                   ASCMHL::SealingStop where)
{
    ASCMHL::stopSealingForTesting(where);
    try {
        seal(root, files, minute);
    } catch (const ASCMHL::SealingStopped &) {
    }
    ASCMHL::stopSealingForTesting(ASCMHL::SealingStop::none);
    return QStringLiteral("%1_%2_%3.mhl")
        .arg(sequence, 4, 10, QLatin1Char('0'))
        .arg(QFileInfo(root).fileName(), ASCMHL::fileStamp(sealedAt(minute)));
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

// The hidden temporaries of our own in a history folder.
QStringList temporariesIn(const QString &folder)
{
    QStringList out;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (name.startsWith(QLatin1String(".ravesk-mhl-")) || name.startsWith(QLatin1String(".ascmhl_chain")))
            out.append(name);
    return out;
}

// Breaks the history of `root` as `how` says. Returns the names the repair
// must remove as temporaries, add to the chain, and remove as cut short.
struct Expected
{
    QStringList temporaries;
    QStringList chained;
    QStringList removed;
    QStringList kept; // generations that stay
    QStringList outsideChain; // of those, the ones the chain does not list
};

Expected breakHistory(const QString &root, Break how)
{
    const QStringList files{QStringLiteral("CLIP/C0001.MP4"), QStringLiteral("CLIP/C0002.MP4")};
    const QString folder = root + QStringLiteral("/ascmhl");
    const QString chain = folder + QStringLiteral("/ascmhl_chain.xml");
    const QString record = QStringLiteral(".ravesk-sealing");
    const auto name = [](const QString &path) { return QFileInfo(path).fileName(); };
    Expected e;
    switch (how) {
    case Break::firstChainNeverNamed: {
        const QString first = sealKilled(root, files, 0, 1, ASCMHL::SealingStop::afterGeneration);
        writeBytes(folder + QStringLiteral("/.ascmhl_chain.xml.Ab3dE9"), QByteArray("<?xml version="));
        e.temporaries = {QStringLiteral(".ascmhl_chain.xml.Ab3dE9"), record};
        e.chained = {first};
        e.kept = {first};
        break;
    }
    case Break::secondGenerationUnchained: {
        const QString first = name(seal(root, files, 0));
        const QString second = sealKilled(root, files, 5, 2, ASCMHL::SealingStop::afterGeneration);
        writeBytes(folder + QStringLiteral("/.ascmhl_chain.xml.x7Yz0Q"), FileOps::readRegularFile(chain));
        e.temporaries = {QStringLiteral(".ascmhl_chain.xml.x7Yz0Q"), record};
        e.chained = {second};
        e.kept = {first, second};
        break;
    }
    case Break::generationTemporary: {
        const QString first = name(seal(root, files, 0));
        sealKilled(root, files, 5, 2, ASCMHL::SealingStop::afterTemporary);
        e.temporaries = temporariesIn(folder) + QStringList{record};
        e.kept = {first};
        break;
    }
    case Break::firstSealingTemporary: {
        sealKilled(root, files, 0, 1, ASCMHL::SealingStop::afterTemporary);
        e.temporaries = temporariesIn(folder) + QStringList{record};
        break;
    }
    case Break::unchainedGenerationCut: {
        const QString first = name(seal(root, files, 0));
        const QString second = sealKilled(root, files, 5, 2, ASCMHL::SealingStop::afterGeneration);
        writeBytes(folder + QLatin1Char('/') + second,
                   FileOps::readRegularFile(folder + QLatin1Char('/') + second).left(400));
        e.temporaries = {record};
        e.removed = {second};
        e.kept = {first};
        break;
    }
    case Break::chainedGenerationCut: {
        const QString first = name(seal(root, files, 0));
        const QString second = seal(root, files, 5);
        writeBytes(second, FileOps::readRegularFile(second).left(400));
        writeBytes(folder + QStringLiteral("/.ravesk-mhl-Po9iU8"), QByteArray("<?xml"));
        e.temporaries = {QStringLiteral(".ravesk-mhl-Po9iU8")};
        e.kept = {first, name(second)};
        break;
    }
    case Break::otherToolUnchained:
    case Break::otherToolCut: {
        // Another tool writes its generation under its name, then the
        // chain: killed in between. A stray temporary of ours beside it.
        const QString first = name(seal(root, files, 0));
        QByteArray other = FileOps::readRegularFile(folder + QLatin1Char('/') + first);
        other.replace("<tool version=", "<tool autre=\"1\" version=");
        if (how == Break::otherToolCut)
            other.truncate(other.size() / 2);
        writeBytes(folder + QStringLiteral("/0002_A001_autre.mhl"), other);
        writeBytes(folder + QStringLiteral("/.ravesk-mhl-Po9iU8"), QByteArray("<?xml"));
        e.temporaries = {QStringLiteral(".ravesk-mhl-Po9iU8")};
        e.kept = {first, QStringLiteral("0002_A001_autre.mhl")};
        e.outsideChain = {QStringLiteral("0002_A001_autre.mhl")};
        break;
    }
    }
    return e;
}

} // namespace

Q_DECLARE_METATYPE(Break)

// The hidden temporary files of a copy cut short (the application killed,
// the machine stopped) on real folders: removed when the card is cleaned at
// the next launch or copied again, and named in the journal; nothing else
// is touched.
class TestLeftovers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void killedCopyIsCleanedAtTheNextLaunch();
    void cardCopiedAgainCleansItsFoldersFirst();
    void killedSealingIsMendedAtTheNextLaunch_data();
    void killedSealingIsMendedAtTheNextLaunch();
    void cardIsOnDiskBeforeTheFirstByte();
    void killedExtraCopyIsMendedWhateverTheStatus();
    void killedSealingOnADiskAwayIsMendedOnceItIsBack();
    void killedCardIsWhereTheOperatorLooks();
    void killedAttemptKeepsItsTime_data();
    void killedAttemptKeepsItsTime();

private:
    // The library as an application killed during the copy of `card` left
    // it, then the next launch up to its cleaning.
    void launchAfterKill(CardOffload card);
    // The library holding `card` alone, then the next launch up to its
    // cleaning.
    void relaunchWith(const CardOffload &card);

    std::unique_ptr<CardTree> m_disks;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    std::shared_ptr<FakeDisks> m_probe;
    QStringList m_roots;
};

void TestLeftovers::init()
{
    wipeSupportFolder();
    QFile::remove(AppLog::journalPath());
    m_disks = std::make_unique<CardTree>();
    m_disks->addDir(QStringLiteral("RAID"));
    m_disks->addDir(QStringLiteral("Navette"));
}

void TestLeftovers::cleanup()
{
    if (m_center)
        m_center->shutdown();
    m_center.reset();
    m_probe.reset();
    m_store.reset();
    m_log.reset();
    m_disks.reset();
}

void TestLeftovers::killedCopyIsCleanedAtTheNextLaunch()
{
    // What a copy killed in the middle of its third file leaves: two files
    // placed, the hidden temporary of the third (empty, or partly written),
    // on both destinations. Beside them, what is not the copy's: a proxy
    // being written, a hidden file of the user's, a name that only looks
    // alike, and a link to a temporary elsewhere.
    const QString raid = m_disks->path(QStringLiteral("RAID/Film/J01/A001"));
    const QString nav = m_disks->path(QStringLiteral("Navette/Film/J01/A001"));
    const QStringList kept{
        m_disks->addFile(QStringLiteral("RAID/Film/J01/A001/CLIP/C0001.MP4"), 4000, 1),
        m_disks->addFile(QStringLiteral("RAID/Film/J01/A001/CLIP/C0002.MP4"), 4000, 2),
        m_disks->addFile(QStringLiteral("RAID/Film/J01/A001/PROXY/.C0001.mov.1a2b3c4d.vnpart"), 100, 3),
        m_disks->addFile(QStringLiteral("RAID/Film/J01/A001/.notes"), 10, 4),
        m_disks->addFile(QStringLiteral("RAID/Film/J01/A001/CLIP/C0004.MP4.vnpart"), 10, 5),
        m_disks->addFile(QStringLiteral("Navette/Film/J01/A001/CLIP/C0001.MP4"), 4000, 1),
    };
    const QString outside = m_disks->addFile(QStringLiteral("RAID/.C0009.MP4.vnpart"), 0, 6);
    QVERIFY(QFile::link(outside, raid + QStringLiteral("/CLIP/.C0009.MP4.vnpart")));
    const QStringList leftovers{
        m_disks->addFile(QStringLiteral("RAID/Film/J01/A001/CLIP/.C0003.MP4.vnpart"), 0, 7),
        m_disks->addFile(QStringLiteral("Navette/Film/J01/A001/CLIP/.C0002.MP4.vnpart"), 1500, 8),
    };

    CardOffload card;
    card.destinationPaths = {raid, nav};
    launchAfterKill(card);

    QTRY_VERIFY(!QFile::exists(leftovers.at(0)) && !QFile::exists(leftovers.at(1)));
    for (const QString &path : kept)
        QVERIFY2(QFile::exists(path), qPrintable(path));
    QVERIFY(QFile::exists(outside)); // a link is never followed
    QVERIFY(QFileInfo(raid + QStringLiteral("/CLIP/.C0009.MP4.vnpart")).isSymLink());

    // The journal names what went.
    QTRY_VERIFY(!journal(QStringLiteral("INFO")).isEmpty());
    const QStringList info = journal(QStringLiteral("INFO"));
    QCOMPARE(info.size(), 1);
    QVERIFY2(info.first().startsWith(
                 QStringLiteral("A001 : 2 fichier(s) temporaire(s) d'une copie interrompue retiré(s) : ")),
             qPrintable(info.first()));
    for (const QString &path : leftovers)
        QVERIFY2(info.first().contains(path), qPrintable(path));
    // The disks were lent for the cleaning only.
    for (const QString &root : m_roots)
        for (const TaskResource &r : TaskResource::on(m_probe->identify(root)))
            QCOMPARE(m_center->gate().holders(r), 0);
}

void TestLeftovers::killedCardIsWhereTheOperatorLooks()
{
    // Killed during its third file: the first two are secured on both disks.
    CardOffload card;
    card.started = QDateTime(QDate(2026, 12, 17), QTime(9, 30), Qt::UTC);
    card.destinationPaths = {m_disks->path(QStringLiteral("RAID/Film/J01/A001")),
                             m_disks->path(QStringLiteral("Navette/Film/J01/A001"))};
    card.sourcePath = m_disks->path(QStringLiteral("CARTE"));
    card.fileCount = 3;
    for (int i = 1; i <= 2; ++i) {
        OffloadedFile f;
        f.relativePath = QStringLiteral("CLIP/C000%1.MP4").arg(i);
        f.hash = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
        f.size = 4000;
        f.status = FileStatus::verified;
        for (int d = 0; d < 2; ++d)
            f.prove({d, ProofHow::readBack, ProofWhy::none, f.hash, std::nullopt});
        card.files.append(f);
    }
    launchAfterKill(card);

    // The journal says which card stopped and what of it is secured.
    const QStringList warned = journal(QStringLiteral("WARN"));
    QCOMPARE(warned.size(), 1);
    QVERIFY2(warned.first().contains(QStringLiteral(
                 "A001 : copie interrompue, Ravesk s'est arrêté sans se fermer. 2 fichier(s) sur 3 déjà sécurisé(s) "
                 "restent valides ; « Reprendre »")),
             qPrintable(warned.first()));

    // The jobs screen's list holds its run, stopped by the end of the
    // application, from which the copy is taken up.
    const auto ofCard = [this, &card] {
        QList<const WorkflowRun *> out;
        for (const WorkflowRun *run : m_center->runs())
            if (run->cardID == card.id)
                out.append(run);
        return out;
    };
    QCOMPARE(ofCard().size(), 1);
    const WorkflowRun *run = ofCard().first();
    QVERIFY(run->archived);
    QCOMPARE(run->title, QStringLiteral("A001"));
    QCOMPARE(run->backup()->state(), JobState::cancelled);
    QCOMPARE(run->backup()->errors(), QStringList{QStringLiteral("Interrompu : Ravesk a été fermé pendant la tâche.")});
    QCOMPARE(run->backup()->destinations(), (QStringList{QStringLiteral("RAID"), QStringLiteral("Navette")}));
    QCOMPARE(run->cardStatus(), std::optional<CardStatus>(CardStatus::interrupted));
    QVERIFY(m_center->canTakeUp(card.id));

    // Kept in the history: the next launch shows it again, and says nothing
    // more of a card it no longer finds copying.
    m_store->saveNow();
    QCOMPARE(m_store->project().tasks.size(), 1);
    m_center->shutdown();
    m_center.reset();
    makeCenter(m_store, m_log, m_center, {});
    m_center->cleanInterruptedCards();
    QCOMPARE(ofCard().size(), 1);
    QCOMPARE(journal(QStringLiteral("WARN")).size(), 1);
}

void TestLeftovers::killedAttemptKeepsItsTime_data()
{
    QTest::addColumn<int>("lastWrite"); // seconds after the card's start
    QTest::addColumn<int>("seconds");   // the time the card's copy keeps; -1: none
    QTest::newRow("a temporary written 40 s in") << 40 << 40;
    QTest::newRow("nothing written since the start") << -30 << -1;
    QTest::newRow("a write dated after this launch") << 7200 << -1;
}

void TestLeftovers::killedAttemptKeepsItsTime()
{
    QFETCH(int, lastWrite);
    QFETCH(int, seconds);

    // Killed during its first attempt, begun 100 s ago: its folders were
    // made before it, the temporary of the file it was writing last grew at
    // `lastWrite`.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-100);
    const QDateTime started = QDateTime::fromSecsSinceEpoch(start.toSecsSinceEpoch(), Qt::UTC);
    const QString temporary = m_disks->addFile(QStringLiteral("RAID/Film/J01/A001/CLIP/.C0002.MP4.vnpart"), 1500, 3);
    m_disks->addFile(QStringLiteral("Navette/Film/J01/A001/CLIP/C0001.MP4"), 4000, 1);
    const auto setTime = [](const QString &path, const QDateTime &when) {
        const timeval times[2] = {{time_t(when.toSecsSinceEpoch()), 0}, {time_t(when.toSecsSinceEpoch()), 0}};
        return ::lutimes(QFile::encodeName(path).constData(), times) == 0;
    };
    for (const QString &dir : {QStringLiteral("RAID"), QStringLiteral("Navette")})
        for (const QString &sub : {QStringLiteral("/Film/J01/A001/CLIP/C0001.MP4"), QStringLiteral("/Film/J01/A001/CLIP"),
                                   QStringLiteral("/Film/J01/A001")})
            if (QFileInfo::exists(m_disks->path(dir + sub)))
                QVERIFY(setTime(m_disks->path(dir + sub), started.addSecs(-600)));
    QVERIFY(setTime(temporary, started.addSecs(lastWrite)));

    CardOffload card;
    card.started = started;
    card.destinationPaths = {m_disks->path(QStringLiteral("RAID/Film/J01/A001")),
                             m_disks->path(QStringLiteral("Navette/Film/J01/A001"))};
    card.sourcePath = m_disks->path(QStringLiteral("CARTE"));
    card.fileCount = 3;
    launchAfterKill(card);
    QTRY_VERIFY(!QFile::exists(temporary));

    // The row "Reprendre" takes up holds that time: the resume adds its own.
    const WorkflowRun *run = nullptr;
    for (const WorkflowRun *r : m_center->runs())
        if (r->cardID == card.id)
            run = r;
    QVERIFY(run);
    const std::optional<double> expected = seconds >= 0 ? std::optional<double>(seconds) : std::nullopt;
    QTRY_COMPARE(run->backup()->measuredSeconds(), expected);
    const QList<TaskRecord> tasks = m_store->project().tasks;
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks.first().jobs.first().kind, QStringLiteral("backup"));
    QCOMPARE(tasks.first().jobs.first().seconds, expected);
}

void TestLeftovers::launchAfterKill(CardOffload card)
{
    // The library as the killed application left it: the card still copying.
    card.roll = QStringLiteral("A001");
    card.volumeName = QStringLiteral("CARTE");
    card.status = CardStatus::running;
    relaunchWith(card);
    QCOMPARE(m_store->card(card.id)->status, CardStatus::interrupted);
    QCOMPARE(m_store->interruptedAtLoad(), QList<QUuid>{card.id});
}

void TestLeftovers::relaunchWith(const CardOffload &card)
{
    Library library;
    Project project;
    project.name = QStringLiteral("Film");
    project.destinations = {destination(QStringLiteral("RAID"), m_disks->path(QStringLiteral("RAID"))),
                            destination(QStringLiteral("Navette"), m_disks->path(QStringLiteral("Navette")))};
    ShootDay day;
    day.cards.append(card);
    project.days.append(day);
    library.projects.append(project);
    library.currentProjectID = project.id;
    QVERIFY(writeLibraryFile(library));

    // The next launch, up to its cleaning.
    makeCenter(m_store, m_log, m_center, {});
    m_roots = {m_disks->path(QStringLiteral("RAID")), m_disks->path(QStringLiteral("Navette"))};
    m_probe = separateDisks(m_roots);
    m_center->setDisks(m_probe);
    m_center->cleanInterruptedCards();
}

void TestLeftovers::killedSealingIsMendedAtTheNextLaunch_data()
{
    QTest::addColumn<Break>("how");
    QTest::addColumn<bool>("whole");       // the history reads whole afterwards
    QTest::addColumn<bool>("toolAccepts"); // and the reference tool's "diff" accepts it
    QTest::newRow("chaîne de la première génération jamais nommée") << Break::firstChainNeverNamed << true << true;
    QTest::newRow("seconde génération absente de la chaîne") << Break::secondGenerationUnchained << true << true;
    QTest::newRow("seconde génération encore temporaire") << Break::generationTemporary << true << true;
    QTest::newRow("premier scellement encore temporaire") << Break::firstSealingTemporary << true << true;
    QTest::newRow("génération hors chaîne tronquée") << Break::unchainedGenerationCut << true << true;
    QTest::newRow("génération de la chaîne tronquée") << Break::chainedGenerationCut << false << false;
    // Another tool's generation is never ours to chain or remove. The tool
    // does not hold a generation its chain lacks against the history; this
    // system does (nothing vouches for its bytes).
    QTest::newRow("génération d'un autre outil hors chaîne") << Break::otherToolUnchained << false << true;
    QTest::newRow("génération d'un autre outil tronquée") << Break::otherToolCut << false << false;
}

void TestLeftovers::killedSealingIsMendedAtTheNextLaunch()
{
    QFETCH(Break, how);
    QFETCH(bool, whole);
    QFETCH(bool, toolAccepts);

    // Both destinations of the card hold its files and a history broken
    // the same way; beside the history, a file of someone else's that only
    // looks like a temporary of ours.
    const QStringList roots{m_disks->path(QStringLiteral("RAID/Film/J01/A001")),
                            m_disks->path(QStringLiteral("Navette/Film/J01/A001"))};
    QList<Expected> expectations;
    for (const QString &root : roots) {
        const QString disk = root.section(QLatin1Char('/'), -4, -4);
        m_disks->addFile(disk + QStringLiteral("/Film/J01/A001/CLIP/C0001.MP4"), 40'000, 1);
        m_disks->addFile(disk + QStringLiteral("/Film/J01/A001/CLIP/C0002.MP4"), 30'000, 2);
        expectations.append(breakHistory(root, how));
        if (!expectations.last().kept.isEmpty())
            writeBytes(root + QStringLiteral("/ascmhl/.ravesk-mhl-notes"), QByteArray("à garder"));
    }

    CardOffload card;
    card.destinationPaths = roots;
    launchAfterKill(card);

    // One line per destination says what was done there.
    QTRY_COMPARE(journal(QStringLiteral("INFO")).size(), 2);
    const QStringList info = journal(QStringLiteral("INFO"));
    for (int k = 0; k < roots.size(); ++k) {
        const QString &line = info.at(k);
        const QString root = roots.at(k);
        const Expected &expected = expectations.at(k);
        QVERIFY2(line.startsWith(QStringLiteral("A001 : historique ASC MHL de ") + root
                                 + QStringLiteral(" remis en ordre après une copie interrompue : ")),
                 qPrintable(line));
        for (const QString &name : expected.temporaries + expected.chained + expected.removed)
            QVERIFY2(line.contains(name), qPrintable(line));
        if (!expected.chained.isEmpty())
            QVERIFY2(line.contains(QStringLiteral("ajoutée(s) à la chaîne")), qPrintable(line));
        if (!expected.removed.isEmpty())
            QVERIFY2(line.contains(QStringLiteral("génération(s) incomplète(s) retirée(s)")), qPrintable(line));
        for (const QString &name : expected.kept)
            QVERIFY2(!line.contains(name) || expected.chained.contains(name), qPrintable(line));

        // What is left: the generations that stay, the chain listing them,
        // the other file untouched; or, when the only sealing was cut short,
        // no history at all.
        const QDir folder(root + QStringLiteral("/ascmhl"));
        if (expected.kept.isEmpty()) {
            QVERIFY(!folder.exists());
            QVERIFY(line.contains(QStringLiteral("dossier ascmhl resté vide retiré")));
            continue;
        }
        QStringList left = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QCOMPARE(left, QStringList{QStringLiteral(".ravesk-mhl-notes")} + expected.kept
                           + QStringList{QStringLiteral("ascmhl_chain.xml")});
        const QByteArray chain = FileOps::readRegularFile(folder.filePath(QStringLiteral("ascmhl_chain.xml")));
        for (const QString &name : expected.kept)
            QVERIFY2(chain.contains(name.toUtf8()) != expected.outsideChain.contains(name), chain.constData());

        // The system's own verifier reads the history.
        const MHLCheckResult check = MHLVerifier::verify(root, 1 << 20);
        QCOMPARE(check.generations, int(expected.kept.size()));
        QCOMPARE(check.ok, 2);
        QCOMPARE(check.clean(), whole);
    }

    // The reference tool reads each history (a cut generation is the one
    // thing it must still refuse), and a destination whose only sealing was
    // cut short takes a new history.
    const AscMhlTool tool;
    if (!tool.found())
        QSKIP(qPrintable(tool.missing()));
    for (int k = 0; k < roots.size(); ++k) {
        const QString &root = roots.at(k);
        if (expectations.at(k).kept.isEmpty()) {
            const ToolResult created = tool.run({QStringLiteral("create"), QStringLiteral("-h"),
                                                 QStringLiteral("xxh64"), root});
            QVERIFY2(created.exitCode == 0, created.err.constData());
            continue;
        }
        // "diff" reads the whole history (chain, identifiers, generations)
        // and compares the folder with it.
        const ToolResult r = tool.run({QStringLiteral("diff"), root});
        const QByteArray said = r.out + r.err;
        QVERIFY2(r.started(), qPrintable(tool.command()));
        QVERIFY2((r.exitCode == 0) == toolAccepts, said.constData());
        if (how == Break::chainedGenerationCut)
            QVERIFY2(said.contains("Modified ASC MHL manifest"), said.constData());
    }
}

void TestLeftovers::cardCopiedAgainCleansItsFoldersFirst()
{
    CardTree cards;
    cards.addFile(QStringLiteral("CARTE/CLIP/C0001.MP4"), 30'000, 1);
    cards.addFile(QStringLiteral("CARTE/CLIP/C0002.MP4"), 20'000, 2);
    makeCenter(m_store, m_log, m_center, {});
    m_center->setDisks(separateDisks({m_disks->path(QStringLiteral("RAID")), m_disks->path(QStringLiteral("Navette"))}));
    Project p = m_store->project();
    p.name = QStringLiteral("Film");
    p.requiredCopies = 2;
    p.workflow.extractMetadata = false;
    p.destinations = {destination(QStringLiteral("RAID"), m_disks->path(QStringLiteral("RAID"))),
                      destination(QStringLiteral("Navette"), m_disks->path(QStringLiteral("Navette")))};
    m_store->setProject(p);

    // An earlier copy of this card into the same folders was killed while
    // it wrote a file the card no longer holds: nothing would replace it.
    const QList<QUrl> targets = m_center->targetFolders(QStringLiteral("A"), QStringLiteral("A001"),
                                                        QStringLiteral("CARTE"));
    QCOMPARE(targets.size(), 2);
    QStringList stale;
    for (const QUrl &t : targets) {
        const QString path = t.toLocalFile() + QStringLiteral("/CLIP/.C0003.MP4.vnpart");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        stale.append(path);
    }

    WorkflowRun *run = m_center->start(QUrl::fromLocalFile(cards.path(QStringLiteral("CARTE"))),
                                       QStringLiteral("CARTE"), QStringLiteral("A"), QStringLiteral("A001"), false,
                                       std::nullopt);
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    QCOMPARE(m_store->card(run->cardID)->status, CardStatus::verified);
    for (const QString &path : stale)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    QStringList lines;
    for (const QString &line : journal(QStringLiteral("INFO")))
        if (line.contains(QStringLiteral("temporaire")))
            lines.append(line);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(
                 QStringLiteral("A001 : 2 fichier(s) temporaire(s) d'une copie interrompue retiré(s) : ")),
             qPrintable(lines.first()));
    QVERIFY(lines.first().contains(stale.first()) && lines.first().contains(stale.last()));
}

// A card that copies in a second is saved before its first byte: the
// library on disk holds it running, with the folders being written, by the
// time the engine starts, so a kill at any moment after leaves the next
// launch a card to clean.
void TestLeftovers::cardIsOnDiskBeforeTheFirstByte()
{
    CardTree cards;
    cards.addFile(QStringLiteral("CARTE/CLIP/C0001.MP4"), 30'000, 1);
    // The usual delay before a save: far longer than this copy takes.
    makeCenter(m_store, m_log, m_center, {nullptr, LibraryStore::saveDelayMs});
    auto probe = separateDisks({m_disks->path(QStringLiteral("RAID")), m_disks->path(QStringLiteral("Navette"))});
    m_center->setDisks(probe);
    Project p = m_store->project();
    p.name = QStringLiteral("Film");
    p.workflow.extractMetadata = false;
    p.destinations = {destination(QStringLiteral("RAID"), m_disks->path(QStringLiteral("RAID"))),
                      destination(QStringLiteral("Navette"), m_disks->path(QStringLiteral("Navette")))};
    m_store->setProject(p);

    std::optional<CardOffload> atStart;
    QUuid cardID;
    m_center->setEngineRunner([&](OffloadEngine &engine, const OffloadRequest &request,
                                  const WorkflowCenter::ProgressFn &progress) {
        atStart = savedCard(cardID);
        return engine.run(request, progress);
    });
    WorkflowRun *run = m_center->start(QUrl::fromLocalFile(cards.path(QStringLiteral("CARTE"))),
                                       QStringLiteral("CARTE"), QStringLiteral("A"), QStringLiteral("A001"), false,
                                       std::nullopt);
    QVERIFY(run);
    cardID = run->cardID;
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    QVERIFY2(atStart, "the card was not on disk when the copy began");
    QCOMPARE(atStart->status, CardStatus::running);
    QStringList targets;
    for (const QUrl &t : run->destinations)
        targets.append(t.toLocalFile());
    QCOMPARE(atStart->writingTo, targets);
    // Once the copy ended, nothing is left to mend.
    QCOMPARE(m_store->card(cardID)->status, CardStatus::verified);
    QVERIFY(m_store->card(cardID)->writingTo.isEmpty());
}

// An extra copy killed while it sealed: its card reads verified, yet the
// folder it was writing is mended at the next launch, and the card keeps
// what it proved.
void TestLeftovers::killedExtraCopyIsMendedWhateverTheStatus()
{
    const QString raid = m_disks->path(QStringLiteral("RAID/Film/J01/A001"));
    const QString extra = m_disks->path(QStringLiteral("Navette/Film/J01/A001"));
    m_disks->addFile(QStringLiteral("RAID/Film/J01/A001/CLIP/C0001.MP4"), 40'000, 1);
    seal(raid, {QStringLiteral("CLIP/C0001.MP4")}, 1);
    // The extra copy had written its files (and the temporary of one more)
    // when it was killed in its sealing.
    m_disks->addFile(QStringLiteral("Navette/Film/J01/A001/CLIP/C0001.MP4"), 40'000, 1);
    m_disks->addFile(QStringLiteral("Navette/Film/J01/A001/CLIP/C0002.MP4"), 30'000, 2);
    m_disks->addFile(QStringLiteral("Navette/Film/J01/A001/CLIP/.C0003.MP4.vnpart"), 100, 3);
    const Expected expected = breakHistory(extra, Break::firstChainNeverNamed);

    // The library as the killed application left it.
    CardOffload card;
    card.roll = QStringLiteral("A001");
    card.destinationPaths = {raid};
    card.status = CardStatus::verified;
    OffloadedFile f;
    f.relativePath = QStringLiteral("CLIP/C0001.MP4");
    f.hash = FileHasher::hash(raid + QStringLiteral("/CLIP/C0001.MP4"), HashAlgorithm::xxh64, 1 << 20);
    f.status = FileStatus::verified;
    f.prove({0, ProofHow::copied, ProofWhy::none, f.hash, std::nullopt});
    card.files = {f};
    card.writingTo = {extra};
    relaunchWith(card);
    QVERIFY(m_store->interruptedAtLoad().isEmpty());

    QTRY_VERIFY(m_store->card(card.id)->writingTo.isEmpty());
    QVERIFY(!QFile::exists(extra + QStringLiteral("/CLIP/.C0003.MP4.vnpart")));
    const CardOffload after = *m_store->card(card.id);
    QCOMPARE(after.status, CardStatus::verified);
    QCOMPARE(after.destinationPaths, QStringList{raid});
    const MHLCheckResult check = MHLVerifier::verify(extra, 1 << 20);
    QCOMPARE(check.generations, int(expected.kept.size()));
    QVERIFY(check.clean());
    QVERIFY(QFile::exists(extra + QStringLiteral("/ascmhl/ascmhl_chain.xml")));

    const AscMhlTool tool;
    if (!tool.found())
        QSKIP(qPrintable(tool.missing()));
    // Every destination, the card's copy and the mended one, stands up to
    // the reference tool.
    for (const QString &folder : {raid, extra}) {
        const ToolResult r = tool.run({QStringLiteral("info"), folder});
        QVERIFY2(r.exitCode == 0, QByteArray(folder.toUtf8() + "\n" + r.out + r.err).constData());
        const ToolResult v = tool.debug({QStringLiteral("verify"), folder});
        QVERIFY2(v.exitCode == 0, QByteArray(folder.toUtf8() + "\n" + v.out + v.err).constData());
        const ToolResult d = tool.run({QStringLiteral("diff"), folder});
        QVERIFY2(d.exitCode == 0, QByteArray(folder.toUtf8() + "\n" + d.out + d.err).constData());
    }
}

// A card killed in its sealing whose disk is away at the next launch: the
// other folder is mended, and the one on the absent disk stays the card's to
// mend, which the launch after the disk came back does.
void TestLeftovers::killedSealingOnADiskAwayIsMendedOnceItIsBack()
{
    const QString raid = m_disks->path(QStringLiteral("RAID/Film/J01/A001"));
    const QString nav = m_disks->path(QStringLiteral("Navette/Film/J01/A001"));
    for (const QString &disk : {QStringLiteral("RAID"), QStringLiteral("Navette")}) {
        m_disks->addFile(disk + QStringLiteral("/Film/J01/A001/CLIP/C0001.MP4"), 40'000, 1);
        m_disks->addFile(disk + QStringLiteral("/Film/J01/A001/CLIP/C0002.MP4"), 30'000, 2);
    }
    breakHistory(raid, Break::firstSealingTemporary);
    breakHistory(nav, Break::firstSealingTemporary);

    const QString disk = m_disks->path(QStringLiteral("RAID"));
    QVERIFY(QDir().rename(disk, disk + QStringLiteral(".ailleurs")));
    CardOffload card;
    card.roll = QStringLiteral("A001");
    card.volumeName = QStringLiteral("CARTE");
    card.status = CardStatus::running;
    card.destinationPaths = {raid, nav};
    card.writingTo = {raid, nav};
    relaunchWith(card);
    QTRY_VERIFY(!QDir(nav + QStringLiteral("/ascmhl")).exists());
    QTRY_COMPARE(m_store->card(card.id)->writingTo, QStringList{raid});

    // The disk back, the next launch.
    QVERIFY(QDir().rename(disk + QStringLiteral(".ailleurs"), disk));
    QVERIFY(QFile::exists(raid + QStringLiteral("/ascmhl/.ravesk-sealing")));
    CardOffload left = *m_store->card(card.id);
    m_center->shutdown();
    m_center.reset();
    relaunchWith(left);
    QTRY_VERIFY(m_store->card(card.id)->writingTo.isEmpty());
    QVERIFY(!QDir(raid + QStringLiteral("/ascmhl")).exists());
}

RAVESK_TEST_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
