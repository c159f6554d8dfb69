// The viewer window on a second screen, in the whole application: the
// offscreen platform is given two screens side by side, the main window
// sits on the first, the viewer goes full screen on the second and shows
// the frames of the main window's player.

#include "PlayerFixture.h"
#include "TestEnvironment.h"
#include "WholeApp.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/ShellWindows.h"
#include "app/ViewerPlacement.h"
#include "media/ClipActions.h"
#include "model/PickerFake.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"
#include "screens/InstallScreens.h"
#include "screens/grading/PlayerArea.h"
#include "screens/grading/PlayerPicture.h"
#include "screens/grading/PlayerRules.h"
#include "screens/grading/PlayerTransport.h"
#include "screens/grading/ViewerWindow.h"
#include "workflow/Confirmation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QWindow>

using namespace ravesk;
using namespace ravesk::test;

namespace {

template<typename T>
T *findIn(QWidget *root)
{
    if (auto *self = qobject_cast<T *>(root))
        return self;
    return root ? root->findChild<T *>() : nullptr;
}

} // namespace

class ViewerSecondScreenTest : public QObject
{
    Q_OBJECT

private:
    PlayerFixture m_media;
    WholeApp m_app;
    RefusingConfirmation m_confirmation;

private Q_SLOTS:
    void initTestCase()
    {
        RaveskApp::prepareApplication();
        installScreens();
        QVERIFY2(m_media.makeMedia(), "the ffmpeg tool makes the test clips");
    }

    void init() { m_app.begin(); }
    void cleanup() { m_app.end(); }

    void viewerFollowsThePlayerOnTheSecondScreen()
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);

        m_app.build(&m_confirmation);
        // The same library as the player tests, in the application's store.
        m_media.build();
        m_app.env->store().setLibrary(m_media.store->library());
        m_media.tearDown();
        m_app.env->nav().setLayout(Layout::qc);

        QVERIFY(m_app.show());
        QCOMPARE(m_app.window->windowHandle()->screen(), screens.at(0));

        // The quality-control page shows the player, which loads the first
        // clip of the view.
        PlayerArea *area = nullptr;
        QTRY_VERIFY((area = m_app.window->findChild<PlayerArea *>()) && area->isVisible());
        PlayerModel &player = m_app.env->player();
        QTRY_VERIFY(player.hasClip());
        QTRY_VERIFY(!player.currentFrame().isNull());

        // The transport's button opens the viewer; the menu command's
        // placement puts it full screen on the other screen.
        QAbstractButton *open = nullptr;
        for (QAbstractButton *b : area->picture()->transport()->findChildren<QAbstractButton *>())
            if (b->toolTip() == QStringLiteral("Ouvrir la visionneuse (second écran)"))
                open = b;
        QVERIFY(open);
        QTest::mouseClick(open, Qt::LeftButton, {}, QPoint(13, 13));
        QWidget *viewer = m_app.window->windows().viewer();
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Visionneuse"));
        QCOMPARE(viewer->minimumSize(), QSize(640, 360));
        ViewerPlacement::toSecondScreen();
        QTRY_COMPARE(viewer->windowHandle()->screen(), screens.at(1));
        QTRY_VERIFY(viewer->windowState() & Qt::WindowFullScreen);
        QTRY_COMPARE(viewer->geometry(), screens.at(1)->geometry());
        QCOMPARE(m_app.window->windowHandle()->screen(), screens.at(0));

        auto *content = findIn<ViewerWindow>(viewer);
        QVERIFY(content);
        // The viewer's picture fills its height (16:9 on a 16:9 screen).
        auto viewerCode = [&] {
            const QImage shot = content->grab().toImage();
            const QRectF P = PlayerRules::fitted(QSizeF(PlayerFixture::clipWidth, PlayerFixture::clipHeight),
                                                 QRectF(content->rect()));
            return PlayerFixture::readCode(shot, P);
        };
        m_app.env->nav().setBurnIn(false);
        for (int steps : {5, 3, -2}) {
            const qint64 target = player.frameIndex() + steps;
            player.step(steps);
            QTRY_COMPARE(player.frameIndex(), target);
            QTRY_COMPARE(viewerCode(), target);
            const QImage main = area->picture()->grab().toImage();
            QCOMPARE(PlayerFixture::readCode(main, area->picture()->pictureRect()), target);
        }
        // The next clip from the main window's keys shows in the viewer too.
        area->setFocus();
        QTest::keyClick(area, Qt::Key_Down);
        QTRY_VERIFY(player.frameIndex() == 0 && !player.currentFrame().isNull());
        QTRY_COMPARE(viewerCode(), 0);

        // The burn-in follows the main window's switch at once.
        m_app.env->nav().setBurnIn(true);
        QCOMPARE(content->burnInText(), PlayerTransport::timecode(player));
        QVERIFY(content->burnInText().startsWith(QStringLiteral("10:00:00:")));
        m_app.env->nav().setBurnIn(false);
        QVERIFY(content->burnInText().isEmpty());
    }
};

int main(int argc, char *argv[])
{
    // Two 1920 × 1080 screens side by side.
    QTemporaryFile config(QDir::tempPath() + QStringLiteral("/ravesk-screens-XXXXXX.json"));
    if (!config.open())
        return 1;
    config.write(R"({"screens": [
        {"name": "Bureau", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "Plateau", "x": 1920, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    config.flush();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.fileName().toLocal8Bit());
    ravesk::test::prepareEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    ViewerSecondScreenTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_viewer_second_screen.moc"
