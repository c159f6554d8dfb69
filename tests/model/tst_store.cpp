#include "TestMain.h"
#include "Tools.h"

#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Poste.h"
#include "model/ToastCenter.h"
#include "FixtureLibrary.h"
#include "platform/Clock.h"
#include "platform/SystemLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QTimeZone>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <chrono>
#include <thread>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <limits>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace ravesk;

namespace {

QString mainPath() { return AppPaths::support() + QStringLiteral("/bibliotheque.json"); }
QString backupPath() { return AppPaths::support() + QStringLiteral("/bibliotheque.precedente.json"); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

Library libraryNamed(const QString &name)
{
    Library lib;
    Project p;
    p.name = name;
    lib.projects.append(p);
    lib.currentProjectID = p.id;
    return lib;
}

std::optional<QString> decodedName(const QString &path)
{
    const std::optional<Library> lib = Library::fromFileData(readAll(path));
    if (!lib || lib->projects.isEmpty())
        return std::nullopt;
    return lib->projects.first().name;
}

QStringList setAsideFiles()
{
    return QDir(AppPaths::support()).entryList({QStringLiteral("*.illisible-*.json")}, QDir::Files, QDir::Name);
}

// Makes the support folder unwritable, also for root (a read-only bind mount),
// and gives it back on destruction. Root without mount rights gets the nearest
// stand-in: the folder is moved away and a plain file takes its name, so no
// file can be created there.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(path)
    {
        if (ravesk::test::isRoot()) {
            const bool bound
                = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), path, path}) == 0;
            m_mounted = bound
                        && QProcess::execute(QStringLiteral("mount"),
                                             {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), path})
                               == 0;
            if (bound && !m_mounted)
                QProcess::execute(QStringLiteral("umount"), {path});
            if (!m_mounted) {
                m_movedTo = path + QStringLiteral(".hors-service");
                m_replaced = QDir().rename(path, m_movedTo);
                if (m_replaced) {
                    QFile blocker(path);
                    m_replaced = blocker.open(QIODevice::WriteOnly);
                }
            }
        } else {
            m_chmodded = ::chmod(QFile::encodeName(path).constData(), 0555) == 0;
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ravesk::test::unmountWhenFree(m_path);
        if (m_chmodded)
            ::chmod(QFile::encodeName(m_path).constData(), 0755);
        if (!m_movedTo.isEmpty() && QFileInfo::exists(m_movedTo)) {
            QFile::remove(m_path);
            QDir().rename(m_movedTo, m_path);
        }
    }
    bool active() const { return m_mounted || m_chmodded || m_replaced; }

private:
    QString m_path;
    bool m_mounted = false;
    bool m_chmodded = false;
    bool m_replaced = false;
    QString m_movedTo;
};

// The system clock, except that a thread other than the interface's that
// asks for the time waits until released: a save asks for it once written.
class HeldClock final : public Clock
{
public:
    QDateTime now() const override
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            std::unique_lock lock(m_mutex);
            m_waiting = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        return QDateTime::currentDateTimeUtc();
    }
    bool waitUntilHeld(int ms) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_waiting; });
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable bool m_waiting = false;
    bool m_released = false;
};

// Counts the temporary files of the library renamed in the support folder
// (onto the library file): each is one whole write of the library. Their
// names differ, so that no two events are merged.
class WritesSeen
{
public:
    WritesSeen() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(AppPaths::support()).constData(), IN_MOVED_FROM);
    }
    ~WritesSeen()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool active() const { return m_fd >= 0; }
    int count()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && QByteArray(event->name).startsWith(".bibliotheque.json."))
                    ++m_count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_count;
    }

private:
    int m_fd;
    int m_count = 0;
};

// A library of `clips` clips on one card, in a production named `name`.
Library libraryWithClips(const QString &name, int clips)
{
    Library lib = libraryNamed(name);
    ShootDay day;
    CardOffload card;
    card.roll = QStringLiteral("A001");
    for (int i = 0; i < clips; ++i) {
        Clip clip;
        clip.fileName = QStringLiteral("A001C%1.mov").arg(i + 1, 3, 10, QLatin1Char('0'));
        card.clips.append(clip);
    }
    day.cards = {card};
    lib.projects[0].days = {day};
    return lib;
}

QStringList filesLike(const QString &pattern)
{
    return QDir(AppPaths::support()).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
}

// The library's text as a file written by the application holds it: the
// text without its checksum, which is checked against it.
QByteArray withoutChecksum(const QByteArray &file)
{
    const qsizetype at = file.lastIndexOf(",\n  \"sha256\": \"");
    if (at < 0)
        return QByteArray("no checksum");
    const QByteArray digest = file.mid(at + 15, 64);
    const QByteArray covered = file.left(at);
    if (QCryptographicHash::hash(covered, QCryptographicHash::Sha256).toHex() != digest
        || file.mid(at + 15 + 64) != "\"\n}\n")
        return QByteArray("wrong checksum");
    return covered + "\n}\n";
}

QStringList journalTexts(const AppLog &log)
{
    QStringList lines;
    for (const LogEntry &entry : log.entries())
        lines.append(entry.text);
    return lines;
}

} // namespace

// Loading, repairing and saving the library file.
class TestStore : public QObject
{
    Q_OBJECT

    FakeSystemLog m_systemLog;

private Q_SLOTS:
    void initTestCase() { setSystemLog(&m_systemLog); }
    void cleanupTestCase() { setSystemLog(nullptr); }

    void init()
    {
        QDir(AppPaths::support()).removeRecursively();
        m_systemLog.clear();
    }

    void firstStart()
    {
        QElapsedTimer t;
        t.start();
        LibraryStore store;
        QCOMPARE(store.library().projects.size(), 1);
        QCOMPARE(store.project().name, QStringLiteral("Nouveau projet"));
        QCOMPARE(store.library().currentProjectID, std::optional(store.project().id));
        QVERIFY(!store.lastSaved());
        QVERIFY(!QFile::exists(mainPath()));

        QSignalSpy saved(&store, &LibraryStore::lastSavedChanged);
        QVERIFY(saved.wait(3000));
        QVERIFY(t.elapsed() >= 590);
        QVERIFY(store.lastSaved());
        QCOMPARE(decodedName(mainPath()), std::optional(QStringLiteral("Nouveau projet")));
        QVERIFY(!QFile::exists(backupPath()));
        QVERIFY(m_systemLog.lines().isEmpty());
    }

