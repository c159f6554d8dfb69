#include "CardTree.h"
#include "GuiTestMain.h"
#include "WholeApp.h"

#include "app/ActivityPill.h"
#include "app/CentreArea.h"
#include "app/AppEnvironment.h"
#include "app/MainToolbar.h"
#include "app/MainToolbarModel.h"
#include "app/MainWindow.h"
#include "app/RootView.h"
#include "model/Navigation.h"
#include "model/LibraryStore.h"
#include "workflow/JobRecord.h"
#include "workflow/StationModel.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace ravesk;
using namespace ravesk::test;

// The toolbar band at the window's sizes: a long production name beside an
// activity pill that says much gives way ("…") rather than lying under the
// page tabs.
class TestToolbarFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { RaveskApp::prepareApplication(); }
    void init() { m_app.begin(); }
    void cleanup()
    {
        m_app.end();
        m_cards.reset();
    }

    void giveWayRule_data();
    void giveWayRule();
    void namesReadWholeAtTheLeastSize();
    void groupsNeverLieUnderTheTabs_data();
    void groupsNeverLieUnderTheTabs();
    void tabsStayPutWhateverThePillSays_data();
    void tabsStayPutWhateverThePillSays();
    void gradingPageKeepsItsPlayer_data();
    void gradingPageKeepsItsPlayer();

private:
    // The window at `size` over a library of `project` alone; a size below
    // the window's least size lowers it, as a screen that small does.
    bool showWith(const Project &project, QSize size)
    {
        AppEnvironment &env = m_app.build(&m_confirmation);
        Library library;
        library.projects.append(project);
        library.currentProjectID = project.id;
        env.store().setLibrary(library);
        if (!m_app.show(size) || !m_app.closeSheet())
            return false;
        if (size.width() < m_app.window->minimumWidth()) {
            m_app.window->setMinimumSize(size);
            m_app.window->resize(size);
        }
        return true;
    }

    std::unique_ptr<CardTree> m_cards;
    WholeApp m_app;
    RefusingConfirmation m_confirmation;
};

void TestToolbarFit::giveWayRule_data()
{
    using G = MainToolbarModel::Giving;
    QTest::addColumn<int>("excess");
    QTest::addColumn<G>("shown");
    const G wanted{255, 300};
    QTest::newRow("room enough") << -40 << wanted;
    QTest::newRow("exactly enough") << 0 << wanted;
    QTest::newRow("the pill's place gives first") << 60 << G{255, 240};
    QTest::newRow("the pill's place down to its narrowest") << 190 << G{255, 110};
    QTest::newRow("then the name") << 250 << G{195, 110};
    QTest::newRow("both at their narrowest, the rest stays") << 1000 << G{119, 110};
}

void TestToolbarFit::giveWayRule()
{
    QFETCH(int, excess);
    QTEST(MainToolbarModel::giveWay(excess, {255, 300}, {119, 110}), "shown");
    // Already narrower than the narrowest: nothing grows.
    QCOMPARE(MainToolbarModel::giveWay(excess, {100, 90}, {119, 110}), (MainToolbarModel::Giving{100, 90}));
}

// At the window's least size, a production's usual name and its day read
// whole beside a ready pill: the pill's place, kept for its longest words,
// gives way before them.
void TestToolbarFit::namesReadWholeAtTheLeastSize()
{
    Project project;
    project.name = QStringLiteral("Les Nuits blanches");
    QVERIFY(showWith(project, QSize(1180, 700)));
    m_app.env->store().newDay(QDateTime(QDate(2026, 12, 16), QTime(8, 0)));
    MainToolbar *bar = m_app.window->toolbar();
    QTRY_VERIFY(bar->productionButton()->accessibleName().startsWith(QStringLiteral("Les Nuits blanches, 2026-12-16_J")));
    QTRY_COMPARE(bar->productionButton()->width(), bar->productionButton()->sizeHint().width());
    QTRY_VERIFY(bar->pill()->isVisible());
    QCOMPARE(bar->pill()->width(), bar->pill()->sizeHint().width());
}

void TestToolbarFit::groupsNeverLieUnderTheTabs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("armed");
    // 960 × 540: a 1920 × 1080 screen at 200 %, below the window's least size.
    for (const QSize size : {QSize(960, 540), QSize(1180, 700), QSize(1440, 900), QSize(1920, 1080)}) {
        const QByteArray at = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
        QTest::newRow(QByteArray("ready, " + at).constData()) << size << false;
        QTest::newRow(QByteArray("a card with a long name blocked, " + at).constData()) << size << true;
    }
}

