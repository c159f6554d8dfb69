/*
 * Hands out the installed clock, or the static system clock while the atomic pointer is null.
 */
#include "platform/Clock.h"

#include <atomic>

namespace ravesk {

namespace {
SystemClock g_systemClock;
std::atomic<Clock *> g_clock{nullptr};
} // namespace

Clock &clock()
{
    Clock *c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_systemClock;
}

void setClock(Clock *c)
{
    g_clock.store(c, std::memory_order_release);
}

} // namespace ravesk
