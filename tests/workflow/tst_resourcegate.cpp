/*
 * Exercises a gate that hands out disks and transcoding slots to jobs, granting each request as a
 * whole set or leaving it queued. Requests go in through acquire, are decided later by a poll on
 * the event loop, and come back through a callback with true for a grant or false for a cancelled
 * wait. While a job waits, the gate writes its state and detail text, which the tests read back.
 * The tests therefore have to keep the event loop running, with QTRY macros or qWait, before
 * looking at any answer.
 */
#include "TestMain.h"

#include "platform/Clock.h"
#include "workflow/JobRecord.h"
#include "workflow/ResourceGate.h"

#include <QTest>

#include <memory>

using namespace ravesk;

namespace {

// "A,B" names disks /vol/A and /vol/B; "/" is the system disk; "*" is one
// transcoding slot.
QSet<TaskResource> needsOf(const QString &spec)
{
    // A set, so a disk named twice in one spec counts once. "RAID,CARD" gives the disks /vol/RAID
    // and /vol/CARD, and an empty spec gives an empty set.
    QSet<TaskResource> set;
    for (const QString &part : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("*"))
            set.insert(TaskResource::compute());
        else if (part == QLatin1String("/"))
            set.insert(TaskResource::disk(QStringLiteral("/")));
        else
            set.insert(TaskResource::disk(QStringLiteral("/vol/") + part));
    }
    return set;
}

struct Waiter
{
    // The callbacks and the gate work with the job's address, so the record lives on the heap and
    // stays put for as long as its waiter exists.
    std::unique_ptr<JobRecord> job;
    QSet<TaskResource> needs;
    int answered = 0; // 0 none, 1 granted, -1 refused
};

// Joins the positions of the waiters with the given answer, lowest first: answers 1, 0, 1 asked
// for 1 give "0,2". No hit gives a null string, which QCOMPARE treats as equal to an empty one.
QString indexes(const std::vector<Waiter> &waiters, int answer)
{
    QStringList out;
    for (size_t i = 0; i < waiters.size(); ++i)
        if (waiters[i].answered == answer)
            out.append(QString::number(i));
    return out.join(QLatin1Char(','));
}

} // namespace

class TestResourceGate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grantOrder_data();
    void grantOrder();
    void cancelEndsOnlyAWait();
    void emptySetAndStrayRelease();
    void waitTextShownOnEvenSeconds();
    void labels();
};

void TestResourceGate::grantOrder_data()
{
    QTest::addColumn<QStringList>("held");      // taken before the waiters arrive
    QTest::addColumn<QStringList>("requests");  // in arrival order
    QTest::addColumn<int>("slots");
    QTest::addColumn<QString>("firstGranted");  // indexes granted at the first pass
    QTest::addColumn<QStringList>("waitTexts"); // detail of each waiter left waiting, in order
    QTest::addColumn<QString>("thenGranted");   // after the first ones release

    // Waiter 0 takes CARD1 and RAID, waiter 1 finds RAID taken, and waiter 2 shares no disk with
    // either, so it passes. Releasing waiter 0 then frees RAID for waiter 1.
    QTest::newRow("backups sharing a destination go one after the other")
        << QStringList() << QStringList{"CARD1,RAID", "CARD2,RAID", "CARD3,SHUTTLE"} << 0
        << "0,2" << QStringList{"en file : RAID occupé"} << "1";
    // SHUTTLE itself is free, but waiter 0 arrived first and wants it too, so waiter 1 must not
    // overtake. Nobody is granted, nothing is released, and the last column stays empty.
    QTest::newRow("a free job waits behind an earlier blocked waiter")
        << QStringList{"RAID"} << QStringList{"RAID,SHUTTLE", "SHUTTLE"} << 0
        << "" << QStringList{"en file : RAID occupé", "en file : tâche précédente d'abord"} << "";
    // Releasing waiter 1 frees only SHUTTLE. RAID stays with the holder to the end, so waiter 0 is
    // never granted.
    QTest::newRow("disjoint earlier waiters do not matter")
        << QStringList{"RAID"} << QStringList{"RAID", "SHUTTLE"} << 0
        << "1" << QStringList{"en file : RAID occupé"} << "";
    QTest::newRow("the system disk is named as such")
        << QStringList{"/"} << QStringList{"/,CARD"} << 0
        << "" << QStringList{"en file : disque système occupé"} << "";
    // A slot source returning 0 still allows one transcode at a time, rather than none or an
    // unlimited number.
    QTest::newRow("one transcoding slot when unset")
        << QStringList() << QStringList{"*", "*"} << 0
        << "0" << QStringList{"en file : transcodage occupé"} << "1";
    QTest::newRow("one transcoding slot when set to 1")
        << QStringList() << QStringList{"*", "*"} << 1
        << "0" << QStringList{"en file : transcodage occupé"} << "1";
    QTest::newRow("three slots run three proxies, the fourth waits")
        << QStringList() << QStringList{"*", "*", "*", "*"} << 3
        << "0,1,2" << QStringList{"en file : transcodage occupé"} << "3";
    QTest::newRow("two folders of one volume are one disk")
        << QStringList() << QStringList{"RAID", "RAID"} << 0
        << "0" << QStringList{"en file : RAID occupé"} << "1";
}

