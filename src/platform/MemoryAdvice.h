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

// Gives the system back the whole pages of memory freed on the heap, also
// between blocks still in use: a heap that other threads fill and empty in
// turn otherwise keeps them resident. Takes each of the heap's locks for a
// moment: call it now and then from a worker, never in a loop.
void returnFreedHeap();

} // namespace MemoryAdvice
} // namespace ravesk
