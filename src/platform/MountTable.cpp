/*
 * Turns the text of the mount table into entries, and the entries into the volumes worth listing.
 * Text goes through read() and parse(), which decode each line; volumes() then filters the entries
 * in passes that need the whole table, since a later line can hide an earlier one or show it to be
 * a bind mount. Visibility is decided from paths alone, without touching the disks; awaitsDisk()
 * is the part that looks at the folders themselves. Nothing is kept between calls except constant
 * lookup tables.
 */
#include "platform/MountTable.h"

#include "platform/FileOps.h"
#include "platform/VolumeBackend.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace ravesk {

namespace {

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

QString lastComponent(const QString &path)
{
    if (path == QLatin1String("/"))
        return path;
    // Without a slash, lastIndexOf gives -1 and the whole path is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isAtOrBelow(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return true;
    // The added slash keeps "/media2" from counting as below "/media".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString deviceKey(const MountEntry &e)
{
    return QString::number(e.deviceMajor) + QLatin1Char(':') + QString::number(e.deviceMinor);
}

} // namespace

QString MountTable::unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // A backslash without three octal digits after it is copied as it stands, so a cut-off
        // escape at the end is never read past the field.
        if (c == '\\' && i + 3 < field.size() && isOctal(field.at(i + 1)) && isOctal(field.at(i + 2))
            && isOctal(field.at(i + 3))) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            const int value = (field.at(i + 1) - '0') * 64 + (field.at(i + 2) - '0') * 8 + (field.at(i + 3) - '0');
            out.append(char(value & 0xff));
            i += 3;
        } else {
            out.append(c);
        }
    }
    // Decoded only once all bytes are restored, since one character of a name may take several
    // bytes.
    return QFile::decodeName(out);
}

QList<MountEntry> MountTable::parse(const QByteArray &text)
{
    QList<MountEntry> entries;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray &line : lines) {
        // Splitting on single spaces works because the kernel escapes the spaces inside names.
        const QList<QByteArray> f = line.split(' ');
        // id parent maj:min root mount-point options [optional...] - type source super-options
        const qsizetype separator = f.indexOf(QByteArray("-"), 6);
        // The separator is looked for after the six fixed fields, because the number of optional
        // ones varies. With none it is field 6, and the three fields after it make the minimum of
        // 10. The empty piece after the last newline is dropped here too.
        if (f.size() < 10 || separator < 0 || f.size() - separator < 4)
            continue;
        MountEntry e;
        bool okId = false, okParent = false, okMajor = false, okMinor = false;
        e.mountId = f.at(0).toInt(&okId);
        e.parentId = f.at(1).toInt(&okParent);
        const QList<QByteArray> dev = f.at(2).split(':');
        if (dev.size() != 2)
            continue;
        e.deviceMajor = dev.at(0).toUInt(&okMajor);
        e.deviceMinor = dev.at(1).toUInt(&okMinor);
        if (!okId || !okParent || !okMajor || !okMinor)
            continue;
        e.root = unescape(f.at(3));
        e.mountPoint = unescape(f.at(4));
        e.options = QString::fromLatin1(f.at(5));
        for (qsizetype i = 6; i < separator; ++i)
            e.optionalFields.append(QString::fromLatin1(f.at(i)));
        e.fileSystemType = unescape(f.at(separator + 1));
        e.source = unescape(f.at(separator + 2));
        e.superOptions = unescape(f.at(separator + 3));
        if (!e.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        entries.append(e);
    }
    return entries;
}

QList<MountEntry> MountTable::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Files of /proc report no size: read until the end.
    return parse(file.readAll());
}

bool MountTable::isPseudoFileSystem(const QString &type)
{
    static const QSet<QString> pseudo = {
        QStringLiteral("proc"),        QStringLiteral("sysfs"),       QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),      QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"),  QStringLiteral("debugfs"),     QStringLiteral("tracefs"),
        QStringLiteral("configfs"),    QStringLiteral("fusectl"),     QStringLiteral("mqueue"),
        QStringLiteral("hugetlbfs"),   QStringLiteral("pstore"),      QStringLiteral("bpf"),
        QStringLiteral("binfmt_misc"), QStringLiteral("autofs"),      QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),        QStringLiteral("efivarfs"),    QStringLiteral("selinuxfs"),
        QStringLiteral("nfsd"),        QStringLiteral("ramfs"),       QStringLiteral("devfs"),
        QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal"), QStringLiteral("fuse.xdg-document-portal"),
    };
    return pseudo.contains(type);
}

bool MountTable::isUserVisibleMountPoint(const QString &mountPoint, const QString &homePath)
{
    const QString path = QDir::cleanPath(mountPoint);
    if (path == QLatin1String("/"))
        return true;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Checked before the roots and the home folder, so a hidden component rules a path out even
    // there: "/home/u/.cache/disk" is not shown.
    for (const QString &part : parts) {
        if (part.startsWith(QLatin1Char('.')))
            return false;
    }
    for (const QString &root : mountRoots()) {
        if (isAtOrBelow(path, root))
            return true;
    }
    // A home of "/" must not count, or every mount point without a hidden component would be
    // visible.
    const QString home = homePath.isEmpty() ? QString() : QDir::cleanPath(homePath);
    return !home.isEmpty() && home != QLatin1String("/") && isAtOrBelow(path, home);
}

