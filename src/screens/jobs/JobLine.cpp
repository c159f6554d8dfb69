#include "screens/jobs/JobLine.h"

#include "model/Fmt.h"
#include "platform/FileRevealer.h"
#include "screens/jobs/JobsTables.h"
#include "ui/VN.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QDir>

namespace ravesk {

namespace {

// What "Relancer" does for a job of that kind: the copy and the source's
// reading go on after the last file secured, the others start again.
QString relaunchHelp(JobKind kind)
{
    switch (kind) {
    case JobKind::backup:
        break;
    case JobKind::sourceVerify:
        return QStringLiteral("Relancer la vérification de la source (reprend après le dernier fichier sécurisé)");
    case JobKind::metadata:
        return QStringLiteral("Relancer l'extraction des métadonnées");
    case JobKind::transcode:
        return QStringLiteral("Relancer les proxys");
    case JobKind::report:
        return QStringLiteral("Relancer le rapport");
    case JobKind::reverify:
        return QStringLiteral("Relancer la relecture des copies");
    case JobKind::copyTo:
        return QStringLiteral("Relancer la copie supplémentaire");
    }
    return QStringLiteral("Relancer (reprend après le dernier fichier sécurisé)");
}

JobLine::Button button(JobLine::Control c, JobKind kind = JobKind::backup)
{
    switch (c) {
    case JobLine::Control::cancel:
        return {c, QStringLiteral("stop.fill"), QStringLiteral("Annuler")};
    case JobLine::Control::suspend:
        return {c, QStringLiteral("pause.fill"), QStringLiteral("Suspendre (après le fichier en cours)")};
    case JobLine::Control::resume:
        return {c, QStringLiteral("play.fill"), QStringLiteral("Reprendre")};
    case JobLine::Control::relaunch:
        return {c, QStringLiteral("arrow.clockwise"), relaunchHelp(kind)};
    case JobLine::Control::takeUp:
        return {c, QStringLiteral("arrow.clockwise"),
                QStringLiteral("Reprendre (poursuit la copie de la carte après le dernier fichier sécurisé)")};
    case JobLine::Control::reveal:
        return {c, QStringLiteral("magnifyingglass"), QStringLiteral("Afficher dans le gestionnaire de fichiers")};
    case JobLine::Control::relaunchWithout:
        // Its help names the disks left out, known only from the run: it is
        // built where they are (buttonsFor), never here.
        break;
    }
    return {};
}

} // namespace

// A copy whose card is not ready to format, ended: something is left to do
// on the card (a file, a copy, a seal), and the copy can be taken up.
static bool cardUnfinished(const WorkflowRun &run, const JobRecord &job)
{
    return job.kind() == JobKind::backup && !isActive(job.state()) && !run.safeToFormat() && run.cardStatus()
           && *run.cardStatus() != CardStatus::running;
}

QList<JobLine::Button> JobLine::buttonsFor(const WorkflowRun &run, const JobRecord &job, bool firstDestinationExists)
{
    // A run rebuilt from the history has no engine attempt to go on from: its
    // card's copy is taken up anew ("Reprendre").
    if (run.archived && cardUnfinished(run, job))
        return {button(Control::takeUp)};
    switch (job.state()) {
    case JobState::waiting:
        return {button(Control::cancel)};
    case JobState::running:
        return {button(Control::suspend), button(Control::cancel)};
    case JobState::suspended:
        return {button(Control::resume), button(Control::cancel)};
    case JobState::complete: {
        QList<Button> out;
        // Every file copied, yet the card is not ready (a destination left
        // unsealed, a copy short): "Relancer" finishes it.
        if (!run.archived && cardUnfinished(run, job))
            out.append(button(Control::relaunch));
        if (!revealPaths(run, job).isEmpty() && firstDestinationExists)
            out.append(button(Control::reveal));
        return out;
    }
    case JobState::failed:
    case JobState::cancelled: {
        // A run rebuilt from the history has no engine attempt to go on from.
        if (run.archived)
            return {};
        QList<Button> out{button(Control::relaunch, job.kind())};
        // A disk gone: the copy may go on on the others.
        if (const QStringList gone = unreachable(run, job); !gone.isEmpty())
            out.append({Control::relaunchWithout, QStringLiteral("arrow.turn.down.right"),
                        WorkflowCenter::withoutLabel(QStringLiteral("Relancer"), gone)});
        return out;
    }
    }
    return {};
}

JobsTables::StateLook JobLine::stateLook(const WorkflowRun &run, const JobRecord &job)
{
    // The card's re-reading stops with a copy that failed: nobody cancelled
    // it, it did not run to its end.
    const JobRecord *backup = run.backup();
    if (job.kind() == JobKind::sourceVerify && job.state() == JobState::cancelled && backup
        && backup->state() == JobState::failed)
        return {QStringLiteral("Non terminée"), QStringLiteral("xmark.circle"), VN::text3};
    return JobsTables::state(job.state());
}

JobLine JobLine::of(const WorkflowRun &run, const JobRecord &job, bool firstDestinationExists,
                    const std::optional<JobMeters::Silence> &silence)
{
    const JobsTables::StateLook look = stateLook(run, job);
    JobLine line;
    line.kindSymbol = JobsTables::kindSymbol(job.kind());
    line.title = job.title();
    line.stateSymbol = look.symbol;
    line.stateLabel = look.label;
    line.stateColor = look.color;
    line.secondLine = job.detail().isEmpty() ? job.destinations().join(QStringLiteral(" · ")) : job.detail();
    if (silence && !silence->names.isEmpty() && isActive(job.state()))
        line.secondLine = JobMeters::silenceText(*silence);
    if (job.total() >= 1)
        line.counter = QString::number(job.done()) + QLatin1Char('/') + QString::number(job.total());
    if (const std::optional<double> s = job.averageSpeed(); s && *s > 0)
        line.speed = Fmt::speed(*s);
    line.progress = job.progress();
    line.buttons = buttonsFor(run, job, firstDestinationExists);
    return line;
}

QStringList JobLine::unreachable(const WorkflowRun &run, const JobRecord &job)
{
    QStringList out;
    if (job.kind() != JobKind::backup)
        return out;
    for (int index : run.unreachable)
        if (index >= 0 && index < job.destinations().size())
            out.append(job.destinations().at(index));
    return out;
}

QStringList JobLine::revealPaths(const WorkflowRun &run, const JobRecord &job)
{
    QStringList out;
    if (job.kind() == JobKind::backup) {
        for (const QUrl &u : run.destinations)
            out.append(u.toLocalFile());
        return out;
    }
    for (const QString &d : job.destinations())
        if (QDir::isAbsolutePath(d))
            out.append(d);
    return out;
}

void JobLine::press(Control control, WorkflowCenter &center, FileRevealer &revealer, WorkflowRun &run, JobRecord &job)
{
    switch (control) {
    case Control::cancel:
        center.abort(&run, &job);
        break;
    case Control::suspend:
        center.suspend(&run, &job);
        break;
    case Control::resume:
        center.resume(&run, &job);
        break;
    case Control::relaunch:
        center.requeue(&run, &job);
        break;
    case Control::relaunchWithout:
        center.relaunchWithout(&run, run.unreachable);
        break;
    case Control::takeUp:
        center.takeUpWhereItWas(run.cardID);
        break;
    case Control::reveal:
        revealer.reveal(revealPaths(run, job));
        break;
    }
}

QString JobLine::accessibleName() const
{
    return title + QStringLiteral(", ") + stateLabel;
}

QString JobLine::accessibleDescription() const
{
    QStringList parts;
    for (const QString &part : {secondLine, counter, speed})
        if (!part.isEmpty())
            parts.append(part);
    return parts.join(QStringLiteral(" · "));
}

} // namespace ravesk
