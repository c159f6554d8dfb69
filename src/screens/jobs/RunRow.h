#pragma once

#include "model/Enums.h"
#include "screens/jobs/JobsTables.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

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
    // The word, symbol and colour of a run's row: an active run's state, and
    // for a finished run that copied a card, what became of the card where
    // its jobs would say otherwise: a card to review "À revoir" in amber
    // (also when each job ended well), a stopped copy grey "Annulé", never
    // failed; a verified card keeps the run's own look (a follow-up that
    // failed still shows).
    static JobsTables::StateLook look(JobState runState, const std::optional<CardStatus> &card);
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
