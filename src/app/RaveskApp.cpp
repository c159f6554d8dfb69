#include "app/RaveskApp.h"

#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "app/DarkStyle.h"
#include "app/MessageBoxQuitAlert.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "model/AppPaths.h"
#include "platform/Preferences.h"
#include "workflow/WorkflowCenter.h"

#include <QApplication>
#include <QMainWindow>
#include <QSessionManager>

#include <cstdio>
#include <unistd.h>

namespace ravesk {

namespace {

// Stands for the main window until the shell's own is built.
std::unique_ptr<QMainWindow> makeMainWindow()
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("Ravesk"));
    window->setMinimumSize(1180, 700);
    window->resize(1280, 800);
    return window;
}

} // namespace

int RaveskApp::run(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ravesk"));
    QApplication::setApplicationName(QStringLiteral("Ravesk"));
    QApplication::setDesktopFileName(QStringLiteral("ravesk"));
    // Closing the main window goes through the quit rule instead.
    QApplication::setQuitOnLastWindowClosed(false);
    DarkStyle::apply();

    // Before the library is read: a second process must not repair and save
    // the file the first one is using.
    SingleInstance instance(AppPaths::support());
    if (!instance.acquire()) {
        instance.activateRunning();
        return 0;
    }

    TerminationSignals endSignals;
    AppEnvironment &env = AppEnvironment::shared();
    MessageBoxQuitAlert alert;
    AppDelegate delegate(env, alert);

    const std::unique_ptr<QMainWindow> window = makeMainWindow();
    delegate.setMainWindow(window.get());
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, &AppDelegate::bringForward);
    QObject::connect(&endSignals, &TerminationSignals::received, &delegate, &AppDelegate::terminateNow);
    // The desktop session ends: save as at any quit, without a question
    // nobody is there to answer.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate, [&delegate](QSessionManager &) {
        delegate.persist();
    });
    // Whatever else ends the loop saves too.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] {
        if (!delegate.isQuitting())
            delegate.persist();
    });

    window->show();
    delegate.didFinishLaunching();
    const int code = QApplication::exec();

    Preferences::shared().sync();
    if (env.workflows().runningCount() > 0) {
        // Copies still run on their own threads; everything is saved, and
        // the process ends without waiting for them or taking the objects
        // they use apart under them.
        std::fflush(nullptr);
        ::_exit(code);
    }
    delegate.setMainWindow(nullptr);
    AppEnvironment::destroyShared();
    return code;
}

} // namespace ravesk
