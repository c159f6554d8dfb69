/*
 * Runs the support folder and the station settings against a real data folder and the shared
 * preferences. The folder tests lay out files on disk, call AppPaths::prepareSupport() and look at
 * what stands there afterwards. The settings tests store a value through Preferences::shared() and
 * read it back through Poste. Both the disk and the preferences outlive a test, so init() clears
 * them before each one.
 */
#include "TestMain.h"

#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Poste.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace ravesk;

namespace {

// The generic location carries no application name, so the tests append the folder name, current
// or former, themselves.
QString dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// QFile does not create parent folders on open, hence the mkpath() first. The file is closed when
// f goes out of scope, so the bytes are on disk before the caller takes its next step.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The support folder and the station settings.
class TestStoreSupport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. A Ravesk folder left by an
    // earlier test would turn the move of the former folder into the case where both exist.
    void init()
    {
        QDir(dataDir() + QStringLiteral("/Ravesk")).removeRecursively();
        QDir(dataDir() + QStringLiteral("/Vantor")).removeRecursively();
        // The keys are removed, not blanked, because an absent key and an empty text give
        // different ignore patterns.
        for (const char *k : {"reportsFolder", "ignorePatterns", "thumbnails", "sounds"})
            Preferences::shared().remove(QString::fromLatin1(k));
    }

    void supportFolderIsCreatedEmpty()
    {
        const QString support = AppPaths::prepareSupport();
        QCOMPARE(support, dataDir() + QStringLiteral("/Ravesk"));
        QVERIFY(QFileInfo(support).isDir());
        // This must come before thumbnails() is asked: the Vignettes folder exists by the end of
        // the test and would make the support folder non-empty.
        QVERIFY(QDir(support).isEmpty());
        QCOMPARE(AppPaths::thumbnails(), support + QStringLiteral("/Vignettes"));
        QVERIFY(QFileInfo(AppPaths::thumbnails()).isDir());
    }

    // Made ready at start, the folder is never looked at again when its path
    // is asked (the window asks on its own thread); what writes into it makes
    // it again where it went missing.
    void laterAsksTouchNoDisk()
    {
        const QString support = AppPaths::prepareSupport();
        QVERIFY(QDir(support).removeRecursively());
        QCOMPARE(AppPaths::support(), support);
        QCOMPARE(AppPaths::thumbnails(), support + QStringLiteral("/Vignettes"));
        QVERIFY(!QFileInfo::exists(support));

        LibraryStore store;
        // Removed once more after the store is built, so that saveNow() itself has to bring the
        // folder back, whatever the constructor did.
        QVERIFY(QDir(support).removeRecursively());
        store.newProject(QStringLiteral("Après"));
        QVERIFY(store.saveNow());
        QVERIFY(QFileInfo::exists(support + QStringLiteral("/bibliotheque.json")));

        QVERIFY(QDir(support).removeRecursively());
        AppLog log;
        log.add(LogEntry::Level::info, QStringLiteral("Ligne après"));
        // Waiting first keeps the read below from depending on how soon add() reaches the disk.
        QVERIFY(AppLog::waitUntilTried());
        QFile journal(AppLog::journalPath());
        QVERIFY(journal.open(QIODevice::ReadOnly));
        // The search is on bytes, so the accented word is found only if the journal is written in
        // UTF-8.
        QVERIFY(journal.readAll().contains("Ligne après"));
    }

    // The move happens here because init() left no Ravesk folder. One file sits in a subfolder, so
    // carrying over only the top level would fail.
    void formerFolderMovesIntoPlaceWithItsContent()
    {
        const QString former = dataDir() + QStringLiteral("/Vantor");
        writeFile(former + QStringLiteral("/bibliotheque.json"), "{}");
        writeFile(former + QStringLiteral("/journal.log"), "ligne\n");
        writeFile(former + QStringLiteral("/Vignettes/X.jpg"), "jpeg");
        const QString support = AppPaths::prepareSupport();
        QVERIFY(!QFileInfo::exists(former));
        QVERIFY(QFileInfo::exists(support + QStringLiteral("/bibliotheque.json")));
        QVERIFY(QFileInfo::exists(support + QStringLiteral("/journal.log")));
        QVERIFY(QFileInfo::exists(support + QStringLiteral("/Vignettes/X.jpg")));
    }

