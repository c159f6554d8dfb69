/*
 * Tells which file system a path lies on and which physical drives hold it. identify() joins stat,
 * the mount table and the UUID links into one identity, which systemDisks() and isSystemDisk()
 * build on. physicalDisks() instead walks down from the mount through sysfs: disksOfPath() picks
 * the mount and its block device, disksOfBlock() descends through partitions, loop files and
 * stacked devices, and driveNames() names the drive at the bottom. The two walkers call each
 * other, so one depth counter runs through both. Callers reach the installed implementation, or
 * the real one by default, through fileSystems().
 */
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

// Comparing with the slash added keeps "/mnt/usb2" from counting as below "/mnt/usb". The root
// needs its own case, since adding a slash to it would give "//". Both paths must already be
// clean.
bool isAtOrBelow(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// With `rdev` the number is the one a device node stands for; without it, the number of the file
// system the path lies on. Links are followed, and a failed stat gives nothing.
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
    // When both sides know a UUID it alone decides: two different UUIDs seen on the same device
    // number "8:1" are two file systems. Only when one UUID is missing does an equal device number
    // or mount point suffice, and empty fields never match each other.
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

bool FileSystems::sameDisk(const QStringList &a, const QStringList &b)
{
    // One common name is enough, so a volume spread over two drives shares a disk with a volume on
    // either of them. An empty list, meaning the disks are unknown, matches nothing.
    return std::any_of(a.cbegin(), a.cend(), [&b](const QString &disk) { return b.contains(disk); });
}

QStringList FileSystems::physicalDisks(const QString &path) const
{
    const std::optional<FileSystemIdentity> fs = identify(path);
    if (!fs)
        return {};
    // The prefix keeps the kinds of name apart, so a UUID can never equal a device number or a
    // drive's serial by chance.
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
    : SystemFileSystems(mountInfoPath, byUuidFolder, homePath, QStringLiteral("/sys"),
                        QStringLiteral("/dev/disk/by-id"))
{
}

SystemFileSystems::SystemFileSystems(const QString &mountInfoPath, const QString &byUuidFolder,
                                     const QString &homePath, const QString &sysRoot, const QString &byIdFolder)
    : m_mountInfo(mountInfoPath), m_byUuid(byUuidFolder), m_home(homePath), m_sys(sysRoot), m_byId(byIdFolder)
{
}

std::optional<FileSystemIdentity> SystemFileSystems::identify(const QString &path) const
{
    // The path must exist: without a device number there is nothing to look up in the mount table.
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
        // The longest mount point wins, so with "/" and "/home" on one device "/home/x" gets
        // "/home". On equal length the later entry replaces the earlier one.
        if (isAtOrBelow(real, point) && (!holder || point.size() >= QDir::cleanPath(holder->mountPoint).size()))
            holder = &e;
    }
    // Without a matching mount the identity carries the device number alone, and sameFileSystem()
    // can then compare by nothing else.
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
        // Either match will do: the link leads to the mount's source, or to a node whose own
        // number equals the file system's. The second also works when the source is not an
        // absolute path. The link's file name is the UUID, and the first match in name order is
        // taken.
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
        // When the home folder lies on the root file system with an equal identity, it is listed
        // once.
        if (id && !out.contains(*id))
            out.append(*id);
    }
    return out;
}

namespace {

// Stacked devices and loop files rarely go deeper than a few levels; a loop
// whose file lies on itself must not make the reading endless.
constexpr int maxDepth = 8;

QString readLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

void addAll(QStringList &into, const QStringList &names)
{
    for (const QString &n : names)
        if (!into.contains(n))
            into.append(n);
}

bool isNetworkType(const QString &type)
{
    // The type must match a listed name exactly. Any other type goes on to the later cases of
    // disksOfPath(), which look for a block device.
    static const QStringList types = {
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),       QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),      QStringLiteral("ncpfs"),
        QStringLiteral("afs"),        QStringLiteral("ceph"),       QStringLiteral("glusterfs"),
        QStringLiteral("9p"),         QStringLiteral("davfs"),      QStringLiteral("fuse.sshfs"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.glusterfs"),
        QStringLiteral("fuse.s3fs"),  QStringLiteral("fuse.gvfsd-fuse")};
    return types.contains(type);
}

