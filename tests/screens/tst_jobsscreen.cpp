#include "GuiTestMain.h"
#include "KeyboardWalk.h"

#include "../workflow/WorkflowFixture.h"

#include "app/Tiles.h"
#include "model/ToastCenter.h"
#include "ui/Fonts.h"
#include "ui/SegmentTabs.h"
#include "ui/ToastStack.h"
#include "ui/VN.h"
#include "model/Navigation.h"
#include "platform/FileRevealer.h"
#include "platform/Preferences.h"
#include "screens/jobs/FileListModel.h"
#include "screens/jobs/JobLineView.h"
#include "screens/jobs/JobsScreen.h"
#include "screens/jobs/JobsScreenModel.h"
#include "screens/jobs/JobTasksView.h"
#include "screens/jobs/RunDetail.h"
#include "screens/jobs/RunListView.h"
#include "screens/jobs/ScheduleSheet.h"
#include "screens/jobs/ScheduleSheetModel.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace ravesk;
using namespace ravesk::test;

// The widgets show their models and pass the gestures on.
class TestJobsScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void screenFollowsARun();
    void toastsLeaveTheRelaunchButtonsFree();
    void toastsLeaveNamesAndStatesFree_data();
    void toastsLeaveNamesAndStatesFree();
    void manyErrorsKeepToTheirPanel_data();
    void manyErrorsKeepToTheirPanel();
    void scheduleSheetLaunches();
    void scheduleSheetRowActionsTickLikeAClick();
    void queueBlockShowsWaitingCards();
    void fileListRepaintsOnlyTheRowsInSight();

private:
    // One day with card A001 ("CARTE"), copied to the RAID.
    CardOffload addOneCard();
    // A jobs screen filling a window of `size`, with the notices' stack over
    // it, shown; none when the window is never exposed.
    struct NoticedScreen
    {
        QWidget window;
        ToastCenter toasts;
        JobsScreen *screen = nullptr;
        std::unique_ptr<ToastStack> stack;
        std::tuple<QWidget &, ToastCenter &, JobsScreen *, ToastStack &> parts()
        {
            return {window, toasts, screen, *stack};
        }
    };
    std::unique_ptr<NoticedScreen> noticedScreen(const QSize &size);
    // Copies the card to its end while `screen` shows it; none when the
    // screen never shows the finished run with its file list.
    WorkflowRun *copyShown(JobsScreen *screen);

    std::unique_ptr<CardTree> m_card;
    std::unique_ptr<CardTree> m_disks;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<Navigation> m_nav;
    SlowEngine m_engine;
    FakeFileRevealer m_revealer;
};

void TestJobsScreen::init()
{
    wipeSupportFolder();
    m_card = std::make_unique<CardTree>();
    for (int i = 0; i < 8; ++i)
        m_card->addFile(QStringLiteral("CARD/C%1.mov").arg(i), 20'000, i + 1);
    m_disks = std::make_unique<CardTree>();
    m_disks->addDir(QStringLiteral("RAID"));
    makeCenter(m_store, m_log, m_center, {});
    m_engine = SlowEngine();
    m_center->setEngineRunner(m_engine.runner());
    Project p = m_store->project();
    p.requiredCopies = 1;
    p.workflow.verifySource = false;
    p.workflow.extractMetadata = false;
    p.destinations = {destination(QStringLiteral("RAID"), m_disks->path("RAID"))};
    m_store->setProject(p);
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<Preferences>(m_dir->filePath(QStringLiteral("prefs.ini")));
    m_nav = std::make_unique<Navigation>(*m_prefs);
}

void TestJobsScreen::cleanup()
{
    for (WorkflowRun *run : m_center->runs())
        run->engine->cancel();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine.running->load(), 0, 30000);
    QTest::qWait(30);
    m_center.reset();
    m_store.reset();
}

