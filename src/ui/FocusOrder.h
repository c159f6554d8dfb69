#pragma once

#include <QList>

class QWidget;

namespace ravesk::FocusOrder {

// The Tab stops under `root` in the order they are laid out: each layout's
// items in turn (a column before the next, a row's controls left to right),
// whatever order they were made in. A list made again later (cards, rows of
// a pane) keeps its place in what is drawn instead of going to the end of
// the window's chain. A picker or a spin box is one stop.
QList<QWidget *> stops(QWidget *root);

// The stop after (or, with `forward` false, before) the one holding `from`
// among those of `root` shown and enabled, going round; none where `from`
// lies in none of them.
QWidget *next(QWidget *root, const QWidget *from, bool forward);

// For a window's focusNextPrevChild(): moves the keyboard to next() from
// the focused control; whether it did (else Qt's own order goes on).
bool moveFocus(QWidget *root, bool forward);

} // namespace ravesk::FocusOrder
