#include "platform/DirectIo.h"

#include <atomic>

namespace ravesk::DirectIo {

namespace {
std::atomic<bool> g_refuse{false};
}

void refuseForTesting(bool refuse)
{
    g_refuse = refuse;
}

bool refusedForTesting()
{
    return g_refuse;
}

} // namespace ravesk::DirectIo
