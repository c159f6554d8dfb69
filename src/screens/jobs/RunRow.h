#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

namespace ravesk {

class JobRecord;
class WorkflowRun;

// What one row of the run list shows, read from a run and its jobs.
struct RunRow
{
    struct Pip
    {
        double fill = 0;  // share of the track filled: the job's progress, at least 0.08, at most 1
        QColor color;     // the job's state colour
        QString tooltip;  // "Transcodage · En attente"
        bool operator==(const Pip &) const = default;
    };

    QString symbol;       // the derived state's symbol
    QColor stateColor;
    QString title;
    bool unreadDot = false;   // unread and finished
    QString clock;            // start time, "HH:mm:ss"
    QList<Pip> pips;          // one per job, in list order
    QString status;           // "42 %" while active, the state's label otherwise
    bool readyToFormat = false;

    bool operator==(const RunRow &) const = default;

    static RunRow of(const WorkflowRun &run);
    // What a screen reader says of the row: every text it shows, in reading
    // order ("A001, non lue, 14:02:11, Terminé, Carte prête à formater"),
    // and the pips' tooltips as its description.
    QString accessibleText() const;
    QString accessibleDescription() const;
    static QString readyText() { return QStringLiteral("Carte prête à formater"); }
    // The rule behind the ready-to-format line, without the rest of the row.
    static bool isReadyToFormat(const WorkflowRun &run);
    static Pip pip(const JobRecord &job);

    static constexpr double pipMinimum = 0.08;
    static constexpr int pipWidth = 34;
    static constexpr int pipHeight = 5;
};

} // namespace ravesk
