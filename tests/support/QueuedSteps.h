#pragma once

// Waiting for the steps code has queued on the main thread (queued calls and
// zero-delay single shots, which Qt posts as events): a marker posted after
// them is delivered after them.

#include <QObject>
#include <QTest>

namespace ravesk::test {

// True once every event posted to `context`'s thread before the call has
// been delivered; false after `timeoutMs` (a bound for a hung loop only).
inline bool queuedStepsDone(QObject *context, int timeoutMs = 30000)
{
    bool reached = false;
    QMetaObject::invokeMethod(context, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; }, timeoutMs);
}

} // namespace ravesk::test
