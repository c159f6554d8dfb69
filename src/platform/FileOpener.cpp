/*
 * Holds the current opener in an atomic pointer, where null selects a built-in opener that does
 * nothing, so callers get a usable reference from the start.
 */
#include "platform/FileOpener.h"

#include <atomic>

namespace ravesk {

namespace {

class IdleFileOpener final : public FileOpener
{
public:
    void open(const QString &) override {}
};

IdleFileOpener g_idle;
std::atomic<FileOpener *> g_opener{nullptr};

} // namespace

FileOpener &fileOpener()
{
    FileOpener *opener = g_opener.load();
    return opener ? *opener : g_idle;
}

void setFileOpener(FileOpener *opener)
{
    g_opener.store(opener);
}

} // namespace ravesk
