#include "TestMain.h"
#include "FollowUpFixture.h"

#include "AscMhlTool.h"
#include "HandHistory.h"

#include "engine/FileHasher.h"
#include "engine/MHLVerifier.h"
#include "workflow/CardReview.h"

#include "workflow/ClipMetadataProvider.h"
#include "workflow/CopyToJob.h"

#include <QScopeGuard>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Records which files the metadata job asks for and reads nothing.
class RecordingReader final : public ClipMetadataProvider
{
public:
    QStringList files;
    void read(const QString &filePath, const QUuid &, bool, QObject *, Done done) override
    {
        files.append(filePath);
        done(Reading());
    }
};

} // namespace

class TestCopyTo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_bench = std::make_unique<FollowUpBench>(); }
    void cleanup() { m_bench.reset(); }
    void extraCopyBecomesTheThirdDestination();
    void firstCopyThatNoLongerHoldsTheCard_data();
    void firstCopyThatNoLongerHoldsTheCard();
    void cardThatNoLongerHoldsItsCopies_data();
    void cardThatNoLongerHoldsItsCopies();
    void cardThatGrewSinceItsCopy();
    void cardChangedBeyondWhatACopyReads_data();
    void cardChangedBeyondWhatACopyReads();
    void copyReadCarriesOnlyWhatItProves();
    void extraCopyOnADiskThatHoldsACopy();
    void extraCopyOnADiskNotToldApart();
    void extraCopyOnTheCardsOwnDrive_data();
    void extraCopyOnTheCardsOwnDrive();
    void chosenFolderIsNamedByItsDestination_data();
    void chosenFolderIsNamedByItsDestination();
    void copyFolder_data();
    void copyFolder();
    void folderThatIsAlreadyACopy_data();
    void folderThatIsAlreadyACopy();
    void conflictCopyIsReadWhereItLies();
    void cancelWhileWaitingForTheDisks();
    void cancelWhileCopying();
    void aChosenFolderThatIsGoneIsNeverMade();
    void readsFromWhatTheCardProvesWhole_data();
    void readsFromWhatTheCardProvesWhole();
    void copyOnASeparateDiskEndsTheReview();
    void extraCopyOfACardHoldingItsOwnHistory();
    void extraCopyOfACardSealedAtItsRootMadeFromACopy();
    void refusedExtraCopySaysWhy();

private:
    std::unique_ptr<FollowUpBench> m_bench;
};

// A folder is named as the production names the destination it is, or lies
// in: a shuttle disk labelled NAVETTE whose folder is "V" is "NAVETTE".
void TestCopyTo::chosenFolderIsNamedByItsDestination_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("name");
    QTest::newRow("a destination's folder") << "/media/nav/V" << "NAVETTE";
    QTest::newRow("written with a slash") << "/media/nav/V/" << "NAVETTE";
    QTest::newRow("a folder inside one") << "/media/nav/V/Jour2" << "NAVETTE/Jour2";
    QTest::newRow("a folder beside one") << "/media/nav/V2" << "V2";
    QTest::newRow("a destination without a label") << "/media/raid/Prod" << "Prod";
    QTest::newRow("no destination") << "/media/extra" << "extra";
}

void TestCopyTo::chosenFolderIsNamedByItsDestination()
{
    QFETCH(QString, chosen);
    QFETCH(QString, name);
    Project p;
    DestinationConfig raid, nav;
    raid.path = QStringLiteral("/media/raid/Prod");
    nav.label = QStringLiteral("NAVETTE");
    nav.path = QStringLiteral("/media/nav/V");
    p.destinations = {raid, nav};
    QCOMPARE(CopyToJob::chosenName(chosen, p), name);
}

void TestCopyTo::extraCopyBecomesTheThirdDestination()
{
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    const CardOffload before = *b.store->card(id);
    QVERIFY(!before.clips.isEmpty());
    for (const Clip &c : before.clips)
        QCOMPARE(c.verifiedCopies, 2);

    const QString extra = b.disks->path("EXTRA");
    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(extra));
    QVERIFY(run);
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QCOMPARE(job->title(), QStringLiteral("Copie vers EXTRA"));
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    const int files = int(FollowUpBench::clipNames().size());
    QCOMPARE(job->detail(), QString::number(files) + QStringLiteral(" fichiers · copie 3 ajoutée"));
    QCOMPARE(job->progress(), 1.0);
    QCOMPARE(job->destinations(), QStringList{extra + QStringLiteral("/A001")});
    QCOMPARE(b.lastToast(), QStringLiteral("Copie ajoutée"));
    QVERIFY(journal(QStringLiteral("OK")).contains(QStringLiteral("A001 : copie supplémentaire vérifiée sur EXTRA.")));

    // The copy lies in the card's own layout below the chosen folder, sealed.
    for (const QString &name : FollowUpBench::clipNames())
        QCOMPARE(b.disks->read(QStringLiteral("EXTRA/A001/CLIPS/") + name), b.card->read(QStringLiteral("CLIPS/") + name));
    QVERIFY(!QDir(extra + QStringLiteral("/A001/ascmhl")).entryList({QStringLiteral("*.mhl")}).isEmpty());

    const CardOffload after = *b.store->card(id);
    QCOMPARE(after.destinationPaths, before.destinationPaths + QStringList{extra + QStringLiteral("/A001")});
    QCOMPARE(after.mhlFiles.size(), before.mhlFiles.size() + 1);
    for (const OffloadedFile &f : after.files)
        QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1, 2}));
    for (const Clip &c : after.clips)
        QCOMPARE(c.verifiedCopies, 3);

    // The library file holds the new copy.
    QTRY_VERIFY_WITH_TIMEOUT(!b.store->savePending(), 5000);
    const std::optional<CardOffload> onDisk = b.cardOnDisk(id);
    QVERIFY(onDisk);
    QCOMPARE(onDisk->destinationPaths, after.destinationPaths);
    QCOMPARE(onDisk->clips.first().verifiedCopies, 3);

    // The third copy stands up to a re-verification of its own history.
    WorkflowRun *check = b.scheduleAndWait(id, true);
    QCOMPARE(check->firstJob(JobKind::reverify)->detail(),
             QString::number(3 * files) + QStringLiteral(" fichiers identiques sur 3 copie(s)"));
}

