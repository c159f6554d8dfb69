#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace ravesk {

// What udisks2 knows of one block device (and of its drive).
struct UdisksDevice
{
    QString blockPath;        // D-Bus object of the block device
    QString drivePath;        // its drive's object; empty when it has none
    quint32 deviceMajor = 0;
    quint32 deviceMinor = 0;
    QString device;           // "/dev/sdb1"
    QString label;
    QString idType;           // "vfat", "exfat", ...
    QString idVersion;        // "FAT32", ...
    bool hintIgnore = false;
    bool hintSystem = false;
    bool isLoop = false;
    bool hasFileSystem = false;
    QStringList mountPoints;
    // Of the drive.
    bool driveRemovable = false;
    bool mediaRemovable = false;
    bool ejectable = false;
    bool canPowerOff = false;
};

// Talks to udisks2 over the system bus, with asynchronous calls only. Every
// answer comes back on the client's thread; none comes after the client is
// destroyed.
class UdisksClient : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *service = "org.freedesktop.UDisks2";

    explicit UdisksClient(QObject *parent = nullptr);
    UdisksClient(const QDBusConnection &bus, QObject *parent = nullptr);

    // False when there is no system bus to talk to.
    bool busConnected() const;

    // Every block device udisks2 manages. `error` is set (and the list empty)
    // when the bus or the service is missing or did not answer.
    using DevicesDone = std::function<void(const QList<UdisksDevice> &devices, const QDBusError &error)>;
    void fetchDevices(DevicesDone done);

    // Calls a method that takes only an options dictionary (Unmount, Eject,
    // PowerOff) with no options. `error` is invalid on success.
    using CallDone = std::function<void(const QDBusError &error)>;
    void callWithOptions(const QString &objectPath, const QString &interface, const QString &method,
                         int timeoutMs, CallDone done);

    // Reads the answer of ObjectManager.GetManagedObjects.
    static QList<UdisksDevice> parseManagedObjects(const QDBusMessage &reply);

    // True for the errors that mean udisks2 cannot be reached at all.
    static bool isUnreachable(const QDBusError &error);

private:
    void send(const QDBusMessage &message, int timeoutMs, std::function<void(const QDBusMessage &)> done);

    QDBusConnection m_bus;
};

} // namespace ravesk
