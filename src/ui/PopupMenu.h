#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QMenu;

namespace ravesk::PopupMenu {

// One item: its title, shown unchanged, and its action.
using Item = std::pair<QString, std::function<void()>>;

// What a menu item fires: holds one item's action. The targets of the last
// menu stay alive (in keep()) until the next menu replaces them, so an action
// may outlive its menu.
class Target : public QObject
{
    Q_OBJECT

public:
    explicit Target(std::function<void()> run)
        : run(std::move(run))
    {
    }

    std::function<void()> run;

public Q_SLOTS:
    void fire()
    {
        if (run)
            run();
    }
};

// The targets of the last menu built, in item order.
const std::vector<std::unique_ptr<Target>> &keep();

// Builds the menu of plain items (no separator, image, check mark or
// shortcut; an empty title gives an item with no text), replacing keep().
// The caller owns the menu.
QMenu *build(const QList<Item> &items, QWidget *parent = nullptr);

// Opens that menu at the mouse pointer and returns once it has closed;
// choosing an item runs its action, closing without a choice runs nothing.
// With no items nothing opens (keep() is emptied all the same).
void show(const QList<Item> &items);

} // namespace ravesk::PopupMenu
