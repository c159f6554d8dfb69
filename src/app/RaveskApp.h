#pragma once

#include <QObject>

#include <memory>

class QMainWindow;

namespace ravesk {

class AppDelegate;
class AppEnvironment;
class MainWindow;
class MessageBoxQuitAlert;
class SingleInstance;
class TerminationSignals;

// The program: one running instance per user, the object graph before any
// window, the main window, the launch sequence, then the event loop until
// the quit rule lets it end. The end signals, a second launch and the end
// of the desktop session are wired to the application delegate.
class RaveskApp : public QObject
{
    Q_OBJECT

public:
    // The whole program: the application object, start(), the event loop.
    static int run(int argc, char *argv[]);

    // Names, style, window and logging rules of the application; once the
    // application object exists.
    static void prepareApplication();

    RaveskApp();
    ~RaveskApp() override;

    // Takes the single-instance lock, builds the graph and the main window
    // and runs the launch sequence. False when this process should end:
    // another instance runs (it has been asked to come forward), or an end
    // signal came during the launch (endedByASignal()).
    bool start();
    bool endedByASignal() const { return m_endedByASignal; }
    // After the event loop: writes what is left to save, then stops the
    // copies and jobs still under way; those that have not ended within
    // quitGraceMs (held by a disk that does not answer) are let go. Waits
    // for no disk.
    void stop();

    // How long the quit gives the copies it stops to end (a healthy disk's
    // engine removes its partial file meanwhile).
    static constexpr int quitGraceMs = 1000;
    // How long the objects' destruction may take after stop() before the
    // process ends regardless.
    static constexpr int teardownMs = 2000;
    // Ends the process with `code` after `ms`, from a thread of its own,
    // whatever the main thread is waiting for then.
    static void endWithin(int ms, int code);

    AppEnvironment &env() const { return *m_env; }
    AppDelegate &delegate() const { return *m_delegate; }
    QMainWindow *mainWindow() const;

private:
    // An end signal that arrived while launching, looked at between the
    // launch's steps: stops and saves as after the event loop. True when it
    // did (the process should end).
    bool endedWhileLaunching();

    std::unique_ptr<SingleInstance> m_instance;
    bool m_endedByASignal = false;
    std::unique_ptr<TerminationSignals> m_signals;
    // Until the main window's first paint: an end signal ends the process at
    // once while nothing needs saving (see TerminationSignals::EndAtOnce).
    std::unique_ptr<QObject> m_launching;
    AppEnvironment *m_env = nullptr;
    std::unique_ptr<MessageBoxQuitAlert> m_alert;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<MainWindow> m_window;
};

} // namespace ravesk
