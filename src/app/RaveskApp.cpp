#include "app/RaveskApp.h"

#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "ui/Alert.h"
#include "ui/DarkStyle.h"
#include "app/LogRouting.h"
#include "app/MainWindow.h"
#include "app/RootView.h"
#include "app/MessageBoxQuitAlert.h"
#include "app/SingleInstance.h"
#include "ui/Splash.h"
#include "app/TerminationSignals.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "platform/AppVersion.h"
#include "platform/MemoryAdvice.h"
#include "platform/Preferences.h"
#include "platform/SessionBus.h"
#include "workflow/WorkflowCenter.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMainWindow>
#include <QSessionManager>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <unistd.h>

namespace ravesk {

namespace {

// Holds TerminationSignals::EndAtOnce until the main window has painted its
// content once and the event loop has turned after it; then lets go of it
// (an end signal then waits for the event loop, which saves what the user
// changed since).
class LaunchGuard : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_endAtOnce) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { m_endAtOnce.reset(); });
        }
        return false;
    }

private:
    std::optional<TerminationSignals::EndAtOnce> m_endAtOnce{std::in_place};
};

// Whether the platform shows windows someone can answer: an offscreen or
// minimal platform shows nothing, and an alert there would wait forever.
bool hasDisplayToAnswer()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// After a launch that found another instance: 0 when it came forward;
// otherwise says that it does not answer (a line on stderr, and an alert
// where someone can see it) and returns 1 once the alert is closed or an end
// signal arrives. Launched from a menu, a process that ends without a window
// says nothing: the alert is the answer, and its line goes to the session's
// journal too.
int sayWhyNotStarted(const SingleInstance &instance)
{
    if (instance.answered())
        return 0;
    const QString text = SingleInstance::notAnsweringText(instance.holder());
    const QString advice = SingleInstance::notAnsweringAdvice();
    std::fprintf(stderr, "%s %s\n", qPrintable(text), qPrintable(advice));
    std::fflush(stderr);
    if (!hasDisplayToAnswer())
        return 1;
    // The alert ends on the end signals like the application does.
    TerminationSignals endSignals;
    QObject::connect(&endSignals, &TerminationSignals::received, qApp, [] { QCoreApplication::quit(); });
    Alert::open(text, advice, {QStringLiteral("OK")}, 0, 0, [](int) { QCoreApplication::quit(); });
    QApplication::exec();
    return 1;
}

} // namespace

int RaveskApp::run(int argc, char *argv[])
{
    MemoryAdvice::giveFreedMemoryBack();
    LogRouting::install();
    QApplication app(argc, argv);
    // Before the library is read: a bus the D-Bus library has to start
    // itself forks the process, which must be small then (SessionBus.h).
    SessionBus::connectEarly();
    prepareApplication();
    int code = 0;
    {
        RaveskApp ravesk;
        // Ended by a signal while launching, the library saved: that is a
        // successful end, not another instance to speak of.
        if (!ravesk.start())
            return ravesk.foundAnotherInstance() ? sayWhyNotStarted(*ravesk.m_instance) : 0;
        code = QApplication::exec();
        ravesk.stop();
        // What is left is letting go of memory and of the objects' threads,
        // which may wait for a disk that does not answer (a pool still
        // reading a picture there): everything to keep is written, so the
        // process does not outlive this by more than a moment.
        endWithin(teardownMs, code);
    }
    return code;
}

void RaveskApp::endWithin(int ms, int code)
{
    try {
        std::thread([ms, code] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            ::_exit(code);
        }).detach();
    } catch (...) {
        // Without a thread the end is the objects' own.
    }
}

void RaveskApp::stop()
{
    // The window goes as the quit begins, whatever is left to end.
    if (m_window)
        m_window->hide();
    if (m_env) {
        // Saved before anything is stopped: what the quit recorded (a card
        // left copying comes back interrupted) never waits for a disk.
        LibraryStore &store = m_env->store();
        if (store.savePending())
            store.saveNow();
    }
    Preferences::shared().sync();
    if (!m_env)
        return;
    // Copies and jobs still under way stop at their next check (an engine
    // removes the file it was writing); one held by a disk that does not
    // answer is let go.
    m_env->workflows().letGo(quitGraceMs);
}

