#include "platform/SystemDisks.h"

#include "platform/DiskSpace.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstring>

namespace ravesk {

namespace {

using Store = DiskIdentity::Store;

// Stacked devices and loop files rarely go deeper than a few levels; a loop
// whose file lies on itself must not make the reading endless.
constexpr int maxDepth = 8;

bool isAtOrBelow(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString readLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

QString number(quint32 major, quint32 minor)
{
    return QString::number(major) + QLatin1Char(':') + QString::number(minor);
}

void addAll(QStringList &into, const QStringList &names)
{
    for (const QString &n : names)
        if (!into.contains(n))
            into.append(n);
}

bool isNetworkType(const QString &type)
{
    static const QStringList types = {
        QStringLiteral("nfs"),         QStringLiteral("nfs4"),        QStringLiteral("cifs"),
        QStringLiteral("smb3"),        QStringLiteral("smbfs"),       QStringLiteral("ncpfs"),
        QStringLiteral("afs"),         QStringLiteral("ceph"),        QStringLiteral("glusterfs"),
        QStringLiteral("davfs"),       QStringLiteral("fuse.sshfs"),  QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.davfs2"), QStringLiteral("fuse.glusterfs"), QStringLiteral("fuse.s3fs"),
        QStringLiteral("fuse.curlftpfs")};
    return types.contains(type);
}

// Shares a virtual machine gets from its host: the host's disks, which the
// guest cannot see.
bool isHostShare(const QString &type)
{
    static const QStringList types = {QStringLiteral("virtiofs"), QStringLiteral("vboxsf"), QStringLiteral("9p"),
                                      QStringLiteral("prl_fs"),   QStringLiteral("vmhgfs")};
    return types.contains(type);
}

QString superOption(const QString &options, QLatin1StringView key)
{
    for (const QString &o : options.split(QLatin1Char(',')))
        if (o.startsWith(key) && o.size() > key.size() && o.at(key.size()) == QLatin1Char('='))
            return o.mid(key.size() + 1);
    return {};
}

bool isAddress(const QString &text)
{
    const QByteArray a = text.toLatin1();
    in6_addr six{};
    in_addr four{};
    return ::inet_pton(AF_INET, a.constData(), &four) == 1 || ::inet_pton(AF_INET6, a.constData(), &six) == 1;
}

// The address written the one way, so that two spellings compare.
QString canonicalAddress(const QString &text)
{
    const QByteArray a = text.toLatin1();
    char out[INET6_ADDRSTRLEN] = {};
    in_addr four{};
    if (::inet_pton(AF_INET, a.constData(), &four) == 1 && ::inet_ntop(AF_INET, &four, out, sizeof out))
        return QString::fromLatin1(out);
    in6_addr six{};
    if (::inet_pton(AF_INET6, a.constData(), &six) == 1) {
        // An IPv4 address written as IPv6 is the IPv4 one.
        if (IN6_IS_ADDR_V4MAPPED(&six)) {
            std::memcpy(&four, six.s6_addr + 12, 4);
            if (::inet_ntop(AF_INET, &four, out, sizeof out))
                return QString::fromLatin1(out);
        }
        if (::inet_ntop(AF_INET6, &six, out, sizeof out))
            return QString::fromLatin1(out);
    }
    return text.toLower();
}

bool isLoopback(const QString &address)
{
    return address.startsWith(QLatin1String("127.")) || address == QLatin1String("::1")
           || address == QLatin1String("0.0.0.0") || address == QLatin1String("::");
}

// The server a share's source names: "//NAS/Rushes" → "nas",
// "dit@host:/path" → "host", "[fe80::1]:/x" → "fe80::1",
// "https://server/dav" → "server". Lower case; empty when none.
QString serverOf(const QString &source)
{
    QString s = source.trimmed();
    if (s.contains(QLatin1String("://")))
        return QUrl(s).host().toLower();
    if (s.startsWith(QLatin1String("//"))) {
        s = s.mid(2);
        const qsizetype slash = s.indexOf(QLatin1Char('/'));
        s = slash < 0 ? s : s.left(slash);
    } else {
        const qsizetype at = s.indexOf(QLatin1Char('@'));
        const qsizetype colon = s.indexOf(QLatin1Char(':'));
        if (at >= 0 && (colon < 0 || at < colon))
            s = s.mid(at + 1);
        if (s.startsWith(QLatin1Char('['))) {
            const qsizetype close = s.indexOf(QLatin1Char(']'));
            return close < 0 ? QString() : canonicalAddress(s.mid(1, close - 1));
        }
        const qsizetype end = s.indexOf(QRegularExpression(QStringLiteral("[:,/]")));
        s = end < 0 ? s : s.left(end);
    }
    if (s.startsWith(QLatin1Char('[')) && s.endsWith(QLatin1Char(']')))
        s = s.mid(1, s.size() - 2);
    s = s.toLower();
    return isAddress(s) ? canonicalAddress(s) : s;
}

QStringList resolveHost(const QString &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0)
        return {};
    QStringList out;
    for (addrinfo *a = found; a; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void *raw = a->ai_family == AF_INET ? static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr)
                                                  : static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr);
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && ::inet_ntop(a->ai_family, raw, text, sizeof text))
            addAll(out, {canonicalAddress(QString::fromLatin1(text))});
    }
    ::freeaddrinfo(found);
    return out;
}