// "//Server/Share/sub", "server:/export", "user@host:/path" all read
// "server/share...": the server in lower case, without the user.
QString shareName(QString source)
{
    if (source.startsWith(QLatin1String("//"))) {
        source = source.mid(2);
    } else {
        const qsizetype at = source.indexOf(QLatin1Char('@'));
        const qsizetype colon = source.indexOf(QLatin1Char(':'));
        // An "@" counts as the end of a user name only when it stands before the first colon; in
        // "server:/a@b" it belongs to the path and stays.
        if (at >= 0 && (colon < 0 || at < colon))
            source = source.mid(at + 1);
        const qsizetype c = source.indexOf(QLatin1Char(':'));
        if (c >= 0)
            source = source.left(c) + QLatin1Char('/') + source.mid(c + 1);
    }
    const qsizetype slash = source.indexOf(QLatin1Char('/'));
    QString server = slash < 0 ? source : source.left(slash);
    QString share = slash < 0 ? QString() : source.mid(slash);
    // Cleaning evens out doubled and trailing slashes, so that spellings of one share compare
    // equal: "user@Host:/path" becomes "Host//path", splits into "Host" and "//path", and ends as
    // "host/path". The share keeps its case; only the server is lowered.
    share = QDir::cleanPath(QLatin1Char('/') + share);
    if (share == QLatin1String("/"))
        share.clear();
    else
        share = share.mid(1);
    return server.toLower() + QLatin1Char('/') + share;
}

// The mount that shows `real`: the deepest mount point holding it, the
// last of those when several are stacked on one folder.
const MountEntry *visibleMount(const QList<MountEntry> &table, const QString &real)
{
    const MountEntry *holder = nullptr;
    qsizetype depth = -1;
    for (const MountEntry &e : table) {
        const QString point = QDir::cleanPath(e.mountPoint);
        if (isAtOrBelow(real, point) && point.size() >= depth) {
            holder = &e;
            depth = point.size();
        }
    }
    return holder;
}

QString superOption(const QString &options, QLatin1StringView key)
{
    // The "=" must follow the key directly, so an option whose name merely begins with the key is
    // passed over.
    for (const QString &o : options.split(QLatin1Char(',')))
        if (o.startsWith(key) && o.size() > key.size() && o.at(key.size()) == QLatin1Char('='))
            return o.mid(key.size() + 1);
    return {};
}

} // namespace

QStringList SystemFileSystems::physicalDisks(const QString &path) const
{
    if (!QFileInfo::exists(path))
        return {};
    // Without the sysfs block tree no drive can be traced, so the name comes from the file
    // system's identity instead, as it does below when the walk finds nothing.
    if (!QFileInfo(m_sys + QStringLiteral("/dev/block")).isDir())
        return FileSystems::physicalDisks(path);
    const QStringList disks = disksOfPath(path, 0);
    return disks.isEmpty() ? FileSystems::physicalDisks(path) : disks;
}

QStringList SystemFileSystems::disksOfPath(const QString &path, int depth) const
{
    // An empty result here means "not found" to the caller, which then falls back to a name of its
    // own level instead of failing.
    if (depth > maxDepth)
        return {};
    QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        real = QDir::cleanPath(path);
    // The table is searched by path alone, not by device number as in identify(), because the walk
    // needs the mount's type and source as well.
    const QList<MountEntry> table = MountTable::read(m_mountInfo);
    const MountEntry *mount = visibleMount(table, real);
    if (!mount)
        return {};
    const QString type = mount->fileSystemType;
    const QString number = QString::number(mount->deviceMajor) + QLatin1Char(':') + QString::number(mount->deviceMinor);
    if (isNetworkType(type))
        return {QStringLiteral("net:") + shareName(mount->source)};
    // Memory, not a disk: lost with the station, and each mount a store of
    // its own.
    if (type == QLatin1String("tmpfs") || type == QLatin1String("ramfs"))
        return {QStringLiteral("mem:") + number};
    // What is written lands in the upper folder.
    if (type == QLatin1String("overlay")) {
        // The upper folder usually lies on another mount, so the whole search starts again from
        // it. Without the option the result is empty.
        const QString upper = superOption(mount->superOptions, QLatin1StringView("upperdir"));
        return upper.isEmpty() ? QStringList() : disksOfPath(upper, depth + 1);
    }

    // The block device under the file system. A btrfs file system (and
    // each of its subvolumes, numbered apart) is found by its devices.
    QString sourceName;
    if (mount->source.startsWith(QLatin1Char('/'))) {
        // The source may be a link such as "/dev/mapper/name", while sysfs uses the kernel's name,
        // such as "dm-0". Resolving it first gives the name that the lookups below compare.
        const QString canonical = QFileInfo(mount->source).canonicalFilePath();
        sourceName = QFileInfo(canonical.isEmpty() ? mount->source : canonical).fileName();
    }
    if (type == QLatin1String("btrfs") && !sourceName.isEmpty()) {
        const QDir btrfs(m_sys + QStringLiteral("/fs/btrfs"));
        for (const QString &uuid : btrfs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QDir devices(btrfs.filePath(uuid + QStringLiteral("/devices")));
            const QStringList names = devices.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
            if (!names.contains(sourceName))
                continue;
            // The file system's own name comes first, followed by the names of each member's
            // drives. Two folders thus match through sameDisk() when their volumes have just one
            // drive in common.
            QStringList out{QStringLiteral("btrfs:") + uuid};
            for (const QString &n : names)
                addAll(out, disksOfBlock(devices.filePath(n), depth + 1));
            return out;
        }
    }
    // Major number 0 marks a file system without a block device of its own number, so there is no
    // entry to look up under "/dev/block"; the source name is tried instead.
    if (mount->deviceMajor != 0) {
        const QStringList out = disksOfBlock(m_sys + QStringLiteral("/dev/block/") + number, depth + 1);
        if (!out.isEmpty())
            return out;
    }
    // A file system of a block device numbered apart (fuseblk, btrfs not
    // listed): the device named in the table.
    if (!sourceName.isEmpty())
        return disksOfBlock(m_sys + QStringLiteral("/class/block/") + sourceName, depth + 1);
    return {};
}

