/*
 * Works out the texts, fractions and colours that the detail of a selected job shows, as functions
 * that keep no state. body() chooses the kind of display; live() and history() then build the same
 * meters in the same order, one from the engine's byte counts, the other from the files of the
 * card record. liveFigures() and historyFigures() share endedFigures(), so an ended copy reads the
 * same from either source.
 */
#include "screens/jobs/JobMeters.h"

#include "ui/VN.h"
#include "model/Fmt.h"
#include "screens/jobs/JobsTables.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace ravesk::JobMeters {

// The order of the tests is the priority: a snapshot wins over the card even after the job has
// ended. Callers rely on the answer to dereference: live means that the snapshot is set, history
// that the card is set and has files.
Body body(const JobRecord &job, const std::optional<CardOffload> &card)
{
    if (job.kind() != JobKind::backup && job.kind() != JobKind::sourceVerify)
        return Body::summary;
    if (job.snapshot())
        return Body::live;
    if (card && !card->files.isEmpty())
        return Body::history;
    return Body::placeholder;
}

QString placeholder(JobState state)
{
    return state == JobState::waiting ? QStringLiteral("En attente de démarrage.")
                                      : QStringLiteral("Pas de détail disponible.");
}

QString destinationName(const QString &path, const Project &project)
{
    return WorkflowCenter::destName(QUrl::fromLocalFile(path), project);
}

namespace {

// A total of 0, as before anything is counted, gives 0 instead of a division by zero; 30 of 40
// gives 0.75. Nothing is clamped here.
double ratio(qint64 part, qint64 total)
{
    return total < 1 ? 0 : double(part) / double(total);
}

QString copyTitle(int n, const QString &name)
{
    return QStringLiteral("Copie ") + QString::number(n) + QStringLiteral(" · ") + name;
}

} // namespace

// Every meter is measured against the same totalBytes, so the bars can be compared with one
// another.
QList<Meter> live(const WorkflowRun &run, const OffloadProgress &p, const Project &project)
{
    QList<Meter> out;
    out.append({QStringLiteral("Lecture source"), ratio(p.sourceBytesDone, p.totalBytes), VN::sky});
    for (int i = 0; i < run.destinations.size(); ++i) {
        // verifiedBytes follows the order of the run's destinations; one that has no entry yet
        // reads 0.
        const qint64 done = i < p.verifiedBytes.size() ? p.verifiedBytes.at(i) : 0;
        // The colour goes by the destination's position and starts over at the palette's end;
        // history() uses the same rule, so a copy at the same position keeps its colour.
        out.append({copyTitle(i + 1, destinationName(run.destinations.at(i).toLocalFile(), project)),
                    ratio(done, p.totalBytes), VN::palette[size_t(i) % VN::palette.size()]});
    }
    // Here the run's option decides, so the meter is there from the start, at 0; history() goes by
    // what was really checked.
    if (run.options.verifySource)
        out.append({QStringLiteral("Relecture de la carte"), ratio(p.sourceVerifiedBytes, p.totalBytes), VN::violet});
    return out;
}

// Each file weighs the same whatever its size: 3 files secured out of 4 read 0.75 even if the
// fourth is the largest.
QList<Meter> history(const CardOffload &card, const Project &project)
{
    const qint64 n = card.files.isEmpty() ? 1 : card.files.size();
    qint64 secured = 0;
    qint64 sourceVerified = 0;
    bool anySourceCheck = false;
    QList<qint64> perDestination(card.destinationPaths.size(), 0);
    for (const OffloadedFile &f : card.files) {
        if (isSecured(f.status))
            ++secured;
        // Unset means that the file was not checked. A false result brings the meter up without
        // adding to it: three true and one false out of 4 files read 0.75.
        if (f.sourceVerified) {
            anySourceCheck = true;
            if (*f.sourceVerified)
                ++sourceVerified;
        }
        // An index outside the card's destinations is skipped, as it has no counter.
        for (int d : f.verifiedDestinations)
            if (d >= 0 && d < perDestination.size())
                ++perDestination[d];
    }
    QList<Meter> out;
    // Secured files, not bytes read, fill this meter, so a file that failed leaves it short.
    out.append({QStringLiteral("Lecture source"), ratio(secured, n), VN::sky});
    for (int i = 0; i < card.destinationPaths.size(); ++i)
        out.append({copyTitle(i + 1, destinationName(card.destinationPaths.at(i), project)),
                    ratio(perDestination.at(i), n), VN::palette[size_t(i) % VN::palette.size()]});
    if (anySourceCheck)
        out.append({QStringLiteral("Relecture de la carte"), ratio(sourceVerified, n), VN::violet});
    return out;
}

namespace {

// The measure of an ended job: its average speed ("—" when it read
// nothing) and how long it took, or when it was stopped.
void endedFigures(const JobRecord &job, Figures &f)
{
    const std::optional<double> speed = job.averageSpeed();
    f.speed = speed && *speed > 0 ? Fmt::speed(*speed) : QStringLiteral("—");
    // A failed job takes the last branch and reads "en …", like one that completed.
    const std::optional<double> d = job.duration();
    // A copy measured at 0 copied nothing: it has no time of copy.
    if (!d || (*d == 0 && job.kind() == JobKind::backup))
        f.second = QStringLiteral("—");
    else if (job.state() == JobState::cancelled)
        f.second = QStringLiteral("annulé après ") + Fmt::elapsed(*d);
    else
        f.second = QStringLiteral("en ") + Fmt::elapsed(*d);
}

} // namespace

