// bench-module: screens
// bench-support: tests
//
// The library browser over a whole feature in one library: 100,000 clips in
// 1,000 cards, each clip with a thumbnail file of its own (10,000 distinct
// pictures, shared in turn), the sidebar, the list and the grid on screen at
// 1600 × 1000.
//   1. Main-thread time of each gesture, from the change to the end of the
//      repaint it causes (median of 5, and the worst): opening the
//      production's scope from a card, re-sorting by another column (a
//      number column, then the name), typing a search letter (one that
//      every clip holds, one that only some hold), switching
//      between the grid and the list.
//   2. Scrolling the list and the grid through the whole scope, a page per
//      frame with the thumbnails loading behind: the longest frame and the
//      longest stall of a 1 ms heartbeat on the main thread.
//   3. Resident memory at the end, against the thumbnail cache's bound.
// Reference: the same repaint of the list with nothing changed.
//
// Usage: bench_library_browser [clips] [cards] [frames]   (defaults 100000,
// 1000, and every page of the scope; a number of frames scrolls only that
// many pages of each view, spread over the whole scope)

#include "FixtureLibrary.h"
#include "Heartbeat.h"

#include "app/ViewClips.h"
#include "media/PlayerModel.h"
#include "media/ThumbnailCache.h"
#include "media/ThumbnailFile.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "screens/library/BrowserPrefs.h"
#include "screens/library/CollectionBrowser.h"
#include "screens/library/LibraryOutline.h"
#include "screens/library/ListBrowser.h"
#include "workflow/WorkflowCenter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace ravesk;

namespace {

void setHome(const QString &home)
{
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
}

struct Figures
{
    std::vector<double> ms;
    double median() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double worst() const { return *std::max_element(ms.begin(), ms.end()); }
};

// Runs the change, then everything it posted, then the repaint of `shown`.
double timed(QWidget *shown, const std::function<void()> &change)
{
    QElapsedTimer t;
    t.start();
    change();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    shown->repaint();
    return t.nsecsElapsed() / 1e6;
}

long rssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void print(const char *what, const Figures &f)
{
    std::printf("  %-44s median %7.1f ms   worst %7.1f ms\n", what, f.median(), f.worst());
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int clipCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cardCount = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int frameCap = argc > 3 ? std::atoi(argv[3]) : 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir home(QStringLiteral("/tmp/bench-library-browser-XXXXXX"));
    setHome(home.path());
    QApplication app(argc, argv);
    Preferences prefs(home.filePath(QStringLiteral("prefs.ini")));

    // The library and the thumbnails.
    test::FixtureShape shape;
    shape.days = std::max(3, cardCount / 50);
    shape.cards = cardCount;
    shape.clips = clipCount;
    Library library = test::fixtureLibrary(shape);
    const int pictures = std::min(10000, clipCount);
    {
        QImage image(160, 90, QImage::Format_RGB32);
        for (int i = 0; i < pictures; ++i) {
            image.fill(QColor::fromHsv((i * 37) % 360, 120, 160));
            QPainter(&image).drawText(image.rect(), Qt::AlignCenter, QString::number(i));
            ThumbnailFile::write(image, QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(i, 12, 10, QChar('0'))),
                                 AppPaths::thumbnails());
        }
        int n = 0;
        for (Project &p : library.projects)
            for (ShootDay &d : p.days)
                for (CardOffload &c : d.cards)
                    for (Clip &clip : c.clips)
                        clip.thumbnail = ThumbnailFile::fileName(QUuid::fromString(
                            QStringLiteral("00000000-0000-0000-0000-%1").arg(n++ % pictures, 12, 10, QChar('0'))));
    }
    LibraryStore store;
    store.setLibrary(library);
    Navigation nav(prefs);
    PlayerModel player;
    WorkflowCenter center(&store, nullptr);
    ViewClips clips(&store, &nav);
    const CardOffload firstCard = store.project().days.first().cards.first();
    nav.setScope(LibraryScope::card(firstCard.id));
    QCoreApplication::processEvents();

