#pragma once

#include <cstddef>
#include <memory>

namespace ravesk {

// A block of memory mapped apart from the heap, with all its pages made by
// the system when it is mapped rather than one page fault at a time as it is
// first written. Uninitialised as far as the caller knows. Unmapped when
// destroyed. Any thread.
class MappedMemory
{
public:
    // `length` bytes; none when the system refuses the mapping.
    static std::unique_ptr<MappedMemory> make(std::size_t length);
    ~MappedMemory();
    MappedMemory(const MappedMemory &) = delete;
    MappedMemory &operator=(const MappedMemory &) = delete;

    unsigned char *data() const { return m_base; }
    std::size_t length() const { return m_length; }

private:
    MappedMemory(unsigned char *base, std::size_t length)
        : m_base(base), m_length(length)
    {
    }

    unsigned char *m_base;
    std::size_t m_length;
};

} // namespace ravesk
