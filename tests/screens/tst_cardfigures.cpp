// One card's figures over the attempts of its copy (cancelled, failed,
// refused before its first byte, killed with the application and taken up at
// the next launch, relaunched): its time is the time of the
// attempts that copied, its speed the card's bytes secured over that time,
// and the jobs screen, the journal and its toast, the history and the day's
// PDF say the same; a copy that secured nothing says so ("0/4", no speed).

#include "GuiTestMain.h"
#include "Tools.h"
#include "../workflow/WorkflowFixture.h"

#include "model/AppPaths.h"
#include "model/Fmt.h"
#include "model/LibraryStoreFiles.h"
#include "platform/Clock.h"
#include "model/ToastCenter.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportExporter.h"
#include "screens/jobs/JobLine.h"
#include "screens/jobs/JobMeters.h"

#include <QTest>

#include <QDirIterator>
#include <QFile>

#include <condition_variable>
#include <mutex>

#include <sys/time.h>

using namespace ravesk;
using namespace ravesk::test;

namespace {

constexpr int cardFiles = 4;
constexpr qint64 fileBytes = 1'000'000;

// One attempt of the card's copy: how it ended, how long it ran, and how
// many of the card's files are secured once it has ended.
struct Attempt
{
    // crashed: the application killed during the attempt, which had written
    // to its disks up to its last second; the next launch takes it up.
    enum class End { complete, cancelled, failed, refused, crashed } end;
    int seconds;
    int securedAfter;
};

// Hands each attempt's outcome to the center in turn, as the engine would;
// while `held`, an attempt runs on until it is let go.
struct AttemptsEngine
{
    struct State
    {
        std::mutex m;
        std::condition_variable letGo;
        QList<OffloadOutcome> outcomes;
        bool held = false;
        bool running = false;
    };
    std::shared_ptr<State> s = std::make_shared<State>();

    WorkflowCenter::EngineRunner runner() const
    {
        return [st = s](OffloadEngine &, const OffloadRequest &, const WorkflowCenter::ProgressFn &) {
            std::unique_lock<std::mutex> lock(st->m);
            st->running = true;
            st->letGo.wait(lock, [&] { return !st->held; });
            st->running = false;
            return st->outcomes.isEmpty() ? OffloadOutcome() : st->outcomes.takeFirst();
        };
    }
    bool running() const
    {
        std::lock_guard<std::mutex> lock(s->m);
        return s->running;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(s->m);
            s->held = false;
        }
        s->letGo.notify_all();
    }
};

// Dates a file or folder, links not followed.
bool setTime(const QString &path, const QDateTime &when)
{
    const timeval times[2] = {{time_t(when.toSecsSinceEpoch()), 0}, {time_t(when.toSecsSinceEpoch()), 0}};
    return ::lutimes(QFile::encodeName(path).constData(), times) == 0;
}

OffloadedFile fileOf(int i, bool secured)
{
    OffloadedFile f;
    f.relativePath = QStringLiteral("CLIPS/C%1.mov").arg(i, 3, 10, QLatin1Char('0'));
    f.size = fileBytes;
    f.hash = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
    f.status = secured ? FileStatus::verified : FileStatus::failed;
    if (secured)
        f.verifiedDestinations = {0, 1};
    return f;
}

OffloadOutcome outcomeOf(const Attempt &a, int securedBefore, const QDateTime &start)
{
    OffloadOutcome o;
    o.started = start;
    o.finished = start.addSecs(a.seconds);
    o.totalBytes = cardFiles * fileBytes;
    if (a.end == Attempt::End::refused) {
        o.errors = {QStringLiteral("Le disque de « Navette » n'est pas monté.")};
        return o;
    }
    o.copiedBytes = (a.securedAfter - securedBefore) * fileBytes;
    const int dealt = a.end == Attempt::End::cancelled ? a.securedAfter : cardFiles;
    for (int i = 0; i < dealt; ++i)
        o.files.append(fileOf(i, i < a.securedAfter));
    for (int i = a.securedAfter; i < dealt; ++i)
        o.errors.append(o.files.at(i).relativePath + QStringLiteral(" : erreur d'écriture"));
    o.cancelled = a.end == Attempt::End::cancelled;
    return o;
}

} // namespace

Q_DECLARE_METATYPE(Attempt)

class TestCardFigures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void figuresOverAttempts_data();
    void figuresOverAttempts();
};

