#include "ui/FocusOrder.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QSet>
#include <QWidget>

namespace ravesk::FocusOrder {

namespace {

// A control whose parts take the keyboard on its behalf.
bool composite(const QWidget *w)
{
    return qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

void collect(QWidget *w, const QWidget *root, QList<QWidget *> &out, QSet<QWidget *> &seen)
{
    if (seen.contains(w) || (w != root && w->isWindow()))
        return;
    seen.insert(w);
    if (w != root && (w->focusPolicy() & Qt::TabFocus))
        out.append(w);
    if (composite(w))
        return;
    const auto visit = [&](const auto &self, QLayout *layout) -> void {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (QWidget *child = item->widget())
                collect(child, root, out, seen);
            else if (QLayout *inner = item->layout())
                self(self, inner);
        }
    };
    if (QLayout *layout = w->layout())
        visit(visit, layout);
    // What no layout places (a scroll area's view, a floating part), in the
    // order it was made.
    for (QObject *o : w->children())
        if (auto *child = qobject_cast<QWidget *>(o))
            collect(child, root, out, seen);
}

} // namespace

QList<QWidget *> stops(QWidget *root)
{
    QList<QWidget *> out;
    QSet<QWidget *> seen;
    collect(root, root, out, seen);
    return out;
}

QWidget *next(QWidget *root, const QWidget *from, bool forward)
{
    if (!from)
        return nullptr;
    QList<QWidget *> shown = stops(root);
    shown.removeIf([root](const QWidget *w) { return !w->isVisibleTo(root) || !w->isEnabled(); });
    const qsizetype n = shown.size();
    // The stop itself; else the one whose part has the keyboard (the field
    // of a picker), the innermost where stops lie inside stops.
    qsizetype at = shown.indexOf(from);
    for (qsizetype i = 0; at < 0 && i < n; ++i)
        if (shown.at(i)->focusProxy() == from)
            at = i;
    for (qsizetype i = n - 1; at < 0 && i >= 0; --i)
        if (shown.at(i)->isAncestorOf(from))
            at = i;
    return at < 0 ? nullptr : shown.at((at + (forward ? 1 : n - 1)) % n);
}

bool moveFocus(QWidget *root, bool forward)
{
    QWidget *target = next(root, QApplication::focusWidget(), forward);
    if (!target)
        return false;
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace ravesk::FocusOrder
