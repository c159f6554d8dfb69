#pragma once

// What the painted clip strips show of one clip, read from their pixels: the
// colour of a thumbnail's border, its graded dot, a chip's fill and how
// bright its name is drawn.

#include "screens/grading/ClipStripView.h"

#include <QColor>
#include <QImage>
#include <QUuid>
#include <QWidget>

#include <algorithm>

namespace ravesk::test {

// The viewport's picture and the clip's item in it; a null rectangle when
// the strip does not show the clip.
struct StripShot
{
    QImage image;
    QRect item;

    StripShot(const ClipStripView &view, const QUuid &clipID)
        : image(view.viewport()->grab().toImage()), item(view.itemRect(view.indexOf(clipID)))
    {
        const qreal dpr = image.devicePixelRatio();
        item = QRect((item.topLeft() * dpr), item.size() * dpr) & image.rect();
    }

    QColor at(int x, int y) const { return image.pixelColor(item.left() + x, item.top() + y); }

    // A thumbnail's border, read in the middle of its top edge.
    QColor border() const { return at(item.width() / 2, 0); }
    // The centre of a thumbnail's graded dot (6 px, 4 px from the top and
    // the right edge).
    QColor dot() const { return at(item.width() - 4 - 3, 4 + 3); }
    // A chip's fill, beside its left end.
    QColor fill() const { return at(3, item.height() / 2); }
    // The brightest grey level of a chip's name.
    int brightestName() const
    {
        int brightest = 0;
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = item.left() + 8; x < item.right() - 8; ++x)
                brightest = std::max(brightest, qGray(image.pixel(x, y)));
        return brightest;
    }
};

// The border of the thumbnail of the clip on screen.
inline const QColor shownBorder = QColor::fromRgbF(1.0f, 0.55f, 0.1f);

// Whether two colours match within a few levels (antialiasing, rounding).
inline bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace ravesk::test
