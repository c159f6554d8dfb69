/*
 * Names, builds and writes the day reports, and works out the per-card facts they show. Names are
 * built in layers: the day tag goes into the base name, which is joined to the production's folder
 * to give the full path. Writing goes through one helper that creates the folder, then replaces
 * the file atomically, turning a failure into a ReportError. Copy speed and duration both look
 * first at the card's backup job in the task history and fall back on the card's own record.
 */
#include "reports/ReportBuilder.h"

#include "model/Fmt.h"
#include "model/Poste.h"
#include "platform/AtomicFile.h"
#include "reports/ReportError.h"

#include <QDir>

namespace ravesk::ReportBuilder {

QString dayTag(const ShootDay &day)
{
    return QStringLiteral("J%1").arg(day.number, 2, 10, QLatin1Char('0'));
}

QString baseName(const ShootDay &day)
{
    return QStringLiteral("Rapport_") + dayTag(day) + QLatin1Char('_') + Fmt::isoDay(day.date);
}

QString productionBaseName(const QDateTime &today)
{
    return QStringLiteral("Rapport_production_") + Fmt::isoDay(today);
}

QString folderName(const QString &projectName)
{
    // Replacement is one character for one, so "A/B" becomes "A-B" and "../x" becomes "..-x", a
    // plain name that no longer climbs to the parent.
    QString name = projectName;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    for (QChar &c : name) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    }
    // The production's name is typed by the user: it must never name the
    // reports folder itself or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("Production sans nom");
    return name;
}

QString folder(const Project &project)
{
    return QDir(Poste::reportsFolder()).filePath(folderName(project.name));
}

void makeFolder(const QString &path)
{
    QDir().mkpath(path);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QString error;
    if (!writeFileAtomically(path, bytes, &error)) {
        // The writer's own message is kept when it gives one; this text only fills in for an empty
        // one.
        if (error.isEmpty())
            error = QStringLiteral("Impossible d'écrire le rapport « %1 ».").arg(path);
        throw ReportError(error);
    }
}

QString statusLabel(CardStatus status)
{
    switch (status) {
    case CardStatus::running: return QStringLiteral("En cours");
    case CardStatus::verified: return QStringLiteral("Vérifiée");
    case CardStatus::incomplete: return QStringLiteral("À revoir");
    case CardStatus::failed: return QStringLiteral("Échec");
    case CardStatus::cancelled: return QStringLiteral("Arrêtée");
    case CardStatus::interrupted: return QStringLiteral("Interrompue");
    }
    // Reached only by a value outside the cases above; the label is then empty.
    return {};
}

namespace {

// The latest backup job of the card in the production's history (newest first).
const JobSnapshot *latestBackup(const Project &project, const CardOffload &card)
{
    // The first match wins, so the result depends on the tasks being ordered newest first. A task
    // of this card without a backup job is passed over for an older one. The pointer returned
    // leads into `project` and must not outlive it.
    for (const TaskRecord &task : project.tasks) {
        if (task.cardID != card.id)
            continue;
        for (const JobSnapshot &job : task.jobs)
            if (job.kind == rawValue(JobKind::backup))
                return &job;
    }
    return nullptr;
}

} // namespace

std::optional<double> copySpeed(const Project &project, const CardOffload &card)
{
    if (const JobSnapshot *backup = latestBackup(project, card)) {
        if (backup->averageSpeed && *backup->averageSpeed > 0)
            return backup->averageSpeed;
        // Measured, and nothing was read: no speed to tell.
        if (backup->seconds)
            return std::nullopt;
    }
    // Reached when there is no backup job, or one with neither a positive speed nor a measured
    // time. 64,000,000,000 bytes over 320 s give 200,000,000 bytes per second; a zero duration is
    // refused before the division.
    const std::optional<double> duration = card.duration();
    if (duration && *duration > 0 && card.totalBytes > 0)
        return double(card.totalBytes) / *duration;
    return std::nullopt;
}

std::optional<double> copyDuration(const Project &project, const CardOffload &card)
{
    // Measured at 0: no attempt copied anything, there is no time of copy.
    if (const JobSnapshot *backup = latestBackup(project, card); backup && backup->seconds && *backup->seconds >= 0)
        return *backup->seconds > 0 ? backup->seconds : std::nullopt;
    // Also the answer when the backup job holds no time or a negative one.
    return card.duration();
}

QString unbroken(QString text)
{
    // `text` is the function's own copy, so the caller's string keeps its ordinary spaces.
    return text.replace(QLatin1Char(' '), QChar(0x00A0));
}

bool isCardReady(const CardOffload &card, const Project &project)
{
    return card.readyToFormat(project.requiredCopies);
}

QByteArray htmlBytes(const Project &project, const ShootDay &day)
{
    return html(project, day).toUtf8();
}

QByteArray csvBytes(const Project &project, const ShootDay &day)
{
    // The mark is put in front as raw bytes because toUtf8() adds none.
    return QByteArrayLiteral("\xEF\xBB\xBF") + csv(project, day).toUtf8();
}

QString dayFilePath(const Project &project, const ShootDay &day, const QString &extension)
{
    return QDir(folder(project)).filePath(baseName(day) + extension);
}

namespace {

QString writeDayFile(const Project &project, const ShootDay &day, const QString &extension,
                     const QByteArray &bytes)
{
    // The folder must exist before the write. The bytes were built by the caller beforehand, so a
    // failure while building them leaves no new folder behind.
    makeFolder(folder(project));
    const QString path = dayFilePath(project, day, extension);
    writeFile(path, bytes);
    return path;
}

} // namespace

QString writeHTML(const Project &project, const ShootDay &day)
{
    return writeDayFile(project, day, QStringLiteral(".html"), htmlBytes(project, day));
}

QString writeCSV(const Project &project, const ShootDay &day)
{
    return writeDayFile(project, day, QStringLiteral(".csv"), csvBytes(project, day));
}

} // namespace ravesk::ReportBuilder
