#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "WholeApp.h"

#include "app/ActivityPill.h"
#include "app/AppEnvironment.h"
#include "app/CentreArea.h"
#include "ui/Handles.h"
#include "app/MainToolbar.h"
#include "app/MainWindow.h"
#include "app/MainWindowModel.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "ui/SearchField.h"
#include "app/ShellMenus.h"
#include "app/ShellWindows.h"
#include "app/StatusBar.h"
#include "ui/ToastStack.h"
#include "model/AppLog.h"
#include "model/LogEntry.h"
#include "app/SubBar.h"
#include "app/SubBarModel.h"
#include "app/SheetPresenter.h"
#include "app/ViewClips.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "workflow/Confirmation.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <functional>

#include <memory>

using namespace ravesk;

// The main window's widgets over the real graph, with the station's services
// faked; what they show and what a click does.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartCreatesDayOneAndOpensTheProductionSheet();
    void productionSheetWaitsForTheWindowOnScreen();
    void columnsFollowTheNavigationAndKeepTheirWidths();
    void storedWidthIsUsedUntilTheFirstDrag();
    void toolbarButtonsWriteTheNavigation();
    void centreShowsEachPageAndTheEmptyStates();
    void subBarAndStatusBarFollowTheView();
    void menusHoldTheirEntries();
    void viewerAndSettingsAreWindowsOfTheirOwn();
    void sheetsComeInFrontAndGiveTheKeyboardBack();
    void toastsLieOverTheOpenSheet();
    void screenshots();

private:
    void build(bool fixture = true);

    test::WholeApp m_app;
    test::RefusingConfirmation m_confirmation;
};

void TestMainWindow::initTestCase()
{
    // The application's own look: palette, style and fonts.
    RaveskApp::prepareApplication();
}

void TestMainWindow::init()
{
    m_app.begin();
}

void TestMainWindow::cleanup()
{
    m_app.end();
}

void TestMainWindow::build(bool fixture)
{
    m_app.build(&m_confirmation);
    if (fixture)
        m_app.env->store().setLibrary(test::fixtureLibrary());
    QVERIFY(m_app.show());
}

void TestMainWindow::firstStartCreatesDayOneAndOpensTheProductionSheet()
{
    build(false);
    QVERIFY(m_app.env->store().currentDay());
    QCOMPARE(m_app.env->store().currentDay()->number, 1);
    QTRY_VERIFY(m_app.window->root()->openSheet());
    QCOMPARE(m_app.window->model().sheets().current(), Sheet::project);
    QVERIFY(m_app.env->nav().projectShown());
    // The production sheet's own screen comes later: an honest notice.
    QVERIFY(m_app.window->root()->openSheet()->isVisible());
    m_app.window->root()->openSheet()->reject();
    QTRY_VERIFY(!m_app.env->nav().projectShown());
    QVERIFY(!m_app.window->root()->openSheet());
}

// Under a window manager a window is shown some time before it is on screen;
// a sheet opened in between is stacked under the main window mapped after it,
// and a new user sees the empty library, not the production settings.
void TestMainWindow::productionSheetWaitsForTheWindowOnScreen()
{
    m_app.build(&m_confirmation);
    m_app.window = std::make_unique<MainWindow>(*m_app.env);
    MainWindow *w = m_app.window.get();
    int presented = 0;
    bool exposedWhenPresented = false;
    connect(&w->model().sheets(), &SheetPresenter::presentRequested, this, [&] {
        ++presented;
        exposedWhenPresented = w->windowHandle() && w->windowHandle()->isExposed();
    });
    // Shown, not yet on screen: what the window manager's mapping leaves.
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->show();
    QVERIFY(m_app.env->nav().projectShown());
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QCOMPARE(presented, 0);
    QVERIFY(!w->root()->openSheet());

    // On screen: the production settings open over it.
    w->hide();
    w->setAttribute(Qt::WA_DontShowOnScreen, false);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY(w->root()->openSheet());
    QCOMPARE(presented, 1);
    QVERIFY(exposedWhenPresented);
    QCOMPARE(w->model().sheets().current(), Sheet::project);
    QVERIFY(w->root()->openSheet()->isVisible());
}

