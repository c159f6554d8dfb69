#pragma once

#include <QObject>

#include <functional>

namespace ravesk {

class WorkflowCenter;

// Calls `changed` (on the main thread, with `context` as the receiver)
// whenever a run is added to or removed from the center or one of its runs or
// jobs changes: what the active count, the jobs badge and the activity pill
// follow.
void followRunActivity(WorkflowCenter *center, QObject *context, const std::function<void()> &changed);

} // namespace ravesk
