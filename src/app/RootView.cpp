#include "app/RootView.h"

#include "app/CentreArea.h"
#include "app/AppEnvironment.h"
#include "ui/Handles.h"
#include "ui/JournalView.h"
#include "ui/ToastStack.h"
#include "model/AppLog.h"
#include "platform/FileOpener.h"
#include "ui/EmptyState.h"
#include "app/MainWindowModel.h"
#include "ui/ScreenFit.h"
#include "ui/SheetFrame.h"
#include "app/StatusBar.h"
#include "ui/VN.h"
#include "model/Navigation.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ravesk {

namespace {

constexpr double leftMin = 210, leftMax = 360;
constexpr double rightMin = 270, rightMax = 660;
// The width the window's least size gives this view.
constexpr int designedWidth = 1180;

} // namespace

RootView::RootView(const ShellContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    MainWindowModel &window = context.window;
    Navigation &nav = window.nav();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    outer->addLayout(columns, 1);

    // Left: the library outline, then its handle (dragging right widens it).
    m_left = ScreenHosts::make(ScreenHosts::Place::libraryOutline, m_context, this);
    columns->addWidget(m_left);
    m_leftHandle = new ColumnHandle(window.leftWidth(), leftMin, leftMax, true, this);
    connect(m_leftHandle, &ColumnHandle::widthChanged, &window, [&window](double v) { window.setLeftWidth(v); });
    columns->addWidget(m_leftHandle);

    // Centre: takes what the columns leave, never below 480.
    m_centre = new CentreArea(m_context, this);
    m_centre->setMinimumWidth(480);
    m_centre->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    columns->addWidget(m_centre, 1);

    // Right: its handle (dragging left widens it), then the inspector or,
    // on the grading page, the grading panel.
    m_rightHandle = new ColumnHandle(window.rightWidth(), rightMin, rightMax, false, this);
    connect(m_rightHandle, &ColumnHandle::widthChanged, &window, [&window](double v) { window.setRightWidth(v); });
    columns->addWidget(m_rightHandle);
    m_rightContent = new QStackedWidget(this);
    m_right = m_rightContent;
    columns->addWidget(m_right);

    auto *line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, VN::hairline);
    line->setPalette(pal);
    outer->addWidget(line);
    m_status = new StatusBar(window.statusBar(), this);
    outer->addWidget(m_status);

    // Overlays: the toasts and the command palette, when their screens are
    // part of this version. The palette covers the whole window, toolbar
    // included; it shows and fades out on its own as its flag changes.
    m_toasts = new ToastStack(context.env.toasts(), this, 10, 14);
    m_palette = ScreenHosts::makeOptional(ScreenHosts::Place::commandPalette, m_context,
                                          parentWidget() ? QWidget::window() : this);
    if (m_palette)
        connect(&nav, &Navigation::paletteShownChanged, this, &RootView::placeOverlays);

    connect(&nav, &Navigation::leftShownChanged, this, &RootView::showColumns);
    connect(&nav, &Navigation::rightShownChanged, this, &RootView::showColumns);
    connect(&nav, &Navigation::mainViewChanged, this, &RootView::showColumns);
    connect(&nav, &Navigation::layoutChanged, this, &RootView::showColumns);
    connect(&window, &MainWindowModel::sizesChanged, this, &RootView::applySizes);
    applySizes();
    showColumns();

    SheetPresenter &sheets = window.sheets();
    connect(&sheets, &SheetPresenter::presentRequested, this, &RootView::present);
    connect(&sheets, &SheetPresenter::dismissRequested, this, &RootView::dismiss);
}

RootView::~RootView()
{
    if (m_sheet) {
        // The toasts go with the sheet they lie on: this view is going too.
        m_sheet->disconnect(this);
        delete m_sheet;
    }
}

void RootView::takeToastsBack()
{
    m_toasts->setOver(nullptr);
}

void RootView::applySizes()
{
    // As stored: the handles clamp only what they drag.
    const MainWindowModel &window = m_context.window;
    m_left->setFixedWidth(qRound(window.leftWidth()));
    m_right->setFixedWidth(qRound(window.rightWidth()));
    m_leftHandle->setColumnWidth(window.leftWidth());
    m_rightHandle->setColumnWidth(window.rightWidth());
}