QStringList SystemFileSystems::disksOfBlock(const QString &blockFolder, int depth) const
{
    if (depth > maxDepth)
        return {};
    // The entry under "/dev/block" is a link. Only its resolved place in the device tree has the
    // drive as the folder above a partition, which the next step relies on. The "dev" file shows
    // that the folder really is a block device.
    const QString folder = QFileInfo(blockFolder).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder + QStringLiteral("/dev")).exists())
        return {};
    // A partition: its drive is the folder above.
    if (QFileInfo::exists(folder + QStringLiteral("/partition")))
        return disksOfBlock(QFileInfo(folder).path(), depth + 1);
    // A loop device: the disks that hold its file.
    const QString backing = readLine(folder + QStringLiteral("/loop/backing_file"));
    if (!backing.isEmpty()) {
        // When the backing file cannot be traced, the search goes on and may end by naming the
        // loop device itself.
        const QStringList out = disksOfPath(backing, depth + 1);
        if (!out.isEmpty())
            return out;
    }
    // Device-mapper, md, bcache: the devices it is made of.
    const QDir slaves(folder + QStringLiteral("/slaves"));
    const QStringList parts = slaves.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (!parts.isEmpty()) {
        QStringList out;
        // Members can share a drive, for example two partitions of one disk; addAll() then keeps
        // each name once.
        for (const QString &p : parts)
            addAll(out, disksOfBlock(slaves.filePath(p), depth + 1));
        if (!out.isEmpty())
            return out;
    }
    return driveNames(folder);
}

QStringList SystemFileSystems::driveNames(const QString &blockFolder) const
{
    // Names the drive keeps from one plugging to the next, all of them, so
    // that a name read on a day the system offered fewer still compares.
    QStringList out;
    for (const QString &file : {QStringLiteral("/wwid"), QStringLiteral("/device/wwid")}) {
        const QString wwid = readLine(blockFolder + file);
        if (!wwid.isEmpty())
            addAll(out, {QStringLiteral("wwid:") + wwid});
    }
    for (const QString &file : {QStringLiteral("/serial"), QStringLiteral("/device/serial")}) {
        const QString serial = readLine(blockFolder + file);
        if (!serial.isEmpty())
            addAll(out, {QStringLiteral("serial:") + serial});
    }
    const QString name = QFileInfo(blockFolder).fileName();
    const QFileInfoList links = QDir(m_byId).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                                            QDir::Name);
    // Links to partitions are passed over, because their targets end in "sda1" while the drive's
    // folder is named "sda".
    for (const QFileInfo &link : links)
        if (QFileInfo(link.symLinkTarget()).fileName() == name)
            addAll(out, {QStringLiteral("id:") + link.fileName()});
    // The kernel's number, as in "blk:8:0", is the last resort: it can change between pluggings,
    // so it is used only when no lasting name was found.
    if (out.isEmpty())
        out.append(QStringLiteral("blk:") + readLine(blockFolder + QStringLiteral("/dev")));
    return out;
}

void FakeFileSystems::setDisks(const QString &folder, const QStringList &disks)
{
    const QString clean = QDir::cleanPath(folder);
    // An earlier entry for the same folder goes first, so a folder has one entry at most and the
    // lookup never meets a tie.
    m_disks.removeIf([&](const auto &entry) { return entry.first == clean; });
    m_disks.append({clean, disks});
}

QStringList FakeFileSystems::physicalDisks(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    const std::pair<QString, QStringList> *best = nullptr;
    for (const auto &entry : m_disks)
        if (isAtOrBelow(clean, entry.first) && (!best || entry.first.size() > best->first.size()))
            best = &entry;
    // The deepest registered folder wins. Without one, the base class makes a name from
    // identify(), which here answers from the folders given to add().
    return best ? best->second : FileSystems::physicalDisks(path);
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
    // A path under no registered folder is reported like one that does not exist.
    if (!best)
        return std::nullopt;
    return best->second;
}

const FileSystems &fileSystems()
{
    // Built on the first call, even if another implementation is installed by then, and kept until
    // the program ends. The returned reference therefore stays valid for the default; an installed
    // object is not owned and must outlive its users.
    static const SystemFileSystems station;
    const FileSystems *fs = installed.load();
    return fs ? *fs : station;
}

void setFileSystems(const FileSystems *fs)
{
    installed.store(fs);
}

} // namespace ravesk
