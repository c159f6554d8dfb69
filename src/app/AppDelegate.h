#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace ravesk {

class AppEnvironment;
class DecoderProbe;
class QuitAlert;
class SplashController;

// What the application does around its windows: the launch sequence, the
// way a window is brought forward, and the quit rule with the last save.
//
// Quitting while offloads run asks first; on any quit every run not yet in
// the task history is written into it (with its jobs as they stand) and the
// library is saved at once. Closing the main window is a request to quit
// (no dock brings it back); the end signals and the end of the desktop
// session save the same way without asking. Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    // The graph and the alert are not owned and outlive the delegate.
    AppDelegate(AppEnvironment &env, QuitAlert &alert, QObject *parent = nullptr);
    ~AppDelegate() override;

    // What ends the event loop once quitting is decided; by default
    // QCoreApplication::exit(0). Tests record it instead.
    void setTerminate(std::function<void()> terminate);

    // The window brought forward at launch and on a second launch; closing
    // it follows the quit rule.
    void setMainWindow(QWidget *window);
    QWidget *mainWindow() const { return m_mainWindow; }

    // After the first window exists: starts the decoder probe, sets the
    // application's icon and brings the main window forward once the event
    // loop runs.
    void didFinishLaunching();

    // The splash shown at launch: didFinishLaunching() shows it, feeds it
    // the decoder probe's status texts and finishes it (8 s at least) when
    // the probe ends. None by default (tests).
    void setSplash(SplashController *splash) { m_splash = splash; }
    DecoderProbe &probe() const { return *m_probe; }

    // Shows the main window, out of the minimised state, raised and active.
    void bringForward();

    // The quit rule: with no offload running, saves and answers true at
    // once; otherwise asks, and saves and answers true only for "Quitter
    // quand même". `answer` is called exactly once.
    void shouldTerminate(std::function<void(bool terminate)> answer);
    // The user asks to quit: the quit rule, then the end when it allows.
    void requestQuit();
    // Saves and ends without asking (end signals, end of the session).
    void terminateNow();
    // Saves each card still copying as interrupted with the files already
    // secured, writes every run not yet archived into its production's history,
    // stores the grade edit still waiting for its commit, then saves the
    // library at once.
    void persist();

    // True once quitting is decided.
    bool isQuitting() const { return m_quitting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void quit();
    // Once the quit's save is done: while the library cannot be saved, asks
    // what to do (try again, save elsewhere, quit without saving) and
    // answers true to end, false to stay.
    void confirmUnsaved(std::function<void(bool terminate)> answer);

    AppEnvironment &m_env;
    QuitAlert &m_alert;
    DecoderProbe *m_probe;
    SplashController *m_splash = nullptr;
    std::function<void()> m_terminate;
    QPointer<QWidget> m_mainWindow;
    bool m_asking = false;
    bool m_quitting = false;
};

} // namespace ravesk
