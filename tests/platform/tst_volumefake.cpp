#include "TestMain.h"

#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"

#include <QSignalSpy>
#include <QtTest>

#include <optional>

using namespace ravesk;

class TestVolumeFake : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsMountUnmountRename();
    void ejectTakesTheVolumeAwayLater();
    void ejectFailureKeepsTheVolume();
    void ejectOfAnUnknownVolumeFails();
    void noAnswerAfterTheCallerIsGone();
};

void TestVolumeFake::reportsMountUnmountRename()
{
    MountedVolume system;
    system.mountPoint = QStringLiteral("/");
    system.name = QStringLiteral("/");
    system.isRoot = true;
    FakeVolumeBackend backend({system});
    QSignalSpy mounted(&backend, &VolumeBackend::volumeMounted);
    QSignalSpy unmounted(&backend, &VolumeBackend::volumeUnmounted);
    QSignalSpy renamed(&backend, &VolumeBackend::volumeRenamed);

    // The list is already up to date when each signal arrives.
    QStringList seenAtSignal;
    connect(&backend, &VolumeBackend::volumeMounted, this,
            [&] { seenAtSignal.append(QString::number(backend.volumes().size())); });
    connect(&backend, &VolumeBackend::volumeUnmounted, this,
            [&] { seenAtSignal.append(QString::number(backend.volumes().size())); });

    backend.addVolume(FakeVolumeBackend::card(QStringLiteral("/media/dit/A001"), QStringLiteral("A001"), 64, 10));
    backend.addVolume(FakeVolumeBackend::card(QStringLiteral("/media/dit/B001"), QStringLiteral("B001")));
    QCOMPARE(mounted.size(), 2);
    const MountedVolume a = mounted.at(0).at(0).value<MountedVolume>();
    QCOMPARE(a.mountPoint, QStringLiteral("/media/dit/A001"));
    QCOMPARE(a.total, 64);
    QVERIFY(a.removable && a.browsable && !a.isRoot);
    QVERIFY(!a.sameMount(mounted.at(1).at(0).value<MountedVolume>()));

    QVERIFY(backend.renameVolume(QStringLiteral("/media/dit/A001"), QStringLiteral("/media/dit/A002"),
                                 QStringLiteral("A002")));
    QCOMPARE(renamed.size(), 1);
    const auto before = renamed.at(0).at(0).value<MountedVolume>();
    const auto after = renamed.at(0).at(1).value<MountedVolume>();
    QCOMPARE(before.mountPoint, QStringLiteral("/media/dit/A001"));
    QCOMPARE(after.mountPoint, QStringLiteral("/media/dit/A002"));
    QCOMPARE(after.name, QStringLiteral("A002"));
    QVERIFY(before.sameMount(after));

    QVERIFY(backend.removeVolume(QStringLiteral("/media/dit/A002")));
    QVERIFY(!backend.removeVolume(QStringLiteral("/media/dit/A001")));
    QCOMPARE(unmounted.size(), 1);
    QCOMPARE(unmounted.at(0).at(0).value<MountedVolume>().name, QStringLiteral("A002"));
    QCOMPARE(seenAtSignal, (QStringList{"2", "3", "2"}));
    QCOMPARE(backend.volumes().size(), 2);
}

void TestVolumeFake::ejectTakesTheVolumeAwayLater()
{
    FakeVolumeBackend backend;
    backend.addVolume(FakeVolumeBackend::card(QStringLiteral("/media/dit/A001"), QStringLiteral("A001")));
    FakeVolumeEjector ejector(&backend);
    QSignalSpy unmounted(&backend, &VolumeBackend::volumeUnmounted);

    std::optional<EjectResult> result;
    ejector.eject(QStringLiteral("/media/dit/A001/"), this, [&](const EjectResult &r) { result = r; });
    QVERIFY(!result); // never answered from within the call
    QCOMPARE(unmounted.size(), 0);
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->ok);
    QVERIFY(result->error.isEmpty());
    QCOMPARE(unmounted.size(), 1);
    QVERIFY(backend.volumes().isEmpty());
    QCOMPARE(ejector.requests(), QStringList{"/media/dit/A001"});
}

void TestVolumeFake::ejectFailureKeepsTheVolume()
{
    FakeVolumeBackend backend;
    backend.addVolume(FakeVolumeBackend::card(QStringLiteral("/media/dit/A001"), QStringLiteral("A001")));
    FakeVolumeEjector ejector(&backend);
    ejector.setFailure(QStringLiteral("Le volume est en cours d'utilisation."));

    std::optional<EjectResult> result;
    ejector.eject(QStringLiteral("/media/dit/A001"), this, [&](const EjectResult &r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(!result->ok);
    QCOMPARE(result->error, QStringLiteral("Le volume est en cours d'utilisation."));
    QCOMPARE(backend.volumes().size(), 1);

    ejector.setFailure({});
    result.reset();
    ejector.eject(QStringLiteral("/media/dit/A001"), this, [&](const EjectResult &r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(result->ok);
}

void TestVolumeFake::ejectOfAnUnknownVolumeFails()
{
    FakeVolumeBackend backend;
    FakeVolumeEjector ejector(&backend);
    std::optional<EjectResult> result;
    ejector.eject(QStringLiteral("/media/dit/Z999"), this, [&](const EjectResult &r) { result = r; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(!result->ok);
    QVERIFY(!result->error.isEmpty());
}

void TestVolumeFake::noAnswerAfterTheCallerIsGone()
{
    FakeVolumeEjector ejector;
    bool called = false;
    {
        QObject caller;
        ejector.eject(QStringLiteral("/media/dit/A001"), &caller, [&](const EjectResult &) { called = true; });
    }
    QTest::qWait(50);
    QVERIFY(!called);
}

RAVESK_TEST_MAIN(TestVolumeFake)
#include "tst_volumefake.moc"
