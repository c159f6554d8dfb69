#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ravesk {

// Threads that live for a whole engine run and share out the calls of one
// task at a time. Started at the first call that needs them.
class ThreadCrew
{
public:
    explicit ThreadCrew(int size);
    ~ThreadCrew();
    ThreadCrew(const ThreadCrew &) = delete;
    ThreadCrew &operator=(const ThreadCrew &) = delete;

    int size() const { return m_size; }

    // Calls task(i) for every i in [0, n), spread over the crew, and returns
    // when all calls have returned. When `meanwhile` is given, the calling
    // thread runs it while the crew works; otherwise a single call runs on
    // the caller's thread. Neither may throw.
    void run(int n, const std::function<void(int)> &task, const std::function<void()> &meanwhile = {});

private:
    void loop();

    const int m_size;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)> *m_task = nullptr;
    int m_count = 0;
    std::atomic<int> m_next{0};
    unsigned long m_generation = 0;
    int m_pending = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace ravesk
