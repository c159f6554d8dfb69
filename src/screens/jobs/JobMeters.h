#pragma once

#include "engine/OffloadProgress.h"
#include "model/CardOffload.h"
#include "model/Enums.h"
#include "model/Project.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace ravesk {

class JobRecord;
class WorkflowRun;

// What the lower half of a run's detail shows for the selected job: live
// meters from the engine's newest progress record, meters rebuilt from the
// card in the library ("historique"), a placeholder, or a summary.
namespace JobMeters {

enum class Body { live, history, placeholder, summary };

// The card is the run's card as the library holds it now, if any.
Body body(const JobRecord &job, const std::optional<CardOffload> &card);
// "En attente de démarrage." while waiting, else "Pas de détail disponible.".
QString placeholder(JobState state);

struct Meter
{
    QString title;
    double fraction = 0; // not clamped: the percentage may read over 100
    QColor color;
};

// The name of a copy on its meter: the destination's label, else the name of
// the destination's folder (the folder itself when no destination of the
// production holds it).
QString destinationName(const QString &path, const Project &project);

// Source read, one meter per destination of the run, and the card re-read
// when the run verifies its source.
QList<Meter> live(const WorkflowRun &run, const OffloadProgress &p, const Project &project);
// The same, counted in files of the card record.
QList<Meter> history(const CardOffload &card, const Project &project);

// The figures beside the meters. While the copy runs, its speed so far,
// said to be live; once it has ended, the one measure of the copy that the
// job line, the journal and the reports show too.
struct Figures
{
    QString speed;     // big figure
    QString second;    // "en direct · reste 00:01:02" / "annulation en cours…" / "en 00:03:00" / "annulé après 00:00:12" / "—"
    QString files;     // "12/40 fichiers" / "40 fichiers · 1,2 Go"
};
// Whether the copy was asked to stop and has not ended yet: from the cancel
// until the engine returns (sealing what it secured), its last live record
// no longer moves, and its speed and time left would stay on screen.
enum class Stopping { no, asked };
Stopping stopping(const WorkflowRun &run, const JobRecord &job);
// The disks of a copy that no longer moves which did not answer when asked,
// by name, and since when the copy has not moved: its speed and time left
// are those of before, and the figures name the disks instead.
struct Silence
{
    QStringList names;
    QDateTime since;
};
// "NAV ne répond pas depuis 14:32:05", "NAV et RAID ne répondent pas depuis …".
QString silenceText(const Silence &silence);
Figures liveFigures(const JobRecord &job, const OffloadProgress &p, Stopping stopping = Stopping::no,
                    const std::optional<Silence> &silence = std::nullopt);
Figures historyFigures(const JobRecord &job, const CardOffload &card);

// The key/value rows of a follow-up job.
struct Row
{
    QString key;
    QString value;
    bool mono = false;
    QColor color;
};
QList<Row> summary(const JobRecord &job);

// The error messages shown under the body: the first 20. A job with more
// says how many more ("… et 5 autre(s) erreur(s)") and shows them all on
// demand.
QStringList shownErrors(const JobRecord &job);
constexpr int maxErrors = 20;
QString moreErrors(qsizetype hidden);
// How many of `lines` error lines are in sight at once, lines of
// `lineHeight` pixels, when the error panel and what lies above it (the file
// list, a summary) share `room` pixels: the panel takes at most half of it,
// never fewer than two lines (or all when there are fewer); the rest scroll.
// The meters and the job lines above keep their own height whatever the
// count.
int errorLinesInSight(qsizetype lines, int room, int lineHeight);
constexpr int minErrorLinesInSight = 2;

} // namespace JobMeters

} // namespace ravesk
