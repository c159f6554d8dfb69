#pragma once

#include "app/PickPanelModel.h"
#include "ui/SheetFrame.h"

#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;

namespace ravesk {

class VNField;

// The file and folder picker: the places on the left (home, the volumes the
// desktop shows, each with its room), the folder's entries on the right, its
// path above them, typed or followed; for a save, the file's name below.
// It shows its model and passes the gestures on; nothing it does asks a disk
// on the main thread. A choice is checked on its disk's lane before the
// panel closes; one whose disk does not answer is taken as typed.
//
// Keys: Enter in the path field opens that folder, Enter on a folder of the
// list opens it, Backspace in the list goes to the parent; the confirm
// button (Enter in the name field of a save) chooses; Escape cancels.
class PickPanel : public SheetFrame
{
    Q_OBJECT

public:
    // `confirm` is the confirm button's text ("Choisir", "Ajouter",
    // "Enregistrer"); `name` the proposed file name of a save.
    PickPanel(PickPanelModel::Mode mode, const QString &title, const QString &confirm, const QString &folder,
              const QStringList &extensions, const QString &name = {}, QWidget *parent = nullptr);

    PickPanelModel *model() const { return m_model; }
    // What was chosen once the panel was accepted.
    QStringList chosen() const { return m_chosen; }

    VNField *pathField() const { return m_path; }
    VNField *nameField() const { return m_name; }
    QTreeView *entryList() const { return m_list; }
    QListWidget *placeList() const { return m_places; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *parentButton() const { return m_up; }
    QLabel *statusLabel() const { return m_status; }

    // Chooses what the panel shows as chosen, as the confirm button does.
    void confirm();

    static constexpr int panelWidth = 760;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showFolder();
    void showListing();
    void showPlaces();
    void setStatus(const QString &text, bool warning = false);
    void activate(const QModelIndex &index);
    void selectionChanged();
    QString choiceNow() const;
    void finish(const QStringList &paths);

    PickPanelModel *m_model;
    VNField *m_path;
    VNField *m_name = nullptr;
    QPushButton *m_up;
    QListWidget *m_places;
    QTreeView *m_list;
    QLabel *m_empty;
    QLabel *m_status;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    QStringList m_chosen;
    // A choice that needs a second press (a file replaced, a folder made).
    QString m_confirming;
    bool m_checking = false;
};

} // namespace ravesk