void TestCardFigures::figuresOverAttempts_data()
{
    using End = Attempt::End;
    QTest::addColumn<QList<Attempt>>("attempts");
    QTest::addColumn<int>("seconds"); // of the card's copy; 0: none
    QTest::addColumn<QString>("counter");

    QTest::newRow("failed, nothing secured") << QList<Attempt>{{End::failed, 3, 0}} << 0 << "0/4";
    QTest::newRow("cancelled after a file, relaunched")
        << QList<Attempt>{{End::cancelled, 10, 1}, {End::complete, 20, 4}} << 30 << "4/4";
    QTest::newRow("failed after two files, relaunched")
        << QList<Attempt>{{End::failed, 12, 2}, {End::complete, 8, 4}} << 20 << "4/4";
    // Refused before its first byte: a disk gone, no time of copy.
    QTest::newRow("refused, relaunched") << QList<Attempt>{{End::refused, 2, 0}, {End::complete, 25, 4}} << 25 << "4/4";
    QTest::newRow("failed, refused, relaunched")
        << QList<Attempt>{{End::failed, 10, 1}, {End::refused, 1, 1}, {End::complete, 5, 4}} << 15 << "4/4";
    QTest::newRow("failed twice") << QList<Attempt>{{End::failed, 10, 1}, {End::failed, 6, 3}} << 16 << "3/4";
    // Killed: its time is up to the last write found on its disks, and the
    // take-up adds its own.
    QTest::newRow("crashed, taken up") << QList<Attempt>{{End::crashed, 9, 0}, {End::complete, 6, 4}} << 15 << "4/4";
    QTest::newRow("failed, crashed in the relaunch, taken up")
        << QList<Attempt>{{End::failed, 10, 1}, {End::crashed, 8, 1}, {End::complete, 5, 4}} << 23 << "4/4";
    QTest::newRow("cancelled, crashed in the relaunch, taken up")
        << QList<Attempt>{{End::cancelled, 4, 1}, {End::crashed, 7, 1}, {End::complete, 5, 4}} << 16 << "4/4";
}

