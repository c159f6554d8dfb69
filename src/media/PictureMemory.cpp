#include "media/PictureMemory.h"

#include "platform/BackgroundWork.h"
#include "platform/MappedMemory.h"

#include <QCoreApplication>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <map>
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
//
// The thread is the unmapper's own: stop() unmaps what is queued, ends it and
// joins it, when the application object goes (a post routine) or, in a
// program without one, at exit. Pictures let go of after that (those that
// statics hold) are unmapped at once on the thread that lets them go.
class Unmapper
{
public:
    static Unmapper &shared()
    {
        // Never destroyed: pictures let go of while statics are destroyed
        // still come here; only its thread ends before then.
        static Unmapper *unmapper = new Unmapper;
        return *unmapper;
    }

    void unmap(std::vector<MappedMemory *> mappings)
    {
        if (mappings.empty())
            return;
        {
            std::lock_guard lock(m_mutex);
            if (!m_stopped) {
                m_queue.insert(m_queue.end(), mappings.begin(), mappings.end());
                m_wake.notify_one();
                return;
            }
        }
        for (MappedMemory *mapping : mappings)
            delete mapping;
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            m_stopped = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool running()
    {
        std::lock_guard lock(m_mutex);
        return !m_stopped;
    }

private:
    Unmapper()
    {
        if (QCoreApplication::instance())
            qAddPostRoutine([] { Unmapper::shared().stop(); });
        std::atexit([] { Unmapper::shared().stop(); });
        m_thread = std::thread([this] {
            lowerThreadPriority();
            pthread_setname_np(pthread_self(), "picture unmap");
            for (;;) {
                std::vector<MappedMemory *> gone;
                bool last = false;
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopped; });
                    gone.swap(m_queue);
                    // Once stopped nothing more is queued.
                    last = m_stopped;
                }
                for (MappedMemory *mapping : gone)
                    delete mapping;
                if (last)
                    return;
            }
        });
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<MappedMemory *> m_queue;
    bool m_stopped = false;
    std::thread m_thread;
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

// Small pictures share mappings of a megabyte, each cut into slots of one
// size (whole pages). A list's covers are small and many, and a cache may
// let go of a thousand of them at once: a mapping each would mean a
// thousand unmappings, each interrupting every core the process runs on.
// A slot let go serves the next picture of its size; a mapping whose slots
// are all free is unmapped, but for one kept per size.
class Slabs
{
public:
    static constexpr size_t smallerThan = size_t(sharedMappingBelow);
    static constexpr size_t mappingBytes = 1 << 20;

    static Slabs &shared()
    {
        static Slabs *slabs = new Slabs; // never destroyed: pictures may outlive statics
        return *slabs;
    }

    // A slot of `slotBytes` (a whole number of pages below smallerThan):
    // its memory, and what to hand release() when the picture goes. Null
    // when the system refuses the mapping.
    std::pair<uchar *, void *> take(size_t slotBytes)
    {
        std::unique_lock lock(m_mutex);
        Mapping *m = withFreeSlot(slotBytes);
        if (!m) {
            // A new mapping is made outside the lock: a picture let go on
            // the main thread meanwhile does not wait for the system.
            lock.unlock();
            std::unique_ptr<MappedMemory> memory = MappedMemory::make(mappingBytes);
            if (!memory)
                return {nullptr, nullptr};
            auto *made = new Mapping;
            made->memory = memory.release();
            made->slotBytes = slotBytes;
            const int count = int(mappingBytes / slotBytes);
            made->slots.resize(size_t(count));
            for (int i = count - 1; i >= 0; --i) {
                made->slots[size_t(i)] = Slot{made, i};
                made->free.push_back(i);
            }
            lock.lock();
            m_bySize[slotBytes].push_back(made);
            m = withFreeSlot(slotBytes);
        }
        const int index = m->free.back();
        m->free.pop_back();
        return {static_cast<uchar *>(m->memory->data()) + size_t(index) * m->slotBytes, &m->slots[size_t(index)]};
    }

    static void release(void *info)
    {
        shared().give(static_cast<Slot *>(info));
    }

private:
    struct Mapping;
    struct Slot
    {
        Mapping *mapping = nullptr;
        int index = 0;
    };
    struct Mapping
    {
        MappedMemory *memory = nullptr;
        size_t slotBytes = 0;
        std::vector<Slot> slots;
        std::vector<int> free;
    };

    // A mapping of that slot size with a free slot, or null. Under the lock.
    Mapping *withFreeSlot(size_t slotBytes)
    {
        const std::vector<Mapping *> &ofSize = m_bySize[slotBytes];
        const auto it = std::find_if(ofSize.begin(), ofSize.end(), [](const Mapping *m) { return !m->free.empty(); });
        return it == ofSize.end() ? nullptr : *it;
    }

    void give(Slot *slot)
    {
        Mapping *m = slot->mapping;
        std::lock_guard lock(m_mutex);
        m->free.push_back(slot->index);
        if (m->free.size() < m->slots.size())
            return;
        // All its slots are free: unmapped, unless it is the one mapping of
        // its size kept empty for the next pictures.
        std::vector<Mapping *> &ofSize = m_bySize[m->slotBytes];
        const bool anotherEmpty = std::any_of(ofSize.begin(), ofSize.end(), [m](const Mapping *o) {
            return o != m && o->free.size() == o->slots.size();
        });
        if (!anotherEmpty)
            return;
        ofSize.erase(std::find(ofSize.begin(), ofSize.end(), m));
        Unmapper::shared().unmap({m->memory});
        delete m;
    }

    std::mutex m_mutex;
    std::map<size_t, std::vector<Mapping *>> m_bySize;
};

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
    const qsizetype pages = heldBytes(bytes);
    if (size_t(pages) < Slabs::smallerThan) {
        const auto [data, info] = Slabs::shared().take(size_t(pages));
        if (!data)
            return plain();
        QImage image(data, size.width(), size.height(), bytesPerLine, format, Slabs::release, info);
        if (image.isNull()) {
            Slabs::release(info);
            return plain();
        }
        if (held)
            *held = pages;
        return image;
    }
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
    if (held)
        *held = pages;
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

void stopPictureThreads()
{
    Unmapper::shared().stop();
}

bool pictureThreadsRunning()
{
    return Unmapper::shared().running();
}

qsizetype heldBytes(qsizetype bytes)
{
    static const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

QImage reusedOrNew(QImage reuse, QSize size, QImage::Format format)
{
    if (reuse.size() == size && reuse.format() == format && reuse.isDetached())
        return reuse;
    return QImage(size, format);
}

} // namespace ravesk
