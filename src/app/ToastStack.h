#pragma once

#include "model/LogEntry.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace ravesk {

class ToastCenter;
struct Toast;

// The toasts of the toast centre, laid over a window's content in its
// top-right corner: one 320 px card per toast, oldest on top, 10 px apart,
// padding 20. A card: a glowing dot in the level's colour, the title (13 px
// heavy) over the detail (12 px, VN::text2, three lines at most), and a
// close button ("Fermer") that dismisses it. The stack follows the centre
// (a card is made once per toast, and opens in 0.4 s) and hides itself when
// there is none.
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

    static constexpr int cardWidth = 320;
    static constexpr int padding = 20;
    static constexpr int spacing = 10;
    // How long a new card takes to open.
    static constexpr int arrivalMs = 400;

    // The cards on screen, oldest first (tests, automation).
    QList<QWidget *> cards() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();
    void arrive(QWidget *card);

    QPointer<ToastCenter> m_center;
    QWidget *m_host;
    int m_top;
    int m_right;
    QVBoxLayout *m_column;
    QHash<QUuid, QWidget *> m_cards;
};

} // namespace ravesk