    void corruptMainFileFallsBackToTheBackupAndIsKept()
    {
        QDir().mkpath(AppPaths::support());
        const QByteArray corrupt = "{\"projects\": [ tronqué";
        writeAll(mainPath(), corrupt);
        writeAll(backupPath(), libraryNamed(QStringLiteral("Tournage A")).toFileData());

        LibraryStore store;
        QCOMPARE(store.project().name, QStringLiteral("Tournage A"));
        // Set aside at once, before any write, under a name that says so.
        QVERIFY(!QFile::exists(mainPath()));
        const QStringList aside = setAsideFiles();
        QCOMPARE(aside.size(), 1);
        QVERIFY(aside.first().startsWith(QStringLiteral("bibliotheque.illisible-")));
        QCOMPARE(readAll(AppPaths::support() + QLatin1Char('/') + aside.first()), corrupt);

        // The user hears of it once the journal exists.
        ToastCenter toasts;
        AppLog log;
        log.setToasts(&toasts);
        store.setLog(&log);
        QVERIFY(!log.entries().isEmpty());
        QVERIFY(log.entries().first().text.contains(aside.first()));
        QCOMPARE(toasts.toasts().size(), 1);

        // The next save keeps a good backup, and so does the one after.
        store.newProject(QStringLiteral("Tournage B"));
        QVERIFY(store.saveNow());
        QCOMPARE(decodedName(backupPath()), std::optional(QStringLiteral("Tournage A")));
        QVERIFY(Library::fromFileData(readAll(mainPath())));
        store.newProject(QStringLiteral("Tournage C"));
        QVERIFY(store.saveNow());
        QCOMPARE(decodedName(backupPath()), std::optional(QStringLiteral("Tournage A")));
        QVERIFY(readAll(mainPath()).contains("Tournage C"));
        QCOMPARE(readAll(AppPaths::support() + QLatin1Char('/') + aside.first()), corrupt);
    }

    // A library file saved by another editor with a byte-order mark is the
    // library, not a damaged file: it loads and nothing is set aside.
    void byteOrderMarkIsAccepted()
    {
        QDir().mkpath(AppPaths::support());
        writeAll(mainPath(), "\xEF\xBB\xBF" + libraryNamed(QStringLiteral("Tournage A")).toFileData());
        writeAll(backupPath(), libraryNamed(QStringLiteral("Copie")).toFileData());
        LibraryStore store;
        QCOMPARE(store.project().name, QStringLiteral("Tournage A"));
        QVERIFY(setAsideFiles().isEmpty());
        QVERIFY(QFile::exists(mainPath()));
        AppLog log;
        store.setLog(&log);
        QVERIFY(log.entries().isEmpty());
    }

    void bothFilesUnreadableStartEmptyAndKeepBoth()
    {
        QDir().mkpath(AppPaths::support());
        writeAll(mainPath(), "[1, 2, 3]"); // JSON, but not an object
        writeAll(backupPath(), "pas du JSON");
        LibraryStore store;
        QCOMPARE(store.library().projects.size(), 1);
        QCOMPARE(store.project().name, QStringLiteral("Nouveau projet"));
        QCOMPARE(setAsideFiles().size(), 2);
        QVERIFY(store.saveNow());
        QVERIFY(!QFile::exists(backupPath()));
        AppLog log;
        store.setLog(&log);
        QVERIFY(std::any_of(log.entries().cbegin(), log.entries().cend(),
                            [](const LogEntry &e) { return e.level == LogEntry::Level::error; }));
    }

    // A file that is JSON but reads only mended (of the wrong shape, text
    // that is no UTF-8, a list element that is no record, a number out of
    // its range) is not what was written: the good backup is loaded, the
    // file is kept aside byte for byte, the backup is never written over by
    // what was read, and the journal names what needed mending.
    void mendedFileIsKeptAsideAndTheBackupLoaded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("told"); // a journal line holds it

