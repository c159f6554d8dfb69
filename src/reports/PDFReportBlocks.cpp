// The card tables of the PDF report: a header per card, the column headings,
// one row per clip and the optional file list.
#include "reports/PDFReport.h"

#include "model/AppPaths.h"
#include "model/Fmt.h"
#include "model/Timecode.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportFonts.h"
#include "workflow/CardReview.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace ravesk {

using ReportFonts::Weight;
using ReportLayout::drawText;
using ReportLayout::fill;
using ReportLayout::Wrap;

namespace {

const QString dash = QStringLiteral("—");
constexpr double cellSize = 7.5;
constexpr double headingSize = 6.5;
constexpr double thumbnailPlace = 64;
constexpr double commentMinimum = 96;
// The most one column may ask for, in characters of the monospaced cell
// font: a longer cell (a clip name far longer than usual) wraps within it,
// at its word boundaries first.
constexpr int columnCharacters = 28;

QString orDash(const std::optional<QString> &value)
{
    return value && !value->isEmpty() ? *value : dash;
}

QString noteText(const Clip &clip)
{
    QString note = clip.rating >= 1 ? QString(QChar(0x2605)).repeated(clip.rating) : QString();
    // One unit: the rating and its mark never part across lines.
    if (clip.flag == ClipFlag::circled)
        note += QStringLiteral("\u00A0\u25EF");
    else if (clip.flag == ClipFlag::rejected)
        note += QStringLiteral("\u00A0\u2715");
    return note;
}

using ReportBuilder::unbroken;

QString sizeText(qint64 bytes)
{
    return unbroken(Fmt::byteCount(bytes));
}

QString commentText(const Clip &clip)
{
    QStringList fields;
    for (auto it = clip.customFields.cbegin(); it != clip.customFields.cend(); ++it)
        fields << it.key() + QStringLiteral(" : ") + it.value();
    if (fields.isEmpty())
        return clip.comment;
    const QString joined = fields.join(QStringLiteral(" · "));
    return clip.comment.isEmpty() ? joined : clip.comment + QStringLiteral(" · ") + joined;
}

// A thumbnail decoded at three pixels per point of its 58 × 33 pt box (about
// 216 dpi in print) rather than at its stored size: the PDF embeds every
// picture it is given, and a day of hundreds of clips would otherwise carry
// megabytes of pixels nobody sees. A null image when the file is missing or
// unreadable.
QImage thumbnailImage(const QString &path)
{
    QImageReader reader(path);
    const QSize wanted(174, 99);
    const QSize stored = reader.size();
    if (stored.isValid() && stored.width() > wanted.width() && stored.height() > wanted.height())
        reader.setScaledSize(stored.scaled(wanted, Qt::KeepAspectRatioByExpanding));
    return reader.read();
}

// Room a column keeps beside its text: 4 points of gap before the next
// column, and 2 of slack for the difference between measuring and printing.
constexpr double cellPadding = 6;

// The widths a column's content asks for at the normal cell size: its
// widest cell whole on one line (the natural width), and its widest word (the
// least it can wrap to without cutting a word); both hold the heading whole.
struct ContentWidth
{
    double natural = 0;
    double minimum = 0;
    double whole = 0; // the width at which every cell reads on one line
};

// Text the report's own fonts draw whole, with no fallback font whose taller
// lines would change the row's height.
bool inOwnFonts(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x17F || c == QLatin1Char('\n'))
            return false;
    return true;
}

// The widest of `texts`, at least `atLeast`. Measured one by one, the cells
// of a whole production made its layout take seconds; but no text is wider
// than its length times the font's widest glyph, so one that cannot beat the
// widest found is not measured. Text outside the report's own fonts (a
// fallback glyph may be wider) always is.
double widestOf(QStringList texts, const QFontMetricsF &metrics, double atLeast)
{
    texts.removeDuplicates();
    std::sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    const double glyph = metrics.maxWidth();
    double widest = atLeast;
    for (const QString &text : std::as_const(texts))
        if (text.size() * glyph > widest || !inOwnFonts(text))
            widest = qMax(widest, metrics.horizontalAdvance(text));
    return widest;
}