CardOffload TestJobsScreen::addOneCard()
{
    Project p = m_store->project();
    ShootDay d;
    d.number = 1;
    CardOffload c;
    c.roll = QStringLiteral("A001");
    c.volumeName = QStringLiteral("CARTE");
    c.destinationPaths = {m_disks->path("RAID")};
    d.cards = {c};
    p.days = {d};
    m_store->setProject(p);
    return c;
}

std::unique_ptr<TestJobsScreen::NoticedScreen> TestJobsScreen::noticedScreen(const QSize &size)
{
    auto shown = std::make_unique<NoticedScreen>();
    auto *model = new JobsScreenModel(*m_center, *m_store, *m_nav, *m_prefs, m_revealer);
    model->setTickIntervalMs(20);
    shown->window.resize(size);
    shown->screen = new JobsScreen(model, &shown->window);
    shown->screen->setGeometry(shown->window.rect());
    shown->stack = std::make_unique<ToastStack>(shown->toasts, &shown->window, 10, 14);
    shown->window.show();
    return QTest::qWaitForWindowExposed(&shown->window) ? std::move(shown) : nullptr;
}

WorkflowRun *TestJobsScreen::copyShown(JobsScreen *screen)
{
    WorkflowRun *run = m_center->start(QUrl::fromLocalFile(m_card->path("CARD")), QStringLiteral("CARD"),
                                       QStringLiteral("A"), QStringLiteral("A001"), false, std::nullopt);
    const bool shown = QTest::qWaitFor([&] { return screen->detail() && screen->detail()->run() == run; })
                       && QTest::qWaitFor([&] { return !run->isActive(); }, 20000)
                       && QTest::qWaitFor([&] { return screen->detail()->tasks()->fileList() != nullptr; });
    return shown ? run : nullptr;
}

