#include "app/AppDelegate.h"

#include "app/AppEnvironment.h"
#include "ui/AppIcon.h"
#include "ui/Splash.h"
#include "model/Navigation.h"
#include "app/DecoderProbe.h"
#include "app/QuitAlert.h"
#include "media/GradeSession.h"
#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "model/Pick.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>

namespace ravesk {

AppDelegate::AppDelegate(AppEnvironment &env, QuitAlert &alert, QObject *parent)
    : QObject(parent), m_env(env), m_alert(alert), m_probe(new DecoderProbe(&env.log(), this)),
      m_terminate([] { QCoreApplication::exit(0); })
{
}

AppDelegate::~AppDelegate()
{
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
}

void AppDelegate::setTerminate(std::function<void()> terminate)
{
    if (terminate)
        m_terminate = std::move(terminate);
}

void AppDelegate::setMainWindow(QWidget *window)
{
    if (m_mainWindow)
        m_mainWindow->removeEventFilter(this);
    m_mainWindow = window;
    if (window)
        window->installEventFilter(this);
}

void AppDelegate::didFinishLaunching()
{
    if (m_splash) {
        m_splash->show();
        SplashController *splash = m_splash;
        connect(m_probe, &DecoderProbe::statusChanged, this,
                [splash](const QString &status) { splash->model().setStatus(status); });
        connect(m_probe, &DecoderProbe::finished, this,
                [splash] { splash->finish(SplashController::launchMinimum); });
        // A card armed at launch opens the offload sheet, which shows its
        // checks and may ask a question: the splash gives way at once
        // rather than lie over it for the rest of its time.
        Navigation *nav = &m_env.nav();
        connect(nav, &Navigation::offloadShownChanged, splash, [splash, nav] {
            if (nav->offloadShown())
                splash->close();
        });
        if (nav->offloadShown())
            splash->close();
    }
    m_probe->start();
    const QIcon icon = AppIcon::icon();
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
    // Once the launch has returned to the event loop. The splash stays in
    // front of the window brought forward, also where no window manager
    // honours its stay-on-top hint.
    QTimer::singleShot(0, this, [this] {
        bringForward();
        if (m_splash && m_splash->window())
            m_splash->window()->raise();
    });
}

void AppDelegate::bringForward()
{
    QWidget *window = m_mainWindow;
    if (!window) {
        // The first top-level window able to be the main one.
        const QWidgetList all = QApplication::topLevelWidgets();
        for (QWidget *w : all) {
            if (qobject_cast<QMainWindow *>(w)) {
                window = w;
                break;
            }
        }
    }
    if (!window)
        return;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    // A sheet open over the window comes along, in front of it: raised
    // alone, the window would cover the question the sheet asks (the
    // production settings of a first start under a window manager).
    for (QWidget *sheet : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (sheet->isWindow() && sheet->isVisible() && sheet->isModal()) {
            sheet->raise();
            sheet->activateWindow();
        }
}

void AppDelegate::shouldTerminate(std::function<void(bool terminate)> answer)
{
    const int running = m_env.workflows().runningCount();
    if (running == 0) {
        persist();
        confirmUnsaved(std::move(answer));
        return;
    }
    QPointer<AppDelegate> self(this);
    m_alert.ask(running, [self, answer = std::move(answer)](bool quit) {
        if (!self)
            return;
        if (!quit) {
            answer(false);
            return;
        }
        self->persist();
        self->confirmUnsaved(answer);
    });
}

void AppDelegate::confirmUnsaved(std::function<void(bool terminate)> answer)
{
    LibraryStore &store = m_env.store();
    if (!store.savePending() || !store.saveFailure()) {
        answer(true);
        return;
    }
    // The last save failed (a full or read-only disk): quitting now would
    // throw away what the screens show. The user says what to do.
    QPointer<AppDelegate> self(this);
    m_alert.askUnsaved(*store.saveFailure(), [self, answer = std::move(answer)](QuitAlert::Unsaved choice) {
        if (!self)
            return;
        LibraryStore &store = self->m_env.store();
        switch (choice) {
        case QuitAlert::Unsaved::retry:
            store.saveNow();
            self->confirmUnsaved(answer);
            return;
        case QuitAlert::Unsaved::saveElsewhere: {
            const std::optional<QString> path =
                Pick::saveFile(QDir::homePath(), LibraryStoreFiles::libraryFileName(), QStringLiteral("json"));
            QString error;
            if (path && store.saveCopyTo(*path, &error)) {
                answer(true);
                return;
            }
            if (path)
                self->m_env.log().add(LogEntry::Level::error,
                                      QStringLiteral("La bibliothèque n’a pas pu être enregistrée sous « %1 » : %2")
                                          .arg(*path, error),
                                      QStringLiteral("Enregistrement impossible"));
            self->confirmUnsaved(answer);
            return;
        }
        case QuitAlert::Unsaved::quitUnsaved:
            answer(true);
            return;
        case QuitAlert::Unsaved::stay:
            answer(false);
            return;
        }
    });
}

void AppDelegate::requestQuit()
{
    if (m_quitting || m_asking)
        return;
    m_asking = true;
    shouldTerminate([this](bool terminate) {
        m_asking = false;
        if (terminate)
            quit();
    });
}

void AppDelegate::terminateNow()
{
    if (m_quitting)
        return;
    persist();
    // Nobody to ask: a library the support folder refuses is written where
    // it can be, and the next start takes it back.
    if (m_env.store().savePending() && m_env.store().saveFailure())
        m_env.store().saveRescue();
    quit();
}

void AppDelegate::quit()
{
    m_quitting = true;
    m_terminate();
}

void AppDelegate::persist()
{
    WorkflowCenter &workflows = m_env.workflows();
    // A copy the end of the application cuts short keeps what it secured.
    workflows.interruptForQuit();
    const QList<WorkflowRun *> runs = workflows.runs();
    for (const WorkflowRun *run : runs)
        if (!run->archived)
            workflows.write(workflows.record(run), run->projectID);
    // An edit made less than the commit delay ago is stored first.
    m_env.grade().flush();
    // Written when it holds anything the file does not: a large library
    // read and left as it was ends at once.
    LibraryStore &store = m_env.store();
    if (store.savePending())
        store.saveNow();
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mainWindow && event->type() == QEvent::Close && !m_quitting) {
        // The window stays while the quit rule decides; it closes with the
        // application.
        event->ignore();
        QTimer::singleShot(0, this, &AppDelegate::requestQuit);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ravesk
