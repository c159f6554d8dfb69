/*
 * These tests check how log entries travel from an add call to the in-memory list, the journal
 * file on disk and the toast list. The journal path is shared by the whole process, so each test
 * starts by deleting the file, and reads go through one helper that lets pending writes be tried
 * first. Several tests put a folder at that path to make writing fail, then take it away to see
 * the waiting lines arrive. The last two tests use the toast list directly, without a log.
 */
#include "TestMain.h"

#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/ToastCenter.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimeZone>

using namespace ravesk;

namespace {

// The wait comes before the open because a line just added may not have reached the file yet. A
// journal that cannot be opened reads as empty, so a missing file shows up as a failed comparison
// in the caller.
QByteArray journal()
{
    AppLog::waitUntilTried();
    QFile f(AppLog::journalPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestAppLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so line counts start from
    // zero. QFile::remove does not delete a folder, which is why tests that put one at this path
    // must clear it themselves.
    void init() { QFile::remove(AppLog::journalPath()); }

    void levelsHaveRawValuesAndJournalWords_data()
    {
        QTest::addColumn<LogEntry::Level>("level");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("word");
        QTest::newRow("info") << LogEntry::Level::info << "info" << "INFO";
        QTest::newRow("ok") << LogEntry::Level::ok << "ok" << "OK";
        QTest::newRow("warn") << LogEntry::Level::warn << "warn" << "WARN";
        QTest::newRow("error") << LogEntry::Level::error << "error" << "ERROR";
    }

    void levelsHaveRawValuesAndJournalWords()
    {
        QFETCH(LogEntry::Level, level);
        QFETCH(QString, raw);
        QFETCH(QString, word);
        QCOMPARE(LogEntry::rawValue(level), raw);
        QCOMPARE(LogEntry::journalWord(level), word);
        QCOMPARE(LogEntry::levelFromRawValue(raw), std::optional(level));
        // Looking up a level is case-sensitive: "warn" is found, while the journal's "WARN" gives
        // nullopt.
        QCOMPARE(LogEntry::levelFromRawValue(word), std::nullopt);
    }

    void journalLineIsUtcWithWholeSeconds()
    {
        // 10:15:42.750 in Paris (UTC+1 in winter) is 09:15:42Z.
        FakeClock fake(QDateTime(QDate(2025, 3, 4), QTime(10, 15, 42, 750), QTimeZone("Europe/Paris")));
        // The clock is handed over as a plain pointer to a local, so it must be put back with
        // nullptr before the function ends.
        setClock(&fake);
        AppLog log;
        log.add(LogEntry::Level::warn, QStringLiteral("Carte « A001 » : espace faible"));
        setClock(nullptr);
        QCOMPARE(journal(), QByteArray("2025-03-04T09:15:42Z [WARN] Carte « A001 » : espace faible\n"));
    }

    void lineBreaksNeverSplitAnEntry()
    {
        AppLog log;
        // The text mixes everything that could break or fake a line: a line feed, a bracketed
        // level word, a backslash, a carriage return and the Unicode line separator.
        const QString text = QStringLiteral("Carte NO NAME\nfaux [OK] a\\b\r") + QChar(0x2028) + QStringLiteral("fin");
        log.add(LogEntry::Level::error, text);
        log.add(LogEntry::Level::ok, QStringLiteral("suivante"));
        const QList<QByteArray> lines = journal().split('\n');
        QCOMPARE(lines.size(), 3); // two lines and the empty rest after the last feed
        // Each break becomes visible characters, such as a backslash followed by n. The backslash
        // already in the text is doubled, so a\b becomes a\\b and cannot be confused with an
        // escape.
        QVERIFY(lines[0].endsWith("[ERROR] Carte NO NAME\\nfaux [OK] a\\\\b\\r\\u2028fin"));
        QVERIFY(lines[1].endsWith("[OK] suivante"));
        // In memory, the text stays as given.
        QCOMPARE(log.entries().first().text, text);
    }

    void journalIsCreatedThenOnlyGrows()
    {
        QVERIFY(!QFile::exists(AppLog::journalPath()));
        {
            // The inner scope destroys the first log before the second exists, as if the
            // application had been closed and started again.
            AppLog first;
            first.add(LogEntry::Level::info, QStringLiteral("un"));
        }
        AppLog second; // a later launch appends to the same file
        second.add(LogEntry::Level::info, QStringLiteral("deux"));
        const QList<QByteArray> lines = journal().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith("[INFO] un"));
        QVERIFY(lines[1].endsWith("[INFO] deux"));
    }

    void unwritableJournalKeepsEntryAndToast()
    {
        // A folder where the file should be makes the append fail.
        QDir().mkpath(AppLog::journalPath());
        ToastCenter toasts;
        AppLog log;
        log.setToasts(&toasts);
        log.add(LogEntry::Level::error, QStringLiteral("perdu sur disque"), QStringLiteral("Erreur"));
        // The entry and the toast are checked without waiting for the disk, since neither depends
        // on the append succeeding.
        QCOMPARE(log.entries().size(), 1);
        QCOMPARE(toasts.toasts().size(), 1);
        // Without this the folder would outlive the test, because init() removes only files, and
        // later tests could not write their journal.
        QDir(AppLog::journalPath()).removeRecursively();
    }

    // Lines the file cannot take wait in memory, in order, and are written
    // as soon as it can: with the next entry, or by the retry alone.
    void linesWaitUntilTheJournalCanTakeThem()
    {
        QDir().mkpath(AppLog::journalPath()); // no file can be opened there
        AppLog log;
        log.add(LogEntry::Level::info, QStringLiteral("un"));
        log.add(LogEntry::Level::warn, QStringLiteral("deux"));
        // Both lines count as waiting whether or not a write has been tried yet, so no wait is
        // needed before this check.
        QCOMPARE(log.waitingLines(), 2);
        QVERIFY(QDir(AppLog::journalPath()).removeRecursively());
        log.add(LogEntry::Level::info, QStringLiteral("trois"));
        QVERIFY(AppLog::waitUntilTried());
        QCOMPARE(log.waitingLines(), 0);
        QList<QByteArray> lines = journal().split('\n');
        // Three entries plus the empty rest after the last feed. The two older lines come before
        // the new one, so order survives the failure.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].endsWith("[INFO] un"));
        QVERIFY(lines[1].endsWith("[WARN] deux"));
        QVERIFY(lines[2].endsWith("[INFO] trois"));

        // The second half needs the path free again so that a folder can take the file's place.
        QVERIFY(QFile::remove(AppLog::journalPath()));
        QDir().mkpath(AppLog::journalPath());
        log.add(LogEntry::Level::error, QStringLiteral("quatre"));
        QVERIFY(QDir(AppLog::journalPath()).removeRecursively());
        // No entry is added after the folder goes, so nothing but the log's own retry can empty
        // the queue. The macro keeps the event loop running meanwhile, and four retry delays leave
        // room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(log.waitingLines(), 0, 4 * AppLog::retryDelayMs);
        lines = journal().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith("[ERROR] quatre"));
    }

