#include "TestMain.h"

#include "WorkflowFixture.h"

#include "model/AppPaths.h"
#include "model/Library.h"
#include "model/LibraryStoreFiles.h"
#include "workflow/TaskResource.h"
#include "workflow/WorkflowRun.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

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

private:
    std::unique_ptr<CardTree> m_disks;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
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

    // The library as the killed application left it: the card still copying.
    Library library;
    Project project;
    project.name = QStringLiteral("Film");
    project.destinations = {destination(QStringLiteral("RAID"), m_disks->path(QStringLiteral("RAID"))),
                            destination(QStringLiteral("Navette"), m_disks->path(QStringLiteral("Navette")))};
    ShootDay day;
    CardOffload card;
    card.roll = QStringLiteral("A001");
    card.volumeName = QStringLiteral("CARTE");
    card.destinationPaths = {raid, nav};
    card.status = CardStatus::running;
    day.cards.append(card);
    project.days.append(day);
    library.projects.append(project);
    library.currentProjectID = project.id;
    QVERIFY(QDir().mkpath(AppPaths::support()));
    QFile file(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(library.toFileData());
    file.close();

    // The next launch.
    makeCenter(m_store, m_log, m_center, {});
    QCOMPARE(m_store->card(card.id)->status, CardStatus::interrupted);
    QCOMPARE(m_store->interruptedAtLoad(), QList<QUuid>{card.id});
    auto probe = std::make_shared<SeparateDisks>();
    probe->roots = {m_disks->path(QStringLiteral("RAID")), m_disks->path(QStringLiteral("Navette"))};
    m_center->setVolumeProbe(probe);
    m_center->cleanInterruptedCards();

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
    for (const QString &root : probe->roots)
        QCOMPARE(m_center->gate().holders(TaskResource::on(QUrl::fromLocalFile(root), *probe)), 0);
}

void TestLeftovers::cardCopiedAgainCleansItsFoldersFirst()
{
    CardTree cards;
    cards.addFile(QStringLiteral("CARTE/CLIP/C0001.MP4"), 30'000, 1);
    cards.addFile(QStringLiteral("CARTE/CLIP/C0002.MP4"), 20'000, 2);
    makeCenter(m_store, m_log, m_center, {});
    auto probe = std::make_shared<SeparateDisks>();
    probe->roots = {m_disks->path(QStringLiteral("RAID")), m_disks->path(QStringLiteral("Navette"))};
    m_center->setVolumeProbe(probe);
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

RAVESK_TEST_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
