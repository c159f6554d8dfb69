#pragma once

#include <atomic>
#include <cstddef>

namespace ravesk::DirectIo {

// Requests a reader or a writer of one file keeps in flight on its device.
// DirectReadAhead, which reads ahead of a hashing caller, keeps more.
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

// A file opened for reading from its device: with O_DIRECT where the file
// system takes it, otherwise through the cache with every range read
// dropped behind. Reads may run on several threads at once.
struct Source
{
    int fd = -1;
    std::atomic<bool> direct{false}; // false once the cache is used instead
    long long size = -1;             // at opening; -1 when not a regular file
    // Through the cache, the system reads ahead of a reader that reads in
    // file order; readers of their own ahead (several threads on disjoint
    // ranges) set this false, or the system's read-ahead would read again
    // the ranges they have already read and dropped.
    bool systemReadAhead = true;
};

// Opens `path` into `source` (closed first), with the cached pages of the
// file dropped, so that no page left by a writer answers for the device.
// False with errno set when the file cannot be opened.
bool openSource(const char *path, Source &source);

// The same for a file already opened for reading (`fd`, which `source`
// takes over): the cache is bypassed from now on where the file system
// takes it.
void adoptSource(int fd, Source &source);

// Reads `length` bytes at `offset` (both multiples of 4096 while the bypass
// holds), fewer only where the file ends. Where the file system takes
// O_DIRECT at opening and refuses it on reading, the file goes on through
// the cache. Returns the bytes read, or -1 with errno set.
long long readAt(Source &source, char *buffer, std::size_t length, long long offset);

// Drops the cached pages of the file and closes it; a failure is ignored.
// `direct` still tells how the file was read.
void closeSource(Source &source) noexcept;

} // namespace ravesk::DirectIo
