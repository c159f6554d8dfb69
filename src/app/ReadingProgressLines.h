#pragma once

#include "model/JsonCoding.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ravesk {

// Tells how far the reading of the library has gone while the application
// starts and its window is not there yet: once the reading has lasted a
// second, "Lecture de la bibliothèque… 40 %" on the standard error and in the
// journal file, again at each further tenth read. A library read within the
// second says nothing. The lines are written from a thread of their own:
// the main thread is busy reading.
class ReadingProgressLines
{
public:
    using Clock = std::chrono::steady_clock;
    // Where each line goes; by default the standard error and the journal
    // file (AppLog::appendToJournal). Called on the telling thread.
    using Output = std::function<void(const QString &line)>;

    explicit ReadingProgressLines(const json::ReadProgress &progress, Output output = {},
                                  Clock::duration firstAfter = std::chrono::seconds(1),
                                  Clock::duration lookEvery = std::chrono::milliseconds(200));
    // Stops telling (finish()).
    ~ReadingProgressLines();
    ReadingProgressLines(const ReadingProgressLines &) = delete;
    ReadingProgressLines &operator=(const ReadingProgressLines &) = delete;

    // The reading is over: no line after this returns. Whether any was told.
    bool finish();
    // Since the reading started.
    Clock::duration elapsed() const { return Clock::now() - m_start; }

    // The line for a share read (0 to 1): "Lecture de la bibliothèque… 40 %".
    static QString line(double share);
    // The tenths told for a share: 0.47 tells 4 (40 %).
    static int tenths(double share);

private:
    void run();

    const json::ReadProgress &m_progress;
    Output m_output;
    const Clock::time_point m_start;
    const Clock::duration m_firstAfter;
    const Clock::duration m_lookEvery;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_told = false;
    std::thread m_thread;
};

} // namespace ravesk
