#include "TestMain.h"
#include "FollowUpFixture.h"

#include "AscMhlTool.h"
#include "CardTree.h"
#include "HandHistory.h"

#include "engine/ASCMHL.h"
#include "engine/FileHasher.h"
#include "engine/MHLParser.h"
#include "engine/MHLVerifier.h"
#include "workflow/CardReview.h"

#include <QDir>

using namespace ravesk;
using namespace ravesk::test;

class TestReverify : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_bench = std::make_unique<FollowUpBench>(); }
    void cleanup() { m_bench.reset(); }
    void identicalCopies();
    void cardHoldingItsOwnHistory();
    void cardChangedSinceItsOwnSealing();
    void historyFilesOfTheCardAreContent_data();
    void historyFilesOfTheCardAreContent();
    void damagedSecondCopy_data();
    void damagedSecondCopy();
    void extraCopyAfterDamage();
    void historyMissingOrShort_data();
    void historyMissingOrShort();
    void cancelWhileWaitingForTheDisk();
    void relaunchSealsAConflictCopyWhereItLies();
    void relaunchReadsEarlierCopiesAgain();
    void relaunchThatCannotStartKeepsTheProofs_data();
    void relaunchThatCannotStartKeepsTheProofs();
    void copyTheCheckCannotVouchFor_data();
    void copyTheCheckCannotVouchFor();
    void recordsOfOneCardInOneFolder_data();
    void recordsOfOneCardInOneFolder();
    void aDiskChangedDuringTheCopyHoldsNothing_data();
    void aDiskChangedDuringTheCopyHoldsNothing();
    void copiesOfAFileNotSecured_data();
    void copiesOfAFileNotSecured();
    void aFolderOffItsDiskTakesNoCopy_data();
    void aFolderOffItsDiskTakesNoCopy();
    void aDiskBelowTheProductionsFolder();

private:
    std::unique_ptr<FollowUpBench> m_bench;
};

void TestReverify::identicalCopies()
{
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    const int toastsBefore = int(b.toasts->toasts().size());
    WorkflowRun *run = b.scheduleAndWait(id, true);
    QVERIFY(run);
    JobRecord *job = run->firstJob(JobKind::reverify);
    QCOMPARE(job->state(), JobState::complete);
    const int files = int(FollowUpBench::clipNames().size());
    QCOMPARE(job->detail(), QString::number(2 * files) + QStringLiteral(" fichiers identiques sur 2 copie(s)"));
    QCOMPARE(job->progress(), 1.0);
    // The count the job's line shows beside that detail: every file read.
    QCOMPARE(job->total(), files);
    QCOMPARE(job->done(), files);
    QVERIFY(job->errors().isEmpty());
    QVERIFY(job->started() && job->finished());
    QCOMPARE(b.toasts->toasts().size(), toastsBefore);
    QVERIFY(journal(QStringLiteral("OK")).contains(QStringLiteral("A001 · relecture : ") + job->detail()));
    for (const TaskResource &r : disksAt(*b.probe, b.disks->path("RAID1")))
        QCOMPARE(b.center->gate().holders(r), 0);
}

// A folder of the card sealed by another tool: that history is the card's
// content, copied as it is (no generation is added to it on the copies),
// and a re-verification reads its files like any other, against the card.
void TestReverify::cardHoldingItsOwnHistory()
{
    FollowUpBench &b = *m_bench;
    b.card->addFile(QStringLiteral("PRIVATE/M4ROOT/C0001.MP4"), QByteArray("abc"));
    QVERIFY(ravesk::test::writeHandHistory(
        b.card->path(QStringLiteral("PRIVATE")),
        {{QStringLiteral("0001_PRIVATE_x.mhl"),
          ravesk::test::handManifest({{QStringLiteral("M4ROOT/C0001.MP4"),
                                       {{QStringLiteral("xxh64"), QStringLiteral("44bc2cf5ad770999")}}}})}}));
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    for (int i = 0; i < 2; ++i)
        for (const QString &name : {QStringLiteral("PRIVATE/ascmhl/0001_PRIVATE_x.mhl"),
                                    QStringLiteral("PRIVATE/ascmhl/ascmhl_chain.xml")})
            QCOMPARE(CardTree(b.copy(id, i)).read(name), b.card->read(name));
    WorkflowRun *run = b.scheduleAndWait(id, true);
    QVERIFY(run);
    JobRecord *job = run->firstJob(JobKind::reverify);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->errors().join(QLatin1Char('\n'))));
    // The clip, the generation and the chain of the card's history.
    const int files = int(FollowUpBench::clipNames().size()) + 3;
    QCOMPARE(job->detail(), QString::number(2 * files) + QStringLiteral(" fichiers identiques sur 2 copie(s)"));
    QCOMPARE(b.store->card(id)->status, CardStatus::verified);
}