QStringList interfaceAddresses()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    QStringList out;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6))
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        const int family = i->ifa_addr->sa_family;
        const void *raw = family == AF_INET ? static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(i->ifa_addr)->sin_addr)
                                            : static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(i->ifa_addr)->sin6_addr);
        if (::inet_ntop(family, raw, text, sizeof text))
            addAll(out, {canonicalAddress(QString::fromLatin1(text))});
    }
    ::freeifaddrs(list);
    return out;
}

// A store in memory, named by the number of the memory file system (tmpfs,
// ramfs) or memory device (zram, ram) that holds it: a loop device over an
// image kept there, or a slice of one, is that store and not a disk of its
// own. The number holds only while the store exists, as memory does.
DriveName memoryStore(const QString &number)
{
    return DriveName{{}, {QStringLiteral("mem:") + number}};
}

// What lies under a block device: drives, memory, or unknown with the reason.
struct Under
{
    Store store = Store::unknown;
    QList<DriveName> drives;
    QString why;
    bool wholeDrive = false; // the device is the drive itself, not a part of it
};

Under unknownUnder(const QString &why)
{
    Under u;
    u.why = why;
    return u;
}

// One reading of the station: the mount table is read once for all the
// paths of a reading's record.
class Reading
{
public:
    Reading(const SystemDisks::Layout &layout, const QString &reading)
        : m_layout(layout), m_reading(reading), m_table(MountTable::read(layout.mountInfo))
    {
    }

    DiskIdentity ofPath(const QString &path, int depth) const;

private:
    Under ofBlock(const QString &blockFolder, int depth) const;
    Under ofNode(const QString &node, int depth) const;
    Under ofDiskRecord(const DiskIdentity &record) const;
    DriveName driveNames(const QString &blockFolder) const;
    QString uuidOf(const MountEntry &mount, dev_t device) const;
    bool hasSys() const { return QFileInfo(m_layout.sys + QStringLiteral("/dev/block")).isDir(); }
    const MountEntry *holder(const QString &real, dev_t device) const;
    DiskIdentity unknown(const QString &why) const { return DiskIdentity::unknownBecause(why, m_reading); }

    const SystemDisks::Layout &m_layout;
    QString m_reading;
    QList<MountEntry> m_table;
};

// The mount that shows `real`: the deepest mount of the path's own device
// that holds it (a mount over a folder hides the mounts below it), else,
// for a device the table does not list (a btrfs subvolume), the deepest
// mount point holding it, the last of those when several are stacked on one
// folder.
const MountEntry *Reading::holder(const QString &real, dev_t device) const
{
    const MountEntry *visible = nullptr;
    const MountEntry *own = nullptr;
    qsizetype depthVisible = -1;
    qsizetype depthOwn = -1;
    for (const MountEntry &e : m_table) {
        const QString point = QDir::cleanPath(e.mountPoint);
        if (!isAtOrBelow(real, point))
            continue;
        if (point.size() >= depthVisible) {
            visible = &e;
            depthVisible = point.size();
        }
        if (e.deviceMajor == ::major(device) && e.deviceMinor == ::minor(device) && point.size() >= depthOwn) {
            own = &e;
            depthOwn = point.size();
        }
    }
    return own ? own : visible;
}

