/*
 * Checks the Preferences store: its change signal, its reading of booleans, the process-wide
 * shared instance and the write at the end of the application. Most cases write through one object
 * and read the file back through another, so that the file is tested and not just memory. The last
 * two slots belong together: one starts this same program again as a child that runs only the
 * other, then reads the file the child left.
 */
#include "TestMain.h"

#include "platform/Preferences.h"

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ravesk;

class TestPreferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesAreAnnouncedByKeyAndSurviveReopening()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        {
            // The inner block ends this object before the file is opened again.
            Preferences prefs(file);
            QSignalSpy spy(&prefs, &Preferences::changed);
            QVERIFY(!prefs.contains(QStringLiteral("sounds")));
            QVERIFY(!prefs.value(QStringLiteral("sounds")).isValid());
            prefs.setValue(QStringLiteral("sounds"), false);
            prefs.setValue(QStringLiteral("reportsFolder"), QStringLiteral("/tmp/rapports, lundi"));
            prefs.remove(QStringLiteral("reportsFolder"));
            // Two writes and one removal make three signals; the reads before them add none.
            QCOMPARE(spy.size(), 3);
            QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("sounds"));
            QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("reportsFolder"));
            prefs.sync();
        }
        Preferences again(file);
        QCOMPARE(again.boolValue(QStringLiteral("sounds")), std::optional<bool>(false));
        QVERIFY(!again.contains(QStringLiteral("reportsFolder")));
    }

    void boolValue_data()
    {
        QTest::addColumn<QVariant>("stored");
        // An int instead of a bool, as there is a third result: no usable value.
        QTest::addColumn<int>("expected"); // -1 none, 0 false, 1 true
        QTest::newRow("bool true") << QVariant(true) << 1;
        QTest::newRow("bool false") << QVariant(false) << 0;
        QTest::newRow("file text false") << QVariant(QStringLiteral("false")) << 0;
        // Only the exact texts true and false count. "non", "False" and the 0 that a number leaves
        // in the file all give no value, so a caller can fall back to its default.
        QTest::newRow("other text") << QVariant(QStringLiteral("non")) << -1;
        QTest::newRow("capitalised text") << QVariant(QStringLiteral("False")) << -1;
        QTest::newRow("number") << QVariant(0) << -1;
        QTest::newRow("absent") << QVariant() << -1;
    }

    void boolValue()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("prefs.ini"));
        {
            Preferences prefs(file);
            // The absent row stores nothing, so the key is missing from the file.
            if (stored.isValid())
                prefs.setValue(QStringLiteral("k"), stored);
            prefs.sync();
        }
        // Read back from the file, where everything is text.
        Preferences prefs(file);
        const std::optional<bool> got = prefs.boolValue(QStringLiteral("k"));
        QCOMPARE(got.has_value() ? int(*got) : -1, expected);
    }

    void sharedStoreLivesInTheUserConfigFolder()
    {
        Preferences::shared().setValue(QStringLiteral("thumbnails"), true);
        Preferences::shared().sync();
        QVERIFY(QFile::exists(ravesk::test::homeDir() + QStringLiteral("/.config/Ravesk/Ravesk.conf")));

        QTemporaryDir dir;
        Preferences other(dir.filePath(QStringLiteral("p.ini")));
        Preferences::setShared(&other);
        QVERIFY(!Preferences::shared().contains(QStringLiteral("thumbnails")));
        // Puts the station's store back while other still exists; the key written at the start is
        // visible again.
        Preferences::setShared(nullptr);
        QVERIFY(Preferences::shared().contains(QStringLiteral("thumbnails")));
    }

    // The station's store is kept for the process, but the thread that writes
    // its file ends with the application object: a change made as the
    // application ends is in the file, and no flush runs beside the process's
    // own end (it used to, and could crash the process after its work was done).
    void aChangeMadeAsTheApplicationEndsIsWritten()
    {
        if (qEnvironmentVariableIsSet("RAVESK_PREFERENCES_CHILD"))
            QSKIP("run as the child below");
        // Repeated because a fault at the end of a process may depend on timing. The value holds
        // the run number, so each run is checked against its own.
        for (int run = 0; run < 10; ++run) {
            QTemporaryDir config;
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // One variable does two jobs: it marks the process as the child and names its config
            // folder.
            env.insert(QStringLiteral("RAVESK_PREFERENCES_CHILD"), config.path());
            env.insert(QStringLiteral("RAVESK_PREFERENCES_VALUE"), QStringLiteral("/srv/fin %1").arg(run));
            child.setProcessEnvironment(env);
            // Qt Test runs just the slots named on the command line.
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("changeAndEnd")});
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
            QSettings written(config.filePath(QStringLiteral("Ravesk/Ravesk.conf")), QSettings::IniFormat);
            QCOMPARE(written.value(QStringLiteral("reportsFolder")).toString(), QStringLiteral("/srv/fin %1").arg(run));
        }
    }

    // The child's part of the case above: one change, then the end.
    void changeAndEnd()
    {
        const QString config = qEnvironmentVariable("RAVESK_PREFERENCES_CHILD");
        if (config.isEmpty())
            QSKIP("the child of the case above");
        // Set before shared() is called here, so that the change goes to the folder the parent
        // reads.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // No sync() follows on purpose: the write is left to the end of the application, which is
        // what the parent checks.
        Preferences::shared().setValue(QStringLiteral("reportsFolder"), qEnvironmentVariable("RAVESK_PREFERENCES_VALUE"));
    }
};

RAVESK_TEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