// A card sealed at its root by another tool in another format, one of its
// clips rewritten since (the history kept): the copies hold the card as it
// is, the station's generation goes on from the card's in its own format,
// and the first value still names other bytes. Found by the shoot-day
// oracle: the card was called ready while the reference tool refused both
// copies (exit 11, hash mismatch).
void TestReverify::cardChangedSinceItsOwnSealing()
{
    FollowUpBench &b = *m_bench;
    b.card->addFile(QStringLiteral("M4ROOT/C0001.MP4"), QByteArray("abd"));
    QVERIFY(ravesk::test::writeHandHistory(
        b.card->root(),
        {{QStringLiteral("0001_CARD_x.mhl"),
          ravesk::test::handManifest({{QStringLiteral("M4ROOT/C0001.MP4"),
                                       {{QStringLiteral("md5"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72")}}}})}}));
    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));
    const std::optional<CardOffload> card = b.store->card(run->cardID);
    QVERIFY(card);
    QVERIFY(!card->readyToFormat(2));
    for (const OffloadedFile &f : card->files)
        if (f.relativePath == QLatin1String("M4ROOT/C0001.MP4"))
            QCOMPARE(f.verifiedDestinations, QList<int>{});
}

void TestReverify::historyFilesOfTheCardAreContent_data()
{
    // On the second copy, after the offload ("-": removed; "+": another
    // file stood at that name before the offload).
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QStringList>("lost"); // the files that then no longer count there
    QTest::newRow("a generation of the card's history")
        << "PRIVATE/ascmhl/0001_PRIVATE_x.mhl" << QStringList{"PRIVATE/ascmhl/0001_PRIVATE_x.mhl"};
    QTest::newRow("the chain of the card's history")
        << "PRIVATE/ascmhl/ascmhl_chain.xml" << QStringList{"PRIVATE/ascmhl/ascmhl_chain.xml"};
    QTest::newRow("a plain folder named ascmhl") << "DOCS/ascmhl/plan.bin" << QStringList{"DOCS/ascmhl/plan.bin"};
    // The card sealed at its root: its generations stand on each copy at
    // their own path, and the copy's history goes on from them (its chain
    // with them). Found by the shoot-day oracle: both kept their proofs.
    // That history is then the copy's own, no longer whole: no reader takes
    // the copy for sealed, and none of its files counts there ("*").
    const QStringList root{"ascmhl/0001_CARD_x.mhl", "ascmhl/ascmhl_chain.xml"};
    QTest::newRow("a generation of the card's root history") << "ascmhl/0001_CARD_x.mhl" << QStringList{"*"};
    QTest::newRow("a generation of the card's root history, removed") << "-ascmhl/0001_CARD_x.mhl" << QStringList{"*"};
    QTest::newRow("the chain the copy's history went on with, removed") << "-ascmhl/ascmhl_chain.xml"
                                                                        << QStringList{"*"};
    // Where the second copy's folder held another history, the card's lies
    // beside it ("<name>.carte") and is read there.
    QTest::newRow("a generation of the card's root history kept beside another")
        << "ascmhl/0001_CARD_x.mhl.carte" << root.mid(0, 1);
    // Where that name was taken, the copy went to a conflict name
    // ("…_VN2.carte"): it proves nothing, there as anywhere.
    QTest::newRow("a generation of the card's root history beside another, its name taken")
        << "+ascmhl/0001_CARD_x.mhl.carte" << root.mid(0, 1);
}

// Only the destination's own history at its root is the writer's: every
// other file named or inside "ascmhl" is a file of the card, and a copy
// that no longer holds it as the card does no longer counts.
void TestReverify::historyFilesOfTheCardAreContent()
{
    QFETCH(QString, changed);
    QFETCH(QStringList, lost);
    FollowUpBench &b = *m_bench;
    const bool removed = changed.startsWith(QLatin1Char('-'));
    const bool taken = changed.startsWith(QLatin1Char('+'));
    if (removed || taken)
        changed.remove(0, 1);
    b.card->addFile(QStringLiteral("PRIVATE/M4ROOT/C0001.MP4"), QByteArray("abc"));
    const auto listed = ravesk::test::handManifest(
        {{QStringLiteral("M4ROOT/C0001.MP4"), {{QStringLiteral("xxh64"), QStringLiteral("44bc2cf5ad770999")}}}});
    if (changed.startsWith(QLatin1String("ascmhl/"))) {
        b.card->addFile(QStringLiteral("M4ROOT/C0001.MP4"), QByteArray("abc"));
        QVERIFY(ravesk::test::writeHandHistory(b.card->root(), {{QStringLiteral("0001_CARD_x.mhl"), listed}}));
        if (changed.endsWith(QLatin1String(".carte"))) {
            const QString folder = b.disks->addDir(QStringLiteral("RAID2/A001"));
            QVERIFY(ravesk::test::writeHandHistory(
                folder, {{QStringLiteral("0001_AUTRE_y.mhl"), ravesk::test::handManifest({})}}));
            if (taken)
                b.disks->addFile(QStringLiteral("RAID2/A001/") + changed, QByteArray("autre"));
        }
    } else {
        b.card->addFile(QStringLiteral("DOCS/ascmhl/plan.bin"), 5000, 9);
        QVERIFY(ravesk::test::writeHandHistory(b.card->path(QStringLiteral("PRIVATE")),
                                               {{QStringLiteral("0001_PRIVATE_x.mhl"), listed}}));
    }
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    if (taken) {
        const CardOffload offloaded = *b.store->card(id);
        QVERIFY(!offloaded.readyToFormat(2));
        const auto generation = std::find_if(offloaded.files.cbegin(), offloaded.files.cend(),
                                             [&](const OffloadedFile &f) { return changed.startsWith(f.relativePath); });
        QVERIFY(generation != offloaded.files.cend());
        QCOMPARE(generation->pathOn(1), QStringLiteral("ascmhl/0001_CARD_x.mhl_VN2.carte"));
    } else {
        QVERIFY(b.store->card(id)->readyToFormat(2));
        QFile f(b.copy(id, 1) + QLatin1Char('/') + changed);
        QVERIFY2(f.exists(), qPrintable(changed));
        if (removed) {
            QVERIFY(f.remove());
        } else {
            QVERIFY(f.open(QIODevice::Append));
            QCOMPARE(f.write(" "), 1);
            f.close();
        }
    }

    WorkflowRun *run = b.scheduleAndWait(id, true);
    QCOMPARE(run->firstJob(JobKind::reverify)->state(), JobState::failed);
    const CardOffload card = *b.store->card(id);
    for (const OffloadedFile &file : card.files)
        QVERIFY2(file.verifiedDestinations
                     == (lost.contains(file.relativePath) || lost == QStringList{"*"} ? QList<int>{0} : (QList<int>{0, 1})),
                 qPrintable(file.relativePath));
    QVERIFY(!card.readyToFormat(2));
    QCOMPARE(card.status, CardStatus::incomplete);
}

void TestReverify::damagedSecondCopy_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("line");
    QTest::newRow("flipped byte") << "flip" << "copie 2 : 1 fichier(s) différent(s)";
    QTest::newRow("deleted file") << "delete" << "copie 2 : 1 fichier(s) manquant(s)";
    QTest::newRow("both") << "both" << "copie 2 : 1 fichier(s) différent(s) · copie 2 : 1 fichier(s) manquant(s)";
}

// A copy found different or gone no longer counts: the file loses it, its
// clip's count drops, the card is to be reviewed with the finding, saved;
// a later check proves again only the copies it reads whole.
void TestReverify::damagedSecondCopy()
{
    QFETCH(QString, damage);
    QFETCH(QString, line);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    QVERIFY(b.store->card(id)->readyToFormat(2));
    const QString copy2 = b.copy(id, 1);
    QStringList hurt;
    if (damage != QLatin1String("delete")) {
        flipByte(copy2 + QStringLiteral("/CLIPS/C002.mov"));
        hurt.append(QStringLiteral("CLIPS/C002.mov"));
    }
    if (damage != QLatin1String("flip")) {
        QVERIFY(QFile::remove(copy2 + QStringLiteral("/CLIPS/C003.mov")));
        hurt.append(QStringLiteral("CLIPS/C003.mov"));
    }

    WorkflowRun *run = b.scheduleAndWait(id, true);
    JobRecord *job = run->firstJob(JobKind::reverify);
    QCOMPARE(job->state(), JobState::failed);
    QCOMPARE(job->detail(), line);
    QCOMPARE(job->errors(), line.split(QStringLiteral(" · ")));
    QCOMPARE(b.lastToast(), QStringLiteral("À revoir"));
    const QStringList errors = journal(QStringLiteral("ERROR"));
    QVERIFY(errors.contains(QStringLiteral("A001 · relecture : ") + line));
    QVERIFY2(errors.contains(QStringLiteral("A001 : à revoir — ") + QString::number(hurt.size())
                             + QStringLiteral(" fichier(s) perdent une copie vérifiée. Ne pas formater.")),
             qPrintable(errors.join('\n')));

    const auto check = [&](const CardOffload &card, const QStringList &damaged) {
        for (const OffloadedFile &f : card.files)
            QCOMPARE(f.verifiedDestinations, damaged.contains(f.relativePath) ? QList<int>{0} : (QList<int>{0, 1}));
        for (const Clip &c : card.clips)
            QCOMPARE(c.verifiedCopies, damaged.contains(c.files.value(0)) ? 1 : 2);
    };
    // The card keeps proofs, not sentences: what it says is derived, and
    // names each file and the copy that no longer counts.
    const QStringList names{QStringLiteral("RAID1"), QStringLiteral("RAID2")};
    QStringList said;
    if (hurt.contains(QStringLiteral("CLIPS/C002.mov")))
        said.append(QStringLiteral("CLIPS/C002.mov : copie 2 (RAID2) différente de la carte"));
    if (hurt.contains(QStringLiteral("CLIPS/C003.mov")))
        said.append(QStringLiteral("CLIPS/C003.mov : copie 2 (RAID2) absente"));
    CardOffload card = *b.store->card(id);
    check(card, hurt);
    QCOMPARE(card.status, CardStatus::incomplete);
    QCOMPARE(card.errors, QStringList());
    QCOMPARE(CardReview::lines(card, 2, names), said);
    for (const QString &l : said)
        QVERIFY2(errors.contains(QStringLiteral("A001 : ") + l), qPrintable(errors.join('\n')));
    QVERIFY(!card.readyToFormat(2));
    // The library file says the same.
    QTRY_VERIFY_WITH_TIMEOUT(!b.store->savePending(), 5000);
    const std::optional<CardOffload> saved = b.cardOnDisk(id);
    QVERIFY(saved);
    QCOMPARE(saved->status, CardStatus::incomplete);
    QCOMPARE(saved->files.size(), card.files.size());
    for (qsizetype i = 0; i < card.files.size(); ++i)
        QCOMPARE(saved->files.at(i).proofs, card.files.at(i).proofs);
    check(*saved, hurt);

    // The flipped file is put right; a deleted one stays gone. Only what
    // the next check reads whole counts again.
    if (hurt.contains(QStringLiteral("CLIPS/C002.mov")))
        flipByte(copy2 + QStringLiteral("/CLIPS/C002.mov"));
    hurt.removeAll(QStringLiteral("CLIPS/C002.mov"));
    run = b.scheduleAndWait(id, true);
    job = run->firstJob(JobKind::reverify);
    card = *b.store->card(id);
    check(card, hurt);
    if (hurt.isEmpty()) {
        QCOMPARE(job->state(), JobState::complete);
        QCOMPARE(card.status, CardStatus::verified);
        QVERIFY(card.errors.isEmpty());
        QVERIFY(card.readyToFormat(2));
        QVERIFY(journal(QStringLiteral("OK"))
                    .contains(QStringLiteral("A001 : copies relues identiques, la carte n'est plus à revoir.")));
    } else {
        QCOMPARE(job->state(), JobState::failed);
        QCOMPARE(card.status, CardStatus::incomplete);
        QCOMPARE(CardReview::lines(card, 2, names), QStringList{QStringLiteral("CLIPS/C003.mov : copie 2 (RAID2) absente")});
        QVERIFY(!card.readyToFormat(2));
    }
}

// A card under review after a re-verification: an extra copy that leaves
// every file on two disks without the damaged copy makes it ready again.
void TestReverify::extraCopyAfterDamage()
{
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    flipByte(b.copy(id, 1) + QStringLiteral("/CLIPS/C002.mov"));
    b.scheduleAndWait(id, true);
    QCOMPARE(b.store->card(id)->status, CardStatus::incomplete);

    WorkflowRun *run = b.scheduleAndWait(id, false, QUrl::fromLocalFile(b.disks->path("EXTRA")));
    JobRecord *job = run->firstJob(JobKind::copyTo);
    QVERIFY2(job->state() == JobState::complete, qPrintable(job->detail() + job->errors().join('\n')));
    const CardOffload card = *b.store->card(id);
    QCOMPARE(card.status, CardStatus::verified);
    QVERIFY(card.errors.isEmpty());
    QVERIFY(card.readyToFormat(2));
    for (const OffloadedFile &f : card.files)
        QCOMPARE(f.verifiedDestinations,
                 f.relativePath == QLatin1String("CLIPS/C002.mov") ? (QList<int>{0, 2}) : (QList<int>{0, 1, 2}));
}

void TestReverify::historyMissingOrShort_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("first copy without history") << "noHistory";
    QTest::newRow("history lists fewer files than the card") << "shortHistory";
    QTest::newRow("history only in a format the card did not record") << "otherFormat";
}

// A history that cannot vouch for a card file is no proof either way: the
// file is read on its own against the card's checksum, and the job says
// what is wrong with the seal. Only what was read counts.
void TestReverify::historyMissingOrShort()
{
    QFETCH(QString, fault);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    const int files = int(FollowUpBench::clipNames().size());
    QStringList expected;
    bool ready = true;
    if (fault == QLatin1String("noHistory")) {
        QVERIFY(QDir(b.copy(id, 0) + QStringLiteral("/ascmhl")).removeRecursively());
    } else if (fault == QLatin1String("otherFormat")) {
        // Copy 1's history is rewritten by another tool in XXH128 only: its
        // files match that record, which proves nothing about the card's own
        // checksums (xxHash64).
        QVERIFY(QDir(b.copy(id, 0) + QStringLiteral("/ascmhl")).removeRecursively());
        QList<ravesk::test::HandListed> listed;
        const CardOffload offloaded = *b.store->card(id);
        for (const OffloadedFile &f : offloaded.files)
            listed.append({f.relativePath,
                           {{QStringLiteral("xxh128"),
                             FileHasher::hash(b.copy(id, 0) + QLatin1Char('/') + f.relativePath, HashFormat::xxh128, 1 << 20)}}});
        QVERIFY(ravesk::test::writeHandHistory(b.copy(id, 0), {{QStringLiteral("0001_x.mhl"), ravesk::test::handManifest(listed)}}));
        // Each card file is read apart, against the card.
        expected.append(QStringLiteral("copie 1 : l'historique ASC MHL ne couvre pas ") + QString::number(files)
                        + QStringLiteral(" fichier(s) de la carte, relus un à un"));
    } else {
        // The card secured a file that neither history lists nor either
        // copy holds: neither copy may count it.
        b.store->updateCard(id, [](CardOffload &c) {
            OffloadedFile extra = c.files.first();
            extra.relativePath = QStringLiteral("CLIPS/C009.mov");
            c.files.append(extra);
        });
        for (int i = 1; i <= 2; ++i)
            expected << QStringLiteral("copie ") + QString::number(i) + QStringLiteral(" : 1 fichier(s) manquant(s)")
                     << QStringLiteral("copie ") + QString::number(i)
                            + QStringLiteral(" : l'historique ASC MHL ne couvre pas 1 fichier(s) de la carte, relus un à un");
        ready = false;
    }

    WorkflowRun *run = b.scheduleAndWait(id, true);
    JobRecord *job = run->firstJob(JobKind::reverify);
    QCOMPARE(job->state(), JobState::failed);
    if (fault == QLatin1String("noHistory")) {
        // The first copy's line comes first; the second copy was still read.
        QCOMPARE(job->errors().size(), 1);
        QVERIFY2(job->errors().first().startsWith(QStringLiteral("copie 1 : ")), qPrintable(job->errors().first()));
        QCOMPARE(job->total(), files);
    } else {
        QCOMPARE(job->errors(), expected);
    }
    const CardOffload card = *b.store->card(id);
    QCOMPARE(card.readyToFormat(2), ready);
    QCOMPARE(b.lastToast(), ready ? QStringLiteral("Relecture") : QStringLiteral("À revoir"));
}

void TestReverify::copyTheCheckCannotVouchFor_data()
{
    QTest::addColumn<QString>("fault"); // done to the second copy after the offload
    QTest::addColumn<QStringList>("lost"); // card files that lose the second copy
    QTest::addColumn<QString>("said");     // the card's line about them
    QTest::newRow("no history, a byte changed")
        << "noHistory" << QStringList{"CLIPS/C001.mov"} << "CLIPS/C001.mov : copie 2 (RAID2) différente de la carte";
    QTest::newRow("history rebuilt over a byte changed")
        << "rebuilt" << QStringList{"CLIPS/C001.mov"} << "CLIPS/C001.mov : copie 2 (RAID2) différente de la carte";
    QTest::newRow("history rebuilt with another checksum for good bytes")
        << "misrecorded" << QStringList{"CLIPS/C001.mov"}
        << "CLIPS/C001.mov : copie 2 (RAID2) dont l'historique ASC MHL ne porte pas la somme de la carte";
    QTest::newRow("made of links to the first copy, history gone")
        << "links" << FollowUpBench::clipNames().replaceInStrings(QRegularExpression("^"), "CLIPS/")
        << "copie 2 (RAID2) absente pour 4 fichiers : CLIPS/C001.mov, CLIPS/C002.mov, CLIPS/C003.mov, …";
    QTest::newRow("its disk not mounted")
        << "awaiting" << FollowUpBench::clipNames().replaceInStrings(QRegularExpression("^"), "CLIPS/")
        << "copie 2 (RAID2) sur un disque absent pour 4 fichiers : CLIPS/C001.mov, CLIPS/C002.mov, CLIPS/C003.mov, …";
}

// A re-verification counts a copy only where it read the bytes and they are
// the card's: a copy it cannot check against its history is read on its
// own, a history that agrees with changed bytes is no proof, and a copy
// whose disk is not there is not read at all. Each loses its count, and the
// card says which file, on which copy.
void TestReverify::copyTheCheckCannotVouchFor()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, lost);
    QFETCH(QString, said);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    const QString copy2 = b.copy(id, 1);
    if (fault == QLatin1String("noHistory")) {
        QVERIFY(QDir(copy2 + QStringLiteral("/ascmhl")).removeRecursively());
        flipByte(copy2 + QStringLiteral("/CLIPS/C001.mov"));
    } else if (fault == QLatin1String("rebuilt") || fault == QLatin1String("misrecorded")) {
        // As a tool that seals what it finds would: a history made anew of
        // the folder as it is now (or, by hand, of a wrong checksum).
        if (fault == QLatin1String("rebuilt"))
            flipByte(copy2 + QStringLiteral("/CLIPS/C001.mov"));
        QVERIFY(QDir(copy2 + QStringLiteral("/ascmhl")).removeRecursively());
        QList<ASCMHL::Entry> entries;
        for (const QString &name : FollowUpBench::clipNames()) {
            const QString path = copy2 + QStringLiteral("/CLIPS/") + name;
            QString sum = FileHasher::hash(path, HashAlgorithm::xxh64, 1 << 20);
            if (fault == QLatin1String("misrecorded") && name == QLatin1String("C001.mov"))
                sum = QStringLiteral("0123456789abcdef");
            entries.append({QStringLiteral("CLIPS/") + name, QFileInfo(path).size(), std::nullopt, sum});
        }
        ASCMHL::writeGeneration(copy2, entries, HashAlgorithm::xxh64, MHLCreator{}, {},
                                QDateTime::currentDateTimeUtc().addSecs(60));
        QCOMPARE(MHLVerifier::verify(copy2, 1 << 20).clean(), fault == QLatin1String("rebuilt"));
    } else if (fault == QLatin1String("links")) {
        // Each file of the second copy a link to the first copy's: the
        // bytes lie on one disk.
        QVERIFY(QDir(copy2 + QStringLiteral("/ascmhl")).removeRecursively());
        for (const QString &name : FollowUpBench::clipNames()) {
            const QString path = copy2 + QStringLiteral("/CLIPS/") + name;
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::link(b.copy(id, 0) + QStringLiteral("/CLIPS/") + name, path));
        }
    } else {
        b.probe->setAwaitsDisk(b.disks->path("RAID2"), true);
    }

    WorkflowRun *run = b.scheduleAndWait(id, true);
    QCOMPARE(run->firstJob(JobKind::reverify)->state(), JobState::failed);
    const CardOffload card = *b.store->card(id);
    for (const OffloadedFile &f : card.files)
        QCOMPARE(f.verifiedDestinations, lost.contains(f.relativePath) ? QList<int>{0} : (QList<int>{0, 1}));
    QCOMPARE(card.status, CardStatus::incomplete);
    QVERIFY(!card.readyToFormat(2));
    QCOMPARE(CardReview::lines(card, 2, {QStringLiteral("RAID1"), QStringLiteral("RAID2")}), QStringList{said});
    QVERIFY2(journal(QStringLiteral("ERROR")).contains(QStringLiteral("A001 : ") + said),
             qPrintable(journal(QStringLiteral("ERROR")).join('\n')));
    QCOMPARE(b.lastToast(), QStringLiteral("À revoir"));
}

void TestReverify::cancelWhileWaitingForTheDisk()
{
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    // Another job holds the first copy's disk.
    const QSet<TaskResource> raid1 = disksAt(*b.probe, b.disks->path("RAID1"));
    JobRecord holder(JobKind::report, QStringLiteral("autre"), {});
    bool held = false;
    b.center->gate().acquire(raid1, &holder, [&held](bool granted) { held = granted; });
    QTRY_VERIFY(held);

    b.center->schedule(id, true, std::nullopt, {}, {});
    WorkflowRun *run = b.center->runs().first();
    JobRecord *job = run->firstJob(JobKind::reverify);
    QTRY_VERIFY(job->detail().startsWith(QStringLiteral("en file : ")));
    QCOMPARE(job->state(), JobState::waiting);
    b.center->abort(run, job);
    QTRY_VERIFY(!run->isActive());
    QCOMPARE(job->state(), JobState::cancelled);
    QVERIFY(job->finished());
    QCOMPARE(job->total(), 0); // nothing was read
    for (const TaskResource &r : raid1)
        QCOMPARE(b.center->gate().holders(r), 1);
    b.center->gate().release(raid1);
}

void TestReverify::relaunchSealsAConflictCopyWhereItLies()
{
    // A relaunch over a conflict copy: a copy beside another file of that
    // name counts for nothing. The history lists it where it lies, as what
    // is on the disk, but never names the other file at the card's path as
    // the card's, so no later re-verification finds it different.
    CardTree card, d1;
    card.addFile(QStringLiteral("A.MOV"), 20'000, 1);
    card.addFile(QStringLiteral("B.MOV"), 3'000, 2);
    d1.addFile(QStringLiteral("A.MOV"), 20'000, 7); // an older take
    OffloadRequest request;
    request.sourceRoot = card.root();
    request.destinations = {d1.root()};
    request.verifySource = false;
    const OffloadOutcome first = OffloadEngine().run(request);
    QCOMPARE(first.files.first().status, FileStatus::conflictKept);
    QCOMPARE(first.files.first().pathOn(0), QStringLiteral("A_VN2.MOV"));
    request.skip = first.files;
    const OffloadOutcome again = OffloadEngine().run(request);
    QVERIFY(again.errors.isEmpty());
    QCOMPARE(again.mhlFiles.size(), 1);
    const MHLCheckResult r = MHLVerifier::verify(d1.root(), 1 << 20);
    QCOMPARE(r.generations, 2);
    QVERIFY2(r.mismatched.isEmpty(), qPrintable(r.mismatched.join(QLatin1Char(','))));
    QVERIFY(r.missing.isEmpty());
    QCOMPARE(r.ok, 3); // B.MOV, and the copy of each attempt under its conflict name
    for (const QString &name : QDir(d1.path(QStringLiteral("ascmhl"))).entryList({QStringLiteral("*.mhl")})) {
        const QByteArray generation = d1.read(QStringLiteral("ascmhl/") + name);
        QVERIFY2(!generation.contains(">A.MOV<"), generation.constData());
    }
    QCOMPARE(again.files.first().verifiedDestinations, QList<int>{});
}

// "Relancer" after a first attempt that failed on one file: a copy that
// attempt proved, changed since with its size kept, is read again from its
// disk and found different. The card's name gets the card's bytes again, the
// changed copy is kept aside under a name that says so, and a new generation
// records both: every later reader, the reference tool among them, finds the
// copy whole.
void TestReverify::relaunchReadsEarlierCopiesAgain()
{
    FollowUpBench &b = *m_bench;
    WorkflowRun *run = b.offloadWithOneFileFailing();
    QVERIFY(run);
    const QUuid id = run->cardID;
    const QList<OffloadedFile> files = b.store->card(run->cardID)->files;
    const OffloadedFile earlier = *std::find_if(files.cbegin(), files.cend(),
                                                [](const OffloadedFile &f) { return f.relativePath == "CLIPS/C002.mov"; });
    QCOMPARE(earlier.verifiedDestinations, (QList<int>{0, 1}));

    // The copy of C002.mov on RAID2 changes: 4 KiB overwritten, same size.
    const QString copy2 = b.copy(id, 1);
    const QString changed = copy2 + QStringLiteral("/CLIPS/C002.mov");
    {
        QFile f(changed);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(4096));
        QCOMPARE(f.write(QByteArray(4096, 'x')), 4096);
    }
    const QByteArray damagedBytes = CardTree(copy2).read(QStringLiteral("CLIPS/C002.mov"));

    b.center->requeue(run, run->backup());
    QVERIFY(!run->outcome());
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QVERIFY2(run->backup()->state() == JobState::complete, qPrintable(run->backup()->errors().join('\n')));
    QVERIFY(run->safeToFormat());

    // Every copy the card counts holds the card's bytes, at the card's path.
    const CardOffload card = *b.store->card(id);
    QCOMPARE(card.status, CardStatus::verified);
    QVERIFY(card.readyToFormat(2));
    for (const OffloadedFile &f : card.files)
        for (int k : f.verifiedDestinations) {
            QCOMPARE(f.pathOn(k), f.relativePath);
            QVERIFY2(CardTree(card.destinationPaths.at(k)).read(f.relativePath) == b.card->read(f.relativePath),
                     qPrintable(f.relativePath + QStringLiteral(" on copy ") + QString::number(k + 1)));
        }
    const OffloadedFile again = *std::find_if(card.files.cbegin(), card.files.cend(),
                                              [](const OffloadedFile &f) { return f.relativePath == "CLIPS/C002.mov"; });
    QCOMPARE(again.hash, earlier.hash);
    QCOMPARE(again.verifiedDestinations, (QList<int>{0, 1}));
    // The changed copy is kept, named for what it is, and the journal says so.
    QCOMPARE(CardTree(copy2).read(QStringLiteral("CLIPS/C002.mov.endommagee")), damagedBytes);
    QVERIFY(std::any_of(card.warnings.cbegin(), card.warnings.cend(), [](const QString &w) {
        return w.startsWith(QStringLiteral("CLIPS/C002.mov : la copie de ")) && w.contains(QStringLiteral("C002.mov.endommagee"));
    }));

    // The relaunch's history on RAID2 gives the card's checksum for the
    // card's path, and the changed copy's own under its new name.
    QDir mhl(copy2 + QStringLiteral("/ascmhl"));
    const QStringList generations = mhl.entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name);
    QCOMPARE(generations.size(), 2);
    QFile newest(mhl.filePath(generations.last()));
    QVERIFY(newest.open(QIODevice::ReadOnly));
    QHash<QString, QString> listed;
    for (const MHLParser::Item &item : MHLParser::parse(&newest))
        listed.insert(item.path, item.hash);
    QCOMPARE(listed.value(QStringLiteral("CLIPS/C002.mov")), earlier.hash);
    QCOMPARE(listed.value(QStringLiteral("CLIPS/C002.mov.endommagee")),
             FileHasher::hash(changed + QStringLiteral(".endommagee"), HashAlgorithm::xxh64, 1 << 20));
    for (int k = 0; k < 2; ++k)
        QVERIFY(MHLVerifier::verify(card.destinationPaths.at(k), 1 << 20).clean());
    // A re-verification finds every copy whole.
    QCOMPARE(b.scheduleAndWait(id, true)->firstJob(JobKind::reverify)->state(), JobState::complete);

    // The reference tool verifies every destination.
    const AscMhlTool tool;
    if (!tool.found())
        QSKIP(qPrintable(tool.missing()));
    for (const QString &copy : card.destinationPaths) {
        const ToolResult v = tool.debug({QStringLiteral("verify"), copy});
        QVERIFY2(v.exitCode == 0, QByteArray(copy.toUtf8() + "\n" + v.out + v.err).constData());
        const ToolResult d = tool.run({QStringLiteral("diff"), copy});
        QVERIFY2(d.exitCode == 0, QByteArray(copy.toUtf8() + "\n" + d.out + d.err).constData());
    }
}

void TestReverify::relaunchThatCannotStartKeepsTheProofs_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("changed"); // a secured file rewritten on the card before the relaunch
    QTest::newRow("its disk not mounted") << "awaiting" << "Le disque de « RAID2 » n'est pas monté." << "";
    QTest::newRow("its disk gone") << "gone" << "RAID2 : introuvable (" << "";
    // Found by the shoot-day oracle: the copies of the file, on the disk
    // there and on the one gone, hold the bytes the card no longer has.
    QTest::newRow("its disk gone, a file changed on the card since") << "gone" << "RAID2 : introuvable ("
                                                                     << "CLIPS/C001.mov";
}

// "Relancer" when a destination's disk is not there stops before anything is
// written anywhere, as the offload would: no folder made in its place, and
// the card keeps what it had proven, file for file, but for a file the card
// no longer holds as it was secured: its copies, wherever they lie, prove
// nothing of the card's file now.
void TestReverify::relaunchThatCannotStartKeepsTheProofs()
{
    QFETCH(QString, fault);
    QFETCH(QString, line);
    QFETCH(QString, changed);
    FollowUpBench &b = *m_bench;
    WorkflowRun *run = b.offloadWithOneFileFailing();
    QVERIFY(run);
    const QUuid id = run->cardID;
    CardOffload before = *b.store->card(id);
    QCOMPARE(before.files.size(), FollowUpBench::clipNames().size());
    if (!changed.isEmpty()) {
        QVERIFY(QFile::remove(b.card->path(changed)));
        b.card->addFile(changed, QByteArray(310'000, 'x'));
        for (OffloadedFile &f : before.files) {
            if (f.relativePath != changed)
                continue;
            QVERIFY(isSecured(f.status));
            QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1}));
        }
    }
    const QString raid2 = b.disks->path("RAID2");
    if (fault == QLatin1String("awaiting"))
        b.probe->setAwaitsDisk(raid2, true);
    else
        QVERIFY(QDir(raid2).removeRecursively());
    const QStringList onRaid2Before = fault == QLatin1String("awaiting")
                                          ? QDir(raid2 + QStringLiteral("/A001/CLIPS")).entryList(QDir::Files | QDir::Hidden)
                                          : QStringList();

    b.center->requeue(run, run->backup());
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QCOMPARE(run->backup()->state(), JobState::failed);
    QVERIFY2(std::any_of(run->backup()->errors().cbegin(), run->backup()->errors().cend(),
                         [&line](const QString &e) { return e.startsWith(line); }),
             qPrintable(run->backup()->errors().join('\n')));
    // Nothing was made where the disk should be.
    if (fault == QLatin1String("awaiting"))
        QCOMPARE(QDir(raid2 + QStringLiteral("/A001/CLIPS")).entryList(QDir::Files | QDir::Hidden), onRaid2Before);
    else
        QVERIFY(!QFileInfo::exists(raid2));

    if (changed.isEmpty()) {
        checkKeptAsItWas(before, *b.store->card(id), run);
        return;
    }
    const CardOffload after = *b.store->card(id);
    checkOnlyTheChangedFileWithdrawn(before, after, changed);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(after.status, CardStatus::incomplete);
    QCOMPARE(after.copies(), 0);
    QCOMPARE(run->backup()->detail(), QStringLiteral("2 en échec"));
}

void TestReverify::recordsOfOneCardInOneFolder_data()
{
    QTest::addColumn<bool>("changedFirst"); // the card changes before the second offload, or before its relaunch
    QTest::addColumn<bool>("firstFolderOff"); // RAID1 switched off for the relaunch
    // The second offload's first attempt finds the first record's copy of
    // the changed file, which is not its own: it keeps it and puts its copy
    // beside it, counted nowhere; the first record keeps its copy.
    QTest::newRow("card changed before the second offload") << true << false;
    // Found by the shoot-day oracle: the second record's first attempt
    // proved the first record's copies as its own; its relaunch moves the
    // one that no longer holds the card aside, and the first record, still
    // "prête à formater", counted a copy that no longer stood at its path.
    QTest::newRow("card changed before the second offload's relaunch") << false << false;
    // The relaunch writes to RAID2 alone, its second folder but its
    // attempt's first: the copy it moves aside there is withdrawn from
    // RAID2, not from RAID1, whose copy nobody touched.
    QTest::newRow("relaunched with the first folder switched off") << false << true;
}

// A card offloaded whole, then again into the same folder (a second record)
// with a file failing, then relaunched, while one of its files changes on
// the card. Whatever the order, each record counts a copy only where the
// bytes it recorded stand at the file's own path.
void TestReverify::recordsOfOneCardInOneFolder()
{
    QFETCH(bool, changedFirst);
    QFETCH(bool, firstFolderOff);
    FollowUpBench &b = *m_bench;
    ScriptedConfirmation yes;
    b.center->setConfirmation(&yes);
    const QUuid first = b.offload(QStringLiteral("A001"));
    QVERIFY(!first.isNull());
    QCOMPARE(b.store->card(first)->status, CardStatus::verified);
    const QString changed = QStringLiteral("CLIPS/C002.mov");
    const auto change = [&] {
        const qint64 size = QFileInfo(b.card->path(changed)).size();
        b.card->addFile(changed, size, 77);
        QFile f(b.card->path(changed));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    };
    if (changedFirst)
        change();
    WorkflowRun *second = b.offloadWithOneFileFailing();
    QVERIFY(second);
    QVERIFY(second->cardID != first);
    if (!changedFirst)
        change();
    if (firstFolderOff) {
        Project p = b.store->project();
        p.destinations[0].enabled = false;
        b.store->setProject(p);
    }
    b.center->requeue(second, second->backup());
    QVERIFY(QTest::qWaitFor([second] { return second->outcome() && !second->isActive(); }, 30000));

    const QByteArray now = b.card->read(changed);
    for (const QUuid &id : {first, second->cardID}) {
        const CardOffload card = *b.store->card(id);
        for (const OffloadedFile &f : card.files)
            for (int k : f.verifiedDestinations) {
                const QByteArray there = CardTree(card.destinationPaths.at(k)).read(f.relativePath);
                QCOMPARE(there.size(), f.size);
                const bool theCards = f.relativePath == changed ? (id == first ? there != now : there == now) : true;
                QVERIFY2(theCards, qPrintable(f.relativePath + QStringLiteral(" on copy ") + QString::number(k + 1)));
            }
    }
    const CardOffload earlier = *b.store->card(first);
    const OffloadedFile &moved = *std::find_if(earlier.files.cbegin(), earlier.files.cend(),
                                               [&](const OffloadedFile &f) { return f.relativePath == changed; });
    if (changedFirst) {
        QCOMPARE(moved.verifiedDestinations, (QList<int>{0, 1}));
        QCOMPARE(earlier.status, CardStatus::verified);
    } else {
        // RAID1 still holds the first record's bytes when nothing wrote there.
        QCOMPARE(moved.verifiedDestinations, firstFolderOff ? QList<int>{0} : QList<int>{});
        QCOMPARE(earlier.status, CardStatus::incomplete);
        const QStringList errors = journal(QStringLiteral("ERROR"));
        const QString line = QStringLiteral("A001 : %1 copie(s) mise(s) de côté par un nouveau déchargement")
                                 .arg(firstFolderOff ? 1 : 2);
        QVERIFY2(std::any_of(errors.cbegin(), errors.cend(), [&](const QString &e) {
                     return e.startsWith(line) && e.contains(QStringLiteral("CLIPS/C002.mov"));
                 }),
                 qPrintable(errors.join(QLatin1Char('\n'))));
        // The second record holds the card's new bytes at the path.
        QCOMPARE(CardTree(b.copy(second->cardID, 1)).read(changed), now);
        if (!firstFolderOff)
            QCOMPARE(CardTree(b.copy(second->cardID, 0)).read(changed), now);
    }
}

// Offloads the card under "A001" while the second copy's disk leaves: at
// the end, another disk at its place once the engine ended; otherwise, its
// folder replaced by another once a file was proven there. The run, ended.
static WorkflowRun *offloadWhileTheSecondDiskLeaves(FollowUpBench &b, bool atTheEnd)
{
    const QString raid2 = b.disks->path("RAID2");
    const QString folder = raid2 + QStringLiteral("/A001");
    std::shared_ptr<FakeDisks> probe = b.probe;
    b.center->setEngineRunner([probe, raid2, folder, atTheEnd](OffloadEngine &engine, const OffloadRequest &request,
                                                               const WorkflowCenter::ProgressFn &progress) {
        bool swapped = false;
        const OffloadOutcome outcome = engine.run(request, [&](const OffloadProgress &p) {
            progress(p);
            if (!atTheEnd && !swapped && p.doneFiles >= 1)
                swapped = QDir().rename(folder, folder + QStringLiteral(".away")) && QDir().mkpath(folder);
        });
        if (atTheEnd)
            probe->addDrive(raid2, QStringLiteral("un autre disque"));
        return outcome;
    });
    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    if (!run || !QTest::qWaitFor([run] { return !run->isActive(); }, 30000))
        return nullptr;
    return run;
}

// The second destination's folder lies on another disk once the copy has
// ended than when it began (its disk unmounted at the very end, the folder
// below it on another one): no disk is recorded for that copy, and the card
// is not called ready on the strength of a disk nobody read. Found by the
// shoot-day oracle: the disk read at the end was counted as the copy's.
void TestReverify::aDiskChangedDuringTheCopyHoldsNothing_data()
{
    QTest::addColumn<bool>("atTheEnd");
    // The disk read at the end is not the one of the start: the engine had
    // ended, and its copies there were read back on the disk that left.
    QTest::newRow("another disk once the engine ended") << true;
    // The folder's path leads to another folder while the copies are read
    // back, after the first file was proven there.
    QTest::newRow("the folder replaced after a file was proven there") << false;
}

// Copies read on a disk that is not at the folder's place at the end prove
// nothing: no file counts there, none is secured, the backup fails, and the
// card is not ready.
void TestReverify::aDiskChangedDuringTheCopyHoldsNothing()
{
    QFETCH(bool, atTheEnd);
    FollowUpBench &b = *m_bench;
    WorkflowRun *run = offloadWhileTheSecondDiskLeaves(b, atTheEnd);
    QVERIFY(run);
    const CardOffload card = *b.store->card(run->cardID);
    QCOMPARE(card.files.size(), FollowUpBench::clipNames().size());
    for (const OffloadedFile &f : card.files) {
        QVERIFY2(!f.verifiedDestinations.contains(1), qPrintable(f.relativePath));
        QVERIFY2(!isSecured(f.status), qPrintable(f.relativePath));
        if (const std::optional<CopyProof> proof = f.proofOn(1))
            QVERIFY(!proof->proves());
    }
    QVERIFY(!card.readyToFormat(2));
    QCOMPARE(card.copies(), 1);
    QCOMPARE(card.status, CardStatus::incomplete);
    QCOMPARE(run->backup()->state(), JobState::failed);
    QVERIFY(!run->safeToFormat());
}

void TestReverify::copiesOfAFileNotSecured_data()
{
    QTest::addColumn<bool>("atTheEnd"); // how the second copy's disk left (offloadWhileTheSecondDiskLeaves)
    QTest::addColumn<QString>("damaged"); // flipped on the first copy, which still counts it
    // Found by the shoot-day oracle: a destination lost during a relaunch
    // took every file's status, the copies on the other disks kept their
    // proofs, and a re-verification read none of them again.
    QTest::newRow("the other copy's disk changed at the end") << true << "CLIPS/C002.mov";
    QTest::newRow("the other copy's folder replaced during the copy") << false << "CLIPS/C001.mov";
}

// A file whose copy did not end secured on every destination still counts
// the copies proven elsewhere; a re-verification reads each of them again,
// as it reads those of a secured file: a damaged one no longer counts, and
// the clip's count follows.
void TestReverify::copiesOfAFileNotSecured()
{
    QFETCH(bool, atTheEnd);
    QFETCH(QString, damaged);
    FollowUpBench &b = *m_bench;
    WorkflowRun *first = offloadWhileTheSecondDiskLeaves(b, atTheEnd);
    QVERIFY(first);
    const QUuid id = first->cardID;
    const CardOffload before = *b.store->card(id);
    QStringList counted; // files not secured, counted on the first copy
    for (const OffloadedFile &f : before.files)
        if (!isSecured(f.status) && f.verifiedDestinations.contains(0))
            counted.append(f.relativePath);
    QVERIFY2(counted.contains(damaged), qPrintable(counted.join(QLatin1Char(','))));
    for (const Clip &c : before.clips)
        if (c.relativePath == damaged)
            QCOMPARE(c.verifiedCopies, 1);
    flipByte(b.copy(id, 0) + QLatin1Char('/') + damaged);

    WorkflowRun *run = b.scheduleAndWait(id, true);
    QVERIFY(run);
    const JobRecord *job = run->firstJob(JobKind::reverify);
    QCOMPARE(job->state(), JobState::failed);
    QVERIFY2(job->errors().contains(QStringLiteral("copie 1 : 1 fichier(s) différent(s)")),
             qPrintable(job->errors().join(QLatin1Char('\n'))));
    const CardOffload after = *b.store->card(id);
    for (const OffloadedFile &f : after.files) {
        if (!counted.contains(f.relativePath))
            continue;
        const std::optional<CopyProof> proof = f.proofOn(0);
        QVERIFY(proof);
        if (f.relativePath == damaged) {
            QVERIFY(!f.verifiedDestinations.contains(0));
            QCOMPARE(proof->why, ProofWhy::differs);
        } else {
            QVERIFY2(f.verifiedDestinations.contains(0), qPrintable(f.relativePath));
            QCOMPARE(proof->how, ProofHow::reverified);
        }
    }
    for (const Clip &c : after.clips)
        if (c.relativePath == damaged)
            QCOMPARE(c.verifiedCopies, 0);
    QCOMPARE(after.status, CardStatus::incomplete);
    // The library file says the same.
    QTRY_VERIFY_WITH_TIMEOUT(!b.store->savePending(), 5000);
    const std::optional<CardOffload> saved = b.cardOnDisk(id);
    QVERIFY(saved);
    for (const OffloadedFile &f : saved->files)
        if (f.relativePath == damaged)
            QVERIFY(f.verifiedDestinations.isEmpty());
}

void TestReverify::aFolderOffItsDiskTakesNoCopy_data()
{
    QTest::addColumn<QString>("job"); // what runs while RAID2's disk is away
    // Found by the shoot-day oracle: the first attempt lost RAID2's disk
    // and proved nothing there, so no copy had ever told which disk RAID2
    // is on; the relaunch wrote the card into the folder standing where the
    // disk is mounted, and counted it, hidden once the disk came back.
    QTest::newRow("relaunch after the disk was lost") << "relaunch";
    // "Copier vers" a folder in the production's folder that lost its disk:
    // the copy went onto the disk at its place and counted there.
    QTest::newRow("extra copy into its folder after the disk was lost") << "extra copy";
}

// RAID2's disk leaves at the end of the first attempt; its folder then
// stands on another disk at its place (the empty mount point, where
// something made it). No job writes or proves a copy there: the card keeps
// one copy, is not ready, and that folder receives nothing.
void TestReverify::aFolderOffItsDiskTakesNoCopy()
{
    QFETCH(QString, job);
    FollowUpBench &b = *m_bench;
    const QString raid2 = b.disks->path("RAID2");
    WorkflowRun *run = offloadWhileTheSecondDiskLeaves(b, true);
    QVERIFY(run);
    QCOMPARE(run->backup()->state(), JobState::failed);
    const QUuid id = run->cardID;
    QCOMPARE(b.store->card(id)->copies(), 1);
    // What the disk holds goes with it; the folder left at its place is empty.
    QVERIFY(QDir(raid2).removeRecursively());
    QVERIFY(QDir().mkpath(raid2));

    if (job == QLatin1String("relaunch")) {
        b.center->requeue(run, run->backup());
        QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
        QCOMPARE(run->backup()->state(), JobState::failed);
        QVERIFY2(std::any_of(run->backup()->errors().cbegin(), run->backup()->errors().cend(),
                             [](const QString &e) { return e.startsWith(QStringLiteral("Le disque de « RAID2 » n'est pas monté")); }),
                 qPrintable(run->backup()->errors().join('\n')));
    } else {
        QVERIFY(QDir().mkpath(raid2 + QStringLiteral("/Copies")));
        WorkflowRun *copy = b.scheduleAndWait(id, false, QUrl::fromLocalFile(raid2 + QStringLiteral("/Copies")));
        QVERIFY(copy);
        const JobRecord *job = copy->firstJob(JobKind::copyTo);
        QCOMPARE(job->state(), JobState::failed);
        QVERIFY2(std::any_of(job->errors().cbegin(), job->errors().cend(),
                             [](const QString &e) { return e.startsWith(QStringLiteral("Le disque de « RAID2 » n'est pas monté")); }),
                 qPrintable(job->errors().join('\n')));
        QCOMPARE(b.store->card(id)->destinationPaths.size(), 2);
    }

    const CardOffload card = *b.store->card(id);
    for (const OffloadedFile &f : card.files) {
        QVERIFY2(!f.verifiedDestinations.contains(1), qPrintable(f.relativePath));
        if (const std::optional<CopyProof> proof = f.proofOn(1))
            QVERIFY2(!proof->proves(), qPrintable(f.relativePath));
    }
    QCOMPARE(card.copies(), 1);
    QVERIFY(!card.readyToFormat(2));
    QCOMPARE(QDir(raid2).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             job == QLatin1String("relaunch") ? QStringList() : QStringList{"Copies"});
    QVERIFY(QDir(raid2 + QStringLiteral("/Copies")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// Another disk mounted below the production's folder, where the card's
// folder lies, and a first attempt that proves nothing (stopped at once):
// the production's folder learns its own disk, not the one below it, and
// the relaunch is not refused as if the folder had left its disk.
void TestReverify::aDiskBelowTheProductionsFolder()
{
    FollowUpBench &b = *m_bench;
    const QString raid2 = b.disks->path("RAID2");
    QVERIFY(QDir().mkpath(raid2 + QStringLiteral("/A001")));
    b.probe->addDrive(raid2 + QStringLiteral("/A001"), QStringLiteral("un disque dessous"));
    b.center->setEngineRunner([](OffloadEngine &engine, const OffloadRequest &request, const WorkflowCenter::ProgressFn &progress) {
        engine.cancel();
        return engine.run(request, progress);
    });
    WorkflowRun *run = b.center->start(QUrl::fromLocalFile(b.card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                       QStringLiteral("A001"), false, std::nullopt);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([run] { return !run->isActive(); }, 30000));
    QVERIFY(run->backup()->state() != JobState::complete);
    QCOMPARE(b.store->card(run->cardID)->copies(), 0);

    b.center->setEngineRunner([](OffloadEngine &engine, const OffloadRequest &request, const WorkflowCenter::ProgressFn &progress) {
        return engine.run(request, progress);
    });
    b.center->requeue(run, run->backup());
    QVERIFY(QTest::qWaitFor([run] { return run->outcome() && !run->isActive(); }, 30000));
    QVERIFY2(run->backup()->state() == JobState::complete, qPrintable(run->backup()->errors().join('\n')));
    QCOMPARE(b.store->card(run->cardID)->copies(), 2);
}

RAVESK_TEST_MAIN(TestReverify)
#include "tst_reverify.moc"
