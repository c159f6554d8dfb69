// The station settings: what shows with nothing stored, every control
// written to the station's preferences at once and read back by a new
// environment over the same configuration, and the readers' rules.

#include "GuiTestMain.h"
#include "SettingsFixture.h"
#include "TestEnvironment.h"

#include "model/Pick.h"
#include "model/PickerFake.h"
#include "model/Poste.h"
#include "platform/Preferences.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/SettingsView.h"
#include "screens/settings/StationSettingsModel.h"
#include "workflow/FollowUpContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// The settings as a fresh start of the application finds them: a new store
// over the station's configuration file, and a new view over it.
struct Session
{
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SettingsView> view;

    Session()
    {
        prefs = std::make_unique<Preferences>();
        Preferences::setShared(prefs.get());
        view = std::make_unique<SettingsView>(new StationSettingsModel(*prefs));
    }
    ~Session()
    {
        view.reset();
        prefs->sync();
        Preferences::setShared(nullptr);
    }
};

} // namespace

class TestStationSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Each test starts from a station that never saved a setting.
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
                      + QStringLiteral("/Ravesk/Ravesk.conf"));
    }

    void cleanup() { Pick::setPicker(nullptr); }

    void defaultsWithNothingStored()
    {
        Session s;
        SettingsView &v = *s.view;
        v.resize(820, 600);
        shoot(v, QStringLiteral("station-defaults"));
        QCOMPARE(v.bufferPicker()->currentText(), QStringLiteral("8 Mo"));
        QVERIFY(!v.ejectToggle()->isChecked());
        QVERIFY(v.soundsToggle()->isChecked());
        QVERIFY(v.thumbnailsToggle()->isChecked());
        QCOMPARE(v.ignoreEditor()->toPlainText(), Poste::defaultIgnore());
        QCOMPARE(Poste::defaultIgnore().split(QLatin1Char('\n')).size(), 9);
        QCOMPARE(v.folderLabel()->text(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                              + QStringLiteral("/Ravesk Rapports"));
        // Showing the defaults writes nothing.
        for (const char *key : {"bufferMB", "thumbnails", "ejectAfter", "sounds", "ignorePatterns", "reportsFolder"})
            QVERIFY2(!s.prefs->contains(QString::fromLatin1(key)), key);
    }

    // Every control writes at once; a new environment over the same
    // configuration shows and reads what the user left.
    void settingsPersistAcrossARestart()
    {
        PickerFake picker;
        Pick::setPicker(&picker);
        const QString reports = homeDir() + QStringLiteral("/Rapports tournage");
        {
            Session s;
            SettingsView &v = *s.view;
            v.bufferPicker()->setCurrentIndex(v.bufferPicker()->findText(QStringLiteral("32 Mo")));
            Q_EMIT v.bufferPicker()->activated(v.bufferPicker()->currentIndex());
            QTest::mouseClick(v.ejectToggle(), Qt::LeftButton);
            QTest::mouseClick(v.soundsToggle(), Qt::LeftButton);
            QTest::mouseClick(v.thumbnailsToggle(), Qt::LeftButton);
            v.ignoreEditor()->selectAll();
            QTest::keyClicks(v.ignoreEditor(), QStringLiteral("*.tmp"));
            QTest::keyClick(v.ignoreEditor(), Qt::Key_Return);
            QTest::keyClicks(v.ignoreEditor(), QStringLiteral("   "));
            QTest::keyClick(v.ignoreEditor(), Qt::Key_Return);
            QTest::keyClicks(v.ignoreEditor(), QStringLiteral(" .DS_Store "));
            picker.folderAnswers.append(reports);
            QTest::mouseClick(v.changeFolderButton(), Qt::LeftButton);
            QCOMPARE(picker.requests.last().message, QStringLiteral("Dossier des rapports"));
            // The chosen folder shows at once.
            QCOMPARE(v.folderLabel()->text(), reports);
        }
        // On disk, where the next start of the application reads.
        QFile conf(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QStringLiteral("/Ravesk/Ravesk.conf"));
        QVERIFY(conf.open(QIODevice::ReadOnly));
        const QByteArray onDisk = conf.readAll();
        QVERIFY2(onDisk.contains("bufferMB=32") && onDisk.contains("ejectAfter=true"), onDisk.constData());

        Session s;
        SettingsView &v = *s.view;
        QCOMPARE(v.bufferPicker()->currentText(), QStringLiteral("32 Mo"));
        QVERIFY(v.ejectToggle()->isChecked());
        QVERIFY(!v.soundsToggle()->isChecked());
        QVERIFY(!v.thumbnailsToggle()->isChecked());
        QCOMPARE(v.ignoreEditor()->toPlainText(), QStringLiteral("*.tmp\n   \n .DS_Store "));
        QCOMPARE(v.folderLabel()->text(), reports);
        v.resize(820, 600);
        shoot(v, QStringLiteral("station-restarted"));
        // What the rest of the application reads.
        QCOMPARE(stationBufferBytes(), qint64(32) * 1048576);
        QCOMPARE(Poste::ignorePatterns(), (QStringList{QStringLiteral("*.tmp"), QStringLiteral(".DS_Store")}));
        QCOMPARE(Poste::reportsFolder(), reports);
        QVERIFY(!Poste::playSounds());
        QVERIFY(!Poste::makeThumbnails());
        QCOMPARE(s.prefs->boolValue(QStringLiteral("ejectAfter")), std::optional<bool>(true));

        // A cancelled picker keeps the folder.
        Pick::setPicker(&picker);
        QTest::mouseClick(v.changeFolderButton(), Qt::LeftButton);
        QCOMPARE(Poste::reportsFolder(), reports);
    }

    // An empty pattern text stays empty (no pattern at all, also after a
    // restart); only "Par défaut" brings the defaults back.
    void emptyIgnoreTextAndDefaults()
    {
        {
            Session s;
            s.view->ignoreEditor()->clear();
            QVERIFY(s.prefs->contains(QStringLiteral("ignorePatterns")));
            QCOMPARE(Poste::ignorePatterns(), QStringList{});
        }
        {
            Session s;
            QCOMPARE(s.view->ignoreEditor()->toPlainText(), QString());
            QCOMPARE(Poste::ignorePatterns(), QStringList{});
            QTest::mouseClick(s.view->defaultsButton(), Qt::LeftButton);
            QCOMPARE(s.view->ignoreEditor()->toPlainText(), Poste::defaultIgnore());
        }
        Session s;
        QCOMPARE(Poste::ignorePatterns().size(), 9);
    }

    // A stored size outside the choices is shown as none and kept until the
    // user picks one; readers take a size below one as 8 MiB.
    void blockSizeOutsideTheChoices_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("twelve") << QStringLiteral("12") << QString() << qint64(12) * 1048576;
        QTest::newRow("zero") << QStringLiteral("0") << QString() << qint64(8) * 1048576;
        QTest::newRow("negative") << QStringLiteral("-16") << QString() << qint64(8) * 1048576;
        QTest::newRow("text") << QStringLiteral("beaucoup") << QString() << qint64(8) * 1048576;
        QTest::newRow("sixty-four") << QStringLiteral("64") << QStringLiteral("64 Mo") << qint64(64) * 1048576;
    }

    void blockSizeOutsideTheChoices()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(qint64, bytes);
        {
            Preferences prefs;
            prefs.setValue(QStringLiteral("bufferMB"), stored);
            prefs.sync();
        }
        Session s;
        QCOMPARE(s.view->bufferPicker()->currentText(), shown);
        QCOMPARE(stationBufferBytes(), bytes);
        // Other settings written meanwhile leave the size alone.
        QTest::mouseClick(s.view->ejectToggle(), Qt::LeftButton);
        QCOMPARE(s.prefs->value(QStringLiteral("bufferMB")).toString(), stored);
    }
};

RAVESK_TEST_GUI_MAIN(TestStationSettings)
#include "tst_stationsettings.moc"
