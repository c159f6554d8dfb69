#include "platform/DirectReader.h"

#include "platform/DirectIo.h"
#include "platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravesk {

namespace {

// The block buffer of the last reader closed on this thread, kept for the
// next one: the engine's threads read file after file with the same block
// size, and a fresh buffer would be mapped and faulted in for every file.
thread_local AlignedBuffer t_spare;

} // namespace

DirectReader::~DirectReader()
{
    close();
}

void DirectReader::open(const QString &path)
{
    close();
    if (!DirectIo::openSource(QFile::encodeName(path).constData(), m_source))
        throw SystemError(errno, path);
    m_eof = false;
    m_offset = 0;
    m_pos = m_end = 0;
}

void DirectReader::close() noexcept
{
    DirectIo::closeSource(m_source);
    if (m_buffer.size() > t_spare.size())
        t_spare = std::move(m_buffer);
    m_buffer.release();
    m_previous.release();
    m_keepPrevious = false;
    m_pos = m_end = 0;
}

void DirectReader::readMore(std::size_t wanted)
{
    // Unread bytes are moved so that they end on an aligned boundary: the
    // next read then starts on one, as O_DIRECT requires. With a block size
    // that is a multiple of the alignment nothing is ever left over.
    const std::size_t left = m_end - m_pos;
    const std::size_t start = alignUp(left, alignment) - left;
    if (left > 0 && m_pos != start)
        std::memmove(m_buffer.data() + start, m_buffer.data() + m_pos, left);
    m_pos = start;
    m_end = start + left;

    // Never much more than the file still holds: a direct read pins every
    // page of the buffer it is given, and a small file read into a large
    // block would pay for the whole block. When the rest of the file fits in
    // the block, one unit more is asked for, so that the end of a file that
    // has not grown is seen now (a short read) rather than by another call.
    std::size_t toRead = alignUp(wanted, alignment);
    if (m_source.size >= 0) {
        const std::size_t left = std::size_t(m_source.size > m_offset ? m_source.size - m_offset : 0);
        if (left <= toRead)
            toRead = alignUp(left, alignment) + alignment;
    }
    const long long got = DirectIo::readAt(m_source, m_buffer.data() + m_end, toRead, m_offset);
    if (got < 0)
        throw SystemError(errno);
    if (std::size_t(got) < toRead)
        m_eof = true;
    m_offset += got;
    m_end += std::size_t(got);
}

std::span<const char> DirectReader::next(std::size_t maxBytes)
{
    if (m_source.fd < 0 || maxBytes == 0)
        return {};
    const std::size_t needed = alignUp(maxBytes, alignment) + 3 * alignment; // room for the unit read past the end
    if (m_keepPrevious && m_buffer.size() > 0) {
        // The buffers take turns: the block handed out last stays where it
        // is, the bytes not handed out yet move to the other buffer.
        AlignedBuffer other = std::move(m_previous);
        if (other.size() < std::max(needed, m_buffer.size()))
            other.allocate(std::max(needed, m_buffer.size()), alignment);
        const std::size_t left = m_end - m_pos;
        if (left > 0)
            std::memcpy(other.data(), m_buffer.data() + m_pos, left);
        m_previous = std::move(m_buffer);
        m_buffer = std::move(other);
        m_pos = 0;
        m_end = left;
    }
    if (m_buffer.size() < needed) {
        AlignedBuffer bigger;
        if (t_spare.size() >= needed)
            bigger = std::move(t_spare);
        else
            bigger.allocate(needed, alignment);
        const std::size_t left = m_end - m_pos;
        if (left > 0)
            std::memcpy(bigger.data(), m_buffer.data() + m_pos, left);
        m_buffer = std::move(bigger);
        m_pos = 0;
        m_end = left;
    }
    if (m_end - m_pos < maxBytes && !m_eof)
        readMore(maxBytes - (m_end - m_pos));
    const std::size_t take = std::min(maxBytes, m_end - m_pos);
    std::span<const char> block(m_buffer.data() + m_pos, take);
    m_pos += take;
    return block;
}

} // namespace ravesk
