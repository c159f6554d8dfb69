#pragma once

#include "model/LibraryStore.h"
#include "model/Project.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace ravesk {

// The custom fields pane: the production's field names and the values its
// clips hold under them. Names are trimmed of spaces and tabs, never empty,
// each once, compared exactly; a refusal is silent. No operation deletes a
// value from a clip; only a rename moves values to another key.
class FieldsModel : public QObject
{
    Q_OBJECT

public:
    explicit FieldsModel(LibraryStore *store, QObject *parent = nullptr);

    // "Objectif", "Focale", … ten ready-made names.
    static const QStringList &suggestions();

    // True when the name joined the end of the list.
    bool add(const QString &text);
    // True when the field was renamed in place and its values moved in every
    // clip (a stale value already under the new name is overwritten).
    bool rename(const QString &oldName, const QString &typedName);
    void remove(int index);
    // Swaps with the neighbour above (-1) or below (+1).
    void move(int index, int delta);

    QStringList names() const;
    // The clips of the current production with a non-empty value under `name`.
    int filled(const QString &name) const;
    static int filled(const Project &project, const QString &name);
    // The suggestions the production does not have yet, in their order.
    QStringList suggestionsLeft() const;

    static bool canAdd(const QString &typedName);
    // "renseigné sur 0 clip", "… 1 clip", "… 2 clips".
    static QString detailText(int count);
    // "Champs de la production · 3".
    static QString listTitle(qsizetype count);
    // The lines of the inspector preview: the first four names, or
    // "Objectif" and "Diaph" when there are none.
    static QStringList previewNames(const QStringList &names);

Q_SIGNALS:
    void changed();

private:
    QPointer<LibraryStore> m_store;
};

} // namespace ravesk
