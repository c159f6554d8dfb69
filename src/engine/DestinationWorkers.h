#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ravesk {

// One thread per destination, living for a whole engine run: each block's
// writes and each file's read-backs are handed to them at once, and the
// caller waits until every one has finished its part. Threads are made once,
// not once per block.
class DestinationWorkers
{
public:
    explicit DestinationWorkers(int count);
    ~DestinationWorkers();
    DestinationWorkers(const DestinationWorkers &) = delete;
    DestinationWorkers &operator=(const DestinationWorkers &) = delete;

    // Calls task(k) for every destination k, in parallel, and returns when
    // all calls have returned. The task must not throw.
    void runOnAll(const std::function<void(int)> &task);

private:
    void loop(int index);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)> *m_task = nullptr;
    unsigned long m_generation = 0;
    int m_pending = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace ravesk