void RootView::showColumns()
{
    const Navigation &nav = m_context.window.nav();
    const bool library = nav.mainView() == MainView::library;
    // A window narrower than its least size (a small screen, a scale of
    // 200 %) folds the inspector away rather than squeeze the centre under
    // it; it comes back as the window widens. The choice stays as it was.
    const bool roomy = width() >= designedWidth;
    const bool left = library && nav.leftShown(), right = library && nav.rightShown() && roomy;
    m_left->setVisible(left);
    m_leftHandle->setVisible(left);
    m_right->setVisible(right);
    m_rightHandle->setVisible(right);
    if (right) {
        const bool color = nav.layout() == Layout::color;
        QWidget *&panel = color ? m_colorPanel : m_inspector;
        if (!panel) {
            panel = ScreenHosts::make(color ? ScreenHosts::Place::colorPanel : ScreenHosts::Place::inspector,
                                      m_context, m_rightContent);
            m_rightContent->addWidget(panel);
        }
        m_rightContent->setCurrentWidget(panel);
    }
}

void RootView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::bg);
}

void RootView::resizeEvent(QResizeEvent *event)
{
    placeOverlays();
    if ((event->oldSize().width() >= designedWidth) != (width() >= designedWidth))
        showColumns();
}

void RootView::placeOverlays()
{
    // The toasts keep their own place over this view.
    m_toasts->raise();
    if (m_palette) {
        m_palette->setGeometry(m_palette->parentWidget()->rect());
        if (m_context.window.nav().paletteShown())
            m_palette->raise();
    }
}

QDialog *RootView::makeSheet(Sheet sheet)
{
    QWidget *made = ScreenHosts::makeSheet(sheet, m_context, window());
    if (!made && sheet == Sheet::journal)
        made = new JournalView(m_context.env.log(), [] { fileOpener().open(AppLog::journalPath()); });
    if (auto *dialog = qobject_cast<QDialog *>(made))
        return dialog;
    const QString title = ScreenHosts::sheetTitle(sheet);
    // The verification tool and the journal get the window's frame; a
    // sheet without its screen gets an honest notice in the same frame.
    const int width = sheet == Sheet::verify ? 760 : (sheet == Sheet::journal ? 820 : 560);
    auto *frame = new SheetFrame(title, width, window());
    if (!made) {
        made = new EmptyState(QStringLiteral("rectangle.dashed"), title,
                              QStringLiteral("Pas encore disponible dans cette version."), frame);
        made->setMinimumHeight(220);
    }
    frame->setContent(made);
    return frame;
}

void RootView::present(Sheet sheet)
{
    if (m_sheet) {
        // A sheet still closing (its flag went down elsewhere).
        m_sheet->disconnect(this);
        takeToastsBack();
        m_sheet->deleteLater();
    }
    // The keyboard goes back where it was when the sheet closes: the main
    // window, or the window a sheet opened over.
    QWidget *from = QApplication::activeWindow();
    m_returnTo = from && from != m_sheet ? from : window();
    QDialog *dialog = makeSheet(sheet);
    // A sheet belongs to the main window: it stays over it, whatever
    // stacks the windows (or nothing does).
    if (dialog->parentWidget() != window())
        dialog->setParent(window(), dialog->windowFlags());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    if (dialog->accessibleName().isEmpty())
        dialog->setAccessibleName(ScreenHosts::sheetTitle(sheet));
    connect(dialog, &QDialog::finished, this, [this, sheet] {
        m_sheet = nullptr;
        takeToastsBack();
        giveKeyboardBack();
        m_context.window.sheets().closed(sheet);
    });
    m_sheet = dialog;
    m_sheetKind = sheet;
    dialog->adjustSize();
    // Centred under the toolbar, as a sheet comes down from it, and inside
    // the screen: moved up, or shortened, when the screen is too short.
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    ScreenFit::placeSheet(dialog, QRect(QPoint(origin.x() + (width() - dialog->width()) / 2, origin.y()), dialog->size()),
                          window());
    dialog->open();
    // Without a window manager nothing raises or focuses a new window.
    dialog->raise();
    dialog->activateWindow();
    // The toasts keep clear of the sheet while it is open, beside or below
    // it, or over it when the window leaves no room.
    m_toasts->setOver(dialog);
}

void RootView::giveKeyboardBack()
{
    QWidget *target = m_returnTo ? m_returnTo.data() : window();
    m_returnTo = nullptr;
    if (!target || !target->isVisible())
        return;
    target->raise();
    target->activateWindow();
}

void RootView::dismiss(Sheet sheet)
{
    if (!m_sheet || m_sheetKind != sheet)
        return;
    QDialog *dialog = m_sheet;
    m_sheet = nullptr;
    dialog->disconnect(this);
    takeToastsBack();
    dialog->reject();
    giveKeyboardBack();
}

} // namespace ravesk
