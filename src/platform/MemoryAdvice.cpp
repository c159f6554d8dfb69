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
#endif
}

void giveFreePagesBack()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace ravesk::MemoryAdvice
