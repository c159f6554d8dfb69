#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ravesk {

// The modal file-system pickers. The model only declares them: the shell
// installs the real panels, tests install a PickerFake.
class Picker
{
public:
    virtual ~Picker() = default;
    // One folder (creating one allowed), confirm button "Choisir"; none when
    // cancelled or confirmed without a selection.
    virtual std::optional<QString> folder(const QString &message) = 0;
    // Several files, confirm button "Ajouter", restricted to `extensions`
    // (see Pick::nameFilters()); empty when cancelled.
    virtual QStringList files(const QString &message, const QStringList &extensions) = 0;
    // A file to write, confirm button "Enregistrer": the panel opens in
    // `folder` with `proposedName`, restricted to the format of `extension`
    // (see Pick::nameFilters()); none when cancelled.
    virtual std::optional<QString> saveFile(const QString &folder, const QString &proposedName,
                                            const QString &extension) = 0;
};

namespace Pick {

// Run the installed picker on the main thread; without one, nothing is chosen.
std::optional<QString> folder(const QString &message);
QStringList files(const QString &message, const QStringList &extensions);
std::optional<QString> saveFile(const QString &folder, const QString &proposedName, const QString &extension);

void setPicker(Picker *picker); // not owned; nullptr removes it
Picker *picker();

// The file picker's filters for these extensions, in French and named after
// the format each belongs to, with every extension of that format
// ("Fichier CDL (*.cdl *.ccc)"), in the order of the extensions; an
// extension of no known format gets a filter of its own ("Fichier XYZ
// (*.xyz)"). Several formats are preceded by one filter of them all; none
// gives "Tous les fichiers (*)".
QStringList nameFilters(const QStringList &extensions);

} // namespace Pick

} // namespace ravesk
