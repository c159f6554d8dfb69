#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>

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

// The time the calling thread has spent runnable but waiting for a CPU, in
// ms, as the kernel's scheduler counts it; negative where it does not.
inline double threadCpuWaitMs()
{
    std::FILE *f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f)
        return -1;
    unsigned long long ran = 0, waited = 0;
    const bool read = std::fscanf(f, "%llu %llu", &ran, &waited) == 2;
    std::fclose(f);
    return read ? waited / 1e6 : -1;
}

// A 1 ms timer on the calling thread that keeps the longest gap between two
// of its ticks: how long the thread was held.
struct Heartbeat
{
    QElapsedTimer beat;
    QTimer timer;
    double worstGap = 0; // ms
    int ticks = 0;
    // With `apartFromLoad` set before start(), each gap is also measured
    // without the time the thread waited for a CPU: `worstHeld` is the
    // longest the thread was held by anything but a busy machine (its own
    // work, a lock, a read that blocks). It stays below zero where the
    // kernel does not count the waits.
    bool apartFromLoad = false;
    double worstHeld = -1; // ms
    double lastWait = -1;  // ms, at the last tick

    Heartbeat()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            gap();
            ++ticks;
            beat.restart();
        });
    }
    void start()
    {
        if (apartFromLoad)
            lastWait = threadCpuWaitMs();
        beat.start();
        timer.start();
    }
    void stop() { timer.stop(); }
    // Stops, counting the time since the last tick as a gap: a stall that
    // runs to the end of what is timed is still a stall.
    void stopCountingLast()
    {
        timer.stop();
        gap();
    }

private:
    void gap()
    {
        const double ms = beat.nsecsElapsed() / 1e6;
        worstGap = std::max(worstGap, ms);
        if (!apartFromLoad || lastWait < 0)
            return;
        const double wait = threadCpuWaitMs();
        if (wait >= 0)
            worstHeld = std::max(worstHeld, ms - (wait - lastWait));
        lastWait = wait;
    }
};
