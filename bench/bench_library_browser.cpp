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
//      frame with the thumbnails loading behind: each scroll step (the
//      scroll, what it posted and the one paint it causes; for the longest,
//      how much of it the thread spent on the CPU and the events of 1 ms or
//      more it was made of), each paint of
//      the view (a step's, or a thumbnail's arrival's), and the longest
//      stall of a 1 ms heartbeat on the main thread. Then the grid once
//      more, over 500 pages spread across the scope, for the memory.
//   3. Memory, resident and the heap in use: what the library, the window
//      and the gestures take, then what scrolling with the thumbnails loading
//      adds, against the thumbnail cache's bound, and what a second pass
//      adds to that.
// Reference: the same repaint of the list with nothing changed.
//
// Usage: bench_library_browser [clips] [cards] [frames]   (defaults 100000,
// 1000, and every page of the scope; a number of frames scrolls only that
// many pages of each view, spread over the whole scope)

#include "FixtureLibrary.h"
#include "Heartbeat.h"

#include "ui/DarkStyle.h"
#include "app/ViewClips.h"
#include "media/PlayerModel.h"
#include "media/ThumbnailCache.h"
#include "screens/library/ThumbnailLoader.h"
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
#include <QPixmapCache>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <malloc.h>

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

// The heap's bytes in use, as the allocator counts them: resident memory
// also holds what was freed and not yet handed back to the system.
long inUseKiB()
{
    const struct mallinfo2 m = mallinfo2();
    return long((m.uordblks + m.hblkhd) / 1024);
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

// The application, timing each paint of one widget: what a frame of
// scrolling costs, whether a scroll step or a thumbnail's arrival asked it.
// It also counts the events it delivers other than timers'.
class TimingApp : public QApplication
{
public:
    using QApplication::QApplication;
    QObject *watched = nullptr;
    std::vector<double> paints; // ms
    qint64 events = 0;
    // The events the thread took 1 ms or more to handle, outermost only,
    // since the last clear: what a slow step was made of.
    QStringList slow;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::Timer)
            ++events;
        const QString what = m_depth == 0 ? QString::fromLatin1(receiver->metaObject()->className()) + u' '
                                                + QString::number(int(event->type()))
                                          : QString();
        QElapsedTimer t;
        t.start();
        ++m_depth;
        const bool done = QApplication::notify(receiver, event);
        --m_depth;
        const double ms = t.nsecsElapsed() / 1e6;
        if (receiver == watched && event->type() == QEvent::Paint)
            paints.push_back(ms);
        if (m_depth == 0 && ms >= 1)
            slow.append(QStringLiteral("%1 (%2 ms)").arg(what).arg(ms, 0, 'f', 1));
        return done;
    }

private:
    int m_depth = 0;
};