void TestJobsScreen::screenFollowsARun()
{
    auto *model = new JobsScreenModel(*m_center, *m_store, *m_nav, *m_prefs, m_revealer);
    model->setTickIntervalMs(20);
    JobsScreen screen(model);
    screen.resize(1100, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QVERIFY(!screen.showsList());
    QVERIFY(screen.emptyTile()->isVisible());
    QVERIFY(!screen.suspendAllButton()->isEnabled());
    QVERIFY(screen.resumeAllButton()->isEnabled());

    m_engine.delayMs->store(60);
    WorkflowRun *run = m_center->start(QUrl::fromLocalFile(m_card->path("CARD")), QStringLiteral("CARD"),
                                       QStringLiteral("A"), QStringLiteral("A001"), false, std::nullopt);
    QTRY_VERIFY(screen.showsList());
    QTRY_VERIFY(screen.detail() && screen.detail()->run() == run);
    QTRY_VERIFY(screen.suspendAllButton()->isEnabled());
    QCOMPARE(screen.runList()->list()->model()->rowCount(), 1);
    QVERIFY(!screen.runList()->cleanButton()->isEnabled());
    QCOMPARE(screen.detail()->lines().size(), run->jobs().size());
    QVERIFY(!screen.detail()->ejectButton()->isVisible()); // a folder, not a card

    // The running backup's buttons ask the center.
    JobLineView *line = screen.detail()->lines().first();
    QTRY_VERIFY(line->buttons().size() == 2);
    QCOMPARE(line->buttons().at(0)->accessibleName(), QStringLiteral("Suspendre (après le fichier en cours)"));
    QTRY_VERIFY(screen.detail()->tasks()->fileList());
    QTRY_COMPARE(screen.detail()->tasks()->files().totalFiles(), 8);
    line->buttons().at(1)->click(); // "Annuler"
    QVERIFY(run->engine->cancelledFlag());
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    QTRY_COMPARE(line->buttons().size(), 1);
    QCOMPARE(line->buttons().at(0)->accessibleName(),
             QStringLiteral("Relancer (reprend après le dernier fichier sécurisé)"));
    QTRY_VERIFY(screen.runList()->cleanButton()->isEnabled());

    // Relaunch from the keyboard: Tab reaches the button, which shows it
    // has the keyboard, and Return presses it; the run ends complete.
    m_engine.delayMs->store(0);
    QAbstractButton *relaunch = line->buttons().at(0);
    // Made with the line's new state, the button shows at the event loop's
    // next turn: looked at once on screen.
    QTRY_VERIFY(relaunch->isVisible());
    const QImage unfocused = relaunch->grab().toImage();
    QVERIFY(tabTo(relaunch, &screen));
    QVERIFY(relaunch->grab().toImage() != unfocused);
    QTest::keyClick(relaunch, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(run->backup()->state() == JobState::complete, 20000);
    // The copy is found on a worker, then offered for the file manager.
    QTRY_VERIFY_WITH_TIMEOUT(line->buttons().size() == 1
                                 && line->buttons().at(0)->accessibleName()
                                        == QStringLiteral("Afficher dans le gestionnaire de fichiers"),
                             10000);
    line->buttons().at(0)->click();
    QCOMPARE(m_revealer.revealed.size(), 1);
    QCOMPARE(m_revealer.revealed.first(), QStringList{run->destinations.first().toLocalFile()});

    // Shown again: the selection starts over and the timer rests while hidden.
    screen.hide();
    QVERIFY(!model->timer().isActive());
    screen.show();
    QVERIFY(model->timer().isActive());
    QVERIFY(!model->selectedRun());
}

namespace {

// Whether the stack shows cards and every one has opened to its height.
bool allOpen(const ToastStack &stack)
{
    const QList<QWidget *> cards = stack.cards();
    return !cards.isEmpty() && std::all_of(cards.cbegin(), cards.cend(), [](QWidget *card) {
        return card->maximumHeight() == QWIDGETSIZE_MAX;
    });
}

} // namespace

// Notices that arrive while a copy runs (and the one its cancel brings) lie
// clear of the job lines' buttons, "Relancer" included, at the window's
// least size: a click meant for them is never taken by a notice.
void TestJobsScreen::toastsLeaveTheRelaunchButtonsFree()
{
    const std::unique_ptr<NoticedScreen> shown = noticedScreen(QSize(1180, 640)); // the least window, under its toolbar
    QVERIFY(shown);
    auto [window, toasts, screen, stack] = shown->parts();

    m_engine.delayMs->store(60);
    WorkflowRun *run = m_center->start(QUrl::fromLocalFile(m_card->path("CARD")), QStringLiteral("CARD"),
                                       QStringLiteral("A"), QStringLiteral("A001"), false, std::nullopt);
    QTRY_VERIFY(screen->detail() && screen->detail()->run() == run);
    toasts.show(LogEntry::Level::info, QStringLiteral("Carte détectée"), QStringLiteral("A002 · démarre dans 5 s"));
    toasts.show(LogEntry::Level::warn, QStringLiteral("Disque presque plein"), QStringLiteral("RAID : 2 Go libres"));
    run->engine->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    toasts.show(LogEntry::Level::warn, QStringLiteral("A001 annulée"), QStringLiteral("Annulé après 2 fichier(s)."));

    const auto covered = [&] {
        QStringList out;
        for (JobLineView *line : screen->detail()->lines())
            for (QToolButton *b : line->buttons()) {
                const QRect button(b->mapTo(&window, QPoint(0, 0)), b->size());
                for (QWidget *card : stack.cards())
                    if (card->isVisible() && QRect(card->mapTo(&window, QPoint(0, 0)), card->size()).intersects(button))
                        out.append(b->accessibleName());
            }
        return out;
    };
    QTRY_VERIFY(!screen->detail()->lines().isEmpty());
    QTRY_COMPARE(screen->detail()->lines().first()->buttons().size(), 1);
    QCOMPARE(screen->detail()->lines().first()->buttons().first()->accessibleName(),
             QStringLiteral("Relancer (reprend après le dernier fichier sécurisé)"));
    // Once every card has opened (the arrival moves them), nothing is covered.
    QTRY_VERIFY(allOpen(stack));
    QTRY_COMPARE(covered(), QStringList());
    QVERIFY(stack.isVisible());
}

void TestJobsScreen::toastsLeaveNamesAndStatesFree_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("notices");
    // The least window under its toolbar, and a larger one.
    QTest::newRow("1180x640, one notice") << QSize(1180, 640) << 1;
    QTest::newRow("1180x640, three notices") << QSize(1180, 640) << 3;
    QTest::newRow("1920x1020, three notices") << QSize(1920, 1020) << 3;
}

// The notices a finished copy brings lie over none of what the screen is
// read for: the files' names and states ("Sécurisé", "Échec"), the runs'
// rows, the card's name and verdict, the jobs' lines.
void TestJobsScreen::toastsLeaveNamesAndStatesFree()
{
    QFETCH(QSize, size);
    const std::unique_ptr<NoticedScreen> shown = noticedScreen(size);
    QVERIFY(shown);
    auto [window, toasts, screen, stack] = shown->parts();
    QVERIFY(copyShown(screen));
    JobTasksView *tasks = screen->detail()->tasks();
    QTRY_COMPARE(tasks->fileList()->model()->rowCount(), 8);
    QFETCH(int, notices);
    // They stay for the whole check.
    toasts.setLifetimes(60000, 60000);
    const QStringList titles{QStringLiteral("Prête à formater"), QStringLiteral("Rapport"), QStringLiteral("Éjection")};
    for (int i = 0; i < notices; ++i)
        toasts.show(LogEntry::Level::ok, titles.at(i), QStringLiteral("A001 : 8 fichiers, 160 Ko en < 1 s — prête à formater (1 copie vérifiée)."));

    // The rectangles, in the window, of what is read.
    const auto read = [&] {
        QList<std::pair<QString, QRect>> out;
        const auto rows = [&](const QListView *list, const QString &what) {
            for (int r = 0; r < list->model()->rowCount(); ++r) {
                const QRect row = list->visualRect(list->model()->index(r, 0)).intersected(list->viewport()->rect());
                if (!row.isEmpty())
                    out.append({what + QString::number(r), QRect(list->viewport()->mapTo(&window, row.topLeft()), row.size())});
            }
        };
        rows(tasks->fileList(), QStringLiteral("file row "));
        rows(screen->runList()->list(), QStringLiteral("run row "));
        // The filter of the files above them, and the run's header.
        for (SegmentTabs *tabs : tasks->findChildren<SegmentTabs *>())
            if (tabs->isVisible())
                out.append({QStringLiteral("file tabs"), QRect(tabs->mapTo(&window, QPoint(0, 0)), tabs->size())});
        for (QLabel *label : screen->detail()->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == QStringLiteral("A001"))
                out.append({QStringLiteral("run title"), QRect(label->mapTo(&window, QPoint(0, 0)), label->size())});
        for (JobLineView *line : screen->detail()->lines())
            out.append({QStringLiteral("job line"), QRect(line->mapTo(&window, QPoint(0, 0)), line->size())});
        return out;
    };
    const auto covered = [&] {
        QStringList out;
        for (const auto &[what, rect] : read())
            for (QWidget *card : stack.cards())
                if (card->isVisible() && QRect(card->mapTo(&window, QPoint(0, 0)), card->size()).intersects(rect))
                    out.append(what + QStringLiteral(" under ") + card->accessibleName());
        return out;
    };
    QTRY_VERIFY(allOpen(stack));
    QTRY_COMPARE(covered(), QStringList());
    QVERIFY(stack.isVisible());
    // At least the newest notice shows.
    QVERIFY(stack.cards().last()->isVisible());
}

void TestJobsScreen::manyErrorsKeepToTheirPanel_data()
{
    QTest::addColumn<QSize>("size");
    // The main window's least size and a full HD screen, under the toolbar.
    QTest::newRow("1180x640") << QSize(1180, 640);
    // The room the detail has in the least window when the run has four
    // jobs (two here).
    QTest::newRow("1180x520") << QSize(1180, 520);
    // A 1920x1080 screen at 200 %: the window's least size is more than
    // the screen holds; the detail scrolls.
    QTest::newRow("960x420") << QSize(960, 420);
    QTest::newRow("1920x1020") << QSize(1920, 1020);
}

// A copy onto a disk that filled up fails with a line per file: the error
// panel keeps to its share of the detail and scrolls, the meters, the job
// lines and the file list keep their room, no line lies over another, and
// the "À revoir" notice covers neither the figures nor the error lines nor a
// button.
void TestJobsScreen::manyErrorsKeepToTheirPanel()
{
    QFETCH(QSize, size);
    const std::unique_ptr<NoticedScreen> shown = noticedScreen(size);
    QVERIFY(shown);
    auto [window, toasts, screen, stack] = shown->parts();

    WorkflowRun *run = copyShown(screen);
    QVERIFY(run);
    JobTasksView *tasks = screen->detail()->tasks();
    QStringList errors;
    for (int i = 0; i < 40; ++i)
        errors.append(QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1.MP4 : Écriture impossible : "
                                     "/tmp/ravesk/Navette/Essai/2026-12-16_J01/A/A001/PRIVATE/M4ROOT/CLIP/C%1.MP4"
                                     " — plus de place sur le disque")
                          .arg(i, 4, 10, QLatin1Char('0')));
    errors.append(QStringLiteral("MHL non écrit sur /tmp/ravesk/Navette : plus de place sur le disque"));
    run->backup()->setErrors(errors);
    toasts.show(LogEntry::Level::error, QStringLiteral("À revoir"),
                QStringLiteral("A001 : 41 erreur(s). Ne pas formater."));

    const auto in = [&window](const QWidget *w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    const auto laidOut = [&] {
        QStringList out;
        // The job lines keep their height, one under the other.
        const QList<JobLineView *> lines = screen->detail()->lines();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i)->height() != JobLine::height)
                out << QStringLiteral("job line %1 is %2 px high").arg(i).arg(lines.at(i)->height());
            if (i > 0 && in(lines.at(i)).intersects(in(lines.at(i - 1))))
                out << QStringLiteral("job line %1 lies over the one above").arg(i);
        }
        // The meters keep theirs, under the job lines.
        QWidget *metersRow = tasks->meters().first()->parentWidget()->parentWidget();
        if (metersRow->height() < metersRow->sizeHint().height())
            out << QStringLiteral("meters and figures %1 px high for %2").arg(metersRow->height()).arg(metersRow->sizeHint().height());
        for (JobMeterView *m : tasks->meters())
            if (m->height() != 20 || in(m).top() < in(lines.last()).bottom())
                out << QStringLiteral("meter %1 at %2 px high").arg(m->meter().title).arg(m->height());
        // The file list keeps a few rows, under the meters, over the errors.
        const QRect files = in(tasks->fileList());
        if (files.height() < 3 * FileRowDelegate::rowHeight)
            out << QStringLiteral("file list %1 px high").arg(files.height());
        if (files.top() < in(tasks->meters().last()).bottom())
            out << QStringLiteral("file list over the meters");
        QWidget *panel = tasks->errorPanel();
        if (!panel) {
            out << QStringLiteral("no error panel");
            return out;
        }
        const QRect errorsRect = in(panel);
        if (errorsRect.top() <= files.bottom())
            out << QStringLiteral("error panel over the file list");
        // Past the window only where the detail scrolls to it.
        const auto *scroll = [&]() -> const QScrollArea * {
            for (QWidget *w = screen->detail(); w; w = w->parentWidget())
                if (auto *area = qobject_cast<QScrollArea *>(w))
                    return area;
            return nullptr;
        }();
        const bool scrolls = scroll && scroll->verticalScrollBar()->maximum() > 0;
        if (errorsRect.bottom() >= window.height() && !scrolls)
            out << QStringLiteral("error panel past the window");
        if (scrolls && in(scroll).bottom() >= window.height())
            out << QStringLiteral("the detail's scrolling area past the window");
        // Whole messages in sight, each on its own lines, read whole: one
        // wider than the list wraps onto more lines instead of being cut.
        QListView *list = tasks->errorList();
        const int row = ErrorRowDelegate::rowHeight();
        const int width = list->viewport()->width();
        const QFontMetrics metrics(Fonts::text(11));
        int whole = 0;
        bool fits = false;
        for (int i = 0; i < list->model()->rowCount() && whole <= list->height() + 3; ++i) {
            whole += ErrorRowDelegate::rowHeight(list->model()->index(i, 0).data().toString(), width);
            fits = fits || whole == list->height() + 3;
        }
        if (!fits || list->height() < row - 3)
            out << QStringLiteral("error list %1 px high, not whole messages").arg(list->height());
        for (int i = 0; i < list->model()->rowCount(); ++i) {
            const QModelIndex index = list->model()->index(i, 0);
            const QRect r = list->visualRect(index);
            if (i > 0 && r.top() <= list->visualRect(list->model()->index(i - 1, 0)).bottom())
                out << QStringLiteral("error line %1 over the one above").arg(i);
            if (metrics.horizontalAdvance(index.data().toString()) > width - 17 && r.height() <= row)
                out << QStringLiteral("error line %1 cut to one line").arg(i);
        }
        return out;
    };
    QTRY_VERIFY(tasks->errorList());
    QTRY_VERIFY2(laidOut().isEmpty(), qPrintable(laidOut().join(QStringLiteral("; "))));
    // The first 20, the rest counted and shown on demand.
    QCOMPARE(tasks->errorList()->model()->rowCount(), JobMeters::maxErrors);
    QVERIFY(tasks->errorList()->verticalScrollBar()->maximum() > 0);
    QVERIFY(tasks->moreErrorsButton()->isVisible());
    auto *count = tasks->moreErrorsButton()->parentWidget()->findChild<QLabel *>();
    QVERIFY(count);
    QCOMPARE(count->text(), QStringLiteral("… et 21 autre(s) erreur(s)"));
    tasks->moreErrorsButton()->click();
    QCOMPARE(tasks->errorList()->model()->rowCount(), errors.size());
    QTRY_COMPARE(laidOut(), QStringList());
    QListView *list = tasks->errorList();
    list->scrollToBottom();
    const QModelIndex last = list->model()->index(int(errors.size()) - 1, 0);
    QVERIFY(list->viewport()->rect().contains(list->visualRect(last)));
    QCOMPARE(last.data(Qt::ToolTipRole).toString(), errors.last());

    // The notice, once open, covers no button nor what is marked to be read
    // (the meters with their figures, the error lines).
    QTRY_VERIFY(allOpen(stack));
    QVERIFY(ToastStack::keptClear(tasks->errorPanel()));
    QVERIFY(ToastStack::keptClear(tasks->meters().first()->parentWidget()->parentWidget()));
    const auto covered = [&] {
        QStringList out;
        for (const QRect &r : ToastStack::controlsOf(&window, &stack))
            for (QWidget *card : stack.cards())
                if (card->isVisible() && in(card).intersects(r))
                    out << QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        return out;
    };
    QTRY_COMPARE(covered(), QStringList());
    QVERIFY(stack.isVisible());
}