void TestCopyTo::aChosenFolderThatIsGoneIsNeverMade()
{
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    const CardOffload before = *b.store->card(id);
    // The disk chosen for the copy went away: its folder is no more.
    const QString gone = b.disks->path("PARTI");
    QVERIFY(!QFileInfo::exists(gone));

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(gone));
    QVERIFY(run);
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QCOMPARE(job->state(), JobState::failed);
    QVERIFY2(job->errors().join('\n').contains(QStringLiteral("introuvable")), qPrintable(job->errors().join('\n')));
    QVERIFY(!QFileInfo::exists(gone));
    QCOMPARE(b.store->card(id)->destinationPaths, before.destinationPaths);
}

void TestCopyTo::readsFromWhatTheCardProvesWhole_data()
{
    QTest::addColumn<QStringList>("damaged"); // "<copy index>:<file>" found damaged by a re-verification
    QTest::addColumn<bool>("cardThere");
    QTest::addColumn<QString>("source");      // where the copy must have read: "copy 2", "card"
    QTest::newRow("first copy damaged, second whole, no card") << QStringList{"0:C002.mov"} << false << "copy 2";
    QTest::newRow("first copy damaged, the card is there") << QStringList{"0:C002.mov"} << true << "card";
    QTest::newRow("each copy lost a file, the card is there") << QStringList{"0:C002.mov", "1:C003.mov"} << true
                                                              << "card";
}

// A card under review because a copy lost a file: the extra copy reads from
// a copy the card proves whole, or from the card itself, never from the
// damaged one; every file then stands on two disks and the card is ready.
void TestCopyTo::readsFromWhatTheCardProvesWhole()
{
    QFETCH(QStringList, damaged);
    QFETCH(bool, cardThere);
    QFETCH(QString, source);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    for (const QString &d : damaged)
        flipByte(b.copy(id, d.section(':', 0, 0).toInt()) + QStringLiteral("/CLIPS/") + d.section(':', 1));
    b.scheduleAndWait(id, true);
    QCOMPARE(b.store->card(id)->status, CardStatus::incomplete);
    const QByteArray c001 = b.card->read(QStringLiteral("CLIPS/C001.mov"));
    if (!cardThere) // the card is no longer the one recorded
        QVERIFY(QFile::remove(b.card->path(QStringLiteral("CLIPS/C001.mov"))));
    const auto restored = qScopeGuard([&] {
        if (!cardThere)
            b.card->addFile(QStringLiteral("CLIPS/C001.mov"), c001);
    });

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    for (const QString &name : FollowUpBench::clipNames())
        QCOMPARE(b.disks->read(QStringLiteral("EXTRA/A001/CLIPS/") + name),
                 name == QLatin1String("C001.mov") ? c001 : b.card->read(QStringLiteral("CLIPS/") + name));
    const CardOffload card = *b.store->card(id);
    QCOMPARE(card.status, CardStatus::verified);
    QVERIFY(card.readyToFormat(2));
    QVERIFY(CardReview::lines(card, 2, {}).isEmpty());
    // What the copy read speaks for its source: the copy it read is proven
    // again; the card itself, read as a source, is no copy of its own.
    for (const OffloadedFile &f : card.files) {
        if (source == QLatin1String("copy 2"))
            QCOMPARE(f.proofOn(1)->how, ProofHow::readBack);
        else
            QVERIFY(f.proofOn(0)->how != ProofHow::readBack && f.proofOn(1)->how != ProofHow::readBack);
        QCOMPARE(f.proofOn(2)->how, ProofHow::copied);
    }
}

// Copies that shared a disk left the card under review; one more on a disk
// of its own puts every file on two disks: the card is ready, the line about
// the shared disk goes, and the offload's run says so too.
void TestCopyTo::copyOnASeparateDiskEndsTheReview()
{
    FollowUpBench &b = *m_bench;
    CardTree elsewhere;
    const QString extra = elsewhere.addDir(QStringLiteral("EXTRA"));
    b.probe->remove(b.disks->path(QStringLiteral("RAID1")));
    b.probe->remove(b.disks->path(QStringLiteral("RAID2")));
    b.probe->addDrive(b.disks->root(), QStringLiteral("one"));
    b.probe->addDrive(extra, QStringLiteral("extra"));
    WorkflowRun *offload = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"),
                                           QStringLiteral("A"), QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(offload);
    QVERIFY(QTest::qWaitFor([offload] { return !offload->isActive(); }, 30000));
    const QUuid id = offload->cardID;
    CardOffload card = *b.store->card(id);
    QCOMPARE(card.status, CardStatus::incomplete);
    QVERIFY(!offload->safeToFormat());
    const QStringList names{QStringLiteral("RAID1"), QStringLiteral("RAID2"), QStringLiteral("EXTRA")};
    QCOMPARE(CardReview::lines(card, 2, names), QStringList{QStringLiteral("2 copies sur un seul disque : RAID1 et RAID2")});

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(extra));
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    card = *b.store->card(id);
    QCOMPARE(card.copies(), 2);
    QCOMPARE(card.status, CardStatus::verified);
    QVERIFY(card.readyToFormat(2));
    QCOMPARE(CardReview::lines(card, 2, names), QStringList());
    QVERIFY(offload->safeToFormat());
}

void TestCopyTo::firstCopyThatNoLongerHoldsTheCard_data()
{
    QTest::addColumn<QString>("damage"); // done to C002.mov on the first copy
    QTest::addColumn<bool>("secured");   // false: a copy elsewhere failed, C002 proven on both copies all the same
    QTest::newRow("a flipped byte") << "flip" << true;
    QTest::newRow("4 KiB overwritten, same size") << "overwrite" << true;
    QTest::newRow("deleted") << "delete" << true;
    QTest::newRow("a flipped byte, the file not secured") << "flip" << false;
}

void TestCopyTo::cardThatNoLongerHoldsItsCopies_data()
{
    QTest::addColumn<bool>("sameTime");     // the card's file keeps its modification time
    QTest::addColumn<bool>("writeRefused"); // the new folder cannot take C001.mov: its bytes are never read
    QTest::newRow("rewritten, a new time") << false << false;
    QTest::newRow("rewritten, its size and time kept") << true << false;
    QTest::newRow("rewritten, a new time, the new folder refuses it") << false << true;
}

