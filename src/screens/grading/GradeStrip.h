#pragma once

#include "model/ClipRef.h"

#include <QAbstractButton>
#include <QList>
#include <QUuid>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;

namespace ravesk {

class GradeSession;
class LibraryStore;
class Navigation;
class PlayerModel;
class ThumbFill;
class ViewClips;
struct ShellContext;

// One thumbnail of the grading strip, 78 × 44: the clip's picture, its
// number, an amber dot when it is graded, its name, and a border: orange for
// the clip on screen, the selection colour for a selected clip.
class GradeThumb : public QAbstractButton
{
    Q_OBJECT

public:
    GradeThumb(int number, const ClipRef &ref, QWidget *parent = nullptr);

    QUuid clipID() const { return m_id; }
    int number() const { return m_number; }
    bool graded() const { return m_graded; }
    void setState(bool shown, bool selected);
    bool shown() const { return m_shown; }
    bool selected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QUuid m_id;
    int m_number;
    QString m_name;
    bool m_graded;
    bool m_shown = false;
    bool m_selected = false;
    ThumbFill *m_picture;
    QWidget *m_overlay;
};

// The clip strip of the grading page: previous and next clip with the
// position of the clip on screen, the clips of the view as thumbnails (a
// click opens one, ⌃-click adds it to the selection or takes it out, ⇧-click
// selects the clips from it to the one on screen), and copy and paste of the
// grade. It publishes the order of the view to the grade session, which its
// previous and next buttons and the menu commands walk.
class GradeStrip : public QWidget
{
    Q_OBJECT

public:
    GradeStrip(GradeSession &grade, LibraryStore &store, Navigation &nav, PlayerModel &player, ViewClips &clips,
               QWidget *parent = nullptr);

    static QWidget *make(const ShellContext &context, QWidget *parent);

    QList<GradeThumb *> thumbs() const { return m_thumbs; }
    GradeThumb *thumb(const QUuid &clipID) const;
    QLabel *positionLabel() const { return m_position; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *pasteButton() const { return m_paste; }
    QAbstractButton *previousButton() const { return m_previous; }
    QAbstractButton *nextButton() const { return m_next; }
    QScrollArea *scrollArea() const { return m_scroll; }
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

    GradeSession &m_grade;
    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    ViewClips &m_clips;
    QAbstractButton *m_previous;
    QAbstractButton *m_next;
    QLabel *m_position;
    QScrollArea *m_scroll;
    QWidget *m_row;
    QHBoxLayout *m_box;
    QLabel *m_empty;
    QPushButton *m_copy;
    QPushButton *m_paste;
    QList<GradeThumb *> m_thumbs;
    QList<ClipRef> m_shownRefs;
    bool m_stale = false; // the view changed while the strip was hidden
};

} // namespace ravesk
