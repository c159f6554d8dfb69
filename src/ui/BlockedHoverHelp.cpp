/*
 * Polls the pointer while a window is blocked and shows the tooltip of the watched widget it rests
 * on. An application-wide event filter starts the timer when the window is blocked and calls
 * stop() when it is released. Each tick runs look(), which compares the widget under the pointer
 * with the one of the look before.
 */
#include "ui/BlockedHoverHelp.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QToolTip>

namespace ravesk {

namespace {

constexpr int lookMs = 150;

} // namespace

BlockedHoverHelp::BlockedHoverHelp(const QList<QWidget *> &widgets, QObject *parent) : QObject(parent)
{
    for (QWidget *w : widgets)
        m_widgets.append(w);
    m_timer.setInterval(lookMs);
    connect(&m_timer, &QTimer::timeout, this, &BlockedHoverHelp::look);
    // The widgets may be put in their window after this: the window is
    // known by the events it gets, whichever it is then.
    qApp->installEventFilter(this);
}

bool BlockedHoverHelp::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::WindowBlocked || type == QEvent::WindowUnblocked) && !m_widgets.isEmpty()
        && m_widgets.first() && watched == m_widgets.first()->window()) {
        if (type == QEvent::WindowBlocked)
            m_timer.start();
        else
            stop();
    }
    // The filter only listens; the event goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

QWidget *BlockedHoverHelp::under() const
{
    const QPoint at = QCursor::pos();
    for (const QPointer<QWidget> &w : m_widgets)
        if (w && w->isVisible() && !w->toolTip().isEmpty() && w->rect().contains(w->mapFromGlobal(at)))
            return w;
    return nullptr;
}

void BlockedHoverHelp::look()
{
    QWidget *w = under();
    if (w != m_resting) {
        m_resting = w;
        m_restedMs = 0;
        if (m_showing) {
            QToolTip::hideText();
            m_showing = nullptr;
        }
        // The first look at a widget only notes it. With looks 150 ms apart and the default rest
        // of 700 ms, the tooltip comes at the fifth look after it, at 750 ms.
        return;
    }
    if (!w)
        return;
    m_restedMs += lookMs;
    // Shown once it has rested, and again when its text changed.
    if (m_restedMs >= m_restMs && (m_showing != w || QToolTip::text() != w->toolTip())) {
        QToolTip::showText(QCursor::pos(), w->toolTip(), w);
        m_showing = w;
    }
}

void BlockedHoverHelp::stop()
{
    m_timer.stop();
    m_resting = nullptr;
    m_restedMs = 0;
    if (m_showing) {
        QToolTip::hideText();
        m_showing = nullptr;
    }
}

} // namespace ravesk
