#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

#include <time.h>

// The CPU time the calling thread has used, in ms: against the wall clock,
// what it worked and what it waited (for a lock, another thread, the
// machine).
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A 1 ms timer on the calling thread that keeps the longest gap between two
// of its ticks: how long the thread was held.
struct Heartbeat
{
    QElapsedTimer beat;
    QTimer timer;
    double worstGap = 0; // ms
    int ticks = 0;

    Heartbeat()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            worstGap = std::max(worstGap, beat.nsecsElapsed() / 1e6);
            ++ticks;
            beat.restart();
        });
    }
    void start()
    {
        beat.start();
        timer.start();
    }
    void stop() { timer.stop(); }
    // Stops, counting the time since the last tick as a gap: a stall that
    // runs to the end of what is timed is still a stall.
    void stopCountingLast()
    {
        timer.stop();
        worstGap = std::max(worstGap, beat.nsecsElapsed() / 1e6);
    }
};
