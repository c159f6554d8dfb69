/*
 * Opens the question and returns at once; the removal and the caller's `cleared` run later, from
 * the button callback.
 */
#include "app/PresetDeletion.h"

#include "ui/Alert.h"
#include "ui/VNButtonStyle.h"
#include "model/LibraryStore.h"
#include "model/WorkflowPreset.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace ravesk {

QMessageBox *confirmPresetDeletion(LibraryStore &store, const WorkflowPreset &preset, std::function<void()> cleared)
{
    // The callback runs after this returns, when `preset` may be gone, so it keeps its own id.
    const QUuid id = preset.id;
    QPointer<LibraryStore> storeRef(&store);
    QMessageBox *box = Alert::open(
        LibraryStore::presetDeletionTitle(preset.name),
        LibraryStore::presetDeletionMessage(store.projectsUsing(id)),
        {QStringLiteral("Annuler"), QStringLiteral("Supprimer")}, 0, 0,
        [storeRef, id, cleared = std::move(cleared)](int index) {
            // Index 1 is "Supprimer" in the list above; storeRef is null if the store was
            // destroyed meanwhile.
            if (index == 1 && storeRef)
                storeRef->deletePreset(id);
            if (cleared)
                cleared();
        });
    for (QAbstractButton *b : box->buttons())
        if (auto *push = qobject_cast<QPushButton *>(b))
            VNButtonStyle{.destructive = push->text() == QStringLiteral("Supprimer")}.applyTo(push);
    return box;
}

} // namespace ravesk