    void formerFolderIsLeftAloneWhenBothExist()
    {
        const QString former = dataDir() + QStringLiteral("/Vantor");
        // The two libraries hold different text so that the final read tells which one was kept.
        writeFile(former + QStringLiteral("/bibliotheque.json"), "ancien");
        writeFile(dataDir() + QStringLiteral("/Ravesk/bibliotheque.json"), "actuel");
        const QString support = AppPaths::prepareSupport();
        QFile f(support + QStringLiteral("/bibliotheque.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("actuel"));
        QVERIFY(QFileInfo::exists(former + QStringLiteral("/bibliotheque.json")));
    }

    void ignorePatterns_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: key absent
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("absent: the defaults")
            << QVariant() << QStringList{".DS_Store", "._*", ".Spotlight-V100", ".Trashes", ".fseventsd",
                                         ".TemporaryItems", ".DocumentRevisions-V100",
                                         "System Volume Information", "*.vnpart"};
        QTest::newRow("empty text: none") << QVariant(QString()) << QStringList{};
        // The text breaks at CR LF, at a lone CR before Thumbs.db and at U+2028 after it. Each
        // line is trimmed and blank ones are dropped, while the space inside "a b.txt" stays.
        QTest::newRow("blank lines, spaces, carriage returns")
            << QVariant(QStringLiteral("  *.tmp \r\n\r\n\t.Trashes\t\n   \rThumbs.db") + QChar(0x2028) + QStringLiteral("a b.txt "))
            << QStringList{"*.tmp", ".Trashes", "Thumbs.db", "a b.txt"};
    }

    void ignorePatterns()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expected);
        if (stored.isValid())
            Preferences::shared().setValue(QStringLiteral("ignorePatterns"), stored);
        QCOMPARE(Poste::ignorePatterns(), expected);
        // Nine patterns joined by eight line feeds: one per line, with no line feed at the end.
        QCOMPARE(Poste::defaultIgnore().count(QLatin1Char('\n')), 8);
    }

    // The steps share one test because init() would clear the key between tests: absent, then
    // empty, then a real path.
    void reportsFolder()
    {
        const QString fallback = QDir::homePath() + QStringLiteral("/Documents/Ravesk Rapports");
        QCOMPARE(Poste::reportsFolder(), fallback);
        Preferences::shared().setValue(QStringLiteral("reportsFolder"), QString());
        QCOMPARE(Poste::reportsFolder(), fallback);
        Preferences::shared().setValue(QStringLiteral("reportsFolder"), QStringLiteral("/srv/rapports"));
        QCOMPARE(Poste::reportsFolder(), QStringLiteral("/srv/rapports"));
        QVERIFY(!QFileInfo::exists(fallback)); // never created here
    }

    void switches_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
        // A text is not read as a no: the switch stays on, as when the key is absent.
        QTest::newRow("text") << QVariant(QStringLiteral("non")) << true;
    }

    void switches()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        // An invalid variant stands for an absent key, so nothing is stored and the default is
        // what gets compared.
        if (stored.isValid()) {
            Preferences::shared().setValue(QStringLiteral("thumbnails"), stored);
            Preferences::shared().setValue(QStringLiteral("sounds"), stored);
        }
        QCOMPARE(Poste::makeThumbnails(), expected);
        QCOMPARE(Poste::playSounds(), expected);
    }
};

// The class is declared in a .cpp file, so its moc output is included below it; without that the
// Q_OBJECT code would not be built.
RAVESK_TEST_MAIN(TestStoreSupport)
#include "tst_store_support.moc"
