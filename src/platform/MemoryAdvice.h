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

// Once, first thing in the process: freed memory goes back to the system.
// Blocks of `largeBlock` bytes and more are mapped apart (and unmapped when
// freed), and free memory past that size at the top of an allocator's arena
// is given back. The allocator's own default raises both bounds each time a
// large block is freed (a save's encoded text, a copy's buffers), after which
// such blocks come from the arenas of the threads that made them and stay
// with the process: its resident memory then grows with each card and each
// save, and is never given back.
void giveFreedMemoryBack();
constexpr std::size_t largeBlock = std::size_t(1) << 20;

} // namespace MemoryAdvice
} // namespace ravesk
