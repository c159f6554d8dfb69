#pragma once

#include "app/CommandPalette.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPropertyAnimation;
class QScrollArea;

namespace ravesk {

struct ShellContext;
class PaletteRows;

// The command palette over the main window: a dimmed backdrop and, 90 px
// from the top, a 560 px panel with the query field and the entries that
// match it, under their section headers. It shows while the navigation's
// paletteShown is true and fades out in 0.12 s when it goes false; each
// appearance starts with an empty query and the first entry highlighted.
// Up and down move the highlight, Return runs the highlighted entry,
// Escape or a click on the backdrop closes, a click on a row runs it.
class CommandPaletteView : public QWidget
{
    Q_OBJECT

public:
    CommandPaletteView(const CommandPalette::Objects &objects, QWidget *parent = nullptr);

    // The shell's factory for its palette place.
    static QWidget *make(const ShellContext &context, QWidget *parent);

    QLineEdit *field() const { return m_field; }
    QWidget *panel() const { return m_panel; }
    QScrollArea *scroller() const { return m_scroll; }
    // The highlighted position; may lie past the end when the list shrank
    // under it, then nothing is highlighted.
    int index() const { return m_index; }
    // The entries on screen.
    const QList<CommandPalette::Command> &shown() const { return m_shown; }
    // Where the row of an entry sits, in this widget's coordinates (empty
    // when the row is scrolled out of sight or absent).
    QRect rowRect(int position) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class PaletteRows;
    void follow();
    void appear();
    void disappear();
    // Reads the entries again; the highlight moves back to the first row
    // only on an edit of the query.
    void refresh();
    void setIndex(int index);
    bool handleKey(QKeyEvent *event);
    void clickRow(int position);
    void placePanel();

    CommandPalette::Objects m_objects;
    QWidget *m_panel;
    QLineEdit *m_field;
    QScrollArea *m_scroll;
    PaletteRows *m_rows;
    QList<CommandPalette::Command> m_shown;
    int m_index = 0;
    QPointer<QPropertyAnimation> m_fade;
};

} // namespace ravesk
