#include "screens/grading/ClipStripView.h"

#include "ui/DarkStyle.h"
#include "ui/PaintedItemsAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace ravesk {

namespace {

// One item of a strip as screen readers see it: a button named after its
// clip, which they can press.
class ClipStripItemAccessible : public PaintedItemAccessible<ClipStripView>
{
public:
    using PaintedItemAccessible::PaintedItemAccessible;

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return view()->rows().at(position()).clip->fileName;
        if (t == QAccessible::Description)
            return view()->help(position());
        return {};
    }
    QAccessible::Role role() const override { return QAccessible::Button; }

protected:
    void press() override { liveView()->activate(position(), QGuiApplication::keyboardModifiers()); }
};

// The strip: a list of its items (after whatever widget lies on its
// viewport, such as a notice), every one of them.
class ClipStripAccessible : public PaintedItemsAccessible<ClipStripView, ClipStripItemAccessible>
{
public:
    using PaintedItemsAccessible::PaintedItemsAccessible;

    static QAccessibleInterface *make(const QString &className, QObject *object)
    {
        if (className == QLatin1String("ravesk::ClipStripView") && object && object->isWidgetType())
            return new ClipStripAccessible(static_cast<ClipStripView *>(object));
        return nullptr;
    }
};

} // namespace

ClipStripView::ClipStripView(Look look, QWidget *parent) : QAbstractScrollArea(parent), m_look(std::move(look))
{
    static const bool installed = [] {
        QAccessible::installFactory(&ClipStripAccessible::make);
        return true;
    }();
    Q_UNUSED(installed);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Reached by Tab (a click leaves the keyboard with the picture), with
    // the design system's ring.
    setFocusPolicy(Qt::TabFocus);
    DarkStyle::showFocus(this);
    // A wheel notch moves three steps of 20 pixels, as in a scroll area.
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    // paintEvent() covers what it is asked to paint: nothing beneath is.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_look.background);
    pal.setColor(QPalette::Base, m_look.background);
    setPalette(pal);
    viewport()->setPalette(pal);
    m_left = {m_look.margins.left()};
    updateRanges();
}

void ClipStripView::setRows(const ClipRows &rows)
{
    m_rows = rows;
    m_current = m_currentID ? indexOf(*m_currentID) : -1;
    m_pressed.reset();
    layoutItems();
    updateRanges();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void ClipStripView::setCurrent(const std::optional<QUuid> &clipID)
{
    // setRows() finds the current clip among new rows: the same clip needs
    // no search.
    if (clipID == m_currentID)
        return;
    m_currentID = clipID;
    const qsizetype before = m_current;
    m_current = clipID ? indexOf(*clipID) : -1;
    if (m_current == before)
        return;
    // The current item may be wider than the others: the ones after it move.
    for (qsizetype i : {before, m_current}) {
        if (i < 0)
            continue;
        const int delta = m_look.width(*m_rows.at(i).clip, i == m_current) - itemWidth(i);
        if (delta != 0)
            for (size_t j = size_t(i) + 1; j < m_left.size(); ++j)
                m_left[j] += delta;
    }
    updateRanges();
    viewport()->update();
}

qsizetype ClipStripView::indexOf(const QUuid &clipID) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).id() == clipID)
            return i;
    return -1;
}

int ClipStripView::itemWidth(qsizetype i) const
{
    return m_left[size_t(i) + 1] - m_left[size_t(i)] - m_look.spacing;
}

void ClipStripView::layoutItems()
{
    m_left.resize(size_t(m_rows.size()) + 1);
    int x = m_look.margins.left();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        m_left[size_t(i)] = x;
        x += m_look.width(*m_rows.at(i).clip, i == m_current) + m_look.spacing;
    }
    m_left.back() = x;
}

QSize ClipStripView::contentSize() const
{
    const int items = m_rows.isEmpty() ? m_look.margins.left() : m_left.back() - m_look.spacing;
    const int height = m_rows.isEmpty() ? 0 : m_look.height;
    return {items + m_look.margins.right(), m_look.margins.top() + height + m_look.margins.bottom()};
}

void ClipStripView::updateRanges()
{
    const QSize content = contentSize();
    const QSize shown = viewport()->size();
    horizontalScrollBar()->setPageStep(shown.width());
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - shown.width()));
    verticalScrollBar()->setPageStep(shown.height());
    verticalScrollBar()->setRange(0, std::max(0, content.height() - shown.height()));
}

