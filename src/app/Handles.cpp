/*
 * Draws one-pixel column and row separators and lets the user drag them to resize what lies beside
 * them. Each handle pairs with a wider grip, a sibling in the same parent, which reports pointer
 * travel through callbacks. The callbacks turn travel into a bounded size with HandleDrag, store
 * it and emit a signal; the handle does not resize the column or row itself. Placement events on
 * the handle make the grip follow it.
 */
#include "app/Handles.h"

#include "app/VN.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <functional>

namespace ravesk {

// The first step of a drag latches the current size, and travel counts from there, not from the
// previous step. From 200, travels of 30 and then 50 give 230 and 250, not 280. With an upper
// bound of 240 the second gives 240.
double HandleDrag::step(double current, double travel)
{
    if (!start)
        start = current;
    return clamp(*start + travel, lower, upper);
}

namespace {

// Keeps `grip` centred over `handle`, `thickness` across, as a sibling
// raised above the handle's neighbours.
void place(QWidget *handle, QWidget *grip, Qt::Orientation axis, int thickness)
{
    if (!grip)
        return;
    // Parent coordinates, which suit the grip because it shares the handle's parent. A handle at x
    // 100 with a thickness of 9 gives a grip from 96 to 104.
    const QRect g = handle->geometry();
    if (axis == Qt::Horizontal)
        grip->setGeometry(g.center().x() - thickness / 2, g.top(), thickness, g.height());
    else
        grip->setGeometry(g.left(), g.center().y() - thickness / 2, g.width(), thickness);
    // A sibling is not hidden along with the handle, so visibility is copied.
    grip->setVisible(handle->isVisible());
    grip->raise();
}

bool isPlacementEvent(QEvent::Type t)
{
    return t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide
        || t == QEvent::ParentChange || t == QEvent::ZOrderChange;
}

} // namespace

// ColumnHandle

ColumnHandle::ColumnHandle(double width, double lower, double upper, bool growsRight, QWidget *parent)
    : QWidget(parent)
    , m_value(width)
    , m_drag{lower, upper, std::nullopt}
    , m_growsRight(growsRight)
{
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    placeGrip();
}

ColumnHandle::~ColumnHandle()
{
    // The grip belongs to the parent and would outlive the handle, leaving its callbacks with a
    // dangling this.
    delete m_grip.data();
}

QWidget *ColumnHandle::grip() const
{
    return m_grip;
}

void ColumnHandle::placeGrip()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    // After a move to another parent the old grip is no longer a sibling, so a new one is built
    // there.
    if (!m_grip || m_grip->parentWidget() != host) {
        delete m_grip.data();
        m_grip = new HandleGrip(
            Qt::Horizontal, host, QStringLiteral("Redimensionner la colonne"),
            [this](double travel) {
                // A column that grows leftwards flips the sign: a travel of -20 widens it by 20.
                m_value = m_drag.step(m_value, m_growsRight ? travel : -travel);
                Q_EMIT widthChanged(m_value);
            },
            [this] { m_drag.end(); },
            [this] {
                m_value = resetValue();
                Q_EMIT widthChanged(m_value);
            });
    }
    place(this, m_grip, Qt::Horizontal, gripThickness);
}

bool ColumnHandle::event(QEvent *event)
{
    const bool r = QWidget::event(event);
    if (isPlacementEvent(event->type()))
        placeGrip();
    return r;
}

void ColumnHandle::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), VN::hairline);
}

// RowHandle

RowHandle::RowHandle(double height, double lower, double upper, QWidget *parent)
    : QWidget(parent)
    , m_value(height)
    , m_drag{lower, upper, std::nullopt}
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    placeGrip();
}

RowHandle::~RowHandle()
{
    delete m_grip.data();
}

QWidget *RowHandle::grip() const
{
    return m_grip;
}

void RowHandle::placeGrip()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    if (!m_grip || m_grip->parentWidget() != host) {
        delete m_grip.data();
        m_grip = new HandleGrip(
            Qt::Vertical, host, QStringLiteral("Redimensionner la rangée"),
            [this](double travel) {
                // Dragging up is negative travel and makes the row taller: -30 on 200 gives 230.
                m_value = m_drag.step(m_value, -travel);
                Q_EMIT heightChanged(m_value);
            },
            [this] { m_drag.end(); },
            [this] {
                m_value = resetValue();
                Q_EMIT heightChanged(m_value);
            });
    }
    place(this, m_grip, Qt::Vertical, ColumnHandle::gripThickness);
}

bool RowHandle::event(QEvent *event)
{
    const bool r = QWidget::event(event);
    if (isPlacementEvent(event->type()))
        placeGrip();
    return r;
}

void RowHandle::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), VN::hairline);
}

} // namespace ravesk
