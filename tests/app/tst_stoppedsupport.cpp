// The support folder on a disk that does not answer (a home on a network
// share whose server is gone): a FUSE view (bindfs) of the folder whose
// daemon is stopped. Stopped before the start, the window comes up, says so
// and reads the library once the folder answers, writing nothing over it
// meanwhile; stopped while the application runs, the save held by it is
// said within seconds, the window keeps answering, the quit asks and the
// end signal writes the library to the rescue place. Needs root and bindfs.

#include "GuiTestMain.h"

#include "StoppedDaemon.h"
#include "Tools.h"

#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "app/QuitAlert.h"
#include "app/RaveskApp.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// How long the daemon stays stopped at most: whatever waits for the disk
// waits that long, and the test fails instead of hanging.
constexpr int stoppedMs = 25000;
// What the start may take while the folder does not answer.
constexpr qint64 startBoundMs = 8000;
// How soon a save held by the folder is said.
constexpr int saidWithinMs = 10000;

enum class Ending { quitAsks, endSignal };

// The support folder of the test's home, a FUSE view of a folder that
// holds a library named "Tournage Nord": while this lives, XDG_DATA_HOME is
// a folder whose "Ravesk" leads to the view (only the support folder lies
// on the disk that stops, not the rest of the user's data).
class SupportOnFuse
{
public:
    SupportOnFuse() : m_home(qgetenv("XDG_DATA_HOME"))
    {
        QDir(m_backing.path()).mkpath(QStringLiteral("Ravesk"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_backing.path()));
        {
            LibraryStore store;
            Project p = store.project();
            p.name = QStringLiteral("Tournage Nord");
            store.setProject(p);
            m_written = store.saveNow();
        }
        m_view = std::make_unique<FuseView>(m_backing.path() + QStringLiteral("/Ravesk"));
        if (m_view->why().isEmpty()) {
            QFile::link(m_view->path(), m_data.path() + QStringLiteral("/Ravesk"));
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        }
    }
    ~SupportOnFuse()
    {
        qputenv("XDG_DATA_HOME", m_home);
        m_view.reset();
    }

    bool written() const { return m_written; }
    QString why() const { return m_view->why(); }
    pid_t daemon() const { return m_view->daemon(); }
    QByteArray libraryBytes() const
    {
        QFile f(m_backing.path() + QStringLiteral("/Ravesk/bibliotheque.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QByteArray m_home;
    QTemporaryDir m_backing;
    QTemporaryDir m_data;
    std::unique_ptr<FuseView> m_view;
    bool m_written = false;
};

bool journalSays(AppEnvironment &env, const QString &text)
{
    for (const LogEntry &e : env.log().entries())
        if (e.text.contains(text))
            return true;
    return false;
}

// The longest the main thread went without turning its event loop, while
// `done` did not hold (at most `ms`).
qint64 longestStall(int ms, const std::function<bool()> &done)
{
    QElapsedTimer beat;
    beat.start();
    qint64 longest = 0;
    QTimer heart;
    QObject::connect(&heart, &QTimer::timeout, [&] {
        longest = qMax(longest, beat.restart());
    });
    heart.start(10);
    runLoop(ms, done);
    return qMax(longest, beat.elapsed());
}

} // namespace
Q_DECLARE_METATYPE(Ending)

class TestStoppedSupport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startsWhileTheFolderDoesNotAnswer();
    void saveHeldByTheFolder_data();
    void saveHeldByTheFolder();
};

void TestStoppedSupport::initTestCase()
{
    RaveskApp::prepareApplication();
}

void TestStoppedSupport::startsWhileTheFolderDoesNotAnswer()
{
    SupportOnFuse support;
    if (!support.why().isEmpty())
        QSKIP(qPrintable(support.why()));
    QVERIFY(support.written());
    const QByteArray before = support.libraryBytes();

    StoppedDaemon stopped(support.daemon(), stoppedMs);
    QVERIFY(stopped.ok());
    QElapsedTimer took;
    took.start();
    auto app = std::make_unique<RaveskApp>();
    const auto end = qScopeGuard([&] {
        stopped.release();
        if (app)
            app->stop();
        app.reset();
    });
    QVERIFY(app->start());
    const qint64 startedAfter = took.elapsed();
    qInfo("the window came up after %lld ms", startedAfter);
    QVERIFY2(!stopped.released() && startedAfter < startBoundMs,
             qPrintable(QStringLiteral("the start waited %1 ms for the folder").arg(startedAfter)));
    QVERIFY(app->mainWindow()->isVisible());

    LibraryStore &store = app->env().store();
    QVERIFY(store.waitingForFolder());
    const QString said = LibraryStore::notAnsweringText(AppPaths::support());
    QVERIFY(said.startsWith(QStringLiteral("Le dossier de la bibliothèque ne répond pas : ")));
    QCOMPARE(store.saveFailure().value_or(QString()), said);
    QVERIFY(journalSays(app->env(), said));
    QVERIFY(longestStall(500, {}) < 400);

    // The folder answers: the library is read and shown, and the file is
    // the one the start could not read, byte for byte.
    stopped.release();
    QTRY_VERIFY_WITH_TIMEOUT(!store.waitingForFolder(), 15000);
    QCOMPARE(store.project().name, QStringLiteral("Tournage Nord"));
    QVERIFY(!store.saveFailure());
    QVERIFY(!store.savePending());
    QCOMPARE(support.libraryBytes(), before);
}

void TestStoppedSupport::saveHeldByTheFolder_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("Ctrl+Q asks") << Ending::quitAsks;
    QTest::newRow("end signal writes the rescue file") << Ending::endSignal;
}

