#pragma once

#include "engine/OffloadPhase.h"
#include "model/Enums.h"

#include <QColor>
#include <QString>

namespace ravesk::JobsTables {

// How the jobs screen shows a state, for a run (its derived state) and for a
// job (its own).
struct StateLook
{
    QString label;  // "En attente", "En cours", ...
    QString symbol; // named symbol of the icon table
    QColor color;
};
StateLook state(JobState state);

// "Sauvegarde (copie + vérif.)", "Vérification source", ...
QString kindLabel(JobKind kind);
// The symbol at the head of a job line: "arrow.down.doc", "checkmark.shield", ...
QString kindSymbol(JobKind kind);

// A file of a copy as the per-file list shows it.
struct TaskLook
{
    QString label;
    QColor color;
};
// A file of a finished copy that was proven, but on fewer distinct disks
// than the production requires: not secured. Read from the library only,
// never from the engine.
inline constexpr uint8_t shortCode = 0x80;
// A file a cancelled copy never secured and never failed: it was not copied.
// Not an engine code either.
inline constexpr uint8_t notCopiedCode = 0x81;
// A file of a finished copy that failed only because a disk holding it was
// lost, and is proven on n disks among those left: code provenLeftCode + n,
// n from 1 to maxProvenLeft. Read from the library only, never from the engine.
inline constexpr uint8_t provenLeftCode = 0x90;
inline constexpr int maxProvenLeft = 0x6f;
// The look of a raw task code (or shortCode); an unknown code reads as waiting.
TaskLook task(uint8_t code);
// The look of a provenLeftCode file: how many copies it has of the copies
// the card's destinations make ("2/3 copies"), short of the production's
// number or not. Never the look of a secured file: the copy failed.
TaskLook provenLeft(uint8_t code, int destinationCopies, int requiredCopies);
// The code of position `i` in a progress record's states: absent or unknown
// entries are waiting.
uint8_t taskCodeAt(const QList<uint8_t> &states, int i);

// A fraction as a whole percentage: Fmt::percent, the one rule the activity
// pill follows too.
int percent(double fraction);
QString percentText(double fraction);

// The status of a card in the schedule sheet: "En cours", "Vérifiée", ...
QString cardStatusText(CardStatus status);

} // namespace ravesk::JobsTables