void TestToolbarFit::groupsNeverLieUnderTheTabs()
{
    QFETCH(QSize, size);
    QFETCH(bool, armed);

    const QString production =
        QStringLiteral("Le Dernier Été — Saison 2, épisode 7 : la nuit la plus longue de toute la production");
    const QString card = QStringLiteral("FX6_CAMERA_B_CARTE_07_NUIT_EXT");
    m_cards = std::make_unique<CardTree>();
    m_cards->addFile(card + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001.MP4"), 2000, 1);

    Project project;
    project.name = production;
    project.autoStart = false; // no destination either: the card is blocked
    QVERIFY(showWith(project, size));
    AppEnvironment &env = *m_app.env;
    if (armed) {
        m_app.station->backend.addVolume(
            FakeVolumeBackend::card(m_cards->path(card), card, 1 << 20, 1 << 19));
        QTRY_VERIFY(env.station().armed());
        QTRY_VERIFY(m_app.window->root()->openSheet());
        QVERIFY(m_app.closeSheet());
    }

    MainToolbar *bar = m_app.window->toolbar();
    ActivityPill *pill = bar->pill();
    QTRY_VERIFY(pill->isVisible());
    if (armed)
        QTRY_VERIFY(pill->sizeHint().width() >= 250);
    const auto inBar = [bar](const QWidget *w) { return QRect(w->mapTo(bar, QPoint(0, 0)), w->size()); };
    QTRY_VERIFY(bar->width() >= size.width() - 2 * 8);
    const QRect name = inBar(bar->productionButton());
    const QRect tabs = inBar(bar->pageTab(Layout::files)->parentWidget());
    const QRect pillBox = inBar(pill);
    const QString where = QStringLiteral("production %1..%2, tabs %3..%4, pill %5..%6 on a band of %7")
                              .arg(name.left()).arg(name.right()).arg(tabs.left()).arg(tabs.right())
                              .arg(pillBox.left()).arg(pillBox.right()).arg(bar->width());
    QVERIFY2(name.right() < tabs.left(), qPrintable(where));
    QVERIFY2(tabs.right() < pillBox.left(), qPrintable(where));
    QVERIFY2(pillBox.right() < bar->width(), qPrintable(where));
    // Each keeps at least its narrowest width, and takes all it wants when
    // there is room for it.
    QVERIFY2(name.width() >= ProductionButton::narrowest(), qPrintable(where));
    QVERIFY2(pillBox.width() >= qMin(pill->sizeHint().width(), ActivityPill::narrowest), qPrintable(where));
    if (size.width() >= 1920) {
        QCOMPARE(name.width(), bar->productionButton()->sizeHint().width());
        QCOMPARE(pillBox.width(), pill->sizeHint().width());
    }
    // The clock and the tabs' titles show wherever the window's least size
    // holds them; below it, the inspector folds away rather than squeeze
    // the centre, and comes back with the room.
    Navigation &nav = env.nav();
    nav.setRightShown(true);
    QCoreApplication::processEvents();
    const bool small = size.width() < 1180;
    if (!small) {
        QVERIFY(bar->clock()->isVisible());
        QVERIFY(!bar->pageTab(Layout::files)->isCompact());
    }
    QCOMPARE(m_app.window->root()->rightColumn()->isVisible(), !small);
    QVERIFY(nav.rightShown());
    if (small) {
        m_app.window->resize(1440, 900);
        QTRY_VERIFY(m_app.window->root()->rightColumn()->isVisible());
        QTRY_VERIFY(bar->clock()->isVisible());
    }
}

void TestToolbarFit::tabsStayPutWhateverThePillSays_data()
{
    QTest::addColumn<QSize>("size");
    for (const QSize size : {QSize(960, 540), QSize(1180, 700), QSize(1440, 900), QSize(1920, 1080)})
        QTest::addRow("%dx%d", size.width(), size.height()) << size;
}

// The pill comes (a card armed, a run at work), changes (its progress, the
// other runs) and goes back to "Prêt"; the jobs view hides the column
// toggles. A click aimed at a tab lands on it whatever happened meanwhile:
// no tab moves.
void TestToolbarFit::tabsStayPutWhateverThePillSays()
{
    QFETCH(QSize, size);
    const QString card = QStringLiteral("FX6_CAMERA_B_CARTE_07_NUIT_EXT");
    m_cards = std::make_unique<CardTree>();
    m_cards->addFile(card + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001.MP4"), 2000, 1);

    Project project;
    project.name = QStringLiteral("Le Dernier Été — Saison 2");
    project.autoStart = false;
    // Two runs of the history, to be set at work.
    for (const QString &title : {QStringLiteral("A007_LONGUE_BOBINE_DE_NUIT"), QStringLiteral("A008")}) {
        TaskRecord run;
        run.id = QUuid::createUuid();
        run.title = title;
        run.created = QDateTime(QDate(2025, 6, 12), QTime(18, 0), QTimeZone::utc());
        JobSnapshot backup;
        backup.kind = rawValue(JobKind::backup);
        backup.title = backup.kind;
        backup.state = rawValue(JobState::complete);
        run.jobs.append(backup);
        project.tasks.append(run);
    }
    QVERIFY(showWith(project, size));
    AppEnvironment &env = *m_app.env;
    QTRY_COMPARE(env.workflows().runs().size(), 2);

    MainToolbar *bar = m_app.window->toolbar();
    ActivityPill *pill = bar->pill();
    QTRY_VERIFY(bar->width() >= size.width() - 2 * 8);
    QCoreApplication::processEvents();
    const auto tabsNow = [bar] {
        QList<QRect> out;
        for (Layout page : {Layout::files, Layout::manage, Layout::qc, Layout::color})
            out << QRect(bar->pageTab(page)->mapTo(bar, QPoint(0, 0)), bar->pageTab(page)->size());
        out << QRect(bar->jobsTab()->mapTo(bar, QPoint(0, 0)), bar->jobsTab()->size());
        return out;
    };
    const QList<QRect> before = tabsNow();
    QSet<int> pillWidths{pill->sizeHint().width()};
    const auto stayPut = [&](const char *what) {
        QCoreApplication::processEvents();
        pillWidths << pill->sizeHint().width();
        const QList<QRect> now = tabsNow();
        QVERIFY2(now == before, qPrintable(QStringLiteral("%1: the jobs tab went from x = %2 to x = %3 (pill %4 px)")
                                              .arg(QString::fromLatin1(what))
                                              .arg(before.last().x())
                                              .arg(now.last().x())
                                              .arg(pill->width())));
        const QRect pillBox(pill->mapTo(bar, QPoint(0, 0)), pill->size());
        QVERIFY2(now.last().right() < pillBox.left(), what);
    };

    m_app.station->backend.addVolume(FakeVolumeBackend::card(m_cards->path(card), card, 1 << 20, 1 << 19));
    QTRY_VERIFY(env.station().armed());
    // The card without a destination opens the production's settings, then
    // the offload sheet.
    QTRY_VERIFY(m_app.window->root()->openSheet());
    while (m_app.window->root()->openSheet()) {
        m_app.window->root()->openSheet()->reject();
        QTest::qWait(200);
    }
    stayPut("a card armed");

    WorkflowRun *first = env.workflows().runs().at(0);
    WorkflowRun *second = env.workflows().runs().at(1);
    first->jobs().at(0)->setProgress(0.05);
    first->jobs().at(0)->setState(JobState::running);
    stayPut("a run at work");
    first->jobs().at(0)->setProgress(0.57);
    stayPut("its progress");
    second->jobs().at(0)->setState(JobState::running);
    stayPut("a second run");
    first->jobs().at(0)->setState(JobState::complete);
    second->jobs().at(0)->setState(JobState::complete);
    stayPut("the runs done, the card still armed");
    QVERIFY(m_app.station->backend.removeVolume(m_cards->path(card)));
    QTRY_VERIFY(!env.station().armed());
    stayPut("back to ready");

    env.nav().setMainView(MainView::jobs);
    stayPut("the jobs view, without the column toggles");
    env.nav().setMainView(MainView::library);
    stayPut("back to the library");
    // The pill did ask for other widths on the way.
    QVERIFY2(pillWidths.size() >= 3, qPrintable(QString::number(pillWidths.size())));
}

void TestToolbarFit::gradingPageKeepsItsPlayer_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("960x540") << QSize(960, 540) << true;
    QTest::newRow("1180x700") << QSize(1180, 700) << false;
    QTest::newRow("1440x900") << QSize(1440, 900) << false;
}

// The grading page on a short window: the deck gives way down to its least
// height before the player goes under its own, then the page scrolls; the
// player, the strip and the deck never lie over one another.
void TestToolbarFit::gradingPageKeepsItsPlayer()
{
    QFETCH(QSize, size);
    QFETCH(bool, scrolls);
    Project project;
    project.name = QStringLiteral("Essai");
    QVERIFY(showWith(project, size));
    m_app.env->nav().setLayout(Layout::color);
    GradingPage *page = nullptr;
    QTRY_VERIFY((page = m_app.window->findChild<GradingPage *>()) && page->isVisible());
    QTRY_VERIFY(page->viewport()->height() > 0);
    QCoreApplication::processEvents();
    // The player, the strip, the handle and the deck, top to bottom.
    QList<QWidget *> parts;
    for (int i = 0; i < page->widget()->layout()->count(); ++i)
        parts << page->widget()->layout()->itemAt(i)->widget();
    QCOMPARE(parts.size(), 4);
    QWidget *player = parts.first();
    QWidget *deck = parts.last();
    const QString where = QStringLiteral("page %1 high, player %2, deck %3")
                              .arg(page->viewport()->height())
                              .arg(player->height())
                              .arg(deck->height());
    QVERIFY2(player->height() >= GradingPage::playerLeast, qPrintable(where));
    QVERIFY2(deck->height() >= GradingPage::deckLeast, qPrintable(where));
    QCOMPARE(page->verticalScrollBar()->maximum() > 0, scrolls);
    if (!scrolls) // the deck at the height it is given
        QCOMPARE(deck->height(), GradingPage::deckShown(225, 100000));
    QRect above;
    for (QWidget *part : parts) {
        if (!part->isVisible())
            continue;
        QVERIFY2(part->geometry().top() > above.bottom(), qPrintable(where));
        above = part->geometry();
    }
}

RAVESK_TEST_GUI_MAIN(TestToolbarFit)
#include "tst_toolbarfit.moc"