void TestStoppedSupport::saveHeldByTheFolder()
{
    QFETCH(Ending, ending);
    SupportOnFuse support;
    if (!support.why().isEmpty())
        QSKIP(qPrintable(support.why()));
    QVERIFY(support.written());
    const QString rescue = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                           + QStringLiteral("/Ravesk/") + LibraryStoreFiles::rescueFileName();
    QFile::remove(rescue);

    auto app = std::make_unique<RaveskApp>();
    std::unique_ptr<StoppedDaemon> stopped;
    const auto end = qScopeGuard([&] {
        if (stopped)
            stopped->release();
        if (app)
            app->stop();
        app.reset();
    });
    QVERIFY(app->start());
    int ended = 0;
    app->delegate().setTerminate([&] { ++ended; });
    LibraryStore &store = app->env().store();
    QCOMPARE(store.project().name, QStringLiteral("Tournage Nord"));
    QTRY_VERIFY(!store.savePending());

    stopped = std::make_unique<StoppedDaemon>(support.daemon(), stoppedMs);
    QVERIFY(stopped->ok());
    Project p = store.project();
    p.name = QStringLiteral("Tournage Sud");
    store.setProject(p);
    const QString said = LibraryStore::notAnsweringText(AppPaths::support());
    const qint64 stall = longestStall(saidWithinMs, [&] { return store.saveFailure() == said; });
    QCOMPARE(store.saveFailure().value_or(QString()), said);
    QVERIFY(journalSays(app->env(), said));
    QVERIFY2(stall < 1000, qPrintable(QStringLiteral("the main thread stalled %1 ms").arg(stall)));
    QVERIFY(store.savePending());

    QElapsedTimer took;
    took.start();
    if (ending == Ending::quitAsks) {
        app->delegate().requestQuit();
        QMessageBox *alert = nullptr;
        QTRY_VERIFY((alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
        QVERIFY2(took.elapsed() < 5000, qPrintable(QStringLiteral("the question came after %1 ms").arg(took.elapsed())));
        QVERIFY(alert->text().contains(said) || alert->informativeText().contains(said));
        QAbstractButton *quit = nullptr;
        for (QAbstractButton *b : alert->buttons())
            if (b->text() == QuitAlert::quitUnsavedLabel())
                quit = b;
        QVERIFY(quit);
        quit->click();
        QTRY_COMPARE(ended, 1);
    } else {
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE(ended, 1);
        QVERIFY2(took.elapsed() < 5000, qPrintable(QStringLiteral("the end took %1 ms").arg(took.elapsed())));
        QFile written(rescue);
        QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(rescue));
        QVERIFY(written.readAll().contains("Tournage Sud"));
    }
    QVERIFY2(!stopped->released(), "the end waited until the folder answered again");
    took.restart();
    app->stop();
    app.reset();
    QVERIFY2(took.elapsed() < 5000, qPrintable(QStringLiteral("the teardown took %1 ms").arg(took.elapsed())));
    QFile::remove(rescue);
}

RAVESK_TEST_GUI_MAIN(TestStoppedSupport)
#include "tst_stoppedsupport.moc"