QStringList MountTable::mountRoots()
{
    return {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
}

bool MountTable::awaitsDisk(const QString &folder, const QStringList &roots)
{
    const QString path = QDir::cleanPath(folder);
    QString root;
    for (const QString &r : roots) {
        const QString clean = QDir::cleanPath(r);
        // The longest matching root wins, whatever the order of the list: with "/media" and
        // "/media/usb", the folder "/media/usb/a" is judged against "/media/usb".
        if (isAtOrBelow(path, clean) && clean.size() > root.size())
            root = clean;
    }
    if (root.isEmpty())
        return false;
    const auto here = FileOps::identity(path);
    const auto atRoot = FileOps::identity(root);
    // The parent of "/run/media" is "/run"; for "/media" the slash is at 0, so the parent is "/".
    const qsizetype slash = root.lastIndexOf(QLatin1Char('/'));
    const auto aboveRoot = FileOps::identity(slash > 0 ? root.left(slash) : QStringLiteral("/"));
    // When one of the three folders cannot be identified, nothing can be concluded and the answer
    // is no.
    if (!here || !atRoot || !aboveRoot)
        return false;
    // A root that is a mount point of its own holds a disk: folders on it
    // are that disk's.
    if (atRoot->device != aboveRoot->device)
        return false;
    // Another device here means that a disk is mounted somewhere between the root and the folder,
    // or on the folder itself.
    return here->device == atRoot->device;
}

QString MountTable::describeFormat(const QString &type, const QString &version)
{
    const QString t = type.toLower();
    if (t == QLatin1String("vfat") || t == QLatin1String("msdos") || t == QLatin1String("fat")) {
        if (version.startsWith(QLatin1String("FAT"), Qt::CaseInsensitive))
            return version.toUpper();
        return QStringLiteral("FAT");
    }
    static const QHash<QString, QString> names = {
        {QStringLiteral("exfat"), QStringLiteral("exFAT")},
        {QStringLiteral("ntfs"), QStringLiteral("NTFS")},
        {QStringLiteral("ntfs3"), QStringLiteral("NTFS")},
        {QStringLiteral("hfsplus"), QStringLiteral("HFS+")},
        {QStringLiteral("hfs"), QStringLiteral("HFS")},
        {QStringLiteral("apfs"), QStringLiteral("APFS")},
        {QStringLiteral("udf"), QStringLiteral("UDF")},
        {QStringLiteral("iso9660"), QStringLiteral("ISO 9660")},
    };
    // The lookup ignores case, but an unknown type comes back spelled as it was given.
    return names.value(t, type);
}

QList<MountedVolume> MountTable::volumes(const QList<MountEntry> &entries, const QString &homePath)
{
    // A later mount on the same folder hides the earlier one.
    QHash<QString, qsizetype> lastAtMountPoint;
    // insert() replaces the value, so the index of the last entry for each folder remains.
    for (qsizetype i = 0; i < entries.size(); ++i)
        lastAtMountPoint.insert(entries.at(i).mountPoint, i);

    QList<qsizetype> candidates;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const MountEntry &e = entries.at(i);
        if (isPseudoFileSystem(e.fileSystemType) || lastAtMountPoint.value(e.mountPoint) != i)
            continue;
        candidates.append(i);
    }

    // Folders of one file system that are mounted whole (or as a btrfs
    // subvolume) somewhere: anything mounted from inside them is a bind mount.
    QHash<QString, QStringList> rootsByDevice;
    // Filled completely before the test below uses it, because the whole mount of a device may
    // come after a bind mount made from it.
    for (qsizetype i : candidates)
        rootsByDevice[deviceKey(entries.at(i))].append(entries.at(i).root);

    // With roots "/" and "/photos" on one device, the second is left out. The btrfs subvolumes
    // "/@" and "/@home" both stay, as neither lies below the other. Equal roots are no reason to
    // leave out: those are merged further down.
    auto isBindOfSubFolder = [&](const MountEntry &e) {
        for (const QString &other : rootsByDevice.value(deviceKey(e))) {
            if (other != e.root && isAtOrBelow(e.root, other))
                return true;
        }
        return false;
    };

    // One volume per file system (device and folder): the first user-visible
    // mount point, else the first one.
    QList<MountedVolume> result;
    // Maps a file system to its place in `result`, not in `entries`.
    QHash<QString, qsizetype> indexByIdentity;
    for (qsizetype i : candidates) {
        const MountEntry &e = entries.at(i);
        if (isBindOfSubFolder(e))
            continue;
        MountedVolume v;
        v.mountPoint = QDir::cleanPath(e.mountPoint);
        v.name = lastComponent(v.mountPoint);
        v.isRoot = v.mountPoint == QLatin1String("/");
        v.format = describeFormat(e.fileSystemType);
        v.browsable = isUserVisibleMountPoint(v.mountPoint, homePath);
        v.mountId = e.mountId;
        v.device = e.source;
        v.deviceMajor = e.deviceMajor;
        v.deviceMinor = e.deviceMinor;
        v.fileSystemRoot = e.root;
        v.fileSystemType = e.fileSystemType;

        // The root is part of the key, so two subvolumes of one device remain two volumes.
        const QString identity = deviceKey(e) + QLatin1Char('\n') + e.root;
        const auto found = indexByIdentity.constFind(identity);
        if (found == indexByIdentity.constEnd()) {
            indexByIdentity.insert(identity, result.size());
            result.append(v);
        } else if (!result.at(*found).browsable && v.browsable) {
            // Replaced in place: the volume keeps the position of its first mount but takes the
            // folder, name and mount id of the visible one. A visible mount already listed is not
            // replaced by later ones.
            result[*found] = v;
        }
    }
    return result;
}

} // namespace ravesk