void TestJobsScreen::scheduleSheetLaunches()
{
    const CardOffload c = addOneCard();
    m_center->setFollowUpRunner(JobKind::reverify, [](WorkflowRun *, JobRecord *, std::function<void()>) {});

    auto *model = new ScheduleSheetModel(*m_store, *m_center, *m_nav);
    ScheduleSheet sheet(model);
    sheet.open();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QCOMPARE(sheet.size(), QSize(820, 560));
    QCOMPARE(sheet.footer()->text(), QStringLiteral("Choisissez des cartes"));
    QVERIFY(!sheet.launchButton()->isEnabled());
    QCOMPARE(sheet.allButton()->text(), QStringLiteral("Toutes"));
    // A card is ticked from the keyboard too, and its row keeps the focus.
    auto *row = sheet.cardList()->findChild<QAbstractButton *>();
    QVERIFY(row);
    QCOMPARE(row->accessibleName(), QStringLiteral("A001 · CARTE"));
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Space);
    QTRY_COMPARE(sheet.allButton()->text(), QStringLiteral("Aucune"));
    auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    QVERIFY(focused && focused->parentWidget() == sheet.cardList() && focused->isChecked());
    QTest::keyClick(focused, Qt::Key_Space);
    QTRY_COMPARE(sheet.allButton()->text(), QStringLiteral("Toutes"));
    sheet.allButton()->click();
    QCOMPARE(sheet.allButton()->text(), QStringLiteral("Aucune"));
    QVERIFY(!sheet.launchButton()->isEnabled()); // no task yet
    model->setReverify(true);
    QVERIFY(sheet.launchButton()->isEnabled());
    QCOMPARE(sheet.footer()->text(), QStringLiteral("1 carte(s) · 1 tâche(s) chacune"));
    sheet.launchButton()->click();
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
    QCOMPARE(m_center->runs().size(), 1);
    QCOMPARE(m_nav->mainView(), MainView::jobs);
}

