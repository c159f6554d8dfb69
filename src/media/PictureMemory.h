#pragma once

#include <QImage>

namespace ravesk {

// An image for a whole video picture, made to be written at once: from the
// size of an HD frame up, its memory is mapped apart with all its pages made
// by the system in one go, so filling a fresh picture does not stop on a
// page fault every four kilobytes (a cost that, on some machines, rivals the
// conversion itself); the mapping of a picture gone serves the next one of
// the same size, up to a bounded amount kept. Smaller images, and any when
// the mapping fails, are plain QImages. Uninitialised, like a QImage made
// with a size. Any thread.
QImage pictureImage(QSize size, QImage::Format format);

// A copy of `image` whose pixels live in a mapping of their own, apart from
// the heap, for a picture a long-lived cache keeps: when the cache lets it
// go, its memory serves the next such picture of the same size (a few
// megabytes are kept for that) or goes back to the system, instead of
// staying with the allocator, pinned between pictures still kept (a cache
// of many thumbnails, read on several threads, would otherwise hold far more
// resident memory than its bound). `held` receives the bytes the picture
// really holds, whole pages. A plain copy when the mapping fails. Any thread.
QImage heldApart(const QImage &image, qsizetype *held = nullptr);

// A new image, uninitialised, whose pixels live in a mapping of their own as
// heldApart()'s do: for a picture made on a worker that a long-lived cache
// will keep. A plain QImage when the mapping fails. Any thread.
QImage imageApart(QSize size, QImage::Format format, qsizetype *held = nullptr);

// Pictures let go of are unmapped on a thread of their own. It ends, once
// what it was given is unmapped, when the application object goes (or at
// exit without one); stopPictureThreads() ends it sooner and waits for it.
// Pictures let go of after that are unmapped at once, on their own thread.
void stopPictureThreads();
bool pictureThreadsRunning();

// The memory a picture of `bytes` kept apart holds: whole pages.
qsizetype heldBytes(qsizetype bytes);

// Pictures kept apart that hold fewer bytes than this (a list's covers) share
// mappings with others of their size, slot by slot.
constexpr qsizetype sharedMappingBelow = 32 * 1024;

// `reuse` when it is an image of `size` and `format` that no one else holds,
// to be drawn over (its memory is written already, where a new image's is
// faulted in page by page as it fills); a new plain image otherwise.
// Uninitialised either way. Any thread.
QImage reusedOrNew(QImage reuse, QSize size, QImage::Format format);

} // namespace ravesk
