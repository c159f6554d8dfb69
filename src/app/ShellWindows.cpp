/*
 * Creates the viewer and settings windows on first request and reuses them afterwards. Both follow
 * the same path: build the content through ScreenHosts, wrap it in a top-level window, size it,
 * bring it forward, then place the keyboard focus. The pointers are QPointers, so a window
 * destroyed elsewhere reads as null and the next request builds a new one.
 */
#include "app/ShellWindows.h"

#include "app/ScreenHosts.h"
#include "ui/AccessibleControls.h"
#include "ui/ScreenFit.h"
#include "ui/VN.h"

#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

namespace ravesk {

namespace {

// Wraps the content in a parentless top-level window without margins. The content becomes the
// window's child and is destroyed with it; the window itself belongs to the caller.
QWidget *window(const QString &title, const QString &name, const QColor &background, QWidget *content)
{
    auto *w = new QWidget(nullptr, Qt::Window);
    AccessibleControls::markWindow(w);
    w->setWindowTitle(title);
    w->setObjectName(name);
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, background);
    w->setPalette(pal);
    auto *box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    content->setParent(w);
    box->addWidget(content);
    return w;
}

// A minimised window needs showNormal(), as show() alone would leave it minimised. Raising changes
// the stacking and activating asks for the keyboard, so both are called.
void bringForward(QWidget *w)
{
    if (w->isMinimized())
        w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace

ShellWindows::ShellWindows(AppEnvironment &env, MainWindowModel &window, QObject *parent)
    : QObject(parent), m_env(env), m_window(window)
{
}

// The windows have no parent to delete them, so it is done here; a pointer already cleared makes
// its delete a no-op.
ShellWindows::~ShellWindows()
{
    delete m_viewer;
    delete m_settings;
}

QWidget *ShellWindows::openViewer()
{
    if (!m_viewer) {
        const ShellContext context{m_env, m_window};
        m_viewer = window(QStringLiteral("Visionneuse"), QStringLiteral("viewer"), Qt::black,
                          ScreenHosts::make(ScreenHosts::Place::viewer, context, nullptr));
        // The minimum comes before the opening size, and both are set before the window is fitted
        // and shown.
        m_viewer->setMinimumSize(640, 360);
        m_viewer->resize(1280, 720);
        ScreenFit::keepOpeningInside(m_viewer);
    }
    bringForward(m_viewer);
    // The keys go to the picture, which drives the player and closes the
    // window on Escape.
    if (QWidget *content = m_viewer->findChild<QWidget *>(QStringLiteral("viewerContent")))
        content->setFocus(Qt::OtherFocusReason);
    return m_viewer;
}

// Focus is moved only when no control of the window holds it, so reopening returns to the control
// last used. Otherwise the walk along the focus chain takes the first enabled, visible control
// that accepts Tab, and stops once it is back at the window.
QWidget *ShellWindows::openSettings()
{
    if (!m_settings) {
        const ShellContext context{m_env, m_window};
        m_settings = window(QStringLiteral("Réglages"), QStringLiteral("settings"), VN::bg,
                            ScreenHosts::make(ScreenHosts::Place::settings, context, nullptr));
        // Room for the station settings' two panels side by side.
        m_settings->resize(820, 600);
        ScreenFit::keepOpeningInside(m_settings);
        // Escape closes it, as it closes a sheet.
        auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), m_settings);
        // The window context lets Escape work whichever control inside has the focus.
        close->setContext(Qt::WindowShortcut);
        connect(close, &QShortcut::activated, m_settings, &QWidget::close);
    }
    bringForward(m_settings);
    // The keyboard starts on the window's first control.
    if (!m_settings->focusWidget() || m_settings->focusWidget() == m_settings)
        for (QWidget *w = m_settings->nextInFocusChain(); w && w != m_settings; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(m_settings) && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
    return m_settings;
}

} // namespace ravesk
