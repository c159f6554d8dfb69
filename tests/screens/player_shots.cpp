// Pictures of the player screens in the whole application, for looking at
// them: ravesk_player_shots OUTDIR. The quality-control page with frame
// lines, safe zone and burn-in over a graded clip, the before/after wipe,
// the scopes on SMPTE colour bars and on bars at 75 % and 100 %, the
// pipette's hint, a clip whose file is missing, a clip that cannot be shown,
// the grading page with its strip, and the viewer window. Runs with a private
// home; run it under Xvfb (real fonts) or the offscreen platform.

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

#include <array>
#include <cstdio>
#include <utility>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Each page's player pane has its scopes: the ones on screen.
ScopesPanel *shownScopes(QWidget &window)
{
    for (ScopesPanel *scopes : window.findChildren<ScopesPanel *>())
        if (scopes->isVisible())
            return scopes;
    return nullptr;
}

} // namespace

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
    // Colour bars at 75 % and at 100 %, made the same way, for the vectorscope's
    // targets: white, yellow, cyan, green, magenta, red, blue, black.
    for (const auto &[name, level] : {std::pair{"A001C005.mov", 0.75}, std::pair{"A001C006.mov", 1.0}}) {
        QStringList graph;
        const QList<std::array<int, 3>> bars = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                                {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
        QString inputs;
        for (qsizetype i = 0; i < bars.size(); ++i) {
            const int v = qRound(level * 255);
            graph << QStringLiteral("color=c=0x%1%2%3:s=240x1080:r=25:d=2[b%4]")
                         .arg(bars[i][0] * v, 2, 16, QLatin1Char('0'))
                         .arg(bars[i][1] * v, 2, 16, QLatin1Char('0'))
                         .arg(bars[i][2] * v, 2, 16, QLatin1Char('0'))
                         .arg(i);
            inputs += QStringLiteral("[b%1]").arg(i);
        }
        graph << inputs + QStringLiteral("hstack=inputs=8");
        if (!ffmpegRun({"-f", "lavfi", "-i", graph.join(';'), "-vf",
                        "scale=out_color_matrix=bt709:out_range=tv,format=yuv422p10le", "-colorspace", "bt709",
                        "-color_primaries", "bt709", "-color_trc", "bt709", "-c:v", "prores_ks", "-profile:v", "3",
                        "-timecode", "10:00:00:00", QDir(media).filePath(QString::fromLatin1(name))})) {
            std::fprintf(stderr, "ffmpeg could not make the colour bars\n");
            return 1;
        }
    }
    QFile raw(QDir(media).filePath("A001C004.braw"));
    (void)raw.open(QIODevice::WriteOnly);
    raw.close();

    WholeApp program;
    AppEnvironment &env = program.build();
    const PlayerShelf shelf = playerShelf(media, {"A001C001.mov", "A001C002.mov", "A001C003.mov", "A001C004.braw",
                                                  "A001C005.mov", "A001C006.mov", "A001C007.mov"},
                                          {"A001C001.mov", "A001C003.mov"});
    env.store().setLibrary(shelf.library);
    Navigation &nav = env.nav();
    PlayerModel &player = env.player();
    nav.setLayout(Layout::qc);
    nav.setFrameLine(FrameLine::r239);
    nav.setSafeArea(true);

    (void)program.show();
    MainWindow &window = *program.window;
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
    if (ScopesPanel *scopes = shownScopes(window))
        shoot(scopes, out, QStringLiteral("scopes_bars_panel"));

    // The vectorscope's targets against bars at 75 % and at 100 %.
    for (const char *name : {"A001C005.mov", "A001C006.mov"}) {
        ClipActions(env.store(), nav, player).open(shelf.ids.value(QString::fromLatin1(name)));
        waitFor([&] { return !player.currentFrame().isNull(); }, 60000);
        QTest::qWait(2 * ScopesPanel::refreshMs + 100);
        if (ScopesPanel *scopes = shownScopes(window))
            shoot(scopes, out,
                  QStringLiteral("scopes_bars_%1").arg(QLatin1String(name) == QLatin1String("A001C005.mov") ? 75 : 100));
    }

    // A clip whose file is not there: the reason on the picture, the scopes
    // empty.
    ClipActions(env.store(), nav, player).open(shelf.ids.value("A001C007.mov"));
    waitFor([&] { return !player.errorMessage().isEmpty(); }, 60000);
    shoot(&window, out, QStringLiteral("player_missing_clip"));
    ClipActions(env.store(), nav, player).open(shelf.ids.value("A001C002.mov"));
    waitFor([&] { return !player.currentFrame().isNull(); }, 60000);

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