        QTest::newRow("wrong shape") << QByteArray(R"({"projects":"oops","currentProjectID":null})")
                                     << QStringLiteral("bibliothèque — projects : « oops » au lieu d’une liste");
        QTest::newRow("no productions' list") << QByteArray(R"({"currentProjectID":null})")
                                              << QStringLiteral("bibliothèque — projects : absente");
        QTest::newRow("bytes that are no UTF-8")
            << QByteArray("{\"projects\":[{\"name\":\"Film \xFF\xFE\xC3\x28\"}]}")
            << QStringLiteral("production « Film \uFFFD\uFFFD\uFFFD( » — name : « Film \uFFFD\uFFFD\uFFFD( » : octets qui ne sont pas de l’UTF-8");
        QTest::newRow("element that is no record")
            << QByteArray(R"({"projects":["texte",{"name":"Principal"}]})")
            << QStringLiteral("bibliothèque — projects : élément n° 1 (« texte ») illisible, écarté");
        QTest::newRow("number out of range")
            << QByteArray(R"({"projects":[{"name":"Principal","requiredCopies":-1}]})")
            << QStringLiteral("production « Principal » — requiredCopies : -1 refusé (de 1 à 64 attendu)");
        QTest::newRow("half of a character alone")
            << QByteArray(R"({"projects":[{"name":"Film \ud800"}]})")
            << QStringLiteral("production « Film \uFFFD » — name : « Film \uFFFD » : demi-caractère \\ud800 isolé");
        QTest::newRow("low half of a character alone")
            << QByteArray(R"({"projects":[{"name":"Film","ditName":"\uDC01 et \ud83c\udfac"}]})")
            << QStringLiteral("production « Film » — ditName : « \uFFFD et \U0001F3AC » : demi-caractère \\uDC01 isolé");
        QTest::newRow("key that is no UTF-8")
            << QByteArray("{\"projects\":[{\"name\":\"Film\",\"dit\xFFName\":\"Léa\"}]}")
            << QStringLiteral("production « Film » — clé « dit\uFFFDName » : octets qui ne sont pas de l’UTF-8");
        QTest::newRow("key repeated in a clip")
            << QByteArray(R"({"projects":[{"name":"Film","days":[{"number":1,"cards":[{"roll":"A001",)"
                          R"("clips":[{"fileName":"A001C001.mov","rating":1,"rating":5}]}]}]}]})")
            << QStringLiteral("production « Film » › jour 1 › carte « A001 » › clip « A001C001.mov » — clé « rating » "
                              "répétée");
        QTest::newRow("productions' list repeated, the last empty")
            << QByteArray(R"({"projects":[{"name":"Film"}],"currentProjectID":null,"projects":[]})")
            << QStringLiteral("bibliothèque — clé « projects » répétée");
        QTest::newRow("productions' list repeated, the first empty")
            << QByteArray(R"({"projects":[],"currentProjectID":null,"projects":[{"name":"Film"}]})")
            << QStringLiteral("bibliothèque — clé « projects » répétée : valeur n° 2 (une liste de 1 élément(s)) lue, "
                              "n° 1 (une liste de 0 élément(s)) écartée");
        QTest::newRow("one field nested too deep")
            << QByteArray(R"({"projects":[{"name":"Film","plusTard":)") + QByteArray(600, '[') + QByteArray(600, ']')
                   + "}]}"
            << QStringLiteral("production « Film » — clé « plusTard » : une liste imbriquée sur plus de 512 niveaux, "
                              "refusée");
        QTest::newRow("a card in two days")
            << QByteArray(R"({"projects":[{"name":"Film","days":[)"
                          R"({"number":1,"cards":[{"id":"AAAAAAAA-0000-0000-0000-000000000001","roll":"A001"}]},)"
                          R"({"number":2,"cards":[{"id":"AAAAAAAA-0000-0000-0000-000000000001","roll":"A001"}]}]}]})")
            << QStringLiteral("bibliothèque — production « Film » › jour 2 › carte « A001 » : identifiant "
                              "AAAAAAAA-0000-0000-0000-000000000001 déjà pris");
        QTest::newRow("two clips with one id")
            << QByteArray(R"({"projects":[{"name":"Film","days":[{"number":1,"cards":[{"roll":"A001","clips":[)"
                          R"({"id":"BBBBBBBB-0000-0000-0000-000000000001","fileName":"A001C001.mov"},)"
                          R"({"id":"BBBBBBBB-0000-0000-0000-000000000001","fileName":"A001C002.mov"}]}]}]}]})")
            << QStringLiteral("bibliothèque — production « Film » › jour 1 › carte « A001 » › clip « A001C002.mov » : "
                              "identifiant BBBBBBBB-0000-0000-0000-000000000001 déjà pris");
    }

    void mendedFileIsKeptAsideAndTheBackupLoaded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, told);
        QDir().mkpath(AppPaths::support());
        writeAll(mainPath(), bytes);
        const QByteArray good = libraryNamed(QStringLiteral("Copie")).toFileData();
        writeAll(backupPath(), good);

        LibraryStore store;
        QCOMPARE(store.library().projects.size(), 1);
        QCOMPARE(store.project().name, QStringLiteral("Copie"));
        QVERIFY(!QFile::exists(mainPath()));
        const QStringList aside = QDir(AppPaths::support())
                                      .entryList({QStringLiteral("bibliotheque.endommagee-*.json")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(AppPaths::support() + QLatin1Char('/') + aside.first()), bytes);
        QCOMPARE(readAll(backupPath()), good);

        AppLog log;
        store.setLog(&log);
        QStringList lines;
        for (const LogEntry &entry : log.entries())
            lines.append(entry.text);
        const auto says = [&lines](const QString &part) {
            return std::any_of(lines.cbegin(), lines.cend(), [&part](const QString &l) { return l.contains(part); });
        };
        QVERIFY2(says(aside.first()), qPrintable(lines.join(u'\n')));
        QVERIFY2(says(told), qPrintable(lines.join(u'\n')));
        QVERIFY2(says(QStringLiteral("rechargée depuis sa copie précédente")), qPrintable(lines.join(u'\n')));

        // Saving writes a new main file; the backup stays the good one.
        store.newProject(QStringLiteral("Suite"));
        QVERIFY(store.saveNow());
        QCOMPARE(readAll(backupPath()), good);
        QCOMPARE(readAll(AppPaths::support() + QLatin1Char('/') + aside.first()), bytes);
        QVERIFY(Library::fromFileData(readAll(mainPath())));
    }

    // With no backup that reads whole, the newest file is opened as it could
    // be read, told as such, and kept aside as it was; so is a mended backup.
    void mendedFileWithoutAGoodBackupOpensMendedAndIsKept()
    {
        QDir().mkpath(AppPaths::support());
        const QByteArray newest = R"({"projects":["texte",{"name":"Principal","days":[{"number":0}]}]})";
        const QByteArray older = R"({"projects":[{"name":"Ancien","autoStartDelay":-1000000000}]})";
        writeAll(mainPath(), newest);
        writeAll(backupPath(), older);

        LibraryStore store;
        QCOMPARE(store.project().name, QStringLiteral("Principal"));
        QCOMPARE(store.project().days.size(), 1);
        QCOMPARE(store.project().days.first().number, 1); // refused, the default kept
        // No whole backup stands in for it: the main file stays until the
        // first save replaces it, so an end before that save (a signal
        // while the library is read) still leaves it to open.
        QCOMPARE(readAll(mainPath()), newest);
        {
            LibraryStore endedBeforeItsFirstSave;
            QCOMPARE(endedBeforeItsFirstSave.project().name, QStringLiteral("Principal"));
        }
        QVERIFY(!QFile::exists(backupPath()));
        const QStringList aside = QDir(AppPaths::support())
                                      .entryList({QStringLiteral("bibliotheque*.endommagee-*.json")}, QDir::Files, QDir::Name);
        QCOMPARE(aside.size(), 3); // the main file kept at each start, the backup once
        QCOMPARE(readAll(mainPath()), newest);
        QStringList kept;
        for (const QString &name : aside)
            kept.append(QString::fromUtf8(readAll(AppPaths::support() + QLatin1Char('/') + name)));
        kept.sort();
        QCOMPARE(kept, (QStringList{QString::fromUtf8(newest), QString::fromUtf8(newest), QString::fromUtf8(older)}));

        AppLog log;
        store.setLog(&log);
        QStringList lines;
        for (const LogEntry &entry : log.entries())
            lines.append(entry.text);
        const QString all = lines.join(u'\n');
        QVERIFY2(all.contains(QStringLiteral("production « Principal » › jour 0 — number : 0 refusé (de 1 à 99999 attendu)")),
                 qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("production « Ancien » — autoStartDelay : -1000000000 refusé")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("Aucune copie intacte de la bibliothèque")), qPrintable(all));

        QVERIFY(store.saveNow());
        QVERIFY(!QFile::exists(backupPath()));
        QVERIFY(readAll(mainPath()).contains("Principal"));
        QCOMPARE(QDir(AppPaths::support())
                     .entryList({QStringLiteral("bibliotheque*.endommagee-*.json")}, QDir::Files, QDir::Name),
                 aside);
        kept.clear();
        for (const QString &name : aside)
            kept.append(QString::fromUtf8(readAll(AppPaths::support() + QLatin1Char('/') + name)));
        kept.sort();
        QCOMPARE(kept, (QStringList{QString::fromUtf8(newest), QString::fromUtf8(newest), QString::fromUtf8(older)}));
    }

    // Whatever a caller gives, no production, preset or task asks for
    // fewer than one copy.
    void requiredCopiesAreNeverBelowOne()
    {
        LibraryStore store;
        Project p = store.project();
        p.requiredCopies = 0;
        TaskRecord task;
        task.requiredCopies = -4;
        p.tasks.append(task);
        store.setProject(p);
        QCOMPARE(store.project().requiredCopies, 1);
        QCOMPARE(store.project().tasks.first().requiredCopies, 1);

        Library library = store.library();
        WorkflowPreset preset;
        preset.requiredCopies = -1;
        library.presets.append(preset);
        library.projects.first().requiredCopies = 1000;
        store.setLibrary(library);
        QCOMPARE(store.library().presets.first().requiredCopies, 1);
        QCOMPARE(store.project().requiredCopies, Project::maxRequiredCopies);
    }

    void olderPresetsMoveIntoTheSharedList()
    {
        QDir().mkpath(AppPaths::support());
        Library lib = libraryNamed(QStringLiteral("Série"));
        WorkflowPreset older;
        older.name = QStringLiteral("Deux disques");
        lib.projects[0].workflowPresets.append(older);
        writeAll(mainPath(), lib.toFileData());

        LibraryStore store;
        QCOMPARE(store.library().presets.size(), 1);
        QCOMPARE(store.library().presets.first().origin, QStringLiteral("Série"));
        QVERIFY(store.project().workflowPresets.isEmpty());
        QVERIFY(store.savePending()); // written in the present form
    }

    // A library read exactly as it was written, which loading repairs in
    // nothing, is not written again: nothing would change on disk, and a
    // large library takes long to write (and to end the application while
    // it is written). Whatever loading does change is written.
    void libraryReadAsWrittenIsNotWrittenAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("written");
        QTest::newRow("as written") << QString() << false;
        QTest::newRow("no current production") << QStringLiteral("current") << true;
        QTest::newRow("a clip's count differs from its files' proofs") << QStringLiteral("count") << true;
        QTest::newRow("an older derived line among a card's errors") << QStringLiteral("line") << true;
    }
    void libraryReadAsWrittenIsNotWrittenAgain()
    {
        QFETCH(QString, change);
        QFETCH(bool, written);
        Library lib = test::fixtureLibrary({2, 3, 30});
        {
            // Settled as a load settles it, then written by the store.
            LibraryStore first;
            first.setLibrary(lib);
            QVERIFY(first.saveNow());
        }
        {
            LibraryStore settled;
            lib = settled.library();
            QVERIFY(settled.saveNow());
        }
        CardOffload &card = lib.projects[0].days[0].cards[0];
        if (change == QLatin1String("current"))
            lib.currentProjectID = QUuid::createUuid();
        else if (change == QLatin1String("count"))
            card.clips[0].verifiedCopies += 1;
        else if (change == QLatin1String("line"))
            card.errors.append(QStringLiteral("2 copies sur un seul disque : RAID et Navette"));
        writeAll(mainPath(), lib.toFileData());
        const QByteArray bytes = readAll(mainPath());
        const QByteArray backup = readAll(backupPath());

        LibraryStore store;
        QCOMPARE(store.savePending(), written);
        if (!written) {
            QTest::qWait(LibraryStore::saveDelayMs + 200);
            QCOMPARE(readAll(mainPath()), bytes);
            QCOMPARE(readAll(backupPath()), backup);
            QVERIFY(!store.lastSaved());
        } else {
            QSignalSpy saved(&store, &LibraryStore::lastSavedChanged);
            QVERIFY(saved.wait(3000));
            QVERIFY(readAll(mainPath()) != bytes);
        }
    }

    void cardLeftRunningComesBackInterrupted()
    {
        QDir().mkpath(AppPaths::support());
        Library lib = libraryNamed(QStringLiteral("P"));
        ShootDay day;
        CardOffload running, verified;
        running.status = CardStatus::running;
        running.errors = {QStringLiteral("lent")};
        running.finished = QDateTime(QDate(2025, 3, 4), QTime(8, 15), QTimeZone::utc());
        verified.status = CardStatus::verified;
        day.cards = {running, verified};
        lib.projects[0].days = {day};
        Project other;
        other.days = {day};
        lib.projects.append(other);
        writeAll(mainPath(), lib.toFileData());

        LibraryStore store;
        for (const Project &p : store.library().projects) {
            const CardOffload a = p.days.first().cards.at(0);
            const CardOffload b = p.days.first().cards.at(1);
            QCOMPARE(a.status, CardStatus::interrupted);
            QCOMPARE(a.errors, (QList<QString>{QStringLiteral("lent"),
                                               QStringLiteral("Déchargement interrompu (application fermée). À refaire.")}));
            QCOMPARE(a.finished, running.finished);
            QCOMPARE(b.status, CardStatus::verified);
            QVERIFY(b.errors.isEmpty());
        }
        QVERIFY(store.savePending()); // the repaired library is written back
    }

    void burstOfChangesGivesOneWrite()
    {
        LibraryStore store;
        QVERIFY(store.saveNow());
        QSignalSpy saved(&store, &LibraryStore::lastSavedChanged);
        const QDateTime before = *store.lastSaved();

        // A delay long beside the gap between the changes: the one write
        // comes a whole delay after the second change, which restarted it.
        store.setSaveDelayMs(1000);
        QElapsedTimer t;
        t.start();
        store.newProject(QStringLiteral("Un"));
        QTest::qWait(100);
        store.newProject(QStringLiteral("Deux"));
        const qint64 lastChange = t.elapsed();

        QVERIFY(saved.wait(5000));
        QVERIFY(t.elapsed() - lastChange >= 950);
        QTest::qWait(300);
        QCOMPARE(saved.size(), 1);
        QVERIFY(*store.lastSaved() >= before);
        const QByteArray file = readAll(mainPath());
        QVERIFY(file.contains("\"Un\""));
        QVERIFY(file.contains("\"Deux\""));
        QVERIFY(!store.savePending());
    }

    void writtenFileIsIndentedWithWholeSecondUtcDates()
    {
        LibraryStore store;
        Project p = store.project();
        p.created = QDateTime(QDate(2025, 3, 4), QTime(9, 15, 0, 640), QTimeZone("Europe/Paris"));
        store.setProject(p);
        QVERIFY(store.saveNow());
        const QByteArray file = readAll(mainPath());
        QVERIFY(file.contains("\"created\": \"2025-03-04T08:15:00Z\""));
        QVERIFY2(file.startsWith("{\n  \""), file.left(40).constData()); // indented
    }

    // Each save writes into memory taken for about the size of the last
    // text: the file is still exactly the library's text, whether it grew
    // past that size or shrank far below it.
    void savedTextIsTheLibrarysWhateverTheLastSize()
    {
        LibraryStore store;
        QVERIFY(store.saveNow());
        QCOMPARE(withoutChecksum(readAll(mainPath())), store.library().toFileData());
        Library big = store.library();
        for (int i = 0; i < 300; ++i) {
            Project p;
            p.name = QStringLiteral("Production %1 — « tournage »").arg(i);
            p.ditName = QString(200, QChar(u'é'));
            big.projects.append(p);
        }
        store.setLibrary(big);
        QVERIFY(store.saveNow());
        QCOMPARE(withoutChecksum(readAll(mainPath())), big.toFileData());
        const Library small = libraryNamed(QStringLiteral("Seule"));
        store.setLibrary(small);
        QVERIFY(store.saveNow());
        QCOMPARE(withoutChecksum(readAll(mainPath())), small.toFileData());
    }

    // A delayed save is encoded and written on a thread of its own: held
    // there, it leaves the interface thread running, taking new changes,
    // and the next save writes them.
    void delayedSaveRunsOffTheInterfaceThread()
    {
        LibraryStore store;
        QVERIFY(store.saveNow());
        HeldClock held;
        setClock(&held);
        const auto restore = qScopeGuard([&] {
            held.release();
            setClock(nullptr);
        });
        store.setSaveDelayMs(0);
        store.newProject(QStringLiteral("Pendant l’écriture"));
        QTRY_VERIFY(held.waitUntilHeld(0)); // the event loop runs while the save is held
        store.newProject(QStringLiteral("Après"));
        QVERIFY(store.savePending());
        held.release();
        QTRY_VERIFY_WITH_TIMEOUT(!store.savePending(), 10000);
        const QByteArray file = readAll(mainPath());
        QVERIFY(file.contains("Pendant l’écriture"));
        QVERIFY(file.contains("Après"));
    }

    void quitWritesAtOnce()
    {
        LibraryStore store;
        QVERIFY(store.saveNow());
        store.newProject(QStringLiteral("Juste avant de quitter"));
        QTest::qWait(200);
        QVERIFY(store.saveNow());
        QVERIFY(readAll(mainPath()).contains("Juste avant de quitter"));
        QVERIFY(!store.savePending());
    }

    void quitDuringABackgroundWriteKeepsTheNewestState()
    {
        FakeClock fake(QDateTime(QDate(2025, 3, 4), QTime(8, 0), QTimeZone::utc()));
        setClock(&fake);
        {
            LibraryStore first;
            QVERIFY(first.saveNow());
        }
        const QByteArray startedFrom = readAll(mainPath());
        LibraryStore store;
        store.setSaveDelayMs(0);
        store.newProject(QStringLiteral("Écrit en arrière-plan"));
        QCoreApplication::processEvents(); // the delayed save starts on its worker
        // Its result is not taken in yet; wait for the file alone.
        for (int i = 0; i < 4000 && !readAll(mainPath()).contains("Écrit en arrière-plan"); ++i)
            QTest::qSleep(5); // up to 20 s: a loaded machine's disk may be slow to take it
        const QByteArray backgroundBytes = readAll(mainPath());
        QVERIFY(backgroundBytes.contains("Écrit en arrière-plan"));
        // The quit save below waits for the worker's write to end: both
        // go through one lock.

        fake.set(QDateTime(QDate(2025, 3, 4), QTime(8, 1), QTimeZone::utc()));
        store.newProject(QStringLiteral("Écrit en quittant"));
        QVERIFY(store.saveNow());
        const QDateTime quitSave = *store.lastSaved();
        QCOMPARE(quitSave, fake.now());
        // The older result arrives afterwards and changes nothing.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(*store.lastSaved(), quitSave);
        QVERIFY(readAll(mainPath()).contains("Écrit en quittant"));
        // The backup is the file the run started from, whatever it wrote.
        QCOMPARE(readAll(backupPath()), startedFrom);
        setClock(nullptr);
    }

    void releasedStoreWritesNothingMore()
    {
        {
            LibraryStore store;
            QVERIFY(store.saveNow());
            store.newProject(QStringLiteral("Jamais écrit"));
        }
        QTest::qWait(900);
        QVERIFY(!readAll(mainPath()).contains("Jamais écrit"));
    }

    void unencodableLibraryIsNotWritten()
    {
        LibraryStore store;
        QVERIFY(store.saveNow());
        const QByteArray before = readAll(mainPath());
        const std::optional<QDateTime> savedAt = store.lastSaved();
        const QUuid day = store.newDay(QDateTime::currentDateTimeUtc());
        CardOffload card;
        Clip clip;
        clip.fps = std::numeric_limits<double>::quiet_NaN();
        card.clips = {clip};
        store.addCard(card, day);
        QVERIFY(!store.saveNow());
        QCOMPARE(readAll(mainPath()), before);
        QCOMPARE(store.lastSaved(), savedAt);
        QVERIFY(m_systemLog.lines().isEmpty());
    }

    void fileSpoiledWhileRunningIsNeverRotatedOrOverwritten()
    {
        LibraryStore store;
        QVERIFY(store.saveNow());
        store.newProject(QStringLiteral("Deuxième"));
        QVERIFY(store.saveNow()); // the backup now holds a good library
        const QByteArray goodBackup = readAll(backupPath());
        writeAll(mainPath(), "abîmé par un autre programme");

        store.newProject(QStringLiteral("Troisième"));
        QVERIFY(store.saveNow());
        QCOMPARE(readAll(backupPath()), goodBackup);
        QCOMPARE(setAsideFiles().size(), 1);
        QCOMPARE(readAll(AppPaths::support() + QLatin1Char('/') + setAsideFiles().first()),
                 QByteArray("abîmé par un autre programme"));
        QVERIFY(readAll(mainPath()).contains("Deuxième"));
    }

    // The run's first save makes the file it started from the backup; until
    // the backup holds it, it is never replaced, and the failure is said and
    // tried again.
    void theStartFileIsNotReplacedBeforeTheBackupHoldsIt()
    {
        QDir().mkpath(AppPaths::support());
        const QByteArray start = libraryWithClips(QStringLiteral("Tournage"), 40).toFileData();
        writeAll(mainPath(), start);
        LibraryStore store;
        // Something that is not a file stands where the backup goes: the
        // rotation cannot put the start file there.
        QVERIFY(QDir().mkpath(backupPath() + QStringLiteral("/dossier")));
        store.newProject(QStringLiteral("Après l'échec"));
        QVERIFY(!store.saveNow());
        QCOMPARE(readAll(mainPath()), start);
        QVERIFY2(store.saveFailure()->contains(QStringLiteral("bibliotheque.precedente.json")),
                 qPrintable(*store.saveFailure()));
        const QStringList hidden = QDir(AppPaths::support()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(!hidden.contains(QStringLiteral(".bibliotheque.precedente.json.tmp")), qPrintable(hidden.join(", ")));

        QVERIFY(QDir(backupPath()).removeRecursively());
        QVERIFY(store.saveNow());
        QCOMPARE(readAll(backupPath()), start);
        QVERIFY(readAll(mainPath()).contains("Après l'échec"));
    }

    // A support folder read-only at start, made writable again while the
    // application runs (root: a read-only bind mount). The run's first save
    // that lands makes the file it started from the backup.
    void readOnlyAtStartKeepsTheStartFile()
    {
        if (!ravesk::test::isRoot())
            QSKIP("needs root for a read-only bind mount");
        QDir().mkpath(AppPaths::support() + QStringLiteral("/Sauvegardes"));
        const QByteArray start = libraryWithClips(QStringLiteral("Tournage"), 400).toFileData();
        const QByteArray older = libraryWithClips(QStringLiteral("Ancienne"), 6).toFileData();
        writeAll(mainPath(), start);
        writeAll(backupPath(), older);
        writeAll(AppPaths::support() + QStringLiteral("/Sauvegardes/bibliotheque-")
                     + QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".json"),
                 older);
        std::optional<ReadOnlyFolder> readOnly(std::in_place, AppPaths::support());
        QVERIFY(readOnly->active());
        LibraryStore store;
        store.setSaveRetryDelayMs(50);
        const QUuid card = store.project().days[0].cards[0].id;
        const QUuid clip = store.project().days[0].cards[0].clips[0].id;
        store.updateClip(card, clip, [](Clip &c) { c.rating = 3; });
        QVERIFY(!store.saveNow());
        QVERIFY(!store.saveNow());
        readOnly.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!store.saveFailure(), 10000);
        QCOMPARE(readAll(backupPath()), start);
        const std::optional<Library> onDisk = Library::fromFileData(readAll(mainPath()));
        QVERIFY(onDisk);
        QCOMPARE(onDisk->projects[0].days[0].cards[0].clips[0].rating, 3);
    }

    // The application ends while a save is being written (the save its
    // start scheduled, or one after an edit): the end waits for that save
    // and writes once more only when something changed since it began; the
    // backup is the file the run started from, never a copy of the file the
    // run wrote. The end is as the application's: the quit's save, then the
    // last look when its objects go.
    void endDuringASaveWritesOnceMoreOnlyForAChange_data()
    {
        QTest::addColumn<bool>("changedMeanwhile");
        QTest::newRow("nothing changed since the save began") << false;
        QTest::newRow("a rating changed since the save began") << true;
    }
    void endDuringASaveWritesOnceMoreOnlyForAChange()
    {
        QFETCH(bool, changedMeanwhile);
        QDir().mkpath(AppPaths::support());
        Library start = libraryWithClips(QStringLiteral("Tournage"), 40);
        start.projects[0].days[0].cards[0].status = CardStatus::running; // the start has a change to write
        writeAll(mainPath(), start.toFileData());
        const QByteArray startedFrom = readAll(mainPath());
        writeAll(backupPath(), libraryNamed(QStringLiteral("Génération d’avant")).toFileData());

        WritesSeen writes;
        QVERIFY(writes.active());
        HeldClock held;
        setClock(&held);
        const auto restore = qScopeGuard([&] {
            held.release();
            setClock(nullptr);
        });
        LibraryStore store;
        store.setSaveDelayMs(0);
        QVERIFY(store.savePending());
        QTRY_VERIFY(held.waitUntilHeld(0)); // the start's save is being written
        const QUuid card = store.project().days[0].cards[0].id;
        const QUuid clip = store.project().days[0].cards[0].clips[0].id;
        if (changedMeanwhile)
            store.updateClip(card, clip, [](Clip &c) { c.rating = 4; });
        std::thread releaser([&held] {
            QThread::msleep(300);
            held.release();
        });
        for (int end = 0; end < 2; ++end)
            if (store.savePending())
                QVERIFY(store.saveNow());
        releaser.join();
        QCoreApplication::processEvents();
        QVERIFY(!store.savePending());

        QCOMPARE(readAll(backupPath()), startedFrom);
        const std::optional<Library> onDisk = Library::fromFileData(readAll(mainPath()));
        QVERIFY(onDisk);
        QCOMPARE(onDisk->projects[0].days[0].cards[0].status, CardStatus::interrupted);
        QCOMPARE(onDisk->projects[0].days[0].cards[0].clips[0].rating, changedMeanwhile ? 4 : 0);
        QCOMPARE(writes.count(), changedMeanwhile ? 2 : 1);
    }

    // Files put in place before the start, or by another program while the
    // application runs: whatever they hold, no generation is lost without a
    // word, and the user is told which file was opened and where the other
    // one lies.
    void filesPutInPlace_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("opened");    // the production shown
        QTest::addColumn<QString>("keptAs");    // a file beside the library holding `kept`
        QTest::addColumn<QString>("kept");      // "start", "backup" or "foreign": whose bytes
        QTest::addColumn<QString>("told");      // a journal line holds it
        QTest::addColumn<QString>("toast");     // its title; empty: none
        QTest::addColumn<QString>("backupIs");  // after the run's saves: "start" or "backup"

        QTest::newRow("a main file with no production beside a backup of 40 clips")
            << QStringLiteral("empty") << QStringLiteral("Nouveau projet")
            << QStringLiteral("bibliotheque.precedente.conservee-*.json") << QStringLiteral("backup")
            << QStringLiteral("« bibliotheque.json » ouvert : aucune production ; sa copie précédente "
                              "« bibliotheque.precedente.json » : 1 production(s), 40 clip(s)")
            << QStringLiteral("Bibliothèque presque vide") << QStringLiteral("backup");
        QTest::newRow("a main file far smaller than its backup")
            << QStringLiteral("thin") << QStringLiteral("Mince")
            << QStringLiteral("bibliotheque.precedente.conservee-*.json") << QStringLiteral("backup")
            << QStringLiteral("ouvert : 1 production(s), 2 clip(s) ; sa copie précédente") << QStringLiteral("Bibliothèque presque vide")
            << QStringLiteral("backup");
        QTest::newRow("another program renames a library into place")
            << QStringLiteral("renamed") << QStringLiteral("Tournage")
            << QStringLiteral("bibliotheque.remplacee-*.json") << QStringLiteral("foreign")
            << QStringLiteral("a été remplacé par un autre programme") << QStringLiteral("Bibliothèque remplacée")
            << QStringLiteral("backup");
        QTest::newRow("another program rewrites it in place with a library")
            << QStringLiteral("rewritten") << QStringLiteral("Tournage")
            << QStringLiteral("bibliotheque.remplacee-*.json") << QStringLiteral("foreign")
            << QStringLiteral("a été remplacé par un autre programme") << QStringLiteral("Bibliothèque remplacée")
            << QStringLiteral("backup");
        QTest::newRow("another program truncates it in place")
            << QStringLiteral("truncated") << QStringLiteral("Tournage")
            << QStringLiteral("bibliotheque.illisible-*.json") << QStringLiteral("foreign")
            << QStringLiteral("illisible : mis de côté") << QStringLiteral("Bibliothèque mise de côté")
            << QStringLiteral("backup");
        QTest::newRow("another program renames a library into place during a save")
            << QStringLiteral("renamedDuringSave") << QStringLiteral("Tournage")
            << QStringLiteral("bibliotheque.remplacee-*.json") << QStringLiteral("foreign")
            << QStringLiteral("a été remplacé par un autre programme") << QStringLiteral("Bibliothèque remplacée")
            << QStringLiteral("start");
        QTest::newRow("a byte flipped in a key name of a file with its checksum")
            << QStringLiteral("flipped") << QStringLiteral("Génération d’avant")
            << QStringLiteral("bibliotheque.endommagee-*.json") << QStringLiteral("start")
            << QStringLiteral("somme de contrôle SHA-256 différente du contenu") << QStringLiteral("Bibliothèque restaurée")
            << QStringLiteral("backup");
        QTest::newRow("a byte flipped in a number of a file with its checksum")
            << QStringLiteral("flippedDigit") << QStringLiteral("Génération d’avant")
            << QStringLiteral("bibliotheque.endommagee-*.json") << QStringLiteral("start")
            << QStringLiteral("somme de contrôle SHA-256 différente du contenu") << QStringLiteral("Bibliothèque restaurée")
            << QStringLiteral("backup");
        QTest::newRow("a file with its checksum, as written")
            << QStringLiteral("sealed") << QStringLiteral("Tournage") << QString() << QString() << QString()
            << QString() << QStringLiteral("start");
        QTest::newRow("a temporary file left by a save killed at once")
            << QStringLiteral("abandoned") << QStringLiteral("Tournage") << QString() << QString()
            << QStringLiteral("3 fichier(s) temporaire(s) laissé(s) par un enregistrement interrompu supprimé(s) : "
                              ".bibliotheque.json.Ab3dEf, .vignette.jpg.Gh5iJk, .Rapport_J01_2026-12-17.pdf.Mn7oPq")
            << QString() << QStringLiteral("start");
        QTest::newRow("a temporary file another process is writing")
            << QStringLiteral("held") << QStringLiteral("Tournage") << QStringLiteral(".bibliotheque.json.Ab3dEf")
            << QStringLiteral("foreign") << QString() << QString() << QStringLiteral("start");
    }
    void filesPutInPlace()
    {
        QFETCH(QString, situation);
        QFETCH(QString, opened);
        QFETCH(QString, keptAs);
        QFETCH(QString, kept);
        QFETCH(QString, told);
        QFETCH(QString, toast);
        QFETCH(QString, backupIs);
        QDir().mkpath(AppPaths::support());
        const QString support = AppPaths::support() + QLatin1Char('/');

        QByteArray start = libraryWithClips(QStringLiteral("Tournage"), 40).toFileData();
        if (situation == QLatin1String("empty"))
            start = R"({"projects": [], "presets": []})";
        else if (situation == QLatin1String("thin"))
            start = libraryWithClips(QStringLiteral("Mince"), 2).toFileData();
        if (situation.startsWith(QLatin1String("flipped")) || situation == QLatin1String("sealed")) {
            // As the application writes it: with its checksum.
            LibraryStoreFiles files;
            Library written = libraryWithClips(QStringLiteral("Tournage"), 40);
            written.projects[0].days[0].cards[0].totalBytes = 284220000000;
            QVERIFY(files.save(written).written);
            start = readAll(mainPath());
            QVERIFY(start.contains("\"sha256\": \""));
            if (situation == QLatin1String("flipped")) {
                const qsizetype at = start.indexOf("\"totalBytes\"");
                QVERIFY(at > 0);
                start[at + 10] = 'r'; // "totalBytrs": read as an unknown key
            } else if (situation == QLatin1String("flippedDigit")) {
                const qsizetype at = start.indexOf("284220000000");
                QVERIFY(at > 0);
                start[at + 1] = '9';
            }
            QFile::remove(mainPath());
        }
        const QByteArray backup = situation == QLatin1String("empty") || situation == QLatin1String("thin")
                                      ? libraryWithClips(QStringLiteral("Tournage"), 40).toFileData()
                                      : libraryNamed(QStringLiteral("Génération d’avant")).toFileData();
        writeAll(mainPath(), start);
        writeAll(backupPath(), backup);
        QByteArray foreign;
        int heldFd = -1;
        const auto closeHeld = qScopeGuard([&heldFd] {
            if (heldFd >= 0)
                ::close(heldFd);
        });
        const QString temporary = support + QStringLiteral(".bibliotheque.json.Ab3dEf");
        QString reports;
        if (situation == QLatin1String("abandoned") || situation == QLatin1String("held")) {
            foreign = QByteArray(4096, 'x');
            writeAll(temporary, foreign);
            if (situation == QLatin1String("abandoned")) {
                // And a thumbnail's, in its folder.
                QVERIFY(QDir().mkpath(AppPaths::thumbnailsFolder()));
                writeAll(AppPaths::thumbnailsFolder() + QStringLiteral("/.vignette.jpg.Gh5iJk"), foreign);
                // And a day report's, in its production's reports folder.
                reports = Poste::reportsFolder() + QStringLiteral("/Film");
                QVERIFY(QDir().mkpath(reports));
                writeAll(reports + QStringLiteral("/.Rapport_J01_2026-12-17.pdf.Mn7oPq"), foreign);
                writeAll(reports + QStringLiteral("/Rapport_J01_2026-12-16.pdf"), foreign);
            }
            if (situation == QLatin1String("held")) {
                // As a writer holds it: open and locked by another open file.
                heldFd = ::open(QFile::encodeName(temporary).constData(), O_RDWR | O_CLOEXEC);
                QVERIFY(heldFd >= 0);
                QCOMPARE(::flock(heldFd, LOCK_EX), 0);
            }
        }

        ToastCenter toasts;
        AppLog log;
        log.setToasts(&toasts);
        LibraryStore store;
        store.setLog(&log);
        QCOMPARE(store.project().name, opened);

        // While it runs.
        if (situation == QLatin1String("renamed")) {
            foreign = libraryNamed(QStringLiteral("Autre programme")).toFileData();
            writeAll(support + QStringLiteral("autre.tmp"), foreign);
            QVERIFY(QFile::exists(mainPath()));
            QCOMPARE(::rename(QFile::encodeName(support + QStringLiteral("autre.tmp")).constData(),
                              QFile::encodeName(mainPath()).constData()),
                     0);
        } else if (situation == QLatin1String("rewritten") || situation == QLatin1String("truncated")) {
            foreign = situation == QLatin1String("truncated") ? start.left(start.size() / 2)
                                                              : libraryNamed(QStringLiteral("Autre programme")).toFileData();
            QFile f(mainPath());
            QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
            f.write(foreign);
        }
        if (situation == QLatin1String("renamedDuringSave")) {
            // Once the save's new file is written, before it takes the name.
            foreign = libraryNamed(QStringLiteral("Autre programme")).toFileData();
            writeAll(support + QStringLiteral("autre.tmp"), foreign);
            LibraryStoreFiles::beforePlacingForTesting = [support] {
                ::rename(QFile::encodeName(support + QStringLiteral("autre.tmp")).constData(),
                         QFile::encodeName(mainPath()).constData());
            };
        }
        const auto noHook = qScopeGuard([] { LibraryStoreFiles::beforePlacingForTesting = nullptr; });
        // A rating, then the end: two saves.
        const QUuid card = store.project().days.isEmpty() ? QUuid() : store.project().days[0].cards[0].id;
        const QUuid clip = card.isNull() ? QUuid() : store.project().days[0].cards[0].clips[0].id;
        if (!card.isNull())
            store.updateClip(card, clip, [](Clip &c) { c.rating = 3; });
        else
            store.newDay(QDateTime::currentDateTimeUtc());
        QVERIFY(store.saveNow());
        store.newProject(QStringLiteral("Plus tard"));
        QVERIFY(store.saveNow());

        QVERIFY(readAll(mainPath()).contains("Plus tard"));
        QCOMPARE(readAll(backupPath()), backupIs == QLatin1String("start") ? start : backup);
        if (!keptAs.isEmpty()) {
            const QStringList found = filesLike(keptAs);
            QCOMPARE(found.size(), 1);
            const QByteArray expected = kept == QLatin1String("start") ? start
                                        : kept == QLatin1String("backup") ? backup
                                                                          : foreign;
            QCOMPARE(readAll(support + found.first()), expected);
        }
        if (situation == QLatin1String("abandoned")) {
            QVERIFY(!QFile::exists(temporary));
            // The reports themselves stay.
            QCOMPARE(QDir(reports).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("Rapport_J01_2026-12-16.pdf")});
        }
        const QStringList lines = journalTexts(log);
        if (!told.isEmpty())
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&told](const QString &l) { return l.contains(told); }),
                     qPrintable(lines.join(u'\n')));
        else
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
        QStringList titles;
        for (const Toast &t : toasts.toasts())
            titles.append(t.title);
        QCOMPARE(titles, toast.isEmpty() ? QStringList() : QStringList{toast});
    }

    // The first save of each day keeps the library as that day found it;
    // the last days only.
    void firstSaveOfEachDayKeepsTheDaysStart()
    {
        FakeClock fake(QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()));
        setClock(&fake);
        const auto restore = qScopeGuard([] { setClock(nullptr); });
        const QString daily = AppPaths::support() + QStringLiteral("/Sauvegardes/");
        const auto dayFile = [&](const QDateTime &when) -> QString {
            return daily + QStringLiteral("bibliotheque-") + when.toLocalTime().date().toString(Qt::ISODate)
                   + QStringLiteral(".json");
        };
        LibraryStore store;
        QVERIFY(store.saveNow()); // no file before: nothing to keep
        QVERIFY(!QFile::exists(dayFile(fake.now())));
        const QByteArray first = readAll(mainPath());
        store.newProject(QStringLiteral("Matin"));
        QVERIFY(store.saveNow());
        QCOMPARE(readAll(dayFile(fake.now())), first);
        store.newProject(QStringLiteral("Midi"));
        QVERIFY(store.saveNow());
        QCOMPARE(readAll(dayFile(fake.now())), first); // the day's start, not the last save

        for (int day = 1; day <= 16; ++day) {
            fake.advanceSecs(24 * 3600);
            const QByteArray before = readAll(mainPath());
            store.newProject(QStringLiteral("Jour %1").arg(day));
            QVERIFY(store.saveNow());
            QCOMPARE(readAll(dayFile(fake.now())), before);
        }
        const QStringList kept = QDir(daily).entryList(QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), LibraryStoreFiles::dailyKept);
        QCOMPARE(kept.last(), QFileInfo(dayFile(fake.now())).fileName());
        QVERIFY(!QFile::exists(dayFile(QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()))));
    }

    // A clock that was a month ahead, then put right: the copies made after
    // it are the newest, whatever their names say, and none is removed as
    // soon as it is made.
    void dailyCopiesAreKeptByTheOrderTheyWereMade()
    {
        FakeClock fake(QDateTime(QDate(2027, 5, 31), QTime(10, 0), QTimeZone::utc()));
        setClock(&fake);
        const auto restore = qScopeGuard([] { setClock(nullptr); });
        const QString daily = AppPaths::support() + QStringLiteral("/Sauvegardes/");
        const auto dayFile = [&](const QDate &day) -> QString {
            return daily + QStringLiteral("bibliotheque-") + day.toString(Qt::ISODate) + QStringLiteral(".json");
        };
        LibraryStore store;
        QVERIFY(store.saveNow());
        for (int day = 1; day <= 14; ++day) {
            fake.advanceSecs(24 * 3600);
            store.newProject(QStringLiteral("Juin %1").arg(day));
            QVERIFY(store.saveNow());
        }
        QVERIFY(QFile::exists(dayFile(QDate(2027, 6, 14))));
        fake.set(QDateTime(QDate(2026, 12, 17), QTime(10, 0), QTimeZone::utc()));
        for (int day = 17; day <= 19; ++day) {
            const QByteArray before = readAll(mainPath());
            store.newProject(QStringLiteral("Décembre %1").arg(day));
            QVERIFY(store.saveNow());
            QCOMPARE(readAll(dayFile(QDate(2026, 12, day))), before);
            fake.advanceSecs(24 * 3600);
        }
        QStringList expected;
        for (int day = 4; day <= 14; ++day)
            expected.append(QFileInfo(dayFile(QDate(2027, 6, day))).fileName());
        for (int day = 17; day <= 19; ++day)
            expected.append(QFileInfo(dayFile(QDate(2026, 12, day))).fileName());
        QStringList kept = QDir(daily).entryList(QDir::Files, QDir::Name);
        expected.sort();
        QCOMPARE(kept, expected);
    }

    void readOnlySupportFolderFailsVisiblyAndLosesNothing()
    {
        LibraryStore store;
        QVERIFY(store.saveNow());
        const QDateTime savedAt = *store.lastSaved();
        ToastCenter toasts;
        AppLog log;
        log.setToasts(&toasts);
        store.setLog(&log);

        {
            ReadOnlyFolder readOnly(AppPaths::support());
            if (!readOnly.active())
                QSKIP("the support folder could not be made unwritable");
            store.setSaveDelayMs(50);
            store.newProject(QStringLiteral("Modification à garder"));
            QTRY_COMPARE_WITH_TIMEOUT(m_systemLog.lines().size(), 1, 3000);
            QVERIFY(m_systemLog.lines().first().startsWith(QStringLiteral("Ravesk : enregistrement impossible — ")));
            QCOMPARE(*store.lastSaved(), savedAt);
            QCOMPARE(store.project().name, QStringLiteral("Modification à garder"));
            QCOMPARE(log.entries().size(), 1);
            QCOMPARE(log.entries().first().level, LogEntry::Level::error);
            QCOMPARE(toasts.toasts().size(), 1);
            QCOMPARE(toasts.toasts().first().title, QStringLiteral("Enregistrement impossible"));
            QVERIFY(!readAll(mainPath()).contains("Modification à garder"));
            // Tried again and again while it fails, told once.
            store.setSaveRetryDelayMs(50);
            QTest::qWait(400);
            QVERIFY(store.savePending());
            QCOMPARE(m_systemLog.lines().size(), 1);
            QCOMPARE(log.entries().size(), 1);
            QCOMPARE(toasts.toasts().size(), 1);
            QVERIFY(store.saveFailure());
            // What waits for the change to be on disk waits through the failures.
            store.onceSaved(&log, [&log] { log.add(LogEntry::Level::ok, QStringLiteral("A001 enfin enregistrée")); });
            QTest::qWait(200);
            QCOMPARE(log.entries().size(), 1);
        }
        // Once the folder is writable again, the file is brought up to date
        // with no further change, and the journal says so, then what waited.
        QTRY_VERIFY_WITH_TIMEOUT(!store.saveFailure(), 15000);
        QVERIFY(readAll(mainPath()).contains("Modification à garder"));
        QCOMPARE(log.entries().size(), 3);
        QVERIFY2(log.entries().at(1).text.startsWith(QStringLiteral("Bibliothèque enregistrée après ")),
                 qPrintable(log.entries().at(1).text));
        QVERIFY(log.entries().at(1).text.contains(QStringLiteral(" échec(s) : ")));
        QCOMPARE(log.entries().at(1).level, LogEntry::Level::ok);
        QCOMPARE(log.entries().at(2).text, QStringLiteral("A001 enfin enregistrée"));
        QVERIFY(!store.savePending());
        QVERIFY(store.saveNow());
        QVERIFY(*store.lastSaved() >= savedAt);
        QVERIFY(readAll(mainPath()).contains("Modification à garder"));
    }

    // A card's verdict waits for a save the support folder refuses: the
    // library holding its record is written beside the production's copies
    // at once, not kept only in memory; the next start, the folder still
    // refusing, opens it; once a save lands it is removed from there.
    void aRecordWaitingForAFailingSaveIsWrittenBesideTheCopies()
    {
        QTemporaryDir copies;
        const QString rescue = copies.path() + QLatin1Char('/') + LibraryStoreFiles::rescueFileName();
        LibraryStore store;
        AppLog log;
        store.setLog(&log);
        Project p = store.project();
        DestinationConfig raid;
        raid.label = QStringLiteral("RAID");
        raid.path = copies.path();
        p.destinations = {raid};
        store.setProject(p);
        QVERIFY(store.saveNow());
        {
            ReadOnlyFolder readOnly(AppPaths::support());
            if (!readOnly.active())
                QSKIP("the support folder could not be made unwritable");
            store.setSaveDelayMs(50);
            store.setSaveRetryDelayMs(50);
            // A change no verdict waits for stays in memory, retried.
            p.ditName = QStringLiteral("Camille");
            store.setProject(p);
            QTRY_VERIFY(store.saveFailure());
            QVERIFY(!QFileInfo::exists(rescue));
            // The card's record, its verdict waiting.
            p.name = QStringLiteral("Film prouvé par ses copies");
            store.setProject(p);
            bool said = false;
            store.onceSaved(&log, [&said] { said = true; });
            QTRY_VERIFY(QFileInfo::exists(rescue));
            QVERIFY(readAll(rescue).contains("Film prouvé par ses copies"));
            QVERIFY(!said);
            QVERIFY(std::any_of(log.entries().cbegin(), log.entries().cend(), [&rescue](const LogEntry &e) {
                return e.level == LogEntry::Level::warn && e.text.contains(rescue);
            }));
            {
                LibraryStore nextStart;
                QCOMPARE(nextStart.project().name, QStringLiteral("Film prouvé par ses copies"));
                QCOMPARE(nextStart.project().ditName, QStringLiteral("Camille"));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!store.saveFailure(), 15000);
        QVERIFY(readAll(mainPath()).contains("Film prouvé par ses copies"));
        QTRY_VERIFY(!QFileInfo::exists(rescue));
    }
};

RAVESK_TEST_MAIN(TestStore)
#include "tst_store.moc"
