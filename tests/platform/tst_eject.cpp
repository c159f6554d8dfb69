/*
 * Checks how VolumeUnmounter::eject() refuses paths that are not a volume to eject, and how the
 * answer depends on the context object. One test takes its paths from a data function and spins
 * the event loop until the refusal arrives. The other destroys the context first and expects
 * silence.
 */
#include "TestMain.h"

#include "platform/VolumeUnmounter.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace ravesk;

class TestEject : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesWhatIsNoVolume_data();
    void refusesWhatIsNoVolume();
    void noAnswerAfterTheCallerIsGone();
};

void TestEject::refusesWhatIsNoVolume_data()
{
    QTest::addColumn<QString>("path");
    // Static, so the folder is still on disk when its row runs, after this function has returned.
    static QTemporaryDir folder;
    QTest::newRow("the system's root") << "/";
    QTest::newRow("the root, spelt oddly") << "/tmp/..";
    QTest::newRow("a plain folder") << folder.path();
    QTest::newRow("a folder inside a volume") << "/proc/self";
    QTest::newRow("nothing there") << "/mnt/ravesk-nothing-here";
}

void TestEject::refusesWhatIsNoVolume()
{
    QFETCH(QString, path);
    VolumeUnmounter unmounter;
    std::optional<EjectResult> result;
    unmounter.eject(path, this, [&](const EjectResult &r) { result = r; });
    QVERIFY(!result); // answered later, never from within the call
    QTRY_VERIFY(result.has_value());
    QVERIFY(!result->ok);
    QCOMPARE(result->error, QStringLiteral("Ce dossier n'est pas la racine d'un volume monté."));
}

void TestEject::noAnswerAfterTheCallerIsGone()
{
    VolumeUnmounter unmounter;
    bool called = false;
    {
        QObject caller;
        unmounter.eject(QStringLiteral("/"), &caller, [&](const EjectResult &) { called = true; });
    }
    // Runs the event loop, since a queued answer could not arrive without it.
    QTest::qWait(50);
    QVERIFY(!called);
}

RAVESK_TEST_MAIN(TestEject)
#include "tst_eject.moc"
