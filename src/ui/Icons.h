#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace ravesk::Icons {

// The named symbols of the interface ("sdcard", "checkmark.seal.fill", …),
// drawn from one table: each name maps to a glyph of the Material Icons font
// (Apache 2.0, Debian package fonts-material-design-icons-iconfont), drawn
// mirrored for a few names. A name missing from the table draws nothing and
// is reported once on the console; the icon test fails on any symbol name
// the screens use that has no entry, so add the entry with the screen.

// Whether the table holds the name.
bool has(const QString &name);

// Every name of the table, sorted.
QStringList names();

// The glyph's text (one character of the icon font); empty for an unknown
// name.
QString glyph(const QString &name);

// The icon font at `px` pixels (the symbol's size: a 14 px symbol sits in a
// square of 14 × 14, like a letter of a 14 px font).
QFont font(qreal px);

// Draws the symbol centred in `rect`, `px` pixels high, in `color`.
void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, qreal px);

// The symbol as a square picture of `px` pixels (at the screen's pixel
// ratio `dpr`), and as an icon for buttons, menus and lists.
QPixmap pixmap(const QString &name, const QColor &color, qreal px, qreal dpr = 1.0);
QIcon icon(const QString &name, const QColor &color, qreal px = 16);

} // namespace ravesk::Icons
