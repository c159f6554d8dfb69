/*
 * Hands out private anonymous mappings, each owned by one object that unmaps it with the base and
 * length it was made with.
 */
#include "platform/MappedMemory.h"

#include <sys/mman.h>

namespace ravesk {

std::unique_ptr<MappedMemory> MappedMemory::make(std::size_t length)
{
    if (length == 0)
        return nullptr;
#ifdef MAP_POPULATE
    constexpr int populate = MAP_POPULATE;
#else
    constexpr int populate = 0; // faulted in as written, slower but the same memory
#endif
    void *base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not a null pointer.
    if (base == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<MappedMemory>(new MappedMemory(static_cast<unsigned char *>(base), length));
}

MappedMemory::~MappedMemory()
{
    ::munmap(m_base, m_length);
}

} // namespace ravesk