// A card called ready, whose C001.mov is rewritten in place afterwards (its
// size kept): the extra copy reads the card, finds other bytes than those
// its copies hold, and places nothing. The copies hold what the card held:
// neither counts any longer for that file, and the card is no longer ready,
// while the other files keep both copies. The card pulled, an extra copy
// read from a copy proves there what that copy holds: C001.mov's bytes the
// card no longer gives are not one more copy of the card. A file whose time
// on the card moved is changed whether or not the copy got to read it.
void TestCopyTo::cardThatNoLongerHoldsItsCopies()
{
    QFETCH(bool, sameTime);
    QFETCH(bool, writeRefused);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    QVERIFY(b.store->card(id)->readyToFormat(2));
    const QString clip = b.card->path(QStringLiteral("CLIPS/C001.mov"));
    const QDateTime time = QFileInfo(clip).lastModified();
    flipByte(clip);
    {
        QFile f(clip);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(sameTime ? time : time.addSecs(60), QFileDevice::FileModificationTime));
    }
    // A folder where the copy's temporary goes: even as root, nothing is
    // written there, and the copy gives the file up before reading it.
    if (writeRefused)
        QVERIFY(QDir().mkpath(b.disks->path("EXTRA") + QStringLiteral("/A001/CLIPS/.C001.mov.vnpart")));

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    QVERIFY(run);
    QCOMPARE(run->firstJob(JobKind::copyTo)->state(), JobState::failed);
    const CardOffload card = *b.store->card(id);
    QCOMPARE(card.destinationPaths.size(), 2);
    QVERIFY(!card.readyToFormat(2));
    QCOMPARE(card.status, CardStatus::incomplete);
    for (const OffloadedFile &f : card.files) {
        if (f.relativePath != QStringLiteral("CLIPS/C001.mov")) {
            QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1}));
            continue;
        }
        QCOMPARE(f.verifiedDestinations, QList<int>{});
        QVERIFY(!isSecured(f.status));
        for (int k : {0, 1})
            QCOMPARE(f.proofOn(k)->why, ProofWhy::cardChanged);
    }
    QVERIFY(!QFileInfo::exists(b.disks->path("EXTRA") + QStringLiteral("/A001/CLIPS/C001.mov")));

    const QString pulled = b.card->root() + QStringLiteral(".retiree");
    QVERIFY(QDir().rename(b.card->root(), pulled));
    const auto putBack = qScopeGuard([&] { QDir().rename(pulled, b.card->root()); });
    const QString other = b.disks->addDir(QStringLiteral("EXTRA/Autre"));
    run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(other));
    QVERIFY(run);
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    const CardOffload fromCopy = *b.store->card(id);
    QCOMPARE(fromCopy.destinationPaths.size(), 3);
    QVERIFY(!QFileInfo::exists(other + QStringLiteral("/A001/CLIPS/C001.mov")));
    for (const OffloadedFile &f : fromCopy.files)
        QCOMPARE(f.verifiedDestinations,
                 f.relativePath == QLatin1String("CLIPS/C001.mov") ? QList<int>{} : (QList<int>{0, 1, 2}));
    QVERIFY(!fromCopy.readyToFormat(2));
    QCOMPARE(fromCopy.status, CardStatus::incomplete);
}

// C003.mov failed on RAID2 at the offload, which holds other bytes at its
// path (a write that landed wrong), and RAID1's folder is gone: the extra
// copy reads RAID2, which proves every file the card secured, and carries
// only those: RAID2's C003.mov is neither placed in the new folder nor
// sealed there as the card's, and the card's other files gain a copy.
void TestCopyTo::copyReadCarriesOnlyWhatItProves()
{
    FollowUpBench &b = *m_bench;
    WorkflowRun *failed = b.offloadWithOneFileFailing();
    QVERIFY(failed);
    const QUuid id = failed->cardID;
    const QString wrong = b.disks->addFile(QStringLiteral("RAID2/A001/CLIPS/C003.mov"),
                                           b.card->read(QStringLiteral("CLIPS/C003.mov")).size(), 77);
    const QString pulled = b.card->root() + QStringLiteral(".retiree");
    QVERIFY(QDir().rename(b.card->root(), pulled));
    const auto putBack = qScopeGuard([&] { QDir().rename(pulled, b.card->root()); });
    const QString gone = b.copy(id, 0) + QStringLiteral(".ailleurs");
    QVERIFY(QDir().rename(b.copy(id, 0), gone));

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    QVERIFY(run);
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    const QString extra = b.disks->path("EXTRA") + QStringLiteral("/A001");
    QVERIFY(!QFileInfo::exists(extra + QStringLiteral("/CLIPS/C003.mov")));
    QVERIFY(MHLVerifier::verify(extra, 1 << 20).clean());
    for (const QString &name : QDir(extra + QStringLiteral("/ascmhl")).entryList({QStringLiteral("*.mhl")})) {
        QFile manifest(extra + QStringLiteral("/ascmhl/") + name);
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        QVERIFY2(!manifest.readAll().contains("C003"), qPrintable(name));
    }
    QVERIFY(journal(QStringLiteral("WARN"))
                .contains(QStringLiteral("A001 : 1 fichier(s) non copié(s) sur EXTRA (CLIPS/C003.mov) : la copie lue "
                                         "n'en porte pas les octets de la carte. Relancez la copie de la carte "
                                         "pour les sécuriser.")));
    const CardOffload card = *b.store->card(id);
    QCOMPARE(card.destinationPaths.size(), 3);
    for (const OffloadedFile &f : card.files)
        QCOMPARE(f.verifiedDestinations,
                 f.relativePath == QLatin1String("CLIPS/C003.mov") ? QList<int>{} : (QList<int>{0, 1, 2}));
    QVERIFY(!card.readyToFormat(2));
}