Stopping stopping(const WorkflowRun &run, const JobRecord &job)
{
    // An ended job is no longer stopping, even if its cancel flag is still set.
    if (!isActive(job.state()))
        return Stopping::no;
    // The copy and the card's re-reading are one engine: a cancel of either
    // is asked of the backup.
    const JobRecord *backup = run.backup();
    const bool engine = job.kind() == JobKind::backup || job.kind() == JobKind::sourceVerify;
    // The backup's flag counts for the copy and the re-reading alone; a report, for example,
    // answers for its own flag.
    return job.cancelRequested || (engine && backup && backup->cancelRequested) ? Stopping::asked : Stopping::no;
}

QString silenceText(const Silence &silence)
{
    // Three names NAV, RAID and SSD give "NAV, RAID et SSD". The callers check that the list is
    // not empty, as an empty one would leave a sentence without a subject.
    const QStringList &n = silence.names;
    const QString names = n.size() < 2 ? n.join(QString())
                                       : n.mid(0, n.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" et ") + n.last();
    // The C locale keeps the digits the same whatever the system's language; the hour is local.
    return names + (n.size() < 2 ? QStringLiteral(" ne répond pas depuis ") : QStringLiteral(" ne répondent pas depuis "))
           + QLocale::c().toString(silence.since.toLocalTime().time(), QStringLiteral("HH:mm:ss"));
}

// The cases go from strongest to weakest: ended, disks silent, cancel asked, running. A silent
// disk comes before the cancel because its text can carry both facts.
Figures liveFigures(const JobRecord &job, const OffloadProgress &p, Stopping stopping,
                    const std::optional<Silence> &silence)
{
    Figures f;
    f.files = QString::number(p.doneFiles) + QLatin1Char('/') + QString::number(p.totalFiles)
              + QStringLiteral(" fichiers");
    if (!isActive(job.state())) {
        // Ended: what the copy secured, as its line counts it, not the
        // files it went through.
        if (job.total() >= 1)
            f.files = QString::number(job.done()) + QLatin1Char('/') + QString::number(job.total())
                      + QStringLiteral(" fichiers");
        endedFigures(job, f);
        return f;
    }
    // A disk that does not answer holds the copy or its end: the last
    // speed and time left would stay on screen as if it went on.
    if (silence && !silence->names.isEmpty()) {
        f.speed = QStringLiteral("—");
        f.second = silenceText(*silence)
                   + (stopping == Stopping::asked ? QStringLiteral(" · annulation en cours…") : QString());
        return f;
    }
    if (stopping == Stopping::asked) {
        f.speed = QStringLiteral("—");
        f.second = QStringLiteral("annulation en cours…");
        return f;
    }
    f.speed = Fmt::speed(p.bytesPerSecond);
    // The time left is added when the engine gives one; otherwise the text stops at "en direct".
    f.second = QStringLiteral("en direct") + (p.remaining ? QStringLiteral(" · reste ") + Fmt::hms(*p.remaining) : QString());
    return f;
}

Figures historyFigures(const JobRecord &job, const CardOffload &card)
{
    Figures f;
    endedFigures(job, f);
    // What the copy secured of the card, when not the whole of it.
    const auto secured = std::count_if(card.files.cbegin(), card.files.cend(),
                                       [](const OffloadedFile &file) { return isSecured(file.status); });
    // With 38 of 40 files secured this starts "38/40 fichiers", with all of them "40 fichiers".
    // The size is that of the whole card in both cases.
    f.files = (secured < card.files.size() ? QString::number(secured) + QLatin1Char('/') : QString())
              + QString::number(card.files.size()) + QStringLiteral(" fichiers · ") + Fmt::byteCount(card.totalBytes);
    return f;
}

QList<Row> summary(const JobRecord &job)
{
    const JobsTables::StateLook look = JobsTables::state(job.state());
    QList<Row> rows{
        {QStringLiteral("Activité"), JobsTables::kindLabel(job.kind()), false, VN::text},
        {QStringLiteral("Statut"), look.label, false, look.color},
        {QStringLiteral("Début"), Fmt::time(job.started()), false, VN::text},
        {QStringLiteral("Fin"), Fmt::time(job.finished()), false, VN::text},
    };
    if (!job.detail().isEmpty())
        rows.append({QStringLiteral("Détail"), job.detail(), false, VN::text});
    // One row for each destination, in monospace, under the same key.
    for (const QString &d : job.destinations())
        rows.append({QStringLiteral("Fichier"), d, true, VN::text2});
    return rows;
}

QStringList shownErrors(const JobRecord &job)
{
    return job.errors().mid(0, maxErrors);
}

QString moreErrors(qsizetype hidden)
{
    return hidden > 0 ? QStringLiteral("… et ") + QString::number(hidden) + QStringLiteral(" autre(s) erreur(s)") : QString();
}

int errorLinesInSight(qsizetype lines, int room, int lineHeight)
{
    if (lines <= 0)
        return 0;
    // The room may come in negative when what lies above is taller than the view; it then counts
    // as 0. With 200 pixels and lines of 17, half the room holds 100 / 17 = 5 lines.
    const int half = lineHeight > 0 ? std::max(0, room) / 2 / lineHeight : 0;
    const qsizetype inSight = std::max<qsizetype>(minErrorLinesInSight, half);
    // The minimum of two gives way to the real count: a single error line asks for one.
    return int(std::min(lines, inSight));
}

} // namespace ravesk::JobMeters
