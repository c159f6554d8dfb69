#pragma once

#include "model/Library.h"
#include "model/Project.h"
#include "model/WorkflowPreset.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

class LibraryStore;

// Keeping a production and the shared preset it was set from in agreement:
// the banner of the rules and activities panes, and the sync line of the
// presets pane.
namespace PresetSync {

// The preset whose banner shows: the one the production's presetID names,
// when it still exists and no longer matches. A deleted preset shows nothing.
std::optional<WorkflowPreset> bannerPreset(const Library &library, const Project &project);

// "Réglages modifiés par rapport au préréglage « Fiction »."
QString bannerText(const QString &presetName);
// "Enregistrer dans « Fiction »"
QString saveTitle(const QString &presetName);
QString revertTitle();

// The preset takes the production's rules back (its id, name and creation
// date stay).
void saveIntoPreset(LibraryStore &store, const QUuid &presetID);
// The production takes the preset's rules and follows it; its own extra
// custom fields, destinations, countdown and looks stay.
void applyPreset(LibraryStore &store, const QUuid &presetID);

} // namespace PresetSync

} // namespace ravesk
