#pragma once

#include <cstddef>

namespace ravesk {

// Hints to the system about how memory will be used. Purely advisory: a
// system that does not follow them changes nothing but speed.
namespace MemoryAdvice {

// Backs the whole 2 MiB pages inside [data, data + bytes) with huge pages
// where the system offers them: for large blocks of fresh memory, whose page
// faults otherwise dominate (most of all on virtual machines).
void preferHugePages(const void *data, std::size_t bytes);

// Once, first thing in the process: the allocator gives freed memory back.
// By default it raises its bounds each time a large block is freed (a save's
// encoded text, a copy's buffers): such blocks then come from the arena of
// the thread that made them, and up to 64 MiB free at the top of each arena
// is kept. With a save's or a copy's threads each in an arena of its own, the
// resident memory grows with each card offloaded and each save, and is never
// given back. Fixed bounds keep blocks of up to 32 MiB in the arenas (as the
// default ends up doing, so saves and copies run as fast) and give back
// what lies free past 8 MiB at the top of any arena; and at most two arenas
// are shared by all the threads, so that the pages a thread's passing work
// freed serve the next one instead of staying resident in an arena of its own.
void giveFreedMemoryBack();

// Gives back to the system every whole page the allocator holds free, in
// every thread's arena and between the blocks still in use there, not only
// at the top. A card's offload leaves most of its passing memory free in the
// arenas of the threads that copied, read and saved it, in holes the bounds
// above never reach: kept, it grew the resident memory by several times the
// card's record, card after card. Takes a few milliseconds on a large heap
// and holds each arena while it walks it: call it off the interface's
// thread, once a piece of work is over.
void giveFreePagesBack();

} // namespace MemoryAdvice
} // namespace ravesk
