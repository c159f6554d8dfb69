#include "TestMain.h"

#include "app/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace ravesk;

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endSignalsArriveOnTheEventLoop_data();
    void endSignalsArriveOnTheEventLoop();
    void previousHandlersComeBack();
    void endAtOnceWhileNothingNeedsSaving();
};

void TestTerminationSignals::endSignalsArriveOnTheEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestTerminationSignals::endSignalsArriveOnTheEventLoop()
{
    QFETCH(int, signalNumber);
    TerminationSignals watcher;
    QVERIFY(watcher.isInstalled());
    QSignalSpy received(&watcher, &TerminationSignals::received);

    // The process is still alive after the signal, and hears of it once.
    QCOMPARE(::raise(signalNumber), 0);
    QCOMPARE(received.size(), 0); // nothing happens inside the handler
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.first().first().toInt(), signalNumber);

    ::raise(signalNumber);
    ::raise(signalNumber);
    QTRY_COMPARE(received.size(), 3);
}

void TestTerminationSignals::previousHandlersComeBack()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before = {};
    QCOMPARE(::sigaction(SIGHUP, &ignore, &before), 0);
    {
        TerminationSignals watcher;
        QVERIFY(watcher.isInstalled());
        // One watcher per process: a second one installs nothing.
        TerminationSignals second;
        QVERIFY(!second.isInstalled());
        struct sigaction during = {};
        ::sigaction(SIGHUP, nullptr, &during);
        QVERIFY(during.sa_handler != SIG_IGN);
    }
    struct sigaction after = {};
    ::sigaction(SIGHUP, nullptr, &after);
    QVERIFY(after.sa_handler == SIG_IGN);
    ::sigaction(SIGHUP, &before, nullptr);
}

// While an EndAtOnce lives, the signal ends the process there and then,
// successfully; once it is gone, the signal waits for the event loop again.
// Each case runs in a child process that inherits the watcher's handlers.
void TestTerminationSignals::endAtOnceWhileNothingNeedsSaving()
{
    TerminationSignals watcher;
    QVERIFY(watcher.isInstalled());
    QSignalSpy received(&watcher, &TerminationSignals::received);
    enum class Case { endAtOnce, over, somethingToSave };
    const auto statusOf = [](Case c) {
        const pid_t child = ::fork();
        if (child == 0) {
            switch (c) {
            case Case::endAtOnce: {
                const TerminationSignals::EndAtOnce reading;
                ::raise(SIGTERM);
                break;
            }
            case Case::over: {
                { const TerminationSignals::EndAtOnce over; }
                ::raise(SIGTERM);
                break;
            }
            case Case::somethingToSave: {
                // The launch changed the library: the end must save first,
                // and the launch hears of the signal between its steps.
                const TerminationSignals::EndAtOnce launching;
                TerminationSignals::somethingToSave();
                ::raise(SIGTERM);
                if (!TerminationSignals::requested())
                    ::_exit(5);
                break;
            }
            }
            ::_exit(3); // still running after the signal
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        return status;
    };
    const int whileReading = statusOf(Case::endAtOnce);
    QVERIFY(WIFEXITED(whileReading));
    QCOMPARE(WEXITSTATUS(whileReading), 0);
    const int afterwards = statusOf(Case::over);
    QVERIFY(WIFEXITED(afterwards));
    QCOMPARE(WEXITSTATUS(afterwards), 3);
    const int toSave = statusOf(Case::somethingToSave);
    QVERIFY(WIFEXITED(toSave));
    QCOMPARE(WEXITSTATUS(toSave), 3);
    // The children's signals went to the shared event-loop channel, as usual.
    QTRY_COMPARE(received.size(), 2);
}

RAVESK_TEST_MAIN(TestTerminationSignals)
#include "tst_terminationsignals.moc"
