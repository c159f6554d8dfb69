/*
 * Checks how follow-up jobs scheduled on an already offloaded card become a run, and what that run
 * leaves behind. A test offloads one or two cards through its bench, calls schedule on the bench's
 * center, then reads the resulting run, the card store, the journal or the disk gate. The shape of
 * a run is compared straight after schedule returns, while outcomes are awaited with the QTRY
 * macros, which keep the event loop turning so the jobs can advance.
 */
#include "TestMain.h"
#include "FollowUpFixture.h"

using namespace ravesk;
using namespace ravesk::test;

class TestSchedule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around each test function and each data row, so no runs or
    // cards carry over from one bench to the next, even when a failed check returns early.
    void init() { m_bench = std::make_unique<FollowUpBench>(); }
    void cleanup() { m_bench.reset(); }
    void runOfFollowUpsOnACard();
    void proxiesBeforeReports();
    // Qt Test pairs this with nothingScheduled through the _data suffix; renaming one without the
    // other would leave the test without its rows.
    void nothingScheduled_data();
    void nothingScheduled();
    void twoCardsShareTheDisks();

private:
    std::unique_ptr<FollowUpBench> m_bench;
};

void TestSchedule::runOfFollowUpsOnACard()
{
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    // Shortened before scheduling so that the finished run reaches the task history well within
    // the 5 second wait at the end.
    b.center->setArchiveIntervalMs(50);
    // A copy by value: it keeps the two original paths for the comparisons below, although the
    // stored card gains a third once the extra copy is done.
    const CardOffload card = *b.store->card(id);
    const QString extra = b.disks->path("EXTRA");

    b.center->schedule(id, true, QUrl::fromLocalFile(extra), {}, {});
    WorkflowRun *run = b.center->runs().first();
    QCOMPARE(run->cardID, id);
    QCOMPARE(run->title, QStringLiteral("A001 · tâches"));
    QCOMPARE(run->sourceName, QStringLiteral("CARD"));
    // The run reads from the card's first copy on disk, while sourceName still shows the card's
    // own name.
    QCOMPARE(run->source, QUrl::fromLocalFile(card.destinationPaths.first()));
    QVERIFY(!run->isVolumeRoot);
    QCOMPARE(run->destinations.size(), 2);
    QCOMPARE(run->destinations.at(1), QUrl::fromLocalFile(card.destinationPaths.at(1)));
    QCOMPARE(run->requiredCopies, 2);
    QVERIFY(run->ejected());
    QVERIFY(run->unread());
    QCOMPARE(run->request.sourceRoot, card.destinationPaths.first());
    QCOMPARE(run->request.destinations, card.destinationPaths);
    QVERIFY(run->request.ignore.isEmpty());
    QCOMPARE(run->request.creator.role, QStringLiteral("DIT"));
    QVERIFY(run->request.creator.author.isEmpty());
    QCOMPARE(run->jobs().size(), 2);
    QCOMPARE(run->jobs().at(0)->kind(), JobKind::reverify);
    QCOMPARE(run->jobs().at(0)->title(), QStringLiteral("Relecture des copies (MHL)"));
    QCOMPARE(run->jobs().at(0)->destinations(), card.destinationPaths);
    QCOMPARE(run->jobs().at(1)->kind(), JobKind::copyTo);
    QCOMPARE(run->jobs().at(1)->copyTarget, std::optional<QUrl>(QUrl::fromLocalFile(extra)));
    QVERIFY(journal(QStringLiteral("INFO")).contains(QStringLiteral("A001 : 2 tâche(s) programmée(s).")));

    // Started at once, the jobs run one after the other in list order.
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);
    JobRecord *reverify = run->jobs().at(0);
    JobRecord *copy = run->jobs().at(1);
    QCOMPARE(reverify->state(), JobState::complete);
    QCOMPARE(copy->state(), JobState::complete);
    // Both states were compared first, so the optional times are read only for completed jobs.
    // Equal times are accepted, as one job may end and the next begin on the same clock tick.
    QVERIFY(*reverify->finished() <= *copy->started());
    // The extra copy is added to the card itself: two offload destinations plus EXTRA make three.
    QCOMPARE(b.store->card(id)->destinationPaths.size(), 3);

    // Archived into the production's task history like any run.
    auto recorded = [&] {
        for (const TaskRecord &r : b.store->project().tasks)
            if (r.id == run->id)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(recorded(), 5000);
}

void TestSchedule::proxiesBeforeReports()
{
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    TranscodeSpec prores;
    prores.preset = TranscodePreset::prores422;
    prores.folder = QStringLiteral("PRORES");
    // Left at its defaults on purpose of the title check below, which expects H.264 at 1080p from
    // an untouched spec.
    TranscodeSpec h264;
    ReportSpec report;
    report.options.format = ReportFormat::csv;
    // With no re-read and no extra copy, two transcodes and one report give three jobs, proxies
    // first.
    b.center->schedule(id, false, std::nullopt, {prores, h264}, {report});
    WorkflowRun *run = b.center->runs().first();
    QCOMPARE(run->jobs().size(), 3);
    QCOMPARE(run->jobs().at(0)->title(), QStringLiteral("Proxys · ProRes 422 · taille d'origine"));
    QCOMPARE(run->jobs().at(0)->destinations(), QStringList{"PRORES"});
    QCOMPARE(run->jobs().at(0)->transcodeSpec, std::optional<TranscodeSpec>(prores));
    QCOMPARE(run->jobs().at(1)->title(), QStringLiteral("Proxys · H.264 · 1080p"));
    QCOMPARE(run->jobs().at(2)->kind(), JobKind::report);
    QCOMPARE(run->jobs().at(2)->title(), QStringLiteral("Rapport · CSV"));
    QCOMPARE(run->jobs().at(2)->destinations(), QStringList{"Rapports"});
    QCOMPARE(run->jobs().at(2)->reportSpec, std::optional<ReportOptions>(report.options));
    QVERIFY(journal(QStringLiteral("INFO")).contains(QStringLiteral("A001 : 3 tâche(s) programmée(s).")));
    // No backup stands before them: nothing is held back for want of a copy.
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 10000);
    // Only the wording of the detail is tested here, not the final state of each job.
    for (JobRecord *job : run->jobs())
        QVERIFY2(!job->detail().contains(QStringLiteral("sauvegarde incomplète")), qPrintable(job->detail()));
}

