#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace ravesk {

// What a piece of background work gave: its value, or the French text of
// what went wrong on the worker (an exception of ours carries its own text).
template<typename T>
struct WorkResult
{
    std::optional<T> value;
    QString error;

    bool ok() const { return value.has_value(); }
};

// The French text for an exception caught on a worker thread.
QString describeFailure(std::exception_ptr failure);

// Lowers the calling thread to the priority of Priority::background work
// below, for good (a thread cannot raise it again): for a worker thread this
// class does not start (a pool's, or a thread of its own).
void lowerThreadPriority();

// The one way background work runs in Ravesk. Work runs on a thread of its
// owner, never on the main thread; whatever it throws is caught there and
// becomes a French error; its result is posted to the receiver's thread with
// the receiver as context, so it is dropped when the receiver is gone before
// it arrives (results go to the main thread, where the receivers live). The owner can raise a stop flag the work reads and wait for
// every work it started (at quit, and in tests instead of sleeping).
//
// Owned by the object that starts the work, and declared after anything the
// work uses: the destructor stops and joins.
class BackgroundWork
{
public:
    enum class Order {
        parallel, // each work on a thread of its own, at once
        inOrder,  // one thread; works run one after another in the order given
    };
    enum class Priority {
        normal,
        background, // yields to the interface on a busy station (a nice value)
    };

    explicit BackgroundWork(Order order = Order::parallel, Priority priority = Priority::normal);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork &) = delete;
    BackgroundWork &operator=(const BackgroundWork &) = delete;

    // Runs `work()` off the main thread. With a result, `done` receives a
    // WorkResult of it; work without one hands `done` the error text, empty
    // when it went well. `done` runs on the main thread, only while the
    // receiver lives. A thread that cannot be started is reported the same
    // way, through the event loop. `stop`, when given, is how cancel() stops
    // this work early (an engine's own cancel); it is called from the thread
    // that cancels, while the work runs.
    template<typename Work, typename Done>
    void run(QObject *receiver, Work work, Done done, std::function<void()> stop = {})
    {
        using R = std::invoke_result_t<Work &>;
        QPointer<QObject> target(receiver);
        if constexpr (std::is_void_v<R>) {
            auto finish = [target, done = std::move(done)](QString error) mutable {
                post(target, [done = std::move(done), error = std::move(error)]() mutable { done(error); });
            };
            launch([work = std::move(work), finish]() mutable {
                QString error;
                try {
                    work();
                } catch (...) {
                    error = describeFailure(std::current_exception());
                }
                finish(std::move(error));
            },
                   [finish](const QString &error) mutable { finish(error); }, std::move(stop));
        } else {
            auto finish = [target, done = std::move(done)](WorkResult<R> result) mutable {
                post(target, [done = std::move(done), result = std::move(result)]() mutable { done(result); });
            };
            launch([work = std::move(work), finish]() mutable {
                WorkResult<R> result;
                try {
                    result.value.emplace(work());
                } catch (...) {
                    result.value.reset();
                    result.error = describeFailure(std::current_exception());
                }
                finish(std::move(result));
            },
                   [finish](const QString &error) mutable {
                       WorkResult<R> result;
                       result.error = error;
                       finish(std::move(result));
                   },
                   std::move(stop));
        }
    }

    // Raises the stop flag every work of this owner may read, and stops the
    // works that run with a `stop` of their own.
    void cancel();
    bool stopRequested() const { return m_shared->stop.load(); }
    // The flag itself, for work to hold: it outlives the owner.
    std::shared_ptr<const std::atomic<bool>> stopFlag() const;

    // Waits until every work started has returned. Their results are posted,
    // not delivered: they reach their receivers when the event loop runs.
    // Returns at once once the works were let go (detach()).
    void join();
    // The same, for at most `timeoutMs`: true when every work had returned
    // by then (their threads are joined), false when some still run (they
    // are left as they are, for detach() or a later join()).
    bool joinFor(int timeoutMs);
    // Stops every work as cancel() does and lets their threads go: they end
    // on their own, and neither this call nor the destructor waits for them
    // (a read of a disk that does not answer never holds the main thread).
    // Only for works that hold nothing of their owner but by value or shared
    // pointer: their results still go to the receiver only while it lives.
    // For an owner that is going: the stop flag stays raised.
    void detach();
    // Works started and not yet returned (queued ones included).
    int pending() const;

private:
    struct Shared
    {
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable idle;
        int pending = 0;
        std::deque<std::function<void()>> queue; // inOrder only
        bool draining = false;
        std::map<quint64, std::function<void()>> stoppers; // of the works under way
        quint64 nextWork = 0;
    };
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // The receiver may be destroyed on the main thread while the worker
    // posts: the guard is read there, never here.
    template<typename F>
    static void post(const QPointer<QObject> &target, F call)
    {
        // A work let go may end after the application object.
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [target, call = std::move(call)]() mutable {
                if (target)
                    call();
            },
            Qt::QueuedConnection);
    }

    // Starts `task` (which never throws); `failed` hears why a thread could
    // not be started.
    void launch(std::function<void()> task, std::function<void(const QString &)> failed,
                std::function<void()> stop);
    void startThread(std::function<void()> body);
    void reap();
    // Joins the threads of works that have all returned.
    void joinThreads();

    Order m_order;
    Priority m_priority;
    bool m_detached = false;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::mutex m_workersMutex;
    std::list<Worker> m_workers;
};

} // namespace ravesk
