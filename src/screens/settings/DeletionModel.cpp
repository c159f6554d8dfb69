/*
 * Passes four run signals of the workflow center on as changed(), so whoever shows the model asks
 * again for its texts and busy(); a null center connects nothing.
 */
#include "screens/settings/DeletionModel.h"

#include "workflow/WorkflowCenter.h"

namespace ravesk {

void DeletionModel::followRuns(WorkflowCenter *workflows)
{
    if (!workflows)
        return;
    connect(workflows, &WorkflowCenter::runAdded, this, &DeletionModel::changed);
    connect(workflows, &WorkflowCenter::runRemoved, this, &DeletionModel::changed);
    connect(workflows, &WorkflowCenter::runStateChanged, this, &DeletionModel::changed);
    connect(workflows, &WorkflowCenter::runsChanged, this, &DeletionModel::changed);
}

} // namespace ravesk
