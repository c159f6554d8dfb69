#include "platform/DiskIdentity.h"

#include <QSet>

#include <algorithm>

namespace ravesk {

namespace {

using Relation = DiskComparison::Relation;

// The kind of a lasting name. A by-id link is of the kind of its bus
// ("id:ata-", "id:usb-", "id:wwn-"): one drive moved from a bay to a USB
// dock changes its link, so links of two buses never tell drives apart.
QString kindOf(const QString &name)
{
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    if (name.startsWith(QLatin1String("id:"))) {
        const qsizetype dash = name.indexOf(QLatin1Char('-'), colon);
        return dash < 0 ? name : name.left(dash);
    }
    return name.left(colon);
}

bool meet(const QStringList &a, const QStringList &b)
{
    return std::any_of(a.cbegin(), a.cend(), [&b](const QString &n) { return b.contains(n); });
}

// Two drives. Names that meet make one drive, whenever they were read (a
// device number read twice may be two drives that took it in turn: they
// count as one, which is the safe side). Lasting names of one kind that
// differ tell two drives apart; transient ones do only within one reading.
Relation compareDrives(const DriveName &a, const DriveName &b, bool oneReading)
{
    if (meet(a.lasting, b.lasting) || meet(a.transient, b.transient))
        return Relation::same;
    QSet<QString> kinds;
    for (const QString &n : a.lasting)
        kinds.insert(kindOf(n));
    for (const QString &n : b.lasting)
        if (kinds.contains(kindOf(n)))
            return Relation::apart;
    if (oneReading && !a.transient.isEmpty() && !b.transient.isEmpty())
        return Relation::apart;
    return Relation::undecided;
}

// The names of the memory stores holding a memory record. A record written
// before stores were named knew only its file system's number, which names
// the store only for a memory file system itself (an anonymous device,
// major 0): a file system on a loop device there could lie in any store.
QStringList memoryStores(const DiskIdentity &d)
{
    QStringList names;
    for (const DriveName &drive : d.drives)
        names += drive.transient;
    if (d.drives.isEmpty() && d.device.startsWith(QLatin1String("0:")))
        names.append(QStringLiteral("mem:") + d.device);
    return names;
}

DiskComparison result(Relation relation, const QString &why = {}, int about = -1)
{
    DiskComparison c;
    c.relation = relation;
    c.why = why;
    c.about = about;
    return c;
}

} // namespace

DiskIdentity DiskIdentity::unknownBecause(const QString &why, const QString &reading)
{
    DiskIdentity d;
    d.why = why;
    d.reading = reading;
    return d;
}

DiskIdentity DiskIdentity::fromNames(const QStringList &names)
{
    DiskIdentity d;
    if (names.isEmpty())
        return d;
    DriveName drive;
    bool placed = true;
    for (const QString &n : names) {
        const QString kind = n.section(QLatin1Char(':'), 0, 0);
        const QString value = n.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("wwid") || kind == QLatin1String("serial") || kind == QLatin1String("id")) {
            drive.lasting.append(n);
            d.store = Store::disk;
        } else if (kind == QLatin1String("blk")) {
            drive.transient.append(n);
            d.store = Store::disk;
        } else if (kind == QLatin1String("btrfs")) {
            d.fileSystem = n;
        } else if (kind == QLatin1String("fs")) {
            d.fileSystem = QStringLiteral("uuid:") + value;
            placed = false; // the file system stood for a disk nobody could read
        } else if (kind == QLatin1String("net")) {
            // "server/share": the server is the disk.
            const QString server = value.section(QLatin1Char('/'), 0, 0).toLower();
            const bool address = !server.isEmpty() && (server.contains(QLatin1Char(':')) || server.at(0).isDigit());
            if (server.isEmpty() || server == QLatin1String("localhost") || server.startsWith(QLatin1String("127.")))
                placed = false;
            else if (address)
                drive.transient.append(QStringLiteral("ip:") + server);
            else
                drive.lasting.append(QStringLiteral("net:") + server);
            d.store = Store::network;
        } else if (kind == QLatin1String("mem")) {
            d.store = Store::memory;
            d.device = value;
        } else {
            // "dev:" was given where nothing under the file system could be
            // read (FUSE, no /sys): the same name is still one disk.
            if (d.fileSystem.isEmpty())
                d.fileSystem = n;
            placed = false;
        }
    }
    if (!placed || d.store == Store::unknown) {
        const QString fileSystem = d.fileSystem;
        d = unknownBecause(QStringLiteral("ancien relevé sans nom de disque"));
        d.fileSystem = fileSystem;
        return d;
    }
    if (d.store != Store::memory)
        d.drives = {drive};
    return d;
}