void TestResourceGate::grantOrder()
{
    QFETCH(QStringList, held);
    QFETCH(QStringList, requests);
    QFETCH(int, slots);
    QFETCH(QString, firstGranted);
    QFETCH(QStringList, waitTexts);
    QFETCH(QString, thenGranted);

    ResourceGate gate;
    gate.setPollIntervalMs(20);
    gate.setSlotSource([slots] { return slots; });

    JobRecord holder(JobKind::reverify, QStringLiteral("holder"), {});
    bool holderGranted = false;
    QSet<TaskResource> heldSet;
    for (const QString &h : held)
        heldSet.unite(needsOf(h));
    gate.acquire(heldSet, &holder, [&](bool ok) { holderGranted = ok; });
    // With no held disks there is nothing to wait for, so the second condition lets those rows go
    // straight on.
    QTRY_VERIFY(holderGranted || heldSet.isEmpty());

    // Sized once, before any callback captures the vector by reference and an index into it.
    std::vector<Waiter> waiters(requests.size());
    for (int i = 0; i < requests.size(); ++i) {
        waiters[i].job = std::make_unique<JobRecord>(JobKind::backup, QString::number(i), QStringList());
        waiters[i].needs = needsOf(requests[i]);
        gate.acquire(waiters[i].needs, waiters[i].job.get(),
                     [&waiters, i](bool ok) { waiters[i].answered = ok ? 1 : -1; });
    }
    // Nothing is decided inside acquire itself.
    QCOMPARE(indexes(waiters, 1), QString());

    // Long enough for several polls at the 20 ms interval set above.
    QTest::qWait(60);
    QCOMPARE(indexes(waiters, 1), firstGranted);
    QStringList texts;
    for (const Waiter &w : waiters)
        if (w.answered == 0) {
            // The gate set this state itself when the request could not be granted; the test never
            // touches it.
            QCOMPARE(w.job->state(), JobState::waiting);
            texts.append(w.job->detail());
        }
    QCOMPARE(texts, waitTexts);

    // The first ones finish; the waiters behind them go in arrival order.
    QStringList granted = firstGranted.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &g : granted) {
        gate.release(waiters[g.toInt()].needs);
        // The value 2 takes the waiter out of both the granted and the unanswered lists, so the
        // next comparison sees new grants only.
        waiters[g.toInt()].answered = 2; // done and gone
    }
    // Granted at a later poll; the polls after grant nothing more.
    QTRY_COMPARE(indexes(waiters, 1), thenGranted);
    // Several more polls go by, to catch a grant that comes too late or goes to one waiter too
    // many.
    QTest::qWait(100);
    QCOMPARE(indexes(waiters, 1), thenGranted);
}

void TestResourceGate::cancelEndsOnlyAWait()
{
    ResourceGate gate;
    gate.setPollIntervalMs(50);

    JobRecord first(JobKind::backup, QStringLiteral("first"), {});
    JobRecord blocked(JobKind::backup, QStringLiteral("blocked"), {});
    JobRecord behind(JobKind::reverify, QStringLiteral("behind"), {});
    int firstAnswer = 0, blockedAnswer = 0, behindAnswer = 0;

    // A cancel request on a job whose resources are free does not stop the grant.
    first.cancelRequested = true;
    gate.acquire(needsOf("RAID"), &first, [&](bool ok) { firstAnswer = ok ? 1 : -1; });
    QTRY_COMPARE(firstAnswer, 1);

    // RAID is held by the first job and CARD is free. This request gets neither, yet it keeps the
    // later request for CARD waiting.
    gate.acquire(needsOf("RAID,CARD"), &blocked, [&](bool ok) { blockedAnswer = ok ? 1 : -1; });
    gate.acquire(needsOf("CARD"), &behind, [&](bool ok) { behindAnswer = ok ? 1 : -1; });
    QTest::qWait(50);
    QCOMPARE(blockedAnswer, 0);
    QCOMPARE(behindAnswer, 0);
    QCOMPARE(behind.detail(), QStringLiteral("en file : tâche précédente d'abord"));

    // The cancelled waiter gives up at the next poll and stops blocking the
    // others: the one behind it is granted in that same pass.
    blocked.cancelRequested = true;
    QTRY_COMPARE(blockedAnswer, -1);
    // A plain comparison without a retry, because both answers have to come from the same pass.
    QCOMPARE(behindAnswer, 1);
    QCOMPARE(gate.waitingCount(), 0);
    // One holder, the job that was behind. The cancelled request left no claim on CARD.
    QCOMPARE(gate.holders(TaskResource::disk(QStringLiteral("/vol/CARD"))), 1);
}

