#pragma once

#include "model/LibraryStore.h"
#include "model/Enums.h"
#include "model/Project.h"
#include "model/WorkflowOptions.h"
#include "model/WorkflowPreset.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QFontMetrics;

namespace ravesk {

// The presets pane: saving the production's rules as a shared preset,
// applying one, the sync line of the preset the production follows, and the
// texts of each row.
class PresetsModel : public QObject
{
    Q_OBJECT

public:
    struct SyncLine
    {
        bool matches = true;
        QString text; // "Utilisé par X, identique." / "…, qui a été modifiée depuis."
    };

    explicit PresetsModel(LibraryStore *store, QObject *parent = nullptr);

    // Saves the current production under the typed name (spaces and tabs
    // trimmed): a preset of the same name is replaced, the new one goes last
    // and the production follows it. None, and nothing changed, for a blank
    // name.
    std::optional<QUuid> save(const QString &typedName);
    // "Appliquer à …" and "Revenir au préréglage".
    void apply(const QUuid &presetID);
    // "Enregistrer dans le préréglage".
    void saveInto(const QUuid &presetID);
    void remove(const QUuid &presetID);

    // The chips of a preset's (or the production's) settings, in order.
    static QStringList summaryTags(HashAlgorithm algorithm, VerifyMode verify, int copies,
                                   const WorkflowOptions &options, const QStringList &fields);
    static QStringList summaryTags(const WorkflowPreset &preset);
    static QStringList summaryTags(const Project &project);
    // "créé sur Fiction · 2025-06-12", or the day alone without an origin.
    static QString subtitle(const WorkflowPreset &preset);
    // The same within `width` pixels: only the production's name is
    // shortened, in its middle, so that "créé sur" and the whole day stay.
    static QString subtitle(const WorkflowPreset &preset, const QFontMetrics &metrics, int width);
    // "Préréglages · toutes productions · 3".
    static QString listTitle(qsizetype count);
    static QString applyTitle(const QString &projectName);
    // The same within `width` pixels, the production's name shortened in its
    // middle: the button leaves the preset's name and line their room.
    static QString applyTitle(const QString &projectName, const QFontMetrics &metrics, int width);
    static QString saveIntoHelp(const QString &projectName);
    // Only for the preset the production follows.
    static std::optional<SyncLine> syncLine(const WorkflowPreset &preset, const Project &project);
    static bool canSave(const QString &typedName);

Q_SIGNALS:
    void changed();

private:
    QPointer<LibraryStore> m_store;
};

} // namespace ravesk