// A screen reader's actions on a card row tick it as a click does: the
// model, the footer and "Lancer" follow.
void TestJobsScreen::scheduleSheetRowActionsTickLikeAClick()
{
    const CardOffload c = addOneCard();

    auto *model = new ScheduleSheetModel(*m_store, *m_center, *m_nav);
    ScheduleSheet sheet(model);
    sheet.open();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    model->setReverify(true);
    auto *row = sheet.cardList()->findChild<QAbstractButton *>();
    QVERIFY(row);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(row);
    QVERIFY(a && a->actionInterface());
    QAccessibleActionInterface *actions = a->actionInterface();
    const QStringList offered = actions->actionNames();
    QVERIFY2(offered.contains(QAccessibleActionInterface::toggleAction()), qPrintable(offered.join(',')));
    const QString ticked = QStringLiteral("1 carte(s) · 1 tâche(s) chacune");

    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(model->isTicked(c.id));
    QVERIFY(a->state().checked);
    QCOMPARE(sheet.footer()->text(), ticked);
    QVERIFY(sheet.launchButton()->isEnabled());
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!model->isTicked(c.id));
    QVERIFY(!a->state().checked);
    QCOMPARE(sheet.footer()->text(), QStringLiteral("Choisissez des cartes"));
    QVERIFY(!sheet.launchButton()->isEnabled());
    // "Press", where offered, clicks it.
    if (offered.contains(QAccessibleActionInterface::pressAction())) {
        actions->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY(model->isTicked(c.id));
        QTRY_COMPARE(sheet.footer()->text(), ticked);
        QVERIFY(row->isChecked());
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(!model->isTicked(c.id));
    }
    // A plain click still ticks and unticks.
    QTest::mouseClick(row, Qt::LeftButton);
    QVERIFY(model->isTicked(c.id));
    QVERIFY(row->isChecked());
    QCOMPARE(sheet.footer()->text(), ticked);
    QTest::mouseClick(row, Qt::LeftButton);
    QVERIFY(!model->isTicked(c.id));
    QVERIFY(!row->isChecked());
}

