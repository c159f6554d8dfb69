/*
 * Relays the signals of the player, library store, navigation and grade session as a few change
 * signals of its own, and answers queries afresh from those objects; the only state kept here is
 * the rename in progress and the save dialog callback. A RAW edit takes the session's current
 * settings, passes them by value through a static function that changes one field, and hands the
 * result back through setRaw; the session's rawChanged then comes out as the model's own. A look
 * edit copies the project, changes the copy and stores it whole, so edits must run one after the
 * other, never nested. The save callback has to be installed before exportCube can do anything.
 */
#include "screens/grading/ColorPanelModel.h"

#include "ui/ShortenedName.h"

#include "media/CDLParser.h"
#include "media/ColourMath.h"
#include "media/GradeSession.h"
#include "media/LUTCube.h"
#include "media/LUTError.h"
#include "media/LookBaker.h"
#include "media/PlayerModel.h"
#include "media/RED.h"
#include "model/AppLog.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/Pick.h"
#include "platform/Clock.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ravesk {

namespace {

// To the nearest multiple of 1/scale, halves away from zero; a value within a
// hair of a half (0.35 held as 0.34999…) counts as the half the user typed.
double roundHalfAway(double v, double scale)
{
    // With 0.35 and scale 10, x is about 3.5, the floor 3 and the fraction 0.5, so whole becomes 4
    // and the result 0.4. Rounding works on the magnitude and copysign restores the sign, which is
    // why -0.35 gives -0.4 and not -0.3.
    const double x = v * scale;
    const double floor = std::floor(std::abs(x));
    const double frac = std::abs(x) - floor;
    const double whole = frac >= 0.5 - 1e-9 ? floor + 1 : floor;
    return std::copysign(whole, x) / scale;
}

// The clamp keeps the cast defined: converting a double beyond the range of int is undefined
// behaviour, and 2e9 still fits in 32 bits.
int toWhole(double v) { return int(roundHalfAway(std::clamp(v, -2e9, 2e9), 1)); }

} // namespace

// The five objects are held by reference and must outlive the model.
ColorPanelModel::ColorPanelModel(LibraryStore &store, Navigation &nav, PlayerModel &player, AppLog &log,
                                 GradeSession &grade, QObject *parent)
    : QObject(parent), m_store(store), m_nav(nav), m_player(player), m_log(log), m_grade(grade)
{
    // Qt runs connections in the order they were made, so one clip change gives headerChanged,
    // then clipChanged, then rawChanged. rawChanged belongs here because the RAW editor's neutrals
    // and ISO choices come from the clip's metadata, even when the settings themselves stay the
    // same.
    connect(&m_player, &PlayerModel::clipChanged, this, &ColorPanelModel::headerChanged);
    connect(&m_player, &PlayerModel::clipChanged, this, &ColorPanelModel::clipChanged);
    connect(&m_player, &PlayerModel::clipChanged, this, &ColorPanelModel::rawChanged);
    connect(&m_player, &PlayerModel::rawChanged, this, &ColorPanelModel::rawChanged);
    connect(&m_player, &PlayerModel::lookNameChanged, this, &ColorPanelModel::headerChanged);
    connect(&m_player, &PlayerModel::wipeChanged, this, &ColorPanelModel::headerChanged);
    connect(&m_nav, &Navigation::scopesShownChanged, this, &ColorPanelModel::headerChanged);
    connect(&m_grade, &GradeSession::rawChanged, this, &ColorPanelModel::rawChanged);
    connect(&m_grade, &GradeSession::editingLookIDChanged, this, &ColorPanelModel::looksChanged);
    connect(&m_store, &LibraryStore::libraryChanged, this, &ColorPanelModel::looksChanged);
    connect(&m_store, &LibraryStore::projectChanged, this, &ColorPanelModel::looksChanged);
    // A clip renamed or moved changes what the header and the editor show.
    connect(&m_store, &LibraryStore::libraryChanged, this, &ColorPanelModel::headerChanged);
    connect(&m_store, &LibraryStore::clipsChanged, this, &ColorPanelModel::rawChanged);
}

