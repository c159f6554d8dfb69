/*
 * Spreads a loop over a private thread pool and the calling thread, which share one BandState per
 * run() call. Each thread claims bands from an atomic counter until none is left, and the caller
 * then waits for the finished count to reach the total.
 */
#include "media/BandRunner.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ravesk {

namespace {

struct BandState
{
    // Borrowed from the caller of run(). A task that starts after run() has returned finds no band
    // left and never follows it.
    const std::function<void(int, int)> *work = nullptr;
    int count = 0;
    int bands = 0;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;

    // Works bands until none is left; returns when this thread can claim no more.
    void drain()
    {
        for (;;) {
            const int band = next.fetch_add(1);
            if (band >= bands)
                return;
            // Neighbouring bands share their boundary, so no row is missed or repeated: 10 rows in
            // 4 bands split at 2, 5 and 7. The 64-bit product avoids overflow.
            const int begin = int(qint64(count) * band / bands);
            const int end = int(qint64(count) * (band + 1) / bands);
            (*work)(begin, end);
            std::lock_guard lock(mutex);
            if (++done == bands)
                finished.notify_all();
        }
    }
};

} // namespace

BandRunner::BandRunner(int threads)
    : m_threads(std::max(1, threads))
{
    if (m_threads > 1) {
        m_pool = std::make_unique<QThreadPool>();
        m_pool->setMaxThreadCount(m_threads - 1);
        m_pool->setExpiryTimeout(60000);
    }
}

BandRunner::~BandRunner()
{
    if (m_pool)
        m_pool->waitForDone();
}

void BandRunner::run(int count, const std::function<void(int, int)> &work) const
{
    if (count <= 0)
        return;
    if (!m_pool || count == 1) {
        work(0, count);
        return;
    }
    // A few bands per thread evens out threads that start late.
    auto state = std::make_shared<BandState>();
    state->work = &work;
    state->count = count;
    // The minimum keeps every band non-empty.
    state->bands = std::min(count, m_threads * 4);
    for (int t = 1; t < m_threads; ++t)
        m_pool->start([state] { state->drain(); });
    state->drain();
    std::unique_lock lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done == state->bands; });
}

} // namespace ravesk