void TestCardFigures::figuresOverAttempts()
{
    QFETCH(QList<Attempt>, attempts);
    QFETCH(int, seconds);
    QFETCH(QString, counter);

    wipeSupportFolder();
    CardTree tree;
    tree.addDir("CARD");
    tree.addDir("RAID");
    tree.addDir("Navette");
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<WorkflowCenter> center;
    std::unique_ptr<ToastCenter> toasts;
    makeCenter(store, log, center, {.toasts = &toasts});
    AttemptsEngine engine;
    center->setEngineRunner(engine.runner());
    center->setDisks(disksApart({tree.path("RAID"), tree.path("Navette")}));
    Project p = store->project();
    p.requiredCopies = 2;
    p.workflow.verifySource = false;
    p.destinations = {destination("RAID", tree.path("RAID")), destination("Navette", tree.path("Navette"))};
    store->setProject(p);

    // Each attempt begins at its time of the day.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    FakeClock fake(start);
    setClock(&fake);
    const auto restoreClock = qScopeGuard([] { setClock(nullptr); });
    int securedBefore = 0;
    int elapsed = 0;
    WorkflowRun *run = nullptr;
    QUuid cardID;
    bool killed = false;
    for (const Attempt &a : attempts) {
        fake.set(start.addSecs(elapsed));
        {
            std::lock_guard<std::mutex> lock(engine.s->m);
            engine.s->outcomes = {outcomeOf(a, securedBefore, start.addSecs(elapsed))};
            engine.s->held = a.end == Attempt::End::crashed;
        }
        if (!run)
            run = center->start(QUrl::fromLocalFile(tree.path("CARD")), QStringLiteral("CARD"), QStringLiteral("A"),
                                QStringLiteral("A001"), true, std::nullopt);
        else if (killed)
            run = center->takeUp(cardID, SourceItem{QUrl::fromLocalFile(tree.path("CARD")), QStringLiteral("CARD")});
        else
            center->requeue(run, run->backup());
        QVERIFY(run);
        const QUuid cardID0 = run->cardID;
        killed = false;
        if (a.end == Attempt::End::crashed) {
            // Killed while it copies: the library as it was saved then.
            QTRY_VERIFY(engine.running());
            QVERIFY(store->saveNow());
            QFile file(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray left = file.readAll();
            file.close();
            const QStringList folders = store->card(cardID0)->destinationPaths;
            engine.release();
            QTRY_VERIFY(!run->isActive());
            center->shutdown();
            center.reset();
            store.reset();
            log.reset();
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(left), left.size());
            file.close();
            // What it wrote last on its disks, its folders older.
            for (const QString &folder : folders) {
                QVERIFY(QDir().mkpath(folder + QStringLiteral("/CLIPS")));
                QFile part(folder + QStringLiteral("/CLIPS/.C003.mov.vnpart"));
                QVERIFY(part.open(QIODevice::WriteOnly));
                part.close();
                QVERIFY(setTime(part.fileName(), start.addSecs(elapsed + a.seconds)));
                QVERIFY(setTime(folder + QStringLiteral("/CLIPS"), start.addSecs(-600)));
                QVERIFY(setTime(folder, start.addSecs(-600)));
            }
            // The next launch.
            fake.set(start.addSecs(elapsed + a.seconds + 30));
            makeCenter(store, log, center, {.toasts = &toasts});
            center->setEngineRunner(engine.runner());
            center->setDisks(disksApart({tree.path("RAID"), tree.path("Navette")}));
            center->cleanInterruptedCards();
            QTRY_VERIFY(!QFile::exists(folders.first() + QStringLiteral("/CLIPS/.C003.mov.vnpart")));
            cardID = cardID0;
            killed = true;
            elapsed += a.seconds;
            continue;
        }
        cardID = cardID0;
        QTRY_VERIFY(run->outcome().has_value() && !run->isActive());
        elapsed += a.seconds;
        if (a.end != Attempt::End::refused)
            securedBefore = a.securedAfter;
    }
    JobRecord *backup = run->backup();
    const CardOffload card = *store->card(run->cardID);
    const int secured = attempts.last().securedAfter;
    const QString speed = secured > 0 ? Fmt::speed(double(secured * fileBytes) / seconds) : QString();

    // The jobs screen: the backup's line and its figures.
    const JobLine line = JobLine::of(*run, *backup, true);
    QCOMPARE(line.counter, counter);
    QCOMPARE(line.speed, speed);
    const JobMeters::Figures figures = JobMeters::historyFigures(*backup, card);
    QCOMPARE(figures.speed, speed.isEmpty() ? QStringLiteral("—") : speed);
    QCOMPARE(figures.second, seconds > 0 ? QStringLiteral("en ") + Fmt::elapsed(seconds) : QStringLiteral("—"));
    QCOMPARE(figures.files, (secured < cardFiles ? QString::number(secured) + QLatin1Char('/') : QString())
                                + QStringLiteral("4 fichiers · ") + Fmt::byteCount(cardFiles * fileBytes));

    // The history the reports read, and the report's own reading of it.
    center->archiveTick();
    const Project saved = store->project();
    QCOMPARE(ReportBuilder::copyDuration(saved, card),
             seconds > 0 ? std::optional<double>(seconds) : std::nullopt);
    QCOMPARE(ReportBuilder::copySpeed(saved, card).has_value(), secured > 0);
    if (secured > 0)
        QCOMPARE(Fmt::speed(*ReportBuilder::copySpeed(saved, card)), speed);

    // The journal's line for a card made ready, and its toast.
    if (secured == cardFiles) {
        QTRY_VERIFY(!journal(QStringLiteral("OK")).isEmpty());
        const QString ok = journal(QStringLiteral("OK")).last();
        QVERIFY2(ok.contains(QStringLiteral(" en ") + Fmt::elapsed(seconds) + QStringLiteral(" — prête à formater")),
                 qPrintable(ok));
        QCOMPARE(toasts->toasts().last().title, QStringLiteral("Prête à formater"));
        QVERIFY2(toasts->toasts().last().detail.contains(Fmt::elapsed(seconds)),
                 qPrintable(toasts->toasts().last().detail));

        // The day's PDF, read by an independent reader.
        if (!hasTool(QStringLiteral("pdftotext")))
            QSKIP("poppler-utils (pdftotext) is not installed");
        ReportOptions options;
        options.format = ReportFormat::pdf;
        options.thumbnails = false;
        const QStringList written = ReportExporter::exportReports(options, saved, *store->currentDay());
        QCOMPARE(written.size(), 1);
        QString text = QString::fromUtf8(
            runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), written.first(), QStringLiteral("-")}).out);
        text.replace(QChar(0x00A0), QLatin1Char(' '));
        QVERIFY2(text.contains(Fmt::elapsed(seconds) + QStringLiteral(" · ") + speed), qPrintable(text));
    }
    center->shutdown();
}

RAVESK_TEST_GUI_MAIN(TestCardFigures)
#include "tst_cardfigures.moc"
