#include "GuiTestMain.h"
#include "SeparateDrives.h"

#include "../workflow/WorkflowFixture.h"

#include "ui/VN.h"
#include "app/ActivityPillModel.h"
#include "engine/OffloadOutcome.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/PickerFake.h"
#include "platform/Clock.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeEjector.h"
#include "platform/FileRevealer.h"
#include "platform/Preferences.h"
#include "screens/jobs/FileListModel.h"
#include "screens/jobs/JobLine.h"
#include "screens/jobs/JobMeters.h"
#include "screens/jobs/JobsScreenModel.h"
#include "screens/jobs/JobsTables.h"
#include "screens/jobs/JobTasksView.h"
#include "screens/jobs/RunListModel.h"
#include "screens/jobs/RunRow.h"
#include "screens/jobs/ScheduleSheetModel.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

JobRecord *job(WorkflowRun &run, JobKind kind, JobState state, double progress = 0)
{
    JobRecord *j = run.addJob(kind, JobsTables::kindLabel(kind), {});
    j->setState(state);
    j->setProgress(progress);
    return j;
}

OffloadProgress progress(const QStringList &names, const QList<uint8_t> &states)
{
    OffloadProgress p;
    p.fileNames = names;
    p.fileStates = states;
    return p;
}

QStringList shownNames(const FileListModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.append(m.data(m.index(r)).toString());
    return out;
}

TaskRecord record(const QString &title, const QDateTime &created, JobState state)
{
    TaskRecord r;
    r.id = QUuid::createUuid();
    r.title = title;
    r.created = created;
    JobSnapshot s;
    s.kind = rawValue(JobKind::backup);
    s.title = QStringLiteral("Sauvegarde (copie + vérif.)");
    s.state = rawValue(state);
    r.jobs = {s};
    return r;
}

} // namespace

class TestJobsScreenModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void percentages_data();
    void percentages();
    void oneRunReadsOneFigure_data();
    void oneRunReadsOneFigure();
    void runRows();
    void runListSignalsOnlyRowsThatMoved();
    void runRowIsBuiltOncePerChangeOfItsRun();
    void jobLineButtons_data();
    void jobLineButtons();
    void jobLineTexts();
    void shownRunAndJob();
    void liveMeters();
    void historyMeters();
    void bodyAndSummary();
    void errorLinesInSight_data();
    void errorLinesInSight();
    void errorListShowsTheRestOnDemand();
    void fileListLiveSignalsOnlyChangedRows();
    void fileListFilters();
    void fileListHistory();
    void fileListAfterALostDisk_data();
    void fileListAfterALostDisk();
    void cleanUpMenu();
    void toolbarAndListWidth();
    void revealIsCheckedOffThePaintPath();
    void scheduleSheetModel();
    void scheduleLaunchesInDayAndCardOrder();

private:
    // A center restored from a history of one backup run per state, named
    // "A", "B", ... and made ten seconds apart in that order.
    void restoreRuns(const QList<JobState> &states);

    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    std::unique_ptr<Navigation> m_nav;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedConfirmation m_confirm;
    FakeFileRevealer m_revealer;
};

void TestJobsScreenModel::init()
{
    wipeSupportFolder();
    makeCenter(m_store, m_log, m_center, {});
    m_confirm.asked.clear();
    m_confirm.answer = true;
    m_center->setConfirmation(&m_confirm);
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<Preferences>(m_dir->filePath(QStringLiteral("prefs.ini")));
    m_nav = std::make_unique<Navigation>(*m_prefs);
    m_revealer.revealed.clear();
}

void TestJobsScreenModel::restoreRuns(const QList<JobState> &states)
{
    const QDateTime now = QDateTime::currentDateTime();
    Project p = m_store->project();
    p.tasks.clear();
    for (qsizetype i = 0; i < states.size(); ++i)
        p.tasks.append(record(QString(QChar(char16_t(u'A' + i))), now.addSecs(10 * (i - states.size())), states.at(i)));
    m_store->setProject(p);
    m_center = std::make_unique<WorkflowCenter>(m_store.get(), m_log.get());
    m_center->restoreHistory();
}

void TestJobsScreenModel::cleanup()
{
    setClock(nullptr);
    m_center.reset();
    m_store.reset();
    m_nav.reset();
    m_prefs.reset();
}

void TestJobsScreenModel::percentages_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << "0 %";
    QTest::newRow("0.29 is not 28") << 0.29 << "29 %";
    QTest::newRow("0.42") << 0.42 << "42 %";
    QTest::newRow("0.999 floors") << 0.999 << "99 %";
    QTest::newRow("0.9999999") << 0.9999999 << "99 %";
    QTest::newRow("1") << 1.0 << "100 %";
    QTest::newRow("1.2 not clamped") << 1.2 << "120 %";
    QTest::newRow("not a number") << std::nan("") << "0 %";
}

void TestJobsScreenModel::percentages()
{
    QFETCH(double, fraction);
    QFETCH(QString, text);
    QCOMPARE(JobsTables::percentText(fraction), text);
}

void TestJobsScreenModel::oneRunReadsOneFigure_data()
{
    // Points of a run that copies a card of 100 bytes to two disks and then
    // reads the card back: the copy job's progress and the read-back job's,
    // the source bytes read, the card bytes read back; the run's figure.
    QTest::addColumn<double>("copy");
    QTest::addColumn<double>("readBack");
    QTest::addColumn<qint64>("sourceRead");
    QTest::addColumn<qint64>("cardReadBack");
    QTest::addColumn<QString>("run");
    QTest::newRow("start") << 0.0 << 0.0 << qint64(0) << qint64(0) << QStringLiteral("0 %");
    // 0.58 / 2 lands just under 0.29 in binary.
    QTest::newRow("copying") << 0.58 << 0.0 << qint64(58) << qint64(0) << QStringLiteral("29 %");
    QTest::newRow("copied, reading back") << 1.0 << 0.14 << qint64(100) << qint64(14) << QStringLiteral("57 %");
    QTest::newRow("read back") << 1.0 << 1.0 << qint64(100) << qint64(100) << QStringLiteral("100 %");
}

void TestJobsScreenModel::oneRunReadsOneFigure()
{
    QFETCH(double, copy);
    QFETCH(double, readBack);
    QFETCH(qint64, sourceRead);
    QFETCH(qint64, cardReadBack);
    QFETCH(QString, run);

    WorkflowRun r;
    r.title = QStringLiteral("A001");
    r.destinations = {QUrl::fromLocalFile(QStringLiteral("/media/dit/RAID/A001")),
                      QUrl::fromLocalFile(QStringLiteral("/media/dit/NAVETTE/A001"))};
    r.options.verifySource = true;
    JobRecord *backup = r.addJob(JobKind::backup, QStringLiteral("Sauvegarde"), {});
    JobRecord *source = r.addJob(JobKind::sourceVerify, QStringLiteral("Relecture de la carte"), {});
    backup->setState(copy < 1 ? JobState::running : JobState::complete);
    source->setState(copy < 1 ? JobState::waiting : JobState::running);
    backup->setProgress(copy);
    source->setProgress(readBack);

    // The toolbar's pill and the run's row in the jobs list say the run's
    // progress, the same figure.
    const ActivityPillState pill = ActivityPillModel::choose({&r}, 1, std::nullopt);
    QCOMPARE(pill.percent, run);
    QCOMPARE(RunRow::of(r).status, run);

    // The meters say each stage's own progress, each under the stage's
    // name, so none reads as the run's.
    OffloadProgress p;
    p.totalBytes = 100;
    p.sourceBytesDone = sourceRead;
    p.verifiedBytes = {sourceRead, sourceRead};
    p.sourceVerifiedBytes = cardReadBack;
    const QList<JobMeters::Meter> meters = JobMeters::live(r, p, Project{});
    QCOMPARE(meters.size(), 4);
    QCOMPARE(meters.first().title, QStringLiteral("Lecture source"));
    QCOMPARE(JobsTables::percentText(meters.first().fraction), QString::number(sourceRead) + QStringLiteral(" %"));
    QVERIFY(meters.at(1).title.startsWith(QStringLiteral("Copie 1")));
    QCOMPARE(meters.last().title, QStringLiteral("Relecture de la carte"));
    QCOMPARE(JobsTables::percentText(meters.last().fraction), ActivityPillModel::percentText(readBack));
}

