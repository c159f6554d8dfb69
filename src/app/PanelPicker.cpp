#include "app/FileDialogPicker.h"

#include "model/Fmt.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace ravesk {

namespace {

// Qt's file list writes sizes and dates in the session's locale, English on
// many stations, not in the application's, and names a folder "Folder", a
// text Qt's French catalogue lacks: those columns are written here as the
// rest of the interface writes them.
class FrenchFileColumns final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case 1: return files->isDir(source) ? QString() : Fmt::byteCount(files->size(source));
        case 2:
            if (files->isDir(source))
                return QStringLiteral("Dossier");
            break;
        case 3: return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default: break;
        }
        return QIdentityProxyModel::data(index, role);
    }
};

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

// Qt's own dialog, whatever the desktop: the desktop's dialog speaks the
// desktop's language (often English) and draws in its own colours; Qt's
// speaks French through the Qt translations and takes the dark palette.
void FileDialogPicker::prepare(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setProxyModel(new FrenchFileColumns(&dialog));
}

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
