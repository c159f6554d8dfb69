#pragma once

#include "model/Pick.h"

class QFileDialog;

namespace ravesk {

// The file-system pickers of the desktop, modal over the active window.
class FileDialogPicker final : public Picker
{
public:
    std::optional<QString> folder(const QString &message) override;
    QStringList files(const QString &message, const QStringList &extensions) override;
    std::optional<QString> saveFile(const QString &folder, const QString &proposedName,
                                    const QString &extension) override;

    // What every picker's dialog is before its own settings: Qt's dialog,
    // with its file list in French.
    static void prepare(QFileDialog &dialog);
};

} // namespace ravesk
