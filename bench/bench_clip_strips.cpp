// bench-module: screens
// bench-support: tests
//
// The clip strips of the player's pages and of the grading page given a
// large view: the main-thread time of filling each strip with the clips of
// the view, for views of 1,000 to 30,000 clips (one control per clip).
// Reference: building the same list of clips (the copies the strips are
// handed).
//
// Usage: bench_clip_strips [largest]   (default 30000)

#include "FixtureLibrary.h"

#include "app/ViewClips.h"
#include "media/GradeSession.h"
#include "media/PlayerModel.h"
#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "screens/grading/GradeStrip.h"
#include "screens/grading/PlayerClipStrip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace ravesk;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int largest = argc > 1 ? std::atoi(argv[1]) : 30000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home(QStringLiteral("/tmp/bench-clip-strips-XXXXXX"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    std::printf("bench_clip_strips: views of up to %d clips\n", largest);
    for (int clips = 1000; clips <= largest; clips *= 3) {
        test::FixtureShape shape;
        shape.days = 10;
        shape.cards = std::max(4, clips / 100);
        shape.clips = clips;
        LibraryStore store;
        store.setLibrary(test::fixtureLibrary(shape));
        Preferences prefs(home.filePath(QStringLiteral("prefs.ini")));
        Navigation nav(prefs);
        nav.setScope(LibraryScope::all());
        PlayerModel player;
        AppLog log;
        GradeSession grade(store, player, nav, log);
        ViewClips view(&store, &nav);

        QElapsedTimer t;
        t.start();
        const QList<ClipRef> refs = view.refs();
        const double copies = t.nsecsElapsed() / 1e6;

        PlayerClipStrip strip(store, nav, player);
        strip.resize(1200, 30);
        strip.show();
        QCoreApplication::processEvents();
        t.restart();
        strip.setRefs(refs);
        QCoreApplication::processEvents();
        const double playerStrip = t.nsecsElapsed() / 1e6;

        t.restart();
        GradeStrip gradeStrip(grade, store, nav, player, view);
        gradeStrip.resize(1200, 56);
        gradeStrip.show();
        QCoreApplication::processEvents();
        const double gradingStrip = t.nsecsElapsed() / 1e6;
        std::printf("  %6d clips: player's strip %8.0f ms, grading strip %8.0f ms   (reference: copies %6.0f ms)\n",
                    int(refs.size()), playerStrip, gradingStrip, copies);
    }
    return 0;
}