void TestJobsScreenModel::runRows()
{
    // An active run shows its floored mean progress, never its state.
    WorkflowRun active;
    active.title = QStringLiteral("A001");
    active.created = QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7), QTimeZone::systemTimeZone());
    job(active, JobKind::backup, JobState::running, 0.999);
    job(active, JobKind::transcode, JobState::waiting, 0.999);
    RunRow row = RunRow::of(active);
    QCOMPARE(row.status, QStringLiteral("99 %"));
    QCOMPARE(row.clock, QStringLiteral("09:05:07"));
    QCOMPARE(row.symbol, QStringLiteral("play.circle.fill"));
    QCOMPARE(row.stateColor, VN::sky);
    QVERIFY(!row.unreadDot); // unread but running
    QCOMPARE(row.pips.size(), 2);
    QCOMPARE(row.pips[1].tooltip, QStringLiteral("Transcodage · En attente"));
    QCOMPARE(row.pips[1].color, VN::text3);

    // Finished runs read their state's label, even at 100 %; the unread dot
    // shows once finished.
    WorkflowRun cancelled;
    job(cancelled, JobKind::backup, JobState::cancelled, 1.0);
    job(cancelled, JobKind::metadata, JobState::cancelled, 0.0);
    row = RunRow::of(cancelled);
    QCOMPARE(row.status, QStringLiteral("Annulé"));
    QVERIFY(row.unreadDot);
    QCOMPARE(row.pips[0].fill, 1.0);
    QCOMPARE(row.pips[1].fill, RunRow::pipMinimum); // a sliver even at 0

    WorkflowRun mixed;
    job(mixed, JobKind::backup, JobState::complete, 1.0);
    job(mixed, JobKind::metadata, JobState::cancelled);
    mixed.setSafeToFormat(true);
    mixed.setUnread(false);
    row = RunRow::of(mixed);
    QCOMPARE(row.status, QStringLiteral("Terminé"));
    QVERIFY(row.readyToFormat);
    QVERIFY(!row.unreadDot);

    WorkflowRun empty;
    row = RunRow::of(empty);
    QCOMPARE(row.status, QStringLiteral("Terminé"));
    QVERIFY(row.pips.isEmpty());

    // A finished run of a card says what became of the card: every job
    // ended well but the card is to be reviewed (copies on one disk), a
    // copy stopped (grey, not failed); a verified card keeps the run's word,
    // a follow-up that failed included; a running run its progress.
    struct Case
    {
        JobState run;
        std::optional<CardStatus> card;
        QString status;
        QColor colour;
    };
    const QList<Case> cases{
        {JobState::complete, CardStatus::incomplete, QStringLiteral("À revoir"), VN::amber},
        {JobState::failed, CardStatus::incomplete, QStringLiteral("À revoir"), VN::amber},
        {JobState::cancelled, CardStatus::interrupted, QStringLiteral("Interrompue"), VN::amber},
        {JobState::complete, CardStatus::cancelled, QStringLiteral("Annulé"), VN::text3},
        {JobState::cancelled, CardStatus::cancelled, QStringLiteral("Annulé"), VN::text3},
        {JobState::failed, CardStatus::failed, QStringLiteral("Échec"), VN::coral},
        {JobState::complete, CardStatus::verified, QStringLiteral("Terminé"), VN::lime},
        {JobState::failed, CardStatus::verified, QStringLiteral("Échec"), VN::coral},
        {JobState::complete, std::nullopt, QStringLiteral("Terminé"), VN::lime},
        {JobState::running, CardStatus::incomplete, QStringLiteral("50 %"), VN::sky},
    };
    for (const Case &c : cases) {
        WorkflowRun run;
        job(run, JobKind::backup, c.run, 0.5);
        run.setCardStatus(c.card);
        row = RunRow::of(run);
        const QByteArray what = QByteArray::number(int(c.run)) + " / " + QByteArray::number(c.card ? int(*c.card) : -1);
        QVERIFY2(row.status == c.status, QByteArray(what + " → " + row.status.toUtf8()).constData());
        QVERIFY2(row.stateColor == c.colour, what.constData());
    }
}

void TestJobsScreenModel::runListSignalsOnlyRowsThatMoved()
{
    restoreRuns({JobState::complete, JobState::failed, JobState::complete});
    RunListModel model(*m_center);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 3);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // A tick where nothing moved announces nothing.
    model.refresh();
    QCOMPARE(changed.size(), 0);

    // One run read, another ready to format: their rows only, each alone.
    WorkflowRun *first = model.run(0);
    WorkflowRun *last = model.run(2);
    first->setUnread(!first->unread());
    last->setSafeToFormat(!last->safeToFormat());
    model.refresh();
    QCOMPARE(reset.size(), 0);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed[0][0].toModelIndex().row(), 0);
    QCOMPARE(changed[0][1].toModelIndex().row(), 0);
    QCOMPARE(changed[1][0].toModelIndex().row(), 2);
    QCOMPARE(changed[1][1].toModelIndex().row(), 2);
    QCOMPARE(model.readyToFormat(2), model.row(2).readyToFormat);
    changed.clear();
    model.refresh();
    QCOMPARE(changed.size(), 0);
}

// A row is built when its run changes and read as built by the painting,
// the accessible texts and the ticks: a tick where the run did not change
// keeps the very texts of the row (a new build would make new ones), and a
// row read by the painting before the tick is still announced by it.
void TestJobsScreenModel::runRowIsBuiltOncePerChangeOfItsRun()
{
    restoreRuns({JobState::complete, JobState::failed});
    RunListModel model(*m_center);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    auto tooltipData = [&model](int row) { return model.row(row).pips.at(0).tooltip.constData(); };
    const QChar *first = tooltipData(0);
    const QChar *second = tooltipData(1);
    for (int tick = 0; tick < 3; ++tick)
        model.refresh();
    QCOMPARE(changed.size(), 0);
    QCOMPARE(tooltipData(0), first);
    QCOMPARE(tooltipData(1), second);
    for (int row = 0; row < 2; ++row) {
        const QModelIndex i = model.index(row);
        QCOMPARE(i.data(Qt::DisplayRole).toString(), model.row(row).title);
        QCOMPARE(i.data(Qt::AccessibleTextRole).toString(), model.row(row).accessibleText());
        QCOMPARE(i.data(Qt::AccessibleDescriptionRole).toString(), model.row(row).accessibleDescription());
    }

    // The second run changes: the painting reads it at once, the next tick
    // announces it, and the first run's row stays as it was built.
    WorkflowRun *run = model.run(1);
    const bool unread = run->unread();
    run->setUnread(!unread);
    QCOMPARE(model.row(1).unreadDot, !unread);
    QVERIFY(tooltipData(1) != second);
    model.refresh();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex().row(), 1);
    QCOMPARE(changed[0][1].toModelIndex().row(), 1);
    QCOMPARE(tooltipData(0), first);
    QCOMPARE(model.index(1).data(Qt::AccessibleTextRole).toString(), model.row(1).accessibleText());
}

