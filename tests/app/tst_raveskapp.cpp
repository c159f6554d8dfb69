#include "GuiTestMain.h"

#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "app/SingleInstance.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"

#include <QDir>
#include <QFile>
#include <QDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>

using namespace ravesk;

// The program as it starts, with the real services of this system.
class TestRaveskApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void launchShowsTheWindowAndProbesTheDecoders();
    void secondLaunchBringsTheRunningWindowForward();
    void endSignalSavesAndEnds();
    void closingTheWindowQuitsWhenNothingRuns();
    void everySheetFlagOpensAndClosesItsSheet();
};

void TestRaveskApp::initTestCase()
{
    RaveskApp::prepareApplication();
    QVERIFY(!QApplication::quitOnLastWindowClosed());
}

void TestRaveskApp::init()
{
    QDir(AppPaths::support()).removeRecursively();
}

void TestRaveskApp::launchShowsTheWindowAndProbesTheDecoders()
{
    RaveskApp app;
    QVERIFY(app.start());
    QVERIFY(app.mainWindow()->isVisible());
    QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Ravesk"));
    QCOMPARE(&app.env(), &AppEnvironment::shared());
    QVERIFY(QFileInfo::exists(AppPaths::support() + QStringLiteral("/ravesk.lock")));
    QTRY_COMPARE(app.env().log().entries().size(), 2);
    QVERIFY(app.env().log().entries().at(0).text.startsWith(QStringLiteral("Blackmagic RAW")));
    QVERIFY(app.env().log().entries().at(1).text.startsWith(QStringLiteral("RED")));
    QVERIFY(!QApplication::windowIcon().isNull());
}

void TestRaveskApp::secondLaunchBringsTheRunningWindowForward()
{
    RaveskApp app;
    QVERIFY(app.start());
    // Once the launch is over (it brings the window forward itself).
    QTRY_COMPARE(app.env().log().entries().size(), 2);
    app.mainWindow()->showMinimized();
    QTest::qWait(50);
    QVERIFY(app.mainWindow()->isMinimized());

    // Another launch of the same user, which waits for the answer before
    // it ends; the running one answers from its event loop.
    SingleInstance second(AppPaths::support());
    QVERIFY(!second.acquire());
    QFuture<bool> answered = QtConcurrent::run([&second] { return second.activateRunning(5000); });
    QTRY_VERIFY(answered.isFinished());
    QVERIFY(answered.result());
    QTRY_VERIFY(!app.mainWindow()->isMinimized());
    QVERIFY(app.mainWindow()->isVisible());
}

void TestRaveskApp::endSignalSavesAndEnds()
{
    RaveskApp app;
    QVERIFY(app.start());
    int ended = 0;
    app.delegate().setTerminate([&] { ++ended; });
    app.env().store().newProject(QStringLiteral("Série"));

    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE(ended, 1);
    QFile file(AppPaths::support() + QStringLiteral("/bibliotheque.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<Library> disk = Library::fromFileData(file.readAll());
    QVERIFY(disk);
    QVERIFY(std::any_of(disk->projects.cbegin(), disk->projects.cend(),
                        [](const Project &p) { return p.name == QStringLiteral("Série"); }));
}

void TestRaveskApp::closingTheWindowQuitsWhenNothingRuns()
{
    RaveskApp app;
    QVERIFY(app.start());
    int ended = 0;
    app.delegate().setTerminate([&] { ++ended; });
    QVERIFY(QTest::qWaitForWindowExposed(app.mainWindow()));
    app.mainWindow()->close();
    QTRY_COMPARE(ended, 1);
}

void TestRaveskApp::everySheetFlagOpensAndClosesItsSheet()
{
    RaveskApp app;
    QVERIFY(app.start());
    auto *window = qobject_cast<MainWindow *>(app.mainWindow());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    Navigation &nav = app.env().nav();
    // A first start: day 1, and the production sheet for a production
    // without destination.
    QVERIFY(app.env().store().currentDay());
    QTRY_VERIFY(window->root()->openSheet());
    QVERIFY(nav.projectShown());
    window->root()->openSheet()->reject();
    QTRY_VERIFY(!nav.projectShown());

    const QList<std::pair<void (Navigation::*)(bool), bool (Navigation::*)() const>> flags{
        {&Navigation::setOffloadShown, &Navigation::offloadShown},
        {&Navigation::setReportShown, &Navigation::reportShown},
        {&Navigation::setScheduleShown, &Navigation::scheduleShown},
        {&Navigation::setProjectShown, &Navigation::projectShown},
        {&Navigation::setExportShown, &Navigation::exportShown},
        {&Navigation::setVerifyShown, &Navigation::verifyShown},
        {&Navigation::setJournalShown, &Navigation::journalShown},
        {&Navigation::setQuickEntryShown, &Navigation::quickEntryShown},
    };
    for (const auto &[set, get] : flags) {
        (nav.*set)(true);
        QTRY_VERIFY(window->root()->openSheet());
        QVERIFY(window->root()->openSheet()->isVisible());
        window->root()->openSheet()->reject();
        QTRY_VERIFY(!(nav.*get)());
        QVERIFY(!window->root()->openSheet());
    }
    nav.setDeleteRequest(app.env().store().project().id);
    QTRY_VERIFY(window->root()->openSheet());
    window->root()->openSheet()->reject();
    QTRY_VERIFY(!nav.deleteRequest());
}

RAVESK_TEST_GUI_MAIN(TestRaveskApp)
#include "tst_raveskapp.moc"