// A card called ready that got a clip since (the camera went on): the extra
// copy reads the card and copies what it holds, the new clip among them,
// and the library learns that clip as a file of the card secured nowhere
// yet (its one copy, in the new folder, proven there): the card is no
// longer ready, while the other files gain their third copy.
void TestCopyTo::cardThatGrewSinceItsCopy()
{
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    QVERIFY(b.store->card(id)->readyToFormat(2));
    const int before = int(b.store->card(id)->files.size());
    b.card->addFile(QStringLiteral("CLIPS/C009.mov"), 3000, 9);

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    QVERIFY(run);
    QCOMPARE(run->firstJob(JobKind::copyTo)->state(), JobState::complete);
    QTRY_VERIFY_WITH_TIMEOUT(!b.store->savePending(), 5000);
    const CardOffload card = *b.store->card(id);
    QCOMPARE(card.destinationPaths.size(), 3);
    QCOMPARE(int(card.files.size()), before + 1);
    QVERIFY(!card.readyToFormat(2));
    QVERIFY(!card.readyToFormat(1));
    QCOMPARE(card.status, CardStatus::incomplete);
    for (const OffloadedFile &f : card.files) {
        if (f.relativePath != QStringLiteral("CLIPS/C009.mov")) {
            QVERIFY(isSecured(f.status));
            QCOMPARE(f.verifiedDestinations.size(), 3);
            continue;
        }
        QVERIFY(!isSecured(f.status));
        QCOMPARE(f.verifiedDestinations, QList<int>{2});
        QCOMPARE(f.hash, FileHasher::hash(b.card->path(QStringLiteral("CLIPS/C009.mov")), card.algorithm, 1 << 20));
    }
    QVERIFY(std::any_of(b.log->entries().cbegin(), b.log->entries().cend(), [](const LogEntry &e) {
        return e.text.contains(QStringLiteral("nouveau(x) sur la carte depuis sa copie (CLIPS/C009.mov)"));
    }));
}

void TestCopyTo::cardChangedBeyondWhatACopyReads_data()
{
    QTest::addColumn<QString>("deleted"); // on the card, after it was called ready
    QTest::addColumn<QString>("shot");    // written onto the card since
    QTest::addColumn<QString>("grown");   // bytes appended to it on the card
    QTest::addColumn<bool>("ready");      // the card, once the copy ended
    QTest::newRow("a clip deleted, another shot") << "CLIPS/C002.mov" << "CLIPS/C009.mov" << "" << false;
    QTest::newRow("a clip deleted, another grown") << "CLIPS/C002.mov" << "" << "CLIPS/C001.mov" << false;
    QTest::newRow("a clip grown") << "" << "" << "CLIPS/C001.mov" << false;
    QTest::newRow("a clip deleted, nothing else") << "CLIPS/C002.mov" << "" << "" << true;
}