void RaveskApp::prepareApplication()
{
    LogRouting::install();
    QApplication::setOrganizationName(QStringLiteral("Ravesk"));
    QApplication::setApplicationName(QStringLiteral("Ravesk"));
    QApplication::setApplicationVersion(appVersion());
    QApplication::setDesktopFileName(QStringLiteral("ravesk"));
    // Closing the main window goes through the quit rule instead.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own texts (the file pickers' labels and buttons, the standard
    // buttons of message boxes) and the dates and sizes its views write, in
    // French like the rest of the interface, whatever the session's locale.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    auto *qtTexts = new QTranslator(qApp);
    if (qtTexts->load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(qtTexts);
    else
        delete qtTexts;
    DarkStyle::apply();
}

RaveskApp::RaveskApp() = default;

QMainWindow *RaveskApp::mainWindow() const { return m_window.get(); }

RaveskApp::~RaveskApp()
{
    m_window.reset();
    m_delegate.reset();
    m_alert.reset();
    if (m_env)
        AppEnvironment::destroyShared();
}

bool RaveskApp::start()
{
    // Before the library is read: a second process must not repair and save
    // the file the first one is using.
    // The support folder is made ready here, once, before any window: later
    // asks for it touch no disk.
    // A folder on a disk that does not answer holds nothing here: the lock
    // goes to the temporary folder, and the library is read once it answers.
    const std::optional<QString> support = AppPaths::prepareSupportWithin(LibraryStore::supportAnswerMs);
    m_instance = std::make_unique<SingleInstance>(support.value_or(AppPaths::support()));
    if (!m_instance->acquire(support ? SingleInstance::Place::supportFolder : SingleInstance::Place::temporaryFolder)) {
        m_otherInstance = true;
        m_instance->activateRunning();
        return false;
    }
    m_signals = std::make_unique<TerminationSignals>();
    // The launch reads the library and builds the window over it, which a
    // large library makes long, without running the event loop: until the
    // window has painted, an end signal ends the process at once while
    // nothing needs saving, and once something does, it is looked at
    // between the launch's steps.
    m_launching = std::make_unique<LaunchGuard>();

    m_env = &AppEnvironment::shared();
    if (endedWhileLaunching())
        return false;
    m_alert = std::make_unique<MessageBoxQuitAlert>();
    m_delegate = std::make_unique<AppDelegate>(*m_env, *m_alert);

    m_window = std::make_unique<MainWindow>(*m_env);
    m_delegate->setMainWindow(m_window.get());
    if (endedWhileLaunching())
        return false;
    m_window->root()->installEventFilter(m_launching.get());

    AppDelegate *delegate = m_delegate.get();
    connect(m_instance.get(), &SingleInstance::activationRequested, delegate, &AppDelegate::bringForward);
    connect(m_signals.get(), &TerminationSignals::received, delegate, &AppDelegate::terminateNow);
    // The desktop session ends: saved as at any quit, without a question
    // nobody is there to answer.
    connect(qApp, &QGuiApplication::commitDataRequest, delegate,
            [delegate](QSessionManager &) { delegate->persist(); });
    // Whatever else ends the event loop saves too.
    connect(qApp, &QCoreApplication::aboutToQuit, delegate, [delegate] {
        if (!delegate->isQuitting())
            delegate->persist();
    });

    m_window->show();
    m_delegate->setSplash(&SplashController::shared());
    m_delegate->didFinishLaunching();
    if (endedWhileLaunching())
        return false;
    return true;
}

bool RaveskApp::endedWhileLaunching()
{
    if (!TerminationSignals::requested())
        return false;
    m_launching.reset();
    // Nothing of it is shown or running yet: the library is saved, the
    // graph goes with this object.
    stop();
    return true;
}

} // namespace ravesk
