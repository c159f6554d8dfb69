/*
 * Prunes menus in place, then tidies the separators left behind. install() cleans the Window menu
 * and the Edit menu it finds in the bar at once, then hooks each one's aboutToShow so that entries
 * added later are pruned before the user sees them. Removed actions are taken out of the menu, not
 * deleted.
 */
#include "app/MenuCleaner.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace ravesk::MenuCleaner {

QSet<QString> windowKeep()
{
    return {QStringLiteral("Visionneuse"), QStringLiteral("Visionneuse plein écran sur le second écran"),
            QStringLiteral("Tâches"), QStringLiteral("Journal")};
}

QSet<QString> editActions()
{
    return {QStringLiteral("undo"),  QStringLiteral("redo"),  QStringLiteral("cut"),
            QStringLiteral("copy"),  QStringLiteral("paste"), QStringLiteral("pasteAndMatchStyle"),
            QStringLiteral("delete"), QStringLiteral("selectAll")};
}

QString title(const QAction *action)
{
    const QString text = action->text();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A single "&" is dropped and a doubled one gives one literal "&": "A && &B" reads "A &
        // B".
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
                out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

void clean(QMenu *menu, Kind kind)
{
    if (!menu)
        return;
    const QSet<QString> keep = windowKeep();
    const QSet<QString> edits = editActions();

    const QList<QAction *> first = menu->actions();
    for (auto it = first.crbegin(); it != first.crend(); ++it) {
        QAction *a = *it;
        if (a->isSeparator())
            continue;
        bool stays;
        if (kind == Kind::window)
            stays = keep.contains(title(a)) || a->property(windowEntryProperty).toBool();
        else
            stays = !a->menu() && !a->objectName().isEmpty() && edits.contains(a->objectName());
        if (!stays)
            menu->removeAction(a);
    }

    // Read again, since the removals above can bring separators together. Neighbours are compared
    // in this list, not in the shrinking menu: in separator, separator, item, both separators go.
    const QList<QAction *> second = menu->actions();
    for (qsizetype i = 0; i < second.size(); ++i)
        if (second[i]->isSeparator() && (i == 0 || second[i - 1]->isSeparator()))
            menu->removeAction(second[i]);

    // The pass above leaves at most one separator at the end, so one removal is enough.
    const QList<QAction *> rest = menu->actions();
    if (!rest.isEmpty() && rest.last()->isSeparator())
        menu->removeAction(rest.last());
}

QMenu *editMenu(const QMenuBar *bar)
{
    if (!bar)
        return nullptr;
    for (QAction *entry : bar->actions())
        if (QMenu *sub = entry->menu())
            for (QAction *a : sub->actions())
                if (a->objectName() == QLatin1String("copy"))
                    return sub;
    return nullptr;
}

void install(QMenuBar *bar, QMenu *windowMenu)
{
    QPointer<QMenuBar> barRef(bar);
    QPointer<QMenu> windowRef(windowMenu);
    auto attach = [barRef, windowRef] {
        if (windowRef)
            clean(windowRef, Kind::window);
        // Should the Window menu itself hold a "copy" item, the Edit rule must not strip its
        // window entries.
        if (QMenu *edit = editMenu(barRef); edit && edit != windowRef)
            clean(edit, Kind::edit);
    };
    attach();
    if (windowMenu)
        QObject::connect(windowMenu, &QMenu::aboutToShow, windowMenu, [windowRef] { clean(windowRef, Kind::window); });
    // The lambda can hold the raw pointer because the menu is also the context object: the
    // connection ends with it. The bar must already hold its Edit menu when install() runs.
    if (QMenu *edit = editMenu(bar); edit && edit != windowMenu)
        QObject::connect(edit, &QMenu::aboutToShow, edit, [edit] { clean(edit, Kind::edit); });
}

} // namespace ravesk::MenuCleaner