QRect ClipStripView::itemRect(qsizetype i) const
{
    if (i < 0 || i >= m_rows.size())
        return {};
    return QRect(m_left[size_t(i)] - horizontalScrollBar()->value(),
                 m_look.margins.top() - verticalScrollBar()->value(), itemWidth(i), m_look.height);
}

qsizetype ClipStripView::itemAt(const QPoint &pos) const
{
    const int x = pos.x() + horizontalScrollBar()->value();
    const int y = pos.y() + verticalScrollBar()->value();
    if (m_rows.isEmpty() || y < m_look.margins.top() || y >= m_look.margins.top() + m_look.height)
        return -1;
    const auto last = m_left.cbegin() + m_rows.size();
    const qsizetype i = std::distance(m_left.cbegin(), std::upper_bound(m_left.cbegin(), last, x)) - 1;
    if (i < 0 || x >= m_left[size_t(i)] + itemWidth(i))
        return -1;
    return i;
}

void ClipStripView::centre(qsizetype i)
{
    if (i < 0 || i >= m_rows.size())
        return;
    const int centre = QRect(m_left[size_t(i)], 0, itemWidth(i), m_look.height).center().x();
    horizontalScrollBar()->setValue(centre - viewport()->width() / 2);
}

QString ClipStripView::help(qsizetype i) const
{
    return m_look.help && i >= 0 && i < m_rows.size() ? m_look.help(*m_rows.at(i).clip) : QString();
}

void ClipStripView::activate(qsizetype i, Qt::KeyboardModifiers modifiers)
{
    if (i >= 0 && i < m_rows.size())
        Q_EMIT clicked(m_rows.at(i).id(), modifiers);
}

void ClipStripView::keyPressEvent(QKeyEvent *event)
{
    // Left and Right open the clip beside the one in the player, Home and
    // End the first and the last, as a click on it would.
    qsizetype target = -1;
    switch (event->key()) {
    case Qt::Key_Left: target = m_current < 0 ? 0 : m_current - 1; break;
    case Qt::Key_Right: target = m_current < 0 ? 0 : m_current + 1; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = m_rows.size() - 1; break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (target >= 0 && target < m_rows.size()) {
        activate(target, Qt::NoModifier);
        centre(target);
    }
}

bool ClipStripView::event(QEvent *event)
{
    // The arrows are the strip's while it has the keyboard, before the
    // window's shortcuts on them.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void ClipStripView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect area = event->rect();
    p.fillRect(area, m_look.background);
    m_painted = {-1, -1};
    if (m_rows.isEmpty())
        return;
    const int dx = horizontalScrollBar()->value();
    // The first item whose right edge lies past the area's left edge.
    const auto last = m_left.cbegin() + m_rows.size();
    qsizetype i = std::distance(m_left.cbegin(), std::upper_bound(m_left.cbegin(), last, area.left() + dx)) - 1;
    for (i = std::max<qsizetype>(i, 0); i < m_rows.size() && m_left[size_t(i)] - dx <= area.right(); ++i) {
        const QRect r = itemRect(i);
        if (!r.intersects(area))
            continue;
        p.save();
        m_look.paint(p, r, *m_rows.at(i).clip, i, i == m_current);
        p.restore();
        if (m_painted.first < 0)
            m_painted.first = i;
        m_painted.second = i;
    }
}

void ClipStripView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRanges();
}

// As a button does: the left button pressed on an item and released on the
// same clip is a click; a double click counts as a second press.
void ClipStripView::mousePressEvent(QMouseEvent *event)
{
    const qsizetype i = event->button() == Qt::LeftButton ? itemAt(event->position().toPoint()) : -1;
    if (i < 0) {
        event->ignore();
        return;
    }
    m_pressed = m_rows.at(i).id();
}

void ClipStripView::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void ClipStripView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    const QUuid pressed = *m_pressed;
    m_pressed.reset();
    const qsizetype i = itemAt(event->position().toPoint());
    if (i >= 0 && m_rows.at(i).id() == pressed)
        Q_EMIT clicked(pressed, event->modifiers());
}

void ClipStripView::contextMenuEvent(QContextMenuEvent *event)
{
    const qsizetype i = isSignalConnected(QMetaMethod::fromSignal(&ClipStripView::menuRequested))
                            ? itemAt(event->pos())
                            : -1;
    if (i < 0) {
        event->ignore();
        return;
    }
    Q_EMIT menuRequested(m_rows.at(i).id(), event->globalPos());
}

bool ClipStripView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const qsizetype i = itemAt(help->pos());
        const QString text = this->help(i);
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, viewport(), itemRect(i));
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace ravesk
