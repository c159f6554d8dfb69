#pragma once

#include "model/Project.h"
#include "model/WorkflowPreset.h"

namespace ravesk::PresetRules {

// Copies the preset's rules into a production: its identity as the
// production's preset, the checksum, verification, required copies, naming
// template, automatic start and options, and the custom fields the
// production lacks (appended in the preset's order). Destinations and the
// countdown are not touched.
void apply(const WorkflowPreset &preset, Project &project);

// The production follows the preset's rules: same checksum, verification,
// required copies, naming template, automatic start and options, and every
// custom field of the preset among the production's.
bool matches(const WorkflowPreset &preset, const Project &project);

} // namespace ravesk::PresetRules