void TestJobsScreenModel::jobLineButtons_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("archived");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QStringList>("help");
    using K = JobKind;
    using S = JobState;
    const QString cancel = QStringLiteral("Annuler");
    const QString suspend = QStringLiteral("Suspendre (après le fichier en cours)");
    const QString relaunch = QStringLiteral("Relancer (reprend après le dernier fichier sécurisé)");
    const QString reveal = QStringLiteral("Afficher dans le gestionnaire de fichiers");
    QTest::newRow("waiting") << int(K::backup) << int(S::waiting) << false << true << QStringList{cancel};
    QTest::newRow("running") << int(K::backup) << int(S::running) << false << true << QStringList{suspend, cancel};
    QTest::newRow("suspended") << int(K::transcode) << int(S::suspended) << false << true
                               << QStringList{QStringLiteral("Reprendre"), cancel};
    QTest::newRow("complete, copy there") << int(K::backup) << int(S::complete) << false << true << QStringList{reveal};
    QTest::newRow("complete, copy gone") << int(K::backup) << int(S::complete) << false << false << QStringList{};
    QTest::newRow("failed") << int(K::backup) << int(S::failed) << false << true << QStringList{relaunch};
    QTest::newRow("cancelled") << int(K::report) << int(S::cancelled) << false << true
                               << QStringList{QStringLiteral("Relancer le rapport")};
    // Each kind's relaunch says what it does again.
    QTest::newRow("source reading failed")
        << int(K::sourceVerify) << int(S::failed) << false << true
        << QStringList{QStringLiteral("Relancer la vérification de la source (reprend après le dernier fichier sécurisé)")};
    QTest::newRow("metadata failed") << int(K::metadata) << int(S::failed) << false << true
                                     << QStringList{QStringLiteral("Relancer l'extraction des métadonnées")};
    QTest::newRow("failed, restored run") << int(K::backup) << int(S::failed) << true << true << QStringList{};
    QTest::newRow("cancelled, restored run") << int(K::metadata) << int(S::cancelled) << true << true << QStringList{};
}

void TestJobsScreenModel::jobLineButtons()
{
    QFETCH(int, kind);
    QFETCH(int, state);
    QFETCH(bool, archived);
    QFETCH(bool, exists);
    QFETCH(QStringList, help);
    WorkflowRun run;
    run.archived = archived;
    run.destinations = {QUrl::fromLocalFile(QStringLiteral("/media/RAID/Film/A001"))};
    JobRecord *j = job(run, JobKind(kind), JobState(state));
    QStringList got;
    for (const JobLine::Button &b : JobLine::of(run, *j, exists).buttons)
        got.append(b.help);
    QCOMPARE(got, help);
}

void TestJobsScreenModel::jobLineTexts()
{
    WorkflowRun run;
    JobRecord *j = run.addJob(JobKind::transcode, QStringLiteral("Proxys · H.264 · 1080p"), {});
    JobLine line = JobLine::of(run, *j, false);
    QCOMPARE(line.secondLine, QString());
    QCOMPARE(line.counter, QString());
    QCOMPARE(line.speed, QString());
    QCOMPARE(line.kindSymbol, QStringLiteral("film"));

    j->setDestinations({QStringLiteral("PROXYS"), QStringLiteral("H264")});
    j->setTotal(40);
    j->setDone(12);
    j->setAverageSpeed(0.0);
    line = JobLine::of(run, *j, false);
    QCOMPARE(line.secondLine, QStringLiteral("PROXYS · H264"));
    QCOMPARE(line.counter, QStringLiteral("12/40"));
    QCOMPARE(line.speed, QString()); // zero shows nothing
    j->setAverageSpeed(2'500'000.0);
    j->setDetail(QStringLiteral("3 clips"));
    line = JobLine::of(run, *j, false);
    QCOMPARE(line.secondLine, QStringLiteral("3 clips"));
    QCOMPARE(line.speed, QStringLiteral("2,5 Mo/s"));

    // The backup names its copies by destination; the reveal shows the
    // run's target folders, every one of them.
    JobRecord *backup = run.addJob(JobKind::backup, QStringLiteral("Sauvegarde"), {QStringLiteral("RAID")});
    run.destinations = {QUrl::fromLocalFile(QStringLiteral("/d/RAID/A001")),
                        QUrl::fromLocalFile(QStringLiteral("/gone/Navette/A001"))};
    QCOMPARE(JobLine::revealPaths(run, *backup), (QStringList{"/d/RAID/A001", "/gone/Navette/A001"}));
    QCOMPARE(JobLine::revealPaths(run, *j), QStringList{}); // relative folder names are no paths

    // The card's re-reading stopped by a copy that failed did not run to its
    // end; nobody cancelled it. Stopped with a cancelled copy, it was.
    WorkflowRun failed;
    JobRecord *copy = job(failed, JobKind::backup, JobState::failed, 0.4);
    JobRecord *reread = job(failed, JobKind::sourceVerify, JobState::cancelled, 0.4);
    reread->setDetail(QStringLiteral("non terminée : copie incomplète"));
    line = JobLine::of(failed, *reread, false);
    QCOMPARE(line.stateLabel, QStringLiteral("Non terminée"));
    QCOMPARE(line.secondLine, QStringLiteral("non terminée : copie incomplète"));
    copy->setState(JobState::cancelled);
    QCOMPARE(JobLine::of(failed, *reread, false).stateLabel, QStringLiteral("Annulé"));
}

void TestJobsScreenModel::shownRunAndJob()
{
    WorkflowRun scheduled;
    JobRecord *reverify = job(scheduled, JobKind::reverify, JobState::waiting);
    JobRecord *report = job(scheduled, JobKind::report, JobState::waiting);
    QCOMPARE(JobsScreenModel::jobToShow(&scheduled, std::nullopt), reverify);
    QCOMPARE(JobsScreenModel::jobToShow(&scheduled, report->id()), report);

    WorkflowRun offload;
    job(offload, JobKind::sourceVerify, JobState::waiting);
    JobRecord *backup = job(offload, JobKind::backup, JobState::waiting);
    // A job of another run falls back to the backup.
    QCOMPARE(JobsScreenModel::jobToShow(&offload, report->id()), backup);
    WorkflowRun none;
    QCOMPARE(JobsScreenModel::jobToShow(&none, std::nullopt), nullptr);

    // Header texts.
    offload.sourceName = QStringLiteral("CARTE_A");
    offload.destinations = {QUrl::fromLocalFile("/a"), QUrl::fromLocalFile("/b")};
    offload.requiredCopies = 3;
    QCOMPARE(JobsScreenModel::headerLine(offload),
             QStringLiteral("CARTE_A → 2 destination(s) · 3 copies requises"));
    offload.isVolumeRoot = true;
    QVERIFY(!JobsScreenModel::offersEject(offload)); // still waiting
    backup->setState(JobState::complete);
    offload.jobs().first()->setState(JobState::complete);
    QVERIFY(JobsScreenModel::offersEject(offload));
    offload.setEjected(true);
    QVERIFY(!JobsScreenModel::offersEject(offload));
}

