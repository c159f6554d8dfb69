// bench-module: screens
// bench-support: tests
//
// The clip strips of the player's pages and of the grading page given a
// whole feature in view. For views of 1,000 to 100,000 clips: the
// main-thread time of filling each strip (goal under 50 ms at 100,000). For
// the largest view: a search typed letter by letter with the player's strip
// shown, as on the Gestion page, each letter timed until the strip shows
// the clips that pass (goal under 100 ms), and each strip scrolled end to
// end in 2,000 frames, each frame timed from the scroll to its paint (goal:
// none over 16 ms), longest and median.
//
// Reference, measured in the same run: what the strips cost when they held
// one control per clip, i.e. the copy of the view's clips they were handed
// (ViewClips::refs()), and a row of one button per clip laid out the way
// they laid it out, built for 2,000 clips and extrapolated in proportion
// (a floor: that row grew faster than the clips).
//
// Usage: bench_clip_strips [largest]   (default 100000)

#include "FixtureLibrary.h"

#include "app/ViewClips.h"
#include "media/ClipActions.h"
#include "media/GradeSession.h"
#include "media/PlayerModel.h"
#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "screens/grading/ClipStripView.h"
#include "screens/grading/GradeStrip.h"
#include "screens/grading/PlayerArea.h"
#include "screens/grading/PlayerClipStrip.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace ravesk;

namespace {

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// A control standing for a clip, painted as little as can be.
class Chip : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent *) override {}
};

// One control per clip, as the strips were: a fixed-size button per clip in
// a row laid out out of sight, then shown.
double widgetRow(const ClipRows &rows, qsizetype count)
{
    QElapsedTimer t;
    t.start();
    QWidget row;
    auto *box = new QHBoxLayout(&row);
    box->setContentsMargins(8, 5, 8, 5);
    box->setSpacing(2);
    box->setSizeConstraint(QLayout::SetFixedSize);
    for (qsizetype i = 0; i < std::min(count, rows.size()); ++i) {
        auto *b = new Chip(&row);
        b->setText(rows.at(i).clip->fileName);
        b->setAccessibleName(rows.at(i).clip->fileName);
        b->setFixedSize(PlayerClipStrip::chipWidth(rows.at(i).clip->fileName, false), 20);
        box->addWidget(b, 0, Qt::AlignVCenter);
    }
    box->activate();
    row.adjustSize();
    row.show();
    QCoreApplication::processEvents();
    return ms(t);
}

struct Frames
{
    double longest = 0;
    double median = 0;
};

// The strip scrolled from one end to the other in `count` frames.
Frames scrollEndToEnd(ClipStripView &view, int count)
{
    QScrollBar *bar = view.horizontalScrollBar();
    std::vector<double> frames;
    frames.reserve(size_t(count));
    QElapsedTimer t;
    for (int f = 0; f <= count; ++f) {
        t.start();
        bar->setValue(int(qint64(bar->maximum()) * f / count));
        view.viewport()->repaint();
        frames.push_back(ms(t));
    }
    std::sort(frames.begin(), frames.end());
    return {frames.back(), frames[frames.size() / 2]};
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int largest = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home(QStringLiteral("/tmp/bench-clip-strips-XXXXXX"));
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QApplication app(argc, argv);
    std::printf("bench_clip_strips: views of up to %d clips\n", largest);
    for (int clips = 1000; clips <= largest; clips *= 10) {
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
        const ClipRows rows = view.rows();

        // Reference: the copies the strips were handed, and one control per
        // clip for at most 2,000 clips, in proportion.
        QElapsedTimer t;
        t.start();
        const QList<ClipRef> refs = view.refs();
        const double copies = ms(t);
        const qsizetype sample = std::min<qsizetype>(2000, rows.size());
        const double perClip = widgetRow(rows, sample) / double(sample);

        PlayerClipStrip strip(store, nav, player);
        strip.resize(1200, 30);
        strip.show();
        QCoreApplication::processEvents();
        t.restart();
        strip.setRows(rows);
        strip.view()->viewport()->repaint();
        const double playerStrip = ms(t);

        t.restart();
        GradeStrip gradeStrip(grade, store, nav, player, view);
        gradeStrip.resize(1200, 56);
        gradeStrip.show();
        QCoreApplication::processEvents();
        gradeStrip.view()->viewport()->repaint();
        const double gradingStrip = ms(t);
        std::printf("  %6d clips: fill: player's strip %6.1f ms, grading strip %6.1f ms   "
                    "(reference, one control per clip: copies %6.1f ms + row %8.0f ms, from %d)\n",
                    int(rows.size()), playerStrip, gradingStrip, copies, perClip * double(rows.size()), int(sample));
        if (clips * 10 <= largest)
            continue;

        // The Gestion page: the player's pane with its strip, a search typed.
        gradeStrip.hide();
        PlayerArea area(store, nav, player, view, prefs, true, [] {});
        area.resize(1200, 450 + 8 + 30);
        area.show();
        QCoreApplication::processEvents();
        ClipStripView &chips = *area.clipStrip()->view();
        const QString typed = rows.at(rows.size() / 2).clip->fileName.left(8);
        double worst = 0;
        QString letters;
        for (const QChar letter : typed) {
            letters += letter;
            t.restart();
            nav.setSearch(letters);
            while (!chips.rows().sameList(view.rows()) || chips.rows().size() != view.rows().size())
                QCoreApplication::processEvents();
            chips.viewport()->repaint();
            const double one = ms(t);
            worst = std::max(worst, one);
            std::printf("    search \"%s\": %7d clips, strip updated in %6.1f ms\n", qPrintable(letters),
                        int(chips.rows().size()), one);
        }
        std::printf("  search letter, player's strip shown: longest %.1f ms\n", worst);
        nav.setSearch(QString());
        while (chips.rows().size() != rows.size())
            QCoreApplication::processEvents();

        gradeStrip.show();
        QCoreApplication::processEvents();
        const Frames playerFrames = scrollEndToEnd(chips, 2000);
        const Frames gradingFrames = scrollEndToEnd(*gradeStrip.view(), 2000);
        std::printf("  scroll end to end, 2000 frames: player's strip longest %.1f ms, median %.2f ms; "
                    "grading strip longest %.1f ms, median %.2f ms\n",
                    playerFrames.longest, playerFrames.median, gradingFrames.longest, gradingFrames.median);
    }
    return 0;
}