// A card called ready that no longer holds every file it secured as they
// were recorded: the extra copy reads a copy the card proves whole, not the
// card. What the card holds now still counts: a clip shot since is learnt
// as a file of the card secured nowhere, a clip of another size no longer
// counts its copies, and the card is no longer ready, whatever a
// re-verification of its copies finds, until its copy is relaunched. Its copies of a clip deleted from it stay what they were.
void TestCopyTo::cardChangedBeyondWhatACopyReads()
{
    QFETCH(QString, deleted);
    QFETCH(QString, shot);
    QFETCH(QString, grown);
    QFETCH(bool, ready);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    QVERIFY(b.store->card(id)->readyToFormat(2));
    if (!deleted.isEmpty())
        QVERIFY(QFile::remove(b.card->path(deleted)));
    if (!shot.isEmpty())
        b.card->addFile(shot, 3000, 9);
    if (!grown.isEmpty()) {
        QFile f(b.card->path(grown));
        QVERIFY(f.open(QIODevice::Append));
        QVERIFY(f.write(QByteArray(4096, 'x')) == 4096);
    }

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    QVERIFY(run);
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    const CardOffload card = *b.store->card(id);
    QCOMPARE(card.readyToFormat(2), ready);
    QCOMPARE(card.status, ready ? CardStatus::verified : CardStatus::incomplete);
    for (const OffloadedFile &f : card.files) {
        if (f.relativePath == shot) {
            QVERIFY(!isSecured(f.status));
            QCOMPARE(f.verifiedDestinations, QList<int>{});
        } else if (f.relativePath == grown) {
            QVERIFY(!isSecured(f.status));
            QCOMPARE(f.verifiedDestinations, QList<int>{});
        } else {
            QVERIFY2(isSecured(f.status), qPrintable(f.relativePath));
        }
    }
    QCOMPARE(std::count_if(card.files.cbegin(), card.files.cend(),
                           [&shot](const OffloadedFile &f) { return f.relativePath == shot; }),
             shot.isEmpty() ? 0 : 1);
    const QString errors = journal(QStringLiteral("ERROR")).join(QLatin1Char('\n'));
    QCOMPARE(errors.contains(QStringLiteral("A001 : 1 fichier(s) nouveau(x) sur la carte depuis sa copie (") + shot
                             + QStringLiteral(") : pas encore sécurisé(s), la carte n'est pas prête à formater.")),
             !shot.isEmpty());
    QCOMPARE(errors.contains(QStringLiteral("A001 : 1 fichier(s) modifié(s) sur la carte depuis sa copie (") + grown
                             + QStringLiteral(") : ses copies n'en portent plus les octets, la carte n'est pas prête")),
             !grown.isEmpty());

    if (ready)
        return;
    // A re-verification finds the copies as they were made: they still are
    // not the card's bytes. "Relancer" on the card's offload then secures
    // what it holds now.
    QVERIFY(b.scheduleAndWait(id, true));
    QVERIFY(!b.store->card(id)->readyToFormat(2));
    WorkflowRun *offload = nullptr;
    for (WorkflowRun *r : b.center->runs())
        if (r->cardID == id && r->firstJob(JobKind::backup))
            offload = r;
    QVERIFY(offload);
    b.center->requeue(offload, offload->firstJob(JobKind::backup));
    QVERIFY(QTest::qWaitFor([offload] { return offload->outcome() && !offload->isActive(); }, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(b.store->card(id)->readyToFormat(2), 5000);
}

// Without the card, the extra copy reads a copy the card proves whole, and
// what it reads there must be the card, file for file: a file that is not
// is never placed (no damaged bytes lie or are sealed in the new folder),
// the new folder is not recorded, and the copy it read no longer counts for
// that file. The same extra copy again then reads the other copy, and the
// card's bytes take the card's own path.
void TestCopyTo::firstCopyThatNoLongerHoldsTheCard()
{
    QFETCH(QString, damage);
    QFETCH(bool, secured);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    if (!secured) // as when a third copy was written wrong: proven on both copies, not secured
        b.store->updateCard(id, [](CardOffload &c) {
            for (OffloadedFile &f : c.files)
                if (f.relativePath == QLatin1String("CLIPS/C002.mov"))
                    f.status = FileStatus::mismatch;
        });
    const CardOffload before = *b.store->card(id);
    // The card is gone (another card at its place).
    QVERIFY(QFile::remove(b.card->path(QStringLiteral("CLIPS/C001.mov"))));
    const QString file = b.copy(id, 0) + QStringLiteral("/CLIPS/C002.mov");
    if (damage == QLatin1String("flip")) {
        flipByte(file);
    } else if (damage == QLatin1String("overwrite")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        QVERIFY(f.seek(8192));
        QCOMPARE(f.write(QByteArray(4096, 'x')), 4096);
        f.close();
        QCOMPARE(QFileInfo(file).size(), size);
    } else {
        QVERIFY(QFile::remove(file));
    }

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QCOMPARE(job->state(), JobState::failed);
    QCOMPARE(job->detail(), QStringLiteral("1 fichier(s) en échec : copie non ajoutée"));
    QVERIFY2(!job->errors().isEmpty() && job->errors().first().startsWith(QStringLiteral("CLIPS/C002.mov : ")),
             qPrintable(job->errors().join('\n')));
    QCOMPARE(b.lastToast(), QStringLiteral("Copie"));
    QVERIFY(journal(QStringLiteral("ERROR"))
                .contains(QStringLiteral("A001 · copie supplémentaire : 1 fichier(s) en échec : copie non ajoutée")));
    const CardOffload after = *b.store->card(id);
    QCOMPARE(after.destinationPaths, before.destinationPaths);
    QCOMPARE(after.destinationDisks, before.destinationDisks);
    QCOMPARE(after.clips.size(), before.clips.size());
    QCOMPARE(after.mhlFiles, before.mhlFiles);
    for (const OffloadedFile &f : after.files)
        QCOMPARE(f.verifiedDestinations,
                 f.relativePath == QLatin1String("CLIPS/C002.mov") ? QList<int>{1} : (QList<int>{0, 1}));
    QCOMPARE(after.status, CardStatus::incomplete);
    QVERIFY(!after.readyToFormat(2));
    // Nothing of the damaged file in the new folder, and no history there
    // vouches for bytes that are not the card's.
    const QString extra = b.disks->path("EXTRA") + QStringLiteral("/A001");
    QVERIFY(!QFileInfo::exists(extra + QStringLiteral("/CLIPS/C002.mov")));
    for (const QString &name : QDir(extra + QStringLiteral("/CLIPS")).entryList(QDir::Files | QDir::Hidden))
        QCOMPARE(b.disks->read(QStringLiteral("EXTRA/A001/CLIPS/") + name), b.disks->read(QStringLiteral("RAID2/A001/CLIPS/") + name));
    if (QFileInfo::exists(extra + QStringLiteral("/ascmhl")))
        QVERIFY(MHLVerifier::verify(extra, 1 << 20).mismatched.isEmpty());

    // A file not secured is not what an extra copy carries (a relaunch is its
    // way); what mattered is that the copy found wrong no longer counts.
    if (!secured)
        return;
    // Again: the second copy is read, the card's bytes at the card's path.
    run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    job = run->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    QCOMPARE(b.disks->read(QStringLiteral("EXTRA/A001/CLIPS/C002.mov")),
             b.disks->read(QStringLiteral("RAID2/A001/CLIPS/C002.mov")));
    QVERIFY(!QFileInfo::exists(extra + QStringLiteral("/CLIPS/C002_VN2.mov")));
    const CardOffload again = *b.store->card(id);
    for (const OffloadedFile &f : again.files) {
        QVERIFY(f.storedPaths.isEmpty());
        QCOMPARE(f.verifiedDestinations,
                 f.relativePath == QLatin1String("CLIPS/C002.mov") ? (QList<int>{1, 2}) : (QList<int>{0, 1, 2}));
    }
    QVERIFY(again.readyToFormat(2));
    QVERIFY(MHLVerifier::verify(extra, 1 << 20).clean());
}

// A folder on a disk that already holds a copy of the card: the copy is
// made and recorded, but the card counts no more copies than before.
void TestCopyTo::extraCopyOnADiskThatHoldsACopy()
{
    FollowUpBench &b = *m_bench;
    // Another folder of RAID1's disk.
    const QString extra = b.disks->path("RAID1") + QStringLiteral("/Autre");
    QVERIFY(QDir().mkpath(extra));
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    const CardOffload before = *b.store->card(id);
    QVERIFY(before.readyToFormat(2));

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(extra));
    JobRecord *job = run->firstJob(JobKind::copyTo);
    // Named by the destination that holds the folder.
    QCOMPARE(job->title(), QStringLiteral("Copie vers RAID1/Autre"));
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    const int files = int(FollowUpBench::clipNames().size());
    QCOMPARE(job->detail(), QString::number(files)
                                + QStringLiteral(" fichiers · copie faite sur un disque qui en porte déjà une : 2 copie(s), pas une de plus"));
    QCOMPARE(b.lastToast(), QStringLiteral("Même disque"));
    QVERIFY(journal(QStringLiteral("WARN"))
                .contains(QStringLiteral("A001 : copie supplémentaire vérifiée sur RAID1/Autre, mais ce disque porte déjà une "
                                         "copie de la carte : elle ne compte pas en plus.")));
    for (const QString &name : FollowUpBench::clipNames())
        QCOMPARE(b.disks->read(QStringLiteral("RAID1/Autre/A001/CLIPS/") + name), b.card->read(QStringLiteral("CLIPS/") + name));

    const CardOffload after = *b.store->card(id);
    QCOMPARE(after.destinationPaths, before.destinationPaths + QStringList{extra + QStringLiteral("/A001")});
    QCOMPARE(compareDisks(after.diskOf(2), after.diskOf(0)).relation, DiskComparison::Relation::same);
    QVERIFY(after.diskOf(0).isKnown());
    for (const OffloadedFile &f : after.files) {
        QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1, 2}));
        QCOMPARE(after.copiesOf(f), 2);
    }
    for (const Clip &c : after.clips)
        QCOMPARE(c.verifiedCopies, 2);
    QVERIFY(after.readyToFormat(2));
    QVERIFY(!after.readyToFormat(3));
    QTRY_VERIFY_WITH_TIMEOUT(!b.store->savePending(), 5000);
    QCOMPARE(b.cardOnDisk(id)->clips.first().verifiedCopies, 2);
}

