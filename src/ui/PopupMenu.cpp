/*
 * Turns pairs of title and action into a QMenu and can run it at the pointer. The objects that
 * fire the actions live in one static list shared by all menus, so building a menu disconnects the
 * one before.
 */
#include "ui/PopupMenu.h"

#include <QCursor>
#include <QMenu>

namespace ravesk::PopupMenu {

namespace {

std::vector<std::unique_ptr<Target>> &targets()
{
    static std::vector<std::unique_ptr<Target>> list;
    return list;
}

} // namespace

const std::vector<std::unique_ptr<Target>> &keep()
{
    return targets();
}

QMenu *build(const QList<Item> &items, QWidget *parent)
{
    std::vector<std::unique_ptr<Target>> fresh;
    fresh.reserve(items.size());
    auto *menu = new QMenu(parent);
    for (const Item &item : items) {
        fresh.push_back(std::make_unique<Target>(item.second));
        Target *target = fresh.back().get();
        // "&" is Qt's mnemonic mark: doubled, the title shows as written.
        QAction *action = menu->addAction(QString(item.first).replace(QLatin1Char('&'), QLatin1String("&&")));
        QObject::connect(action, &QAction::triggered, target, &Target::fire);
    }
    // Swapped in only once the new menu is wired; destroying the old targets drops their
    // connections.
    targets() = std::move(fresh);
    return menu;
}

void show(const QList<Item> &items)
{
    std::unique_ptr<QMenu> menu(build(items));
    if (items.isEmpty())
        return;
    menu->exec(QCursor::pos());
}

} // namespace ravesk::PopupMenu