void TestMainWindow::columnsFollowTheNavigationAndKeepTheirWidths()
{
    build();
    RootView *root = m_app.window->root();
    QVERIFY(root->leftColumn()->isVisible());
    QVERIFY(root->rightColumn()->isVisible());
    QCOMPARE(root->leftColumn()->width(), 250);
    QCOMPARE(root->rightColumn()->width(), 300);

    Navigation &nav = m_app.env->nav();
    nav.setMainView(MainView::jobs);
    QVERIFY(!root->leftColumn()->isVisible());
    QVERIFY(!root->rightColumn()->isVisible());
    QVERIFY(!root->centre()->subBar()->isVisible());
    nav.setMainView(MainView::library);
    QVERIFY(root->leftColumn()->isVisible());
    QCOMPARE(root->leftColumn()->width(), 250);
    QCOMPARE(root->rightColumn()->width(), 300);

    nav.setLeftShown(false);
    QVERIFY(!root->leftColumn()->isVisible());
    QVERIFY(!root->leftHandle()->isVisible());
    nav.setRightShown(false);
    QVERIFY(!root->rightColumn()->isVisible());
}

void TestMainWindow::storedWidthIsUsedUntilTheFirstDrag()
{
    Preferences::shared().setValue(QStringLiteral("leftColumnWidth"), 500);
    build();
    RootView *root = m_app.window->root();
    QCOMPARE(root->leftColumn()->width(), 500);

    // A drag starts from 500 and its result is clamped to 360.
    QWidget *grip = root->leftHandle()->grip();
    QVERIFY(grip);
    const QPoint start = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(-20, 0)), grip->mapToGlobal(QPointF(start + QPoint(-20, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, start + QPoint(-20, 0));
    QCOMPARE(m_app.window->model().leftWidth(), 360.0);
    QCOMPARE(root->leftColumn()->width(), 360);
}

void TestMainWindow::toolbarButtonsWriteTheNavigation()
{
    build();
    MainToolbar *bar = m_app.window->toolbar();
    Navigation &nav = m_app.env->nav();

    QTest::mouseClick(bar->pageTab(Layout::qc), Qt::LeftButton);
    QCOMPARE(nav.layout(), Layout::qc);
    QVERIFY(bar->pageTab(Layout::qc)->isHighlighted());
    QTest::mouseClick(bar->jobsTab(), Qt::LeftButton);
    QCOMPARE(nav.mainView(), MainView::jobs);
    QVERIFY(!bar->pageTab(Layout::qc)->isHighlighted());
    QVERIFY(!bar->leftToggle()->isVisible());
    QTest::mouseClick(bar->jobsTab(), Qt::LeftButton);
    QCOMPARE(nav.mainView(), MainView::library);
    QCOMPARE(nav.layout(), Layout::qc);

    QTest::mouseClick(bar->leftToggle(), Qt::LeftButton);
    QVERIFY(!nav.leftShown());
    QTest::mouseClick(bar->rightToggle(), Qt::LeftButton);
    QVERIFY(!nav.rightShown());

    QCOMPARE(bar->clock()->text().size(), 8);
    QCOMPARE(bar->pill()->accessibleName(), QStringLiteral("Prêt"));

    // Every sheet button raises its flag; the sheet opens and closing it
    // lowers the flag.
    struct Case
    {
        std::function<void()> click;
        Sheet sheet;
    };
    QMenu *tools = bar->toolsButton()->menu();
    auto toolAction = [tools](const QString &text) {
        for (QAction *a : tools->actions())
            if (a->text() == text)
                return a;
        return static_cast<QAction *>(nullptr);
    };
    const QList<Case> cases{
        {[&] { QTest::mouseClick(bar->productionButton(), Qt::LeftButton); }, Sheet::project},
        {[&] { QTest::mouseClick(bar->offloadButton(), Qt::LeftButton); }, Sheet::offload},
        {[&] { toolAction(QStringLiteral("Rapport…"))->trigger(); }, Sheet::report},
        {[&] { toolAction(QStringLiteral("Exporter les métadonnées…"))->trigger(); }, Sheet::exportMetadata},
        {[&] { toolAction(QStringLiteral("Vérifier un disque…"))->trigger(); }, Sheet::verify},
        {[&] { toolAction(QStringLiteral("Journal"))->trigger(); }, Sheet::journal},
    };
    for (const Case &c : cases) {
        c.click();
        QTRY_VERIFY(m_app.window->root()->openSheet());
        QCOMPARE(m_app.window->model().sheets().current(), c.sheet);
        QVERIFY(m_app.window->model().sheets().wanted(c.sheet));
        m_app.window->root()->openSheet()->reject();
        QTRY_VERIFY(!m_app.window->model().sheets().wanted(c.sheet));
    }
    // The two frames the window gives.
    toolAction(QStringLiteral("Journal"))->trigger();
    QTRY_VERIFY(m_app.window->root()->openSheet());
    QCOMPARE(m_app.window->root()->openSheet()->width(), 820);
    m_app.window->root()->openSheet()->reject();
    toolAction(QStringLiteral("Vérifier un disque…"))->trigger();
    QTRY_VERIFY(m_app.window->root()->openSheet());
    QCOMPARE(m_app.window->root()->openSheet()->width(), 760);
    m_app.window->root()->openSheet()->reject();
    QTRY_VERIFY(!m_app.env->nav().verifyShown());
}

void TestMainWindow::centreShowsEachPageAndTheEmptyStates()
{
    build();
    Navigation &nav = m_app.env->nav();
    CentreArea *centre = m_app.window->root()->centre();
    // The fixture's clips fill the list's place.
    auto *browser = qobject_cast<Browser *>(centre->currentPage());
    QVERIFY(browser);
    QVERIFY(!qobject_cast<EmptyLibrary *>(browser->current()));

    // A search that finds nothing: the magnifier and the search as typed.
    nav.setSearch(QStringLiteral("  introuvable "));
    QTRY_VERIFY(qobject_cast<EmptyLibrary *>(browser->current()));
    QCOMPARE(browser->current()->accessibleName(), QStringLiteral("Aucun clip pour «   introuvable  »."));
    // A scope without clips and no search: the tile, which opens the offload
    // sheet.
    nav.setSearch(QString());
    Project p = m_app.env->store().project();
    const QUuid empty = m_app.env->store().newDay(QDateTime::currentDateTime());
    nav.setScope(LibraryScope::day(empty));
    QTRY_VERIFY(qobject_cast<EmptyLibrary *>(browser->current()));
    auto *tile = browser->current()->findChild<QAbstractButton *>();
    QVERIFY(tile && tile->isVisible());
    QTest::mouseClick(tile, Qt::LeftButton);
    QTRY_COMPARE(m_app.window->model().sheets().current(), std::optional(Sheet::offload));
    m_app.window->root()->openSheet()->reject();
    QTRY_VERIFY(!nav.offloadShown());

    for (Layout page : allCases<Layout>()) {
        nav.setLayout(page);
        QVERIFY(centre->currentPage());
        QVERIFY(centre->currentPage()->isVisible());
        QVERIFY(centre->subBar()->isVisible());
    }
    nav.setMainView(MainView::jobs);
    QVERIFY(!centre->subBar()->isVisible());
    QCOMPARE(centre->currentPage()->accessibleName(), QStringLiteral("Tâches"));
}

void TestMainWindow::subBarAndStatusBarFollowTheView()
{
    build();
    Navigation &nav = m_app.env->nav();
    SubBar *sub = m_app.window->root()->centre()->subBar();
    StatusBar *status = m_app.window->root()->statusBar();
    QTRY_VERIFY(status->accessibleDescription().startsWith(QStringLiteral("40 clips")));

    // Typing filters at each keystroke; the clear button empties the search.
    QLineEdit *field = sub->searchField()->lineEdit();
    QTest::keyClicks(field, QStringLiteral("B002"));
    QCOMPARE(nav.search(), QStringLiteral("B002"));
    QTRY_VERIFY(status->accessibleDescription().startsWith(QStringLiteral("10 clips")));
    QVERIFY(sub->searchField()->clearButton()->isVisible());
    QTest::mouseClick(sub->searchField()->clearButton(), Qt::LeftButton);
    QCOMPARE(nav.search(), QString());
    QVERIFY(field->text().isEmpty());
    QVERIFY(!sub->searchField()->clearButton()->isVisible());

    // The slider shows only in grid mode, on the browser's pages.
    QVERIFY(!sub->thumbSlider()->isVisible());
    m_app.window->model().subBar().setMode(QStringLiteral("grid"));
    QVERIFY(sub->thumbSlider()->isVisible());
    // At first start, the size the grid shows.
    QCOMPARE(sub->thumbSlider()->value(), 176);
    nav.setLayout(Layout::qc);
    QVERIFY(!sub->thumbSlider()->isVisible());
}

void TestMainWindow::menusHoldTheirEntries()
{
    build();
    QMenu *edit = m_app.window->menus()->editMenu();
    QStringList editTitles;
    for (QAction *a : edit->actions())
        editTitles.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(editTitles, (QStringList{"Annuler", "Rétablir", "-", "Couper", "Copier", "Coller",
                                      "Coller et adapter le style", "Supprimer", "Tout sélectionner"}));

    QMenu *win = m_app.window->menus()->windowMenu();
    Q_EMIT win->aboutToShow();
    QStringList titles;
    QList<QAction *> items;
    for (QAction *a : win->actions())
        if (!a->isSeparator()) {
            titles.append(a->text());
            items.append(a);
        }
    QCOMPARE(titles.mid(0, 4), ShellMenus::windowEntries());
    QVERIFY(titles.contains(QStringLiteral("Ravesk")));

    // Journal and jobs entries.
    items.at(3)->trigger();
    QTRY_COMPARE(m_app.window->model().sheets().current(), std::optional(Sheet::journal));
    m_app.window->root()->openSheet()->reject();
    // The keyboard goes back to the main window.
    QVERIFY(QTest::qWaitForWindowActive(m_app.window.get()));
    items.at(2)->trigger();
    QCOMPARE(m_app.env->nav().mainView(), MainView::jobs);
    items.at(2)->trigger();
    QCOMPARE(m_app.env->nav().mainView(), MainView::jobs);

    // The editing actions act on the focused field.
    QLineEdit *field = m_app.window->root()->centre()->subBar()->searchField()->lineEdit();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("A001"));
    edit->actions().at(8)->trigger(); // select all
    QCOMPARE(field->selectedText(), QStringLiteral("A001"));
    edit->actions().at(7)->trigger(); // delete
    QVERIFY(field->text().isEmpty());
}

