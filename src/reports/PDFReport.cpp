/*
 * Lays the report out into pages and draws them with QPainter, as preview images or as the PDF.
 * `layout` copies the report, has the copy build its blocks and lets a paginator place them; a
 * page is then a list of block indexes, each with its height on the page. `paintPage` draws the
 * header and footer, then runs the draw functions of that page's blocks. `pageImage` and `data`
 * both go through it on devices set to 72 dots per inch, so one set of coordinates in points
 * serves both.
 */
#include "reports/PDFReport.h"

#include "media/PictureMemory.h"
#include "model/Fmt.h"
#include "platform/AppVersion.h"
#include "platform/Clock.h"
#include "reports/ReportError.h"
#include "reports/ReportFonts.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QElapsedTimer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace ravesk {

using ReportFonts::Weight;
using ReportLayout::drawText;
using ReportLayout::fill;

QSizeF PDFReport::pageSize() const
{
    return options.landscape ? QSizeF(842, 595) : QSizeF(595, 842);
}

// With the default margin of 32, this gives 531 points in portrait (595 - 64) and 778 in
// landscape.
double PDFReport::textWidth() const
{
    return pageSize().width() - 2 * margin;
}

QString PDFReport::documentTitle() const
{
    return options.title.isEmpty() ? QStringLiteral("Rapport ") + project.name : options.title;
}

PDFReport::Layout PDFReport::layout(const std::atomic<bool> *stop, const Progress &progress) const
{
    ReportFonts::load();
    Layout result;
    // The draw functions built by `blocks` capture `this`, so they must come from an object that
    // lives as long as they do: this shared copy, not the caller's report.
    result.report = std::make_shared<const PDFReport>(*this);
    // With the default sizes the blocks run from 78 down to 788 in portrait (842 - 32 - 22), or to
    // 541 in landscape.
    ReportLayout::Paginator paginator(margin + headerHeight, pageSize().height() - margin - footerHeight);
    int handed = 0;
    QElapsedTimer sinceHanded;
    const auto grown = [&](const QList<ReportBlock> &blocks) {
        paginator.place(blocks, ReportLayout::Paginator::End::more);
        const int whole = paginator.wholePages();
        // Nothing is handed over without a newly finished page. The first one goes out without
        // waiting and starts the timer, so `handed > 0` has to be tested before `elapsed` is read.
        // Later, a page finished 40 ms after the last handover waits for a later call.
        if (whole == handed || (handed > 0 && sinceHanded.elapsed() < progressIntervalMs))
            return;
        // The blocks are shared, not copied, until this thread adds the next.
        progress({result.report, blocks, paginator.pages().first(whole), false});
        handed = whole;
        sinceHanded.start();
    };
    // The blocks draw through the copy the layout keeps.
    result.blocks = result.report->blocks(stop, progress ? std::function(grown) : nullptr);
    // A stopped layout keeps the blocks built so far but gets no pages, so `paintPage` draws
    // nothing from it.
    if (stop && stop->load())
        return result;
    paginator.place(result.blocks, ReportLayout::Paginator::End::last);
    result.pages = paginator.pages();
    return result;
}

PDFReport::PageHeader PDFReport::pageHeader(const QDateTime &now) const
{
    ReportFonts::load();
    const double m = margin;
    const double W = textWidth();
    PageHeader h;
    h.generated = QStringLiteral("Généré le ") + Fmt::longDate(now) + QStringLiteral(" à ") + Fmt::clock(now);
    const QFontMetricsF metrics(ReportFonts::text(8), ReportLayout::measuringDevice());
    // Rounded up with 2 points to spare, and capped so that the date never reaches into the 70
    // points kept for "Ravesk". In portrait, a date 152 wide starts at 411 and the name runs from
    // 102 to 399. At the cap, the name's width falls to 0.
    const double dateWidth = std::min(W - 70, std::ceil(metrics.horizontalAdvance(h.generated)) + 2);
    h.date = QRectF(m + W - dateWidth, m, dateWidth, 12);
    // The name keeps 12 points clear of the date, whatever their lengths.
    h.name = QRectF(m + 70, m, std::max(0.0, W - 70 - dateWidth - 12), 12);
    return h;
}

