#include "reports/ReportLayout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace ravesk::ReportLayout {

QList<Page> paginate(const QList<ReportBlock> &blocks, double top, double limit)
{
    Paginator paginator(top, limit);
    paginator.place(blocks, Paginator::End::last);
    return paginator.pages();
}

Paginator::Paginator(double top, double limit) : m_top(top), m_limit(limit), m_y(top), m_pages(1)
{
}

void Paginator::place(const QList<ReportBlock> &blocks, End end)
{
    const bool last = end == End::last;
    for (; m_next < blocks.size(); ++m_next) {
        const int i = m_next;
        double needed = blocks.at(i).height;
        if (blocks.at(i).keepWithNext) {
            int j = i + 1;
            for (; j < blocks.size(); ++j) {
                needed += blocks.at(j).height;
                if (!blocks.at(j).keepWithNext)
                    break;
            }
            // Where the run ends is not known yet.
            if (j == blocks.size() && !last)
                return;
        }
        if (m_y + needed > m_limit && !m_pages.last().isEmpty()) {
            m_pages.append(Page());
            m_y = m_top;
        }
        m_pages.last().append({i, m_y});
        m_y += blocks.at(i).height;
    }
    m_ended = last;
}

const QPaintDevice *measuringDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

namespace {

// The word-wrapped lines of `text` that fit `rect`, the last one cut with an
// ellipsis when some text remains.
// Line feeds typed by the user (in notes) start a new line.
QString withLineBreaks(QString text)
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

void drawWrapped(QPainter &painter, const QRectF &rect, const QString &typed, const QFont &font,
                 Qt::Alignment alignment)
{
    const QString text = withLineBreaks(typed);
    QTextLayout layout(text, font, painter.device());
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const QFontMetricsF metrics(font, painter.device());

    struct Line
    {
        int start;
        int length;
        double y;
    };
    QList<Line> lines;
    double y = 0;
    bool cut = false;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        if (y + line.height() > rect.height() + 0.01 && !lines.isEmpty()) {
            cut = true;
            break;
        }
        lines.append({line.textStart(), line.textLength(), y});
        y += line.height();
    }
    layout.endLayout();

    for (int i = 0; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        QString part = text.mid(line.start, line.length);
        if (i == lines.size() - 1 && cut)
            part = metrics.elidedText(text.mid(line.start).replace(QChar::LineSeparator, QLatin1Char(' ')),
                                      Qt::ElideRight, rect.width());
        while (part.endsWith(QChar::LineSeparator))
            part.chop(1);
        painter.drawText(QRectF(rect.x(), rect.y() + line.y, rect.width(), metrics.height()),
                         int(alignment | Qt::AlignTop | Qt::TextSingleLine), part);
    }
}

} // namespace

void drawText(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font,
              const QColor &colour, Qt::Alignment alignment, Wrap wrap)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    painter.setFont(font);
    painter.setPen(colour);
    if (wrap == Wrap::words) {
        drawWrapped(painter, rect, text, font, alignment);
        return;
    }
    const QFontMetricsF metrics(font, painter.device());
    QString line = text;
    const qsizetype breakAt = line.indexOf(QLatin1Char('\n'));
    if (breakAt >= 0)
        line = line.left(breakAt) + QStringLiteral("…");
    line = metrics.elidedText(line, Qt::ElideRight, rect.width());
    painter.drawText(QRectF(rect.x(), rect.y(), rect.width(), qMax(rect.height(), metrics.height())),
                     int(alignment | Qt::AlignTop | Qt::TextSingleLine), line);
}

double textHeight(const QString &text, const QFont &font, double width)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(withLineBreaks(text), font, const_cast<QPaintDevice *>(measuringDevice()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return height;
}

void fill(QPainter &painter, const QRectF &rect, const QColor &colour)
{
    painter.fillRect(rect, colour);
}

// The rule for a table too wide for its page (portrait reports with
// thumbnails, user fields or looks): every column keeps at least the width
// its usual content needs, and the comment cell never vanishes.
//  1. When the columns and a comment of `commentMinimum` fit, nothing changes
//     and the comment takes what is left.
//  2. Else, when the columns at their minimum widths leave room for that
//     comment, the widest columns give up width first: every column wider
//     than a common ceiling comes down to it (never below its minimum), the
//     ceiling chosen just low enough for the comment.
//  3. Else the comment moves to a line of its own under the cells, across the
//     table, and the columns shrink the same way to fit the line alone.
//  4. When even the minimum widths pass the line, all columns and the text
//     of their cells scale down together.
ColumnFit fitColumns(const QList<double> &widths, const QList<double> &minimums, double available,
                     double commentMinimum)
{
    ColumnFit fit;
    fit.widths = widths;
    double total = 0, floor = 0;
    for (int i = 0; i < widths.size(); ++i) {
        total += widths.at(i);
        floor += qMin(minimums.at(i), widths.at(i));
    }
    if (total + commentMinimum <= available)
        return fit;

    double room = available - commentMinimum;
    if (floor > room) {
        fit.commentBelow = true;
        room = available;
    }
    if (total <= room)
        return fit;
    if (floor <= room) {
        const auto capped = [&](double ceiling) {
            double sum = 0;
            for (int i = 0; i < widths.size(); ++i)
                sum += qMax(qMin(minimums.at(i), widths.at(i)), qMin(widths.at(i), ceiling));
            return sum;
        };
        double low = 0, high = 0;
        for (const double w : widths)
            high = qMax(high, w);
        for (int step = 0; step < 60; ++step) {
            const double middle = (low + high) / 2;
            (capped(middle) > room ? high : low) = middle;
        }
        for (int i = 0; i < widths.size(); ++i)
            fit.widths[i] = qMax(qMin(minimums.at(i), widths.at(i)), qMin(widths.at(i), low));
        return fit;
    }
    fit.fontScale = room / floor;
    for (int i = 0; i < widths.size(); ++i)
        fit.widths[i] = qMin(minimums.at(i), widths.at(i)) * fit.fontScale;
    return fit;
}

} // namespace ravesk::ReportLayout