    // Past the most that may wait, the oldest are given up and counted in a
    // line of their own.
    void linesGivenUpAreCounted()
    {
        QDir().mkpath(AppLog::journalPath());
        {
            AppLog log;
            // Entries are numbered from 0, so three too many means 0, 1 and 2 are given up and 3
            // is the oldest one kept.
            for (int i = 0; i < AppLog::maxWaitingLines + 3; ++i)
                log.add(LogEntry::Level::info, QString::number(i));
            // True here means that a write was tried, not that it worked: the folder is still in
            // place and the lines go on waiting.
            QVERIFY(AppLog::waitUntilTried());
            QCOMPARE(log.waitingLines(), AppLog::maxWaitingLines);
            // The folder has to go while the log is still alive, so that the try made by its
            // destructor finds a usable path.
            QVERIFY(QDir(AppLog::journalPath()).removeRecursively());
        } // the last try, on leaving
        const QList<QByteArray> lines = journal().split('\n');
        // One line for the loss count, the kept lines, and the empty rest after the last feed.
        QCOMPARE(lines.size(), AppLog::maxWaitingLines + 2);
        QVERIFY2(lines[0].endsWith("[WARN] 3 ligne(s) du journal perdue(s) : le fichier ne pouvait pas les recevoir."),
                 lines[0].constData());
        QVERIFY(lines[1].endsWith("[INFO] 3"));
    }

