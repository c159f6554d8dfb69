/*
 * Stands between the deck's controls and the grade session, player, library and preferences.
 * Signals from those objects are passed on as the model's own, so a view listens to one object.
 * Edits arrive through bindings that copy the session's CDL or primaries, change one member, write
 * the copy back and ask for a preview. The tables of fields and bars pair such bindings with
 * labels, ranges and neutral values according to the mode. Mode lives in the preferences and LUT
 * paths in the project, so nothing is cached here and each read goes to its owner.
 */
#include "screens/grading/GradingDeckModel.h"

#include "media/ColourMath.h"
#include "media/GradeSession.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/Pick.h"
#include "platform/Preferences.h"

#include <QFileInfo>

namespace ravesk {

namespace {

QList<double> toList(const auto &values)
{
    return QList<double>(values.begin(), values.end());
}

// A list of the wrong length is refused whole and the fallback comes back, so a block of bars can
// never write part of a grade. With N = 3, two or four values leave the old three in place.
template<std::size_t N>
std::array<double, N> toArray(const QList<double> &values, const std::array<double, N> &fallback)
{
    if (values.size() != qsizetype(N))
        return fallback;
    std::array<double, N> a{};
    std::copy(values.begin(), values.end(), a.begin());
    return a;
}

} // namespace

GradingDeckModel::GradingDeckModel(GradeSession &grade, PlayerModel &player, Navigation &nav, LibraryStore &store,
                                   Preferences &preferences, QObject *parent)
    : QObject(parent), m_grade(grade), m_player(player), m_nav(nav), m_store(store), m_preferences(preferences)
{
    // CDL, primaries and LUT path share one signal, so a listener can't tell which part changed
    // and has to read them all again.
    connect(&m_grade, &GradeSession::cdlChanged, this, &GradingDeckModel::gradeChanged);
    connect(&m_grade, &GradeSession::primariesChanged, this, &GradingDeckModel::gradeChanged);
    connect(&m_grade, &GradeSession::lutPathChanged, this, &GradingDeckModel::gradeChanged);
    // A LUT menu depends on the project's list, so both a change of library and a change of
    // project ask for it to be rebuilt.
    connect(&m_store, &LibraryStore::libraryChanged, this, &GradingDeckModel::lutsChanged);
    connect(&m_store, &LibraryStore::projectChanged, this, &GradingDeckModel::lutsChanged);
    connect(&m_nav, &Navigation::selectedClipIDsChanged, this, &GradingDeckModel::selectionChanged);
    // A change of clip is announced twice: first playerChanged, which is also sent for the
    // pipette, then clipChanged, which stands for the clip alone. Qt calls the slots in the order
    // they were connected.
    connect(&m_player, &PlayerModel::clipChanged, this, &GradingDeckModel::playerChanged);
    connect(&m_player, &PlayerModel::clipChanged, this, &GradingDeckModel::clipChanged);
    connect(&m_player, &PlayerModel::pickerChanged, this, &GradingDeckModel::playerChanged);
    // The preferences announce every key; only the mode's key is passed on. setMode() emits
    // nothing itself, so modeChanged depends on this connection.
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == modeKey)
            Q_EMIT modeChanged();
    });
}

QString GradingDeckModel::mode() const
{
    // The stored text is returned unchecked, even if it is empty or unknown; cdlLayout() and
    // hasBottomRow() decide what it shows.
    const QVariant stored = m_preferences.value(modeKey);
    return stored.isValid() ? stored.toString() : QStringLiteral("cdl");
}

void GradingDeckModel::setMode(const QString &mode)
{
    // Writing the same mode again is skipped. The contains() test still lets a mode be stored when
    // it merely equals the text read for a key that was never written.
    if (m_preferences.value(modeKey).toString() != mode || !m_preferences.contains(modeKey))
        m_preferences.setValue(modeKey, mode);
}

void GradingDeckModel::loadFromClip() { m_grade.loadFromClip(); }

// ---- Bindings ---------------------------------------------------------------------

ListBinding GradingDeckModel::cdlBind(std::array<double, 3> CDL::*list)
{
    // The lambdas keep the model and a pointer to the member, not a value, so each read sees the
    // current grade. They must not be called after the model is gone.
    return {[this, list] { return toList(m_grade.cdl().*list); },
            [this, list](const QList<double> &values) {
                // The whole CDL is copied first, so changing the slope, for example, carries the
                // current offset, power and saturation along unchanged.
                CDL cdl = m_grade.cdl();
                cdl.*list = toArray(values, cdl.*list);
                m_grade.setCdl(cdl);
                m_grade.preview();
            }};
}

