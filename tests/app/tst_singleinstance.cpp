#include "TestMain.h"

#include "CardTree.h"
#include "TestEnvironment.h"
#include "Tools.h"

#include "app/SingleInstance.h"

#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace ravesk;
using namespace ravesk::test;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondLaunchBringsTheFirstForward();
    void lockOfAnEndedProcessIsTakenOver();
    void nobodyToAnswer();
    void readOnlySupportFolderStillHasOneInstance();
};

// A support folder that takes no file (a read-only bind mount, root): the
// lock is held elsewhere, and a second instance still does not run.
void TestSingleInstance::readOnlySupportFolderStillHasOneInstance()
{
    if (!isRoot())
        QSKIP("needs root for a read-only bind mount");
    CardTree support;
    const QString folder = support.root();
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), folder, folder}), 0);
    const auto unmount = qScopeGuard([&] { unmountWhenFree(folder); });
    QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder}), 0);
    SingleInstance first(folder);
    QVERIFY(first.acquire());
    QVERIFY(!QFile::exists(first.lockPath()));
    SingleInstance second(folder);
    QVERIFY(!second.acquire());
}

void TestSingleInstance::secondLaunchBringsTheFirstForward()
{
    CardTree support;
    SingleInstance first(support.root());
    QVERIFY(first.acquire());
    QVERIFY(QFile::exists(first.lockPath()));
    QSignalSpy forward(&first, &SingleInstance::activationRequested);

    SingleInstance second(support.root());
    QVERIFY(!second.acquire());
    QCOMPARE(second.serverName(), first.serverName());
    // The second one blocks while it waits for the answer, as it does before
    // its event loop exists; the first answers from its own loop.
    QFuture<bool> answered = QtConcurrent::run([&second] { return second.activateRunning(5000); });
    QTRY_VERIFY(answered.isFinished());
    QVERIFY(answered.result());
    QCOMPARE(forward.size(), 1);

    // Another support folder (another home) is another instance.
    CardTree other;
    SingleInstance elsewhere(other.root());
    QVERIFY(elsewhere.serverName() != first.serverName());
    QVERIFY(elsewhere.acquire());
}

void TestSingleInstance::lockOfAnEndedProcessIsTakenOver()
{
    // A crash leaves its lock file behind, naming a process that is gone.
    QProcess gone;
    gone.start(QStringLiteral("true"));
    QVERIFY(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished());
    CardTree support;
    SingleInstance instance(support.root());
    support.addFile(QStringLiteral("ravesk.lock"),
                    QByteArray::number(deadPid) + "\nravesk\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    QVERIFY(instance.acquire());

    // And once the running one has ended, the next launch runs.
    CardTree support2;
    {
        SingleInstance running(support2.root());
        QVERIFY(running.acquire());
    }
    SingleInstance next(support2.root());
    QVERIFY(next.acquire());
}

void TestSingleInstance::nobodyToAnswer()
{
    // A lock held without a socket (the first one is still starting and
    // never gets to listen): the second gives up after its delay.
    CardTree support;
    QLockFile held(support.path(QStringLiteral("ravesk.lock")));
    QVERIFY(held.tryLock(0));
    SingleInstance second(support.root());
    QVERIFY(!second.acquire());
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!second.activateRunning(300));
    QVERIFY(waited.elapsed() >= 250);
}

RAVESK_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