ContentWidth contentWidth(const QString &title, const QStringList &cells, bool mono, double widest)
{
    QPaintDevice *device = const_cast<QPaintDevice *>(ReportLayout::measuringDevice());
    const QFontMetricsF cell(mono ? ReportFonts::mono(cellSize) : ReportFonts::text(cellSize), device);
    const QFontMetricsF heading(ReportFonts::text(headingSize, Weight::semibold), device);
    const double titleWidth = heading.horizontalAdvance(title.toUpper());
    // A cell of one word is its own widest word: measured once for both
    // widths, it is half the work in a column of clip names or timecodes.
    QStringList oneWord, severalWords, words;
    for (const QString &text : cells) {
        if (text.contains(QLatin1Char(' '))) {
            severalWords << text;
            words += text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        } else {
            oneWord << text;
        }
    }
    const double oneWordWidest = widestOf(oneWord, cell, titleWidth);
    const ContentWidth width{widestOf(severalWords, cell, oneWordWidest), widestOf(words, cell, oneWordWidest)};
    const double natural = qMin(std::ceil(width.natural) + cellPadding, qMax(widest, titleWidth + cellPadding));
    return {natural, qMin(std::ceil(width.minimum) + cellPadding, natural), std::ceil(width.natural) + cellPadding};
}

// The height one line of `font` takes; asked for every row, laid out once per
// font and thread.
double lineHeight(const QFont &font)
{
    thread_local QHash<QString, double> heights;
    const QString key = font.key();
    const auto known = heights.constFind(key);
    if (known != heights.constEnd())
        return *known;
    const double height = ReportLayout::textHeight(QStringLiteral("X"), font, 1000);
    heights.insert(key, height);
    return height;
}

// A font with what measuring its cells needs, made once per row rather than
// once per cell: a whole production is tens of thousands of rows.
struct CellFont
{
    explicit CellFont(const QFont &f)
        : font(f)
        , metrics(f, const_cast<QPaintDevice *>(ReportLayout::measuringDevice()))
        , line(lineHeight(f))
    {
    }
    QFont font;
    QFontMetricsF metrics;
    double line;
};

// How much taller than one line `text` is once wrapped over `width`.
double extraHeight(const QString &text, const CellFont &font, double width)
{
    if (text.isEmpty())
        return 0;
    // One line that fits with room to spare needs no layout: by far the
    // common cell, and a layout per cell made a large report's first page
    // wait seconds.
    if (inOwnFonts(text) && font.metrics.horizontalAdvance(text) <= width - 0.5)
        return 0;
    return qMax(0.0, ReportLayout::textHeight(text, font.font, width) - font.line);
}

} // namespace

