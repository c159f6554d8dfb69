#include "TestMain.h"
#include "FollowUpFixture.h"

#include "engine/MHLVerifier.h"

using namespace ravesk;
using namespace ravesk::test;

class TestReverify : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_bench = std::make_unique<FollowUpBench>(); }
    void cleanup() { m_bench.reset(); }
    void identicalCopies();
    void damagedSecondCopy_data();
    void damagedSecondCopy();
    void historyMissingOrShort_data();
    void historyMissingOrShort();
    void cancelWhileWaitingForTheDisk();
    void relaunchSealsAConflictCopyWhereItLies();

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
    QVERIFY(job->errors().isEmpty());
    QVERIFY(job->started() && job->finished());
    QCOMPARE(b.toasts->toasts().size(), toastsBefore);
    QVERIFY(journal(QStringLiteral("OK")).contains(QStringLiteral("A001 · relecture : ") + job->detail()));
    QCOMPARE(b.center->gate().holders(TaskResource::disk(b.disks->path("RAID1"))), 0);
}

void TestReverify::damagedSecondCopy_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("line");
    QTest::newRow("flipped byte") << "flip" << "copie 2 : 1 fichier(s) différent(s)";
    QTest::newRow("deleted file") << "delete" << "copie 2 : 1 fichier(s) manquant(s)";
    QTest::newRow("both") << "both" << "copie 2 : 1 fichier(s) différent(s) · copie 2 : 1 fichier(s) manquant(s)";
}

void TestReverify::damagedSecondCopy()
{
    QFETCH(QString, damage);
    QFETCH(QString, line);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    const QString copy2 = b.copy(id, 1);
    if (damage != QLatin1String("delete"))
        flipByte(copy2 + QStringLiteral("/CLIPS/C002.mov"));
    if (damage != QLatin1String("flip"))
        QVERIFY(QFile::remove(copy2 + QStringLiteral("/CLIPS/C003.mov")));

    WorkflowRun *run = b.scheduleAndWait(id, true);
    JobRecord *job = run->firstJob(JobKind::reverify);
    QCOMPARE(job->state(), JobState::failed);
    QCOMPARE(job->detail(), line);
    QCOMPARE(job->errors(), line.split(QStringLiteral(" · ")));
    QCOMPARE(b.lastToast(), QStringLiteral("Relecture"));
    QVERIFY(journal(QStringLiteral("ERROR")).contains(QStringLiteral("A001 · relecture : ") + line));
    // The library is not touched by a re-verification.
    QCOMPARE(b.store->card(id)->status, CardStatus::verified);
}

void TestReverify::historyMissingOrShort_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("first copy without history") << "noHistory";
    QTest::newRow("history lists fewer files than the card") << "shortHistory";
    QTest::newRow("history only with checksums it cannot verify") << "unsupported";
}

void TestReverify::historyMissingOrShort()
{
    QFETCH(QString, fault);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    const int files = int(FollowUpBench::clipNames().size());
    QStringList expected;
    if (fault == QLatin1String("noHistory")) {
        QVERIFY(QDir(b.copy(id, 0) + QStringLiteral("/ascmhl")).removeRecursively());
    } else if (fault == QLatin1String("unsupported")) {
        // Copy 1 lists its files only with a checksum kind not verified here:
        // nothing is read, which is no proof.
        const QDir mhl(b.copy(id, 0) + QStringLiteral("/ascmhl"));
        for (const QString &name : mhl.entryList({QStringLiteral("*.mhl")})) {
            QFile f(mhl.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QByteArray text = f.readAll();
            f.close();
            QVERIFY(text.contains("<xxh64"));
            text.replace("xxh64>", "xxh128>").replace("<xxh64", "<xxh128");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        }
        expected.append(QStringLiteral("copie 1 : 0 fichier(s) identique(s) sur ") + QString::number(files)
                        + QStringLiteral(" attendu(s)"));
    } else {
        // The card secured a file that neither history lists: nothing on
        // the copies proves it, so neither copy may pass.
        b.store->updateCard(id, [](CardOffload &c) {
            OffloadedFile extra = c.files.first();
            extra.relativePath = QStringLiteral("CLIPS/C009.mov");
            c.files.append(extra);
        });
        for (int i = 1; i <= 2; ++i)
            expected.append(QStringLiteral("copie ") + QString::number(i) + QStringLiteral(" : ")
                            + QString::number(files) + QStringLiteral(" fichier(s) identique(s) sur ")
                            + QString::number(files + 1) + QStringLiteral(" attendu(s)"));
    }

    WorkflowRun *run = b.scheduleAndWait(id, true);
    JobRecord *job = run->firstJob(JobKind::reverify);
    QCOMPARE(job->state(), JobState::failed);
    QCOMPARE(b.lastToast(), QStringLiteral("Relecture"));
    if (fault == QLatin1String("noHistory")) {
        // The first copy's line comes first; the second copy was still read.
        QCOMPARE(job->errors().size(), 1);
        QVERIFY2(job->errors().first().startsWith(QStringLiteral("copie 1 : ")), qPrintable(job->errors().first()));
        QCOMPARE(job->total(), files);
    } else {
        QCOMPARE(job->errors(), expected);
    }
}

void TestReverify::cancelWhileWaitingForTheDisk()
{
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    // Another job holds the first copy's disk.
    const TaskResource raid1 = TaskResource::disk(b.disks->path("RAID1"));
    JobRecord holder(JobKind::report, QStringLiteral("autre"), {});
    bool held = false;
    b.center->gate().acquire({raid1}, &holder, [&held](bool granted) { held = granted; });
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
    QCOMPARE(b.center->gate().holders(raid1), 1);
    b.center->gate().release({raid1});
}

void TestReverify::relaunchSealsAConflictCopyWhereItLies()
{
    // A relaunch passes over a conflict copy already secured; the history it
    // writes must still name the copy where it lies, not the other file at
    // the card's path, or every later re-verification would fail.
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
    QCOMPARE(r.ok, 2);
}

RAVESK_TEST_MAIN(TestReverify)
#include "tst_reverify.moc"
