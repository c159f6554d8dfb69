#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace ravesk {

// `n` rounded up to a multiple of `alignment`.
constexpr std::size_t alignUp(std::size_t n, std::size_t alignment)
{
    return (n + alignment - 1) / alignment * alignment;
}

// A heap buffer whose start lies on a given alignment, as direct (cache
// bypassing) reads and writes require. Its contents are not initialised.
class AlignedBuffer
{
public:
    AlignedBuffer() = default;
    AlignedBuffer(std::size_t size, std::size_t alignment) { allocate(size, alignment); }
    ~AlignedBuffer() { std::free(m_data); }
    AlignedBuffer(const AlignedBuffer &) = delete;
    AlignedBuffer &operator=(const AlignedBuffer &) = delete;
    AlignedBuffer(AlignedBuffer &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    AlignedBuffer &operator=(AlignedBuffer &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }

    // Replaces the buffer by one of `size` bytes (the old contents are lost).
    void allocate(std::size_t size, std::size_t alignment)
    {
        std::free(m_data);
        m_data = nullptr;
        m_size = 0;
        if (size == 0)
            return;
        const std::size_t rounded = alignUp(size, alignment);
        m_data = static_cast<char *>(std::aligned_alloc(alignment, rounded));
        if (!m_data)
            throw std::bad_alloc();
        m_size = rounded;
    }

    void release()
    {
        std::free(m_data);
        m_data = nullptr;
        m_size = 0;
    }

    char *data() { return m_data; }
    const char *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    char *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace ravesk
