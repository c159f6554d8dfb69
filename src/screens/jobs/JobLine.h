#pragma once

#include "screens/jobs/JobMeters.h"
#include "screens/jobs/JobsTables.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace ravesk {

class FileRevealer;
class JobRecord;
class WorkflowCenter;
class WorkflowRun;

// What one job line of a run's detail shows, and what its buttons do. The
// buttons only ask: the job's state changes later, in the workflow center.
struct JobLine
{
    enum class Control { cancel, suspend, resume, relaunch, relaunchWithout, takeUp, reveal };
    struct Button
    {
        Control control;
        QString symbol;
        QString help; // the tooltip, also the accessible name
        bool operator==(const Button &) const = default;
    };

    QString kindSymbol;
    QString title;
    QString stateSymbol;
    QString stateLabel;
    QColor stateColor;
    QString secondLine;       // the detail, else the destinations joined with " · "
    QString counter;          // "12/40"; empty when the job counts no file
    QString speed;            // empty without an average speed above zero
    double progress = 0;
    QList<Button> buttons;    // left to right

    bool operator==(const JobLine &) const = default;

    // What a screen reader says of the line: its title and state
    // ("Sauvegarde, Terminé"), then the second line, counter and speed.
    QString accessibleName() const;
    QString accessibleDescription() const;

    // `firstDestinationExists` is the answer of the last existence check of
    // the first of the job's reveal paths, made away from drawing. While the
    // copy's disks do not answer (`silence`), its second line names them
    // instead of the last speed it reported.
    static JobLine of(const WorkflowRun &run, const JobRecord &job, bool firstDestinationExists,
                      const std::optional<JobMeters::Silence> &silence = std::nullopt);
    // The job's state as its line says it: the card's re-reading that stopped
    // with a failed copy is "Non terminée", not cancelled; else the state's.
    static JobsTables::StateLook stateLook(const WorkflowRun &run, const JobRecord &job);
    static QList<Button> buttonsFor(const WorkflowRun &run, const JobRecord &job, bool firstDestinationExists);

    // The paths the reveal shows, whose first one must exist for the button
    // to be offered. The backup job names its copies by their destination's
    // name, so its paths are the run's target folders; any other job's
    // destinations that are absolute paths are taken as they are.
    static QStringList revealPaths(const WorkflowRun &run, const JobRecord &job);
    // The names of the copies a failed copy could not reach ("NAVETTE_B"),
    // as its line names its destinations.
    static QStringList unreachable(const WorkflowRun &run, const JobRecord &job);

    // Carries out a button: cancel, suspend, resume and relaunch go to the
    // workflow center; the reveal hands every destination path to the
    // revealer.
    static void press(Control control, WorkflowCenter &center, FileRevealer &revealer, WorkflowRun &run,
                      JobRecord &job);

    static constexpr int height = 44;
    static constexpr int progressWidth = 110;
    static constexpr int controlsWidth = 52;
};

} // namespace ravesk