PDFReport::Table PDFReport::table() const
{
    struct Spec
    {
        Column column;
        QString sample; // typical widest content, measured when no clip is shown
    };
    QList<Spec> specs = {
        {{QStringLiteral("Clip"), 120, true, [](const Clip &c) -> QString { return c.fileName; }},
         QStringLiteral("A001C001_250101")},
        {{QStringLiteral("TC début"), 72, true, [](const Clip &c) -> QString { return orDash(c.timecode); }},
         QStringLiteral("00:00:00:00")},
        {{QStringLiteral("Durée"), 62, true, [](const Clip &c) -> QString { return Timecode::duration(c.duration, c.fps); }},
         QStringLiteral("00:00:00:00")},
        {{QStringLiteral("Codec"), 78, false, [](const Clip &c) -> QString { return orDash(c.codec); }},
         QStringLiteral("ProRes 422 HQ")},
        {{QStringLiteral("Image"), 64, true, [](const Clip &c) -> QString { return c.resolution().value_or(dash); }},
         QStringLiteral("4096×2160")},
        {{QStringLiteral("i/s"), 36, true,
          [](const Clip &c) -> QString { return c.fps ? Fmt::number(*c.fps, 3) : dash; }},
         QStringLiteral("23,976")},
        {{QStringLiteral("Taille"), 54, true, [](const Clip &c) -> QString { return sizeText(c.size); }},
         QStringLiteral("99,9\u00A0Mo")},
        {{QStringLiteral("Copies"), 40, true, [](const Clip &c) -> QString { return QString::number(c.verifiedCopies); }},
         QStringLiteral("2")},
    };
    if (options.userFields) {
        specs.append({{QStringLiteral("Séq/Pl/Pr"), 66, true,
                       [](const Clip &c) -> QString {
                           const QString none = QStringLiteral("–");
                           return (c.scene.isEmpty() ? none : c.scene) + QLatin1Char('/')
                                + (c.shot.isEmpty() ? none : c.shot) + QLatin1Char('/')
                                + (c.take.isEmpty() ? none : c.take);
                       }},
                      QStringLiteral("12A/3/12")});
        specs.append({{QStringLiteral("Note"), 38, false, noteText}, QStringLiteral("★★★★★\u00A0◯")});
    }
    if (options.looks) {
        // The first look of an identifier wins when two share one.
        QHash<QUuid, QString> lookNames;
        for (const Look &look : project.looks) {
            if (!lookNames.contains(look.id))
                lookNames.insert(look.id, look.name);
        }
        specs.append({{QStringLiteral("Look"), 60, false,
                       [lookNames](const Clip &c) -> QString {
                           if (c.cdl)
                               return QStringLiteral("CDL");
                           if (c.lookID)
                               return lookNames.value(*c.lookID);
                           return QString();
                       }},
                      QStringLiteral("Look 01")});
    }

    Table table;
    table.x0 = margin + 4 + (options.thumbnails ? thumbnailPlace : 0);
    for (const Spec &spec : specs)
        table.columns.append(spec.column);

    // Every column is as wide as its widest cell among the clips shown, so
    // that each cell reads whole on one line; the comment takes the room
    // left. When the line is too short, columns give up width down to their
    // widest word (their cells then wrap between words), the comment moves
    // under the cells, and only then does everything scale down.
    QList<const Clip *> shown;
    for (const ShootDay &day : days)
        for (const CardOffload &card : day.cards)
            for (const Clip &clip : card.clips)
                if (!options.onlyCircled || clip.flag == ClipFlag::circled)
                    shown.append(&clip);
    const double available = margin + textWidth() - table.x0;
    const double widest = QFontMetricsF(ReportFonts::mono(cellSize), const_cast<QPaintDevice *>(ReportLayout::measuringDevice()))
                              .horizontalAdvance(QString(columnCharacters, QLatin1Char('M')))
                          + cellPadding;
    QList<double> widths, minimums, wholes;
    for (const Spec &spec : specs) {
        QStringList cells;
        for (const Clip *clip : std::as_const(shown))
            cells << spec.column.value(*clip);
        if (cells.isEmpty())
            cells << spec.sample;
        const ContentWidth width = contentWidth(spec.column.title, cells, spec.column.mono, widest);
        widths << width.natural;
        minimums << width.minimum;
        wholes << width.whole;
    }
    const ReportLayout::ColumnFit fit = ReportLayout::fitColumns(widths, minimums, available, commentMinimum);
    for (int i = 0; i < table.columns.size(); ++i) {
        table.columns[i].width = fit.widths.at(i);
        table.columns[i].onOneLine = fit.fontScale == 1 && fit.widths.at(i) >= wholes.at(i);
    }
    table.fontScale = fit.fontScale;
    table.commentBelow = fit.commentBelow;

    table.rowHeight = options.thumbnails ? 40 : (options.checksums ? 24 : 15);
    if (table.commentBelow && !options.thumbnails)
        table.rowHeight += 11;
    return table;
}

ReportBlock PDFReport::cardHeader(const CardOffload &card, const ShootDay &day) const
{
    const double m = margin;
    const double W = textWidth();
    QColor status;
    switch (card.status) {
    case CardStatus::verified: status = ok; break;
    case CardStatus::running: status = warn; break;
    default: status = bad; break;
    }

    // Each item of the information line reads whole: where the line is too
    // long for the page (portrait), it wraps between items and the header
    // grows, so the end time is never cut off.
    QStringList info;
    info << card.volumeName;
    if (!card.cameraKind.isEmpty())
        info << card.cameraKind;
    if (days.size() >= 2)
        info << ReportBuilder::dayTag(day);
    info << QString::number(card.clips.size()) + QStringLiteral(" clips · ") + Fmt::byteCount(card.totalBytes);
    // The duration and the speed the backup measured, as the jobs screen
    // and the journal tell them; a copy that read nothing has no speed.
    const std::optional<double> duration = ReportBuilder::copyDuration(project, card);
    const std::optional<double> speed = ReportBuilder::copySpeed(project, card);
    if (duration && *duration >= 0)
        info << Fmt::elapsed(duration) + (speed ? QStringLiteral(" · ") + Fmt::speed(*speed) : QString());
    else if (speed)
        info << Fmt::speed(*speed);
    info << Fmt::time(card.started) + QStringLiteral(" → ") + Fmt::time(card.finished);
    for (QString &item : info)
        item = unbroken(item);

    const QString name = card.camera + QStringLiteral(" · ") + card.roll;
    const QString infoLine = info.join(QStringLiteral("\u00A0\u00A0\u00A0·   "));
    const QFont infoFont = ReportFonts::text(8.5);
    const double infoWidth = W - 260;
    const double oneLine = ReportLayout::textHeight(QStringLiteral("X"), infoFont, infoWidth);
    const double infoExtra = std::max(0.0, ReportLayout::textHeight(infoLine, infoFont, infoWidth) - oneLine);
    const QString badge = ReportBuilder::statusLabel(card.status).toUpper() + QStringLiteral(" · ")
                        + QString::number(card.copies()) + QStringLiteral(" copie(s)");
    // What the card says of itself is read from its proofs, by the rule.
    const QStringList cardLines =
        CardReview::lines(card, project.requiredCopies, CardReview::destinationNames(card, project));
    const QString problems = (cardLines + card.warnings).mid(0, 2).join(QStringLiteral(" · "));
    const QColor problemColour = cardLines.isEmpty() ? warn : bad;

    return {34 + std::ceil(infoExtra), true, [=, this](QPainter &p, double y) {
                fill(p, QRectF(m, y, W, 0.5), ink);
                drawText(p, QRectF(m, y + 6, 140, 16), name, ReportFonts::mono(12, Weight::bold), ink);
                drawText(p, QRectF(m + 140, y + 8, infoWidth, 12 + infoExtra), infoLine, infoFont, ink2,
                         Qt::AlignLeft, Wrap::words);
                drawText(p, QRectF(m + W - 160, y + 8, 160, 12), badge, ReportFonts::text(8, Weight::bold),
                         status, Qt::AlignRight);
                if (!problems.isEmpty())
                    drawText(p, QRectF(m + 140, y + 20 + infoExtra, W - 140, 10), problems, ReportFonts::text(7.5),
                             problemColour);
            }};
}

