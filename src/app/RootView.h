#pragma once

#include "app/ScreenHosts.h"
#include "app/SheetPresenter.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace ravesk {

class CentreArea;
class ColumnHandle;
class StatusBar;
class ToastStack;

// The content of the main window: the library sidebar, the centre area and
// the inspector (or the grading panel) in three columns over the status bar;
// the toasts in the top-right corner and the command palette over it all;
// and the sheets, opened one at a time from the navigation's flags.
class RootView : public QWidget
{
    Q_OBJECT

public:
    RootView(const ShellContext &context, QWidget *parent = nullptr);
    ~RootView() override;

    QWidget *leftColumn() const { return m_left; }
    QWidget *rightColumn() const { return m_right; }
    CentreArea *centre() const { return m_centre; }
    StatusBar *statusBar() const { return m_status; }
    ColumnHandle *leftHandle() const { return m_leftHandle; }
    ColumnHandle *rightHandle() const { return m_rightHandle; }
    // The sheet dialog open now, if any.
    QDialog *openSheet() const { return m_sheet; }
    ToastStack *toasts() const { return m_toasts; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showColumns();
    void applySizes();
    void present(Sheet sheet);
    void dismiss(Sheet sheet);
    QDialog *makeSheet(Sheet sheet);
    void placeOverlays();
    void takeToastsBack();
    void giveKeyboardBack();

    ShellContext m_context;
    QWidget *m_left;
    ColumnHandle *m_leftHandle;
    CentreArea *m_centre;
    QWidget *m_right;
    ColumnHandle *m_rightHandle;
    QStackedWidget *m_rightContent;
    QWidget *m_inspector = nullptr;
    QWidget *m_colorPanel = nullptr;
    StatusBar *m_status;
    ToastStack *m_toasts = nullptr;
    QWidget *m_palette = nullptr;
    QPointer<QDialog> m_sheet;
    QPointer<QWidget> m_returnTo; // where the keyboard goes when the sheet closes
    Sheet m_sheetKind = Sheet::offload;
};

} // namespace ravesk
