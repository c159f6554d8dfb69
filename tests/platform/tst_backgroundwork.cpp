/*
 * Drives BackgroundWork through whole runs: a function goes to a worker thread, and its result or
 * error comes back through a callback tied to a receiver object. Callbacks arrive while the main
 * thread runs its event loop, so the tests wait for them with the QTRY macros, whereas join()
 * waits for the works alone. Latches fix the moment at which a test destroys a receiver, cancels
 * or detaches, so the work is known to be unfinished then.
 */
#include "TestMain.h"

#include "platform/BackgroundWork.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

using namespace ravesk;

using Thrower = std::function<void()>;
// Declares the function type to the metatype system, through which QTest stores and fetches table
// values.
Q_DECLARE_METATYPE(Thrower)

// A latch a worker waits on until the test (or a stop) opens it.
struct Latch
{
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m and never set back to false: one latch serves one opening.
    bool open = false;
    void release()
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate is tested before sleeping, so a release() that came first is not lost, and
        // a spurious wake-up goes back to waiting.
        cv.wait(lock, [this] { return open; });
    }
};

class TestBackgroundWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultComesBackOnTheMainThread()
    {
        BackgroundWork work;
        QObject receiver;
        Qt::HANDLE worker = nullptr;
        std::optional<WorkResult<int>> got;
        work.run(
            &receiver,
            [&worker] {
                worker = QThread::currentThreadId();
                return 42;
            },
            [&](const WorkResult<int> &r) {
                // A failed QCOMPARE returns from this lambda alone; got then stays empty and the
                // wait below fails too.
                QCOMPARE(QThread::currentThread(), qApp->thread());
                got = r;
            });
        QTRY_VERIFY(got.has_value());
        QVERIFY(got->ok());
        QCOMPARE(*got->value, 42);
        QVERIFY(got->error.isEmpty());
        QVERIFY(worker != QThread::currentThreadId());
    }

    // Whatever the work throws becomes the job's French error; nothing
    // reaches std::terminate.
    void failuresBecomeFrenchErrors_data()
    {
        QTest::addColumn<Thrower>("thrower");
        QTest::addColumn<QString>("error");
        QTest::newRow("our error") << Thrower([] { throw std::runtime_error("Le disque est plein."); })
                                   << QStringLiteral("Le disque est plein.");
        QTest::newRow("memory") << Thrower([] { throw std::bad_alloc(); }) << QStringLiteral("mémoire insuffisante");
        // std::system_error derives from std::runtime_error, like the first row's exception, so
        // this row shows the two are told apart.
        QTest::newRow("system")
            << Thrower([] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); })
            << QStringLiteral("le système a refusé l’opération");
        // An int has no what() and no std::exception base, so only a catch-all can turn it into a
        // text.
        QTest::newRow("anything") << Thrower([] { throw 7; }) << QStringLiteral("erreur interne inattendue");
    }

    void failuresBecomeFrenchErrors()
    {
        QFETCH(Thrower, thrower);
        QFETCH(QString, error);
        BackgroundWork work;
        QObject receiver;
        std::optional<WorkResult<int>> valued;
        std::optional<QString> plain;
        // Each thrower goes through both forms of run(): this one returns a value and reports a
        // WorkResult, the next returns nothing and reports a plain error string.
        work.run(
            &receiver,
            [thrower] {
                thrower();
                return 1;
            },
            [&](const WorkResult<int> &r) { valued = r; });
        work.run(&receiver, thrower, [&](const QString &e) { plain = e; });
        // Waits for both results, since nothing here fixes which of the two works ends first.
        QTRY_VERIFY(valued && plain);
        QVERIFY(!valued->ok());
        // The row gives only the beginning of the message, so any detail that follows it is
        // accepted; both forms must still agree on the full text.
        QVERIFY2(valued->error.startsWith(error), qPrintable(valued->error));
        QCOMPARE(*plain, valued->error);
    }

    void voidWorkThatEndsWellGivesNoError()
    {
        BackgroundWork work;
        QObject receiver;
        std::optional<QString> plain;
        work.run(&receiver, [] {}, [&](const QString &e) { plain = e; });
        QTRY_VERIFY(plain);
        QVERIFY(plain->isEmpty());
    }

    void resultForAGoneReceiverIsDropped()
    {
        BackgroundWork work;
        auto receiver = std::make_unique<QObject>();
        Latch latch;
        bool called = false;
        work.run(
            receiver.get(),
            [&latch] {
                latch.wait();
                return 1;
            },
            [&](const WorkResult<int> &) { called = true; });
        // The work is still held by the latch, so its receiver is gone before there is a result to
        // deliver.
        receiver.reset();
        latch.release();
        // Once join() returns the work is over, so a callback queued for it would run while the
        // events are drained below.
        work.join();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!called);
    }

    void inOrderWorkRunsOneAfterAnother()
    {
        BackgroundWork work(BackgroundWork::Order::inOrder);
        QObject receiver;
        std::mutex m;
        QList<int> ran;
        std::atomic<int> running{0};
        std::atomic<bool> overlapped{false};
        QList<int> delivered;
        for (int i = 0; i < 6; ++i)
            work.run(
                &receiver,
                [&, i] {
                    // The increment gives the new count: were work 1 to start while work 0 sleeps,
                    // it would read 2 and record the overlap.
                    if (++running > 1)
                        overlapped = true;
                    QThread::msleep(2);
                    {
                        std::lock_guard<std::mutex> lock(m);
                        ran.append(i);
                    }
                    --running;
                    return i;
                },
                [&](const WorkResult<int> &r) { delivered.append(*r.value); });
        // The works have ended but their callbacks may still be queued, so ran is compared at once
        // and delivered is waited for. Only the main thread touches delivered, hence no lock
        // around it.
        work.join();
        QCOMPARE(ran, (QList<int>{0, 1, 2, 3, 4, 5}));
        QVERIFY(!overlapped);
        QTRY_COMPARE(delivered, (QList<int>{0, 1, 2, 3, 4, 5}));
    }

    // At quit: cancel() reaches the work's own stop and the flag, join()
    // returns once every work has returned; no sleeping.
    void cancelStopsAndJoinWaits()
    {
        BackgroundWork work;
        QObject receiver;
        Latch engineStop; // stands for an engine's own cancel
        Latch started;
        const auto flag = work.stopFlag();
        std::optional<QString> outcome;
        work.run(
            &receiver,
            [&] {
                // Tells the test that the work is running, so cancel() cannot come before it has
                // started.
                started.release();
                engineStop.wait();
                // Read just after the stop callback opens the latch: "arrêté" therefore requires
                // the flag to be set before that callback is called.
                return flag->load() ? QStringLiteral("arrêté") : QStringLiteral("fini");
            },
            [&](const WorkResult<QString> &r) { outcome = *r.value; }, [&engineStop] { engineStop.release(); });
        started.wait();
        QCOMPARE(work.pending(), 1);
        work.cancel();
        QVERIFY(work.stopRequested());
        work.join();
        QCOMPARE(work.pending(), 0);
        QTRY_COMPARE(outcome, std::optional<QString>(QStringLiteral("arrêté")));
    }

    void destructionStopsAndWaits()
    {
        // Both locals live outside the block because the work still uses them while BackgroundWork
        // is being destroyed.
        std::atomic<bool> returned{false};
        Latch released;
        {
            BackgroundWork work;
            QObject receiver;
            work.run(
                &receiver,
                [&] {
                    // Only the stop callback opens this latch, so a destructor that waited without
                    // stopping the work would hang here.
                    released.wait();
                    returned = true;
                },
                [](const QString &) {}, [&released] { released.release(); });
        }
        QVERIFY(returned);
    }

    // An owner that lets its works go is destroyed at once, even while a
    // work is held where no stop reaches it (a read of a disk that does not
    // answer); the work ends later on its own, its result dropped.
    void detachedWorkNeverHoldsItsOwner()
    {
        for (const BackgroundWork::Order order : {BackgroundWork::Order::parallel, BackgroundWork::Order::inOrder}) {
            // The latches and the end mark are shared and captured by value, because the detached
            // work goes on using them after its owner is gone.
            auto held = std::make_shared<Latch>();
            auto started = std::make_shared<Latch>();
            auto ended = std::make_shared<std::atomic<bool>>(false);
            bool delivered = false;
            auto receiver = std::make_unique<QObject>();
            auto work = std::make_unique<BackgroundWork>(order);
            std::shared_ptr<const std::atomic<bool>> flag = work->stopFlag();
            work->run(
                receiver.get(),
                [held, started, ended, flag] {
                    started->release();
                    held->wait(); // deaf to the stop flag
                    *ended = true;
                    return flag->load();
                },
                [&delivered](const WorkResult<bool> &) { delivered = true; });
            started->wait();
            QElapsedTimer t;
            t.start();
            work->detach();
            work.reset();
            receiver.reset();
            QVERIFY2(t.elapsed() < 100, qPrintable(QString::number(t.elapsed())));
            // Still false, which proves that destroying the owner did not wait for the work.
            QVERIFY(!*ended);
            QVERIFY(*flag); // asked to stop all the same
            held->release();
            QTRY_VERIFY(*ended);
            // The end mark is set before the work returns, so a wrongly kept result gets a little
            // more time to show up.
            QTest::qWait(20);
            QVERIFY(!delivered);
        }
    }
};

RAVESK_TEST_MAIN(TestBackgroundWork)
#include "tst_backgroundwork.moc"
