// bench-module: screens
// bench-support: tests
//
// The player pane in the whole application, playing a 1920×1080 ProRes 422 HQ
// clip at 25 fps with a look, frame lines (2.39:1 with the safe zone), the
// burn-in and the scopes on, for 30 s by default: frames the player shows
// per second and drops, pictures the pane paints per second, scope analyses
// per second and the longest stall of the main thread (1 ms heartbeat).
// Reference, in the same run: the same clip with the same look played by a
// player alone, with no window.
//
//   bench_player_screen [seconds of playback, default 30]
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise (run it
// under xvfb-run for an X server); the clip and the home are private and
// removed. The player uses the machine's threads as the application does (at
// most 4): run it under `taskset -c 0,1` for two cores.

#include "Heartbeat.h"
#include "PlayerApp.h"
#include "TestEnvironment.h"

#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "media/ClipActions.h"
#include "media/PlayerModel.h"
#include "media/ScopeModel.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/InstallScreens.h"
#include "screens/grading/PlayerPicture.h"
#include "screens/grading/ScopesPanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ravesk;
using namespace ravesk::test;

namespace {

struct Figures
{
    double seconds = 0;
    qint64 shown = 0;
    qint64 dropped = 0;
    qint64 painted = 0;
    qint64 analysed = 0;
    double worstGapMs = 0;
};

class PaintCounter : public QObject
{
public:
    qint64 paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// Plays from the first frame for `seconds` (or until the clip ends).
Figures play(PlayerModel &player, int seconds, PaintCounter *paints, ScopeModel *scopes)
{
    Figures f;
    (void)waitFor([&] { return player.frameIndex() == 0 && !player.currentFrame().isNull(); }, 60000);
    qint64 analysed = 0;
    QMetaObject::Connection counting;
    if (scopes)
        counting = QObject::connect(scopes, &ScopeModel::waveformChanged, [&] { ++analysed; });
    const qint64 shownBefore = player.shownFrames();
    const qint64 droppedBefore = player.droppedFrames();
    const qint64 paintsBefore = paints ? paints->paints : 0;
    Heartbeat heart;
    heart.start();
    QElapsedTimer timer;
    timer.start();
    player.play(1);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    QObject::connect(&player, &PlayerModel::rateChanged, &loop, [&] {
        if (player.rate() == 0)
            loop.quit();
    });
    loop.exec();
    f.seconds = timer.nsecsElapsed() / 1e9;
    heart.stop();
    f.worstGapMs = heart.worstGap;
    f.shown = player.shownFrames() - shownBefore;
    f.dropped = player.droppedFrames() - droppedBefore;
    f.painted = paints ? paints->paints - paintsBefore : 0;
    f.analysed = analysed;
    QObject::disconnect(counting);
    player.play(0);
    return f;
}

void print(const char *what, const Figures &f)
{
    std::printf("%-34s %8.1f %8lld %8lld %10.1f %10.1f %10.1f\n", what, f.shown / f.seconds, f.shown, f.dropped,
                f.painted / f.seconds, f.analysed / f.seconds, f.worstGapMs);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    prepareEnvironment();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    RaveskApp::prepareApplication();
    installScreens();

    const QString media = QDir(homeDir()).filePath(QStringLiteral("Rushes"));
    QDir().mkpath(media);
    const QString name = QStringLiteral("A001C001.mov");
    if (!makeProRes(QDir(media).filePath(name), QStringLiteral("testsrc2"), QStringLiteral("1920x1080"), seconds + 3)) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 1;
    }

    std::printf("Player pane, ProRes 422 HQ 1920x1080 25 fps, look, %d s, %d decoding threads, platform %s\n", seconds,
                std::clamp(QThread::idealThreadCount(), 1, 4), qPrintable(QGuiApplication::platformName()));
    std::printf("%-34s %8s %8s %8s %10s %10s %10s\n", "", "fps", "shown", "dropped", "paints/s", "scopes/s",
                "stall ms");

    const PlayerShelf shelf = playerShelf(media, {name}, {name});
    {
        // The reference: the player alone.
        PlayerModel player;
        CardOffload card = shelf.library.projects.first().days.first().cards.first();
        player.load(card, card.clips.first(), shelf.library.projects.first().looks.first());
        print("player alone (no window)", play(player, seconds, nullptr, nullptr));
    }
    {
        WholeApp program;
        AppEnvironment &env = program.build();
        env.store().setLibrary(shelf.library);
        Navigation &nav = env.nav();
        nav.setLayout(Layout::qc);
        nav.setFrameLine(FrameLine::r239);
        nav.setSafeArea(true);
        nav.setBurnIn(true);
        nav.setScopesShown(true);
        (void)program.show();
        MainWindow &window = *program.window;
        PlayerModel &player = env.player();
        (void)waitFor([&] { return player.hasClip(); }, 60000);
        PaintCounter paints;
        PlayerPicture *picture = window.findChild<PlayerPicture *>();
        ScopesPanel *scopes = window.findChild<ScopesPanel *>();
        if (!picture || !scopes) {
            std::fprintf(stderr, "the player pane or its scopes are missing\n");
            return 1;
        }
        picture->installEventFilter(&paints);
        print("player pane, frame lines, scopes", play(player, seconds, &paints, &scopes->model()));

        // The main thread's cost of one picture and of one scope analysis,
        // on the frame on screen (medians).
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::vector<double> paintMs;
        std::vector<double> scopeMs;
        QImage target(picture->size(), QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 40; ++i) {
            QElapsedTimer t;
            t.start();
            picture->render(&target);
            paintMs.push_back(t.nsecsElapsed() / 1e6);
            ScopeModel analysis;
            t.restart();
            analysis.update(player.currentFrame(), i);
            scopeMs.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("one picture painted (%dx%d, overlays on): %.2f ms; one scope analysis: %.2f ms\n",
                    picture->width(), picture->height(), median(paintMs), median(scopeMs));
        if (argc > 2)
            window.grab().save(QString::fromLocal8Bit(argv[2]));
    }
    return 0;
}
