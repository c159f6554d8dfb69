#pragma once

// Finding a control the way a screen reader walks the accessibility tree.

#include <QAccessible>
#include <QString>

namespace ravesk::test {

// The accessible object of that role and name below `root` (itself
// included), found the way a screen reader walks the tree; none if absent.
// With `shownOnly`, among the objects a screen reader is told are shown:
// what lies in a hidden part (a closed overlay, another page) is left out.
inline QAccessibleInterface *findAccessible(QAccessibleInterface *root, QAccessible::Role role, const QString &name,
                                            bool shownOnly = false)
{
    if (!root || (shownOnly && root->state().invisible))
        return nullptr;
    if (root->role() == role && root->text(QAccessible::Name) == name)
        return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface *found = findAccessible(root->child(i), role, name, shownOnly))
            return found;
    return nullptr;
}

} // namespace ravesk::test
