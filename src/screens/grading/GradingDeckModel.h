#pragma once

#include "media/PlayerModel.h"
#include "model/Primaries.h"
#include "screens/grading/GradeControlRules.h"
#include "screens/grading/GradeControls.h"
#include "screens/grading/ParamField.h"

#include <QObject>
#include <QString>

#include <optional>

namespace ravesk {

class GradeSession;
class LibraryStore;
class Navigation;
class Preferences;

// What the grading deck shows and does, over the grade session: the mode
// kept in the preference "gradingMode", the bindings of its fields and bars
// to the grade being edited (each write previews it, which schedules its
// commit to the clip on screen), the LUT menu, the reset and the copy onto
// the selected clips. The deck holds no grade of its own.
class GradingDeckModel : public QObject
{
    Q_OBJECT

public:
    static inline const QString modeKey = QStringLiteral("gradingMode");

    struct Field
    {
        ParamField::Spec spec;
        ValueBinding value;
    };
    struct Bars
    {
        CDLBars::Options options;
        ListBinding values;
    };
    struct LutEntry
    {
        QString title;
        std::optional<QString> path; // none: "Aucune"
    };

    GradingDeckModel(GradeSession &grade, PlayerModel &player, Navigation &nav, LibraryStore &store,
                     Preferences &preferences, QObject *parent = nullptr);

    // ---- Mode ---------------------------------------------------------------------
    // As stored ("cdl" when never written).
    QString mode() const;
    void setMode(const QString &mode);
    // Only "cdl" shows the CDL layout; any other text shows the primaries.
    static bool cdlLayout(const QString &mode) { return mode == QLatin1String("cdl"); }
    // The bottom row exists only for exactly "prim".
    static bool hasBottomRow(const QString &mode) { return mode == QLatin1String("prim"); }

    // The grade session takes the grade of the clip on the player.
    void loadFromClip();

    // ---- Bindings -----------------------------------------------------------------
    ListBinding cdlBind(std::array<double, 3> CDL::*list);
    ValueBinding bind(double Primaries::*field);
    ListBinding bind(std::array<double, 4> Primaries::*list);
    ValueBinding saturationBinding();

    // The fields of the top row for a mode, and of the bottom row.
    QList<Field> topFields(const QString &mode);
    QList<Field> bottomFields();
    // The three blocks of bars for a mode.
    QList<Bars> bars(const QString &mode);

    // ---- Buttons ------------------------------------------------------------------
    // Slope 1, offset 0, power 1, saturation 1 and the identity primaries.
    bool gradeNeutral() const;
    double resetOpacity() const { return gradeNeutral() ? 0.4 : 1.0; }
    // Back to neutral (the LUT stays), then a preview.
    void reset();
    // The amber note of mode "cdl": primaries other than the identity.
    bool primariesActive() const;
    // Automatic balance and pipettes need a clip on the player.
    bool canSample() const;
    bool pipetteActive(PlayerModel::PickTarget target) const;
    void autoBalance();
    void startPick(PlayerModel::PickTarget target);
    // "Appliquer aux n plans" with two or more selected clips; none otherwise.
    std::optional<QString> copyLabel() const;
    // Stores the editor's grade on every selected clip, reported.
    void applyToSelection();

    // ---- LUT ----------------------------------------------------------------------
    // "Aucune", then the production's LUTs in list order, by file name.
    QList<LutEntry> lutEntries() const;
    // The entry of the editor's LUT (0 for none); -1 when the production no
    // longer lists it.
    int currentLutIndex() const;
    void chooseLut(const std::optional<QString> &path);
    // Asks for ".cube" files and adds them to the production (a path already
    // listed is not added twice); the last becomes the editor's LUT. Previews
    // once, whatever was chosen.
    void addLuts();

Q_SIGNALS:
    void modeChanged();
    // The grade being edited changed.
    void gradeChanged();
    void lutsChanged();
    void selectionChanged();
    // The player's pipette or media changed.
    void playerChanged();
    // The player shows another clip.
    void clipChanged();

private:
    GradeSession &m_grade;
    PlayerModel &m_player;
    Navigation &m_nav;
    LibraryStore &m_store;
    Preferences &m_preferences;
};

} // namespace ravesk
