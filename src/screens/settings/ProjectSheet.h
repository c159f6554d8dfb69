#pragma once

#include "screens/settings/ProjectSheetModel.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMap>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace ravesk {

class AppLog;
class DeleteProductionPresenter;
class LibraryStore;
class Navigation;
class ProductionList;
class WorkflowCenter;

// The row of one pane in the sheet's pane column: a page tab of the column's
// list, selected while its pane shows. The selected row alone is a Tab stop;
// Up and Down (Home, End) show the pane before or after and move there.
class PaneRowButton : public QAbstractButton
{
    Q_OBJECT
public:
    PaneRowButton(ProjectSheetModel *model, ProjectSheetModel::Pane pane, QWidget *parent = nullptr);
    ProjectSheetModel::Pane pane() const { return m_pane; }
    // The counter as shown ("" when the pane has none).
    QString counterText() const;
    QColor counterColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ProjectSheetModel *m_model;
    ProjectSheetModel::Pane m_pane;
};

// Everything about the current production in one window-sized sheet: the
// production list, the six panes with their counters, the selected pane.
// Built anew each time it opens (so it opens on "Production"); edits are
// written at once, "Terminé" only closes. Open it with open(); it clears the
// navigation's flag when it closes.
class ProjectSheet : public QDialog
{
    Q_OBJECT
public:
    ProjectSheet(LibraryStore *store, Navigation *nav, WorkflowCenter *workflows, AppLog *log,
                 QWidget *parent = nullptr);

    ProjectSheetModel *model() const { return m_model; }
    PaneRowButton *paneButton(ProjectSheetModel::Pane pane) const { return m_buttons.value(pane); }
    QWidget *paneWidget(ProjectSheetModel::Pane pane) const { return m_panes.value(pane); }
    QWidget *currentPane() const;
    QString titleName() const;
    QPushButton *doneButton() const { return m_done; }
    ProductionList *productionList() const { return m_list; }
    DeleteProductionPresenter *deletionPresenter() const { return m_deletion; }

    QSize sizeHint() const override { return {1320, 740}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void showPane();

    ProjectSheetModel *m_model;
    QLabel *m_name;
    QPushButton *m_done;
    ProductionList *m_list;
    QStackedWidget *m_stack;
    QMap<ProjectSheetModel::Pane, PaneRowButton *> m_buttons;
    QMap<ProjectSheetModel::Pane, QWidget *> m_panes; // the pane itself, inside its scroll area if any
    QMap<ProjectSheetModel::Pane, QWidget *> m_pages;
    DeleteProductionPresenter *m_deletion;
};

} // namespace ravesk
