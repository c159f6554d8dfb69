/*
 * Works out where the support and thumbnail folders are and makes them ready, with a time limit
 * for callers that must not hang on the disk. Two sets of paths behind one mutex steer this:
 * support() returns the path of a folder in either set with no disk access. prepareSupportWithin()
 * runs prepareSupport() on a detached thread through doneWithin(); unless it comes first, the
 * first support() does that work on the calling thread.
 */
#include "model/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace ravesk::AppPaths {

namespace {

// The folders made ready in this process: asking for one again touches no
// disk. (Tests move the home folder between cases: each is made once.)
std::mutex readyMutex;
QSet<QString> readyFolders;

bool isReady(const QString &folder)
{
    std::lock_guard lock(readyMutex);
    return readyFolders.contains(folder);
}

void setReady(const QString &folder)
{
    std::lock_guard lock(readyMutex);
    readyFolders.insert(folder);
}

// The folders whose preparation has not come back: their disk does not
// answer, and nothing asks it again until it has.
QSet<QString> unansweredFolders;

bool isUnanswered(const QString &folder)
{
    std::lock_guard lock(readyMutex);
    return unansweredFolders.contains(folder);
}

QString supportPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ravesk");
}

} // namespace

bool doneWithin(int timeoutMs, std::function<void()> work)
{
    struct State
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // Shared with the thread, which may outlive this call after a timeout: on the stack, the mutex
    // and the condition would be gone when it ends.
    auto state = std::make_shared<State>();
    try {
        std::thread([state, work = std::move(work)] {
            work();
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->cv.notify_all();
        }).detach();
    } catch (...) {
        return false;
    }
    std::unique_lock lock(state->mutex);
    return state->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->done; });
}

QString support()
{
    const QString folder = supportPath();
    return isReady(folder) || isUnanswered(folder) ? folder : prepareSupport();
}

std::optional<QString> prepareSupportWithin(int timeoutMs)
{
    const QString folder = supportPath();
    if (isReady(folder))
        return folder;
    {
        // Test and mark under one lock, so that of two callers only one starts a thread.
        std::lock_guard lock(readyMutex);
        if (unansweredFolders.contains(folder))
            return std::nullopt;
        unansweredFolders.insert(folder);
    }
    const bool answered = doneWithin(timeoutMs, [folder] {
        prepareSupport();
        // Locked only after prepareSupport(), which takes the same non-recursive mutex in
        // setReady(). The folder is thus ready before its mark goes, even when the answer comes
        // after the timeout, and support() finds it in one set or the other throughout.
        std::lock_guard lock(readyMutex);
        unansweredFolders.remove(folder);
    });
    if (answered)
        return folder;
    return std::nullopt;
}

bool supportAnswersWithin(int timeoutMs)
{
    // The result of stat is ignored: a missing folder is an answer too.
    return doneWithin(timeoutMs, [folder = QFile::encodeName(supportPath())] {
        struct stat st;
        ::stat(folder.constData(), &st);
    });
}

QString prepareSupport()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString folder = base + QStringLiteral("/Ravesk");
    const QString former = base + QStringLiteral("/Vantor");
    // Has to come before mkpath: once the new folder exists, the former one is no longer moved.
    if (!QFileInfo::exists(folder) && QFileInfo(former).isDir()) {
        // One rename, content included; a failure leaves both names as they were.
        std::rename(QFile::encodeName(former).constData(), QFile::encodeName(folder).constData());
    }
    QDir().mkpath(folder);
    setReady(folder);
    return folder;
}

QString thumbnailsFolder()
{
    return support() + QStringLiteral("/Vignettes");
}

QString thumbnails()
{
    const QString folder = thumbnailsFolder();
    // Not marked ready while the support folder is unanswered, so a later call still creates it.
    if (isReady(folder) || isUnanswered(supportPath()))
        return folder;
    QDir().mkpath(folder);
    setReady(folder);
    return folder;
}

} // namespace ravesk::AppPaths
