/*
 * Turns a drag on an invisible grip into a new size for a pane. The grip sends its travel to the
 * handle, which signs it, runs it through HandleDrag::step() and passes the clamped size to
 * announce(). The end of a drag clears the stored start, so the next one measures from the size it
 * finds. The grip is a sibling of the line it covers, so the handle has to move, replace and
 * delete it itself.
 */
#include "ui/Handles.h"

#include "ui/VN.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <functional>

namespace ravesk {

double HandleDrag::step(double current, double travel)
{
    // Travel counts from the press, not from the last move, so the start is fixed at the first
    // step: from 250, travels of 30 then 50 give 280 then 300, not 330.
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
    const QRect g = handle->geometry();
    if (axis == Qt::Horizontal)
        grip->setGeometry(g.center().x() - thickness / 2, g.top(), thickness, g.height());
    else
        grip->setGeometry(g.left(), g.center().y() - thickness / 2, g.width(), thickness);
    grip->setVisible(handle->isVisible());
    grip->raise();
}

bool isPlacementEvent(QEvent::Type t)
{
    return t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide
        || t == QEvent::ParentChange || t == QEvent::ZOrderChange;
}

} // namespace

// DividerHandle

DividerHandle::DividerHandle(Qt::Orientation axis, double value, double lower, double upper, double sign,
                             double reset, QString gripName, QWidget *parent)
    : QWidget(parent)
    , m_axis(axis)
    , m_value(value)
    , m_drag{lower, upper, std::nullopt}
    , m_sign(sign)
    , m_reset(reset)
    , m_gripName(std::move(gripName))
{
    if (axis == Qt::Horizontal) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    placeGrip();
}

DividerHandle::~DividerHandle()
{
    // The grip is the parent's child and its callbacks hold this handle, so it must not outlive
    // it. The pointer is null if the parent deleted the grip first.
    delete m_grip.data();
}

QWidget *DividerHandle::grip() const
{
    return m_grip;
}

void DividerHandle::placeGrip()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    // After a change of parent the old grip still lies in the former one, so a new one is made
    // beside the handle.
    if (!m_grip || m_grip->parentWidget() != host) {
        delete m_grip.data();
        m_grip = new HandleGrip(
            m_axis, host, m_gripName,
            [this](double travel) {
                m_value = m_drag.step(m_value, m_sign * travel);
                announce(m_value);
            },
            [this] { m_drag.end(); },
            [this] {
                m_value = m_reset;
                announce(m_value);
            });
    }
    place(this, m_grip, m_axis, gripThickness);
}

bool DividerHandle::event(QEvent *event)
{
    const bool r = QWidget::event(event);
    if (isPlacementEvent(event->type()))
        placeGrip();
    return r;
}

void DividerHandle::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), VN::hairline);
}

ColumnHandle::ColumnHandle(double width, double lower, double upper, bool growsRight, QWidget *parent)
    : DividerHandle(Qt::Horizontal, width, lower, upper, growsRight ? 1.0 : -1.0, growsRight ? 250 : 300,
                    QStringLiteral("Redimensionner la colonne"), parent)
{
}

RowHandle::RowHandle(double height, double lower, double upper, QWidget *parent)
    : DividerHandle(Qt::Vertical, height, lower, upper, -1.0, 225, QStringLiteral("Redimensionner la rangée"), parent)
{
}

} // namespace ravesk
