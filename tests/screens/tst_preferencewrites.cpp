// Switching pages stores which panels each page shows; the preferences file
// is written on a thread of the store's own, never by the main thread (a
// flush of the settings file held the window a third of a second).

#include "GuiTestMain.h"
#include "MainThreadGuard.h"
#include "StoppedDaemon.h"

#include "model/Navigation.h"
#include "platform/Preferences.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace ravesk;
using namespace ravesk::test;

class TestPreferenceWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageSwitchesWriteOffTheMainThread()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        Preferences prefs(file);
        Navigation nav(prefs);
        MainThreadGuard guard({dir.path()});
        QVERIFY2(guard.loaded(), "the main thread guard is not loaded (LD_PRELOAD)");

        // Several pages, the left panel hidden on the last: the file ends up
        // saying so, written by another thread.
        nav.setLayout(Layout::color);
        nav.setLayout(Layout::manage);
        nav.setLeftShown(false);
        std::atomic<bool> written{false};
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done) {
                QFile f(file);
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains("leftByPage")) {
                    written = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const bool seen = runLoop(10000, [&] { return written.load(); });
        done = true;
        watcher.join();
        QVERIFY2(seen, "the preferences were never written");
        QVERIFY2(guard.hits() == 0, qPrintable(guard.last()));

        // What the file says reads back.
        prefs.sync();
        Preferences again(file);
        Navigation back(again);
        back.setLayout(Layout::manage);
        QVERIFY(!back.leftShown());
    }
};

RAVESK_TEST_GUI_MAIN(TestPreferenceWrites)
#include "tst_preferencewrites.moc"
