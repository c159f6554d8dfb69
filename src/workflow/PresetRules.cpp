/*
 * Copies a preset's rules into a production and tells whether a production holds them. Both
 * functions go through the same rules, so a production matches right after apply(); a rule added
 * to one belongs in the other too.
 */
#include "workflow/PresetRules.h"

namespace ravesk::PresetRules {

void apply(const WorkflowPreset &preset, Project &project)
{
    project.presetID = preset.id;
    project.algorithm = preset.algorithm;
    project.verifyMode = preset.verifyMode;
    project.requiredCopies = preset.requiredCopies;
    project.namingTemplate = preset.namingTemplate;
    project.autoStart = preset.autoStart;
    project.workflow = preset.options;
    for (const QString &name : preset.customFields)
        if (!project.customFieldNames.contains(name))
            project.customFieldNames.append(name);
}

bool matches(const WorkflowPreset &preset, const Project &project)
{
    // The preset's id is not compared: equal rules match whatever presetID the production carries.
    if (preset.algorithm != project.algorithm || preset.verifyMode != project.verifyMode
        || preset.requiredCopies != project.requiredCopies || preset.namingTemplate != project.namingTemplate
        || preset.autoStart != project.autoStart || !(preset.options == project.workflow))
        return false;
    for (const QString &name : preset.customFields)
        if (!project.customFieldNames.contains(name))
            return false;
    return true;
}

} // namespace ravesk::PresetRules
