/*
 * Builds the column and grouping menus from the stored preferences and provides the button that
 * opens them. The entries only write preference values and touch no view. Each callback keeps a
 * pointer to the Preferences, which must therefore outlive the menus. The button refills its menu
 * at every opening, so the ticks match the values stored at that moment.
 */
#include "screens/library/OptionMenus.h"

#include "ui/DarkStyle.h"
#include "ui/Icons.h"
#include "ui/VN.h"
#include "platform/Preferences.h"
#include "screens/library/BrowserPrefs.h"
#include "screens/library/ListColumns.h"
#include "screens/library/MenuBuilder.h"

#include <QMenu>

namespace ravesk {

QList<MenuEntry> OptionMenus::columnsMenu(Preferences &preferences)
{
    QList<MenuEntry> out;
    Preferences *prefs = &preferences;
    const QSet<QString> hidden = BrowserPrefs::hiddenColumns(preferences);
    // Entries come in priority order, not in the table's display order.
    for (const ListColumns::Priority &p : ListColumns::priority()) {
        if (p.column == ListColumns::clip)
            continue;
        const ListColumns::Info &info = ListColumns::info(p.column);
        MenuEntry e = MenuEntry::action(info.title, [prefs, id = info.id] {
            // Read afresh: the menu may have been open while it changed.
            QSet<QString> ids = BrowserPrefs::hiddenColumns(*prefs);
            // remove() returns false when the id was absent, which makes this a toggle: with {tc,
            // fps} stored, choosing tc leaves {fps}, and choosing it again puts tc back.
            if (!ids.remove(id))
                ids.insert(id);
            prefs->setValue(BrowserPrefs::hiddenColumnsKey, BrowserPrefs::joinIds(ids));
        });
        e.checkable = true;
        // The tick reflects the user's choice only; a column hidden for lack of width stays
        // ticked.
        e.checked = !hidden.contains(info.id);
        out.append(e);
    }
    out.append(MenuEntry::separator());
    out.append(MenuEntry::action(QStringLiteral("Tout afficher"),
                                 [prefs] { prefs->setValue(BrowserPrefs::hiddenColumnsKey, QString()); }));
    // The empty callback makes MenuBuilder disable this line.
    out.append(MenuEntry::action(QStringLiteral("Les colonnes qui ne tiennent pas se masquent seules."), {}));
    return out;
}

QList<MenuEntry> OptionMenus::groupMenu(Preferences &preferences)
{
    QList<MenuEntry> out;
    Preferences *prefs = &preferences;
    const QString current = BrowserPrefs::groupBy(preferences);
    const QList<std::pair<QString, QString>> options{
        {QStringLiteral("Par bobine"), QStringLiteral("card")},
        {QStringLiteral("Par jour"), QStringLiteral("day")},
        {QStringLiteral("Par caméra"), QStringLiteral("camera")},
        {QStringLiteral("Sans groupe"), QStringLiteral("none")},
    };
    for (const auto &[title, value] : options) {
        // `value` is copied into the callback, since `options` ends with this function while the
        // entry lives on.
        MenuEntry e = MenuEntry::action(title, [prefs, value] { prefs->setValue(BrowserPrefs::groupByKey, value); });
        e.checkable = true;
        // A stored value that matches none of the four leaves every grouping unticked.
        e.checked = value == current;
        out.append(e);
    }
    out.append(MenuEntry::separator());
    // Opening all groups just empties the stored set of collapsed ones.
    out.append(MenuEntry::action(QStringLiteral("Tout déplier"),
                                 [prefs] { prefs->setValue(BrowserPrefs::collapsedKey, QString()); }));
    // Collapsing needs the list of groups, which is not known here, so this only raises a flag in
    // the preferences.
    out.append(MenuEntry::action(QStringLiteral("Tout replier"),
                                 [prefs] { prefs->setValue(BrowserPrefs::collapseAllKey, true); }));
    return out;
}

OptionMenuButton::OptionMenuButton(Kind kind, Preferences &preferences, QWidget *parent)
    : QToolButton(parent)
{
    const bool columns = kind == Kind::columns;
    setIcon(Icons::icon(columns ? QStringLiteral("tablecells") : QStringLiteral("rectangle.3.group"), VN::text2, 11));
    setIconSize(QSize(14, 14));
    setAutoRaise(true);
    setToolTip(columns ? QStringLiteral("Colonnes affichées · cliquez un en-tête pour trier")
                       : QStringLiteral("Regrouper les clips par bobine, jour ou caméra"));
    setAccessibleName(columns ? QStringLiteral("Colonnes") : QStringLiteral("Regrouper"));
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton{border:none;padding:2px;} QToolButton::menu-indicator{image:none;width:0;}"));
    DarkStyle::showFocus(this);
    auto *menu = new QMenu(this);
    setMenu(menu);
    // The menu is empty until aboutToShow, which fires before it appears. `columns` is copied, but
    // `preferences` is held by reference and must outlive the button.
    connect(menu, &QMenu::aboutToShow, this, [menu, columns, &preferences] {
        MenuBuilder::fill(menu, columns ? OptionMenus::columnsMenu(preferences) : OptionMenus::groupMenu(preferences));
    });
}

} // namespace ravesk
