/*
 * Talks to udisks2 over D-Bus without blocking and flattens its tree of objects into a list of
 * UdisksDevice. fetchDevices and callWithOptions each build a message and hand it to send, which
 * gives the reply to a callback from the event loop; a default QDBusError there means success. The
 * client's thread must therefore run an event loop, and a client destroyed before the reply never
 * calls back.
 */
#include "platform/UdisksClient.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QVariantMap>

#include <sys/sysmacros.h>

namespace ravesk {

namespace {

const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kLoop = QStringLiteral("org.freedesktop.UDisks2.Loop");

// udisks2 sends paths as NUL-terminated byte strings.
QString fromByteString(const QVariant &value)
{
    QByteArray bytes = value.toByteArray();
    // QByteArray counts the final NUL as data: left in place, the path would not equal the same
    // path written without it.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromLocal8Bit(bytes);
}

QStringList fromByteStringList(const QVariant &value)
{
    QList<QByteArray> list;
    // A nested array usually arrives still marshalled, as a QDBusArgument to be read out; a
    // variant that already holds the list takes the other branch.
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> list;
    else
        list = value.value<QList<QByteArray>>();
    QStringList out;
    for (const QByteArray &item : list)
        out.append(fromByteString(item));
    return out;
}

QString objectPath(const QVariant &value)
{
    const QString path = value.value<QDBusObjectPath>().path();
    // D-Bus has no null object path, so udisks2 writes "/" for no object; here it becomes an empty
    // string, which parseManagedObjects tests.
    return path == QLatin1String("/") ? QString() : path;
}

} // namespace

UdisksClient::UdisksClient(QObject *parent)
    : UdisksClient(QDBusConnection::systemBus(), parent)
{
}

UdisksClient::UdisksClient(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

bool UdisksClient::busConnected() const
{
    return m_bus.isConnected();
}

bool UdisksClient::isUnreachable(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::Disconnected:
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::UnknownObject:
        return true;
    default:
        // QDBusError has no enum value for this error, so only its name identifies it.
        return error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}

void UdisksClient::send(const QDBusMessage &message, int timeoutMs,
                        std::function<void(const QDBusMessage &)> done)
{
    if (!m_bus.isConnected()) {
        const QDBusMessage error = message.createErrorReply(QDBusError::Disconnected,
                                                            QStringLiteral("no system bus"));
        // Queued so that done never runs before send returns, as with a real reply; with this as
        // context, the call is dropped if the client is destroyed first.
        QMetaObject::invokeMethod(this, [done, error] { done(error); }, Qt::QueuedConnection);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done, watcher] {
        // The watcher is still emitting its signal, so it can only be freed later; its reply stays
        // readable on the next line.
        watcher->deleteLater();
        done(watcher->reply());
    });
}

void UdisksClient::fetchDevices(DevicesDone done)
{
    const QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(service), QStringLiteral("/org/freedesktop/UDisks2"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    send(message, 10000, [done](const QDBusMessage &reply) {
        if (reply.type() == QDBusMessage::ErrorMessage)
            done({}, QDBusError(reply));
        else
            done(parseManagedObjects(reply), QDBusError());
    });
}

void UdisksClient::callWithOptions(const QString &objectPath, const QString &interface,
                                   const QString &method, int timeoutMs, CallDone done)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), objectPath,
                                                          interface, method);
    // udisks2 methods take a dictionary of options as last argument; even empty it must be sent,
    // or the signature would not match.
    message << QVariantMap();
    send(message, timeoutMs, [done](const QDBusMessage &reply) {
        done(reply.type() == QDBusMessage::ErrorMessage ? QDBusError(reply) : QDBusError());
    });
}

QList<UdisksDevice> UdisksClient::parseManagedObjects(const QDBusMessage &reply)
{
    // A reply of another shape gives an empty list, which fetchDevices passes on without an error.
    if (reply.arguments().isEmpty() || !reply.arguments().at(0).canConvert<QDBusArgument>())
        return {};

    // a{oa{sa{sv}}}: object path -> interface -> property -> value
    QMap<QString, QMap<QString, QVariantMap>> objects;
    // Const on purpose: it selects the reading overloads of beginMap and beginMapEntry. Reading
    // moves a cursor forward, so each begin needs its end, and keys come before values.
    const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
    arg.beginMap();
    while (!arg.atEnd()) {
        QDBusObjectPath path;
        arg.beginMapEntry();
        arg >> path;
        QMap<QString, QVariantMap> interfaces;
        arg.beginMap();
        while (!arg.atEnd()) {
            QString name;
            QVariantMap properties;
            arg.beginMapEntry();
            arg >> name >> properties;
            arg.endMapEntry();
            interfaces.insert(name, properties);
        }
        arg.endMap();
        arg.endMapEntry();
        objects.insert(path.path(), interfaces);
    }
    arg.endMap();

    // A second pass, since a block device may come before its drive in the reply. QMap sorts by
    // object path, which also makes the order of the list independent of the reply's.
    QList<UdisksDevice> devices;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const auto block = it.value().constFind(kBlock);
        if (block == it.value().cend())
            continue;
        UdisksDevice d;
        d.blockPath = it.key();
        const quint64 number = block->value(QStringLiteral("DeviceNumber")).toULongLong();
        // The number is a dev_t holding both parts: 2049 (0x801) gives major 8 and minor 1.
        d.deviceMajor = major(number);
        d.deviceMinor = minor(number);
        d.device = fromByteString(block->value(QStringLiteral("Device")));
        d.label = block->value(QStringLiteral("IdLabel")).toString();
        d.idType = block->value(QStringLiteral("IdType")).toString();
        d.idVersion = block->value(QStringLiteral("IdVersion")).toString();
        d.hintIgnore = block->value(QStringLiteral("HintIgnore")).toBool();
        d.hintSystem = block->value(QStringLiteral("HintSystem")).toBool();
        d.drivePath = objectPath(block->value(QStringLiteral("Drive")));
        d.isLoop = it.value().contains(kLoop);
        const auto fs = it.value().constFind(kFilesystem);
        // A file system that is not mounted still sets hasFileSystem, with an empty list of mount
        // points.
        if (fs != it.value().cend()) {
            d.hasFileSystem = true;
            d.mountPoints = fromByteStringList(fs->value(QStringLiteral("MountPoints")));
        }
        // Kept in a named copy because the drive iterator points into it. An empty or unknown
        // drive path gives an empty map, and the four drive flags then keep their initial values.
        const QMap<QString, QVariantMap> driveInterfaces = objects.value(d.drivePath);
        const auto drive = driveInterfaces.constFind(kDrive);
        if (!d.drivePath.isEmpty() && drive != driveInterfaces.cend()) {
            d.driveRemovable = drive->value(QStringLiteral("Removable")).toBool();
            d.mediaRemovable = drive->value(QStringLiteral("MediaRemovable")).toBool();
            d.ejectable = drive->value(QStringLiteral("Ejectable")).toBool();
            d.canPowerOff = drive->value(QStringLiteral("CanPowerOff")).toBool();
        }
        devices.append(d);
    }
    return devices;
}

} // namespace ravesk
