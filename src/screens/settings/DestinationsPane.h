/*
 * Declares the destinations pane and the row it repeats for each destination. The pane owns the
 * model and hands it to the rows, which keep no copy of a destination, just its index and the
 * colour last drawn. Edits go from a row straight to the model, and the pane then tells its rows
 * what to show.
 */
#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

class QCheckBox;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ravesk {

class DashedTile;
class DestinationsModel;
class ElidedLabel;
class LibraryStore;

class DestinationRow;

// "Destinations": the folders every card is copied to.
class DestinationsPane : public QWidget
{
    Q_OBJECT
public:
    explicit DestinationsPane(LibraryStore *store, QWidget *parent = nullptr);
    DestinationsModel *model() const { return m_model; }
    // These pointers last until destinations are added, removed or moved: the rows are then
    // replaced, so fetch them again.
    QList<DestinationRow *> rows() const { return m_rows; }
    DashedTile *addTile() const { return m_tile; }

private:
    void refresh();

    DestinationsModel *m_model;
    QVBoxLayout *m_rowsLayout;
    QVBoxLayout *m_tileLayout;
    QList<DestinationRow *> m_rows;
    // The ids m_rows was built for, in the same order; refresh() compares them with the list to
    // decide on a rebuild.
    QList<QUuid> m_ids;
    DashedTile *m_tile = nullptr;
    // Which form m_tile has; it means nothing while m_tile is null.
    bool m_tileBig = false;
};

// One destination: on/off, colour, position, name, folder and its state,
// free space, and its buttons.
class DestinationRow : public QWidget
{
    Q_OBJECT
public:
    DestinationRow(DestinationsModel *model, QWidget *parent = nullptr);
    // Shows destination `index` of `count`.
    void showDestination(int index, int count);

    QCheckBox *enabledBox() const { return m_enabled; }
    QToolButton *colourButton() const { return m_colour; }
    QLineEdit *nameField() const { return m_name; }
    ElidedLabel *pathLabel() const { return m_path; }
    QLabel *missingLabel() const { return m_missing; }
    QLabel *freeLabel() const { return m_free; }
    QPushButton *changeButton() const { return m_change; }
    QPushButton *upButton() const { return m_up; }
    QPushButton *downButton() const { return m_down; }
    QPushButton *trashButton() const { return m_trash; }
    qreal opacity() const;

private:
    DestinationsModel *m_model;
    // Set by showDestination() and read by the row's controls at each action.
    int m_index = 0;
    QCheckBox *m_enabled;
    QToolButton *m_colour;
    QLabel *m_position;
    QLineEdit *m_name;
    ElidedLabel *m_path;
    QLabel *m_missing;
    QLabel *m_free;
    QPushButton *m_change;
    QPushButton *m_up;
    QPushButton *m_down;
    QPushButton *m_trash;
    QGraphicsOpacityEffect *m_fade;
    // The colour index the icon and menu were last built for; -1 before the first.
    int m_shownColour = -1;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ravesk
