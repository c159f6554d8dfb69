/*
 * Draws the player's current frame on black with an optional timecode label, and passes keys on to
 * the player. Signals from the player and from the navigation state only schedule repaints;
 * paintEvent then reads the current state afresh, so no frame or text is stored here. The label's
 * text and box are worked out by the same two methods for painting and for partial updates.
 */
#include "screens/grading/ViewerWindow.h"

#include "ui/VN.h"
#include "ui/Fonts.h"
#include "media/PlayerModel.h"
#include "model/Navigation.h"
#include "screens/grading/PlayerSurface.h"
#include "screens/grading/PlayerTransport.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

namespace ravesk {

ViewerWindow::ViewerWindow(PlayerModel &player, Navigation &nav, QWidget *parent)
    : QWidget(parent), m_player(player), m_nav(nav)
{
    setObjectName(QStringLiteral("viewerContent"));
    setAccessibleName(QStringLiteral("Visionneuse"));
    // This tells Qt not to clear the background first, so paintEvent must cover every pixel; its
    // black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMinimumSize(640, 360);
    // The window's one stop: the keys go to the picture.
    setFocusPolicy(Qt::StrongFocus);
    // The timer is not started here: paintEvent hands it to PlayerSurface::paint. While it runs,
    // the widget repaints about 20 times a second.
    m_waiting.setInterval(50);
    connect(&m_waiting, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    auto repaint = [this] { update(); };
    connect(&m_player, &PlayerModel::frameChanged, this, repaint);
    connect(&m_player, &PlayerModel::clipChanged, this, repaint);
    connect(&m_player, &PlayerModel::rawChanged, this, repaint);
    // The burn-in shows the frame's timecode: it changes with the frames. On
    // the RAW path the time also goes on over the frames a busy decoder
    // skips, and the label follows it alone.
    connect(&m_nav, &Navigation::burnInChanged, this, repaint);
    connect(&m_player, &PlayerModel::secondsChanged, this, [this] {
        if (m_player.isRaw() && m_nav.burnIn())
            update(burnInRect().toAlignedRect());
    });
}

QString ViewerWindow::burnInText() const
{
    return m_nav.burnIn() ? PlayerTransport::timecode(m_player) : QString();
}

QRectF ViewerWindow::burnInRect() const
{
    if (!m_nav.burnIn())
        return {};
    const QFontMetricsF fm(Fonts::mono(16, QFont::DemiBold));
    // The box leaves 10 pixels on each side of the text. With a font 20 pixels high it is 26 high,
    // and in a window 360 high its top lies at 360 - 16 - 26 = 318.
    const QSizeF size(fm.horizontalAdvance(burnInText()) + 20, fm.height() + 6);
    return {(width() - size.width()) / 2, height() - 16 - size.height(), size.width(), size.height()};
}

void ViewerWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape is tested before the player's keys, and only without modifiers; with one, it goes on
    // to takeKey.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        window()->close();
        event->accept();
        return;
    }
    if (PlayerTransport::takeKey(m_player, event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ViewerWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF area = rect();
    p.fillRect(area, Qt::black);
    if (m_player.hasClip())
        PlayerSurface::paint(p, m_player.currentFrame(), m_player.isRaw(), area, m_waiting);
    if (m_nav.burnIn()) {
        const QRectF box = burnInRect();
        p.fillRect(box, VN::withAlpha(VN::black, 178 / 255.0));
        p.setFont(Fonts::mono(16, QFont::DemiBold));
        p.setPen(Qt::white);
        p.drawText(box, Qt::AlignCenter, burnInText());
    }
}

} // namespace ravesk
