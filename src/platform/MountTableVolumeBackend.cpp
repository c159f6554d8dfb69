/*
 * Keeps the list of mounted volumes current and announces its changes. A change of the mount table
 * leads to rescan(), which rebuilds m_table, starts capacity readings and may ask udisks2; their
 * answers come back later and end in publish(). That method compares what may be shown with
 * m_published, the list callers see, and emits the signals. A new volume is held back while its id
 * is in m_waiting (udisks2) or m_measuring (capacity), so that it is announced with its label and
 * size where these arrive in time.
 */
#include "platform/MountTableVolumeBackend.h"

#include "platform/DiskReading.h"
#include "platform/VolumeChanges.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ravesk {

namespace {

// The same text serves as key for the udisks2 devices and as link name under /sys/dev/block.
QString deviceKey(quint32 major, quint32 minor)
{
    return QString::number(major) + QLatin1Char(':') + QString::number(minor);
}

QByteArray readSysfsValue(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Trimmed because sysfs values end with a newline, which would defeat the comparison with "1".
    return f.readAll().trimmed();
}

} // namespace

MountTableVolumeBackend::MountTableVolumeBackend(QObject *parent)
    : MountTableVolumeBackend(Options(), parent)
{
}

MountTableVolumeBackend::MountTableVolumeBackend(const Options &options, QObject *parent)
    : VolumeBackend(parent)
    , m_options(options)
{
    if (m_options.homePath.isEmpty())
        m_options.homePath = QDir::homePath();

    m_settle.setSingleShot(true);
    m_settle.setInterval(m_options.settleDelayMs);
    // Each start() begins the delay anew, so this extra rescan runs once a burst of changes has
    // gone quiet.
    connect(&m_settle, &QTimer::timeout, this, &MountTableVolumeBackend::rescan);

    m_udisksWait.setSingleShot(true);
    m_udisksWait.setInterval(m_options.udisksWaitMs);
    // When udisks2 takes too long, the waiting volumes go out with what is known; those still in
    // m_measuring stay back.
    connect(&m_udisksWait, &QTimer::timeout, this, [this] {
        m_waiting.clear();
        publish();
    });

    // The first inventory is read here, synchronously, and never announced;
    // the capacities follow as changes.
    m_entries = MountTable::read(m_options.mountInfoPath);
    m_table = build();
    // With both lists equal, the next publish() finds these volumes already shown and does not
    // report them as mounted.
    m_published = m_table;
    askCapacities();

    m_fd = ::open(QFile::encodeName(m_options.mountInfoPath).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd >= 0) {
        // The kernel signals a changed mountinfo as an exceptional condition on the open
        // descriptor, not as new data to read.
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            rescan();
            m_settle.start();
        });
    } else {
        qWarning("Ravesk: the mount table cannot be watched; new volumes will not be noticed");
    }

    if (m_options.useUdisks) {
        m_udisks = m_options.udisks ? m_options.udisks : new UdisksClient(this);
        if (m_udisks->busConnected())
            askUdisks(); // labels and flags of the volumes already there
    }
}

