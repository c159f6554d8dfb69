#pragma once

#include <QAbstractButton>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

class QLabel;
class QMenu;
class QPainter;
class QPushButton;

namespace ravesk {

struct Clip;
class ClipStripView;
class GradeSession;
class LibraryStore;
class Navigation;
class PlayerModel;
class ViewClips;
struct ShellContext;

// The clip strip of the grading page: previous and next clip with the
// position of the clip on screen, the clips of the view as thumbnails (a
// click opens one, ⌃-click adds it to the selection or takes it out, ⇧-click
// selects the clips from it to the one on screen), and copy and paste of the
// grade. It publishes the order of the view to the grade session, which its
// previous and next buttons and the menu commands walk.
//
// A thumbnail is 78 × 44: the clip's picture, its number, an amber dot when
// it is graded, its name, and a border: orange for the clip on screen, the
// selection colour for a selected clip. Thumbnails are painted over the
// view's rows, the pictures read from disk for the ones in sight.
class GradeStrip : public QWidget
{
    Q_OBJECT

public:
    GradeStrip(GradeSession &grade, LibraryStore &store, Navigation &nav, PlayerModel &player, ViewClips &clips,
               QWidget *parent = nullptr);

    static QWidget *make(const ShellContext &context, QWidget *parent);

    ClipStripView *view() const { return m_view; }
    QLabel *positionLabel() const { return m_position; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *pasteButton() const { return m_paste; }
    QAbstractButton *previousButton() const { return m_previous; }
    QAbstractButton *nextButton() const { return m_next; }
    // A click on a thumbnail with these modifiers, as the strip handles it.
    void click(const QUuid &clipID, Qt::KeyboardModifiers modifiers);
    // The thumbnail's context menu, built for `clipID`.
    QMenu *contextMenu(const QUuid &clipID, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Both wait while the strip is hidden (another page shows): a view of a
    // whole feature is neither copied nor laid out for nothing.
    void rebuild();
    void refresh();
    void follow();
    void paintThumb(QPainter &p, const QRect &rect, const Clip &clip, qsizetype index, bool shown);

    GradeSession &m_grade;
    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    ViewClips &m_clips;
    QAbstractButton *m_previous;
    QAbstractButton *m_next;
    QLabel *m_position;
    ClipStripView *m_view;
    QLabel *m_empty;
    QPushButton *m_copy;
    QPushButton *m_paste;
    // Pictures asked from disk and not arrived yet, and those that could
    // not be read (asked again once the view changes).
    QSet<QString> m_loading;
    QSet<QString> m_unreadable;
    bool m_stale = false; // the view changed while the strip was hidden
};

} // namespace ravesk