DiskIdentity Reading::ofPath(const QString &path, int depth) const
{
    if (depth > maxDepth)
        return unknown(QStringLiteral("chaîne de périphériques trop longue"));
    const QString existing = DiskSpace::nearestExisting(path);
    QString real = QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty())
        real = existing;
    struct stat st{};
    if (::stat(QFile::encodeName(real).constData(), &st) != 0)
        return unknown(QStringLiteral("dossier illisible"));
    if (m_table.isEmpty())
        return unknown(QStringLiteral("table des montages illisible"));
    const MountEntry *mount = holder(real, st.st_dev);
    if (!mount)
        return unknown(QStringLiteral("aucun montage"));

    DiskIdentity d;
    d.reading = m_reading;
    d.fileSystemType = mount->fileSystemType;
    // The file system's number as the table gives it; a btrfs subvolume the
    // table does not list has a number of its own.
    const bool own = mount->deviceMajor == ::major(st.st_dev) && mount->deviceMinor == ::minor(st.st_dev);
    d.device = own || mount->fileSystemType != QLatin1String("btrfs") ? number(mount->deviceMajor, mount->deviceMinor)
                                                                      : number(::major(st.st_dev), ::minor(st.st_dev));
    d.mountRoot = QDir::cleanPath(mount->mountPoint);
    const QString &type = mount->fileSystemType;

    if (isNetworkType(type)) {
        const QString server = serverOf(mount->source);
        if (server.isEmpty()) {
            d.why = QStringLiteral("serveur inconnu");
            return d;
        }
        DriveName s;
        if (!isAddress(server))
            s.lasting.append(QStringLiteral("net:") + server);
        QStringList addresses;
        const QString given = superOption(mount->superOptions, QLatin1StringView("addr"));
        if (!given.isEmpty())
            addresses.append(canonicalAddress(given));
        if (isAddress(server))
            addAll(addresses, {server});
        else if (m_layout.resolve)
            addAll(addresses, m_layout.resolve(server));
        const QStringList local = m_layout.localAddresses ? m_layout.localAddresses() : QStringList();
        const bool served = server == QLatin1String("localhost")
                            || std::any_of(addresses.cbegin(), addresses.cend(), [&local](const QString &a) {
                                   return isLoopback(a) || local.contains(a);
                               });
        if (served) {
            d.why = QStringLiteral("partage servi par ce poste");
            return d;
        }
        // A name that does not resolve may be this station's own.
        if (addresses.isEmpty()) {
            d.why = QStringLiteral("serveur non résolu");
            return d;
        }
        for (const QString &a : std::as_const(addresses))
            s.transient.append(QStringLiteral("ip:") + a);
        d.store = Store::network;
        d.drives = {s};
        return d;
    }
    if (type == QLatin1String("tmpfs") || type == QLatin1String("ramfs")) {
        // The memory file system is the store: every folder, bind mount or
        // image file in it is lost with it.
        d.store = Store::memory;
        d.drives = {memoryStore(d.device)};
        return d;
    }
    if (type == QLatin1String("overlay")) {
        // What is written lands in the upper folder.
        const QString upper = superOption(mount->superOptions, QLatin1StringView("upperdir"));
        if (upper.isEmpty()) {
            d.why = QStringLiteral("overlay sans dossier d'écriture");
            return d;
        }
        const DiskIdentity below = ofPath(upper, depth + 1);
        d.store = below.store;
        d.why = below.why;
        d.drives = below.drives;
        d.fileSystem = below.fileSystem;
        return d;
    }
    if (type == QLatin1String("fuse") || (type.startsWith(QLatin1String("fuse.")))) {
        d.why = QStringLiteral("FUSE");
        return d;
    }
    if (isHostShare(type)) {
        d.why = type;
        return d;
    }
    if (type == QLatin1String("zfs")) {
        // Datasets of one pool are one pool; which drives hold the pool, the
        // kernel does not show.
        const QString pool = mount->source.section(QLatin1Char('/'), 0, 0);
        if (!pool.isEmpty())
            d.fileSystem = QStringLiteral("zfs:") + pool;
        d.why = QStringLiteral("ZFS");
        return d;
    }
    if (!hasSys()) {
        d.why = QStringLiteral("pas de /sys");
        return d;
    }

    // The block device under the file system. A btrfs file system (and each
    // of its subvolumes, numbered apart) is found by its devices.
    QString sourceName;
    if (mount->source.startsWith(QLatin1Char('/'))) {
        const QString canonical = QFileInfo(mount->source).canonicalFilePath();
        sourceName = QFileInfo(canonical.isEmpty() ? mount->source : canonical).fileName();
    }
    Under under;
    if (type == QLatin1String("btrfs") && !sourceName.isEmpty()) {
        const QDir btrfs(m_layout.sys + QStringLiteral("/fs/btrfs"));
        for (const QString &uuid : btrfs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QDir devices(btrfs.filePath(uuid + QStringLiteral("/devices")));
            const QStringList names = devices.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
            if (!names.contains(sourceName))
                continue;
            d.fileSystem = QStringLiteral("btrfs:") + uuid;
            under.store = Store::disk;
            for (const QString &n : names) {
                const Under part = ofBlock(devices.filePath(n), depth + 1);
                if (part.store != Store::disk) {
                    under = part;
                    break;
                }
                under.drives += part.drives;
            }
            break;
        }
    }
    if (d.fileSystem.isEmpty()) {
        if (mount->deviceMajor != 0)
            under = ofBlock(m_layout.sys + QStringLiteral("/dev/block/") + number(mount->deviceMajor, mount->deviceMinor),
                            depth + 1);
        // A file system of a block device numbered apart (fuseblk): the
        // device named in the table.
        else if (!sourceName.isEmpty())
            under = ofBlock(m_layout.sys + QStringLiteral("/class/block/") + sourceName, depth + 1);
        else
            under = unknownUnder(type + QStringLiteral(" sans disque"));
        const QString uuid = uuidOf(*mount, st.st_dev);
        if (!uuid.isEmpty()) {
            d.fileSystem = QStringLiteral("uuid:") + uuid;
            // A drive with no name of its own that the file system fills
            // whole is named by the file system.
            if (under.wholeDrive && under.drives.size() == 1 && under.drives.first().lasting.isEmpty())
                under.drives.first().lasting.append(QStringLiteral("fs:") + uuid);
        }
    }
    d.store = under.store;
    d.why = under.why;
    d.drives = under.drives;
    return d;
}

