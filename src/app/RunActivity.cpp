#include "app/RunActivity.h"

#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QSet>
#include <QUuid>

#include <memory>

namespace ravesk {

void followRunActivity(WorkflowCenter *center, QObject *context, const std::function<void()> &changed)
{
    // Each run is connected once, when it first shows in the list; the center
    // deletes a run it drops, which ends that connection.
    auto followed = std::make_shared<QSet<QUuid>>();
    auto connectRuns = [center, context, changed, followed] {
        for (WorkflowRun *run : center->runs())
            if (!followed->contains(run->id)) {
                followed->insert(run->id);
                QObject::connect(run, &WorkflowRun::changed, context, changed);
            }
    };
    connectRuns();
    QObject::connect(center, &WorkflowCenter::runsChanged, context, [connectRuns, changed] {
        connectRuns();
        changed();
    });
}

} // namespace ravesk
