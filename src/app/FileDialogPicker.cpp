#include "app/FileDialogPicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace ravesk {

namespace {

// The dialog's one chosen path, none when it was cancelled or confirmed
// without a selection.
std::optional<QString> chosenPath(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return QDir::cleanPath(chosen.first());
}

} // namespace

std::optional<QString> FileDialogPicker::folder(const QString &message)
{
    QFileDialog dialog(QApplication::activeWindow(), message, QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choisir"));
    return chosenPath(dialog);
}

QStringList FileDialogPicker::files(const QString &message, const QStringList &extensions)
{
    QFileDialog dialog(QApplication::activeWindow(), message, QDir::homePath());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Ajouter"));
    const QStringList types = Pick::contentTypes(extensions);
    if (!types.isEmpty())
        dialog.setMimeTypeFilters(types);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

std::optional<QString> FileDialogPicker::saveFile(const QString &folder, const QString &proposedName,
                                                  const QString &extension)
{
    QFileDialog dialog(QApplication::activeWindow(), QString(), folder);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Enregistrer"));
    // The extension's own type, plain text when it names none.
    const QStringList types = Pick::contentTypes({extension});
    dialog.setMimeTypeFilters(types.isEmpty() ? QStringList{QStringLiteral("text/plain")} : types);
    dialog.setDefaultSuffix(extension);
    dialog.selectFile(proposedName);
    return chosenPath(dialog);
}

} // namespace ravesk