// ---- Header -----------------------------------------------------------------------

std::optional<ClipRef> ColorPanelModel::ref() const
{
    // None in two cases: the player has no clip, or the store finds no clip for the player's id.
    // Callers treat both as no clip shown.
    const std::optional<QUuid> id = m_player.clipIDValue();
    return id ? m_store.clipRef(*id) : std::nullopt;
}

QString ColorPanelModel::clipTitle() const
{
    const std::optional<ClipRef> shown = ref();
    return shown ? shown->clip.fileName : QStringLiteral("Aucun clip");
}

QString ColorPanelModel::lookTitle() const
{
    return m_player.lookNameValue().value_or(QStringLiteral("image d'origine"));
}

bool ColorPanelModel::wipeOn() const { return m_player.wipe(); }
bool ColorPanelModel::scopesOn() const { return m_nav.scopesShown(); }

void ColorPanelModel::toggleWipe()
{
    m_player.setWipe(!m_player.wipe());
    m_player.syncReference(true);
}

void ColorPanelModel::toggleScopes() { m_nav.setScopesShown(!m_nav.scopesShown()); }

void ColorPanelModel::loadFromClip() { m_grade.loadFromClip(); }

// ---- RAW --------------------------------------------------------------------------

bool ColorPanelModel::showsRawEditor() const { return m_player.isRaw() && ref().has_value(); }

