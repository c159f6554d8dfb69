#pragma once

#include <QPalette>

namespace ravesk::DarkStyle {

// Ravesk is always dark, whatever the desktop's theme: the palette every
// window uses.
QPalette palette();

// Fusion with the dark palette, for the whole application. Call once the
// application object exists.
void apply();

} // namespace ravesk::DarkStyle
