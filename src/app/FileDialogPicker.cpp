#include "app/FileDialogPicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace ravesk {

std::optional<QString> FileDialogPicker::folder(const QString &message)
{
    QFileDialog dialog(QApplication::activeWindow(), message, QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Choisir"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return QDir::cleanPath(chosen.first());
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

} // namespace ravesk
