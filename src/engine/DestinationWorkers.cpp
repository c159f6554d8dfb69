#include "engine/DestinationWorkers.h"

namespace ravesk {

DestinationWorkers::DestinationWorkers(int count)
{
    // A single destination is served on the caller's thread.
    if (count > 1) {
        m_threads.reserve(std::size_t(count));
        for (int k = 0; k < count; ++k)
            m_threads.emplace_back([this, k] { loop(k); });
    }
}

DestinationWorkers::~DestinationWorkers()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void DestinationWorkers::runOnAll(const std::function<void(int)> &task)
{
    if (m_threads.empty()) {
        task(0);
        return;
    }
    std::unique_lock guard(m_lock);
    m_task = &task;
    m_pending = int(m_threads.size());
    ++m_generation;
    m_wake.notify_all();
    m_done.wait(guard, [this] { return m_pending == 0; });
    m_task = nullptr;
}

void DestinationWorkers::loop(int index)
{
    unsigned long seen = 0;
    for (;;) {
        const std::function<void(int)> *task;
        {
            std::unique_lock guard(m_lock);
            m_wake.wait(guard, [&] { return m_stop || m_generation != seen; });
            if (m_stop)
                return;
            seen = m_generation;
            task = m_task;
        }
        (*task)(index);
        {
            std::lock_guard guard(m_lock);
            if (--m_pending == 0)
                m_done.notify_one();
        }
    }
}

} // namespace ravesk