void TestSchedule::nothingScheduled_data()
{
    QTest::addColumn<QString>("case_");
    // A missing card or one without copies must leave a warning, whereas an empty choice on a
    // valid card is passed over silently.
    QTest::addColumn<bool>("warned");
    QTest::newRow("card removed from the library") << "removed" << true;
    QTest::newRow("card without copies") << "noCopies" << true;
    QTest::newRow("nothing chosen") << "nothing" << false;
}

void TestSchedule::nothingScheduled()
{
    QFETCH(QString, case_);
    QFETCH(bool, warned);
    FollowUpBench &b = *m_bench;
    const QUuid id = b.offload(QStringLiteral("A001"));
    QVERIFY(!id.isNull());
    if (case_ == QLatin1String("removed"))
        b.store->removeCard(id);
    if (case_ == QLatin1String("noCopies"))
        b.store->updateCard(id, [](CardOffload &c) { c.destinationPaths.clear(); });
    // Both baselines are taken after the offload and the card changes, so only what schedule
    // itself adds is counted.
    const qsizetype runs = b.center->runs().size();
    const qsizetype lines = journalLines().size();
    if (case_ == QLatin1String("nothing"))
        b.center->schedule(id, false, std::nullopt, {}, {});
    else
        b.center->schedule(id, true, QUrl::fromLocalFile(b.disks->path("EXTRA")), {}, {});
    QCOMPARE(b.center->runs().size(), runs);
    const QStringList written = journalLines().mid(lines);
    if (warned) {
        // Exactly one line is expected, and endsWith leaves whatever precedes the level out of the
        // comparison.
        QCOMPARE(written.size(), 1);
        QVERIFY(written.first().endsWith(QStringLiteral(" [WARN] Carte introuvable : tâches non programmées.")));
    } else {
        QVERIFY(written.isEmpty());
    }
}

void TestSchedule::twoCardsShareTheDisks()
{
    // Two cards on the same two disks, each re-read and copied once more to
    // the same third disk: both runs start together and wait for each other
    // at the gate, and no two jobs ever use one disk at the same time.
    FollowUpBench &b = *m_bench;
    const QUuid first = b.offload(QStringLiteral("A001"));
    const QUuid second = b.offload(QStringLiteral("A002"));
    QVERIFY(!first.isNull() && !second.isNull());
    const QUrl extra = QUrl::fromLocalFile(b.disks->path("EXTRA"));

    b.center->schedule(first, true, extra, {}, {});
    b.center->schedule(second, true, extra, {}, {});
    QCOMPARE(b.center->runs().at(0)->cardID, second); // the last scheduled on top
    QCOMPARE(b.center->runs().at(1)->cardID, first);
    QList<JobRecord *> jobs = b.center->runs().at(0)->jobs() + b.center->runs().at(1)->jobs();

    int copying = 0;
    int mostCopying = 0;
    bool queued = false;
    for (JobRecord *job : jobs) {
        // Using the job as context ties the connection to its lifetime. The counters are captured
        // by reference, so they gather what all four jobs report.
        QObject::connect(job, &JobRecord::changed, job, [&, job] {
            if (job->detail().startsWith(QStringLiteral("en file : ")))
                queued = true;
            // Recounted from scratch at every change, so a job that signals several times while
            // running still counts once. With one copy running and the other waiting, n is 1;
            // mostCopying keeps that peak after n drops to 0.
            int n = 0;
            for (JobRecord *j : jobs)
                if (j->kind() == JobKind::copyTo && j->state() == JobState::running)
                    ++n;
            copying = n;
            mostCopying = std::max(mostCopying, copying);
        });
    }
    QTRY_VERIFY_WITH_TIMEOUT(!b.center->runs().at(0)->isActive() && !b.center->runs().at(1)->isActive(), 30000);
    for (JobRecord *job : jobs)
        QVERIFY2(job->state() == JobState::complete, qPrintable(job->title() + " : " + job->detail()));
    // Shows that the runs really competed for a disk; without it, the next check could pass merely
    // because the copies never met.
    QVERIFY(queued);
    // Zero would mean no running copy was ever observed, and two would mean both wrote to EXTRA
    // together.
    QCOMPARE(mostCopying, 1);
    for (const QUuid &id : {first, second}) {
        const CardOffload card = *b.store->card(id);
        QCOMPARE(card.destinationPaths.size(), 3);
        // The new copy comes after the two offload destinations, in a folder named after the
        // card's roll, which keeps the two cards apart on the shared disk.
        QVERIFY(card.destinationPaths.at(2).endsWith(QStringLiteral("/EXTRA/") + card.roll));
    }
    // Once both runs are over, every resource of the three disks must have been given back to the
    // gate, or later jobs would wait on it.
    for (const QString &d : {QStringLiteral("RAID1"), QStringLiteral("RAID2"), QStringLiteral("EXTRA")})
        for (const TaskResource &r : disksAt(*b.probe, b.disks->path(d)))
            QCOMPARE(b.center->gate().holders(r), 0);
}

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included here, after
// the class definition.
RAVESK_TEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
