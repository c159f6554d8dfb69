/*
 * Ties one parameterless callback to five signals of the run center; when one change fires several
 * of them, the callback runs several times. Destroying the context or the center ends the
 * connections.
 */
#include "app/RunActivity.h"

#include "workflow/WorkflowCenter.h"


namespace ravesk {

void followRunActivity(WorkflowCenter *center, QObject *context, const std::function<void()> &changed)
{
    QObject::connect(center, &WorkflowCenter::runAdded, context, changed);
    QObject::connect(center, &WorkflowCenter::runRemoved, context, changed);
    QObject::connect(center, &WorkflowCenter::runStateChanged, context, changed);
    QObject::connect(center, &WorkflowCenter::runsChanged, context, changed);
    QObject::connect(center, &WorkflowCenter::unreadCountChanged, context, changed);
}

} // namespace ravesk
