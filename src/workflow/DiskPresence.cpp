#include "workflow/DiskPresence.h"

#include "platform/Disks.h"
#include "workflow/PathRules.h"
#include "workflow/Preflight.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace ravesk::DiskPresence {

namespace {

bool isSystemDisk(const DiskIdentity &disk, const QList<DiskIdentity> &system)
{
    return std::any_of(system.cbegin(), system.cend(), [&disk](const DiskIdentity &s) { return s.sameFileSystem(disk); });
}

// Why the folder of `d` is not on its disk ("son dossier est sur le disque
// système."), or none when it is, or when that cannot be told. A folder picked
// on the system disk may since have received a disk of its own: that is no
// fault.
std::optional<QString> diskNotMounted(const DestinationConfig &d, const DiskIdentity &now,
                                      const QList<DiskIdentity> &system)
{
    const std::optional<DiskIdentity> known = d.knownDisk();
    if (!known)
        return std::nullopt;
    if ((now.device.isEmpty() && now.mountRoot.isEmpty()) || now.sameFileSystem(*known) || isSystemDisk(*known, system))
        return std::nullopt;
    if (isSystemDisk(now, system))
        return QStringLiteral("son dossier est sur le disque système.");
    return QStringLiteral("son dossier est sur le disque monté sur ") + now.mountRoot + QStringLiteral(".");
}

} // namespace

Preflight::Folder read(const QString &folder, const Disks &disks, const QString &reading)
{
    Preflight::Folder f;
    f.path = folder;
    f.answered = true;
    const QFileInfo info(folder);
    f.exists = !folder.isEmpty() && info.exists() && info.isDir();
    if (!f.exists)
        return f;
    // An empty mount point: what would be copied there lands on the system
    // disk and is hidden when the disk comes back.
    f.awaitsDisk = disks.awaitsDisk(folder);
    if (!f.awaitsDisk)
        f.disk = disks.identify(folder, reading);
    return f;
}

QList<DiskIdentity> systemDisks(const Disks &disks, const QString &reading)
{
    return {disks.identify(QStringLiteral("/"), reading), disks.identify(QDir::homePath(), reading)};
}

std::optional<QString> problemIn(const DestinationConfig &d, const QString &name, const Preflight::Folder &folder,
                                 const QList<DiskIdentity> &system)
{
    if (folder.path.isEmpty() || !folder.exists)
        return name + QStringLiteral(" : introuvable (") + d.path + QStringLiteral(").");
    if (folder.awaitsDisk)
        return QStringLiteral("Le disque de « ") + name + QStringLiteral(" » n'est pas monté.");
    // The disk this folder is known on is not the one under it now: the
    // folder left behind by a disk that is not mounted, wherever that is.
    if (const std::optional<QString> why = diskNotMounted(d, folder.disk, system))
        return QStringLiteral("Le disque de « ") + name + QStringLiteral(" » n'est pas monté : ") + *why;
    return std::nullopt;
}

std::optional<QString> problem(const DestinationConfig &d, const QString &name, const Disks &disks)
{
    const QString reading = Disks::newReading();
    const Preflight::Folder folder = read(PathRules::standardized(d.path), disks, reading);
    if (!folder.exists || folder.awaitsDisk)
        return problemIn(d, name, folder, {});
    return problemIn(d, name, folder, systemDisks(disks, reading));
}

std::optional<QString> problemOf(const QString &folder, const Project &production, const Disks &disks)
{
    const QString path = PathRules::standardized(folder);
    for (const DestinationConfig &d : production.destinations)
        if (!d.path.isEmpty() && PathRules::isSameOrInside(path, PathRules::standardized(d.path)))
            return problem(d, Preflight::destName(QUrl::fromLocalFile(path), production), disks);
    // A folder no destination of the production holds: its nearest existing
    // folder must not be an empty mount point.
    QString existing = path;
    while (!existing.isEmpty() && !QFileInfo(existing).isDir()) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        existing = slash > 0 ? existing.left(slash) : (existing == QLatin1String("/") ? QString() : QStringLiteral("/"));
    }
    if (!existing.isEmpty() && disks.awaitsDisk(existing))
        return QStringLiteral("Le disque de « ") + QFileInfo(path).fileName() + QStringLiteral(" » n'est pas monté.");
    return std::nullopt;
}

} // namespace ravesk::DiskPresence
