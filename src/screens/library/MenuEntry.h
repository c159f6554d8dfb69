#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace ravesk {

// One entry of a menu described without widgets: an action, a separator or
// a submenu. Screens turn it into a QMenu (MenuBuilder); tests read it.
struct MenuEntry
{
    enum class Kind { action, separator, submenu };

    Kind kind = Kind::action;
    QString title;
    std::function<void()> run;  // action
    QList<MenuEntry> entries;   // submenu
    bool checked = false;       // a tick beside the title
    bool checkable = false;

    static MenuEntry action(const QString &title, std::function<void()> run)
    {
        MenuEntry e;
        e.title = title;
        e.run = std::move(run);
        return e;
    }
    static MenuEntry separator()
    {
        MenuEntry e;
        e.kind = Kind::separator;
        return e;
    }
    static MenuEntry submenu(const QString &title, QList<MenuEntry> entries)
    {
        MenuEntry e;
        e.kind = Kind::submenu;
        e.title = title;
        e.entries = std::move(entries);
        return e;
    }
};

} // namespace ravesk