void TestJobsScreenModel::liveMeters()
{
    Project p;
    p.destinations = {destination(QStringLiteral("RAID"), QStringLiteral("/media/dit/RAID")),
                      destination(QString(), QStringLiteral("/media/dit/NAVETTE"))};
    WorkflowRun run;
    run.destinations = {QUrl::fromLocalFile("/media/dit/RAID/Film/A001"), QUrl::fromLocalFile("/media/dit/NAVETTE/Film/A001")};
    for (int i = 0; i < 5; ++i)
        run.destinations.append(QUrl::fromLocalFile(QStringLiteral("/mnt/extra%1/A001").arg(i)));
    run.options.verifySource = true;
    OffloadProgress pr;
    pr.totalBytes = 1000;
    pr.sourceBytesDone = 999;
    pr.verifiedBytes = {1200, 500};
    pr.sourceVerifiedBytes = 250;
    const QList<JobMeters::Meter> m = JobMeters::live(run, pr, p);
    QCOMPARE(m.size(), 9);
    QCOMPARE(m[0].title, QStringLiteral("Lecture source"));
    QCOMPARE(JobsTables::percentText(m[0].fraction), QStringLiteral("99 %"));
    // The copy's name is its destination's label, else the destination's
    // folder, never the first component of the path ("media").
    QCOMPARE(m[1].title, QStringLiteral("Copie 1 · RAID"));
    QCOMPARE(JobsTables::percentText(m[1].fraction), QStringLiteral("120 %"));
    QCOMPARE(m[2].title, QStringLiteral("Copie 2 · NAVETTE"));
    QCOMPARE(m[2].color, VN::palette[1]);
    QCOMPARE(m[3].title, QStringLiteral("Copie 3 · A001"));
    QCOMPARE(m[3].fraction, 0.0); // no counter for it yet
    QCOMPARE(m[7].color, VN::palette[0]); // the seventh takes the first colour again
    QCOMPARE(m[8].title, QStringLiteral("Relecture de la carte"));
    QCOMPARE(m[8].color, VN::violet);

    pr.totalBytes = 0;
    run.options.verifySource = false;
    for (const JobMeters::Meter &meter : JobMeters::live(run, pr, p)) {
        QCOMPARE(meter.fraction, 0.0);
        QVERIFY(meter.title != QStringLiteral("Relecture de la carte"));
    }

    pr.bytesPerSecond = 0;
    pr.doneFiles = 12;
    pr.totalFiles = 40;
    JobRecord copying(JobKind::backup, QStringLiteral("Sauvegarde"), {});
    copying.setState(JobState::running);
    JobMeters::Figures f = JobMeters::liveFigures(copying, pr);
    QCOMPARE(f.speed, QStringLiteral("—"));
    QCOMPARE(f.second, QStringLiteral("en direct"));
    QCOMPARE(f.files, QStringLiteral("12/40 fichiers"));
    pr.remaining = 62;
    pr.bytesPerSecond = 54.1e6;
    f = JobMeters::liveFigures(copying, pr);
    QCOMPARE(f.speed, QStringLiteral("54,1 Mo/s"));
    QCOMPARE(f.second, QStringLiteral("en direct · reste 00:01:02"));
    // Asked to stop: the engine seals what it secured before it returns, and
    // its last live record no longer moves; neither its speed nor its time
    // left stays on screen. A cancel of the copy stops the card's re-reading
    // as well.
    WorkflowRun stopped;
    JobRecord *backup = job(stopped, JobKind::backup, JobState::running, 0.3);
    JobRecord *source = job(stopped, JobKind::sourceVerify, JobState::running, 0.3);
    QCOMPARE(JobMeters::stopping(stopped, *backup), JobMeters::Stopping::no);
    backup->cancelRequested = true;
    for (JobRecord *j : {backup, source}) {
        QCOMPARE(JobMeters::stopping(stopped, *j), JobMeters::Stopping::asked);
        const JobMeters::Figures s = JobMeters::liveFigures(*j, pr, JobMeters::stopping(stopped, *j));
        QCOMPARE(s.speed, QStringLiteral("—"));
        QCOMPARE(s.second, QStringLiteral("annulation en cours…"));
        QCOMPARE(s.files, QStringLiteral("12/40 fichiers"));
    }

    // Once the copy has ended, the last live record keeps its meters, but the
    // figures are the copy's one measure, as on the job line and in the
    // reports; no "reste" is left on screen.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    copying.setStarted(start);
    copying.setFinished(start.addSecs(2));
    copying.setMeasuredSeconds(0.4);
    copying.setAverageSpeed(2.7e6);
    copying.setState(JobState::complete);
    f = JobMeters::liveFigures(copying, pr);
    QCOMPARE(f.speed, QStringLiteral("2,7 Mo/s"));
    QCOMPARE(f.second, QStringLiteral("en <\u00A01\u00A0s"));
    // Cancelled after reading nothing: no speed, and said to be cancelled.
    copying.setAverageSpeed(std::nullopt);
    copying.setMeasuredSeconds(12);
    copying.setState(JobState::cancelled);
    f = JobMeters::liveFigures(copying, pr);
    QCOMPARE(f.speed, QStringLiteral("—"));
    QCOMPARE(f.second, QStringLiteral("annulé après 00:00:12"));
    // Ended, the count is what the copy secured, as its line says it, not
    // the files the last record went through.
    copying.setTotal(4);
    copying.setDone(0);
    copying.setState(JobState::failed);
    QCOMPARE(JobMeters::liveFigures(copying, pr).files, QStringLiteral("0/4 fichiers"));
}

void TestJobsScreenModel::historyMeters()
{
    Project p;
    p.destinations = {destination(QStringLiteral("RAID"), QStringLiteral("/media/dit/RAID"))};
    CardOffload card;
    card.destinationPaths = {QStringLiteral("/media/dit/RAID/Film/A001"), QStringLiteral("/media/dit/Autre/A001")};
    card.totalBytes = 1'500'000;
    auto file = [](const QString &name, FileStatus s, QList<int> dests, std::optional<bool> src) {
        OffloadedFile f;
        f.relativePath = name;
        f.status = s;
        f.verifiedDestinations = dests;
        f.sourceVerified = src;
        return f;
    };
    card.files = {file("a.mov", FileStatus::verified, {0, 1}, std::nullopt),
                  file("b.mov", FileStatus::alreadyPresent, {0}, std::nullopt),
                  file("c.mov", FileStatus::mismatch, {}, std::nullopt),
                  file("d.mov", FileStatus::verified, {0, 1}, std::nullopt)};
    QList<JobMeters::Meter> m = JobMeters::history(card, p);
    QCOMPARE(m.size(), 3); // no source re-read recorded: no card meter
    QCOMPARE(JobsTables::percentText(m[0].fraction), QStringLiteral("75 %"));
    QCOMPARE(m[1].title, QStringLiteral("Copie 1 · RAID"));
    QCOMPARE(JobsTables::percentText(m[1].fraction), QStringLiteral("75 %"));
    QCOMPARE(m[2].title, QStringLiteral("Copie 2 · A001"));
    QCOMPARE(JobsTables::percentText(m[2].fraction), QStringLiteral("50 %"));
    card.files[2].sourceVerified = false; // one recorded check is enough to show it
    m = JobMeters::history(card, p);
    QCOMPARE(m.size(), 4);
    QCOMPARE(m[3].fraction, 0.0);

    JobRecord backup(JobKind::backup, QStringLiteral("Sauvegarde"), {});
    JobMeters::Figures f = JobMeters::historyFigures(backup, card);
    QCOMPARE(f.speed, QStringLiteral("—"));
    QCOMPARE(f.second, QStringLiteral("—"));
    // What the copy secured of the card: three of its four files.
    QCOMPARE(f.files, QStringLiteral("3/4 fichiers · 1,5 Mo"));
}