// Cards waiting in the queue sit in a block with an amber edge above the
// runs; the cross takes one out at once, and an empty queue shows nothing.
void TestJobsScreen::queueBlockShowsWaitingCards()
{
    auto *model = new JobsScreenModel(*m_center, *m_store, *m_nav, *m_prefs, m_revealer);
    JobsScreen screen(model);
    screen.resize(1100, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QWidget *block = screen.findChild<QWidget *>(QStringLiteral("queueBlock"));
    QVERIFY(block);
    QVERIFY(!block->isVisible());

    SourceItem source;
    source.url = QUrl::fromLocalFile(m_card->path("CARD"));
    source.name = QStringLiteral("CARD");
    m_center->enqueue(source, QStringLiteral("A"), QStringLiteral("A001"), QStringLiteral("Réglages du projet"));
    m_center->enqueue(source, QStringLiteral("B"), QStringLiteral("B001"), QStringLiteral("Réglages du projet"));
    QTRY_VERIFY(block->isVisible());
    QVERIFY(screen.showsList());
    const auto shows = [&](const QString &text) {
        for (QLabel *l : block->findChildren<QLabel *>())
            if (l->text() == text)
                return true;
        return false;
    };
    QVERIFY(shows(QStringLiteral("A001")) && shows(QStringLiteral("B001")));

    // The amber edge, two pixels wide, on the panel's colour.
    const QImage picture = block->grab().toImage();
    const int y = picture.height() / 2;
    QCOMPARE(picture.pixelColor(0, y).name(), QColor(VN::amber).name());
    QCOMPARE(picture.pixelColor(1, y).name(), QColor(VN::amber).name());
    QCOMPARE(picture.pixelColor(2, y).name(), QColor(VN::panel).name());

    QToolButton *cross = nullptr;
    for (QToolButton *b : block->findChildren<QToolButton *>())
        if (b->accessibleName() == QStringLiteral("Retirer A001 de la file"))
            cross = b;
    QVERIFY(cross);
    cross->click();
    QTRY_COMPARE(m_center->queue().size(), 1);
    QCOMPARE(m_center->queue().first().roll, QStringLiteral("B001"));
    QTRY_VERIFY(!shows(QStringLiteral("A001")));
    m_center->removeQueued(m_center->queue().first().id);
    QTRY_VERIFY(!block->isVisible());
}

namespace {

// The regions painted on a widget.
struct PaintLog : QObject
{
    QList<QRegion> regions;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

} // namespace

void TestJobsScreen::fileListRepaintsOnlyTheRowsInSight()
{
    FileListModel model;
    QStringList names;
    for (int i = 0; i < 5000; ++i)
        names.append(QStringLiteral("CLIP/C%1.MP4").arg(i, 4, 10, QLatin1Char('0')));
    QList<uint8_t> states(names.size(), 0);
    OffloadProgress p;
    p.fileNames = names;
    p.fileStates = states;
    model.showLive(p);

    FileListView view;
    view.setModel(&model);
    view.setItemDelegate(new FileRowDelegate(&view));
    view.resize(400, 10 * FileRowDelegate::rowHeight);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Every row is placed, a batch at a time.
    QTRY_COMPARE(view.visualRect(model.index(4999)).top(), 4999 * FileRowDelegate::rowHeight);
    // As wide as the list beside its scroll bar: the state at the right end shows.
    QVERIFY(view.verticalScrollBar()->isVisible());
    QVERIFY(!view.horizontalScrollBar()->isVisible());
    QCOMPARE(view.visualRect(model.index(0)).width(), view.viewport()->width());
    PaintLog log;
    view.viewport()->installEventFilter(&log);
    QTest::qWait(50);
    log.regions.clear();

    // Rows far below change: nothing on screen moved, nothing is painted.
    for (int i = 3000; i < 3400; ++i)
        p.fileStates[i] = 3;
    model.showLive(p);
    QTest::qWait(50);
    QCOMPARE(log.regions.size(), 0);

    // Rows 2 and 3 change: those two rows are painted, not the whole list.
    p.fileStates[2] = 3;
    p.fileStates[3] = 4;
    model.showLive(p);
    QTRY_VERIFY(!log.regions.isEmpty());
    QRegion painted;
    for (const QRegion &r : std::as_const(log.regions))
        painted += r;
    const QRect rows = view.visualRect(model.index(2)).united(view.visualRect(model.index(3)));
    QVERIFY(painted.contains(rows));
    QVERIFY(!painted.intersects(view.visualRect(model.index(0))));
    QVERIFY(!painted.intersects(view.visualRect(model.index(6))));

    // Scrolled down, the changed rows show their new state.
    view.scrollTo(model.index(3100), QAbstractItemView::PositionAtTop);
    QCOMPARE(view.indexAt(view.visualRect(model.index(3100)).center()).data(FileListModel::LabelRole).toString(),
             QStringLiteral("Sécurisé"));
}

RAVESK_TEST_GUI_MAIN(TestJobsScreen)
#include "tst_jobsscreen.moc"
