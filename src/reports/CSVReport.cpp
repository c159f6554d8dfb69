// The CSV day report: one line per clip of the day, for spreadsheets. The
// header is fixed text; every cell is quoted so semicolons, quotes and line
// breaks inside values never shift a column.
#include "reports/ReportBuilder.h"

#include "model/Fmt.h"
#include "model/Timecode.h"

#include <QStringList>

namespace ravesk::ReportBuilder {

namespace {

QString quoted(QString value)
{
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
    // too: 5" lens becomes "5"" lens".
    value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

QString flagName(ClipFlag flag)
{
    switch (flag) {
    case ClipFlag::none: return QStringLiteral("Aucun");
    case ClipFlag::circled: return QStringLiteral("Cerclée");
    case ClipFlag::rejected: return QStringLiteral("Rejetée");
    }
    // Reached only by a value outside the enumerators; the cell is then empty.
    return {};
}

} // namespace

QString csv(const Project &, const ShootDay &day)
{
    // The 17 names here and the 17 cells built for each clip must stay in the same order, as
    // nothing else ties a value to its column. A day without clips gives this line alone.
    QString out = QStringLiteral(
        "Jour;Bobine;Caméra;Clip;TC début;Durée;Codec;Image;Images/s;Taille (octets);Empreinte;"
        "Algorithme;Note;Repère;Scène;Prise;Commentaire\n");
    const QString tag = dayTag(day);
    for (const CardOffload &card : day.cards) {
        const QString algorithm = displayName(card.algorithm);
        for (const Clip &clip : card.clips) {
            // A missing timecode, codec, resolution or frame rate becomes an empty string rather
            // than being left out, so the later cells keep their columns.
            const QStringList cells = {
                tag,
                card.roll,
                card.camera,
                clip.fileName,
                clip.timecode.value_or(QString()),
                Timecode::duration(clip.duration, clip.fps),
                clip.codec.value_or(QString()),
                clip.resolution().value_or(QString()),
                clip.fps ? Fmt::number(*clip.fps, 3) : QString(),
                QString::number(clip.size),
                clip.hash,
                algorithm,
                QString::number(clip.rating),
                flagName(clip.flag),
                clip.scene,
                clip.take,
                clip.comment,
            };
            QStringList line;
            line.reserve(cells.size());
            for (const QString &cell : cells)
                line.append(quoted(cell));
            // Joining with semicolons is enough because each cell already has its quotes: A001 and
            // an empty camera give "A001";"".
            out += line.join(QLatin1Char(';'));
            out += QLatin1Char('\n');
        }
    }
    return out;
}

} // namespace ravesk::ReportBuilder
