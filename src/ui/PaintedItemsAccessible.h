#pragma once

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWindow>

#include <functional>

namespace ravesk {

// What screen readers find in a view that paints its items instead of
// building a widget for each (a clip strip, a thumbnail grid): one
// interface per item, made when first asked for. An item stands for the
// clip at its position when it was made and is no longer valid once the
// view shows another clip there. `View` is a QAbstractScrollArea that
// tells the clip at a position (`idAt`) and where an item lies in its
// viewport (`itemRect`).
template<typename View>
class PaintedItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    PaintedItemAccessible(View *view, qsizetype position)
        : m_view(view), m_position(position), m_id(view->idAt(position))
    {
    }

    const View *view() const { return m_view; }
    qsizetype position() const { return m_position; }
    const QUuid &id() const { return m_id; }

    bool isValid() const override { return m_view && m_view->idAt(m_position) == m_id; }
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
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_view->itemRect(m_position);
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    // Shown, in sight or not.
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid() || !m_view->isVisible())
            s.invisible = true;
        else if (!m_view->viewport()->rect().intersects(m_view->itemRect(m_position)))
            s.offscreen = true;
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }

    // A press, which `press` carries out on a valid item.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid())
            press();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

protected:
    View *liveView() const { return m_view; }
    virtual void press() = 0;

private:
    QPointer<View> m_view;
    qsizetype m_position;
    QUuid m_id;
};

// The interfaces made for the items of a list, by position, each registered
// once and made again when it no longer stands for what its position shows
// (its isValid() turned false); deleted with the cache.
class ItemInterfaces
{
public:
    ItemInterfaces() = default;
    ItemInterfaces(const ItemInterfaces &) = delete;
    ItemInterfaces &operator=(const ItemInterfaces &) = delete;
    ~ItemInterfaces()
    {
        for (QAccessible::Id id : std::as_const(m_items))
            QAccessible::deleteAccessibleInterface(id);
    }

    // The item at `position`, made by `make` where none valid is kept.
    template<typename Make>
    QAccessibleInterface *at(qsizetype position, Make make)
    {
        if (const auto found = m_items.constFind(position); found != m_items.cend()) {
            QAccessibleInterface *item = QAccessible::accessibleInterface(*found);
            if (item && item->isValid())
                return item;
            QAccessible::deleteAccessibleInterface(*found);
        }
        QAccessibleInterface *item = make();
        m_items.insert(position, QAccessible::registerAccessibleInterface(item));
        return item;
    }

private:
    QHash<qsizetype, QAccessible::Id> m_items;
};

// The view itself: a list of `extras` (widgets lying on its viewport, such
// as a notice), then its items, made by `makeItem` and registered once.
template<typename View, typename Item>
class PaintedItemsAccessible : public QAccessibleWidget
{
public:
    explicit PaintedItemsAccessible(View *view) : QAccessibleWidget(view, QAccessible::List) {}

    int childCount() const override { return int(extras().size() + view()->itemCount()); }

    QAccessibleInterface *child(int index) const override
    {
        const QWidgetList extra = extras();
        if (index < 0)
            return nullptr;
        if (index < extra.size())
            return QAccessible::queryAccessibleInterface(extra.at(index));
        const qsizetype i = index - extra.size();
        if (i >= view()->itemCount())
            return nullptr;
        return m_items.at(i, [this, i] { return new Item(view(), i); });
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        const QWidgetList extra = extras();
        if (const auto *item = dynamic_cast<const Item *>(child))
            return item->view() == view() && item->isValid() ? int(extra.size() + item->position()) : -1;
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

protected:
    View *view() const { return static_cast<View *>(widget()); }

private:
    QWidgetList extras() const
    {
        QWidgetList shown;
        for (QWidget *w : view()->viewport()->template findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden())
                shown.append(w);
        return shown;
    }

    mutable ItemInterfaces m_items;
};

} // namespace ravesk
