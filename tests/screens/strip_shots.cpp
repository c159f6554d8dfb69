// Pictures of the clip strips, for looking at them and for comparing them
// pixel by pixel across a change: ravesk_strip_shots OUTDIR. The player's
// strip at the start of a view and centred on a clip in the middle, the
// grading strip with a selection, a graded clip, a clip without picture, a
// RAW clip and a long name, then both strips on an empty view. Runs with a
// private home; run it under Xvfb (real fonts) or the offscreen platform.

#include "FixtureLibrary.h"
#include "Shots.h"
#include "TestEnvironment.h"

#include "app/RaveskApp.h"
#include "app/ViewClips.h"
#include "media/ClipActions.h"
#include "media/GradeSession.h"
#include "media/ThumbnailFile.h"
#include "media/PlayerModel.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "screens/grading/GradeStrip.h"
#include "screens/grading/PlayerArea.h"
#include "screens/grading/PlayerClipStrip.h"

#include <QApplication>
#include <QDir>
#include <QPainter>

#include <cstdio>

using namespace ravesk;
using namespace ravesk::test;

int main(int argc, char *argv[])
{
    prepareEnvironment();
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ravesk_strip_shots OUTDIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    RaveskApp::prepareApplication();

    Library library = fixtureLibrary({.days = 1, .cards = 2, .clips = 40});
    // Pictures that are the same from one run to the next, so two runs
    // compare pixel by pixel.
    int n = 0;
    for (CardOffload &card : library.projects[0].days[0].cards)
        for (Clip &clip : card.clips) {
            QImage image(320, 180, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((n * 37) % 360, 110, 150));
            QPainter painter(&image);
            painter.setPen(QColor(255, 255, 255, 140));
            painter.drawEllipse(QPoint(80 + (n * 29) % 160, 90), 40, 40);
            painter.end();
            clip.thumbnail = ThumbnailFile::write(image, clip.id, AppPaths::thumbnails());
            ++n;
        }
    QList<QUuid> ids;
    {
        CardOffload &first = library.projects[0].days[0].cards[0];
        // A RAW clip, a graded one, one without picture, a long name and
        // accented letters.
        first.clips[3].relativePath = first.clips[3].fileName = QStringLiteral("A001C004_RAW.braw");
        first.clips[5].cdl = CDL{};
        first.clips[6].thumbnail.reset();
        first.clips[8].fileName = QStringLiteral("A001C009_scène_été_prise_longue_230412.mov");
        for (const ShootDay &d : library.projects[0].days)
            for (const CardOffload &c : d.cards)
                for (const Clip &clip : c.clips)
                    ids.append(clip.id);
    }
    LibraryStore store;
    store.setLibrary(library);
    Preferences prefs(QDir(homeDir()).filePath(QStringLiteral("prefs.ini")));
    Navigation nav(prefs);
    nav.setScope(LibraryScope::all());
    PlayerModel player;
    AppLog log;
    GradeSession grade(store, player, nav, log);
    ViewClips clips(&store, &nav);

    PlayerArea area(store, nav, player, clips, prefs, true, [] {});
    area.resize(900, 450 + 8 + 30);
    area.show();
    (void)QTest::qWaitForWindowExposed(&area);
    QWidget *playerStrip = area.clipStrip();
    shoot(playerStrip, out, QStringLiteral("player_strip_start"));
    ClipActions(store, nav, player).open(ids.at(20));
    shoot(playerStrip, out, QStringLiteral("player_strip_middle"));
    ClipActions(store, nav, player).open(ids.at(8));
    shoot(playerStrip, out, QStringLiteral("player_strip_long_name"));

    nav.setSelectedClipIDs({ids.at(4), ids.at(5), ids.at(8)});
    GradeStrip strip(grade, store, nav, player, clips);
    strip.resize(1000, 56);
    strip.show();
    (void)QTest::qWaitForWindowExposed(&strip);
    ClipActions(store, nav, player).open(ids.at(4));
    nav.setSelectedClipIDs({ids.at(4), ids.at(5), ids.at(8)});
    shoot(&strip, out, QStringLiteral("grade_strip_start"), 800);
    ClipActions(store, nav, player).open(ids.at(20));
    nav.setSelectedClipIDs({ids.at(19), ids.at(21)});
    shoot(&strip, out, QStringLiteral("grade_strip_middle"), 800);
    ClipActions(store, nav, player).open(ids.last());
    shoot(&strip, out, QStringLiteral("grade_strip_end"), 800);

    nav.setSearch(QStringLiteral("zzz"));
    shoot(&strip, out, QStringLiteral("grade_strip_empty"));
    shoot(playerStrip, out, QStringLiteral("player_strip_empty"));
    return 0;
}
