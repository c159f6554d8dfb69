#pragma once

#include <functional>
#include <memory>

class QThreadPool;

namespace ravesk {

// Splits a range of rows (or columns) into bands and works them on a fixed
// number of threads, the calling thread included. Bands are claimed from a
// shared counter, so a call never waits on a band that no thread has
// started: it cannot deadlock even when every pool thread is busy elsewhere.
// run() may be called from several threads at once.
class BandRunner
{
public:
    // threads: the threads that work one call, the caller included (at least 1).
    explicit BandRunner(int threads);
    ~BandRunner();

    BandRunner(const BandRunner &) = delete;
    BandRunner &operator=(const BandRunner &) = delete;

    int threads() const { return m_threads; }

    // Calls work(begin, end) over consecutive bands covering [0, count) and
    // returns when every band is done. `work` must not throw.
    void run(int count, const std::function<void(int begin, int end)> &work) const;

private:
    int m_threads;
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace ravesk
