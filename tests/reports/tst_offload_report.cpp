#include "../media/OffloadStation.h"
#include "Tools.h"
#include "tst_report_fixture.h"

#include "platform/Preferences.h"
#include "model/Fmt.h"
#include "reports/ReportExporter.h"
#include "reports/ReportWriterProvider.h"
#include "workflow/ReportJob.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// A report writer that writes nothing: it remembers what it was asked, on
// which thread, and answers with made-up paths or fails with a message.
class ScriptedWriter final : public ReportWriterService
{
public:
    struct Call
    {
        ReportOptions options;
        QUuid projectID;
        QUuid dayID;
    };

    std::optional<QString> failure;
    QStringList answer{QStringLiteral("/rapports/Film/Rapport_J01_2025-03-14.pdf")};
    int delayMs = 0;

    QStringList exportReports(const ReportOptions &options, const Project &project, const ShootDay &day) override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_calls.append({options, project.id, day.id});
            m_onMainThread.append(QThread::currentThread() == QCoreApplication::instance()->thread());
        }
        if (delayMs > 0)
            QThread::msleep(delayMs);
        if (failure)
            throw Failure(failure->toStdString());
        return answer;
    }

    QList<Call> calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    QList<bool> onMainThread() const
    {
        const std::lock_guard lock(m_mutex);
        return m_onMainThread;
    }

private:
    mutable std::mutex m_mutex;
    QList<Call> m_calls;
    QList<bool> m_onMainThread;
};

} // namespace

class TestOffloadReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void offloadWritesTheDayReport();
    void reportThatCannotBeWritten_data();
    void reportThatCannotBeWritten();
    void optionsAndDayGivenToTheWriter();
    void productionWithoutDay();
    void jobGoneWhileWriting();
    void relaunchRewritesTheDayReport();

private:
    // A run of tasks on no card (no backup job) holding report jobs.
    WorkflowRun *reportRun(const QList<std::optional<ReportOptions>> &specs);
    void runFollowUps(WorkflowRun *run);

    std::unique_ptr<QTemporaryDir> m_reports;
    std::unique_ptr<OffloadStation> m_station;
    LibraryStore *m_store = nullptr;
    WorkflowCenter *m_center = nullptr;
    std::unique_ptr<WorkflowRun> m_looseRun;
};

