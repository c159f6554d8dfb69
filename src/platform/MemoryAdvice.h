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

} // namespace MemoryAdvice
} // namespace ravesk