MountTableVolumeBackend::~MountTableVolumeBackend()
{
    // The notifier must go before its descriptor is closed, or it would watch a number that may
    // already belong to another file.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

QList<MountedVolume> MountTableVolumeBackend::volumes() const
{
    return m_published;
}

// The kernel may reuse a mount id after an unmount, so the device and root are part of the key.
QString MountTableVolumeBackend::identity(const MountedVolume &v)
{
    // Without the file system's id: it comes with the capacity, later.
    return QString::number(v.mountId) + QLatin1Char(' ') + deviceKey(v.deviceMajor, v.deviceMinor) + QLatin1Char('\n')
        + v.fileSystemRoot;
}

void MountTableVolumeBackend::applyKnownCapacity(MountedVolume &v) const
{
    const auto known = m_capacities.constFind(identity(v));
    if (known == m_capacities.cend())
        return;
    v.total = known->total;
    v.available = known->available;
    v.fileSystemId = known->fileSystemId;
}

void MountTableVolumeBackend::askCapacities()
{
    for (const MountedVolume &v : std::as_const(m_table)) {
        // Only volumes users see are asked.
        if (!v.browsable)
            continue;
        // An id stays in m_asking until capacityRead(), so repeated rescans do not pile up
        // questions about a slow disk.
        const QString id = identity(v);
        if (m_asking.contains(id))
            continue;
        m_asking.insert(id);
        const QString mountPoint = v.mountPoint;
        // The reading function touches no member: it has its own copy of the path and returns a
        // plain value. Only the answer, in capacityRead(), changes this object.
        DiskReading::run<Capacity>(
            this, DiskReading::laneOf(mountPoint),
            [mountPoint] {
                MountedVolume read;
                read.mountPoint = mountPoint;
                applyCapacity(read);
                Capacity c;
                c.answered = true;
                c.total = read.total;
                c.available = read.available;
                c.fileSystemId = read.fileSystemId;
                return c;
            },
            [this, id](Capacity c) { capacityRead(id, c); }, m_options.capacityWaitMs, [] { return Capacity(); });
    }
}

void MountTableVolumeBackend::capacityRead(const QString &id, const Capacity &capacity)
{
    // Removed even when no answer came, so a disk that does not respond is still announced,
    // without its capacity.
    m_asking.remove(id);
    m_measuring.remove(id);
    if (capacity.answered) {
        m_capacities.insert(id, capacity);
        for (MountedVolume &v : m_table)
            if (identity(v) == id)
                applyKnownCapacity(v);
    }
    // Copied first because publish() replaces m_published.
    const QList<MountedVolume> before = m_published;
    publish();
    // Room alone is no change of the table: said here.
    for (const MountedVolume &v : std::as_const(m_published)) {
        if (identity(v) != id)
            continue;
        // A volume published for the first time just now has no match in `before`, so its mount is
        // not followed by a needless change signal.
        for (const MountedVolume &old : before)
            if (old.sameMount(v) && old.mountPoint == v.mountPoint && (old.total != v.total || old.available != v.available))
                Q_EMIT volumeChanged(v);
    }
}

QList<MountedVolume> MountTableVolumeBackend::build() const
{
    QList<MountedVolume> list = MountTable::volumes(m_entries, m_options.homePath);
    // The order matters: the flags from sysfs come first, and udisks2, applied last, overrides
    // them where it knows better.
    for (MountedVolume &v : list) {
        applyDeviceFlags(v);
        applyKnownCapacity(v);
        const auto found = m_udisksDevices.constFind(deviceKey(v.deviceMajor, v.deviceMinor));
        if (found != m_udisksDevices.cend())
            applyUdisks(v, *found);
    }
    return list;
}

void MountTableVolumeBackend::rescan()
{
    // Even an unchanged table is looked at again: a card swapped for another
    // in one burst may leave the very same line behind.
    m_entries = MountTable::read(m_options.mountInfoPath);
    const QList<MountedVolume> previous = m_table;
    m_table = build();

    QSet<QString> present;
    bool newDisk = false;
    for (const MountedVolume &v : std::as_const(m_table)) {
        const QString id = identity(v);
        present.insert(id);
        // Compared with the previous table, not with the published list: a volume still held back
        // is not new a second time.
        const bool known = std::any_of(previous.cbegin(), previous.cend(),
                                       [&](const MountedVolume &p) { return p.sameMount(v); });
        // Only disks (major device number above 0) are known to udisks2.
        if (!known && v.deviceMajor != 0 && m_udisks && m_udisks->busConnected()) {
            m_waiting.insert(id);
            newDisk = true;
        }
        if (!known && v.browsable)
            m_measuring.insert(id);
    }
    // Ids of volumes that have gone are dropped; no answer for them is worth waiting for.
    m_waiting.intersect(present);
    m_measuring.intersect(present);
    // Forgetting the capacities of gone mounts bounds the hash and keeps old sizes from a later
    // mount that gets the same identity.
    for (auto it = m_capacities.begin(); it != m_capacities.end();)
        it = present.contains(it.key()) ? std::next(it) : m_capacities.erase(it);
    // Known volumes are asked again too, which refreshes their free room; until the answer,
    // build() has filled in the last one.
    askCapacities();
    if (newDisk) {
        askUdisks();
        // A running timer is not restarted, so a series of new disks cannot put off the
        // announcement of the first again and again.
        if (!m_udisksWait.isActive())
            m_udisksWait.start();
    }
    publish();
}

void MountTableVolumeBackend::publish()
{
    QList<MountedVolume> visible;
    // New volumes are announced in the table's order: one held back holds
    // back the new ones after it.
    bool holding = false;
    for (const MountedVolume &v : std::as_const(m_table)) {
        const QString id = identity(v);
        if (m_waiting.contains(id) || m_measuring.contains(id)) {
            holding = true;
            continue;
        }
        const bool shown = std::any_of(m_published.cbegin(), m_published.cend(),
                                       [&](const MountedVolume &p) { return p.sameMount(v); });
        // With A shown, B waiting and C new and ready, only A passes; once B is released, B and C
        // are announced in that order. Volumes already shown pass even behind one held back, or
        // they would be reported as unmounted.
        if (holding && !shown)
            continue;
        visible.append(v);
    }
    const VolumeChanges changes = VolumeChanges::between(m_published, visible);
    // Stored before the signals, so a slot that calls volumes() gets the new list.
    m_published = visible;
    if (m_waiting.isEmpty())
        m_udisksWait.stop();
    // Unmounts go first and mounts last, so a listener lets go of the old volume before another
    // appears at the same folder.
    for (const MountedVolume &v : changes.unmounted)
        Q_EMIT volumeUnmounted(v);
    for (const auto &[before, after] : changes.renamed)
        Q_EMIT volumeRenamed(before, after);
    for (const MountedVolume &v : changes.changed)
        Q_EMIT volumeChanged(v);
    for (const MountedVolume &v : changes.mounted)
        Q_EMIT volumeMounted(v);
}

void MountTableVolumeBackend::askUdisks()
{
    // One question at a time; a change seen meanwhile asks again afterwards.
    if (m_udisksAsked) {
        m_udisksAgain = true;
        return;
    }
    m_udisksAsked = true;
    m_udisks->fetchDevices([this](const QList<UdisksDevice> &devices, const QDBusError &error) {
        udisksAnswered(devices, error);
    });
}

void MountTableVolumeBackend::udisksAnswered(const QList<UdisksDevice> &devices, const QDBusError &error)
{
    m_udisksAsked = false;
    // This answer may predate the latest change, so it is discarded and the volumes keep waiting
    // for the next one or for the timer.
    if (m_udisksAgain) {
        m_udisksAgain = false;
        askUdisks();
        return;
    }
    if (error.isValid()) {
        // Without udisks2 the volumes keep what the kernel and sysfs tell.
        m_udisksDevices.clear();
    } else {
        QHash<QString, UdisksDevice> byDevice;
        for (const UdisksDevice &d : devices)
            byDevice.insert(deviceKey(d.deviceMajor, d.deviceMinor), d);
        m_udisksDevices = byDevice;
    }
    // Done after an error as well, since no better answer is coming.
    m_waiting.clear();
    m_table = build();
    publish();
}

void MountTableVolumeBackend::applyDeviceFlags(MountedVolume &v)
{
    if (v.deviceMajor == 0)
        return; // tmpfs, network and FUSE file systems have no block device
    const QString link = QStringLiteral("/sys/dev/block/") + deviceKey(v.deviceMajor, v.deviceMinor);
    // Resolves the link to the device's real folder: 8:17 may lead to ".../block/sdb/sdb1", whose
    // disk is the parent ".../block/sdb".
    const QString devicePath = QFileInfo(link).canonicalFilePath();
    if (devicePath.isEmpty())
        return;
    // A partition's flags are its disk's.
    const QString diskPath = QFileInfo::exists(devicePath + QStringLiteral("/partition"))
        ? QFileInfo(devicePath).path()
        : devicePath;
    const QString diskName = QFileInfo(diskPath).fileName();
    const bool removable = readSysfsValue(diskPath + QStringLiteral("/removable")) == "1";
    // The bus is read from the path because USB hard disks commonly report 0 in "removable"
    // although they can be unplugged.
    const bool hotplug = diskPath.contains(QLatin1String("/usb")) || diskPath.contains(QLatin1String("/firewire"))
        || diskPath.contains(QLatin1String("/mmc_host/")) || diskName.startsWith(QLatin1String("mmcblk"));
    const bool diskImage = diskName.startsWith(QLatin1String("loop"));
    v.removable = removable || hotplug;
    v.ejectable = v.removable || diskImage;
    // Device-mapper and md devices lie under /devices/virtual, so they count neither as ejectable
    // nor as internal disks.
    v.internalDisk = !v.ejectable && !diskPath.contains(QLatin1String("/devices/virtual/"));
}

void MountTableVolumeBackend::applyCapacity(MountedVolume &v)
{
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(v.mountPoint).constData(), &s) != 0) {
        v.total = 0;
        v.available = 0;
        return;
    }
    // The block counts are in units of f_frsize: 1000 blocks of 4096 make 4,096,000 bytes. f_bsize
    // only steps in when f_frsize is 0.
    const qint64 unit = qint64(s.f_frsize ? s.f_frsize : s.f_bsize);
    v.total = qint64(s.f_blocks) * unit;
    // f_bavail leaves out the blocks reserved for the superuser, so it can be less than all that
    // is free.
    v.available = qint64(s.f_bavail) * unit;
    v.fileSystemId = quint64(s.f_fsid);
}

void MountTableVolumeBackend::applyUdisks(MountedVolume &v, const UdisksDevice &d)
{
    v.label = d.label;
    if (!d.label.isEmpty())
        v.name = d.label;
    if (!d.idType.isEmpty())
        v.format = MountTable::describeFormat(d.idType, d.idVersion);
    v.hintIgnore = d.hintIgnore;
    v.hintSystem = d.hintSystem;
    // A device that is neither a loop device nor tied to a drive keeps the flags found in sysfs.
    if (d.isLoop) {
        v.removable = false;
        v.ejectable = true;
        v.internalDisk = false;
    } else if (!d.drivePath.isEmpty()) {
        v.removable = d.driveRemovable || d.mediaRemovable;
        v.ejectable = d.ejectable || d.canPowerOff;
        v.internalDisk = d.hintSystem;
    }
    // The hint can only hide a volume; it never makes visible one that its mount point ruled out.
    if (d.hintIgnore)
        v.browsable = false;
}

} // namespace ravesk