void TestCopyTo::extraCopyOnTheCardsOwnDrive_data()
{
    QTest::addColumn<bool>("changed");
    QTest::newRow("the card as it was offloaded") << false;
    // Its other files still lie there: the card is in, whatever the camera
    // did to one clip since.
    QTest::newRow("a clip of the card rewritten since") << true;
}

// A card ready on two disks, copied once more, while it is in, to a folder
// on its own drive (another partition of it): formatting the card loses that
// copy with it. It is refused before anything is written, and the card
// still counts two copies, not three.
void TestCopyTo::extraCopyOnTheCardsOwnDrive()
{
    QFETCH(bool, changed);
    FollowUpBench &b = *m_bench;
    const QString extra = b.disks->path("EXTRA");
    b.probe->addDrive(b.card->root(), QStringLiteral("CARTE"));
    b.probe->addDrive(extra, QStringLiteral("CARTE"));
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    QVERIFY(b.store->card(id)->readyToFormat(2));
    if (changed) {
        const QString clip = QStringLiteral("CLIPS/") + FollowUpBench::clipNames().first();
        QVERIFY(QFile::remove(b.card->path(clip)));
        b.card->addFile(clip, QByteArray(1000, 'x'));
    }

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(extra));
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QCOMPARE(job->state(), JobState::failed);
    QVERIFY2(job->errors().contains(QStringLiteral("« EXTRA » est sur le disque de la carte : une copie là serait perdue avec elle.")),
             qPrintable(job->errors().join('\n')));
    QVERIFY(!QFileInfo::exists(extra + QStringLiteral("/A001")));
    const CardOffload after = *b.store->card(id);
    QCOMPARE(after.destinationPaths.size(), 2);
    for (const Clip &c : after.clips)
        QCOMPARE(c.verifiedCopies, 2);
    QVERIFY(after.readyToFormat(2));
    QVERIFY(!after.readyToFormat(3));
}

// A card ready on two disks told apart, copied once more to a folder whose
// disk the station cannot tell (FUSE): the copy adds nothing and takes
// nothing away. The two disks apart still make two copies.
void TestCopyTo::extraCopyOnADiskNotToldApart()
{
    FollowUpBench &b = *m_bench;
    const QString view = b.disks->addDir(QStringLiteral("VIEW"));
    DiskIdentity fuse = DiskIdentity::unknownBecause(QStringLiteral("FUSE"));
    fuse.fileSystemType = QStringLiteral("fuse.bindfs");
    b.probe->place(view, fuse);
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    QVERIFY(b.store->card(id)->readyToFormat(2));

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(view));
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    const int files = int(FollowUpBench::clipNames().size());
    QCOMPARE(job->detail(), QString::number(files)
                                + QStringLiteral(" fichiers · copie faite, mais disque non identifié (FUSE) : 2 copie(s), "
                                                 "pas une de plus"));
    const CardOffload after = *b.store->card(id);
    QCOMPARE(after.destinationPaths.size(), 3);
    for (const OffloadedFile &f : after.files) {
        QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1, 2}));
        QCOMPARE(after.copiesOf(f), 2);
    }
    for (const Clip &c : after.clips)
        QCOMPARE(c.verifiedCopies, 2);
    QCOMPARE(after.status, CardStatus::verified);
    QVERIFY(after.readyToFormat(2));
    QVERIFY(!after.readyToFormat(3));
    // Short of three, the card says why, naming the folder left out.
    const QStringList names{QStringLiteral("RAID1"), QStringLiteral("RAID2"), QStringLiteral("VIEW")};
    QCOMPARE(CardReview::lines(after, 3, names),
             QStringList{QStringLiteral("VIEW : disque non identifié (FUSE) — impossible de prouver une copie sur un "
                                        "disque distinct")});
    QCOMPARE(CardReview::lines(after, 2, names), QStringList());
}

void TestCopyTo::copyFolder_data()
{
    QTest::addColumn<QString>("firstCopy");
    QTest::addColumn<QStringList>("destinations");
    QTest::addColumn<QString>("expected");
    QTest::newRow("below a destination, template folders kept")
        << "/media/RAID1/Film/J01/A/A001" << QStringList{"/media/RAID2", "/media/RAID1/"} << "/mnt/F/Film/J01/A/A001";
    QTest::newRow("outside every destination") << "/tmp/ailleurs/A001" << QStringList{"/media/RAID1"}
                                               << "/mnt/F/A001";
    QTest::newRow("whole components only") << "/media/RAID10/A001" << QStringList{"/media/RAID1"} << "/mnt/F/A001";
    QTest::newRow("first destination that holds it") << "/media/RAID1/A001" << QStringList{"/media", "/media/RAID1"}
                                                     << "/mnt/F/RAID1/A001";
}

void TestCopyTo::copyFolder()
{
    QFETCH(QString, firstCopy);
    QFETCH(QStringList, destinations);
    QFETCH(QString, expected);
    Project p;
    for (const QString &d : destinations)
        p.destinations.append(destination(QStringLiteral("D"), d));
    QCOMPARE(CopyToJob::copyFolder(firstCopy, QStringLiteral("/mnt/F/"), p), expected);
}

void TestCopyTo::folderThatIsAlreadyACopy_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the destination root") << false;
    QTest::newRow("a link to the destination root") << true;
}

void TestCopyTo::folderThatIsAlreadyACopy()
{
    QFETCH(bool, throughLink);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    QString chosen = b.disks->path("RAID1");
    if (throughLink) {
        const QString link = b.disks->path("EXTRA/raccourci");
        QVERIFY(QFile::link(chosen, link));
        chosen = link;
    }
    const CardOffload before = *b.store->card(id);
    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(chosen));
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QCOMPARE(job->state(), JobState::cancelled);
    QCOMPARE(job->detail(), QStringLiteral("non lancé : cette destination est déjà une copie de la carte"));
    QCOMPARE(b.store->card(id)->destinationPaths, before.destinationPaths);
    QCOMPARE(QDir(b.copy(id, 0) + QStringLiteral("/ascmhl")).entryList({QStringLiteral("*.mhl")}).size(), 1);
}

