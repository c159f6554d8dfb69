/*
 * Compares a production with the preset it names and moves rules between the two. Saving goes
 * through the store to the preset, and applying goes through ProjectEdit to the production. Both
 * take the preset's id and look nothing up beforehand except when applying, which needs the
 * preset's content.
 */
#include "screens/settings/PresetSync.h"

#include "model/LibraryStore.h"
#include "screens/settings/ProjectEdit.h"
#include "workflow/PresetRules.h"

namespace ravesk::PresetSync {

namespace {

std::optional<WorkflowPreset> presetWithID(const Library &library, const QUuid &id)
{
    for (const WorkflowPreset &p : library.presets)
        if (p.id == id)
            return p;
    return std::nullopt;
}

} // namespace

std::optional<WorkflowPreset> bannerPreset(const Library &library, const Project &project)
{
    // This test has to come before the dereference below, since a production may follow no preset.
    if (!project.presetID)
        return std::nullopt;
    const std::optional<WorkflowPreset> preset = presetWithID(library, *project.presetID);
    if (!preset || PresetRules::matches(*preset, project))
        return std::nullopt;
    return preset;
}

QString bannerText(const QString &presetName)
{
    return QStringLiteral("Réglages modifiés par rapport au préréglage « ") + presetName
        + QStringLiteral(" ».");
}

QString saveTitle(const QString &presetName)
{
    return QStringLiteral("Enregistrer dans « ") + presetName + QStringLiteral(" »");
}

QString revertTitle()
{
    return QStringLiteral("Revenir au préréglage");
}

void saveIntoPreset(LibraryStore &store, const QUuid &presetID)
{
    store.updatePresetFromProject(presetID);
}

void applyPreset(LibraryStore &store, const QUuid &presetID)
{
    // The preset is held as a copy, so the edit below does not depend on a reference into the
    // library while the store changes. An unknown id returns before any edit starts.
    const std::optional<WorkflowPreset> preset = presetWithID(store.library(), presetID);
    if (!preset)
        return;
    ProjectEdit::edit(store, [&](Project &p) { PresetRules::apply(*preset, p); });
}

} // namespace ravesk::PresetSync
