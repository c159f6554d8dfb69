/*
 * Turns the current production and day into the texts the form shows, without keeping any state of
 * its own.
 */
#include "screens/settings/ProductionFormModel.h"

#include "model/Fmt.h"
#include "model/LibraryStore.h"

#include <QStringList>

namespace ravesk::ProductionFormModel {

QString signature(const Project &project)
{
    if (project.ditName.isEmpty())
        return QStringLiteral("Renseignez le DIT : il signe chaque MHL et chaque rapport.");
    // A name and a place alone give "Nom (DIT) · Lieu": joining only the parts that were added
    // leaves no doubled separator.
    QStringList parts{project.ditName + QStringLiteral(" (DIT)")};
    for (const QString &part : {project.ditEmail, project.ditPhone, project.location})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" · "));
}

bool signatureWarns(const Project &project)
{
    return project.ditName.isEmpty();
}

DayFacts dayFacts(const LibraryStore &store)
{
    const std::optional<ShootDay> day = store.currentDay();
    if (!day)
        return {QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("0"), Fmt::byteCount(0)};
    // The number is padded with zeros to two digits, not cut: 7 gives "J07" and 100 gives "J100".
    return {QStringLiteral("J%1").arg(day->number, 2, 10, QLatin1Char('0')), Fmt::longDate(day->date),
            QString::number(day->cards.size()), Fmt::byteCount(store.bytesToday())};
}

void newDay(LibraryStore &store, const QDateTime &now)
{
    store.newDay(now);
}

} // namespace ravesk::ProductionFormModel
