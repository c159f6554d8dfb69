#pragma once

namespace ravesk::DirectIo {

// Requests a reader or a writer of one file keeps in flight on its device.
constexpr int requestsInFlight = 1;

// Makes DirectReader and DirectWriter behave as on a file system that
// refuses O_DIRECT, so that tests can prove the buffered fallback on any
// disk. Process-wide; never set outside tests.
void refuseForTesting(bool refuse);
bool refusedForTesting();

// Opens `path` with `flags` | O_DIRECT, bypassing the file cache; where the
// file system refuses O_DIRECT (EINVAL) opens it again without it. Returns
// the descriptor (-1 with errno set on failure) and whether the bypass holds.
struct Opened
{
    int fd = -1;
    bool direct = false;
};
Opened open(const char *path, int flags, unsigned mode = 0);

} // namespace ravesk::DirectIo
