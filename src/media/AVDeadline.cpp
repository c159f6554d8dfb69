/*
 * Turns a time budget into a point on the steady clock, so changes to the system's time neither
 * shorten nor extend it.
 */
#include "media/AVDeadline.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace ravesk {

AVDeadline::AVDeadline(std::chrono::milliseconds budget)
{
    restart(budget);
}

void AVDeadline::restart(std::chrono::milliseconds budget)
{
    m_deadline = std::chrono::steady_clock::now() + budget;
}

bool AVDeadline::expired() const
{
    return std::chrono::steady_clock::now() >= m_deadline;
}

AVIOInterruptCB AVDeadline::callback()
{
    return AVIOInterruptCB{&AVDeadline::check, this};
}

int AVDeadline::check(void *opaque)
{
    // A nonzero answer makes FFmpeg abort the blocking call.
    return static_cast<const AVDeadline *>(opaque)->expired() ? 1 : 0;
}

} // namespace ravesk
