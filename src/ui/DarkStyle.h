#pragma once

#include <QPalette>

class QAbstractItemView;
class QWidget;

namespace ravesk::DarkStyle {

// Ravesk is always dark, whatever the desktop's theme: the palette every
// window uses, built from the design palette.
QPalette palette();

// Draws the design system's focus ring (Painting::focusRing) over `shown`
// while `focus` (by default `shown` itself) has the keyboard from a key
// press: for controls whose style sheet leaves the style no say in how they
// are drawn, and for text boxes and views whose own frame is the box around
// them or nothing.
void showFocus(QWidget *shown, QWidget *focus = nullptr);

// An item view (a list, a table, a tree) as one focus stop: Tab leaves it
// while the arrows move within it, and the ring goes round it while it has
// the keyboard.
void showFocusAsList(QAbstractItemView *view);

// Fusion with the dark palette, flat scroll indicators and the text font
// (Inter, 12 px), for the whole application. Call once the application
// object exists.
void apply();

} // namespace ravesk::DarkStyle