void TestJobsScreenModel::bodyAndSummary()
{
    JobRecord backup(JobKind::backup, QStringLiteral("Sauvegarde"), {});
    CardOffload card;
    QCOMPARE(JobMeters::body(backup, std::nullopt), JobMeters::Body::placeholder);
    QCOMPARE(JobMeters::placeholder(backup.state()), QStringLiteral("En attente de démarrage."));
    QCOMPARE(JobMeters::placeholder(JobState::running), QStringLiteral("Pas de détail disponible."));
    QCOMPARE(JobMeters::body(backup, card), JobMeters::Body::placeholder); // no files yet
    card.files.append(OffloadedFile{});
    QCOMPARE(JobMeters::body(backup, card), JobMeters::Body::history);
    backup.setSnapshot(OffloadProgress{});
    QCOMPARE(JobMeters::body(backup, card), JobMeters::Body::live);

    JobRecord proxy(JobKind::transcode, QStringLiteral("Proxys"), {QStringLiteral("PROXYS"), QStringLiteral("H264")});
    QCOMPARE(JobMeters::body(proxy, card), JobMeters::Body::summary);
    QStringList keys;
    for (const JobMeters::Row &r : JobMeters::summary(proxy))
        keys.append(r.key + QLatin1Char('=') + r.value);
    QCOMPARE(keys, (QStringList{"Activité=Transcodage", "Statut=En attente", "Début=—", "Fin=—", "Fichier=PROXYS",
                                "Fichier=H264"}));
    QStringList errors;
    for (int i = 0; i < 25; ++i)
        errors.append(QStringLiteral("erreur %1").arg(i));
    proxy.setErrors(errors);
    QCOMPARE(JobMeters::shownErrors(proxy).size(), 20);
    QCOMPARE(JobMeters::shownErrors(proxy).last(), QStringLiteral("erreur 19"));
}

void TestJobsScreenModel::errorLinesInSight_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("inSight");
    // Lines of 17 px.
    QTest::newRow("no error") << 0 << 300 << 0;
    QTest::newRow("three in a large room: all") << 3 << 300 << 3;
    QTest::newRow("forty: half the room") << 40 << 300 << 8;
    QTest::newRow("forty in a full HD detail") << 40 << 540 << 15;
    QTest::newRow("forty with hardly any room: two") << 40 << 40 << 2;
    QTest::newRow("one with no room: one") << 1 << 0 << 1;
    QTest::newRow("a room that went negative: two") << 40 << -50 << 2;
}

// The error panel takes at most half of the room it shares with the file
// list; what does not fit scrolls.
void TestJobsScreenModel::errorLinesInSight()
{
    QFETCH(int, lines);
    QFETCH(int, room);
    QFETCH(int, inSight);
    QCOMPARE(JobMeters::errorLinesInSight(lines, room, 17), inSight);
}

void TestJobsScreenModel::errorListShowsTheRestOnDemand()
{
    JobRecord job(JobKind::backup, QStringLiteral("Sauvegarde"), {});
    QStringList errors;
    for (int i = 0; i < 1690; ++i)
        errors.append(QStringLiteral("Impossible de créer IMG_%1.CR3.vnpart : plus d'inode libre").arg(i));
    job.setErrors(errors);
    ErrorListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setJob(&job);
    QCOMPARE(model.rowCount(), 20);
    QCOMPARE(model.hidden(), 1670);
    QCOMPARE(JobMeters::moreErrors(model.hidden()), QStringLiteral("… et 1670 autre(s) erreur(s)"));
    QCOMPARE(JobMeters::moreErrors(0), QString());
    QCOMPARE(model.index(19, 0).data().toString(), errors.at(19));
    QCOMPARE(model.index(19, 0).data(Qt::ToolTipRole).toString(), errors.at(19));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.showAll();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.rowCount(), 1690);
    QCOMPARE(model.hidden(), 0);
    QCOMPARE(model.index(1689, 0).data().toString(), errors.last());
    // Another job starts from its first 20 again.
    job.setErrors(errors.mid(0, 3));
    model.setJob(&job);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.hidden(), 0);
    model.setJob(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

void TestJobsScreenModel::fileListLiveSignalsOnlyChangedRows()
{
    FileListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names.append(QStringLiteral("CLIP/C%1.MP4").arg(i, 4, 10, QLatin1Char('0')));
    QList<uint8_t> states(1000, 0);
    model.showLive(progress(names, states));
    QCOMPARE(model.rowCount(), 1000);
    QCOMPARE(model.allLabel(), QStringLiteral("Toutes · 1000"));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    states[10] = 3;
    states[11] = 1;
    states[500] = 4;
    model.showLive(progress(names, states));
    QCOMPARE(reset.size(), 0);
    QCOMPARE(changed.size(), 2); // rows 10–11 together, then row 500
    QCOMPARE(changed[0][0].toModelIndex().row(), 10);
    QCOMPARE(changed[0][1].toModelIndex().row(), 11);
    QCOMPARE(changed[1][0].toModelIndex().row(), 500);
    QCOMPARE(changed[1][1].toModelIndex().row(), 500);
    QCOMPARE(model.data(model.index(10), FileListModel::LabelRole).toString(), QStringLiteral("Sécurisé"));
    QCOMPARE(model.data(model.index(10), FileListModel::ColorRole).value<QColor>(), VN::lime);
    QCOMPARE(model.data(model.index(500), FileListModel::LabelRole).toString(), QStringLiteral("Échec"));

    // The same record again moves nothing.
    changed.clear();
    model.showLive(progress(names, states));
    QCOMPARE(changed.size(), 0);

    // Another list of files starts over.
    model.showLive(progress(names.mid(0, 3), {}));
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.rowCount(), 3);
}

