/*
 * Runs works on threads of their own, or one after another on a single thread that drains a queue,
 * and counts them in a shared state. launch() registers a work before its thread exists, so
 * pending() and join() see it at once; when the work returns it is taken off the count, and the
 * last one wakes the waiters. Thread bodies hold that state by shared pointer and never reach
 * through the object, which is what lets detach() leave them running. One mutex guards the queue,
 * count and stoppers, another the list of threads.
 */
#include "platform/BackgroundWork.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ravesk {

// A background thread yields to the main thread: a nice value rather than an
// idle class, so its work still progresses on a busy station.
void lowerThreadPriority()
{
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
}

QString describeFailure(std::exception_ptr failure)
{
    // The narrower types are caught first, since both derive from std::exception and its handler
    // would otherwise take them; a null pointer throws nothing and reaches the last text.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return QStringLiteral("mémoire insuffisante");
    } catch (const std::system_error &e) {
        return QStringLiteral("le système a refusé l’opération (") + QString::fromLocal8Bit(e.what())
               + QLatin1Char(')');
    } catch (const std::exception &e) {
        // Our error types carry their French message.
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("erreur interne inattendue");
}

BackgroundWork::BackgroundWork(Order order, Priority priority) : m_order(order), m_priority(priority) {}

BackgroundWork::~BackgroundWork()
{
    if (m_detached) {
        detach();
        return;
    }
    cancel();
    join();
}

void BackgroundWork::detach()
{
    m_detached = true;
    cancel();
    std::list<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(m_workersMutex);
        workers.swap(m_workers);
    }
    // Each thread holds the shared state and its work, nothing of this
    // object.
    for (Worker &w : workers)
        w.thread.detach();
}

void BackgroundWork::cancel()
{
    m_shared->stop = true;
    std::map<quint64, std::function<void()>> stoppers;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Copied so the stoppers are called without the mutex: finished() takes it too, so a
        // stopper that waited for its work to end would otherwise deadlock.
        stoppers = m_shared->stoppers;
    }
    for (const auto &entry : stoppers)
        entry.second();
}

std::shared_ptr<const std::atomic<bool>> BackgroundWork::stopFlag() const
{
    // An aliasing pointer: it points at the flag but shares ownership of the whole state, which
    // therefore lives as long as any holder.
    return std::shared_ptr<const std::atomic<bool>>(m_shared, &m_shared->stop);
}

int BackgroundWork::pending() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->pending;
}

void BackgroundWork::launch(std::function<void()> task, std::function<void(const QString &)> failed,
                            std::function<void()> stop)
{
    reap();
    const std::shared_ptr<Shared> shared = m_shared;
    quint64 id = 0;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        ++shared->pending;
        id = ++shared->nextWork;
        if (stop)
            shared->stoppers.emplace(id, std::move(stop));
    }
    // Called once per work, whether it returned or its thread never started. With two works
    // pending, the first brings the count to 1 and wakes nobody; the second reaches 0 and wakes
    // join().
    auto finished = [shared, id] {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->stoppers.erase(id);
        if (--shared->pending == 0)
            shared->idle.notify_all();
    };

    if (m_order == Order::parallel) {
        try {
            startThread([task = std::move(task), finished] {
                task();
                finished();
            });
        } catch (...) {
            finished();
            failed(describeFailure(std::current_exception()));
        }
        return;
    }

    std::function<void()> queued = [task = std::move(task), finished] {
        task();
        finished();
    };
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->queue.push_back(std::move(queued));
        // Tested under the mutex the drainer holds while it finds the queue empty and clears the
        // flag: it either sees this new entry or has already given up, and then a new thread is
        // started.
        if (shared->draining)
            return;
        shared->draining = true;
    }
    try {
        startThread([shared] {
            for (;;) {
                std::function<void()> next;
                {
                    std::lock_guard<std::mutex> lock(shared->mutex);
                    if (shared->queue.empty()) {
                        shared->draining = false;
                        return;
                    }
                    next = std::move(shared->queue.front());
                    shared->queue.pop_front();
                }
                // Called without the mutex, so more works can be queued meanwhile and finished()
                // can take it.
                next();
            }
        });
    } catch (...) {
        // A drainer is started only when none runs, so the queue holds this
        // work alone: it ends with the error.
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->draining = false;
            shared->queue.clear();
        }
        finished();
        failed(describeFailure(std::current_exception()));
    }
}

void BackgroundWork::startThread(std::function<void()> body)
{
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // Copied so the thread does not read it through `this`, which may be gone after detach().
    const Priority priority = m_priority;
    std::thread thread([body = std::move(body), finished, priority] {
        if (priority == Priority::background)
            lowerThreadPriority();
        body();
        *finished = true;
    });
    std::lock_guard<std::mutex> lock(m_workersMutex);
    m_workers.push_back({std::move(thread), std::move(finished)});
}

// Called on each launch, so ended threads do not pile up in the list; those still running are left
// alone.
void BackgroundWork::reap()
{
    std::lock_guard<std::mutex> lock(m_workersMutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (*it->finished) {
            it->thread.join(); // returns at once: the body has ended
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void BackgroundWork::join()
{
    // Works let go may never return (a disk that does not answer): nobody
    // waits for them any more.
    if (m_detached)
        return;
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        m_shared->idle.wait(lock, [this] { return m_shared->pending == 0; });
    }
    // The count reaches zero shortly before the threads themselves end, so they still have to be
    // joined.
    joinThreads();
}

bool BackgroundWork::joinFor(int timeoutMs)
{
    if (m_detached)
        return pending() == 0;
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        if (!m_shared->idle.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                     [this] { return m_shared->pending == 0; }))
            return false;
    }
    joinThreads();
    return true;
}

void BackgroundWork::joinThreads()
{
    std::list<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(m_workersMutex);
        workers.swap(m_workers);
    }
    for (Worker &w : workers)
        w.thread.join();
}

} // namespace ravesk