void TestCopyTo::conflictCopyIsReadWhereItLies()
{
    // An older, different take already stands where the card's first clip
    // goes on the first copy: the card's clip is stored beside it, and
    // counts there for nothing (a copy counts only at the card's own path).
    FollowUpBench &b = *m_bench;
    const QByteArray older = patternBytes(300'000, 99);
    b.disks->addFile(QStringLiteral("RAID1/A001/CLIPS/C001.mov"), older);
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    const OffloadedFile first = b.store->card(id)->files.first();
    QCOMPARE(first.relativePath, QStringLiteral("CLIPS/C001.mov"));
    QCOMPARE(first.status, FileStatus::conflictKept);
    QCOMPARE(first.pathOn(0), QStringLiteral("CLIPS/C001_VN2.mov"));
    QCOMPARE(first.pathOn(1), QStringLiteral("CLIPS/C001.mov"));
    QCOMPARE(first.verifiedDestinations, QList<int>{1});
    QCOMPARE(first.proofOn(0)->why, ProofWhy::differs);
    QVERIFY(!b.store->card(id)->readyToFormat(2));

    // The metadata job reads the card's clip, not the older take.
    auto reader = std::make_shared<RecordingReader>();
    b.center->setMetadataProvider(reader);
    WorkflowRun metadataRun;
    metadataRun.cardID = id;
    JobRecord *metadata = metadataRun.addJob(JobKind::metadata, QStringLiteral("Métadonnées"), {});
    bool read = false;
    QCOMPARE(metadata->state(), JobState::waiting);
    b.center->runFollowUps(&metadataRun, [&read] { read = true; });
    QTRY_VERIFY(read);
    QVERIFY(reader->files.contains(b.copy(id, 0) + QStringLiteral("/CLIPS/C001_VN2.mov")));
    QVERIFY(!reader->files.contains(b.copy(id, 0) + QStringLiteral("/CLIPS/C001.mov")));

    // The extra copy reads the card, which is there: the card's clip takes
    // its own path in the new folder and counts there.
    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    const OffloadedFile copied = b.store->card(id)->files.first();
    QCOMPARE(copied.verifiedDestinations, (QList<int>{1, 2}));
    QCOMPARE(copied.pathOn(2), QStringLiteral("CLIPS/C001.mov"));
    QCOMPARE(b.disks->read(QStringLiteral("EXTRA/A001/CLIPS/C001.mov")), b.card->read(QStringLiteral("CLIPS/C001.mov")));
    QVERIFY(b.store->card(id)->readyToFormat(2));
}

void TestCopyTo::cancelWhileWaitingForTheDisks()
{
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    const QSet<TaskResource> extra = disksAt(*b.probe, b.disks->path("EXTRA"));
    JobRecord holder(JobKind::report, QStringLiteral("autre"), {});
    bool held = false;
    b.center->gate().acquire(extra, &holder, [&held](bool granted) { held = granted; });
    QTRY_VERIFY(held);

    b.center->schedule(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")), {}, {});
    WorkflowRun *run = b.center->runs().first();
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QTRY_COMPARE(job->detail(), QStringLiteral("en file : EXTRA occupé"));
    b.center->abort(run, job);
    QTRY_VERIFY(!run->isActive());
    QCOMPARE(job->state(), JobState::cancelled);
    QVERIFY(!b.disks->exists(QStringLiteral("EXTRA/A001")));
    QCOMPARE(b.store->card(id)->destinationPaths.size(), 2);
    for (const TaskResource &r : disksAt(*b.probe, b.disks->path("RAID1")))
        QCOMPARE(b.center->gate().holders(r), 0);
    b.center->gate().release(extra);
}

void TestCopyTo::cancelWhileCopying()
{
    // The job controls raise the job's flag; the copy's own engine stops on
    // it and nothing is recorded.
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    b.center->schedule(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")), {}, {});
    WorkflowRun *run = b.center->runs().first();
    JobRecord *job = run->firstJob(JobKind::copyTo);
    const int toasts = int(b.toasts->toasts().size());
    connect(job, &JobRecord::changed, this, [this, run, job] {
        if (job->state() == JobState::running && !job->cancelRequested)
            m_bench->center->abort(run, job);
    });
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 10000);
    QCOMPARE(job->state(), JobState::cancelled);
    QVERIFY(job->finished());
    QCOMPARE(b.store->card(id)->destinationPaths.size(), 2);
    QCOMPARE(b.toasts->toasts().size(), toasts);
    for (const QString &d : {QStringLiteral("RAID1"), QStringLiteral("EXTRA")})
        for (const TaskResource &r : disksAt(*b.probe, b.disks->path(d)))
            QCOMPARE(b.center->gate().holders(r), 0);
}

// A card holding a history of its own (a folder sealed by another tool):
// that history is the card's content, and an extra copy holds it as the
// first copies do, the history going on below the new folder. Only the
// history of the copy it reads from (the folder's own "ascmhl") is left
// out; the copy read keeps its count.
void TestCopyTo::extraCopyOfACardHoldingItsOwnHistory()
{
    FollowUpBench &b = *m_bench;
    b.card->addFile(QStringLiteral("PRIVATE/M4ROOT/C0001.MP4"), QByteArray("abc"));
    // The camera's empty folders are part of the card.
    b.card->addDir(QStringLiteral("PRIVATE/M4ROOT/SUB/empty"));
    b.card->addDir(QStringLiteral("DCIM"));
    QVERIFY(writeHandHistory(
        b.card->path(QStringLiteral("PRIVATE")),
        {{QStringLiteral("0001_PRIVATE_x.mhl"),
          handManifest({{QStringLiteral("M4ROOT/C0001.MP4"), {{QStringLiteral("xxh64"), QStringLiteral("44bc2cf5ad770999")}}}})}}));
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    QVERIFY(b.store->card(id)->readyToFormat(2));

    const QString extra = b.disks->path("EXTRA");
    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(extra));
    QVERIFY(run);
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + '\n' + job->errors().join('\n')));
    const CardOffload card = *b.store->card(id);
    QVERIFY(card.readyToFormat(2));
    for (const OffloadedFile &f : card.files)
        QVERIFY2(f.verifiedDestinations == (QList<int>{0, 1, 2}), qPrintable(f.relativePath));
    for (const Clip &c : card.clips)
        QCOMPARE(c.verifiedCopies, 3);

    // The card's own history lies below the new folder as on the card.
    const QString copy = extra + QStringLiteral("/A001");
    QCOMPARE(b.disks->read(QStringLiteral("EXTRA/A001/PRIVATE/ascmhl/0001_PRIVATE_x.mhl")),
             b.card->read(QStringLiteral("PRIVATE/ascmhl/0001_PRIVATE_x.mhl")));
    QCOMPARE(b.disks->read(QStringLiteral("EXTRA/A001/PRIVATE/M4ROOT/C0001.MP4")), QByteArray("abc"));
    QCOMPARE(b.disks->read(QStringLiteral("EXTRA/A001/PRIVATE/ascmhl/ascmhl_chain.xml")),
             b.card->read(QStringLiteral("PRIVATE/ascmhl/ascmhl_chain.xml")));
    QVERIFY(MHLVerifier::verify(copy, 1 << 20).clean());
    // Every folder of the card on every copy, the extra one included, dated
    // as on the card.
    for (const QString &folder : card.destinationPaths)
        for (const QString &empty : {QStringLiteral("PRIVATE/M4ROOT/SUB/empty"), QStringLiteral("PRIVATE/M4ROOT/SUB"),
                                     QStringLiteral("DCIM")}) {
            const QFileInfo there(folder + QLatin1Char('/') + empty);
            QVERIFY2(there.isDir(), qPrintable(there.filePath()));
            QCOMPARE(there.lastModified(), QFileInfo(b.card->path(empty)).lastModified());
        }
    // A re-verification finds the three copies whole: the clips, and the
    // clip, generation and chain of the card's history.
    const int files = int(FollowUpBench::clipNames().size()) + 3;
    QCOMPARE(b.scheduleAndWait(id, true)->firstJob(JobKind::reverify)->detail(),
             QString::number(3 * files) + QStringLiteral(" fichiers identiques sur 3 copie(s)"));

    const AscMhlTool tool;
    if (!tool.found())
        QSKIP(qPrintable(tool.missing()));
    const QString refusal = tool.refusalOf(card.destinationPaths);
    QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
}

