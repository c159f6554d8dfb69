#pragma once

#include <QMargins>
#include <QRect>

class QDialog;
class QWidget;

namespace ravesk {

// Windows and sheets open inside the area of their screen that windows may
// use (the screen less the desktop's panels), whatever the screen's size and
// scale: a window larger than the area opens at the area's size, its
// minimum lowered to it; a sheet taller than the area opens as tall as the
// area, its body shrinking to its minimum and then scrolling, so its header
// and footer always show.
namespace ScreenFit {

// The client rectangle for a window wanted at `wanted` (client
// coordinates) whose frame adds `frame`: no larger than `available` holds
// with the frame, moved the least that puts the frame inside `available`.
QRect inside(const QRect &wanted, const QMargins &frame, const QRect &available);

// Keeps a top-level window inside its screen's available area as it opens:
// when it is first shown, and again once the window manager has framed it.
// Later moves and resizes are the person's.
void keepOpeningInside(QWidget *window);

// Opens `sheet` at `wanted` (its top centred under the toolbar), kept inside
// the available area of `over`'s screen as keepOpeningInside() keeps a
// window, its height cut to the area's when it is taller (see
// scrollsWhenShort()).
void placeSheet(QDialog *sheet, const QRect &wanted, QWidget *over);

// Marks the part of a sheet that scrolls when the screen cannot hold the
// sheet at its minimum height: the part between its header and its footer.
void scrollsWhenShort(QWidget *body);

// Cuts the height of `sheet` to `height`: its layout shrinks its parts to
// their minimum; below the sheet's minimum the part marked by
// scrollsWhenShort() goes into a scrolling area. False when the sheet cannot
// be that short (no part marked).
bool shortenSheet(QDialog *sheet, int height);

} // namespace ScreenFit

} // namespace ravesk
