#pragma once

#include <functional>

class QMessageBox;

namespace ravesk {

class LibraryStore;
struct WorkflowPreset;

// Asks before a shared preset is deleted: "Supprimer le préréglage « nom » ?",
// with a message naming the productions that follow it (taken now). Opened
// over the active window without blocking. "Supprimer" (coral) deletes the
// preset from the library (productions keep their settings and presetID);
// "Annuler", Escape or closing deletes nothing. Either way `cleared` is then
// called once, so the caller clears the preset it was asking about.
QMessageBox *confirmPresetDeletion(LibraryStore &store, const WorkflowPreset &preset, std::function<void()> cleared);

} // namespace ravesk
