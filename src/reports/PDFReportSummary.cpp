// The opening blocks of the PDF report: title, figures, destinations, notes.
#include "reports/PDFReport.h"

#include "model/Fmt.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportFonts.h"

#include <QFileInfo>
#include <QPainter>

#include <cmath>

namespace ravesk {

using ReportFonts::Weight;
using ReportLayout::drawText;
using ReportLayout::fill;
using ReportLayout::Wrap;

// The pointers lead into the cards held by `days`, so they stay valid only while that list and its
// cards are left unchanged. Order is day by day, then card by card within the day.
QList<const CardOffload *> PDFReport::allCards() const
{
    QList<const CardOffload *> cards;
    for (const ShootDay &day : days) {
        for (const CardOffload &card : day.cards)
            cards.append(&card);
    }
    return cards;
}

// Measures and formats everything first, then hands back blocks whose drawing runs later at the
// `y` it is given. The lambdas copy the locals they use but also capture `this` for the colours,
// so the report must outlive the returned blocks.
QList<ReportBlock> PDFReport::summaryBlocks() const
{
    const double m = margin;
    const double W = textWidth();
    // Empty parts are dropped before joining, so a missing name leaves no stray separator; when
    // all are empty the line is an empty string.
    const auto joined = [](const QStringList &parts) {
        QStringList kept;
        for (const QString &part : parts) {
            if (!part.isEmpty())
                kept << part;
        }
        return kept.join(QStringLiteral("   ·   "));
    };

    // Title block.
    QString title = options.title;
    if (title.isEmpty())
        title = options.scope == ReportScope::project ? QStringLiteral("Rapport de production")
                                                      : QStringLiteral("Rapport de déchargement");
    // Stays empty for a day report without any day, and `joined` then leaves it out of the second
    // line.
    QString covered;
    if (options.scope == ReportScope::project)
        covered = QString::number(days.size()) + QStringLiteral(" jours");
    else if (!days.isEmpty())
        covered = ReportBuilder::dayTag(days.first()) + QStringLiteral(" · ") + Fmt::longDate(days.first().date);
    // The production falls back to the project's name. The prefixes here and on the third line are
    // added only to a filled-in name, otherwise "DIT " alone would count as a part and be printed.
    const QString second = joined({project.production.isEmpty() ? project.name : project.production, covered,
                                   project.ditName.isEmpty() ? QString() : QStringLiteral("DIT ") + project.ditName});
    const QString third = joined({project.director.isEmpty() ? QString() : QStringLiteral("Réal. ") + project.director,
                                  project.dop.isEmpty() ? QString() : QStringLiteral("Image ") + project.dop,
                                  project.location});

    // Figures over every card of the reported days; clips and duration
    // follow the circled-only filter, the cards do not.
    const QList<const CardOffload *> cards = allCards();
    int clipCount = 0, safe = 0;
    qint64 volume = 0;
    double duration = 0;
    for (const CardOffload *card : cards) {
        volume += card->totalBytes;
        if (ReportBuilder::isCardReady(*card, project))
            ++safe;
        for (const Clip &clip : card->clips) {
            if (options.onlyCircled && clip.flag != ClipFlag::circled)
                continue;
            ++clipCount;
            // A clip without a duration still counts in "Clips" but adds nothing to "Durée".
            if (clip.duration)
                duration += *clip.duration;
        }
    }
    struct Figure
    {
        QString label;
        QString value;
        QColor colour;
    };
    // The band below draws these in list order, in six columns. The last value takes the `ok`
    // colour only when there is at least one card and all are ready: 4 of 4 gives `ok`, while 3 of
    // 4 and 0 of 0 both give `warn`.
    const QList<Figure> figures = {
        {QStringLiteral("Cartes"), QString::number(cards.size()), ink},
        {QStringLiteral("Clips"), QString::number(clipCount), ink},
        {QStringLiteral("Volume"), Fmt::byteCount(volume), ink},
        {QStringLiteral("Durée"), Fmt::hms(duration), ink},
        {QStringLiteral("Empreinte"), displayName(project.algorithm), ink},
        {QStringLiteral("Sûres"), QStringLiteral("%1 / %2").arg(safe).arg(cards.size()),
         !cards.isEmpty() && safe == cards.size() ? ok : warn},
    };

    // Destinations line.
    QStringList destinations;
    for (const DestinationConfig &destination : project.destinations) {
        if (!destination.enabled)
            continue;
        // Without a label, the last component of the path stands in: "/Volumes/RAID" is shown as
        // "RAID — /Volumes/RAID".
        const QString label = destination.label.isEmpty() ? QFileInfo(destination.path).fileName() : destination.label;
        destinations << label + QStringLiteral(" — ") + destination.path;
    }
    const QString destinationText =
        QStringLiteral("Destinations : ")
        + (destinations.isEmpty() ? QStringLiteral("—") : destinations.join(QStringLiteral("   |   ")));
    // Measured with the font and width used to draw it below; change one without the other and the
    // wrapped text no longer matches the height reserved for it.
    const double destinationHeight = ReportLayout::textHeight(destinationText, ReportFonts::text(8.5), W);

    QList<ReportBlock> out;
    // The third line ends at 45 + 12 = 57, which leaves 7 units of the 64 as a gap before the
    // figures.
    out.append({64, false, [=, this](QPainter &p, double y) {
                    drawText(p, QRectF(m, y, W, 26), title, ReportFonts::text(20, Weight::bold), ink);
                    drawText(p, QRectF(m, y + 30, W, 14), second, ReportFonts::text(10), ink2);
                    drawText(p, QRectF(m, y + 45, W, 12), third, ReportFonts::text(9), ink2);
                }});
    out.append({50, false, [=, this](QPainter &p, double y) {
                    fill(p, QRectF(m, y, W, 42), band);
                    // The divisor must equal the number of figures, or the columns overrun the
                    // band or leave part of it bare. With W = 540 a column is 90 wide: text starts
                    // 10 in and is 76 wide, leaving 4 before the next column.
                    const double c = W / 6;
                    for (int i = 0; i < figures.size(); ++i) {
                        const Figure &figure = figures.at(i);
                        drawText(p, QRectF(m + c * i + 10, y + 7, c - 14, 10), figure.label.toUpper(),
                                 ReportFonts::text(7, Weight::semibold), ink2);
                        drawText(p, QRectF(m + c * i + 10, y + 19, c - 14, 18), figure.value,
                                 ReportFonts::mono(13, Weight::semibold), figure.colour);
                    }
                }});
    // Rounded up, plus 8 for spacing: a text 21.3 high reserves 30 and is drawn in a rectangle of
    // 23.3.
    out.append({std::ceil(destinationHeight) + 8, false, [=, this](QPainter &p, double y) {
                    drawText(p, QRectF(m, y, W, destinationHeight + 2), destinationText, ReportFonts::text(8.5),
                             ink2, Qt::AlignLeft, Wrap::words);
                }});
    if (!options.notes.isEmpty()) {
        const QString notes = options.notes;
        // W - 16 is also the width the notes are drawn with, and the two must stay equal. For h =
        // 40.5 the block reserves 41 + 24 = 65, the side bar is 54.5 high and the text rectangle
        // ends at 11 + 42.5 = 53.5, within the bar.
        const double h = ReportLayout::textHeight(notes, ReportFonts::text(9.5), W - 16);
        out.append({std::ceil(h) + 24, false, [=, this](QPainter &p, double y) {
                        fill(p, QRectF(m, y, 2, h + 14), warn);
                        drawText(p, QRectF(m + 10, y, 200, 10), QStringLiteral("NOTES"),
                                 ReportFonts::text(7, Weight::semibold), ink2);
                        drawText(p, QRectF(m + 10, y + 11, W - 16, h + 2), notes, ReportFonts::text(9.5), ink,
                                 Qt::AlignLeft, Wrap::words);
                    }});
    }
    // A spacer with an empty drawing callback, which separates the summary from what comes after
    // it.
    out.append({10, false, {}});
    return out;
}

} // namespace ravesk
