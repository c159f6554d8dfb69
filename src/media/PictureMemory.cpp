#include "media/PictureMemory.h"

#include "platform/BackgroundWork.h"
#include "platform/MappedMemory.h"

#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace ravesk {

namespace {

// From this size up a picture gets its own mapping.
constexpr qsizetype mappedFrom = 4 << 20;

// Unmaps what it is given on a thread of its own, below the interface's
// priority: unmapping takes the lock the whole process's page faults wait on
// and interrupts every core the process runs on, and a cache may let go of
// hundreds of small pictures in one step of the interface thread (the pixmap
// cache, when the covers of a grid replace those of a list).
class Unmapper
{
public:
    static Unmapper &shared()
    {
        static Unmapper *unmapper = new Unmapper; // never destroyed: its thread outlives statics
        return *unmapper;
    }

    void unmap(std::vector<MappedMemory *> mappings)
    {
        if (mappings.empty())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_queue.insert(m_queue.end(), mappings.begin(), mappings.end());
        }
        m_wake.notify_one();
    }

private:
    Unmapper()
    {
        std::thread([this] {
            lowerThreadPriority();
            for (;;) {
                std::vector<MappedMemory *> gone;
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [this] { return !m_queue.empty(); });
                    gone.swap(m_queue);
                }
                for (MappedMemory *mapping : gone)
                    delete mapping;
            }
        }).detach();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<MappedMemory *> m_queue;
};

// Mappings of pictures gone, kept for the next pictures of the same size: a
// mapping reused is neither zeroed nor faulted in again, and it costs no
// call to the system (mapping and unmapping memory take a lock the whole
// process's page faults wait on, the interface thread's among them).
class Spare
{
public:
    explicit Spare(size_t bound)
        : m_bound(bound)
    {
    }

    // A kept mapping of exactly `length` bytes, or null.
    MappedMemory *take(size_t length)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_mappings.begin(); it != m_mappings.end(); ++it)
            if ((*it)->length() == length) {
                MappedMemory *found = *it;
                m_mappings.erase(it);
                m_bytes -= length;
                return found;
            }
        // Another size is wanted now: the oldest mappings kept make room for it.
        Unmapper::shared().unmap(makeRoom(length));
        return nullptr;
    }

    // Keeps a mapping whose picture is gone, or unmaps it when it is larger
    // than all that is kept.
    void keep(MappedMemory *mapping)
    {
        if (mapping->length() > m_bound) {
            Unmapper::shared().unmap({mapping});
            return;
        }
        std::vector<MappedMemory *> gone;
        {
            std::lock_guard lock(m_mutex);
            gone = makeRoom(mapping->length());
            m_mappings.push_back(mapping);
            m_bytes += mapping->length();
        }
        Unmapper::shared().unmap(std::move(gone));
    }

private:
    // Takes out the oldest kept mappings until `room` more bytes fit, for
    // the caller to unmap.
    std::vector<MappedMemory *> makeRoom(size_t room)
    {
        std::vector<MappedMemory *> gone;
        while (!m_mappings.empty() && m_bytes + room > m_bound) {
            gone.push_back(m_mappings.front());
            m_mappings.erase(m_mappings.begin());
            m_bytes -= gone.back()->length();
        }
        return gone;
    }

    const size_t m_bound;
    std::mutex m_mutex;
    std::vector<MappedMemory *> m_mappings; // oldest first
    size_t m_bytes = 0;
};

// Whole video pictures: a player makes and drops pictures of one size all
// the time. At most sixteen HD pictures are kept (fewer of larger ones).
Spare &pictures()
{
    static Spare *kept = new Spare(size_t(160) << 20); // never destroyed: pictures may outlive statics
    return *kept;
}

// Pictures kept by caches (thumbnails, covers): one comes in as another is
// let go, most often of the same size. A few megabytes are kept.
Spare &kept()
{
    static Spare *spare = new Spare(size_t(4) << 20);
    return *spare;
}

void releasePicture(void *info)
{
    pictures().keep(static_cast<MappedMemory *>(info));
}

void releaseKept(void *info)
{
    kept().keep(static_cast<MappedMemory *>(info));
}

} // namespace

QImage pictureImage(QSize size, QImage::Format format)
{
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Lines aligned on 64 bytes, as QImage's own are on 4 at least.
    const qsizetype bytesPerLine = ((qsizetype(size.width()) * depth / 8 + 63) / 64) * 64;
    const qsizetype bytes = bytesPerLine * size.height();
    if (depth % 8 != 0 || bytes < mappedFrom)
        return QImage(size, format);
    const size_t length = size_t(bytes);
    MappedMemory *mapping = pictures().take(length);
    if (!mapping) {
        // Its pages are all made at once by the system, rather than one
        // fault at a time as the conversion writes.
        mapping = MappedMemory::make(length).release();
        if (!mapping)
            return QImage(size, format);
    }
    QImage image(mapping->data(), size.width(), size.height(), bytesPerLine, format, releasePicture, mapping);
    if (image.isNull()) {
        releasePicture(mapping);
        return QImage(size, format);
    }
    return image;
}

QImage imageApart(QSize size, QImage::Format format, qsizetype *held)
{
    const auto plain = [&] {
        QImage image(size, format);
        if (held)
            *held = image.sizeInBytes();
        return image;
    };
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Lines aligned on 4 bytes, as QImage's own.
    const qsizetype bytesPerLine = (qsizetype(size.width()) * depth + 31) / 32 * 4;
    const qsizetype bytes = bytesPerLine * size.height();
    MappedMemory *mapping = kept().take(size_t(bytes));
    if (!mapping)
        mapping = MappedMemory::make(size_t(bytes)).release();
    if (!mapping)
        return plain();
    QImage image(mapping->data(), size.width(), size.height(), bytesPerLine, format, releaseKept, mapping);
    if (image.isNull()) {
        releaseKept(mapping);
        return plain();
    }
    if (held) {
        const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
        *held = (bytes + page - 1) / page * page;
    }
    return image;
}

QImage heldApart(const QImage &image, qsizetype *held)
{
    if (image.isNull()) {
        if (held)
            *held = 0;
        return {};
    }
    QImage out = imageApart(image.size(), image.format(), held);
    if (out.bytesPerLine() == image.bytesPerLine())
        std::memcpy(out.bits(), image.constBits(), size_t(image.sizeInBytes()));
    else
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(out.scanLine(y), image.constScanLine(y), size_t(std::min(out.bytesPerLine(), image.bytesPerLine())));
    out.setColorTable(image.colorTable());
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    return out;
}

} // namespace ravesk
