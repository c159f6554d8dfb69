/*
 * Turns widget-free MenuEntry lists into QMenus. build() and popup() both go through fill(), which
 * calls itself for submenus.
 */
#include "screens/library/MenuBuilder.h"

#include <QMenu>

namespace ravesk::MenuBuilder {

void fill(QMenu *menu, const QList<MenuEntry> &entries)
{
    menu->clear();
    for (const MenuEntry &e : entries) {
        switch (e.kind) {
        case MenuEntry::Kind::separator: menu->addSeparator(); break;
        case MenuEntry::Kind::submenu: {
            QMenu *sub = menu->addMenu(e.title);
            fill(sub, e.entries);
            break;
        }
        case MenuEntry::Kind::action: {
            QAction *a = menu->addAction(e.title);
            // Checkable comes first, as a tick shows only on a checkable action.
            a->setCheckable(e.checkable);
            a->setChecked(e.checked);
            if (e.run) {
                // Copied into the connection, because the entry list may be gone by the time the
                // action is triggered.
                const auto run = e.run;
                QObject::connect(a, &QAction::triggered, menu, [run] { run(); });
            } else {
                // An entry without a callback becomes a greyed line, which is how explanatory text
                // is shown.
                a->setEnabled(false);
            }
            break;
        }
        }
    }
}

QMenu *build(const QList<MenuEntry> &entries, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    fill(menu, entries);
    return menu;
}

void popup(const QList<MenuEntry> &entries, const QPoint &globalPos, QWidget *parent)
{
    QMenu *menu = build(entries, parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once while the menu stays open, so the menu cannot be a local object and deletes
    // itself on closing instead.
    menu->popup(globalPos);
}

} // namespace ravesk::MenuBuilder
