#include "app/MainWindow.h"

#include "app/AppEnvironment.h"
#include "app/MainToolbar.h"
#include "app/MainWindowModel.h"
#include "app/RootView.h"
#include "app/ScreenHosts.h"
#include "app/ShellMenus.h"
#include "app/ShellWindows.h"
#include "app/SheetPresenter.h"
#include "ui/FocusOrder.h"
#include "ui/ScreenFit.h"
#include "ui/VN.h"
#include "platform/Preferences.h"

#include <QLayout>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

namespace ravesk {

MainWindow::MainWindow(AppEnvironment &env, QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Ravesk"));
    setObjectName(QStringLiteral("main"));
    setMinimumSize(1180, 700);
    resize(1440, 900);
    // Smaller on a screen that cannot hold it (a laptop, a scale of 200 %).
    ScreenFit::keepOpeningInside(this);

    m_model = new MainWindowModel(&env.store(), &env.nav(), &env.workflows(), &env.station(), Preferences::shared(),
                                  this);
    // Sheets wait for the window to be on screen (showEvent).
    m_model->sheets().holdUntilStarted();
    const ShellContext context{env, *m_model};

    auto *band = new QToolBar(this);
    band->setObjectName(QStringLiteral("mainToolbar"));
    band->setMovable(false);
    band->setFloatable(false);
    band->setContextMenuPolicy(Qt::PreventContextMenu);
    band->setContentsMargins(0, 0, 0, 0);
    band->layout()->setContentsMargins(0, 0, 0, 0);
    band->setStyleSheet(QStringLiteral("QToolBar { border: none; padding: 0; spacing: 0; }"));
    m_toolbar = new MainToolbar(m_model->toolbar(), m_model->pill(), band);
    band->addWidget(m_toolbar);
    addToolBar(Qt::TopToolBarArea, band);

    m_root = new RootView(context, this);
    setCentralWidget(m_root);

    m_windows = new ShellWindows(env, *m_model, this);
    m_menus = new ShellMenus(env, *m_windows, this);
    connect(m_model, &MainWindowModel::viewerRequested, m_windows, &ShellWindows::openViewer);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, VN::bg);
    setPalette(pal);
}

MainWindow::~MainWindow() = default;

bool MainWindow::focusNextPrevChild(bool next)
{
    return FocusOrder::moveFocus(this, next) || QMainWindow::focusNextPrevChild(next);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    m_model->appear();
    // Flags raised before the window was there (a card armed during start-up,
    // the production settings of a first start) open their sheets once the
    // window is on screen, one at a time. A sheet opened before that lies
    // under the window a window manager maps next: the user would see an
    // empty library and not the question asked.
    startSheetsWhenExposed();
}

void MainWindow::startSheetsWhenExposed()
{
    QWindow *handle = windowHandle();
    if (!handle || handle->isExposed()) {
        QTimer::singleShot(0, this, [this] { m_model->sheets().start(); });
        return;
    }
    if (m_waitsForExposure)
        return;
    m_waitsForExposure = true;
    handle->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_waitsForExposure && event->type() == QEvent::Expose && watched == windowHandle()
        && windowHandle()->isExposed()) {
        m_waitsForExposure = false;
        watched->removeEventFilter(this);
        // After the window has handled its exposure (painted, mapped).
        QTimer::singleShot(0, this, [this] { m_model->sheets().start(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace ravesk
