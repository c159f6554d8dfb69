#pragma once

#include <QObject>

#include <functional>

namespace ravesk {

class WorkflowCenter;

// Calls `changed` (on the main thread, with `context` as the receiver)
// whenever a run is added to or removed from the center or a run or one of
// its jobs changes state, or runs are marked read: what the active count, the jobs badge and the
// activity pill follow. Progress alone is not told.
void followRunActivity(WorkflowCenter *center, QObject *context, const std::function<void()> &changed);

} // namespace ravesk