void TestJobsScreenModel::fileListFilters()
{
    FileListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const QStringList names{"a", "b", "c", "d", "e", "f", "g"};
    // a waiting, b copying, c verifying, d done, e failed, f skipped, g
    // without a state, and an unknown code for nobody.
    model.showLive(progress(names, {0, 1, 2, 3, 4, 5}));
    QCOMPARE(model.data(model.index(5), FileListModel::LabelRole).toString(), QStringLiteral("Déjà copié"));
    QCOMPARE(model.data(model.index(5), FileListModel::ColorRole).value<QColor>(), VN::text2);
    QCOMPARE(model.data(model.index(6), FileListModel::LabelRole).toString(), QStringLiteral("En attente"));
    QCOMPARE(model.data(model.index(6), FileListModel::ColorRole).value<QColor>(), VN::text3);

    model.setFilter(FileListModel::failures);
    QCOMPARE(shownNames(model), QStringList{"e"});
    model.setFilter(FileListModel::unsecured);
    QCOMPARE(shownNames(model), (QStringList{"a", "b", "c", "e", "g"}));
    QCOMPARE(model.allLabel(), QStringLiteral("Toutes · 7")); // whatever the filter

    // Files secured while the filter shows what is not: their rows go, a
    // row that fails stays, a row that comes back (relaunch) returns in place.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.showLive(progress(names, {3, 3, 2, 3, 4, 0, 3}));
    QCOMPARE(shownNames(model), (QStringList{"c", "e", "f"}));
    QCOMPARE(removed.size(), 2); // a–b together, then g
    QCOMPARE(inserted.size(), 1); // f
    model.showLive(progress(names, {0, 3, 9, 3, 4, 0, 3}));
    QCOMPARE(shownNames(model), (QStringList{"a", "c", "e", "f"}));
    QCOMPARE(model.data(model.index(1), FileListModel::LabelRole).toString(), QStringLiteral("En attente"));

    model.showLive(progress({}, {}));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.allLabel(), QStringLiteral("Toutes · 0"));
}

void TestJobsScreenModel::fileListHistory()
{
    FileListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CardOffload card;
    card.destinationPaths = {"/r/A001", "/n/A001"};
    onSeparateDrives(card);
    auto file = [](const QString &name, FileStatus s, QList<int> dests) {
        OffloadedFile f;
        f.relativePath = name;
        f.status = s;
        f.verifiedDestinations = dests;
        return f;
    };
    card.files = {file("ok.mov", FileStatus::verified, {0, 1}), file("half.mov", FileStatus::verified, {0}),
                  file("bad.mov", FileStatus::mismatch, {0, 1}), file("lost.mov", FileStatus::failed, {})};
    model.showHistory(card, 2);
    QCOMPARE(model.data(model.index(0), FileListModel::LabelRole).toString(), QStringLiteral("Sécurisé"));
    // Proven, but on fewer disks than the production requires: not secured.
    QCOMPARE(model.data(model.index(1), FileListModel::LabelRole).toString(), QStringLiteral("Copies insuffisantes"));
    QCOMPARE(model.data(model.index(1), FileListModel::ColorRole).value<QColor>(), VN::amber);
    QCOMPARE(model.data(model.index(2), FileListModel::LabelRole).toString(), QStringLiteral("Échec"));
    QCOMPARE(model.data(model.index(2), FileListModel::ColorRole).value<QColor>(), VN::coral);
    model.setFilter(FileListModel::failures);
    QCOMPARE(shownNames(model), (QStringList{"bad.mov", "lost.mov"}));
    model.setFilter(FileListModel::unsecured);
    // Not secured: on too few disks, or not proven at all.
    QCOMPARE(shownNames(model), (QStringList{"half.mov", "bad.mov", "lost.mov"}));

    // The card as the library hands it again at each tick moves nothing; a
    // file of the card that changes in the library changes its own row.
    model.setFilter(FileListModel::all);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const CardOffload again = card;
    model.showHistory(again, 2);
    CardOffload copied = card;
    copied.files.detach();
    model.showHistory(copied, 2);
    QCOMPARE(changed.size(), 0);
    card.files[3].status = FileStatus::verified;
    card.files[3].verifiedDestinations = {0, 1};
    model.showHistory(card, 2);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toModelIndex().row(), 3);
    QCOMPARE(changed[0][1].toModelIndex().row(), 3);
    QCOMPARE(model.data(model.index(3), FileListModel::LabelRole).toString(), QStringLiteral("Sécurisé"));
    model.setFilter(FileListModel::unsecured);
    QCOMPARE(shownNames(model), (QStringList{"half.mov", "bad.mov"}));

    // Both folders on one drive: no file is secured on two disks.
    DiskIdentity one;
    one.store = DiskIdentity::Store::disk;
    one.drives = {DriveName{{QStringLiteral("wwid:X1")}, {}}};
    card.setDiskOf(0, one);
    card.setDiskOf(1, one);
    model.showHistory(card, 2);
    QCOMPARE(model.data(model.index(0), FileListModel::LabelRole).toString(), QStringLiteral("Copies insuffisantes"));
    QCOMPARE(shownNames(model), (QStringList{"ok.mov", "half.mov", "bad.mov", "lost.mov"}));
}

void TestJobsScreenModel::fileListAfterALostDisk_data()
{
    // What each of the three destinations (each its own disk) last found of
    // one file: proven ("ok"), lost with its disk ("gone"), a copy that
    // differs ("bad"), none ("-").
    QTest::addColumn<QStringList>("proofs");
    QTest::addColumn<int>("required");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("failure");
    QTest::addColumn<bool>("unsecured");

    QTest::newRow("proven on the two left, two required")
        << QStringList{"ok", "ok", "gone"} << 2 << "2/3 copies" << VN::text2 << false << false;
    QTest::newRow("proven on the two left, three required")
        << QStringList{"ok", "ok", "gone"} << 3 << "2/3 copies" << VN::amber << false << true;
    QTest::newRow("proven on one left") << QStringList{"ok", "-", "gone"} << 2 << "1/3 copies" << VN::amber << false << true;
    QTest::newRow("two disks lost") << QStringList{"gone", "ok", "gone"} << 1 << "1/3 copies" << VN::text2 << false << false;
    QTest::newRow("proven nowhere left") << QStringList{"-", "-", "gone"} << 1 << "Échec" << VN::coral << true << true;
    QTest::newRow("lost, and a copy that differs")
        << QStringList{"ok", "bad", "gone"} << 1 << "Échec" << VN::coral << true << true;
}

void TestJobsScreenModel::fileListAfterALostDisk()
{
    QFETCH(QStringList, proofs);
    QFETCH(int, required);
    QFETCH(QString, label);
    QFETCH(QColor, color);
    QFETCH(bool, failure);
    QFETCH(bool, unsecured);

    CardOffload card;
    card.destinationPaths = {"/raid/A001", "/nav/A001", "/b004/A001"};
    onSeparateDrives(card);
    OffloadedFile f;
    f.relativePath = QStringLiteral("C0001.mxf");
    f.hash = QStringLiteral("00c0ffee");
    f.status = FileStatus::verified;
    for (int k = 0; k < proofs.size(); ++k) {
        if (proofs[k] == "ok" || proofs[k] == "gone")
            f.prove({k, ProofHow::copied, ProofWhy::none, f.hash, {}});
        if (proofs[k] == "bad")
            f.prove({k, ProofHow::failed, ProofWhy::differs, QStringLiteral("0badbad0"), {}});
    }
    // The disk lost: what was proven there is proven no more, as the engine
    // records it.
    OffloadOutcome lost;
    lost.files = {f};
    for (int k = 0; k < proofs.size(); ++k)
        if (proofs[k] == "gone")
            lost.loseDestination(k, QStringLiteral("disque démonté"), {});
    if (proofs.contains("bad"))
        lost.files[0].status = FileStatus::mismatch;
    OffloadedFile secured = f;
    secured.relativePath = QStringLiteral("C0002.mxf");
    secured.status = FileStatus::verified;
    card.files = {lost.files[0], secured};

    // From the library, and as the ended copy's list, the same: never secured
    // nor "Échec" where the disks left prove it.
    OffloadProgress ended = progress({"C0001.mxf", "C0002.mxf"}, {4, 3});
    for (int way = 0; way < 2; ++way) {
        FileListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        if (way == 0)
            model.showHistory(card, required);
        else
            model.showEnded(ended, card, required);
        QCOMPARE(model.data(model.index(0), FileListModel::LabelRole).toString(), label);
        QCOMPARE(model.data(model.index(0), FileListModel::ColorRole).value<QColor>(), color);
        model.setFilter(FileListModel::failures);
        QCOMPARE(shownNames(model).contains("C0001.mxf"), failure);
        model.setFilter(FileListModel::unsecured);
        QCOMPARE(shownNames(model).contains("C0001.mxf"), unsecured);
    }
    // The count the job's line gives is the same rule's.
    QCOMPARE(card.securedFiles(required), unsecured ? 1 : 2);
}

