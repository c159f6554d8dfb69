#pragma once

#include "engine/ThreadCrew.h"

#include <functional>

namespace ravesk {

// The threads of one engine run: one per destination, to which each block's
// writes and each file's read-backs are handed at once; and a pool of a few
// per destination, which keeps several requests in flight on every device
// for a batch of small files.
class DestinationWorkers
{
public:
    explicit DestinationWorkers(int count);

    // Requests the pool keeps in flight on each destination.
    static constexpr int requestsPerDestination = 4;

    // Calls task(k) for every destination k, in parallel, and returns when
    // all calls have returned; the calling thread runs `meanwhile`, when
    // given, in the meantime. Neither may throw.
    void runOnAll(const std::function<void(int)> &task, const std::function<void()> &meanwhile = {})
    {
        m_writers.run(m_count, task, meanwhile);
    }

    // Calls task(i) for every i in [0, n) over the pool and returns when all
    // calls have returned. The task must not throw.
    void forEach(int n, const std::function<void(int)> &task) { m_pool.run(n, task); }

    // The number of threads of the pool.
    int poolSize() const { return m_pool.size(); }

private:
    const int m_count;
    ThreadCrew m_writers;
    ThreadCrew m_pool;
};

} // namespace ravesk