void TestResourceGate::emptySetAndStrayRelease()
{
    ResourceGate gate;
    gate.setPollIntervalMs(20);
    JobRecord job(JobKind::transcode, QStringLiteral("job"), {});
    job.cancelRequested = true;
    int answer = 0;
    // Nothing can be busy in an empty set, so the request is granted even though the job already
    // has a cancel request.
    gate.acquire({}, &job, [&](bool ok) { answer = ok ? 1 : -1; });
    QTRY_COMPARE(answer, 1);
    QCOMPARE(gate.waitingCount(), 0);

    // Releasing what was never granted must not leave a debt that blocks the
    // next holder.
    gate.release(needsOf("RAID"));
    // The count stays at 0 instead of dropping to -1.
    QCOMPARE(gate.holders(TaskResource::disk(QStringLiteral("/vol/RAID"))), 0);
    job.cancelRequested = false;
    answer = 0;
    gate.acquire(needsOf("RAID"), &job, [&](bool ok) { answer = ok ? 1 : -1; });
    QTRY_COMPARE(answer, 1);
    QCOMPARE(gate.holders(TaskResource::disk(QStringLiteral("/vol/RAID"))), 1);
}

// Pins down when the wait text is rewritten: at the first failed test, and after that only while
// the clock shows an even second. A fake clock holds the second still, while the polls themselves
// keep running in real time.
void TestResourceGate::waitTextShownOnEvenSeconds()
{
    FakeClock fake(QDateTime::fromSecsSinceEpoch(1'700'000'001, Qt::UTC)); // odd second
    setClock(&fake);
    ResourceGate gate;
    gate.setPollIntervalMs(20);
    JobRecord holder(JobKind::backup, QStringLiteral("holder"), {});
    JobRecord waiter(JobKind::backup, QStringLiteral("waiter"), {});
    bool held = false;
    gate.acquire(needsOf("RAID"), &holder, [&](bool ok) { held = ok; });
    QTRY_VERIFY(held);
    gate.acquire(needsOf("RAID"), &waiter, [](bool) {});

    // The first failed test always shows the wait.
    QTRY_COMPARE(waiter.detail(), QStringLiteral("en file : RAID occupé"));
    // Overwrites what the gate wrote, so that any rewrite during the odd second would show. The 80
    // ms below leave room for several polls.
    waiter.setState(JobState::running);
    waiter.setDetail(QStringLiteral("autre"));
    QTest::qWait(80);
    QCOMPARE(waiter.detail(), QStringLiteral("autre"));
    QCOMPARE(waiter.state(), JobState::running);

    // Moves from 1'700'000'001 to the even second 1'700'000'002, so the next poll writes both
    // state and text again.
    fake.advanceSecs(1);
    QTRY_COMPARE(waiter.detail(), QStringLiteral("en file : RAID occupé"));
    QCOMPARE(waiter.state(), JobState::waiting);
    // Ends the wait before the local job records go out of scope.
    waiter.cancelRequested = true;
    QTRY_COMPARE(gate.waitingCount(), 0);
    // The fake clock is a local, so it must not stay installed once this test returns.
    setClock(nullptr);
}

void TestResourceGate::labels()
{
    QCOMPARE(TaskResource::compute().label(), QStringLiteral("transcodage"));
    QCOMPARE(TaskResource::disk(QStringLiteral("/")).label(), QStringLiteral("disque système"));
    // A disk is labelled with the last part of its path, which is why /vol/RAID appears as RAID in
    // the wait texts. The root has no such part and gets a fixed name.
    QCOMPARE(TaskResource::disk(QStringLiteral("/media/dit/A001")).label(), QStringLiteral("A001"));
}

RAVESK_TEST_MAIN(TestResourceGate)
#include "tst_resourcegate.moc"
