#pragma once

#include "model/Clip.h"
#include "model/Project.h"
#include "model/ReportOptions.h"
#include "model/ShootDay.h"
#include "reports/ReportLayout.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QPainter;

namespace ravesk {

// The paginated A4 report of one day or of a whole production: a summary,
// then for each card its header, its clip table and optionally its file
// list, with the same header and footer on every page. The pages are drawn
// with QPainter on any device whose unit is one point: the PDF file, or
// images for a preview that shows exactly the pages the file will hold.
struct PDFReport
{
    Project project;
    QList<ShootDay> days; // in report order
    ReportOptions options;
    double margin = 32;
    double headerHeight = 46;
    double footerHeight = 22;
    QColor ink = QColor::fromRgbF(0.10f, 0.10f, 0.10f);
    QColor ink2 = QColor::fromRgbF(0.38f, 0.38f, 0.38f);
    QColor rule = QColor::fromRgbF(0.85f, 0.85f, 0.85f);
    QColor band = QColor::fromRgbF(0.95f, 0.95f, 0.95f);
    QColor ok = QColor::fromRgbF(0.18f, 0.55f, 0.24f);
    QColor warn = QColor::fromRgbF(0.85f, 0.45f, 0.05f);
    QColor bad = QColor::fromRgbF(0.78f, 0.16f, 0.12f);

    // The blocks of the document and the pages they were laid on. Holds its
    // own copy of the report, so it outlives the record it came from.
    struct Layout
    {
        std::shared_ptr<const PDFReport> report;
        QList<ReportBlock> blocks;
        QList<ReportLayout::Page> pages;
        // False for the first pages handed over while the rest is still
        // being laid out: each of them is as the whole layout has it, but
        // their number is not the report's, and the footers do not say it.
        bool complete = true;
    };

    // A4 in points, 595 × 842, or 842 × 595 in landscape.
    QSizeF pageSize() const;
    // The page width less both margins.
    double textWidth() const;

    // With `stop`, the layout gives up between two rows once it is raised;
    // what it returns then is incomplete and good for nothing. With
    // `progress`, the pages are handed over as they are laid out, on the
    // laying thread: the first as soon as it is whole, then the pages whole
    // by then about every `progressIntervalMs`; never the whole report, which
    // is what the layout returns.
    using Progress = std::function<void(const Layout &)>;
    static constexpr int progressIntervalMs = 100;
    Layout layout(const std::atomic<bool> *stop = nullptr, const Progress &progress = {}) const;
    int pageCount() const { return int(layout().pages.size()); }

    // Draws page `index` of `layout`, chrome included, with `painter` in
    // points and the origin at the page's top-left corner. The footer of a
    // layout not complete says "n / …". With `stop`, the drawing gives up
    // between two blocks once it is raised (nothing at all when it is raised
    // already); the page is then unfinished and good for nothing.
    static void paintPage(QPainter &painter, const Layout &layout, int index,
                          const std::atomic<bool> *stop = nullptr);

    // A page's size in pixels at `pixelsPerPoint` pixels for each point.
    static QSize pagePixels(const Layout &layout, double pixelsPerPoint);

    // The page as an image, `pixelsPerPoint` pixels for each point, on white.
    // `reuse`, when it is an image of the page's size and format held by no
    // one else, is drawn over instead of a new one: its memory is written
    // already, where a new image's is faulted in page by page as it fills.
    static QImage pageImage(const Layout &layout, int index, double pixelsPerPoint = 1.0,
                            const std::atomic<bool> *stop = nullptr, QImage reuse = {});

    // The whole PDF document; throws ReportError when it cannot be drawn.
    QByteArray data() const;

    // The title shown in the document's information and its title block.
    QString documentTitle() const;

    // The top line of every page: the production's name between "Ravesk"
    // and the date of generation, never under it, shortened with "…" when
    // it is too long. Rectangles in points on the page.
    struct PageHeader
    {
        QString generated; // "Généré le …"
        QRectF name;
        QRectF date;
    };
    PageHeader pageHeader(const QDateTime &now) const;

    // How the clip table sits on the page (same for every card).
    struct Column
    {
        QString title;
        double width = 0;
        bool mono = false;
        std::function<QString(const Clip &)> value;
        bool onOneLine = false; // every cell of the clips shown fits it whole
    };
    struct Table
    {
        QList<Column> columns;
        double x0 = 0;          // left of the first column
        double fontScale = 1;   // cell text scale, below 1 only when squeezed
        bool commentBelow = false;
        double rowHeight = 15;
    };
    Table table() const;

private:
    // `grown`, when given, sees the list after each row and each card.
    QList<ReportBlock> blocks(const std::atomic<bool> *stop,
                              const std::function<void(const QList<ReportBlock> &)> &grown) const;
    QList<ReportBlock> summaryBlocks() const;
    QList<const CardOffload *> allCards() const;
    ReportBlock cardHeader(const CardOffload &card, const ShootDay &day) const;
    ReportBlock tableHeader(const Table &table) const;
    ReportBlock clipRow(const Clip &clip, const CardOffload &card, const Table &table) const;
    QList<ReportBlock> fileBlocks(const CardOffload &card) const;
    void pageChrome(QPainter &painter, int index, int count) const;
};

} // namespace ravesk