void TestJobsScreenModel::cleanUpMenu()
{
    const QDateTime now(QDate(2026, 12, 14), QTime(22, 0), Qt::UTC);
    FakeClock fake(now);
    setClock(&fake);
    Project other = m_store->project();
    other.id = QUuid::createUuid();
    other.name = QStringLiteral("Autre film");
    other.tasks = {record(QStringLiteral("OLD-OTHER"), now.addDays(-30), JobState::complete)};
    Library lib = m_store->library();
    lib.projects.append(other);
    m_store->setLibrary(lib);

    Project p = m_store->project();
    p.name = QStringLiteral("Film");
    p.tasks = {record(QStringLiteral("EXACT"), now.addSecs(-604800), JobState::complete),
               record(QStringLiteral("OLDER"), now.addSecs(-604801), JobState::complete),
               record(QStringLiteral("FAILED"), now.addSecs(-60), JobState::failed),
               record(QStringLiteral("CANCELLED"), now.addSecs(-30), JobState::cancelled),
               record(QStringLiteral("OK"), now.addSecs(-10), JobState::complete)};
    m_store->setProject(p);
    // A center that starts with this history, as the application does; the
    // other production's runs join when it is opened once.
    m_center = std::make_unique<WorkflowCenter>(m_store.get(), m_log.get());
    m_center->setConfirmation(&m_confirm);
    m_store->switchProject(other.id);
    m_center->restoreHistory();
    m_store->switchProject(p.id);
    m_center->restoreHistory();

    JobsScreenModel model(*m_center, *m_store, *m_nav, *m_prefs, m_revealer);
    auto titles = [this] {
        QStringList t;
        for (const WorkflowRun *r : m_center->runs())
            t.append(r->title);
        std::sort(t.begin(), t.end());
        return t;
    };
    auto choose = [&model](const QString &text) {
        for (const JobsScreenModel::MenuItem &i : model.cleanItems())
            if (i.text == text)
                return i.action();
        QFAIL(qPrintable(QStringLiteral("no item ") + text));
    };
    // The shown run (the newest) is finished: five items, the first naming it.
    QCOMPARE(model.shownRun()->title, QStringLiteral("OK"));
    QStringList items;
    for (const JobsScreenModel::MenuItem &i : model.cleanItems())
        items.append(i.text);
    QCOMPARE(items, (QStringList{"Retirer « OK »…", "Retirer les tâches réussies…",
                                 "Retirer les tâches en échec ou annulées…", "Retirer les tâches de plus de 7 jours…",
                                 "Tout effacer…"}));
    QCOMPARE(model.finishedText(), QStringLiteral("5 terminée(s)"));

    // Strictly older than 604,800 s: the run made exactly then stays; the
    // other production's old run is never touched.
    choose(QStringLiteral("Retirer les tâches de plus de 7 jours…"));
    QCOMPARE(m_confirm.asked.last().title, QStringLiteral("Retirer les tâches de plus de 7 jours ?"));
    QCOMPARE(titles(), (QStringList{"CANCELLED", "EXACT", "FAILED", "OK", "OLD-OTHER"}));
    QCOMPARE(m_store->project().tasks.size(), 4);

    choose(QStringLiteral("Retirer les tâches en échec ou annulées…"));
    QCOMPARE(titles(), (QStringList{"EXACT", "OK", "OLD-OTHER"}));

    choose(QStringLiteral("Retirer « OK »…"));
    QCOMPARE(m_confirm.asked.last().title, QStringLiteral("Retirer la tâche « OK » ?"));
    QCOMPARE(titles(), (QStringList{"EXACT", "OLD-OTHER"}));
    // The removed shown run falls back to the first remaining one.
    QTRY_COMPARE(model.shownRun()->title, QStringLiteral("EXACT"));

    m_confirm.answer = false; // a refusal changes nothing
    choose(QStringLiteral("Tout effacer…"));
    QCOMPARE(m_confirm.asked.last().title, QStringLiteral("Effacer tout l'historique des tâches de « Film » ?"));
    QCOMPARE(titles(), (QStringList{"EXACT", "OLD-OTHER"}));
    m_confirm.answer = true;
    choose(QStringLiteral("Tout effacer…"));
    QCOMPARE(titles(), QStringList{"OLD-OTHER"});
    QTRY_COMPARE(model.shownRun(), nullptr);
    QVERIFY(!model.showsList());
    QVERIFY(!model.canClean());
    QCOMPARE(model.cleanItems().size(), 4);
    QCOMPARE(model.runs().rowCount(), 0);
}

