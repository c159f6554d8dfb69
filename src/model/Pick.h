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
    // Several files, confirm button "Ajouter", restricted to the content types
    // of `extensions` (see Pick::contentTypes()); empty when cancelled.
    virtual QStringList files(const QString &message, const QStringList &extensions) = 0;
    // A file to write, confirm button "Enregistrer": the panel opens in
    // `folder` with `proposedName`, restricted to the content type of
    // `extension` (any file when it names no known type); none when
    // cancelled.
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

// The content types (MIME names) a file picker accepts for these extensions,
// in order: the type registered for each extension; an extension that names
// no known type is left out. An empty result restricts nothing.
QStringList contentTypes(const QStringList &extensions);

} // namespace Pick

} // namespace ravesk