// Runs a scroll step and the events it posted, which paint the widget; paints
// it only when they did not.
double scrollStep(TimingApp &app, QWidget *shown, const std::function<void()> &change)
{
    const size_t before = app.paints.size();
    QElapsedTimer t;
    t.start();
    change();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (app.paints.size() == before)
        shown->repaint();
    return t.nsecsElapsed() / 1e6;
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
    TimingApp app(argc, argv);
    DarkStyle::apply();
    const long bare = rssKiB();
    const long bareInUse = inUseKiB();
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
    library = Library();
    QCoreApplication::processEvents();
    const long stored = rssKiB();
    const long storedInUse = inUseKiB();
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
    auto *outline = new LibraryOutline(store, nav, center, &player, &window);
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
    const long shown = rssKiB();
    const long shownInUse = inUseKiB();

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

    const long beforeScroll = rssKiB();
    const long beforeScrollInUse = inUseKiB();
    std::printf("2. Scrolling the whole scope, a page per frame\n");
    const auto over16 = [](const std::vector<double> &ms) {
        return qlonglong(std::count_if(ms.begin(), ms.end(), [](double m) { return m > 16.0; }));
    };
    auto scroll = [&](QAbstractScrollArea *area, QWidget *shown, const char *what, int cap) {
        QScrollBar *bar = area->verticalScrollBar();
        bar->setValue(0);
        app.watched = shown;
        app.paints.clear();
        Heartbeat beat;
        beat.start();
        Figures steps;
        double longestCpu = 0; // the main thread's own time in the longest step
        size_t longestAt = 0;
        QElapsedTimer total;
        total.start();
        int step = std::max(1, bar->pageStep());
        if (cap > 0)
            step = std::max(step, bar->maximum() / cap);
        QStringList longestEvents;
        for (int v = 0; v <= bar->maximum(); v += step) {
            const double cpuBefore = threadCpuMs();
            app.slow.clear();
            steps.ms.push_back(scrollStep(app, shown, [&] { bar->setValue(v); }));
            if (steps.ms.back() >= steps.worst()) {
                longestCpu = threadCpuMs() - cpuBefore;
                longestAt = steps.ms.size() - 1;
                longestEvents = app.slow;
            }
            // Let the thumbnails' replies in, and the heartbeat tick once
            // the thread is idle, as it is before the display's next frame:
            // a stall is then one frame's, never two run together.
            QElapsedTimer gap;
            gap.start();
            for (;;) {
                const qint64 events = app.events;
                const int ticks = beat.ticks;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                const bool idle = beat.ticks > ticks && app.events == events;
                if ((gap.elapsed() >= 2 && idle) || gap.elapsed() >= 100)
                    break;
            }
        }
        beat.stop();
        app.watched = nullptr;
        Figures paints{app.paints};
        std::printf("  %-4s %5zu steps in %6.0f ms: median %4.1f ms, longest %5.1f ms (%4.1f ms of it on the thread's "
                    "CPU; step %zu), %lld over 16 ms\n",
                    what, steps.ms.size(), total.nsecsElapsed() / 1e6, steps.median(), steps.worst(), longestCpu,
                    longestAt, over16(steps.ms));
        std::printf("  %-4s %5zu paints (steps and thumbnails' arrivals): median %4.1f ms, longest %5.1f ms, %lld over 16 "
                    "ms; longest heartbeat gap %5.1f ms\n",
                    "", paints.ms.size(), paints.median(), paints.worst(), over16(paints.ms), beat.worstGap);
        if (!longestEvents.isEmpty())
            std::printf("       the longest step's events of 1 ms or more: %s\n", qPrintable(longestEvents.join(u", ")));
    };
    stack->setCurrentWidget(list);
    QCoreApplication::processEvents();
    scroll(list->table(), list->table()->viewport(), "list", frameCap);
    stack->setCurrentWidget(grid);
    QCoreApplication::processEvents();
    scroll(grid->grid(), grid->grid()->viewport(), "grid", frameCap);
    const long scrolled = rssKiB();
    const long scrolledInUse = inUseKiB();
    // Again, 500 pages spread over the scope: every thumbnail is asked for
    // anew, and what was kept must be let go.
    scroll(grid->grid(), grid->grid()->viewport(), "grid", 500);
    const long again = rssKiB();
    const long againInUse = inUseKiB();

    const auto mib = [](long kib) { return double(kib) / 1024; };
    std::printf("3. Memory, resident (heap in use)\n");
    std::printf("  at start %.0f MiB (%.0f); the library in the store +%.0f MiB (+%.0f); the window shown +%.0f MiB "
                "(+%.0f); the gestures +%.0f MiB (+%.0f)\n",
                mib(bare), mib(bareInUse), mib(stored - bare), mib(storedInUse - bareInUse), mib(shown - stored),
                mib(shownInUse - storedInUse), mib(beforeScroll - shown), mib(beforeScrollInUse - shownInUse));
    std::printf("  scrolling both views through the scope +%.0f MiB (+%.0f), against the thumbnail cache's bound of "
                "%lld MiB, the pixmap cache's %d MiB and the small covers' %d MiB; the grid again +%.0f MiB (+%.0f); "
                "%.0f MiB (%.0f) at the end\n",
                mib(scrolled - beforeScroll), mib(scrolledInUse - beforeScrollInUse),
                ThumbnailCache::defaultMaxBytes / 1024 / 1024, QPixmapCache::cacheLimit() / 1024,
                ThumbnailLoader::smallCoversBytes / 1024 / 1024,
                mib(again - scrolled), mib(againInUse - scrolledInUse), mib(again), mib(againInUse));
    return 0;
}
