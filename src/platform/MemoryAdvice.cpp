#include "platform/MemoryAdvice.h"

#include <cstdint>
#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ravesk::MemoryAdvice {

void preferHugePages(const void *data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t huge = std::size_t(2) << 20;
    if (bytes < 2 * huge)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void giveFreedMemoryBack()
{
#if defined(__GLIBC__)
    // Setting either bound also stops the allocator from moving them. The
    // mapped bound is the largest the allocator takes: a lower one maps and
    // unmaps the blocks a save's encoding shares among its threads, each time,
    // which made a save several times slower.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
    // By default each thread that allocates while the others hold theirs
    // gets an arena of its own, up to eight per core: a card's copy, hashing,
    // decoding and thumbnail threads opened new ones card after card, and the
    // few blocks each kept alive (a decoder's tables, a thread's caches) held
    // whole pages of every arena resident that no trim can give back. The
    // application grew by 4 to 9 MB a 1,000-clip card that way (some thirty
    // arenas, 15 MB in use in them all); with two, the pages freed are reused
    // by the next card, and a day of cards grows with the library only.
    ::mallopt(M_ARENA_MAX, 2);
#endif
}

void giveFreePagesBack()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace ravesk::MemoryAdvice