    QWidget window;
    window.resize(1600, 1000);
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto *outline = new LibraryOutline(store, nav, center, &window);
    outline->setFixedWidth(280);
    auto *stack = new QStackedWidget(&window);
    auto *list = new ListBrowser(store, nav, player, clips, prefs, stack);
    auto *grid = new CollectionBrowser(store, nav, player, clips, prefs, stack);
    stack->addWidget(list);
    stack->addWidget(grid);
    row->addWidget(outline);
    row->addWidget(stack, 1);
    window.show();
    QCoreApplication::processEvents();

    std::printf("bench_library_browser: %d clips in %d cards, %d thumbnails, %d threads\n", clipCount, cardCount,
                pictures, QThread::idealThreadCount());
    std::printf("1. Gestures (main thread, change to repaint done)\n");
    const int runs = 5;
    Figures reference, open, sortNumber, sortName, search, searchPart, toGrid, toList;
    for (int i = 0; i < runs; ++i) {
        reference.ms.push_back(timed(list, [] {}));
        open.ms.push_back(timed(list, [&] { nav.setScope(LibraryScope::all()); }));
        sortNumber.ms.push_back(timed(list, [&] { list->model().sort(ListColumns::duration, Qt::DescendingOrder); }));
        // Let the worker finish the names' collation keys, as a user's
        // pause before the next click does.
        QThread::msleep(800);
        sortName.ms.push_back(timed(list, [&] { list->model().sort(ListColumns::clip, Qt::AscendingOrder); }));
        search.ms.push_back(timed(list, [&] { nav.setSearch(QStringLiteral("a")); }));
        nav.setSearch(QString());
        QCoreApplication::processEvents();
        // A letter that only some clips' names hold (about a third).
        searchPart.ms.push_back(timed(list, [&] { nav.setSearch(QStringLiteral("7")); }));
        nav.setSearch(QString());
        QCoreApplication::processEvents();
        toGrid.ms.push_back(timed(grid, [&] { stack->setCurrentWidget(grid); }));
        toList.ms.push_back(timed(list, [&] { stack->setCurrentWidget(list); }));
        list->model().setSortOrder({});
        nav.setScope(LibraryScope::card(firstCard.id));
        QCoreApplication::processEvents();
    }
    nav.setScope(LibraryScope::all());
    QCoreApplication::processEvents();
    print("repaint of the list, nothing changed", reference);
    print("open the production's scope", open);
    print("re-sort by duration", sortNumber);
    print("re-sort by name (natural, French)", sortName);
    print("type a search letter (every clip has it)", search);
    print("type a search letter (some clips have it)", searchPart);
    print("switch list -> grid", toGrid);
    print("switch grid -> list", toList);

    std::printf("2. Scrolling the whole scope, a page per frame\n");
    auto scroll = [&](QAbstractScrollArea *area, QWidget *shown, const char *what) {
        QScrollBar *bar = area->verticalScrollBar();
        bar->setValue(0);
        Heartbeat beat;
        beat.start();
        double worstFrame = 0;
        int frames = 0;
        QElapsedTimer total;
        total.start();
        int step = std::max(1, bar->pageStep());
        if (frameCap > 0)
            step = std::max(step, bar->maximum() / frameCap);
        for (int v = 0; v <= bar->maximum(); v += step) {
            const double ms = timed(shown, [&] { bar->setValue(v); });
            worstFrame = std::max(worstFrame, ms);
            ++frames;
            // Let the heartbeat and the thumbnails' replies in, as the
            // display's next frame would.
            QElapsedTimer gap;
            gap.start();
            while (gap.elapsed() < 2)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        beat.stop();
        std::printf("  %-18s %6d frames in %6.0f ms: longest frame %6.1f ms, longest heartbeat gap %6.1f ms\n", what,
                    frames, total.nsecsElapsed() / 1e6, worstFrame, beat.worstGap);
    };
    stack->setCurrentWidget(list);
    QCoreApplication::processEvents();
    scroll(list->table(), list->table()->viewport(), "list");
    stack->setCurrentWidget(grid);
    QCoreApplication::processEvents();
    scroll(grid->grid(), grid->grid()->viewport(), "grid");

    std::printf("3. Memory\n  resident %ld MiB; thumbnail cache bound %lld MiB\n", rssKiB() / 1024,
                ThumbnailCache::defaultMaxBytes / 1024 / 1024);
    return 0;
}
