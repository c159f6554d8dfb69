#pragma once

#include <chrono>

struct AVIOInterruptCB;

namespace ravesk {

// A time limit for blocking FFmpeg calls. Installed as the interrupt callback
// of a format context, it makes FFmpeg give up (AVERROR_EXIT) once the time is
// spent, so a damaged or vanishing file ends with an error instead of holding
// the thread that reads it. A blocking system call inside the kernel (a hung
// network mount) is beyond its reach: FFmpeg only asks between its own reads.
class AVDeadline
{
public:
    explicit AVDeadline(std::chrono::milliseconds budget);

    // Starts a new budget from now.
    void restart(std::chrono::milliseconds budget);
    bool expired() const;

    // The callback FFmpeg polls; it points at this object, which must outlive
    // the context it is installed in and must not move.
    AVIOInterruptCB callback();

    AVDeadline(const AVDeadline &) = delete;
    AVDeadline &operator=(const AVDeadline &) = delete;

private:
    static int check(void *opaque);

    std::chrono::steady_clock::time_point m_deadline;
};

} // namespace ravesk
