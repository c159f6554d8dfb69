#include "screens/grading/ClipStripView.h"

#include "ui/DarkStyle.h"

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
// clip, which they can press. It stands for the clip at its position when it
// was made, and is no longer valid once the strip shows other rows there.
class ClipStripItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ClipStripItemAccessible(ClipStripView *view, qsizetype index)
        : m_view(view), m_index(index), m_id(view->rows().at(index).id())
    {
    }

    const ClipStripView *view() const { return m_view; }
    qsizetype index() const { return m_index; }

    bool isValid() const override
    {
        return m_view && m_index < m_view->rows().size() && m_view->rows().at(m_index).id() == m_id;
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_view && m_view->window() ? m_view->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        if (t == QAccessible::Name)
            return m_view->rows().at(m_index).clip->fileName;
        if (t == QAccessible::Description)
            return m_view->help(m_index);
        return {};
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_view->itemRect(m_index);
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid() || !m_view->isVisible())
            s.invisible = true;
        else if (!m_view->viewport()->rect().intersects(m_view->itemRect(m_index)))
            s.offscreen = true;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid())
            m_view->activate(m_index, QGuiApplication::keyboardModifiers());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<ClipStripView> m_view;
    qsizetype m_index;
    QUuid m_id;
};

// The strip as screen readers see it: a list of its items (after whatever
// widget lies on its viewport, such as a notice), every one of them, made
// when first asked for.
class ClipStripAccessible : public QAccessibleWidget
{
public:
    explicit ClipStripAccessible(ClipStripView *view) : QAccessibleWidget(view, QAccessible::List) {}
    ~ClipStripAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_items))
            QAccessible::deleteAccessibleInterface(id);
    }

    static QAccessibleInterface *make(const QString &className, QObject *object)
    {
        if (className == QLatin1String("ravesk::ClipStripView") && object && object->isWidgetType())
            return new ClipStripAccessible(static_cast<ClipStripView *>(object));
        return nullptr;
    }

    int childCount() const override { return int(extras().size() + view()->rows().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const QWidgetList extra = extras();
        if (index < 0)
            return nullptr;
        if (index < extra.size())
            return QAccessible::queryAccessibleInterface(extra.at(index));
        const qsizetype i = index - extra.size();
        if (i >= view()->rows().size())
            return nullptr;
        if (const auto found = m_items.constFind(i); found != m_items.cend()) {
            QAccessibleInterface *item = QAccessible::accessibleInterface(*found);
            if (item && item->isValid())
                return item;
            QAccessible::deleteAccessibleInterface(*found);
        }
        auto *item = new ClipStripItemAccessible(view(), i);
        m_items.insert(i, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        const QWidgetList extra = extras();
        if (const auto *item = dynamic_cast<const ClipStripItemAccessible *>(child))
            return item->view() == view() && item->isValid() ? int(extra.size() + item->index()) : -1;
        return int(extra.indexOf(qobject_cast<QWidget *>(child->object())));
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QWidgetList extra = extras();
        for (int i = 0; i < extra.size(); ++i)
            if (QRect(extra.at(i)->mapToGlobal(QPoint(0, 0)), extra.at(i)->size()).contains(x, y))
                return child(i);
        const qsizetype i = view()->itemAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return i < 0 ? nullptr : child(int(extra.size() + i));
    }

private:
    ClipStripView *view() const { return static_cast<ClipStripView *>(widget()); }
    QWidgetList extras() const
    {
        QWidgetList shown;
        for (QWidget *w : view()->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden())
                shown.append(w);
        return shown;
    }

    mutable QHash<qsizetype, QAccessible::Id> m_items;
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