// An image file lies on the drives, the server or the memory store that
// holds it (followed through every loop device and image below).
Under Reading::ofDiskRecord(const DiskIdentity &record) const
{
    Under u;
    u.store = record.store;
    u.why = record.why;
    u.drives = record.drives;
    return u;
}

Under Reading::ofNode(const QString &node, int depth) const
{
    // A device node: the kernel's folder of the device it names, by its name
    // under /dev or, elsewhere, by its number.
    const QString real = QFileInfo(node).canonicalFilePath();
    const QString byName = m_layout.sys + QStringLiteral("/class/block/") + QFileInfo(real.isEmpty() ? node : real).fileName();
    if (QFileInfo::exists(byName + QStringLiteral("/dev")))
        return ofBlock(byName, depth + 1);
    struct stat st{};
    if (::stat(QFile::encodeName(node).constData(), &st) == 0 && S_ISBLK(st.st_mode))
        return ofBlock(m_layout.sys + QStringLiteral("/dev/block/") + number(::major(st.st_rdev), ::minor(st.st_rdev)),
                       depth + 1);
    return unknownUnder(QStringLiteral("périphérique ") + node + QStringLiteral(" introuvable"));
}

Under Reading::ofBlock(const QString &blockFolder, int depth) const
{
    if (depth > maxDepth)
        return unknownUnder(QStringLiteral("chaîne de périphériques trop longue"));
    const QString folder = QFileInfo(blockFolder).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo::exists(folder + QStringLiteral("/dev")))
        return unknownUnder(QStringLiteral("périphérique absent de /sys"));
    // A partition: its drive is the folder above.
    if (QFileInfo::exists(folder + QStringLiteral("/partition"))) {
        Under u = ofBlock(QFileInfo(folder).path(), depth + 1);
        u.wholeDrive = false;
        return u;
    }
    const QString name = QFileInfo(folder).fileName();
    if (name.startsWith(QLatin1String("zram")) || QRegularExpression(QStringLiteral("^ram[0-9]+$")).match(name).hasMatch()) {
        Under u;
        u.store = Store::memory;
        u.drives = {memoryStore(readLine(folder + QStringLiteral("/dev")))};
        return u;
    }
    if (name.startsWith(QLatin1String("nbd")) || name.startsWith(QLatin1String("rbd"))
        || name.startsWith(QLatin1String("drbd")))
        return unknownUnder(QStringLiteral("périphérique réseau ") + name);
    // A loop device: the disks that hold its backing file, or the device
    // its backing node is.
    if (QFileInfo::exists(folder + QStringLiteral("/loop"))) {
        const QString backing = readLine(folder + QStringLiteral("/loop/backing_file"));
        if (backing.isEmpty())
            return unknownUnder(QStringLiteral("boucle sans fichier"));
        if (backing.endsWith(QLatin1String(" (deleted)")))
            return unknownUnder(QStringLiteral("fichier de la boucle effacé"));
        if (backing.startsWith(QLatin1String("/dev/")))
            return ofNode(backing, depth + 1);
        struct stat st{};
        if (::stat(QFile::encodeName(backing).constData(), &st) != 0)
            return unknownUnder(QStringLiteral("fichier de la boucle introuvable"));
        if (S_ISBLK(st.st_mode))
            return ofNode(backing, depth + 1);
        return ofDiskRecord(ofPath(backing, depth + 1));
    }
    // Device-mapper, md, bcache: the devices it is made of.
    const QDir slaves(folder + QStringLiteral("/slaves"));
    const QStringList parts = slaves.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (!parts.isEmpty()) {
        Under out;
        for (const QString &p : parts) {
            const Under part = ofBlock(slaves.filePath(p), depth + 1);
            if (part.store == Store::unknown)
                return part;
            if (out.store != Store::unknown && out.store != part.store)
                return unknownUnder(QStringLiteral("assemblage de disques et de mémoire"));
            out.store = part.store;
            out.drives += part.drives;
        }
        return out;
    }
    Under u;
    u.store = Store::disk;
    u.drives = {driveNames(folder)};
    u.wholeDrive = true;
    return u;
}