bool DiskIdentity::sameFileSystem(const DiskIdentity &other) const
{
    if (!fileSystem.isEmpty() && !other.fileSystem.isEmpty())
        return fileSystem == other.fileSystem;
    return (!device.isEmpty() && device == other.device) || (!mountRoot.isEmpty() && mountRoot == other.mountRoot);
}

QString DiskIdentity::formatDescription() const
{
    // Described the way users know these file systems from their cameras.
    const QString lower = fileSystemType.toLower();
    if (lower == QLatin1String("exfat"))
        return QStringLiteral("ExFAT");
    if (lower == QLatin1String("vfat") || lower == QLatin1String("msdos") || lower == QLatin1String("fat"))
        return QStringLiteral("MS-DOS (FAT)");
    return fileSystemType;
}

DiskComparison compareDisks(const DiskIdentity &a, const DiskIdentity &b)
{
    using Store = DiskIdentity::Store;
    const auto unknownLine = [](const DiskIdentity &d) -> QString {
        return QStringLiteral("disque non identifié (") + (d.why.isEmpty() ? QStringLiteral("jamais lu") : d.why)
               + QLatin1Char(')');
    };
    // One file system (two datasets of one pool, two subvolumes) is one
    // disk, whatever else is known.
    if (!a.fileSystem.isEmpty() && a.fileSystem == b.fileSystem)
        return result(Relation::same);
    if (!a.isKnown())
        return result(Relation::undecided, unknownLine(a), 0);
    if (!b.isKnown())
        return result(Relation::undecided, unknownLine(b), 1);
    const bool oneReading = !a.reading.isEmpty() && a.reading == b.reading;
    if (oneReading && !a.device.isEmpty() && a.device == b.device)
        return result(Relation::same);

    if (a.store == Store::memory || b.store == Store::memory) {
        if (a.store != b.store)
            return result(Relation::apart);
        if (!oneReading)
            return result(Relation::undecided, QStringLiteral("mémoire relue à un autre moment"), -1);
        // Two memory stores are apart only by the stores themselves: two
        // file systems in one (two images, two slices of one image) are
        // lost together.
        const QStringList storeA = memoryStores(a);
        const QStringList storeB = memoryStores(b);
        if (storeA.isEmpty() || storeB.isEmpty())
            return result(Relation::undecided, QStringLiteral("disque non identifié (mémoire sans nom)"),
                          storeA.isEmpty() ? 0 : 1);
        return result(meet(storeA, storeB) ? Relation::same : Relation::apart);
    }
    if (a.store != b.store)
        return result(Relation::apart); // a server's disks are not this station's

    // Every drive of one against every drive of the other: one pair on one
    // drive makes one copy; apart only when every pair is.
    bool allApart = !a.drives.isEmpty() && !b.drives.isEmpty();
    for (const DriveName &da : a.drives)
        for (const DriveName &db : b.drives) {
            const Relation r = compareDrives(da, db, oneReading);
            if (r == Relation::same)
                return result(Relation::same);
            if (r != Relation::apart)
                allApart = false;
        }
    if (allApart)
        return result(Relation::apart);
    return result(Relation::undecided,
                  a.store == Store::network ? QStringLiteral("serveur nommé seulement par son adresse, lu à un autre moment")
                                            : QStringLiteral("disque sans nom durable, lu à un autre moment"),
                  -1);
}

bool sameDrives(const DiskIdentity &earlier, const DiskIdentity &later)
{
    using Store = DiskIdentity::Store;
    if (!earlier.isKnown() || earlier.store != later.store || earlier.store == Store::memory
        || earlier.drives.isEmpty() || later.drives.isEmpty())
        return false;
    const auto plugging = [](const QStringList &names) {
        QStringList out;
        for (const QString &n : names)
            if (n.startsWith(QLatin1String("blk:")) && n.contains(QLatin1Char('#')))
                out.append(n);
        return out;
    };
    const auto found = [&](const DriveName &d, const QList<DriveName> &among) {
        return std::any_of(among.cbegin(), among.cend(), [&](const DriveName &o) {
            return meet(d.lasting, o.lasting) || meet(plugging(d.transient), plugging(o.transient));
        });
    };
    return std::all_of(earlier.drives.cbegin(), earlier.drives.cend(), [&](const DriveName &d) { return found(d, later.drives); })
           && std::all_of(later.drives.cbegin(), later.drives.cend(), [&](const DriveName &d) { return found(d, earlier.drives); });
}

QString undecidedDiskLine(const QString &destination, const QString &why)
{
    return destination + QStringLiteral(" : ") + why
           + QStringLiteral(" — impossible de prouver une copie sur un disque distinct");
}

} // namespace ravesk
