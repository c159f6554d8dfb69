// Pictures of the player screens in the whole application, for looking at
// them: ravesk_player_shots OUTDIR. The quality-control page with frame
// lines, safe zone and burn-in over a graded clip, the before/after wipe,
// the scopes on SMPTE colour bars, the pipette's hint, a clip that cannot be
// shown, the grading page with its strip, and the viewer window. Runs with a
// private home; run it under Xvfb (real fonts) or the offscreen platform.

#include "PlayerApp.h"
#include "Shots.h"
#include "TestEnvironment.h"

#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/ShellWindows.h"
#include "media/ClipActions.h"
#include "media/PlayerModel.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/InstallScreens.h"
#include "screens/grading/PlayerArea.h"
#include "screens/grading/ScopesPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>

using namespace ravesk;
using namespace ravesk::test;

int main(int argc, char *argv[])
{
    prepareEnvironment();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ravesk_player_shots OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    RaveskApp::prepareApplication();
    installScreens();

    const QString media = QDir(homeDir()).filePath(QStringLiteral("Rushes"));
    QDir().mkpath(media);
    if (!makeProRes(QDir(media).filePath("A001C001.mov"), QStringLiteral("testsrc2"), QStringLiteral("1920x1080"), 4)
        || !makeProRes(QDir(media).filePath("A001C002.mov"), QStringLiteral("smptehdbars"), QStringLiteral("1920x1080"), 4)
        || !QFile::copy(QDir(media).filePath("A001C001.mov"), QDir(media).filePath("A001C003.mov"))) {
        std::fprintf(stderr, "ffmpeg could not make the clips\n");
        return 1;
    }
    QFile raw(QDir(media).filePath("A001C004.braw"));
    (void)raw.open(QIODevice::WriteOnly);
    raw.close();

    AppGraph graph;
    AppEnvironment &env = *graph.env;
    const PlayerShelf shelf = playerShelf(media, {"A001C001.mov", "A001C002.mov", "A001C003.mov", "A001C004.braw"},
                                          {"A001C001.mov", "A001C003.mov"});
    env.store().setLibrary(shelf.library);
    Navigation &nav = env.nav();
    PlayerModel &player = env.player();
    nav.setLayout(Layout::qc);
    nav.setFrameLine(FrameLine::r239);
    nav.setSafeArea(true);

    MainWindow window(env);
    window.resize(1440, 900);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    waitFor([&] { return !player.currentFrame().isNull(); }, 60000);
    player.step(30);
    waitFor([&] { return player.frameIndex() == 30; }, 60000);
    shoot(&window, out, QStringLiteral("player_qc_framelines"));

    player.setWipe(true);
    player.syncReference(true);
    player.setWipePosition(0.45);
    waitFor([&] { return !player.referenceFrame().isNull(); }, 30000);
    shoot(&window, out, QStringLiteral("player_wipe"));
    player.setWipe(false);

    player.setPicker(PlayerModel::PickTarget::white);
    shoot(&window, out, QStringLiteral("player_pipette"));
    player.setPicker(std::nullopt);

    // The colour bars, ungraded, with the scopes.
    nav.setFrameLine(FrameLine::none);
    ClipActions(env.store(), nav, player).open(shelf.ids.value("A001C002.mov"));
    waitFor([&] { return !player.currentFrame().isNull(); }, 60000);
    nav.setScopesShown(true);
    QTest::qWait(2 * ScopesPanel::refreshMs + 100);
    shoot(&window, out, QStringLiteral("player_scopes_bars"));
    if (auto *scopes = window.findChild<ScopesPanel *>())
        shoot(scopes, out, QStringLiteral("scopes_bars_panel"));

    // The viewer follows the player.
    window.windows().openViewer();
    QWidget *viewer = window.windows().viewer();
    (void)QTest::qWaitForWindowExposed(viewer);
    viewer->resize(1280, 720);
    shoot(viewer, out, QStringLiteral("viewer"));
    viewer->close();
    nav.setScopesShown(false);

    // A clip without its decoder.
    ClipActions(env.store(), nav, player).open(shelf.ids.value("A001C004.braw"));
    shoot(&window, out, QStringLiteral("player_braw_empty"));

    // The grading page with its strip.
    ClipActions(env.store(), nav, player).open(shelf.ids.value("A001C003.mov"));
    nav.setLayout(Layout::color);
    nav.setSelectedClipIDs({shelf.ids.value("A001C002.mov"), shelf.ids.value("A001C003.mov")});
    waitFor([&] { return !player.currentFrame().isNull(); }, 60000);
    shoot(&window, out, QStringLiteral("player_color_strip"));
    return 0;
}