DriveName Reading::driveNames(const QString &blockFolder) const
{
    // Names the drive keeps from one plugging to the next, all of them, so
    // that a name read on a day the system offered fewer still compares.
    DriveName drive;
    for (const QString &file : {QStringLiteral("/wwid"), QStringLiteral("/device/wwid")}) {
        const QString wwid = readLine(blockFolder + file);
        if (!wwid.isEmpty())
            addAll(drive.lasting, {QStringLiteral("wwid:") + wwid});
    }
    for (const QString &file : {QStringLiteral("/serial"), QStringLiteral("/device/serial")}) {
        const QString serial = readLine(blockFolder + file);
        if (!serial.isEmpty())
            addAll(drive.lasting, {QStringLiteral("serial:") + serial});
    }
    const QString name = QFileInfo(blockFolder).fileName();
    const QFileInfoList links =
        QDir(m_layout.byId).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links)
        if (QFileInfo(link.symLinkTarget()).fileName() == name)
            addAll(drive.lasting, {QStringLiteral("id:") + link.fileName()});
    // The number holds while the drive stays plugged; the kernel's count of
    // attached disks tells one plugging from the next under that number.
    QString node = QStringLiteral("blk:") + readLine(blockFolder + QStringLiteral("/dev"));
    const QString sequence = readLine(blockFolder + QStringLiteral("/diskseq"));
    if (!sequence.isEmpty())
        node += QLatin1Char('#') + sequence;
    drive.transient.append(node);
    return drive;
}

QString Reading::uuidOf(const MountEntry &mount, dev_t device) const
{
    // The UUID links name the block device: the mount table's source, or a
    // device node whose number is the file system's.
    const QString source =
        mount.source.startsWith(QLatin1Char('/')) ? QFileInfo(mount.source).canonicalFilePath() : QString();
    const QFileInfoList links =
        QDir(m_layout.byUuid).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        const QString target = link.canonicalFilePath();
        if (target.isEmpty())
            continue;
        struct stat st{};
        if ((!source.isEmpty() && target == source)
            || (::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device))
            return link.fileName();
    }
    return {};
}

} // namespace

SystemDisks::SystemDisks() : SystemDisks(Layout()) {}

SystemDisks::SystemDisks(Layout layout) : m_layout(std::move(layout))
{
    if (!m_layout.resolve)
        m_layout.resolve = resolveHost;
    if (!m_layout.localAddresses)
        m_layout.localAddresses = interfaceAddresses;
}

DiskIdentity SystemDisks::identify(const QString &path, const QString &reading) const
{
    return Reading(m_layout, reading).ofPath(path, 0);
}

std::optional<qint64> SystemDisks::freeBytes(const QString &path) const
{
    return DiskSpace::free(path);
}

std::optional<qint64> SystemDisks::freeFiles(const QString &path) const
{
    return DiskSpace::freeFiles(path);
}

bool SystemDisks::awaitsDisk(const QString &folder) const
{
    return MountTable::awaitsDisk(folder);
}

} // namespace ravesk
