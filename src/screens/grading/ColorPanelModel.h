#pragma once

#include "model/ClipRef.h"
#include "model/IdSet.h"
#include "model/Look.h"
#include "model/RawSettings.h"
#include "screens/grading/GradeControlRules.h"
#include "screens/grading/ParamField.h"

#include <QList>
#include <QFontMetrics>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace ravesk {

class AppLog;
class GradeSession;
class LibraryStore;
class Navigation;
class PlayerModel;

// What the grading side panel shows and does: the clip on the player and its
// look, the before/after and scopes switches, the RAW development settings
// with the camera's values as neutrals, and the production's looks library
// (import, apply, rename, duplicate, delete, export as ".cube", save the
// edit as a look or write it back into the look being edited). Every grade
// edit goes through the grade session; looks are changed on a copy of the
// production written back whole.
class ColorPanelModel : public QObject
{
    Q_OBJECT

public:
    // The file to export a look to, given the proposed file name; none when
    // cancelled. The panel installs the platform's save dialog.
    using SavePanel = std::function<std::optional<QString>(const QString &proposedName)>;

    ColorPanelModel(LibraryStore &store, Navigation &nav, PlayerModel &player, AppLog &log, GradeSession &grade,
                    QObject *parent = nullptr);

    // ---- Header -------------------------------------------------------------------
    // The clip of the current production that the player shows.
    std::optional<ClipRef> ref() const;
    // Its file name, or "Aucun clip".
    QString clipTitle() const;
    // The player's look, or "image d'origine".
    QString lookTitle() const;
    bool wipeOn() const;
    bool scopesOn() const;
    void toggleWipe();
    void toggleScopes();
    // The grade session takes the grade of the clip on the player.
    void loadFromClip();

    // ---- RAW ----------------------------------------------------------------------
    struct IsoItem
    {
        QString text;
        int value = 0;
        bool operator==(const IsoItem &) const = default;
    };

    // The RAW editor shows for a RAW clip of the production.
    bool showsRawEditor() const;
    // A camera value of the clip: the text up to its first space, trimmed,
    // read whole as a decimal number; none when missing or unreadable, and
    // none when it is not finite or lies outside the range of whole numbers.
    static std::optional<double> shot(const Clip &clip, const QString &key);
    static std::optional<int> shotIso(const Clip &clip);
    static double cameraKelvin(const Clip &clip);
    static double cameraTint(const Clip &clip);
    // The ISO values offered: the camera's list (or the 21 defaults), with
    // the shot ISO added, and then sorted, when the list lacks it.
    static QList<int> isoChoices(const Clip &clip);
    static const QList<int> &defaultIsos();
    // The picker's items: "Caméra" (0) when the clip has no shot ISO, the
    // choices (the shot one marked " (tourné)"), and a value set on the
    // settings that no item carries (pasted from another camera) at the end.
    static QList<IsoItem> isoItems(const Clip &clip, const RawSettings &raw);
    // The value of the chosen item.
    static int chosenIso(const Clip &clip, const RawSettings &raw);
    // The settings after choosing an item.
    static RawSettings choosingIso(const Clip &clip, RawSettings raw, int value);
    static RawSettings withKelvin(RawSettings raw, double value);
    static RawSettings withTint(RawSettings raw, double value);
    static RawSettings withExposure(RawSettings raw, double value);
    static bool anySet(const RawSettings &raw);
    // "RAW · RED" or "RAW · Blackmagic".
    static QString rawTitle(const Clip &clip);
    static QString statusLine(const RawSettings &raw);
    // The decode badge and its tooltip.
    QString decodeBadge() const;
    QString decodeHelp() const;
    bool decodesOnGPU() const;

    const RawSettings &raw() const;
    void setRaw(const RawSettings &raw);
    void chooseIso(int value);
    void asShot();
    // The three fields of the editor for the clip (Kelvin, tint, exposure).
    struct RawField
    {
        ParamField::Spec spec;
        ValueBinding value;
    };
    QList<RawField> rawFields(const Clip &clip);

    // ---- Looks --------------------------------------------------------------------
    QList<Look> looks() const;
    // "Looks · n".
    QString libraryTitle() const;
    std::optional<QUuid> editingLookID() const;
    std::optional<Look> look(const QUuid &id) const;
    // A click on a row: the look goes into the editor, on the player.
    void select(const QUuid &id);
    // A double click: the selected clips, else the clip on the player.
    IdSet doubleClickTargets() const;
    void applyByDoubleClick(const QUuid &id);
    // "Appliquer à la sélection": the selected clips only.
    void applyToSelection(const QUuid &id);

    // Asks for files and imports them; the number of looks added.
    int importLooks();
    int importFiles(const QStringList &paths);

    // Renaming: one look at a time shows the field holding newName.
    const std::optional<QUuid> &renaming() const { return m_renaming; }
    const QString &newName() const { return m_newName; }
    void setNewName(const QString &name) { m_newName = name; }
    void startRename(const QUuid &id);
    void rename(const QUuid &id);
    // Leaves rename mode without renaming (the grading page was left).
    void endRenaming();

    void duplicate(const QUuid &id);
    void remove(const QUuid &id);
    // Asks where to write and exports; false when cancelled or failed.
    bool exportCube(const QUuid &id);
    bool exportCubeTo(const Look &look, const QString &path);
    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }

    // The apply bar.
    void saveAsLook();
    // "Mettre à jour « name »" while a look of the production is being
    // edited; none otherwise.
    std::optional<QString> updateLabel() const;
    // The name of the look being edited, when updateLabel() has one.
    std::optional<QString> updatingLookName() const;
    // The label within `width` pixels: "Mettre à jour « " and " »" whole, the
    // name shortened in its middle.
    static QString updateLabel(const QString &lookName, const QFontMetrics &metrics, int width);
    void updateLook();

Q_SIGNALS:
    // The clip, its look, the wipe or the scopes changed.
    void headerChanged();
    // The player shows another clip.
    void clipChanged();
    void rawChanged();
    // The list of looks or the look being edited changed.
    void looksChanged();
    void renamingChanged();

private:
    void writeLooks(const std::function<void(QList<Look> &)> &edit);

    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    AppLog &m_log;
    GradeSession &m_grade;
    std::optional<QUuid> m_renaming;
    QString m_newName;
    SavePanel m_savePanel;
};

} // namespace ravesk