// A card sealed at its root, offloaded, then copied once more while it is
// out (read from a copy proven whole): the extra copy holds the card's files
// and a history of its own, without the card's generations. A later
// re-verification reads on it what was put there, and finds it whole.
void TestCopyTo::extraCopyOfACardSealedAtItsRootMadeFromACopy()
{
    FollowUpBench &b = *m_bench;
    b.card->addFile(QStringLiteral("M4ROOT/C0001.MP4"), QByteArray("abc"));
    QVERIFY(writeHandHistory(
        b.card->root(),
        {{QStringLiteral("0001_CARD_x.mhl"),
          handManifest({{QStringLiteral("M4ROOT/C0001.MP4"), {{QStringLiteral("xxh64"), QStringLiteral("44bc2cf5ad770999")}}}})}}));
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    QVERIFY(b.store->card(id)->readyToFormat(2));

    const QString out = b.card->root() + QStringLiteral("-retiree");
    QVERIFY(QDir().rename(b.card->root(), out));
    const auto putBack = qScopeGuard([&] { QDir().rename(out, b.card->root()); });
    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    QVERIFY(run);
    JobRecord *copy = run->firstJob(JobKind::copyTo);
    QVERIFY2(copy->state() == JobState::complete, qPrintable(copy->detail() + '\n' + copy->errors().join('\n')));

    run = b.scheduleAndWait(id, true);
    QVERIFY(run);
    JobRecord *reverify = run->firstJob(JobKind::reverify);
    QVERIFY2(reverify->state() == JobState::complete,
             qPrintable(reverify->detail() + '\n' + reverify->errors().join('\n')));
    const CardOffload card = *b.store->card(id);
    QVERIFY(card.readyToFormat(2));
    for (const OffloadedFile &f : card.files) {
        QVERIFY2(f.verifiedDestinations.mid(0, 2) == (QList<int>{0, 1}), qPrintable(f.relativePath));
        if (const std::optional<CopyProof> onExtra = f.proofOn(2))
            QVERIFY2(onExtra->proves(), qPrintable(f.relativePath + QStringLiteral(" on the extra copy")));
    }
}

// A card whose own history (in a folder of the card) lists a clip renamed
// since: no copy of it is whole, the extra one no more than the others. The
// copy is refused with no file failed; its journal line says why, and what
// follows it names the file, as the card's verdict does.
void TestCopyTo::refusedExtraCopySaysWhy()
{
    FollowUpBench &b = *m_bench;
    b.card->addFile(QStringLiteral("PRIVATE/M4ROOT/C0101.MP4"), QByteArray("abc"));
    QVERIFY(writeHandHistory(
        b.card->path(QStringLiteral("PRIVATE")),
        {{QStringLiteral("0001_PRIVATE_x.mhl"),
          handManifest({{QStringLiteral("M4ROOT/C0001.MP4"), {{QStringLiteral("xxh64"), QStringLiteral("44bc2cf5ad770999")}}}})}}));
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    QVERIFY(!b.store->card(id)->readyToFormat(2));

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    QVERIFY(run);
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QCOMPARE(job->state(), JobState::failed);
    QVERIFY2(!job->errors().isEmpty(), qPrintable(job->detail()));
    QCOMPARE(job->detail(), QString::number(job->errors().size()) + QStringLiteral(" erreur(s) : copie non ajoutée"));
    const QStringList errors = journal(QStringLiteral("ERROR"));
    const qsizetype at = errors.indexOf(QStringLiteral("A001 · copie supplémentaire : ") + job->detail());
    QVERIFY2(at >= 0, qPrintable(errors.join('\n')));
    QVERIFY2(at + 1 < errors.size() && errors.at(at + 1).startsWith(QStringLiteral("  "))
                 && errors.at(at + 1).contains(QStringLiteral("PRIVATE/M4ROOT/C0001.MP4")),
             qPrintable(errors.join('\n')));
    QVERIFY(!b.store->card(id)->readyToFormat(2));
}

RAVESK_TEST_MAIN(TestCopyTo)
#include "tst_copyto.moc"
