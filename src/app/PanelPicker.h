#pragma once

#include "model/Pick.h"

namespace ravesk {

// The file-system pickers: our own panel (PickPanel), modal over the active
// window, which asks the disks only on their lanes, so that a disk that
// does not answer never holds the window. The desktop's dialog is not used:
// Qt's asks the disks on the main thread and waits for its reading thread
// when it closes, and without a desktop portal nothing else would do.
class PanelPicker final : public Picker
{
public:
    std::optional<QString> folder(const QString &message) override;
    QStringList files(const QString &message, const QStringList &extensions) override;
    std::optional<QString> saveFile(const QString &folder, const QString &proposedName,
                                    const QString &extension) override;
};

} // namespace ravesk
