#pragma once

#include "model/LogEntry.h"

#include <QColor>
#include <QTimer>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractItemView;
class QVBoxLayout;

namespace ravesk {

class ToastCenter;
struct Toast;

// The toasts of the toast centre, laid over a window's content in its
// top-right corner: one 320 px card per toast, oldest on top, 10 px apart,
// padding 20. A card: a glowing dot in the level's colour, the title (13 px
// heavy) over the detail (12 px, VN::text2, three lines at most, but whole
// for a warning or an error: see shownWhole()), and a close button
// ("Fermer") that dismisses it. The stack follows the centre
// (a card is made once per toast, and opens in 0.4 s) and hides itself when
// there is none.
//
// The stack never hides a control of the view it lies on, nor what a view
// marks as to be read (keepClear(): a run's figures, its error lines, the
// armed card's name and status, the files' names and states): where
// its corner would cover a button, a field, a picker or such a widget, it
// moves down past them, else to the highest place free of them; where the
// whole cards find none, each card shows on one line (title · detail; a
// warning or an error on as many lines as its words take) and the search is
// made again. It lies
// over one window's content at a time. While a sheet is open over its host
// (setOver()), it stays on the host where the sheet leaves room for it, so
// that it covers nothing of the sheet; where the sheet leaves none, it lies
// over the sheet itself, clear of its controls.
class ToastStack : public QWidget
{
    Q_OBJECT

public:
    // Lays itself over `host`, `top` and `right` pixels from its top-right
    // corner, and keeps there when the host is resized.
    ToastStack(ToastCenter &center, QWidget *host, int top = 0, int right = 0);

    // Amber for info and warnings, lime for ok, coral for errors.
    static QColor levelColor(LogEntry::Level level);
    // The detail as shown: at most three lines of `width` pixels, the last
    // one cut short with "…".
    static QString shownDetail(const QString &detail, const QFont &font, int width);
    // Whether a toast of `level` shows its whole text, however many lines it
    // takes: a warning or an error says what not to do ("Ne pas formater"),
    // often in its last words.
    static bool shownWhole(LogEntry::Level level);

    // Where a stack of `size` goes over a host of `host` size: the top-right
    // corner `top` and `right` pixels in, unless that covers one of
    // `controls` (rectangles in the host); then just below the controls it
    // would cover, as far down as needed; when nowhere below is free, where
    // it covers the least of them.
    static QPoint placement(const QSize &host, const QSize &size, int top, int right, const QList<QRect> &controls);
    // The same without the last resort: the corner's column first, then the
    // highest place, as far right as it goes, that covers none of
    // `controls`; none when there is no such place.
    static std::optional<QPoint> freePlacement(const QSize &host, const QSize &size, int top, int right,
                                               const QList<QRect> &controls);
    // The rectangles, in `host`, of the controls a person uses on it (buttons,
    // fields, pickers, sliders) and of the widgets marked with keepClear(),
    // that show now, outside `except`.
    static QList<QRect> controlsOf(const QWidget *host, const QWidget *except);
    // Marks `widget` as something a person must read where it lies (figures,
    // error lines, names, statuses): the stack keeps clear of it as of a
    // control, on any host. Of a list, the rows in sight are kept clear, not
    // the empty part below them.
    static void keepClear(QWidget *widget);
    static bool keptClear(const QWidget *widget);
    // The rows of `view` in sight, in its coordinates; empty without a row.
    static QRect rowsInSight(const QAbstractItemView *view);

    // Moves the stack over another window's content (the open sheet, then
    // back to the main window).
    void setHost(QWidget *host);
    QWidget *host() const { return m_host; }
    // The window open over the host (a sheet), none when it has closed; the
    // stack then lies on whichever of the two the rule above chooses.
    void setOver(QWidget *window);
    // Takes its place again (the host's content changed).
    void place();

    static constexpr int cardWidth = 320;
    static constexpr int padding = 20;
    static constexpr int spacing = 10;
    // How long a new card takes to open.
    static constexpr int arrivalMs = 400;

    // The cards on screen, oldest first (tests, automation).
    QList<QWidget *> cards() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Whether the cards show on one line each (no place free of controls
    // for the whole cards).
    bool compact() const { return m_compact; }
    static constexpr int compactPadding = 2;

private:
    void refresh();
    void refreshSoon();
    void arrive(QWidget *card);
    void lieOn(QWidget *widget);
    void setCompact(bool compact);
    // Shows the newest `count` cards only (all when negative).
    void showNewest(int count);
    // Takes a place free of controls, if there is one for its present size.
    bool placeFree();

    QPointer<ToastCenter> m_center;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_over;
    int m_top;
    int m_right;
    QVBoxLayout *m_column;
    QHash<QUuid, QWidget *> m_cards;
    bool m_compact = false;
    bool m_refreshPosted = false;
    // While cards show, the place is checked again now and then: the page
    // under them may change.
    QTimer m_recheck;
};

} // namespace ravesk
