#include "platform/DirectIo.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>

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

Opened open(const char *path, int flags, unsigned mode)
{
    Opened o;
    if (refusedForTesting()) {
        errno = EINVAL;
    } else {
        o.fd = ::open(path, flags | O_DIRECT, mode);
        o.direct = o.fd >= 0;
    }
    if (o.fd < 0 && errno == EINVAL)
        o.fd = ::open(path, flags, mode);
    return o;
}

} // namespace ravesk::DirectIo