    void toastComesFirstAndCarriesTheText()
    {
        ToastCenter toasts;
        AppLog log;
        log.setToasts(&toasts);
        // Starting at -1 tells a signal that never came from one that came while the list was
        // empty.
        int entriesWhenToastShown = -1;
        connect(&toasts, &ToastCenter::toastsChanged, this,
                [&] { entriesWhenToastShown = int(log.entries().size()); });
        log.add(LogEntry::Level::ok, QStringLiteral("A001 sécurisée sur 2 disques"), QStringLiteral("Copie terminée"));
        // Zero entries at the moment of the signal proves that the toast is shown before the entry
        // is stored.
        QCOMPARE(entriesWhenToastShown, 0);
        QCOMPARE(toasts.toasts().size(), 1);
        const Toast t = toasts.toasts().first();
        QCOMPARE(t.level, LogEntry::Level::ok);
        QCOMPARE(t.title, QStringLiteral("Copie terminée"));
        QCOMPARE(t.detail, QStringLiteral("A001 sécurisée sur 2 disques"));

        // Without a title the entry is logged but raises no toast, so the toast count stays at 1
        // while the entries reach 2.
        log.add(LogEntry::Level::info, QStringLiteral("sans toast"));
        QCOMPARE(toasts.toasts().size(), 1);
        QCOMPARE(log.entries().size(), 2);
    }

    void goneToastCentreStillJournals()
    {
        AppLog log;
        {
            ToastCenter toasts;
            log.setToasts(&toasts);
        }
        // The log must notice that the centre was destroyed and drop its pointer; otherwise the
        // titled add below would use a dead object.
        QCOMPARE(log.toasts(), nullptr);
        log.add(LogEntry::Level::warn, QStringLiteral("toujours là"), QStringLiteral("Titre"));
        QCOMPARE(log.entries().size(), 1);
        QVERIFY(journal().endsWith("[WARN] toujours là\n"));
    }

    void memoryKeepsAtMost5000()
    {
        AppLog log;
        QSignalSpy spy(&log, &AppLog::entriesChanged);
        for (int i = 1; i <= 5001; ++i)
            log.add(LogEntry::Level::info, QString::number(i));
        // Passing 5000 costs a block of old entries, not just one: 5001 added minus 1000 dropped
        // leaves 4001, numbered 1001 to 5001.
        QCOMPARE(log.entries().size(), 4001);
        QCOMPARE(log.entries().first().text, QStringLiteral("1001"));
        QCOMPARE(log.entries().last().text, QStringLiteral("5001"));
        // One signal per add, so dropping the old block sends no extra one.
        QCOMPARE(spy.size(), 5001);
        // The file keeps everything.
        QCOMPARE(journal().count('\n'), 5001);
    }

    void fifthToastPushesOutTheOldest()
    {
        ToastCenter toasts;
        for (int i = 1; i <= 5; ++i)
            toasts.show(LogEntry::Level::info, QString::number(i), QString());
        // At most four toasts are kept; showing the fifth removes "1" and leaves "2" to "5" in
        // order.
        QCOMPARE(toasts.toasts().size(), 4);
        QCOMPARE(toasts.toasts().first().title, QStringLiteral("2"));
        QCOMPARE(toasts.toasts().last().title, QStringLiteral("5"));
        toasts.dismiss(QUuid::createUuid()); // unknown: nothing changes
        QCOMPARE(toasts.toasts().size(), 4);
    }

    void toastsExpireAfterTheirLifetime()
    {
        QCOMPARE(ToastCenter::lifetimeMs, 6000);
        QCOMPARE(ToastCenter::errorLifetimeMs, 12000);
        ToastCenter toasts;
        // Far apart, so that the error is seen alone however late a loaded
        // machine looks.
        toasts.setLifetimes(100, 1500);
        toasts.show(LogEntry::Level::error, QStringLiteral("erreur"), QString());
        toasts.show(LogEntry::Level::warn, QStringLiteral("attention"), QString());
        toasts.show(LogEntry::Level::ok, QStringLiteral("fermé à la main"), QString());
        // New toasts go to the end of the list, so last() is the one titled "fermé à la main".
        toasts.dismiss(toasts.toasts().last().id);
        QCOMPARE(toasts.toasts().size(), 2);
        // The warning leaves after 100 ms although the error was shown before it, so each toast
        // follows the lifetime of its level and not its place in the list.
        QTRY_COMPARE(toasts.toasts().size(), 1);
        QCOMPARE(toasts.toasts().first().title, QStringLiteral("erreur"));
        QTRY_COMPARE_WITH_TIMEOUT(toasts.toasts().size(), 0, 10000);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
RAVESK_TEST_MAIN(TestAppLog)
#include "tst_applog.moc"