void TestOffloadReport::init()
{
    wipeSupportFolder();
    m_reports = std::make_unique<QTemporaryDir>();
    Preferences::shared().setValue(QStringLiteral("reportsFolder"), m_reports->path());
    m_station = std::make_unique<OffloadStation>();
    m_station->card.addFile(QStringLiteral("DCIM/100CANON/A001C001.mov"), 300'000, 1);
    m_station->card.addFile(QStringLiteral("DCIM/100CANON/A001C002.mov"), 200'000, 2);
    m_station->card.addFile(QStringLiteral("DCIM/meta.xml"), 1000, 3);
    m_store = m_station->store.get();
    m_center = m_station->center.get();
}

void TestOffloadReport::cleanup()
{
    m_looseRun.reset();
    m_station.reset();
    Preferences::shared().remove(QStringLiteral("reportsFolder"));
}

WorkflowRun *TestOffloadReport::reportRun(const QList<std::optional<ReportOptions>> &specs)
{
    m_looseRun = std::make_unique<WorkflowRun>();
    m_looseRun->title = QStringLiteral("A001");
    m_looseRun->projectID = m_store->project().id;
    for (const std::optional<ReportOptions> &spec : specs) {
        JobRecord *job = m_looseRun->addJob(JobKind::report, QStringLiteral("Rapport · PDF"),
                                            {QStringLiteral("Rapports")});
        job->reportSpec = spec;
    }
    return m_looseRun.get();
}

void TestOffloadReport::runFollowUps(WorkflowRun *run)
{
    bool finished = false;
    m_center->runFollowUps(run, [&finished] { finished = true; });
    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
}

void TestOffloadReport::offloadWritesTheDayReport()
{
    installReportJob(*m_center, m_store, std::make_shared<ReportWriterProvider>());

    WorkflowRun *run = m_station->offload();
    QVERIFY(run);
    QCOMPARE(run->backup()->state(), JobState::complete);
    JobRecord *report = run->firstJob(JobKind::report);
    QVERIFY(report);
    QCOMPARE(report->title(), QStringLiteral("Rapport · PDF"));
    QCOMPARE(report->state(), JobState::complete);
    QCOMPARE(report->errors(), QStringList());
    QCOMPARE(report->progress(), 1.0);
    QVERIFY(report->started() && report->finished());
    QVERIFY(*report->started() <= *report->finished());
    QVERIFY(report->finished() >= run->backup()->finished());
    QCOMPARE(run->state(), JobState::complete);

    // The PDF of the day the card was added to, in the production's folder of
    // the station's reports folder.
    const std::optional<ShootDay> day = m_store->currentDay();
    QVERIFY(day);
    const QString name = QStringLiteral("Rapport_J%1_%2.pdf")
                             .arg(day->number, 2, 10, QLatin1Char('0'))
                             .arg(day->date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
    const QString path = QDir(m_reports->path()).filePath(QStringLiteral("Film/") + name);
    QCOMPARE(report->detail(), name);
    QCOMPARE(report->destinations(), QStringList{path});
    QVERIFY2(QFileInfo(path).isFile() && QFileInfo(path).size() > 0, qPrintable(path));

    // An independent reader finds the offloaded card in it.
    if (!hasTool(QStringLiteral("pdftotext")))
        QSKIP("poppler-utils (pdftotext) is not installed");
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(QString::fromUtf8(text.out).contains(QStringLiteral("A001")), text.out.left(2000).constData());

    // The card's speed is the one the backup job measured, as the jobs
    // screen shows it, and stays that figure once the library is read back
    // (its instants kept to whole seconds) and the run comes from the
    // history.
    const std::optional<double> speed = run->backup()->averageSpeed();
    QVERIFY(speed && *speed > 0);
    const QString shown = Fmt::speed(*speed);
    const auto speeds = [](const QString &pdf) {
        static const QRegularExpression figure(QStringLiteral("[0-9][0-9,.]* [A-Za-zé]+/s"));
        QStringList found;
        QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out);
        text.replace(QChar(0x00A0), QLatin1Char(' '));
        for (const QRegularExpressionMatch &m : figure.globalMatch(text))
            found << m.captured();
        return found;
    };
    QCOMPARE(speeds(path), QStringList{shown});
    m_center->archiveTick();
    const std::optional<Project> readBack = Project::fromJson(m_store->project().toJson());
    QVERIFY(readBack && !readBack->tasks.isEmpty());
    QCOMPARE(readBack->days.last().cards.last().started->time().msec(), 0);
    ReportOptions options;
    options.format = ReportFormat::pdf;
    const QStringList again = ReportExporter::exportReports(options, *readBack, readBack->days.last());
    QCOMPARE(speeds(again.value(0)), QStringList{shown});

    // The job reports through itself only: no journal line, no toast.
    for (const QString &line : m_station->journalTexts())
        QVERIFY2(!line.contains(QStringLiteral("apport")) && !line.contains(name), qPrintable(line));
    for (const Toast &toast : m_station->toasts->toasts())
        QVERIFY2(!toast.title.contains(QStringLiteral("apport")), qPrintable(toast.title));
}

void TestOffloadReport::reportThatCannotBeWritten_data()
{
    QTest::addColumn<bool>("realWriter");
    QTest::addColumn<QString>("message");
    QTest::newRow("writer fails") << false << QStringLiteral("Écriture impossible : disque plein.");
    // The reports folder lies below a plain file, so it cannot be made.
    QTest::newRow("folder cannot be made") << true << QString();
}

void TestOffloadReport::reportThatCannotBeWritten()
{
    QFETCH(bool, realWriter);
    QFETCH(QString, message);
    if (realWriter) {
        const QString blocker = QDir(m_reports->path()).filePath(QStringLiteral("fichier"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Preferences::shared().setValue(QStringLiteral("reportsFolder"), QString(blocker + QStringLiteral("/Rapports")));
        installReportJob(*m_center, m_store, std::make_shared<ReportWriterProvider>());
    } else {
        auto writer = std::make_shared<ScriptedWriter>();
        writer->failure = message;
        installReportJob(*m_center, m_store, writer);
    }

    WorkflowRun *run = m_station->offload();
    QVERIFY(run);
    JobRecord *report = run->firstJob(JobKind::report);
    QCOMPARE(report->state(), JobState::failed);
    QCOMPARE(report->errors().size(), 1);
    if (realWriter) // the writer's own words, naming the file it could not write
        QVERIFY2(report->errors().constFirst().contains(m_reports->path() + QStringLiteral("/fichier/Rapports/Film/")),
                 qPrintable(report->errors().constFirst()));
    else
        QCOMPARE(report->errors().constFirst(), message);
    // What the job showed before stays; only the end time is added.
    QCOMPARE(report->progress(), 0.0);
    QCOMPARE(report->detail(), QString());
    QCOMPARE(report->destinations(), QStringList{QStringLiteral("Rapports")});
    QVERIFY(report->finished());
    // The copy itself stands: the run ends, failed because one of its jobs did.
    QCOMPARE(run->backup()->state(), JobState::complete);
    QCOMPARE(m_store->card(run->cardID)->status, CardStatus::verified);
    QCOMPARE(run->state(), JobState::failed);
    QVERIFY(!m_center->isBusy(QUrl::fromLocalFile(m_station->card.root())));
    for (const QString &line : m_station->journalTexts())
        QVERIFY2(!line.contains(report->errors().constFirst()), qPrintable(line));
}

void TestOffloadReport::optionsAndDayGivenToTheWriter()
{
    // Two days, the earlier one current: the report is of the current day,
    // whatever the card of the run.
    const QUuid first = m_store->newDay(QDateTime(QDate(2025, 3, 14), QTime(8, 0)));
    m_store->newDay(QDateTime(QDate(2025, 3, 15), QTime(8, 0)));
    Project p = m_store->project();
    p.currentDayID = first;
    m_store->setProject(p);

    auto writer = std::make_shared<ScriptedWriter>();
    writer->answer = {QStringLiteral("/r/Film/Rapport_J01_2025-03-14.pdf"),
                      QStringLiteral("/r/Film/Rapport_J01_2025-03-14.html"),
                      QStringLiteral("/r/Film/Rapport_J01_2025-03-14.csv")};
    installReportJob(*m_center, m_store, writer);

    ReportOptions production;
    production.scope = ReportScope::project;
    production.format = ReportFormat::csv;
    WorkflowRun *run = reportRun({std::nullopt, production});
    run->options.report.format = ReportFormat::all;
    run->options.report.title = QStringLiteral("Jour");
    runFollowUps(run);

    const QList<ScriptedWriter::Call> calls = writer->calls();
    QCOMPARE(calls.size(), 2);
    // The main report takes the run's options, an extra one its own.
    QCOMPARE(calls[0].options, run->options.report);
    QCOMPARE(calls[1].options, production);
    for (const ScriptedWriter::Call &call : calls) {
        QCOMPARE(call.projectID, m_store->project().id);
        QCOMPARE(call.dayID, first);
    }
    // Written away from the main thread, which stays free meanwhile.
    QCOMPARE(writer->onMainThread(), (QList<bool>{false, false}));

    for (JobRecord *job : run->jobs()) {
        QCOMPARE(job->state(), JobState::complete);
        QCOMPARE(job->detail(),
                 QStringLiteral("Rapport_J01_2025-03-14.pdf, Rapport_J01_2025-03-14.html, Rapport_J01_2025-03-14.csv"));
        QCOMPARE(job->destinations(), writer->answer);
        QCOMPARE(job->progress(), 1.0);
    }
    QCOMPARE(run->state(), JobState::complete);
    QCOMPARE(m_station->journalTexts(), QStringList());
}

void TestOffloadReport::productionWithoutDay()
{
    QVERIFY(m_store->project().days.isEmpty());
    auto writer = std::make_shared<ScriptedWriter>();
    installReportJob(*m_center, m_store, writer);

    WorkflowRun *run = reportRun({std::nullopt});
    runFollowUps(run);
    JobRecord *job = run->jobs().constFirst();
    QCOMPARE(job->state(), JobState::cancelled);
    QCOMPARE(job->detail(), QStringLiteral("non lancé : aucun jour"));
    QVERIFY(job->started());
    QVERIFY(!job->finished());
    QCOMPARE(job->errors(), QStringList());
    QVERIFY(writer->calls().isEmpty());
    QCOMPARE(run->state(), JobState::cancelled);
}

void TestOffloadReport::jobGoneWhileWriting()
{
    m_store->newDay(QDateTime(QDate(2025, 3, 14), QTime(8, 0)));
    auto writer = std::make_shared<ScriptedWriter>();
    writer->delayMs = 300;
    installReportJob(*m_center, m_store, writer);

    WorkflowRun *run = reportRun({std::nullopt});
    bool finished = false;
    m_center->runFollowUps(run, [&finished] { finished = true; });
    QCOMPARE(run->jobs().constFirst()->state(), JobState::running);
    m_looseRun.reset();
    // The written files find no job to land in; the pass still ends.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
    QCOMPARE(writer->calls().size(), 1);
}

// The report the workflow wrote when the copy fell short is written again
// once "Relancer" has secured the card: the day's report on disk follows the
// card's last verdict, not the failure's.
void TestOffloadReport::relaunchRewritesTheDayReport()
{
    installReportJob(*m_center, m_store, std::make_shared<ReportWriterProvider>());
    // A file standing where the first destination needs a folder: the clips
    // under it cannot be copied there, and the first copy falls short.
    const QList<QUrl> targets = m_center->targetFolders(QStringLiteral("A"), QStringLiteral("A001"), QStringLiteral("CARD"));
    QVERIFY(!targets.isEmpty());
    const QString blocker = targets.first().toLocalFile() + QStringLiteral("/DCIM/100CANON");
    QVERIFY(QDir().mkpath(QFileInfo(blocker).path()));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    WorkflowRun *run = m_station->offload();
    QVERIFY(run);
    QCOMPARE(run->backup()->state(), JobState::failed);
    JobRecord *report = run->firstJob(JobKind::report);
    QVERIFY(report);
    QCOMPARE(report->state(), JobState::complete);
    const QString path = report->destinations().value(0);
    QVERIFY(QFileInfo(path).isFile());
    const auto pdfText = [](const QString &pdf) {
        return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out);
    };
    if (!hasTool(QStringLiteral("pdftotext")))
        QSKIP("poppler-utils (pdftotext) is not installed");
    QVERIFY2(pdfText(path).contains(QStringLiteral("À REVOIR")), qPrintable(pdfText(path).left(2000)));

    QVERIFY(QFile::remove(blocker));
    m_center->requeue(run, run->backup());
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 60000);
    QCOMPARE(run->backup()->state(), JobState::complete);
    QVERIFY(run->safeToFormat());
    QCOMPARE(report->state(), JobState::complete);
    const QString again = pdfText(report->destinations().value(0));
    QVERIFY2(!again.contains(QStringLiteral("À REVOIR")), qPrintable(again.left(2000)));
    QVERIFY2(again.contains(QStringLiteral("VÉRIFIÉE")), qPrintable(again.left(2000)));
}

RAVESK_REPORT_TEST_MAIN(TestOffloadReport)

#include "tst_offload_report.moc"
