/*
 * Condenses a run and its jobs into plain values, so that a row can be painted, read aloud and
 * compared without touching the run again. of() is the way in: it takes the symbol and colour from
 * look(), adds one pip() per job and fills in the texts. The accessible texts are joined later
 * from those same values.
 */
#include "screens/jobs/RunRow.h"

#include "model/Fmt.h"
#include "screens/jobs/JobsTables.h"
#include "ui/VN.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QStringList>

#include <algorithm>

namespace ravesk {

RunRow::Pip RunRow::pip(const JobRecord &job)
{
    const JobsTables::StateLook look = JobsTables::state(job.state());
    Pip p;
    // The lower bound leaves a visible stub even for a job at zero progress.
    p.fill = std::clamp(job.progress(), pipMinimum, 1.0);
    p.color = look.color;
    p.tooltip = JobsTables::kindLabel(job.kind()) + QStringLiteral(" · ") + look.label;
    return p;
}

bool RunRow::isReadyToFormat(const WorkflowRun &run)
{
    return run.safeToFormat();
}

// While the run is active its own state decides. Once it has ended, the card's verdict comes
// first: a card left incomplete shows an amber triangle whatever the run's state says.
JobsTables::StateLook RunRow::look(JobState runState, const std::optional<CardStatus> &card)
{
    if (isActive(runState) || !card)
        return JobsTables::state(runState);
    switch (*card) {
    case CardStatus::incomplete:
    case CardStatus::interrupted:
        return {JobsTables::cardStatusText(*card), QStringLiteral("exclamationmark.triangle.fill"), VN::amber};
    case CardStatus::cancelled:
        return JobsTables::state(JobState::cancelled);
    case CardStatus::failed:
        return JobsTables::state(JobState::failed);
    case CardStatus::running:
    case CardStatus::verified:
        break;
    }
    return JobsTables::state(runState);
}

RunRow RunRow::of(const WorkflowRun &run)
{
    const JobState s = run.state();
    const JobsTables::StateLook look = RunRow::look(s, run.cardStatus());
    RunRow row;
    row.symbol = look.symbol;
    row.stateColor = look.color;
    row.title = run.title;
    // The dot waits until the run has ended.
    row.unreadDot = run.unread() && !isActive(s);
    row.clock = run.created.isValid() ? Fmt::clock(run.created) : QString();
    for (const JobRecord *job : run.jobs())
        row.pips.append(pip(*job));
    // An active run shows its percentage, an ended one the label of its look.
    row.status = isActive(s) ? JobsTables::percentText(run.progress()) : look.label;
    row.readyToFormat = isReadyToFormat(run);
    return row;
}

QString RunRow::accessibleText() const
{
    QStringList parts{title};
    if (unreadDot)
        parts.append(QStringLiteral("non lue"));
    if (!clock.isEmpty())
        parts.append(clock);
    parts.append(status);
    if (readyToFormat)
        parts.append(readyText());
    return parts.join(QStringLiteral(", "));
}

QString RunRow::accessibleDescription() const
{
    QStringList parts;
    for (const Pip &p : pips)
        parts.append(p.tooltip);
    return parts.join(QStringLiteral(" ; "));
}

} // namespace ravesk