void TestJobsScreenModel::toolbarAndListWidth()
{
    JobsScreenModel model(*m_center, *m_store, *m_nav, *m_prefs, m_revealer);
    QAbstractItemModelTester tester(&model.runs(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.countsText(), QStringLiteral("0 active(s) · 0 au total"));
    QVERIFY(!model.canSuspendAll());
    QCOMPARE(model.listWidth(), 330.0);
    model.setListWidth(520); // kept as given; the handle clamps when dragged
    QCOMPARE(m_prefs->value(QStringLiteral("jobsListWidth")).toDouble(), 520.0);
    QCOMPARE(model.listWidth(), 520.0);

    QStringList items;
    for (const JobsScreenModel::MenuItem &i : model.addTaskItems())
        items.append(i.text);
    QCOMPARE(items, (QStringList{"Décharger une carte…", "Tâches sur des cartes déchargées…"}));
    model.addTaskItems()[1].action();
    QVERIFY(m_nav->scheduleShown());
    model.addTaskItems()[0].action();
    QVERIFY(m_nav->offloadShown());
}

void TestJobsScreenModel::revealIsCheckedOffThePaintPath()
{
    QTemporaryDir disk;
    Project p = m_store->project();
    TaskRecord r = record(QStringLiteral("A001"), QDateTime::currentDateTimeUtc(), JobState::complete);
    r.destinations = {disk.filePath(QStringLiteral("A001")), QStringLiteral("/nowhere/A001")};
    p.tasks = {r};
    m_store->setProject(p);
    m_center = std::make_unique<WorkflowCenter>(m_store.get(), m_log.get());
    JobsScreenModel model(*m_center, *m_store, *m_nav, *m_prefs, m_revealer);
    model.setTickIntervalMs(10);
    WorkflowRun *run = model.shownRun();
    QVERIFY(run);
    JobRecord *backup = run->backup();
    QVERIFY(!model.revealable(*run, *backup)); // not known before a check

    QSignalSpy moved(&model, &JobsScreenModel::revealChanged);
    QVERIFY(QDir().mkpath(disk.filePath(QStringLiteral("A001"))));
    model.appeared();
    QTRY_VERIFY(model.revealable(*run, *backup));
    JobLine::press(JobLine::Control::reveal, *m_center, m_revealer, *run, *backup);
    QCOMPARE(m_revealer.revealed.size(), 1);
    QCOMPARE(m_revealer.revealed.first().size(), 2); // every copy, the missing one too

    // The disk goes: the button leaves at a later check.
    QVERIFY(QDir(disk.filePath(QStringLiteral("A001"))).removeRecursively());
    QTRY_VERIFY(!model.revealable(*run, *backup));
    QVERIFY(moved.size() >= 2);
}

void TestJobsScreenModel::scheduleSheetModel()
{
    Project p = m_store->project();
    p.destinations = {destination(QStringLiteral("RAID"), QStringLiteral("/media/dit/RAID")),
                      destination(QString(), QStringLiteral("/media/dit/NAVETTE"))};
    ShootDay d1;
    d1.number = 1;
    d1.date = QDateTime(QDate(2026, 3, 4), QTime(8, 0), Qt::UTC);
    CardOffload a;
    a.roll = QStringLiteral("A001");
    a.volumeName = QStringLiteral("CARTE_A");
    a.destinationPaths = {"/media/dit/RAID/A001", "/media/dit/NAVETTE/A001"};
    onSeparateDrives(a);
    a.status = CardStatus::verified;
    OffloadedFile file;
    file.relativePath = QStringLiteral("CLIP/A001C001.MOV");
    file.hash = QStringLiteral("0123456789abcdef");
    file.status = FileStatus::verified;
    for (int i = 0; i < 2; ++i)
        file.prove({i, ProofHow::readBack, ProofWhy::none, file.hash, std::nullopt});
    a.files = {file};
    // A card whose copy stopped on a full disk: two folders written, no
    // file proven on both. Its line counts the copies it has, as its report
    // and the library do, not the folders.
    CardOffload b = a;
    b.id = QUuid::createUuid();
    b.roll = QStringLiteral("A002");
    b.status = CardStatus::incomplete;
    b.files.first().prove({1, ProofHow::readBack, ProofWhy::none, QStringLiteral("ffff"), std::nullopt});
    d1.cards = {a};
    p.days = {d1};
    m_store->setProject(p);

    ScheduleSheetModel m(*m_store, *m_center, *m_nav);
    QCOMPARE(m.allCards().size(), 1);
    QCOMPARE(ScheduleSheetModel::firstLine(a), QStringLiteral("A001 · CARTE_A"));
    QCOMPARE(ScheduleSheetModel::secondLine(d1, a), QStringLiteral("2026-03-04_J01 · 2 copie(s) · Vérifiée"));
    QCOMPARE(ScheduleSheetModel::secondLine(d1, b), QStringLiteral("2026-03-04_J01 · 1 copie(s) · À revoir"));
    QCOMPARE(m.footerText(), QStringLiteral("Choisissez des cartes"));
    QCOMPARE(m.allButtonTitle(), QStringLiteral("Toutes"));
    m.toggle(a.id);
    QCOMPARE(m.allButtonTitle(), QStringLiteral("Aucune"));
    QCOMPARE(m.footerText(), QStringLiteral("1 carte(s) · 0 tâche(s) chacune"));
    QVERIFY(!m.canLaunch());

    // "Copier vers" starts on the first destination and counts once a folder
    // is there; a chosen folder outside the destinations is one more item.
    m.setCopyToOn(true);
    QCOMPARE(*m.copyTo(), QStringLiteral("/media/dit/RAID"));
    QCOMPARE(m.taskCount(), 1);
    QVERIFY(m.canLaunch());
    PickerFake picker;
    Pick::setPicker(&picker);
    picker.folderAnswers = {QStringLiteral("/mnt/secours/COPIE"), std::nullopt};
    m.chooseCopyFolder();
    QStringList items;
    for (const auto &i : m.copyToItems())
        items.append(i.title);
    QCOMPARE(items, (QStringList{"RAID", "NAVETTE", "COPIE"}));
    m.chooseCopyFolder(); // cancelled: unchanged
    QCOMPARE(*m.copyTo(), QStringLiteral("/mnt/secours/COPIE"));
    Pick::setPicker(nullptr);
    m.setCopyTo(QStringLiteral("/media/dit/NAVETTE"));
    QCOMPARE(m.copyToItems().size(), 2);
    m.setCopyToOn(false);
    QCOMPARE(m.taskCount(), 0);

    // Without any destination the copy has no folder: it is no task.
    Project bare = m_store->project();
    bare.destinations.clear();
    m_store->setProject(bare);
    m.setCopyToOn(true);
    QCOMPARE(*m.copyTo(), QString());
    QCOMPARE(m.taskCount(), 0);
    QVERIFY(!m.canLaunch());

    // Outputs are edited and removed by identifier.
    m.addTranscode();
    m.addTranscode();
    TranscodeSpec second = m.transcodes()[1];
    second.folder = QStringLiteral("HEVC");
    m.setTranscode(second);
    m.removeTranscode(m.transcodes()[0].id);
    QCOMPARE(m.transcodes().size(), 1);
    QCOMPARE(m.transcodes()[0].folder, QStringLiteral("HEVC"));
    m.addReport();
    QCOMPARE(m.reports()[0].options.format, ReportFormat::pdf);
    QCOMPARE(m.taskCount(), 2);

    // Opening on one card's scope ticks it; any other scope ticks nothing.
    m_nav->setScope(LibraryScope::card(a.id));
    ScheduleSheetModel fresh(*m_store, *m_center, *m_nav);
    fresh.appeared();
    QCOMPARE(fresh.cards(), QSet<QUuid>{a.id});
    m_nav->setScope(LibraryScope::all());
    fresh.appeared();
    QVERIFY(fresh.cards().isEmpty());
}

void TestJobsScreenModel::scheduleLaunchesInDayAndCardOrder()
{
    QTemporaryDir disk;
    Project p = m_store->project();
    auto card = [&](const QString &roll) {
        CardOffload c;
        c.roll = roll;
        c.destinationPaths = {disk.filePath(roll)};
        return c;
    };
    ShootDay d1, d2;
    d1.number = 1;
    d2.number = 2;
    d1.cards = {card("A001"), card("A002")};
    d2.cards = {card("B001")};
    p.days = {d1, d2};
    m_store->setProject(p);
    // Tasks are held so the order of making is what is seen.
    m_center->setFollowUpRunner(JobKind::reverify, [](WorkflowRun *, JobRecord *, std::function<void()>) {});

    ScheduleSheetModel m(*m_store, *m_center, *m_nav);
    // Ticked out of order, one card not ticked, one ticked card gone.
    m.toggle(d2.cards[0].id);
    m.toggle(d1.cards[1].id);
    m.toggle(d1.cards[0].id);
    m.toggle(QUuid::createUuid());
    m.setReverify(true);
    QCOMPARE(m.footerText(), QStringLiteral("4 carte(s) · 1 tâche(s) chacune"));
    m.launch();
    QCOMPARE(m_nav->mainView(), MainView::jobs);
    QStringList made;
    for (const WorkflowRun *r : m_center->runs())
        made.prepend(r->title); // each new run goes first
    QCOMPARE(made, (QStringList{"A001 · tâches", "A002 · tâches", "B001 · tâches"}));
}

RAVESK_TEST_GUI_MAIN(TestJobsScreenModel)
#include "tst_jobsscreenmodel.moc"
