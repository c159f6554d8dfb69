#include "workflow/Preflight.h"

#include "model/Fmt.h"
#include "platform/FileSystemIdentity.h"
#include "workflow/PathRules.h"
#include "workflow/VolumeProbe.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace ravesk::Preflight {

namespace {

PreflightItem line(PreflightItem::Level level, const QString &text)
{
    PreflightItem item;
    item.level = level;
    item.text = text;
    return item;
}

QString lastComponent(const QString &path)
{
    return QFileInfo(PathRules::standardized(path)).fileName();
}

// Why the folder of `d` is not on its disk ("son dossier est sur le disque
// système."), or none when it is, or when that cannot be told. A folder picked
// on the system disk may since have received a disk of its own: that is no
// fault.
std::optional<QString> diskNotMounted(const DestinationConfig &d, const QString &folder)
{
    const std::optional<FileSystemIdentity> known = d.knownDisk();
    if (!known)
        return std::nullopt;
    const FileSystems &disks = fileSystems();
    const std::optional<FileSystemIdentity> now = disks.identify(folder);
    if (!now || now->sameFileSystem(*known) || disks.isSystemDisk(*known))
        return std::nullopt;
    if (disks.isSystemDisk(*now))
        return QStringLiteral("son dossier est sur le disque système.");
    return QStringLiteral("son dossier est sur le disque monté sur ") + now->mountRoot + QStringLiteral(".");
}

} // namespace

QList<PreflightItem> check(const QUrl &source, const QString &sourceName,
                           std::optional<qint64> sourceBytes, const QString &roll,
                           const Project &project, const Context &context,
                           const VolumeProbe &probe)
{
    using L = PreflightItem::Level;
    QList<PreflightItem> out;
    const QString sourcePath = source.toLocalFile();

    if (sourcePath.isEmpty() || !QFileInfo::exists(sourcePath)) {
        out.append(line(L::error, QStringLiteral("Source introuvable : « ") + sourceName
                                      + QStringLiteral(" » a été éjectée ou débranchée. Rebranchez-la.")));
        return out;
    }

    QList<DestinationConfig> active;
    for (const DestinationConfig &d : project.destinations)
        if (d.enabled)
            active.append(d);
    const QString n = QString::number(active.size());
    const QString copies = QString::number(project.requiredCopies);
    if (active.isEmpty())
        out.append(line(L::error, QStringLiteral("Aucune destination active.")));
    else if (active.size() < project.requiredCopies)
        out.append(line(L::warning, n + QStringLiteral(" destination(s) pour ") + copies
                                        + QStringLiteral(" copies requises : la carte ne sera pas déclarée prête à formater.")));
    else
        out.append(line(L::ok, n + QStringLiteral(" destinations, ") + copies + QStringLiteral(" copies requises.")));

    if (roll.trimmed().isEmpty())
        out.append(line(L::error, QStringLiteral("Le nom de bobine est vide.")));

    const QStringList sourceDisks = probe.disks(sourcePath);
    QList<QStringList> destinationDisks;

    for (const DestinationConfig &d : std::as_const(active)) {
        const QString folder = PathRules::standardized(d.path);
        const QString name = d.label.isEmpty() ? lastComponent(d.path) : d.label;
        const QFileInfo info(folder);
        if (folder.isEmpty() || !info.exists() || !info.isDir()) {
            out.append(line(L::error, name + QStringLiteral(" : introuvable (") + d.path + QStringLiteral(").")));
            continue;
        }
        // An empty mount point: what would be copied there lands on the
        // system disk and is hidden when the disk comes back.
        if (probe.awaitsDisk(folder)) {
            out.append(line(L::error, QStringLiteral("Le disque de « ") + name + QStringLiteral(" » n'est pas monté.")));
            continue;
        }
        // The disk this folder is known on is not the one under it now: the
        // folder left behind by a disk that is not mounted, wherever that is.
        if (const std::optional<QString> why = diskNotMounted(d, folder)) {
            out.append(line(L::error, QStringLiteral("Le disque de « ") + name + QStringLiteral(" » n'est pas monté : ")
                                          + *why));
            continue;
        }
        if (!info.isWritable())
            out.append(line(L::error, name + QStringLiteral(" : écriture refusée.")));

        // Disks are told apart by the drives under them, not by the folder
        // they are mounted on: a bind mount shows one disk at two places, and
        // two partitions or two images of one drive are lost together.
        const QStringList disks = probe.disks(folder);
        if (FileSystems::sameDisk(disks, sourceDisks))
            out.append(line(L::error, name + QStringLiteral(" est sur la source.")));
        if (std::any_of(destinationDisks.cbegin(), destinationDisks.cend(),
                        [&disks](const QStringList &other) { return FileSystems::sameDisk(disks, other); }))
            out.append(line(L::warning, name + QStringLiteral(" partage son disque avec une autre destination.")));
        destinationDisks.append(disks);
        std::optional<QString> volume = probe.volumeRoot(folder);
        if (volume) {
            volume = PathRules::standardized(*volume);
            if (const std::optional<QString> format = probe.formatDescription(*volume)) {
                const QString lower = format->toLower();
                if (lower.contains(QLatin1String("exfat")) || lower.contains(QLatin1String("ms-dos")))
                    out.append(line(L::info, name + QStringLiteral(" est en ") + *format
                                                 + QStringLiteral(" : dates de modification arrondies, MHL valable.")));
            }
        }
        if (sourceBytes) {
            const std::optional<qint64> free = probe.freeBytes(folder);
            if (free && *free < *sourceBytes)
                out.append(line(L::error, name + QStringLiteral(" : ") + Fmt::byteCount(*free)
                                              + QStringLiteral(" libres pour ") + Fmt::byteCount(*sourceBytes)
                                              + QStringLiteral(".")));
        }
    }

    if (!context.previousOffloads.isEmpty()) {
        const CardOffload &last = context.previousOffloads.last();
        out.append(line(L::warning, QStringLiteral("« ") + sourceName + QStringLiteral(" » a déjà été déchargée (bobine ")
                                        + last.roll + QStringLiteral(", ") + Fmt::time(last.finished)
                                        + QStringLiteral(").")));
    }

    for (const CardOffload &card : context.allCards) {
        if (card.roll == roll && card.status == CardStatus::verified) {
            out.append(line(L::warning, QStringLiteral("La bobine ") + roll + QStringLiteral(" existe déjà dans le projet.")));
            break;
        }
    }

    if (context.sourceBusy)
        out.append(line(L::error, QStringLiteral("Cette source est déjà en cours de déchargement.")));
    return out;
}

QString destName(const QUrl &folder, const Project &project)
{
    // Whole path components: a folder under /Volumes/RAID2 does not belong
    // to a destination at /Volumes/RAID.
    const QString p = PathRules::standardized(folder.toLocalFile());
    for (const DestinationConfig &d : project.destinations) {
        if (PathRules::isSameOrInside(p, d.path))
            return d.label.isEmpty() ? lastComponent(d.path) : d.label;
    }
    return lastComponent(p);
}

} // namespace ravesk::Preflight
