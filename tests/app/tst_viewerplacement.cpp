/*
 * Checks the choice of a screen on its own, from a list and a reference screen, then runs the real
 * move with windows shown and checks that it leaves their size and windowed state alone.
 */
#include "GuiTestMain.h"

#include "app/ViewerPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

using namespace ravesk;

// The viewer's move to a second screen, on the one screen of the offscreen
// platform.
class TestViewerPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void targetIsAnotherScreen();
    void oneScreenOnlyBringsTheViewerForward();
    void withoutViewerNothingHappens();
};

void TestViewerPlacement::targetIsAnotherScreen()
{
    QScreen *only = QGuiApplication::primaryScreen();
    QVERIFY(only);
    // The only candidate is also the reference, so no screen is left to pick.
    QCOMPARE(ViewerPlacement::targetScreen({only}, only), nullptr);
    // Without a reference screen the first one qualifies.
    QCOMPARE(ViewerPlacement::targetScreen({only}, nullptr), only);
    QCOMPARE(ViewerPlacement::targetScreen({}, nullptr), nullptr);
}

void TestViewerPlacement::oneScreenOnlyBringsTheViewerForward()
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("Ravesk"));
    main.show();
    QWidget viewer;
    viewer.setWindowTitle(QStringLiteral("Visionneuse"));
    viewer.resize(640, 360);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    ViewerPlacement::toSecondScreen();
    // Runs the event loop for 20 ms, so that a resize or full-screen change delivered late still
    // shows in the checks below.
    QTest::qWait(20);
    QVERIFY(viewer.isVisible());
    QVERIFY(!viewer.isFullScreen());
    QCOMPARE(viewer.size(), QSize(640, 360));
}

void TestViewerPlacement::withoutViewerNothingHappens()
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("Ravesk"));
    main.resize(800, 600);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // The call is given no window: the main one, alone here, must not be moved in the viewer's
    // place.
    ViewerPlacement::toSecondScreen();
    QTest::qWait(20);
    QVERIFY(!main.isFullScreen());
    QCOMPARE(main.size(), QSize(800, 600));
}

RAVESK_TEST_GUI_MAIN(TestViewerPlacement)
#include "tst_viewerplacement.moc"
