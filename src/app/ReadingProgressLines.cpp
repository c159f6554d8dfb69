/*
 * A second thread looks at the shared progress at intervals and writes a line when a higher tenth
 * is reached. finish(), also run by the destructor, wakes that thread through the condition
 * variable and joins it.
 */
#include "app/ReadingProgressLines.h"

#include "model/AppLog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ravesk {

ReadingProgressLines::ReadingProgressLines(const json::ReadProgress &progress, Output output,
                                           Clock::duration firstAfter, Clock::duration lookEvery)
    : m_progress(progress), m_output(std::move(output)), m_start(Clock::now()), m_firstAfter(firstAfter),
      m_lookEvery(lookEvery)
{
    if (!m_output) {
        // Asked here, on the main thread: finding the support folder may
        // create it.
        const QString journal = AppLog::journalPath();
        m_output = [journal](const QString &line) {
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
            std::fflush(stderr);
            AppLog::appendToJournal(journal, LogEntry::Level::info, line);
        };
    }
    // Started last, since run() uses the output chosen above.
    m_thread = std::thread([this] { run(); });
}

ReadingProgressLines::~ReadingProgressLines()
{
    finish();
}

bool ReadingProgressLines::finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // A second call finds nothing to join; once joined, m_told can be read without the lock.
    if (m_thread.joinable())
        m_thread.join();
    return m_told;
}

int ReadingProgressLines::tenths(double share)
{
    // Written this way round so that NaN also gives 0.
    if (!(share > 0))
        return 0;
    return std::clamp(int(std::floor(share * 10)), 0, 10);
}

QString ReadingProgressLines::line(double share)
{
    return QStringLiteral("Lecture de la bibliothèque… %1 %").arg(tenths(share) * 10);
}

void ReadingProgressLines::run()
{
    std::unique_lock lock(m_mutex);
    if (m_wake.wait_until(lock, m_start + m_firstAfter, [this] { return m_stop; }))
        return;
    // Below tenth 0, so the first look always tells: 0.07 gives "0 %". A jump from 0.18 to 0.43
    // tells only 40 %.
    int told = -1;
    for (;;) {
        const double share = m_progress.share();
        if (tenths(share) > told) {
            told = tenths(share);
            m_told = true;
            // Writing may be slow; unlocked, finish() can set m_stop meanwhile, and the wait below
            // sees it.
            lock.unlock();
            m_output(line(share));
            lock.lock();
        }
        if (m_wake.wait_for(lock, m_lookEvery, [this] { return m_stop; }))
            return;
    }
}

} // namespace ravesk
