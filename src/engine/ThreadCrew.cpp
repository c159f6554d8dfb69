/*
 * Spreads numbered calls over threads that are kept between runs. run() publishes a task under the
 * lock and raises the generation; each thread wakes, draws indices from a shared atomic until none
 * are left, then checks out, and the last one releases run(). The members describe a single task,
 * so calls to run() must not overlap.
 */
#include "engine/ThreadCrew.h"

#include <algorithm>

namespace ravesk {

ThreadCrew::ThreadCrew(int size)
    : m_size(std::max(size, 1))
{
}

ThreadCrew::~ThreadCrew()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void ThreadCrew::run(int n, const std::function<void(int)> &task, const std::function<void()> &meanwhile)
{
    if (n <= 0) {
        if (meanwhile)
            meanwhile();
        return;
    }
    if (n == 1 && !meanwhile) {
        task(0);
        return;
    }
    std::unique_lock guard(m_lock);
    if (m_threads.empty()) {
        m_threads.reserve(std::size_t(m_size));
        for (int t = 0; t < m_size; ++t)
            m_threads.emplace_back([this] { loop(); });
    }
    m_task = &task;
    m_count = n;
    m_next.store(0);
    // Every thread must check out, even one that finds no index left (2 calls on 4 threads).
    // Otherwise a late thread could still use `task` after run() has returned.
    m_pending = int(m_threads.size());
    ++m_generation;
    m_wake.notify_all();
    if (meanwhile) {
        guard.unlock();
        meanwhile();
        guard.lock();
    }
    m_done.wait(guard, [this] { return m_pending == 0; });
    m_task = nullptr;
}

void ThreadCrew::loop()
{
    unsigned long seen = 0;
    for (;;) {
        const std::function<void(int)> *task;
        int count;
        {
            std::unique_lock guard(m_lock);
            // Comparing generations lets a thread take each task once, and ignore spurious
            // wake-ups.
            m_wake.wait(guard, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            task = m_task;
            count = m_count;
        }
        for (int i = m_next.fetch_add(1); i < count; i = m_next.fetch_add(1))
            (*task)(i);
        {
            std::lock_guard guard(m_lock);
            if (--m_pending == 0)
                m_done.notify_one();
        }
    }
}

} // namespace ravesk
