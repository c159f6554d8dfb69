/*
 * Checks that FileManagerRevealer hands paths to the file manager on the session bus, and opens a
 * folder instead when there is no bus. A fake opener and a fake D-Bus service record what they are
 * asked, so nothing shows on the real desktop. Revealing finishes through the event loop, so the
 * tests poll these records with a timeout. The bus address and the opener are shared by the whole
 * process, so both bus tests set them before creating a revealer.
 */
#include "TestMain.h"

#include "platform/FileOpener.h"
#include "platform/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace ravesk;

// Stands for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry per call, so the size counts calls and not paths.
    QList<QStringList> shown;

public Q_SLOTS:
    // Exported over D-Bus by name and argument types; changing either would stop callers from
    // reaching it.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

class TestFileRevealer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fallbackFolder_data();
    void fallbackFolder();
    void withoutFileManagerTheFolderOpens();
    void fileManagerShowsTheItems();
};

void TestFileRevealer::fallbackFolder_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("folder");
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("first path's parent") << QStringList{"/media/RAID/Film/A001", "/media/Navette/A001"}
                                         << "/media/RAID/Film";
    QTest::newRow("trailing slash") << QStringList{"/media/RAID/A001/"} << "/media/RAID";
    QTest::newRow("root") << QStringList{"/"} << "/";
}

void TestFileRevealer::fallbackFolder()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, folder);
    QCOMPARE(FileManagerRevealer::fallbackFolder(paths), folder);
}

void TestFileRevealer::withoutFileManagerTheFolderOpens()
{
    // No session bus at all: the folder opens. (Never the desktop's own
    // file manager from a test.)
    QDBusConnection::disconnectFromBus(QStringLiteral("qt_default_session_bus"));
    // Set before the revealer is created, because the address is looked up when a connection is
    // opened.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ravesk-test-bus");
    FakeFileOpener opener;
    setFileOpener(&opener);
    FileManagerRevealer revealer;
    revealer.reveal({QStringLiteral("/media/RAID/Film/A001"), QStringLiteral("/gone/A001")});
    // Only the first path counts: /gone, the parent of the second, must not show up.
    QTRY_COMPARE_WITH_TIMEOUT(opener.opened, QStringList{QStringLiteral("/media/RAID/Film")}, 10000);
    // An empty list has no fallback folder, so the count must still be 1 after the wait.
    revealer.reveal({});
    QTest::qWait(50);
    QCOMPARE(opener.opened.size(), 1);
    // The opener lives on this function's stack, so it is unset before it goes away.
    setFileOpener(nullptr);
}

void TestFileRevealer::fileManagerShowsTheItems()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    QProcess bus;
    // With --nofork the daemon stays the direct child of this process, so terminate() below
    // reaches it.
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY(bus.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QVERIFY(!address.isEmpty());
    // The revealer talks to the session bus: point it at the private one.
    QDBusConnection::disconnectFromBus(QStringLiteral("qt_default_session_bus"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    // A named connection of its own, apart from the default session one, so the fake is reached
    // through the daemon like a separate program.
    QDBusConnection manager = QDBusConnection::connectToBus(address, QStringLiteral("manager"));
    QVERIFY(manager.isConnected());
    FakeFileManager fake;
    // The object is registered before the service name, so a caller that sees the name finds the
    // object in place.
    QVERIFY(manager.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(manager.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    FakeFileOpener opener;
    setFileOpener(&opener);
    FileManagerRevealer revealer;
    revealer.reveal({QStringLiteral("/media/RAID/Film/A 001"), QStringLiteral("/media/Navette/A001")});
    QTRY_COMPARE_WITH_TIMEOUT(fake.shown.size(), 1, 10000);
    // Both paths arrive in a single call as file URIs, with the space in "A 001" encoded as %20.
    QCOMPARE(fake.shown.first(), (QStringList{QStringLiteral("file:///media/RAID/Film/A%20001"),
                                              QStringLiteral("file:///media/Navette/A001")}));
    // Leaves time for a late fallback: once the file manager has answered, no folder may open as
    // well.
    QTest::qWait(50);
    QVERIFY(opener.opened.isEmpty());
    setFileOpener(nullptr);
    QDBusConnection::disconnectFromBus(QStringLiteral("manager"));
    bus.terminate();
    bus.waitForFinished(5000);
}

RAVESK_TEST_MAIN(TestFileRevealer)
#include "tst_filerevealer.moc"