ValueBinding GradingDeckModel::bind(double Primaries::*field)
{
    return {[this, field] { return m_grade.primaries().*field; },
            [this, field](double v) {
                Primaries p = m_grade.primaries();
                p.*field = v;
                m_grade.setPrimaries(p);
                m_grade.preview();
            }};
}

ListBinding GradingDeckModel::bind(std::array<double, 4> Primaries::*list)
{
    // Same scheme as cdlBind(), but the primaries' lists hold four values, so a list of three is
    // refused here and the old four are written back.
    return {[this, list] { return toList(m_grade.primaries().*list); },
            [this, list](const QList<double> &values) {
                Primaries p = m_grade.primaries();
                p.*list = toArray(values, p.*list);
                m_grade.setPrimaries(p);
                m_grade.preview();
            }};
}

ValueBinding GradingDeckModel::saturationBinding()
{
    // This is the CDL's saturation, neutral at 1. The primaries have their own, bound in
    // bottomFields() with a range of 0 to 100 and neutral at 50.
    return {[this] { return m_grade.cdl().saturation; },
            [this](double v) {
                CDL cdl = m_grade.cdl();
                cdl.saturation = v;
                m_grade.setCdl(cdl);
                m_grade.preview();
            }};
}

QList<GradingDeckModel::Field> GradingDeckModel::topFields(const QString &mode)
{
    using S = ParamField::Strip;
    // The figures follow the order of ParamField::Spec: label, range, neutral, step, digits,
    // strip, label width. The empty braces at the end leave the label at its natural width.
    if (cdlLayout(mode))
        return {{{QStringLiteral("Saturation"), {0, 4}, 1, 0.002, 3, S::saturation, {}}, saturationBinding()}};
    // The neutral values here only go to the fields. gradeNeutral() and reset() use
    // Primaries::identity(), so changing a default means keeping the two in agreement.
    return {
        {{QStringLiteral("Temp"), {-4000, 4000}, 0, 5, 0, S::temp, {}}, bind(&Primaries::temp)},
        {{QStringLiteral("Tint"), {-100, 100}, 0, 0.2, 1, S::tint, {}}, bind(&Primaries::tint)},
        {{QStringLiteral("Contraste"), {0, 2}, 1, 0.002, 3, S::contrast, {}}, bind(&Primaries::contrast)},
        {{QStringLiteral("Pivot"), {0, 1}, 0.435, 0.001, 3, S::pivot, {}}, bind(&Primaries::pivot)},
        {{QStringLiteral("Mid/Detail"), {-100, 100}, 0, 0.2, 1, S::detail, {}}, bind(&Primaries::midDetail)},
    };
}

QList<GradingDeckModel::Field> GradingDeckModel::bottomFields()
{
    using S = ParamField::Strip;
    return {
        {{QStringLiteral("Color Boost"), {-100, 100}, 0, 0.2, 2, S::rainbow, {}}, bind(&Primaries::colorBoost)},
        {{QStringLiteral("Ombres"), {-100, 100}, 0, 0.2, 2, S::shadows, {}}, bind(&Primaries::shadows)},
        {{QStringLiteral("Hautes lum."), {-100, 100}, 0, 0.2, 2, S::highlights, {}}, bind(&Primaries::highlights)},
        {{QStringLiteral("Saturation"), {0, 100}, 50, 0.1, 2, S::rainbow, {}}, bind(&Primaries::saturation)},
        {{QStringLiteral("Teinte"), {0, 100}, 50, 0.1, 2, S::rainbow, {}}, bind(&Primaries::hue)},
        {{QStringLiteral("Lum Mix"), {0, 100}, 100, 0.1, 2, S::rainbow, {}}, bind(&Primaries::lumMix)},
    };
}

QList<GradingDeckModel::Bars> GradingDeckModel::bars(const QString &mode)
{
    // Each block's range goes with its neutral value: slope and gain run from 0 to 4 around 1,
    // while offset, lift and gamma run from -1 to 1 around 0. Power starts at 0.1, which keeps
    // zero out of its range.
    if (cdlLayout(mode))
        return {
            {{QStringLiteral("Slope"), {0, 4}, 1}, cdlBind(&CDL::slope)},
            {{QStringLiteral("Offset"), {-1, 1}, 0}, cdlBind(&CDL::offset)},
            {{QStringLiteral("Power"), {0.1, 4}, 1}, cdlBind(&CDL::power)},
        };
    return {
        {{QStringLiteral("Lift"), {-1, 1}, 0}, bind(&Primaries::lift)},
        {{QStringLiteral("Gamma"), {-1, 1}, 0}, bind(&Primaries::gamma)},
        {{QStringLiteral("Gain"), {0, 4}, 1}, bind(&Primaries::gain)},
    };
}