void PDFReport::pageChrome(QPainter &painter, int index, int count) const
{
    const double m = margin;
    const double W = textWidth();
    // The footer text starts at 798 in portrait and its rule at 794, both under the 788 where the
    // blocks end; a change to `footerHeight` must keep that gap.
    const double F = pageSize().height() - m - 12;
    const QDateTime now = clock().now();

    const PageHeader header = pageHeader(now);
    drawText(painter, QRectF(m, m, 100, 12), QStringLiteral("Ravesk"), ReportFonts::text(9, Weight::bold), ink);
    drawText(painter, header.name, project.name, ReportFonts::text(9), ink2);
    drawText(painter, header.date, header.generated, ReportFonts::text(8), ink2, Qt::AlignRight);
    fill(painter, QRectF(m, m + 18, W, 0.5), ink);
    fill(painter, QRectF(m, F - 4, W, 0.5), rule);
    drawText(painter, QRectF(m, F, W - 100, 10),
             QStringLiteral("Empreintes ") + displayName(project.algorithm)
                 + QStringLiteral(" · ASC MHL v2 sur chaque destination · ") + appNameAndVersion(),
             ReportFonts::text(7.5), ink2);
    // Without a count (0), the rest of the report is still being laid out.
    const QString of = count > 0 ? QString::number(count) : QStringLiteral("…");
    drawText(painter, QRectF(m + W - 100, F, 100, 10), QStringLiteral("%1 / %2").arg(index + 1).arg(of),
             ReportFonts::mono(8), ink2, Qt::AlignRight);
}

void PDFReport::paintPage(QPainter &painter, const Layout &layout, int index, const std::atomic<bool> *stop)
{
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    if (!layout.report || index < 0 || index >= layout.pages.size() || stopped())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    layout.report->pageChrome(painter, index, layout.complete ? int(layout.pages.size()) : 0);
    for (const auto &[block, y] : layout.pages.at(index)) {
        // Leaves the loop rather than the function, so that the `restore` matching the first
        // `save` still runs.
        if (stopped())
            break;
        const ReportBlock &b = layout.blocks.at(block);
        // A block may have no draw function: the gap after each card only takes up height.
        if (b.draw) {
            // Each block gets its own saved state, so a pen, font or clip it sets does not reach
            // the next block.
            painter.save();
            b.draw(painter, y);
            painter.restore();
        }
    }
    painter.restore();
}

QSize PDFReport::pagePixels(const Layout &layout, double pixelsPerPoint)
{
    const QSizeF size = layout.report ? layout.report->pageSize() : QSizeF(595, 842);
    // Rounded up so that no part of a point is lost: 595 points at 1.5 pixels each give 893
    // pixels, not 892.
    return {qCeil(size.width() * pixelsPerPoint), qCeil(size.height() * pixelsPerPoint)};
}

QImage PDFReport::pageImage(const Layout &layout, int index, double pixelsPerPoint, const std::atomic<bool> *stop,
                            QImage reuse)
{
    QImage image = reusedOrNew(std::move(reuse), pagePixels(layout, pixelsPerPoint), QImage::Format_RGB32);
    // 72 dots per inch: a font of n points is n units high before the scaling,
    // as on the PDF page.
    image.setDevicePixelRatio(1);
    image.setDotsPerMeterX(ReportLayout::dotsPerMeter);
    image.setDotsPerMeterY(ReportLayout::dotsPerMeter);
    // The fill must cover the whole image before drawing, since a reused one still holds its
    // former page.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(pixelsPerPoint, pixelsPerPoint);
    paintPage(painter, layout, index, stop);
    painter.end();
    return image;
}

QByteArray PDFReport::data() const
{
    const Layout pages = layout();

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setTitle(documentTitle());
    writer.setCreator(appNameAndVersion());
    // The device margins are zero because the report's coordinates start at the sheet's corner and
    // already include its own margin.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     options.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer))
        throw ReportError(QStringLiteral("Impossible de préparer le document PDF du rapport."));
    for (int i = 0; i < pages.pages.size(); ++i) {
        // `begin` has already opened the first page, so a new one is asked for only from the
        // second on; otherwise the document would start with a blank page.
        if (i > 0 && !writer.newPage())
            throw ReportError(QStringLiteral("Impossible d'ajouter une page au rapport PDF."));
        paintPage(painter, pages, i);
    }
    // Ending the painter completes the PDF in the buffer, so it must come before the bytes are
    // read; doing it here also lets a failure be thrown.
    if (!painter.end())
        throw ReportError(QStringLiteral("Impossible de terminer le document PDF du rapport."));
    return buffer.data();
}

} // namespace ravesk
