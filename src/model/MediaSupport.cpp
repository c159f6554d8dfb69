/*
 * Answers which file extensions are playable and which camera SDKs are present, from fixed sets
 * and one process-wide flag.
 */
#include "model/MediaSupport.h"

#include <atomic>

namespace ravesk::MediaSupport {

namespace {
// Atomic, so one thread may set it while others read.
std::atomic<bool> brawLoaded{false};
}

const QSet<QString> &avReadable()
{
    static const QSet<QString> set{QStringLiteral("mov"), QStringLiteral("mp4"),
                                   QStringLiteral("m4v"), QStringLiteral("mxf"),
                                   QStringLiteral("mts"), QStringLiteral("m2ts"),
                                   QStringLiteral("avi")};
    return set;
}

const QSet<QString> &redExtensions()
{
    static const QSet<QString> set{QStringLiteral("r3d"), QStringLiteral("nev")};
    return set;
}

bool brawAvailable()
{
    return brawLoaded.load(std::memory_order_relaxed);
}

void setBrawAvailable(bool available)
{
    // Relaxed order is enough for the flag alone; it publishes no other data to readers.
    brawLoaded.store(available, std::memory_order_relaxed);
}

bool redAvailable()
{
    return false;
}

} // namespace ravesk::MediaSupport
