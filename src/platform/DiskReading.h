#pragma once

#include "platform/Disks.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ravesk {

// The way from the main thread to a disk and back. Whatever reads a disk
// may block as long as the disk does: a stopped FUSE daemon or a network
// server gone holds a read for good. Each read here runs on a thread of its
// own that nobody waits for: the window never freezes, a job waits only for
// its own disks, and quitting never hangs on a disk that does not answer.
// Results come back on the main thread, to a receiver that must still live.
namespace DiskReading {

// Runs `work` off the main thread and hands its result to `done` on the main
// thread, while `receiver` lives. With `timeoutMs` >= 0, a result that has
// not come by then is replaced by `late()`, and dropped when it comes.
// Called on the main thread.
template<typename T>
void run(QObject *receiver, std::function<T()> work, std::function<void(T)> done, int timeoutMs = -1,
         std::function<T()> late = {})
{
    struct Shared
    {
        std::mutex mutex;
        bool delivered = false; // main thread only
        QPointer<QObject> receiver;
        std::function<void(T)> done;
    };
    auto shared = std::make_shared<Shared>();
    shared->receiver = receiver;
    shared->done = std::move(done);
    const auto deliver = [shared](T value) {
        if (shared->delivered || !shared->receiver)
            return;
        shared->delivered = true;
        auto d = std::move(shared->done);
        d(std::move(value));
    };
    if (timeoutMs >= 0 && late)
        QTimer::singleShot(timeoutMs, receiver, [deliver, late] { deliver(late()); });
    const auto body = [work = std::move(work), deliver, late]() mutable {
        std::optional<T> value;
        try {
            value.emplace(work());
        } catch (...) {
            if (late)
                value.emplace(late());
        }
        if (!value)
            return;
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app, [deliver, v = std::move(*value)]() mutable { deliver(std::move(v)); }, Qt::QueuedConnection);
    };
    try {
        std::thread(body).detach();
    } catch (...) {
        // No thread to be had: answered as a read that never came.
        if (late)
            QTimer::singleShot(0, receiver, [deliver, late] { deliver(late()); });
    }
}

// The disks under `paths`, one record each in the order given, all of one
// reading, each path read on a thread of its own. A path that has not
// answered within `timeoutMs` (when >= 0) reads unknown, "ne répond pas".
void identify(std::shared_ptr<const Disks> disks, const QStringList &paths, QObject *receiver,
              std::function<void(const QList<DiskIdentity> &)> done, int timeoutMs = -1);

// The reason given for a disk that did not answer in time.
QString notAnswering();

} // namespace DiskReading
} // namespace ravesk