void TestMainWindow::viewerAndSettingsAreWindowsOfTheirOwn()
{
    build();
    ShellWindows &windows = m_app.window->windows();
    QWidget *viewer = windows.openViewer();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QVERIFY(viewer->isWindow());
    QCOMPARE(viewer->windowTitle(), QStringLiteral("Visionneuse"));
    QCOMPARE(viewer->size(), QSize(1280, 720));
    QCOMPARE(viewer->minimumSize(), QSize(640, 360));
    // A second request brings the same window forward.
    QCOMPARE(windows.openViewer(), viewer);
    QWidget *settings = windows.openSettings();
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    QCOMPARE(settings->windowTitle(), QStringLiteral("Réglages"));
    QCOMPARE(windows.openSettings(), settings);
    viewer->close();
    QCOMPARE(windows.openViewer(), viewer);
}

// Each sheet is a child window of the main window, in front and with the
// keyboard from the moment it shows; once it closes, the keyboard is back in
// the main window, where a shortcut works again without a click.
void TestMainWindow::sheetsComeInFrontAndGiveTheKeyboardBack()
{
    build();
    Navigation &nav = m_app.env->nav();
    QWidget *focus = m_app.window->root()->centre();
    focus->setFocusPolicy(Qt::StrongFocus);
    m_app.window->activateWindow();
    focus->setFocus();
    QTRY_COMPARE(QApplication::activeWindow(), m_app.window.get());

    const QList<std::pair<Sheet, std::function<void()>>> cases{
        {Sheet::project, [&] { nav.setProjectShown(true); }},
        {Sheet::report, [&] { nav.setReportShown(true); }},
        {Sheet::exportMetadata, [&] { nav.setExportShown(true); }},
        {Sheet::journal, [&] { nav.setJournalShown(true); }},
    };
    for (const auto &[sheet, raise] : cases) {
        raise();
        QTRY_VERIFY(m_app.window->root()->openSheet());
        QDialog *open = m_app.window->root()->openSheet();
        QCOMPARE(m_app.window->model().sheets().current(), sheet);
        QCOMPARE(open->parentWidget(), m_app.window.get());
        QVERIFY(open->windowHandle());
        QCOMPARE(open->windowHandle()->transientParent(), m_app.window->windowHandle());
        QTRY_COMPARE(QApplication::activeWindow(), open);
        QVERIFY(open->isActiveWindow());

        open->reject();
        QTRY_VERIFY(!m_app.window->root()->openSheet());
        QTRY_COMPARE(QApplication::activeWindow(), m_app.window.get());
        QCOMPARE(QApplication::focusWidget(), focus);
    }

    // Closed from elsewhere (its flag lowered), the same.
    nav.setJournalShown(true);
    QTRY_VERIFY(m_app.window->root()->openSheet());
    QTRY_VERIFY(m_app.window->root()->openSheet()->isActiveWindow());
    nav.setJournalShown(false);
    QTRY_VERIFY(!m_app.window->root()->openSheet());
    QTRY_COMPARE(QApplication::activeWindow(), m_app.window.get());

    // The keyboard reaches the window's shortcuts again: Ctrl+Shift+R opens
    // the report sheet.
    QTest::keyClick(m_app.window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(nav.reportShown());
    m_app.window->root()->openSheet()->reject();
}

// A toast raised while a sheet is open covers nothing of that sheet: where
// the window leaves room beside or below the sheet it lies there, on the
// main window; else over the sheet, above its content and clear of its
// controls. The toasts go back to the main window when the sheet closes.
void TestMainWindow::toastsLieOverTheOpenSheet()
{
    build();
    Navigation &nav = m_app.env->nav();
    ToastStack *toasts = m_app.window->root()->toasts();
    QCOMPARE(toasts->window(), m_app.window.get());
    const auto globalRect = [](QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };

    QStringList placesSeen;
    for (const QSize size : {QSize(1920, 1080), QSize(1180, 700)}) {
        m_app.window->resize(size);
        QTRY_COMPARE(m_app.window->size(), size);
        nav.setJournalShown(true);
        QTRY_VERIFY(m_app.window->root()->openSheet());
        QDialog *sheet = m_app.window->root()->openSheet();
        m_app.env->log().add(LogEntry::Level::error, QStringLiteral("Enregistrement impossible : disque plein."),
                             QStringLiteral("Bibliothèque"));
        // Its card is made at the event loop's next turn.
        QCoreApplication::sendPostedEvents(toasts, QEvent::MetaCall);
        QVERIFY(toasts->isVisible());
        QTRY_COMPARE(toasts->cards().last()->height(), toasts->cards().last()->sizeHint().height());
        if (toasts->window() == sheet) {
            placesSeen << QStringLiteral("sheet");
            // On top of everything in the sheet: what lies under the card's
            // middle is the card.
            QWidget *card = toasts->cards().last();
            const QPoint middle = card->mapTo(sheet, card->rect().center());
            QWidget *hit = sheet->childAt(middle);
            QVERIFY(hit && (hit == card || card->isAncestorOf(hit)));
            const QRect over(toasts->mapTo(sheet, QPoint(0, 0)), toasts->size());
            for (const QRect &control : ToastStack::controlsOf(sheet, toasts))
                QVERIFY2(!control.intersects(over), "a toast covers a control of the sheet");
        } else {
            placesSeen << QStringLiteral("window");
            QCOMPARE(toasts->window(), m_app.window.get());
            QVERIFY2(!globalRect(toasts).intersects(globalRect(sheet)), "a toast lies over the sheet");
        }

        sheet->reject();
        QTRY_VERIFY(!m_app.window->root()->openSheet());
        QCOMPARE(toasts->window(), m_app.window.get());
        QVERIFY(toasts->isVisible());
        QCOMPARE(toasts->parentWidget(), m_app.window->root());
    }
    // A wide window keeps the toasts beside the sheet; the smallest one has
    // no room for them but over the sheet.
    QCOMPARE(placesSeen, (QStringList{QStringLiteral("window"), QStringLiteral("sheet")}));
}

void TestMainWindow::screenshots()
{
    const QString dir = qEnvironmentVariable("RAVESK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("RAVESK_SCREENSHOT_DIR names no folder");
    QDir().mkpath(dir);
    auto shoot = [&](const QString &name, QWidget *w) {
        QTest::qWait(300);
        QVERIFY(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    };
    // The empty first start, with its production sheet.
    build(false);
    QTRY_VERIFY(m_app.window->root()->openSheet());
    QTest::qWait(300);
    {
        QPixmap shot = m_app.window->grab();
        QPainter painter(&shot);
        QDialog *sheet = m_app.window->root()->openSheet();
        painter.drawPixmap(sheet->mapToGlobal(QPoint(0, 0)) - m_app.window->mapToGlobal(QPoint(0, 0)), sheet->grab());
        painter.end();
        QVERIFY(shot.save(dir + QStringLiteral("/first-start.png")));
    }
    m_app.window->root()->openSheet()->reject();
    shoot(QStringLiteral("first-start-empty"), m_app.window.get());
    m_app.window.reset();
    m_app.env.reset();
    QDir(AppPaths::support()).removeRecursively();

    build();
    Navigation &nav = m_app.env->nav();
    for (Layout page : allCases<Layout>()) {
        nav.setLayout(page);
        shoot(QStringLiteral("page-") + rawValue(page), m_app.window.get());
    }
    nav.setLayout(Layout::files);
    nav.setSearch(QStringLiteral("zzz"));
    shoot(QStringLiteral("search-nothing"), m_app.window.get());
    nav.setSearch(QString());
    nav.setMainView(MainView::jobs);
    shoot(QStringLiteral("jobs"), m_app.window.get());
    nav.setMainView(MainView::library);
    nav.setSelectedClipIDs({m_app.window->model().clips().refs().at(0).clip.id});
    shoot(QStringLiteral("selection"), m_app.window.get());
}

RAVESK_TEST_GUI_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
