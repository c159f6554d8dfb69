/*
 * Draws the playback bar from the player's fraction and turns left presses and drags into seeks.
 * No position is kept here: the mouse handlers only call seek, and the bar moves when a player
 * signal triggers a repaint that reads the fraction again.
 */
#include "screens/grading/PlayerScrubber.h"

#include "ui/VN.h"
#include "media/PlayerModel.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ravesk {

PlayerScrubber::PlayerScrubber(PlayerModel &player, QWidget *parent)
    : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("scrubber"));
    setAccessibleName(QStringLiteral("Position"));
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&m_player, &PlayerModel::secondsChanged, this, qOverload<>(&QWidget::update));
    connect(&m_player, &PlayerModel::durationChanged, this, qOverload<>(&QWidget::update));
    connect(&m_player, &PlayerModel::clipChanged, this, qOverload<>(&QWidget::update));
}

double PlayerScrubber::fractionAt(double x, double width)
{
    // The result is not pinned to 0…1: a drag goes on reporting outside the bar, so with a width
    // of 200, x = -20 gives -0.1 and x = 250 gives 1.25.
    return x / std::max(width, 1.0);
}

void PlayerScrubber::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const double w = width();
    const double f = m_player.fraction();
    p.fillRect(rect(), VN::card);
    p.fillRect(QRectF(0, 0, w * f, height()), VN::strokeStrong);
    p.fillRect(QRectF(w * f - 1, 0, 2, height()), VN::coral);
}

void PlayerScrubber::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_player.seek(fractionAt(event->position().x(), width()));
}

void PlayerScrubber::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        m_player.seek(fractionAt(event->position().x(), width()));
}

} // namespace ravesk
