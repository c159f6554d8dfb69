#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <functional>

#include <optional>

namespace ravesk {

// The arithmetic of a resize handle's drag, apart from any widget: the size
// at the start of the drag plus (or minus) the pointer's travel, clamped to
// the range. Reset values of a double click are not clamped.
struct HandleDrag
{
    double lower;
    double upper;
    std::optional<double> start; // the size when the drag began; none at rest

    // One step of a drag: `current` is the size now, `travel` the pointer's
    // travel since the drag began, already signed so that positive widens.
    double step(double current, double travel);
    void end() { start.reset(); }

    static double clamp(double candidate, double lower, double upper)
    {
        return std::min(std::max(candidate, lower), upper);
    }
};

// Internal to the handles: the invisible grip laid over a handle and its neighbours. It turns the
// pointer into travel along one axis (global coordinates, so the moving
// column under it does not disturb the measure).
class HandleGrip : public QWidget
{
    Q_OBJECT

public:
    HandleGrip(Qt::Orientation axis, QWidget *parent, QString name, std::function<void(double)> onTravel,
               std::function<void()> onEnd, std::function<void()> onReset)
        : QWidget(parent)
        , m_axis(axis)
        , m_onTravel(std::move(onTravel))
        , m_onEnd(std::move(onEnd))
        , m_onReset(std::move(onReset))
    {
        static const bool installed = [] {
            QAccessible::installFactory(&accessibleGrip);
            return true;
        }();
        Q_UNUSED(installed);
        setCursor(axis == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
        setAccessibleName(name);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // Screen readers see a separator that can be moved.
    static QAccessibleInterface *accessibleGrip(const QString &className, QObject *object)
    {
        if (className == QLatin1String("ravesk::HandleGrip") && object && object->isWidgetType())
            return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Separator);
        return nullptr;
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        m_origin = e->globalPosition();
        m_dragging = false;
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!m_origin)
            return;
        const QPointF d = e->globalPosition() - *m_origin;
        const double travel = m_axis == Qt::Horizontal ? d.x() : d.y();
        if (!m_dragging && std::abs(travel) < 1 && std::abs(m_axis == Qt::Horizontal ? d.y() : d.x()) < 1)
            return;
        m_dragging = true;
        m_onTravel(travel);
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (m_dragging)
            m_onEnd();
        m_dragging = false;
        m_origin.reset();
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            m_onReset();
    }

private:
    Qt::Orientation m_axis;
    std::function<void(double)> m_onTravel;
    std::function<void()> m_onEnd;
    std::function<void()> m_onReset;
    std::optional<QPointF> m_origin;
    bool m_dragging = false;
};

// The 1 px separator (VN::hairline) between two panes that resizes one of
// them by dragging: the base of ColumnHandle and RowHandle. Its grip, 7 px
// across and centred on the line, lies over the neighbours (3 px each side)
// and shows the resize cursor. A drag of at least 1 px sets the size to its
// start plus the travel times `sign`, clamped to the range; a double click
// resets to `reset`, even outside the range. The size belongs to the
// caller: the subclass reports it, setValue() shows it.
class DividerHandle : public QWidget
{
    Q_OBJECT

public:
    ~DividerHandle() override;

    double value() const { return m_value; }
    void setValue(double value) { m_value = value; }
    double resetValue() const { return m_reset; }
    // The widget that takes the pointer (for tests and for raising).
    QWidget *grip() const;

    static constexpr int gripThickness = 7;

protected:
    DividerHandle(Qt::Orientation axis, double value, double lower, double upper, double sign, double reset,
                  QString gripName, QWidget *parent);

    // Reports a size set by a drag or a reset.
    virtual void announce(double value) = 0;

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeGrip();

    Qt::Orientation m_axis;
    double m_value;
    HandleDrag m_drag;
    double m_sign;
    double m_reset;
    QString m_gripName;
    QPointer<QWidget> m_grip; // a child of the parent: it may go first
};

// The handle that resizes a column: dragging right widens it when it grows
// right, narrows it otherwise; a double click resets to 250 (growing right)
// or 300 (growing left).
class ColumnHandle : public DividerHandle
{
    Q_OBJECT

public:
    ColumnHandle(double width, double lower, double upper, bool growsRight, QWidget *parent = nullptr);

    double columnWidth() const { return value(); }
    void setColumnWidth(double width) { setValue(width); }

Q_SIGNALS:
    void widthChanged(double width);

protected:
    void announce(double value) override { Q_EMIT widthChanged(value); }
};

// The handle that resizes the row below it: dragging up makes the row
// taller; a double click resets to 225.
class RowHandle : public DividerHandle
{
    Q_OBJECT

public:
    RowHandle(double height, double lower, double upper, QWidget *parent = nullptr);

    double rowHeight() const { return value(); }
    void setRowHeight(double height) { setValue(height); }

Q_SIGNALS:
    void heightChanged(double height);

protected:
    void announce(double value) override { Q_EMIT heightChanged(value); }
};

} // namespace ravesk
