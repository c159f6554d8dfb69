#pragma once

// The whole application in a test: the object graph over the station's
// faked services (FakeStation.h), preferences of its own, and the main
// window shown on the offscreen platform at the size the screens are drawn
// for. A test keeps one: begin() in init(), build() and show() where it needs
// them, end() in cleanup(). Header-only: the tests and programs that link the
// application include it.

#include "FakeStation.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "model/AppPaths.h"
#include "platform/Disks.h"

#include <QDialog>
#include <QDir>
#include <QTest>

#include <memory>

namespace ravesk::test {

struct WholeApp
{
    std::unique_ptr<FakeStation> station = std::make_unique<FakeStation>();
    std::unique_ptr<PrivatePreferences> prefs;
    std::unique_ptr<AppEnvironment> env;
    std::unique_ptr<MainWindow> window;

    // A first start: no library in the support folder, preferences of its
    // own, a station with nothing mounted.
    void begin()
    {
        QDir(AppPaths::support()).removeRecursively();
        prefs = std::make_unique<PrivatePreferences>();
        station = std::make_unique<FakeStation>();
    }

    // The graph over the station. `confirmation` answers its questions (none:
    // the application's dialog); `probe` tells which folders lie on one disk
    // (none: the system's answer).
    AppEnvironment &build(Confirmation *confirmation = nullptr, std::shared_ptr<const Disks> probe = {})
    {
        AppEnvironment::Services services = station->services(confirmation);
        services.disks = std::move(probe);
        env = std::make_unique<AppEnvironment>(services);
        return *env;
    }

    // The main window over the graph, shown at `size`; false when it is
    // never exposed.
    bool show(QSize size = QSize(1440, 900))
    {
        window = std::make_unique<MainWindow>(*env);
        window->resize(size);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // The main window made the active one, where the keys go.
    bool activate()
    {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }

    // Closes the production sheet a first start opens, as its close button
    // does; false when a sheet is still open after 5 s.
    bool closeSheet()
    {
        // Asked again while it stays: a sheet still opening may let the
        // first go by.
        return QTest::qWaitFor([this] {
            if (QDialog *sheet = window->root()->openSheet())
                sheet->reject();
            return !window->root()->openSheet();
        });
    }

    // The window, the graph and the preferences, in that order. The station
    // stays until the next begin().
    void end()
    {
        window.reset();
        env.reset();
        prefs.reset();
    }
};

// The main window of a program started by the test, once it is exposed; null
// when it never is.
inline MainWindow *shownWindow(RaveskApp &app)
{
    auto *window = qobject_cast<MainWindow *>(app.mainWindow());
    return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
}

} // namespace ravesk::test
