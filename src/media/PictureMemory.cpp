#include "media/PictureMemory.h"

#include "platform/MappedMemory.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace ravesk {

namespace {

// From this size up a picture gets its own mapping.
constexpr qsizetype mappedFrom = 4 << 20;

// Mappings of pictures gone, kept for the next pictures of the same size: a
// player makes and drops pictures of one size all the time, and a mapping
// reused is neither zeroed nor faulted in again. At most this much is kept
// (sixteen HD pictures; fewer of larger ones).
constexpr size_t keptBytes = size_t(160) << 20;

struct Spare
{
    std::mutex mutex;
    std::vector<MappedMemory *> mappings; // oldest first
    size_t bytes = 0;

    // Unmaps the oldest kept mappings until `room` more bytes fit.
    void makeRoom(size_t room)
    {
        while (!mappings.empty() && bytes + room > keptBytes) {
            MappedMemory *oldest = mappings.front();
            mappings.erase(mappings.begin());
            bytes -= oldest->length();
            delete oldest;
        }
    }
};

Spare &spare()
{
    static Spare *kept = new Spare; // never destroyed: pictures may outlive statics
    return *kept;
}

void release(void *info)
{
    auto *mapping = static_cast<MappedMemory *>(info);
    if (mapping->length() <= keptBytes) {
        Spare &s = spare();
        std::lock_guard lock(s.mutex);
        s.makeRoom(mapping->length());
        s.mappings.push_back(mapping);
        s.bytes += mapping->length();
        return;
    }
    delete mapping;
}

MappedMemory *reuse(size_t length)
{
    Spare &s = spare();
    std::lock_guard lock(s.mutex);
    for (auto it = s.mappings.begin(); it != s.mappings.end(); ++it)
        if ((*it)->length() == length) {
            MappedMemory *found = *it;
            s.mappings.erase(it);
            s.bytes -= length;
            return found;
        }
    // Another size is wanted now: the oldest mappings kept make room for it.
    s.makeRoom(length);
    return nullptr;
}

void unmap(void *info)
{
    delete static_cast<MappedMemory *>(info);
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
    MappedMemory *mapping = reuse(length);
    if (!mapping) {
        // Its pages are all made at once by the system, rather than one
        // fault at a time as the conversion writes.
        mapping = MappedMemory::make(length).release();
        if (!mapping)
            return QImage(size, format);
    }
    QImage image(mapping->data(), size.width(), size.height(), bytesPerLine, format, release, mapping);
    if (image.isNull()) {
        release(mapping);
        return QImage(size, format);
    }
    return image;
}

QImage heldApart(const QImage &image, qsizetype *held)
{
    const qsizetype bytes = image.sizeInBytes();
    const auto plain = [&] {
        QImage copy = image.copy();
        if (held)
            *held = copy.sizeInBytes();
        return copy;
    };
    if (image.isNull() || bytes <= 0)
        return plain();
    std::unique_ptr<MappedMemory> mapping = MappedMemory::make(size_t(bytes));
    if (!mapping)
        return plain();
    std::memcpy(mapping->data(), image.constBits(), size_t(bytes));
    MappedMemory *owned = mapping.get();
    QImage out(owned->data(), image.width(), image.height(), image.bytesPerLine(), image.format(), unmap, owned);
    if (out.isNull())
        return plain();
    mapping.release(); // the image's now
    out.setColorTable(image.colorTable());
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    if (held) {
        const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
        *held = (bytes + page - 1) / page * page;
    }
    return out;
}

} // namespace ravesk
