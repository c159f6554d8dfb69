#include "app/FileDialogPicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace ravesk {

namespace {

// Qt's own dialog, whatever the desktop: the desktop's dialog speaks the
// desktop's language (often English) and draws in its own colours; Qt's
// speaks French through the Qt translations and takes the dark palette.
void prepare(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
}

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
    prepare(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choisir"));
    return chosenPath(dialog);
}

QStringList FileDialogPicker::files(const QString &message, const QStringList &extensions)
{
    QFileDialog dialog(QApplication::activeWindow(), message, QDir::homePath());
    prepare(dialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Ajouter"));
    dialog.setNameFilters(Pick::nameFilters(extensions));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

std::optional<QString> FileDialogPicker::saveFile(const QString &folder, const QString &proposedName,
                                                  const QString &extension)
{
    QFileDialog dialog(QApplication::activeWindow(), QString(), folder);
    prepare(dialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Enregistrer"));
    // The format's own filter, named in French.
    dialog.setNameFilters(Pick::nameFilters({extension}));
    dialog.setDefaultSuffix(extension);
    dialog.selectFile(proposedName);
    return chosenPath(dialog);
}

} // namespace ravesk
