#pragma once

#include <QFont>

namespace ravesk::Fonts {

// The interface's fonts: Inter for text, JetBrains Mono (DejaVu Sans Mono
// when missing) for figures and timecodes. Sizes are logical pixels: the
// sizes the screens are designed with are set with setPixelSize, never as
// points, so they do not follow the desktop's dpi setting. A fractional size
// is rounded to the nearest whole pixel.

// Text font at `px` pixels, with the given weight.
QFont text(qreal px, QFont::Weight weight = QFont::Normal);

// Monospaced figures font at `px` pixels.
QFont mono(qreal px, QFont::Weight weight = QFont::Normal);

// Adds extra space between letters, in pixels (negative tightens).
QFont tracked(QFont font, qreal px);

// The family names, for tests and for the application's default font.
QString textFamily();
QString monoFamily();

} // namespace ravesk::Fonts