ReportBlock PDFReport::tableHeader(const Table &table) const
{
    const double m = margin;
    const double W = textWidth();
    return {16, true, [=, this](QPainter &p, double y) {
                fill(p, QRectF(m, y, W, 14), band);
                const QFont font = ReportFonts::text(headingSize * table.fontScale, Weight::semibold);
                double x = table.x0;
                for (const Column &column : table.columns) {
                    drawText(p, QRectF(x, y + 3, column.width - 4, 9), column.title.toUpper(), font, ink2);
                    x += column.width;
                }
                // A comment on its own line under the cells has no heading
                // unless the line keeps room for one.
                if (m + W - x >= 40)
                    drawText(p, QRectF(x, y + 3, m + W - x, 9), QStringLiteral("COMMENTAIRE"), font, ink2);
            }};
}

ReportBlock PDFReport::clipRow(const Clip &clip, const CardOffload &card, const Table &table) const
{
    const double m = margin;
    const double W = textWidth();
    const bool thumbnails = options.thumbnails;
    const bool checksums = options.checksums && !clip.hash.isEmpty();
    QString thumbnailPath;
    if (thumbnails && clip.thumbnail)
        thumbnailPath = QDir(AppPaths::thumbnails()).filePath(*clip.thumbnail);

    QStringList cells;
    for (const Column &column : table.columns)
        cells << column.value(clip);
    const QColor copiesColour = clip.verifiedCopies >= project.requiredCopies ? ok : warn;
    const QString comment = commentText(clip);
    const QString hashLine = displayName(card.algorithm) + QLatin1Char(' ') + clip.hash;

    // No cell is ever cut: a cell wraps between words within its column, the
    // comment wraps over the room it has, and the row grows by the lines
    // they add.
    const QFont text = ReportFonts::text(cellSize * table.fontScale);
    const QFont mono = ReportFonts::mono(cellSize * table.fontScale);
    const QFont commentFont = ReportFonts::text(cellSize * table.fontScale);
    const CellFont textCells(text);
    const CellFont monoCells(mono);
    double cellsExtra = 0;
    double right = table.x0;
    for (int i = 0; i < table.columns.size(); ++i) {
        const Column &column = table.columns.at(i);
        // A column as wide as its widest cell wraps none of them.
        if (!column.onOneLine || !inOwnFonts(cells.at(i)))
            cellsExtra = qMax(cellsExtra, extraHeight(cells.at(i), column.mono ? monoCells : textCells, column.width - 4));
        right += column.width;
    }
    const double commentWidth = table.commentBelow ? m + W - table.x0 : m + W - right;
    const double commentHeight = comment.isEmpty() ? 0 : textCells.line + extraHeight(comment, textCells, commentWidth);
    // Room the comment has before the row grows: three lines beside a
    // thumbnail, what is left under the cells beside it, else one line.
    const double commentRoom = !thumbnails          ? textCells.line
                               : !table.commentBelow ? 30
                                                     : (checksums ? 11 : 22);
    const double commentExtra = qMax(0.0, commentHeight - commentRoom);
    if (!table.commentBelow)
        cellsExtra = qMax(cellsExtra, commentExtra);
    const double h = table.rowHeight + cellsExtra + (table.commentBelow ? commentExtra : 0);

    return {h, false, [=, this](QPainter &p, double y) {
                if (thumbnails) {
                    const QRectF box(m + 2, y + 3, 58, 33);
                    fill(p, box, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
                    if (!thumbnailPath.isEmpty()) {
                        const QImage image = thumbnailImage(thumbnailPath);
                        if (!image.isNull())
                            p.drawImage(box, image);
                    }
                }
                double x = table.x0;
                for (int i = 0; i < table.columns.size(); ++i) {
                    const Column &column = table.columns.at(i);
                    const QColor colour = column.title == QLatin1String("Copies") ? copiesColour : ink;
                    // Down to the row's end: what was measured to fit is
                    // never cut for a difference in the printed metrics.
                    drawText(p, QRectF(x, y + 4, column.width - 4, h - 5), cells.at(i),
                             column.mono ? mono : text, colour, Qt::AlignLeft, Wrap::words);
                    x += column.width;
                }
                const double below = y + cellsExtra;
                if (!table.commentBelow) {
                    drawText(p, QRectF(x, y + 4, commentWidth, h - 5), comment, commentFont, ink2,
                             Qt::AlignLeft, Wrap::words);
                } else {
                    const double top = thumbnails ? (checksums ? below + 26 : below + 15)
                                                  : below + (options.checksums ? 25 : 15);
                    drawText(p, QRectF(table.x0, top, commentWidth, y + h - 1 - top), comment, commentFont, ink2,
                             Qt::AlignLeft, Wrap::words);
                }
                if (checksums)
                    drawText(p, QRectF(table.x0, below + 15, m + W - table.x0, 9), hashLine, ReportFonts::mono(6.5),
                             ink2);
                fill(p, QRectF(m, y + h - 0.5, W, 0.5), rule);
            }};
}

QList<ReportBlock> PDFReport::fileBlocks(const CardOffload &card) const
{
    const double m = margin;
    const double W = textWidth();
    QList<ReportBlock> out;
    const QString heading = QStringLiteral("FICHIERS · ") + QString::number(card.files.size());
    out.append({14, true, [=, this](QPainter &p, double y) {
                    drawText(p, QRectF(m, y + 3, 200, 9), heading, ReportFonts::text(6.5, Weight::semibold), ink2);
                }});
    for (const OffloadedFile &file : card.files) {
        const QString path = file.relativePath;
        const QString size = sizeText(file.size);
        const QString hash = file.hash;
        const QColor pathColour = file.status == FileStatus::failed ? bad : ink2;
        out.append({10, false, [=, this](QPainter &p, double y) {
                        const QFont font = ReportFonts::mono(6.5);
                        drawText(p, QRectF(m + 4, y, W / 2, 9), path, font, pathColour);
                        drawText(p, QRectF(m + W / 2, y, 60, 9), size, font, ink2, Qt::AlignRight);
                        drawText(p, QRectF(m + W / 2 + 70, y, W / 2 - 70, 9), hash, font, ink2);
                    }});
    }
    return out;
}

QList<ReportBlock> PDFReport::blocks(const std::atomic<bool> *stop,
                                     const std::function<void(const QList<ReportBlock> &)> &grown) const
{
    QList<ReportBlock> out = summaryBlocks();
    const Table layoutTable = table();
    for (const ShootDay &day : days) {
        for (const CardOffload &card : day.cards) {
            QList<const Clip *> clips;
            for (const Clip &clip : card.clips) {
                if (!options.onlyCircled || clip.flag == ClipFlag::circled)
                    clips.append(&clip);
            }
            if (options.onlyCircled && clips.isEmpty())
                continue;
            out.append(cardHeader(card, day));
            out.append(tableHeader(layoutTable));
            for (const Clip *clip : clips) {
                if (stop && stop->load())
                    return out;
                out.append(clipRow(*clip, card, layoutTable));
                if (grown)
                    grown(out);
            }
            if (options.fileList)
                out.append(fileBlocks(card));
            out.append({12, false, {}});
            if (grown)
                grown(out);
        }
    }
    return out;
}

} // namespace ravesk
