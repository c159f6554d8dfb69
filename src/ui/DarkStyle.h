#pragma once

#include <QPalette>

namespace ravesk::DarkStyle {

// Ravesk is always dark, whatever the desktop's theme: the palette every
// window uses, built from the design palette.
QPalette palette();

// Fusion with the dark palette, flat scroll indicators and the text font
// (Inter, 12 px), for the whole application. Call once the application
// object exists.
void apply();

} // namespace ravesk::DarkStyle
