/*
 * Fits top-level windows and sheets into the available area of a screen. Both ways in, the event
 * filter attached to an opening window and the direct placing of a sheet, go through fit(), which
 * takes its target from inside() and has dialogs cut by shortenSheet(). Positions and sizes are
 * those of the client area; frame margins are added only to compare with the screen. A sheet's
 * body must be marked with scrollsWhenShort() before the sheet is fitted, as the mark is looked up
 * at that moment.
 */
#include "ui/ScreenFit.h"

#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

#include <algorithm>

namespace ravesk::ScreenFit {

namespace {

const char *const bodyProperty = "ravesk_scrollsWhenShort";

QMargins frameOf(const QWidget *window)
{
    // Until the window has a frame both rectangles are equal and the margins are 0, which is why
    // Opening fits a second time.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

QRect availableFor(const QWidget *window)
{
    const QScreen *screen = window->screen();
    // Without a screen the empty rectangle makes fit() leave the window alone.
    return screen ? screen->availableGeometry() : QRect();
}

// Puts a window inside its screen: its minimum lowered to what the screen
// holds, its size cut to it (a sheet through shortenSheet()), moved the
// least needed.
void fit(QWidget *window, QRect wanted, const QRect &available)
{
    if (available.isEmpty())
        return;
    const QMargins frame = frameOf(window);
    const QSize room = available.size().shrunkBy(frame);
    const QSize minimum = window->minimumSize();
    // The minimum comes down first, because resize() does not go below it.
    if (minimum.width() > room.width() || minimum.height() > room.height()) {
        if (auto *sheet = qobject_cast<QDialog *>(window); sheet && minimum.height() > room.height())
            shortenSheet(sheet, room.height());
        // Read again, since shortenSheet() may have changed the minimum.
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    }
    const QRect target = inside(wanted, frame, available);
    // Covers a sheet whose minimum fits the screen but whose present height exceeds the target.
    if (target.height() < window->height())
        if (auto *sheet = qobject_cast<QDialog *>(window))
            shortenSheet(sheet, target.height());
    if (target.size() != window->size())
        window->resize(target.size());
    // Uses the size the window really took, which its own limits may have kept from the target.
    // setGeometry() places the client area, whereas move() would place the frame.
    if (target.topLeft() != window->geometry().topLeft())
        window->setGeometry(QRect(target.topLeft(), window->size()));
}

// Fits a window when it is first shown, and once more at its first paint,
// when a window manager has framed it.
class Opening : public QObject
{
public:
    static constexpr const char *name = "ravesk_openingInside";

    explicit Opening(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        // keepOpeningInside() finds a waiting filter by this name.
        setObjectName(QString::fromLatin1(name));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        if (event->type() == QEvent::Show) {
            fit(m_window, m_window->geometry(), availableFor(m_window));
        } else if (event->type() == QEvent::Paint) {
            // Removed before fitting, so paints caused by the resize do not come back here.
            // Deletion is deferred because this object is still handling the event.
            m_window->removeEventFilter(this);
            fit(m_window, m_window->geometry(), availableFor(m_window));
            deleteLater();
        }
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

QRect inside(const QRect &wanted, const QMargins &frame, const QRect &available)
{
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const int width = std::max(1, std::min(wanted.width(), available.width() - frameWidth));
    const int height = std::max(1, std::min(wanted.height(), available.height() - frameHeight));
    const int outerWidth = width + frameWidth;
    const int outerHeight = height + frameHeight;
    // The inner max keeps the upper bound from falling below the lower one, as std::clamp
    // requires, when the frame alone overfills the area. Vertically, in an area 1000 high from 0,
    // a client wanted at y 900, 600 high under a 30 px title bar, has its frame moved from 870 to
    // 370 and its client area to 400.
    const int x = std::clamp(wanted.x() - frame.left(), available.left(),
                             std::max(available.left(), available.left() + available.width() - outerWidth));
    const int y = std::clamp(wanted.y() - frame.top(), available.top(),
                             std::max(available.top(), available.top() + available.height() - outerHeight));
    return {x + frame.left(), y + frame.top(), width, height};
}

void keepOpeningInside(QWidget *window)
{
    if (window && !window->findChild<QObject *>(QString::fromLatin1(Opening::name), Qt::FindDirectChildrenOnly))
        new Opening(window);
}

void placeSheet(QDialog *sheet, const QRect &wanted, QWidget *over)
{
    // The screen is that of `over` when given, as the sheet may not be on it yet.
    fit(sheet, wanted, availableFor(over ? over : sheet));
    keepOpeningInside(sheet);
}

void scrollsWhenShort(QWidget *body)
{
    body->setProperty(bodyProperty, true);
}

bool shortenSheet(QDialog *sheet, int height)
{
    QLayout *layout = sheet->layout();
    if (!layout || height >= sheet->height())
        return true;
    // A frame that follows its content keeps its width.
    if (layout->sizeConstraint() == QLayout::SetFixedSize) {
        // SetFixedSize would hold the sheet to its size hint and undo the cut, so it is lifted and
        // the present width pinned instead.
        const int width = sheet->width();
        layout->setSizeConstraint(QLayout::SetDefaultConstraint);
        sheet->setFixedWidth(width);
    }
    bool fits = layout->totalMinimumSize().height() <= height;
    if (!fits) {
        QWidget *body = nullptr;
        for (QWidget *w : sheet->findChildren<QWidget *>())
            if (w->property(bodyProperty).toBool()) {
                body = w;
                break;
            }
        // A scroll area's widget sits in its viewport, so the area is the grandparent; this test
        // keeps a body wrapped by an earlier call from being wrapped twice.
        if (body && !qobject_cast<QScrollArea *>(body->parentWidget() ? body->parentWidget()->parentWidget() : nullptr)) {
            auto *scroll = new QScrollArea;
            // The keyboard goes to the body's controls; the area follows it.
            scroll->setFocusPolicy(Qt::NoFocus);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setAccessibleName(body->accessibleName());
            scroll->setPalette(body->palette());
            scroll->viewport()->setAutoFillBackground(false);
            scroll->setAutoFillBackground(false);
            QLayout *holder = body->parentWidget() ? body->parentWidget()->layout() : nullptr;
            // replaceWidget() hands back the old layout item, which is ours to delete. Null means
            // the body was not found in the layout: the new area is dropped and the result stays
            // false.
            if (QLayoutItem *was = holder ? holder->replaceWidget(body, scroll, Qt::FindChildrenRecursively) : nullptr) {
                delete was;
                scroll->setWidget(body);
                // Changing parent hides a widget, so it must be shown again.
                body->show();
                fits = true;
            } else {
                delete scroll;
            }
        }
    }
    // The maximum also stops the sheet from growing back later. The height is applied even when
    // the result is false.
    sheet->setMinimumHeight(0);
    sheet->setMaximumHeight(height);
    sheet->resize(sheet->width(), height);
    return fits;
}

} // namespace ravesk::ScreenFit
