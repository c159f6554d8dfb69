#include "platform/FileSystemIdentity.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>

namespace ravesk {

namespace {

bool isAtOrBelow(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

std::optional<dev_t> deviceOf(const QString &path, bool rdev)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return rdev ? st.st_rdev : st.st_dev;
}

std::atomic<const FileSystems *> installed{nullptr};

} // namespace

bool FileSystemIdentity::sameFileSystem(const FileSystemIdentity &other) const
{
    if (!uuid.isEmpty() && !other.uuid.isEmpty())
        return uuid == other.uuid;
    return (!device.isEmpty() && device == other.device) || (!mountRoot.isEmpty() && mountRoot == other.mountRoot);
}

bool FileSystems::isSystemDisk(const FileSystemIdentity &identity) const
{
    const QList<FileSystemIdentity> disks = systemDisks();
    return std::any_of(disks.cbegin(), disks.cend(),
                       [&](const FileSystemIdentity &d) { return d.sameFileSystem(identity); });
}

QStringList FileSystems::physicalDisks(const QString &path) const
{
    const std::optional<FileSystemIdentity> fs = identify(path);
    if (!fs)
        return {};
    if (!fs->uuid.isEmpty())
        return {QStringLiteral("fs:") + fs->uuid};
    return {QStringLiteral("dev:") + fs->device};
}

SystemFileSystems::SystemFileSystems()
    : SystemFileSystems(QString::fromLatin1(MountTable::defaultPath), QStringLiteral("/dev/disk/by-uuid"),
                        QDir::homePath())
{
}

SystemFileSystems::SystemFileSystems(const QString &mountInfoPath, const QString &byUuidFolder,
                                     const QString &homePath)
    : m_mountInfo(mountInfoPath), m_byUuid(byUuidFolder), m_home(homePath)
{
}

std::optional<FileSystemIdentity> SystemFileSystems::identify(const QString &path) const
{
    const std::optional<dev_t> dev = deviceOf(path, false);
    if (!dev)
        return std::nullopt;
    const quint32 major = ::major(*dev);
    const quint32 minor = ::minor(*dev);
    FileSystemIdentity id;
    id.device = QString::number(major) + QLatin1Char(':') + QString::number(minor);

    // The deepest mount of that device that holds the path: where the file
    // system is mounted, as this process sees it.
    QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        real = QDir::cleanPath(path);
    const MountEntry *holder = nullptr;
    const QList<MountEntry> table = MountTable::read(m_mountInfo);
    for (const MountEntry &e : table) {
        if (e.deviceMajor != major || e.deviceMinor != minor)
            continue;
        const QString point = QDir::cleanPath(e.mountPoint);
        if (isAtOrBelow(real, point) && (!holder || point.size() >= QDir::cleanPath(holder->mountPoint).size()))
            holder = &e;
    }
    if (!holder)
        return id;
    id.mountRoot = QDir::cleanPath(holder->mountPoint);

    // The UUID links name the block device: the mount table's source, or a
    // device node whose number is the file system's.
    const QString source = holder->source.startsWith(QLatin1Char('/'))
                               ? QFileInfo(holder->source).canonicalFilePath()
                               : QString();
    const QFileInfoList links = QDir(m_byUuid).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot,
                                                              QDir::Name);
    for (const QFileInfo &link : links) {
        const QString target = link.canonicalFilePath();
        if (target.isEmpty())
            continue;
        if ((!source.isEmpty() && target == source) || deviceOf(target, true) == dev) {
            id.uuid = link.fileName();
            break;
        }
    }
    return id;
}

QList<FileSystemIdentity> SystemFileSystems::systemDisks() const
{
    QList<FileSystemIdentity> out;
    for (const QString &path : {QStringLiteral("/"), m_home}) {
        if (path.isEmpty())
            continue;
        const std::optional<FileSystemIdentity> id = identify(path);
        if (id && !out.contains(*id))
            out.append(*id);
    }
    return out;
}

void FakeFileSystems::add(const QString &folder, const FileSystemIdentity &identity)
{
    remove(folder);
    m_folders.append({QDir::cleanPath(folder), identity});
}

void FakeFileSystems::remove(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    m_folders.removeIf([&](const auto &entry) { return entry.first == clean; });
}

std::optional<FileSystemIdentity> FakeFileSystems::identify(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    const std::pair<QString, FileSystemIdentity> *best = nullptr;
    for (const auto &entry : m_folders)
        if (isAtOrBelow(clean, entry.first) && (!best || entry.first.size() > best->first.size()))
            best = &entry;
    if (!best)
        return std::nullopt;
    return best->second;
}

const FileSystems &fileSystems()
{
    static const SystemFileSystems station;
    const FileSystems *fs = installed.load();
    return fs ? *fs : station;
}

void setFileSystems(const FileSystems *fs)
{
    installed.store(fs);
}

} // namespace ravesk