std::optional<double> ColorPanelModel::shot(const Clip &clip, const QString &key)
{
    const auto found = clip.cameraMetadata.constFind(key);
    if (found == clip.cameraMetadata.constEnd())
        return std::nullopt;
    // Trimming comes before the cut at the first space; otherwise a leading blank would leave an
    // empty text. "5600 K" is read as 5600.
    QString text = Fmt::trimBlanks(*found);
    const qsizetype space = text.indexOf(QLatin1Char(' '));
    if (space >= 0)
        text.truncate(space);
    bool ok = false;
    // The C locale keeps the decimal point a point whatever the user's regional settings, since
    // metadata is not typed by the user.
    const double v = QLocale::c().toDouble(text, &ok);
    // A value whose fraction cannot be dropped into a whole number counts
    // as absent.
    if (!ok || !std::isfinite(v) || std::abs(v) >= double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return v;
}

// Drops the fraction towards zero, so 799.6 gives 799. The cast cannot overflow because shot() has
// already refused magnitudes at or above the largest int.
std::optional<int> ColorPanelModel::shotIso(const Clip &clip)
{
    const std::optional<double> iso = shot(clip, QStringLiteral("iso"));
    return iso ? std::optional<int>(int(std::trunc(*iso))) : std::nullopt;
}

// Falls back to 5600 when the clip carries no readable white balance, so the Kelvin field still
// has a neutral.
double ColorPanelModel::cameraKelvin(const Clip &clip)
{
    return shot(clip, QStringLiteral("white_balance_kelvin")).value_or(5600);
}

double ColorPanelModel::cameraTint(const Clip &clip) { return shot(clip, QStringLiteral("white_balance_tint")).value_or(0); }

const QList<int> &ColorPanelModel::defaultIsos()
{
    static const QList<int> isos{100,  125,  160,  200,  250,  320,  400,  500,  640,  800,  1000,
                                 1280, 1600, 2000, 2500, 3200, 4000, 5000, 6400, 8000, 12800};
    return isos;
}

QList<int> ColorPanelModel::isoChoices(const Clip &clip)
{
    QList<int> list;
    const QString text = clip.cameraMetadata.value(QStringLiteral("iso_list"));
    // Pieces that are not whole numbers are skipped one by one; the defaults step in only when
    // nothing at all could be read.
    for (const QString &piece : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = QLocale::c().toInt(piece, &ok);
        if (ok)
            list.append(v);
    }
    if (list.isEmpty())
        list = defaultIsos();
    // The camera's own order survives unless the shot value has to be added. A list "800 400" with
    // a shot ISO of 800 stays as it is, while a shot ISO of 640 turns it into 400, 640, 800.
    if (const std::optional<int> shotValue = shotIso(clip); shotValue && !list.contains(*shotValue)) {
        list.append(*shotValue);
        std::sort(list.begin(), list.end());
    }
    return list;
}

// Each value chosenIso can return has an item here, so the picker can always show its selection: 0
// matches "Caméra", the shot ISO is among the choices, and a foreign value gets its own entry.
QList<ColorPanelModel::IsoItem> ColorPanelModel::isoItems(const Clip &clip, const RawSettings &raw)
{
    QList<IsoItem> items;
    const std::optional<int> shotValue = shotIso(clip);
    if (!shotValue)
        items.append({QStringLiteral("Caméra"), 0});
    // Comparing an int with an empty optional is false, so no item is marked when the shot ISO is
    // unknown.
    for (int v : isoChoices(clip))
        items.append({QString::number(v) + (v == shotValue ? QStringLiteral(" (tourné)") : QString()), v});
    // Settings pasted from another camera may name a value this camera does
    // not list: it is shown as an item of its own.
    if (raw.iso && std::none_of(items.begin(), items.end(), [&](const IsoItem &i) { return i.value == *raw.iso; }))
        items.append({QString::number(*raw.iso), *raw.iso});
    return items;
}

int ColorPanelModel::chosenIso(const Clip &clip, const RawSettings &raw)
{
    if (raw.iso)
        return *raw.iso;
    return shotIso(clip).value_or(0);
}

// Choosing the camera's own value clears the setting instead of storing it, so the clip does not
// count as modified. With a shot ISO of 800, picking 1600 stores 1600 and picking 800 again
// empties the field.
RawSettings ColorPanelModel::choosingIso(const Clip &clip, RawSettings raw, int value)
{
    if (value == 0 || value == shotIso(clip))
        raw.iso.reset();
    else
        raw.iso = value;
    return raw;
}

// Stores the value even when it equals the camera's; only ISO and exposure can be cleared by their
// own control. Going back to the camera's Kelvin or tint as unset is done through asShot.
RawSettings ColorPanelModel::withKelvin(RawSettings raw, double value)
{
    raw.kelvin = toWhole(value);
    return raw;
}

RawSettings ColorPanelModel::withTint(RawSettings raw, double value)
{
    raw.tint = toWhole(value);
    return raw;
}

// An exposure within 0.005 of zero clears the setting; other values are kept to one decimal, so
// 1.26 becomes 1.3.
RawSettings ColorPanelModel::withExposure(RawSettings raw, double value)
{
    if (std::abs(value) < 0.005)
        raw.exposure.reset();
    else
        raw.exposure = roundHalfAway(value, 10);
    return raw;
}

// Tests whether a field is present, not what it holds: an optional containing 0 still counts as
// set.
bool ColorPanelModel::anySet(const RawSettings &raw) { return raw.iso || raw.kelvin || raw.tint || raw.exposure; }

QString ColorPanelModel::rawTitle(const Clip &clip)
{
    // The lower-cased extension alone decides: whatever is not in RED's list is titled Blackmagic,
    // so this is only meaningful for a clip already known to be RAW.
    const QString ext = QFileInfo(clip.relativePath).suffix().toLower();
    return RED::extensions().contains(ext) ? QStringLiteral("RAW · RED") : QStringLiteral("RAW · Blackmagic");
}

QString ColorPanelModel::statusLine(const RawSettings &raw)
{
    if (!anySet(raw))
        return QStringLiteral("Valeurs de la caméra. Repris par les proxys.");
    return QStringLiteral("Modifié : ") + raw.summary() + QStringLiteral(". Enregistré sur le plan.");
}

bool ColorPanelModel::decodesOnGPU() const { return m_player.rawUsesGPU(); }

QString ColorPanelModel::decodeBadge() const
{
    return decodesOnGPU() ? QStringLiteral("GPU") : QStringLiteral("Processeur");
}

QString ColorPanelModel::decodeHelp() const
{
    return decodesOnGPU() ? QStringLiteral("Décodage et développement sur la carte graphique")
                          : QStringLiteral("Décodage sur le processeur (carte graphique indisponible)");
}

const RawSettings &ColorPanelModel::raw() const { return m_grade.raw(); }

void ColorPanelModel::setRaw(const RawSettings &raw) { m_grade.setRaw(raw); }

// Needs the clip to know its shot ISO, so nothing happens when the player shows no clip of the
// production.
void ColorPanelModel::chooseIso(int value)
{
    if (const std::optional<ClipRef> shown = ref())
        setRaw(choosingIso(shown->clip, raw(), value));
}

// Empty settings mean the camera's values throughout, because the readers above fall back to the
// metadata for absent fields.
void ColorPanelModel::asShot() { setRaw(RawSettings{}); }

// The camera values are captured when the list is built, so it must be rebuilt for another clip.
// The settings themselves are read through raw() at each call, which lets a setter change its own
// field without undoing a later edit to another. The bindings hold this model's pointer and must
// not be called after it is gone.
QList<ColorPanelModel::RawField> ColorPanelModel::rawFields(const Clip &clip)
{
    using S = ParamField::Strip;
    const double kelvin = cameraKelvin(clip);
    const double tint = cameraTint(clip);
    return {
        {{QStringLiteral("Kelvin"), {2000, 10000}, kelvin, 10, 0, S::temp, 62},
         {[this, kelvin] { return raw().kelvin ? double(*raw().kelvin) : std::trunc(kelvin); },
          [this](double v) { setRaw(withKelvin(raw(), v)); }}},
        {{QStringLiteral("Teinte"), {-50, 50}, tint, 0.1, 0, S::tint, 62},
         {[this, tint] { return raw().tint ? double(*raw().tint) : std::trunc(tint); },
          [this](double v) { setRaw(withTint(raw(), v)); }}},
        {{QStringLiteral("Exposition"), {-4, 4}, 0, 0.01, 1, S::contrast, 62},
         {[this] { return raw().exposure.value_or(0); }, [this](double v) { setRaw(withExposure(raw(), v)); }}},
    };
}

// ---- Looks ------------------------------------------------------------------------

QList<Look> ColorPanelModel::looks() const { return m_store.project().looks; }

QString ColorPanelModel::libraryTitle() const { return QStringLiteral("Looks · %1").arg(looks().size()); }

std::optional<QUuid> ColorPanelModel::editingLookID() const { return m_grade.editingLookID(); }

// Returns a copy, which stays valid when a later edit replaces the list. An id that is no longer
// in the library gives none, and the callers below then do nothing.
std::optional<Look> ColorPanelModel::look(const QUuid &id) const
{
    for (const Look &l : looks())
        if (l.id == id)
            return l;
    return std::nullopt;
}

void ColorPanelModel::select(const QUuid &id)
{
    if (const std::optional<Look> l = look(id))
        m_grade.select(*l);
}

// A selection wins outright: the clip on the player is not added to it, even when it lies outside
// the selection.
IdSet ColorPanelModel::doubleClickTargets() const
{
    if (!m_nav.selectedClipIDs().isEmpty())
        return m_nav.selectedClipIDs();
    if (const std::optional<ClipRef> shown = ref())
        return {shown->id()};
    return {};
}

void ColorPanelModel::applyByDoubleClick(const QUuid &id)
{
    const std::optional<Look> l = look(id);
    const IdSet targets = doubleClickTargets();
    if (l && !targets.isEmpty())
        m_grade.applyLook(*l, targets);
}

void ColorPanelModel::applyToSelection(const QUuid &id)
{
    const std::optional<Look> l = look(id);
    if (l && !m_nav.selectedClipIDs().isEmpty())
        m_grade.applyLook(*l, m_nav.selectedClipIDs());
}

int ColorPanelModel::importLooks()
{
    const QStringList paths = Pick::files(QStringLiteral("Looks : .cdl, .ccc ou .cube"),
                                          {QStringLiteral("cdl"), QStringLiteral("ccc"), QStringLiteral("cc"),
                                           QStringLiteral("cube")});
    return importFiles(paths);
}

// Works on one copy of the project and stores it once after the loop, even when nothing was added.
// Files that cannot be opened are skipped without a message, and the count covers looks, not
// files: a .ccc with three corrections adds 3.
int ColorPanelModel::importFiles(const QStringList &paths)
{
    Project project = m_store.project();
    int count = 0;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString base = info.completeBaseName();
        // Only this extension takes the LUT path; any other file goes to the CDL parser. Importing
        // the same .cube twice lists its path once but creates two looks, each with its own id.
        if (info.suffix().toLower() == QLatin1String("cube")) {
            // The LUT file is read where the look is used, not here.
            if (!project.luts.contains(path))
                project.luts.append(path);
            Look look;
            look.id = QUuid::createUuid();
            look.name = base;
            look.cdl = CDL{};
            look.lutPath = path;
            look.created = clock().now();
            look.primaries = Primaries::identity();
            project.looks.append(look);
            ++count;
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<CDLCorrection> corrections = CDLParser::read(file.readAll());
        for (qsizetype n = 0; n < corrections.size(); ++n) {
            Look look;
            look.id = QUuid::createUuid();
            look.name = corrections[n].id;
            // Unnamed corrections take the file's name, numbered by position when there are
            // several. In "scene.ccc" with a named first correction and an unnamed second, the
            // second becomes "scene 2".
            if (look.name.isEmpty())
                look.name = corrections.size() >= 2 ? base + QLatin1Char(' ') + QString::number(n + 1) : base;
            look.cdl = corrections[n].cdl;
            look.lutPath.reset();
            look.created = clock().now();
            look.primaries = Primaries::identity();
            project.looks.append(look);
        }
        count += int(corrections.size());
    }
    m_store.setProject(project);
    if (count > 0)
        m_log.add(LogEntry::Level::ok, QString::number(count) + QStringLiteral(" look(s) importé(s)."),
                  QStringLiteral("Looks"));
    return count;
}

// The edit sees a copy and the whole project is written back afterwards, so a project change made
// inside the callback would be overwritten.
void ColorPanelModel::writeLooks(const std::function<void(QList<Look> &)> &edit)
{
    Project project = m_store.project();
    edit(project.looks);
    m_store.setProject(project);
}

// Starting on another look replaces any rename in progress and drops the name typed so far.
void ColorPanelModel::startRename(const QUuid &id)
{
    const std::optional<Look> l = look(id);
    if (!l)
        return;
    m_newName = l->name;
    m_renaming = id;
    Q_EMIT renamingChanged();
}

// A blank name leaves the look as it was but still ends rename mode. The name is stored as typed,
// since trimming serves only the blank test.
void ColorPanelModel::rename(const QUuid &id)
{
    const bool named = !Fmt::trimBlanks(m_newName).isEmpty();
    writeLooks([&](QList<Look> &list) {
        for (Look &l : list)
            if (l.id == id) {
                if (named)
                    l.name = m_newName;
                break;
            }
    });
    // Reset only after the last use of id, because renaming() hands out a reference and a caller
    // may pass the very id held in m_renaming.
    m_renaming.reset();
    Q_EMIT renamingChanged();
}

void ColorPanelModel::endRenaming()
{
    // Avoids a signal when there is nothing to leave. rename() keeps the typed name, so the first
    // call after a rename still clears it and signals once.
    if (!m_renaming && m_newName.isEmpty())
        return;
    m_renaming.reset();
    m_newName.clear();
    Q_EMIT renamingChanged();
}

// The copy keeps the grade, LUT path and creation time; only the id and name differ. Duplicating
// twice gives two looks with the same name, told apart by id.
void ColorPanelModel::duplicate(const QUuid &id)
{
    const std::optional<Look> l = look(id);
    if (!l)
        return;
    Look copy = *l;
    copy.id = QUuid::createUuid();
    copy.name = l->name + QStringLiteral(" copie");
    writeLooks([&](QList<Look> &list) { list.append(copy); });
}

// Takes out only the look: a LUT path listed in the project stays there. If the session was
// editing this look, its id is cleared so it does not point at a missing entry.
void ColorPanelModel::remove(const QUuid &id)
{
    writeLooks([&](QList<Look> &list) { list.removeIf([&](const Look &l) { return l.id == id; }); });
    if (m_grade.editingLookID() == id)
        m_grade.setEditingLookID(std::nullopt);
}

bool ColorPanelModel::exportCube(const QUuid &id)
{
    const std::optional<Look> l = look(id);
    // An uninstalled save callback must be caught here, since calling an empty std::function
    // throws.
    if (!l || !m_savePanel)
        return false;
    const std::optional<QString> path = m_savePanel(l->name + QStringLiteral(".cube"));
    if (!path || path->isEmpty())
        return false;
    return exportCubeTo(*l, *path);
}

// A LUT that fails to load does not fail the export: the cube is baked from the CDL and primaries
// alone and the result is still true. Only an error while writing gives false.
bool ColorPanelModel::exportCubeTo(const Look &look, const QString &path)
{
    std::optional<LUTCube> lut;
    if (look.lutPath) {
        try {
            lut = LUTCube::load(*look.lutPath);
        } catch (const LUTError &) {
            // Left out of the export without a word.
        }
    }
    const LUTCube cube = LookBaker::bake(look.cdl, look.primaries, lut, look.name, LookBaker::latticeSize);
    // Logged before the file is written, so the warning appears even when the export then fails.
    if (look.primaries.midDetail != 0)
        m_log.add(LogEntry::Level::warn, QStringLiteral("« ") + look.name
                                             + QStringLiteral(" » : Mid/Detail ne passe pas dans une LUT, il n'est "
                                                              "pas dans le .cube."));
    try {
        LookBaker::writeCube(cube, look.name, path);
    } catch (const LUTError &error) {
        m_log.add(LogEntry::Level::error, QStringLiteral("Export .cube impossible : ") + error.message());
        return false;
    }
    return true;
}

// Goes straight into rename mode on the new look, with the name the session gave it already in the
// field.
void ColorPanelModel::saveAsLook()
{
    const Look saved = m_grade.saveAsLook();
    m_newName = saved.name;
    m_renaming = saved.id;
    Q_EMIT renamingChanged();
}

// The session may hold the id of a look that has left the library, so the id is checked against
// the list. updateLook applies the same test, which keeps the label and the action in step.
std::optional<QString> ColorPanelModel::updatingLookName() const
{
    const std::optional<QUuid> id = m_grade.editingLookID();
    if (!id)
        return std::nullopt;
    const std::optional<Look> l = look(*id);
    if (!l)
        return std::nullopt;
    return l->name;
}

std::optional<QString> ColorPanelModel::updateLabel() const
{
    const std::optional<QString> name = updatingLookName();
    if (!name)
        return std::nullopt;
    return QStringLiteral("Mettre à jour « ") + *name + QStringLiteral(" »");
}

QString ColorPanelModel::updateLabel(const QString &lookName, const QFontMetrics &metrics, int width)
{
    return shortenedName(QStringLiteral("Mettre à jour « "), lookName, QStringLiteral(" »"), metrics, width);
}

void ColorPanelModel::updateLook()
{
    const std::optional<QUuid> id = m_grade.editingLookID();
    if (id && look(*id))
        m_grade.updateLook(*id);
}

} // namespace ravesk
