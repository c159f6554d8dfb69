/*
 * Turns states, job kinds, file codes and card statuses into the texts, symbol names and colors
 * the jobs screen shows, from the arguments alone. A code out of a progress record can pass
 * through taskCodeAt(), which makes absent or unknown entries waiting, before task() gives its
 * look. Codes read from the library skip that step, and those counting proven copies go to
 * provenLeft().
 */
#include "screens/jobs/JobsTables.h"

#include "model/Fmt.h"

#include "ui/VN.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravesk::JobsTables {

StateLook state(JobState s)
{
    // The labels are the model's names of the states.
    switch (s) {
    case JobState::waiting:
        return {displayName(s), QStringLiteral("clock"), VN::text3};
    case JobState::running:
        return {displayName(s), QStringLiteral("play.circle.fill"), VN::sky};
    case JobState::suspended:
        return {displayName(s), QStringLiteral("pause.circle"), VN::amber};
    case JobState::complete:
        return {displayName(s), QStringLiteral("checkmark.circle.fill"), VN::lime};
    case JobState::failed:
        return {displayName(s), QStringLiteral("xmark.octagon.fill"), VN::coral};
    case JobState::cancelled:
        // Same color as waiting, so only the label and symbol tell the two apart.
        return {displayName(s), QStringLiteral("xmark.circle"), VN::text3};
    }
    // Reached only by a value outside the enumeration; with no default above, a compiler that
    // checks switches can point out a state added later.
    return {};
}

QString kindLabel(JobKind kind)
{
    return displayName(kind);
}

QString kindSymbol(JobKind kind)
{
    switch (kind) {
    case JobKind::backup:
        return QStringLiteral("arrow.down.doc");
    case JobKind::sourceVerify:
        return QStringLiteral("checkmark.shield");
    case JobKind::metadata:
        return QStringLiteral("tag");
    case JobKind::transcode:
        return QStringLiteral("film");
    case JobKind::report:
        return QStringLiteral("doc.richtext");
    case JobKind::reverify:
        return QStringLiteral("checkmark.seal");
    case JobKind::copyTo:
        return QStringLiteral("externaldrive.badge.plus");
    }
    return {};
}

TaskLook task(uint8_t code)
{
    // These two codes are not TaskCode values, so they are tested before the switch. A
    // provenLeftCode file has no case here and would read as waiting.
    if (code == shortCode)
        return {QStringLiteral("Copies insuffisantes"), VN::amber};
    if (code == notCopiedCode)
        return {QStringLiteral("Non copié"), VN::text3};
    switch (code) {
    case rawValue(TaskCode::copying):
        return {QStringLiteral("Copie"), VN::sky};
    case rawValue(TaskCode::verifying):
        return {QStringLiteral("Vérification"), VN::violet};
    case rawValue(TaskCode::done):
        return {QStringLiteral("Sécurisé"), VN::lime};
    case rawValue(TaskCode::failed):
        return {QStringLiteral("Échec"), VN::coral};
    case rawValue(TaskCode::skipped):
        return {QStringLiteral("Déjà copié"), VN::text2};
    default:
        return {QStringLiteral("En attente"), VN::text3};
    }
}

TaskLook provenLeft(uint8_t code, int destinationCopies, int requiredCopies)
{
    // Code 0x92 is 2 copies: with 3 destinations and 3 required it gives "2/3 copies" in amber,
    // with 2 required the same text in text2. The larger of the two counts is the total, so 3
    // copies for 2 destinations read "3/3", never "3/2".
    const int copies = code - provenLeftCode;
    return {QString::number(copies) + QLatin1Char('/') + QString::number(std::max(destinationCopies, copies))
                + QStringLiteral(" copies"),
            copies < requiredCopies ? VN::amber : VN::text2};
}

uint8_t taskCodeAt(const QList<uint8_t> &states, int i)
{
    if (i < 0 || i >= states.size())
        return rawValue(TaskCode::waiting);
    const uint8_t c = states.at(i);
    return c <= rawValue(TaskCode::skipped) ? c : rawValue(TaskCode::waiting);
}

int percent(double fraction)
{
    return Fmt::percent(fraction);
}

QString percentText(double fraction)
{
    return Fmt::percentText(fraction);
}

QString cardStatusText(CardStatus status)
{
    switch (status) {
    case CardStatus::running:
        return QStringLiteral("En cours");
    case CardStatus::verified:
        return QStringLiteral("Vérifiée");
    case CardStatus::incomplete:
        return QStringLiteral("À revoir");
    case CardStatus::failed:
        return QStringLiteral("Échec");
    case CardStatus::cancelled:
        return QStringLiteral("Arrêtée");
    case CardStatus::interrupted:
        return QStringLiteral("Interrompue");
    }
    return {};
}

} // namespace ravesk::JobsTables
