#pragma once

#include "model/Project.h"

#include <QDateTime>
#include <QString>

namespace ravesk {

class LibraryStore;

// What the production form shows beside its fields.
namespace ProductionFormModel {

// The one line that signs every ASC MHL and report: "Nom (DIT) · e-mail ·
// téléphone · lieu", the empty parts left out with their separators; the
// advice when the DIT's name is empty (a name of spaces is a name).
QString signature(const Project &project);
// The advice is shown in the warning colour.
bool signatureWarns(const Project &project);

struct DayFacts
{
    QString day;    // "J07", "—"
    QString date;   // "Jeudi 12 Juin 2025", "—"
    QString cards;  // "3", "0"
    QString volume; // the byte count of the day
};
DayFacts dayFacts(const LibraryStore &store);

// "Nouveau jour": the next day, made current.
void newDay(LibraryStore &store, const QDateTime &now);

} // namespace ProductionFormModel

} // namespace ravesk