// ---- Buttons ----------------------------------------------------------------------

bool GradingDeckModel::gradeNeutral() const
{
    // The comparison is exact, with no tolerance: a slope of 1.001 already counts as graded. The
    // LUT is not looked at, so a grade with only a LUT is neutral.
    const CDL &cdl = m_grade.cdl();
    return cdl.slope == std::array<double, 3>{1, 1, 1} && cdl.offset == std::array<double, 3>{0, 0, 0}
           && cdl.power == std::array<double, 3>{1, 1, 1} && cdl.saturation == 1
           && m_grade.primaries() == Primaries::identity();
}

void GradingDeckModel::reset()
{
    // Both halves are reset whatever the mode shows, so primaries hidden behind the CDL layout are
    // cleared too. The preview comes last, once both are in place.
    m_grade.setCdl(CDL{});
    m_grade.setPrimaries(Primaries::identity());
    m_grade.preview();
}

bool GradingDeckModel::primariesActive() const { return m_grade.primaries() != Primaries::identity(); }

bool GradingDeckModel::canSample() const { return m_player.hasClip(); }

bool GradingDeckModel::pipetteActive(PlayerModel::PickTarget target) const { return m_player.picker() == target; }

void GradingDeckModel::autoBalance()
{
    if (canSample())
        m_grade.autoBalance();
}

void GradingDeckModel::startPick(PlayerModel::PickTarget target)
{
    if (canSample())
        m_grade.startPick(target);
}

std::optional<QString> GradingDeckModel::copyLabel() const
{
    // The threshold is on the selection alone: one selected clip gives no label, three give
    // "Appliquer aux 3 plans".
    const qsizetype n = m_nav.selectedClipIDs().size();
    if (n < 2)
        return std::nullopt;
    return QStringLiteral("Appliquer aux %1 plans").arg(n);
}

void GradingDeckModel::applyToSelection() { m_grade.applyEdit(m_nav.selectedClipIDs(), false); }

// ---- LUT --------------------------------------------------------------------------

QList<GradingDeckModel::LutEntry> GradingDeckModel::lutEntries() const
{
    // "Aucune" always takes index 0, so the project's LUT number i sits at i + 1;
    // currentLutIndex() relies on that shift.
    QList<LutEntry> entries{{QStringLiteral("Aucune"), std::nullopt}};
    // completeBaseName() drops only the last suffix, so "look.v2.cube" is shown as "look.v2". Two
    // files of the same name in different folders get the same title and differ only by path.
    for (const QString &path : m_store.project().luts)
        entries.append({QFileInfo(path).completeBaseName(), path});
    return entries;
}

int GradingDeckModel::currentLutIndex() const
{
    const std::optional<QString> &lut = m_grade.lutPath();
    if (!lut)
        return 0;
    // The path must match the listed text exactly. With three LUTs, the last is found at 2 and
    // gives entry 3; a path not in the list gives -1, distinct from the 0 of no LUT.
    const qsizetype at = m_store.project().luts.indexOf(*lut);
    return at < 0 ? -1 : int(at) + 1;
}

void GradingDeckModel::chooseLut(const std::optional<QString> &path)
{
    // An empty optional clears the LUT, which is what the "Aucune" entry carries.
    m_grade.setLutPath(path);
    m_grade.preview();
}

void GradingDeckModel::addLuts()
{
    const QStringList chosen = Pick::files(QStringLiteral("LUT 3D (.cube)"), {QStringLiteral("cube")});
    for (const QString &path : chosen) {
        // The project is read afresh on each pass, so a path added by the previous pass is kept
        // when the next one is written back.
        Project project = m_store.project();
        if (!project.luts.contains(path))
            project.luts.append(path);
        m_store.setProject(project);
        // Set on every pass, so the last file wins, even when it was already listed. If nothing
        // was chosen the loop does not run and the editor's LUT stays as it is.
        m_grade.setLutPath(path);
    }
    m_grade.preview();
}

} // namespace ravesk
