#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <utility>

class QPainter;
class QPaintDevice;

namespace ravesk {

// One horizontal slice of a paginated report: it takes `height` points, is
// drawn by `draw` at its top y, and never splits across pages.
struct ReportBlock
{
    double height = 0;
    bool keepWithNext = false; // must start on the page of the block after it
    std::function<void(QPainter &, double y)> draw;
};

// Page layout and text drawing shared by every page of a PDF report, on any
// paint device whose unit is one point.
namespace ReportLayout {

// 72 dots per inch: one point is one unit, as on the PDF page.
inline constexpr int dotsPerMeter = 2835;

// A device at 72 dots per inch to measure text on.
const QPaintDevice *measuringDevice();

// A page: the index of each block it holds with the block's top y.
using Page = QList<std::pair<int, double>>;

// Lays blocks out top to bottom between `top` and `limit`. A block moves to a
// new page when it, together with the run of following blocks it keeps with,
// would pass the limit, unless the page is still empty. There is always at
// least one page.
QList<Page> paginate(const QList<ReportBlock> &blocks, double top, double limit);

// The same layout for a list of blocks that grows at its end, so that the
// first pages can be shown while the rest of the report is being made.
class Paginator
{
public:
    Paginator(double top, double limit);

    // Places the blocks of `blocks` after those placed before (the list the
    // earlier calls had, grown). A trailing run of blocks that keep with
    // blocks not there yet waits for them, unless `end` says none will come.
    enum class End { more, last };
    void place(const QList<ReportBlock> &blocks, End end);

    const QList<Page> &pages() const { return m_pages; }
    // The pages no later block can change: every one before the page being
    // filled, and that one too once the last blocks are placed.
    int wholePages() const { return m_ended ? int(m_pages.size()) : int(m_pages.size()) - 1; }

private:
    double m_top;
    double m_limit;
    double m_y;
    int m_next = 0; // the first block not placed
    bool m_ended = false;
    QList<Page> m_pages;
};

enum class Wrap { truncate, words };

// Draws `text` into `rect`: left-aligned unless told, one line cut with an
// ellipsis, or word-wrapped lines of which the last visible one ends with an
// ellipsis when the text does not fit the rectangle's height.
void drawText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
              const QColor &colour, Qt::Alignment alignment = Qt::AlignLeft, Wrap wrap = Wrap::truncate);

// The height of `text` word-wrapped over `width`, without any height limit.
double textHeight(const QString &text, const QFont &font, double width);

// Fills `rect` with `colour`.
void fill(QPainter &painter, const QRectF &rect, const QColor &colour);

// How a row of fixed-width table columns fits a narrower line.
struct ColumnFit
{
    QList<double> widths;
    double fontScale = 1; // below 1 when even the narrowest columns do not fit
    bool commentBelow = false; // the comment takes a line of its own
};

// Fits columns of the given widths into `available` points, leaving a
// trailing comment cell at least `commentMinimum` points (see the rule in
// the implementation).
ColumnFit fitColumns(const QList<double> &widths, const QList<double> &minimums, double available,
                     double commentMinimum);

} // namespace ReportLayout

} // namespace ravesk
