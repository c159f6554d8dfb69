#pragma once

#include "platform/Disks.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ravesk {

// The way from the main thread to a disk and back. Whatever reads a disk
// may block as long as the disk does: a stopped FUSE daemon or a network
// server gone holds a read for good. So every read here runs off the main
// thread, nobody ever waits for it (the window never freezes, a job waits
// only for its own disks, quitting never hangs on a disk that does not
// answer), and results come back on the main thread, to a receiver that
// must still live.
//
// Reads go through lanes, one per mounted file system: a lane runs its
// reads one after the other on one thread of its own, started when there is
// something to read and ended when there is nothing left. A disk that stops
// answering therefore holds one thread, never one per attempt: once a read
// of a lane has outlived the time its asker gave it, the lane does not
// answer, and every later read with a `late` answer is given it at once,
// without a thread, until the read that hangs comes back.
namespace DiskReading {

namespace detail {

// Queues `task` on `lane`; `settled` is raised once its asker has had an
// answer, and a task still queued then is dropped. False when the lane does
// not answer and `mayRefuse`: nothing was queued.
bool enqueue(const QString &lane, std::function<void()> task, std::shared_ptr<std::atomic<bool>> settled,
             bool mayRefuse);
// A read of `lane` was answered late: the lane does not answer until the
// read under way comes back.
void timedOut(const QString &lane);

} // namespace detail

// The lane of a path: the mount point of the file system that holds it, as
// the kernel's mount table says (read from memory, never from a disk).
QString laneOf(const QString &path);

// Runs `work` on the lane `lane` and hands its result to `done` on the main
// thread, while `receiver` lives. With `timeoutMs` >= 0, a result that has
// not come by then is replaced by `late()`, and dropped when it comes; while
// the lane does not answer, `late()` is the answer at once. Called on the
// main thread; `done` is never called inside this call.
template<typename T>
void run(QObject *receiver, const QString &lane, std::function<T()> work, std::function<void(T)> done,
         int timeoutMs = -1, std::function<T()> late = {})
{
    struct Shared
    {
        bool delivered = false; // main thread only
        QPointer<QObject> receiver;
        std::function<void(T)> done;
        std::shared_ptr<std::atomic<bool>> settled = std::make_shared<std::atomic<bool>>(false);
    };
    auto shared = std::make_shared<Shared>();
    shared->receiver = receiver;
    shared->done = std::move(done);
    const auto deliver = [shared](T value) {
        if (shared->delivered || !shared->receiver)
            return;
        shared->delivered = true;
        *shared->settled = true;
        auto d = std::move(shared->done);
        d(std::move(value));
    };
    const auto body = [work = std::move(work), deliver, late]() mutable {
        std::optional<T> value;
        try {
            value.emplace(work());
        } catch (...) {
            if (late)
                value.emplace(late());
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (!value || !app)
            return;
        QMetaObject::invokeMethod(
            app, [deliver, v = std::move(*value)]() mutable { deliver(std::move(v)); }, Qt::QueuedConnection);
    };
    const bool answerLate = timeoutMs >= 0 && bool(late);
    if (!detail::enqueue(lane, body, shared->settled, answerLate)) {
        QTimer::singleShot(0, receiver, [deliver, late] { deliver(late()); });
        return;
    }
    if (answerLate)
        QTimer::singleShot(timeoutMs, receiver, [deliver, late, shared, lane] {
            if (shared->delivered)
                return;
            detail::timedOut(lane);
            deliver(late());
        });
}

// The same on the lane of `path`.
template<typename T>
void runAt(QObject *receiver, const QString &path, std::function<T()> work, std::function<void(T)> done,
           int timeoutMs = -1, std::function<T()> late = {})
{
    run<T>(receiver, laneOf(path), std::move(work), std::move(done), timeoutMs, std::move(late));
}

// `work(i)` for each lane of `lanes`, each on its own lane, handed to `done`
// together, in the order given, once the last is in. With `timeoutMs` >= 0,
// one that has not come by then counts as in with `late(i)`: a disk that
// does not answer holds nobody waiting for the others. Called on the main
// thread; `done` is never called inside this call.
template<typename T>
void each(QObject *receiver, const QStringList &lanes, std::function<T(qsizetype)> work,
          std::function<void(const QList<T> &)> done, int timeoutMs = -1, std::function<T(qsizetype)> late = {})
{
    struct Gathered
    {
        std::vector<std::optional<T>> values;
        qsizetype missing = 0;
        bool delivered = false;
        std::function<void(const QList<T> &)> done;
    };
    auto gathered = std::make_shared<Gathered>();
    gathered->values.resize(size_t(lanes.size()));
    gathered->missing = lanes.size();
    gathered->done = std::move(done);
    if (lanes.isEmpty()) {
        QTimer::singleShot(0, receiver, [gathered] {
            auto d = std::move(gathered->done);
            d({});
        });
        return;
    }
    for (qsizetype i = 0; i < lanes.size(); ++i) {
        std::function<T()> lateOne;
        if (late)
            lateOne = [late, i] { return late(i); };
        run<T>(
            receiver, lanes.at(i), [work, i] { return work(i); },
            [gathered, i](T value) {
                // Each is answered once, in time or late.
                gathered->values[size_t(i)] = std::move(value);
                if (--gathered->missing > 0 || gathered->delivered)
                    return;
                gathered->delivered = true;
                QList<T> out;
                out.reserve(qsizetype(gathered->values.size()));
                for (std::optional<T> &v : gathered->values)
                    out.append(std::move(*v));
                auto d = std::move(gathered->done);
                d(out);
            },
            timeoutMs, lateOne);
    }
}

// The disks under `paths`, one record each in the order given, all of one
// reading, each path read on its disk's lane. A path that has not answered
// within `timeoutMs` (when >= 0) reads unknown, "ne répond pas".
void identify(std::shared_ptr<const Disks> disks, const QStringList &paths, QObject *receiver,
              std::function<void(const QList<DiskIdentity> &)> done, int timeoutMs = -1);

// The reason given for a disk that did not answer in time.
QString notAnswering();

// The threads reading for the lanes now, a read that hangs included.
int threads();

} // namespace DiskReading
} // namespace ravesk
