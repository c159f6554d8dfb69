/*
 * Holds the grade being edited and carries it between the player, the library and the clips. An
 * edit changes the fields through setters that signal real changes, then preview() shows it and
 * restarts a single-shot timer whose end stores it through applyEdit(). The pending clip's
 * identifier, kept beside the timer, ties a delayed commit to the clip it was made on. Storing
 * splits the edit into a look reference plus the differences from that look. Pipettes and
 * automatic balance wait for an ungraded frame, solve for gain or lift, and then go through the
 * same preview and commit path.
 */
#include "media/GradeSession.h"

#include "media/ClipActions.h"
#include "media/ColourMath.h"
#include "media/RED.h"
#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"

#include <QFileInfo>
#include <QPointer>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ravesk {

namespace {

// Settings with no value set are passed on as no settings at all: applyEdit() and setRaw() both
// use this test to choose between a value and an empty optional.
bool anySet(const RawSettings &raw)
{
    return raw.iso || raw.kelvin || raw.tint || raw.exposure;
}

bool isNeutral(const Primaries &primaries)
{
    return primaries == Primaries::identity();
}

// Blackmagic RAW, RED and everything else are three kinds.
bool sameRawKind(const Clip &a, const Clip &b)
{
    // Suffixes are lowercased so that "A.BRAW" and "b.braw" match. A .braw clip against a .mov one
    // fails the first comparison below; two clips that are neither kind pass both, as false equals
    // false.
    const QString ea = QFileInfo(a.relativePath).suffix().toLower();
    const QString eb = QFileInfo(b.relativePath).suffix().toLower();
    const QString braw = QStringLiteral("braw");
    return (ea == braw) == (eb == braw) && RED::extensions().contains(ea) == RED::extensions().contains(eb);
}

// Stores the value; true when it changed.
template<typename T>
bool assign(T &field, const T &value)
{
    // The setters emit their signal on true, so a listener that writes the same value back does
    // not set off another round of signals.
    if (field == value)
        return false;
    field = value;
    return true;
}

double clamp01(double v)
{
    // NaN needs its own test: it compares false with both bounds, so std::clamp would hand it back
    // unchanged.
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

// The stored values of an image as floating-point red, green, blue, alpha,
// The picture as floats: integer formats map to 0…1, floating-point formats
// keep their range.
QImage asFloats(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGBA32FPx4);
}

} // namespace

GradeSession::GradeSession(LibraryStore &store, PlayerModel &player, Navigation &nav, AppLog &log, QObject *parent)
    : QObject(parent), m_store(store), m_player(player), m_nav(nav), m_log(log)
{
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(defaultCommitDelayMs);
    connect(&m_commitTimer, &QTimer::timeout, this, &GradeSession::commitNow);
    // The edit waiting for the clip on screen is stored before another clip
    // takes its place.
    connect(&m_player, &PlayerModel::clipAboutToChange, this, &GradeSession::flush);

    // The callback is stored in the player and is not removed by the destructor, so it checks a
    // weak pointer before reaching the session.
    QPointer<GradeSession> self(this);
    m_player.onPick = [self](PlayerModel::PickTarget target, double x, double y) {
        if (self)
            self->pick(target, x, y);
    };
}

GradeSession::~GradeSession() = default;

// ---- The edit -----------------------------------------------------------------

void GradeSession::setCdl(const CDL &cdl)
{
    if (assign(m_cdl, cdl))
        Q_EMIT cdlChanged();
}

void GradeSession::setPrimaries(const Primaries &primaries)
{
    if (assign(m_primaries, primaries))
        Q_EMIT primariesChanged();
}

void GradeSession::setLutPath(const std::optional<QString> &path)
{
    if (assign(m_lutPath, path))
        Q_EMIT lutPathChanged();
}

void GradeSession::setRawValue(const RawSettings &raw)
{
    if (assign(m_raw, raw))
        Q_EMIT rawChanged();
}

void GradeSession::setEditingLookID(const std::optional<QUuid> &id)
{
    if (assign(m_editingLookID, id))
        Q_EMIT editingLookIDChanged();
}

std::optional<ClipRef> GradeSession::ref() const
{
    const std::optional<QUuid> id = m_player.clipIDValue();
    if (!id)
        return std::nullopt;
    return m_store.clipRef(*id);
}

// ---- Loading and previewing ---------------------------------------------------

void GradeSession::loadFromClip()
{
    const std::optional<ClipRef> shown = ref();
    if (!shown)
        return;
    const std::optional<Look> look = m_store.look(shown->clip);
    setCdl(look ? look->cdl : CDL{});
    setPrimaries(look ? look->primaries : Primaries::identity());
    setLutPath(look ? look->lutPath : std::nullopt);
    // The values above come from the effective look, but the identifier is the clip's own.
    // applyEdit() needs it to compare the edit with the production look and store just the
    // differences.
    setEditingLookID(shown->clip.lookID);
    setRawValue(shown->clip.raw.value_or(RawSettings{}));
}

void GradeSession::select(const Look &look)
{
    setEditingLookID(look.id);
    setCdl(look.cdl);
    setPrimaries(look.primaries);
    setLutPath(look.lutPath);
    preview();
}

void GradeSession::preview()
{
    if (!m_player.url())
        return;
    m_player.preview(m_cdl, m_primaries, m_lutPath);
    scheduleCommit();
}

// ---- The delayed commit -------------------------------------------------------

void GradeSession::scheduleCommit()
{
    const std::optional<QUuid> shown = m_player.clipIDValue();
    if (!shown)
        return;
    // Starting a running timer restarts it, so a burst of changes gives one commit. With a 400 ms
    // delay, changes at 0, 300 and 600 ms are stored at 1000 ms.
    m_pendingClipID = shown;
    m_commitTimer.start();
}

void GradeSession::commitNow()
{
    m_commitTimer.stop();
    // The pending identifier is taken and cleared before storing, so a flush() that arrives while
    // the edit is being stored finds nothing to do.
    const std::optional<QUuid> clipID = std::exchange(m_pendingClipID, std::nullopt);
    // Only on the clip the changes were made on.
    if (clipID && m_player.clipIDValue() == clipID)
        applyEdit({*clipID}, true);
}

void GradeSession::flush()
{
    if (m_pendingClipID)
        commitNow();
}

// ---- Storing ------------------------------------------------------------------

void GradeSession::applyEdit(const IdSet &clipIDs, bool quiet)
{
    // Returning here also matters for the library: further down, lutLookID() may append a look to
    // the production, which an empty set of clips must not cause.
    if (clipIDs.isEmpty())
        return;

    // A look deleted from the production counts as no look.
    std::optional<Look> edited;
    if (m_editingLookID) {
        const Project project = m_store.project();
        for (const Look &look : project.looks)
            if (look.id == *m_editingLookID) {
                edited = look;
                break;
            }
    }

    // A clip gets its LUT through its look, so a changed LUT means another look. If the edited
    // look carries a.cube and the edit now uses b.cube, the clips move to the look that holds
    // b.cube alone. lutLookID() runs only in that branch, or with no edited look, so no look is
    // created needlessly.
    const std::optional<QUuid> lookID = edited && edited->lutPath == m_lutPath ? std::optional<QUuid>(edited->id)
                                                                                : lutLookID();
    std::optional<CDL> cdl;
    std::optional<Primaries> primaries;
    if (edited) {
        // An override is left empty where the look already gives the value. With the same LUT and
        // only the CDL changed, cdl is stored and primaries stay empty. With another LUT both are
        // stored, even when neutral.
        const bool sameLut = edited->lutPath == m_lutPath;
        if (!(sameLut && edited->cdl == m_cdl))
            cdl = m_cdl;
        if (!(sameLut && edited->primaries == m_primaries))
            primaries = m_primaries;
    } else {
        if (!isIdentity(m_cdl))
            cdl = m_cdl;
        if (!isNeutral(m_primaries))
            primaries = m_primaries;
    }

    // RAW settings follow the RAW clip on screen, onto clips of its kind;
    // without a RAW clip on screen no clip's RAW settings change.
    std::optional<Clip> rawReference;
    // Stays empty when the editor has no RAW value set; the update below then clears the RAW
    // settings of clips of the same kind.
    std::optional<RawSettings> raw;
    if (m_player.isRaw()) {
        if (const std::optional<ClipRef> shown = ref())
            rawReference = shown->clip;
        if (anySet(m_raw))
            raw = m_raw;
    }

    // Empty optionals are assigned as well, which removes overrides left by an earlier grade. The
    // lambda captures locals by reference, so it must not be kept beyond this call.
    ClipActions(m_store, m_nav, m_player).update(clipIDs, [&](Clip &clip) {
        clip.lookID = lookID;
        clip.cdl = cdl;
        clip.primaries = primaries;
        if (rawReference && sameRawKind(clip, *rawReference))
            clip.raw = raw;
    });

    if (!quiet) {
        refreshPlayer();
        m_log.add(LogEntry::Level::info,
                  QStringLiteral("Étalonnage appliqué à %1 plan(s).").arg(clipIDs.size()),
                  QStringLiteral("Étalonnage"));
    }
}

// Looks for an existing match before creating one, so repeated commits with the same LUT reuse a
// single look. The match is on LUT path and neutral values, not on the name: a look renamed by the
// user still serves.
std::optional<QUuid> GradeSession::lutLookID()
{
    if (!m_lutPath)
        return std::nullopt;
    Project project = m_store.project();
    for (const Look &look : project.looks)
        if (look.lutPath == m_lutPath && isIdentity(look.cdl) && isNeutral(look.primaries))
            return look.id;

    Look look;
    look.id = QUuid::createUuid();
    // Only the last suffix is dropped: "film.v2.cube" gives "film.v2".
    look.name = QFileInfo(*m_lutPath).completeBaseName();
    look.cdl = CDL{};
    look.lutPath = m_lutPath;
    look.created = clock().now();
    look.primaries = Primaries::identity();
    project.looks.append(look);
    m_store.setProject(project);
    return look.id;
}

void GradeSession::refreshPlayer()
{
    // The clip is read from the library again, so callers must have stored their change before
    // coming here.
    const std::optional<ClipRef> shown = ref();
    if (!shown)
        return;
    m_player.setLook(m_store.look(shown->clip), true);
}

// ---- Looks ----------------------------------------------------------------------

Look GradeSession::saveAsLook()
{
    Project project = m_store.project();
    QString name;
    if (const std::optional<ClipRef> shown = ref()) {
        QStringList parts;
        // Scene "12" and shot "3" give "Look 12_3", and a scene alone gives "Look 12". With
        // neither, the name is numbered from the count of looks: the fifth becomes "Look 5".
        for (const QString &part : {shown->clip.scene, shown->clip.shot})
            if (!part.isEmpty())
                parts.append(part);
        if (!parts.isEmpty())
            name = QStringLiteral("Look ") + parts.join(QLatin1Char('_'));
    }
    if (name.isEmpty())
        name = QStringLiteral("Look %1").arg(project.looks.size() + 1);

    Look look;
    look.id = QUuid::createUuid();
    look.name = name;
    look.cdl = m_cdl;
    look.lutPath = m_lutPath;
    look.primaries = m_primaries;
    look.created = clock().now();
    project.looks.append(look);
    m_store.setProject(project);
    // Set after the project is stored, so listeners can already find the look. From here on
    // applyEdit() sees an edit equal to its look and stores no overrides until something changes.
    setEditingLookID(look.id);
    return look;
}

void GradeSession::updateLook(const QUuid &lookID)
{
    Project project = m_store.project();
    for (Look &look : project.looks)
        if (look.id == lookID) {
            look.cdl = m_cdl;
            look.primaries = m_primaries;
            look.lutPath = m_lutPath;
            break;
        }
    // An unknown identifier leaves the looks as they were, but the project is still stored. The
    // refresh comes after it because the clip on screen may use this look.
    m_store.setProject(project);
    refreshPlayer();
}

void GradeSession::applyLook(const Look &look, const IdSet &clipIDs)
{
    // The clips' own CDL and primaries are removed so that the look's values show; their RAW
    // settings are left alone.
    ClipActions(m_store, m_nav, m_player).update(clipIDs, [&](Clip &clip) {
        clip.lookID = look.id;
        clip.cdl.reset();
        clip.primaries.reset();
    });
    refreshPlayer();
}

// ---- Clipboard and strip --------------------------------------------------------

void GradeSession::copyGrade()
{
    m_clipboard = Clipboard{m_cdl, m_primaries, m_lutPath};
    Q_EMIT clipboardChanged();
    m_log.add(LogEntry::Level::info, QStringLiteral("Étalonnage copié."), QStringLiteral("Copié"));
}

void GradeSession::pasteGrade(const IdSet &clipIDs)
{
    if (!m_clipboard)
        return;
    IdSet targets = clipIDs;
    if (targets.isEmpty())
        if (const std::optional<ClipRef> shown = ref())
            targets.insert(shown->id());
    // Worked from a copy, because the setters below emit signals and a listener that copies a
    // grade would replace the clipboard midway.
    const Clipboard pasted = *m_clipboard;
    setCdl(pasted.cdl);
    setPrimaries(pasted.primaries);
    setLutPath(pasted.lutPath);
    // With no edited look, applyEdit() finds or creates the look for the pasted LUT and stores any
    // CDL and primaries that are not neutral as overrides.
    setEditingLookID(std::nullopt);
    applyEdit(targets, false);
}

void GradeSession::step(int offset)
{
    if (m_order.isEmpty())
        return;
    const std::optional<QUuid> shown = m_player.clipIDValue();
    // A clip outside the strip counts as just before its start when stepping forward and just past
    // its end when stepping back. With five clips, +1 gives -1 + 1 = 0, the first, and -1 gives 5
    // - 1 = 4, the last.
    qsizetype position = shown ? m_order.indexOf(*shown) : -1;
    if (position < 0)
        position = offset <= 0 ? m_order.size() : -1;
    const qsizetype target = position + offset;
    if (target < 0 || target >= m_order.size())
        return;
    // Opening another clip stores the edit pending for this one first (the
    // player announces the change).
    ClipActions(m_store, m_nav, m_player).open(m_order.at(target));
    // Must follow open(): the flush made during the change of clip stores the values still in the
    // editor, which belong to the previous clip.
    loadFromClip();
}

void GradeSession::setRaw(const RawSettings &settings)
{
    setRawValue(settings);
    m_player.setRawSettings(anySet(settings) ? std::optional<RawSettings>(settings) : std::nullopt);
    // The RAW frame on screen is developed again; the look stays.
    if (m_player.isRaw())
        m_player.renderBRAW(m_player.brawIndex());
    scheduleCommit();
}

// ---- Pipettes and automatic balance ---------------------------------------------

void GradeSession::startPick(PlayerModel::PickTarget target)
{
    if (m_player.picker() == target)
        m_player.setPicker(std::nullopt);
    else
        m_player.setPicker(target);
}

std::array<double, 3> GradeSession::balanced(const std::array<double, 3> &colour) const
{
    // The CDL comes first, then the white balance. Lift and gain are left out because pick() and
    // autoBalance() solve for them from this result.
    const Colour c = apply(m_cdl, Colour{colour[0], colour[1], colour[2]});
    return whiteBalance(m_primaries, {c.red, c.green, c.blue});
}

void GradeSession::withSourceImage(std::function<void(const QImage &image, bool sameClip)> use)
{
    // Counted up once per request and down once in deliver, so each path below must deliver
    // exactly once, with a null image if need be; otherwise sampling() would stay true.
    ++m_sampling;
    const std::optional<QUuid> clipID = m_player.clipIDValue();
    QPointer<GradeSession> self(this);
    auto deliver = [self, clipID, use](const QImage &image) {
        if (!self)
            return;
        --self->m_sampling;
        use(image, self->m_player.clipIDValue() == clipID);
    };

    const QImage now = m_player.sourceImage();
    // Without a clip, or after an error, no frame will come, so the null image is delivered at
    // once and the caller reports it.
    if (!now.isNull() || !m_player.hasClip() || !m_player.errorMessage().isEmpty()) {
        // Handed over from the event loop, like a frame that takes time.
        QTimer::singleShot(0, this, [deliver, now] { deliver(now); });
        return;
    }
    // The clip's first frame is still being decoded: wait for it, for an
    // error, or for another clip.
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    // The connections hold copies of this lambda made before the list is complete, hence the
    // shared list. Whichever signal ends the wait first disconnects all three, so the image is
    // handed over once.
    auto check = [this, deliver, clipID, connections] {
        const QImage image = m_player.sourceImage();
        if (image.isNull() && m_player.errorMessage().isEmpty() && m_player.clipIDValue() == clipID)
            return;
        for (const QMetaObject::Connection &c : *connections)
            disconnect(c);
        connections->clear();
        deliver(image);
    };
    connections->append(connect(&m_player, &PlayerModel::frameChanged, this, check));
    connections->append(connect(&m_player, &PlayerModel::errorChanged, this, check));
    connections->append(connect(&m_player, &PlayerModel::clipChanged, this, check));
}

void GradeSession::pick(PlayerModel::PickTarget target, double x, double y)
{
    withSourceImage([this, target, x, y](const QImage &image, bool sameClip) {
        // The user moved on: the frame is another clip's.
        if (!sameClip)
            return;
        const std::optional<std::array<double, 3>> mean =
            image.isNull() ? std::nullopt : average(image, QPointF(x, y));
        if (!mean) {
            m_log.add(LogEntry::Level::warn, QStringLiteral("Pipette : image indisponible."));
            return;
        }
        const std::array<double, 3> s = balanced(*mean);
        Primaries p = m_primaries;
        // lumMix is a percentage: w is the share of the master values (index 0) that is added to
        // the channels (1 to 3).
        const double w = p.lumMix / 100;
        for (int c = 1; c <= 3; ++c) {
            const double sc = s[c - 1];
            if (target == PlayerModel::PickTarget::white) {
                // Finds the channel gain that brings the lifted sample to 1. With neutral master
                // values and no lift, a sample of 0.8 gives 1 / 0.8 = 1.25. The floors avoid
                // dividing by almost nothing, and the result stops at 4: a sample of 0.1 would ask
                // for 10.
                const double lift = w * p.lift[0] + p.lift[c];
                const double v = lift + (1 - lift) * sc;
                const double gain = w * (p.gain[0] - 1) + 1;
                p.gain[c] = std::min(1 / std::max(v, 0.02) / std::max(gain, 0.05), 4.0);
            } else {
                // Solves lift + (1 - lift) × sc = 0 for the lift, then takes off the master's
                // share. A sample of 0.2 gives -0.2 / 0.8 = -0.25, and indeed -0.25 + 1.25 × 0.2 =
                // 0.
                p.lift[c] = std::clamp(-sc / std::max(1 - sc, 0.02) - w * p.lift[0], -1.0, 1.0);
            }
        }
        setPrimaries(p);
        preview();
    });
}

void GradeSession::autoBalance()
{
    withSourceImage([this](const QImage &image, bool sameClip) {
        if (!sameClip)
            return;
        const std::optional<std::array<double, 3>> mean = image.isNull() ? std::nullopt : average(image);
        if (!mean) {
            m_log.add(LogEntry::Level::warn, QStringLiteral("Équilibre automatique : image indisponible."));
            return;
        }
        const std::array<double, 3> s = balanced(*mean);
        Primaries p = m_primaries;
        const double w = p.lumMix / 100;
        std::array<double, 3> q{};
        for (int c = 1; c <= 3; ++c) {
            const double lift = w * p.lift[0] + p.lift[c];
            // The sample after lift, before gain. The floor keeps the division by q below finite
            // for a black channel.
            q[c - 1] = std::max(lift + s[c - 1] * (1 - lift), 0.01);
        }
        // Each channel is brought to the mean of the three, which keeps the overall level. With q
        // of 0.5, 0.4 and 0.3 the mean is 0.4, so the gains are 0.8, 1 and about 1.33. The master
        // gain is divided out because it applies on top of them.
        const double m = (q[0] + q[1] + q[2]) / 3;
        const double gain = std::max(w * (p.gain[0] - 1) + 1, 0.05);
        for (int c = 1; c <= 3; ++c) {
            const double g = std::min(m / q[c - 1] / gain, 4.0);
            p.gain[c] = std::isnan(g) || g < 0 ? 0.0 : g;
        }
        setPrimaries(p);
        preview();
    });
}

std::optional<std::array<double, 3>> GradeSession::average(const QImage &image, const std::optional<QPointF> &around)
{
    if (image.isNull())
        return std::nullopt;
    const double w = image.width();
    const double h = image.height();
    QRectF area(0, 0, w, h);
    if (around) {
        // Centred where the user clicked: the image's rows run from the top.
        const double side = std::max(std::min(w, h) * 0.012, 4.0);
        // A 1920 × 1080 frame gives a side of 12.96 pixels. A click in the very corner keeps just
        // the quarter of the square that lies inside the image.
        area = QRectF(w * around->x() - side / 2, h * around->y() - side / 2, side, side) & QRectF(0, 0, w, h);
    }
    // Written as a negated test so that NaN sizes are refused too, as is a point so far outside
    // that nothing overlaps.
    if (!(area.width() > 0 && area.height() > 0))
        return std::nullopt;

    // Pixels partly inside the area count for the share they have in it.
    const int x0 = int(std::floor(area.left()));
    const int y0 = int(std::floor(area.top()));
    const int x1 = std::min(int(std::ceil(area.right())), image.width());
    const int y1 = std::min(int(std::ceil(area.bottom())), image.height());
    // Cropping before converting spares a pipette the conversion of the whole frame. From here on,
    // pixel positions are relative to x0 and y0.
    const QImage pixels = asFloats(image.copy(x0, y0, x1 - x0, y1 - y0));
    if (pixels.isNull())
        return std::nullopt;
    double sum[3] = {0, 0, 0};
    double weight = 0;
    for (int y = y0; y < y1; ++y) {
        // The height of the row that lies in the area. For an area from 2.25 to 5.5, row 2 counts
        // 0.75, rows 3 and 4 count 1, and row 5 counts 0.5.
        const double wy = std::min<double>(y + 1, area.bottom()) - std::max<double>(y, area.top());
        if (wy <= 0)
            continue;
        const float *line = reinterpret_cast<const float *>(pixels.constScanLine(y - y0));
        for (int x = x0; x < x1; ++x) {
            const double wx = std::min<double>(x + 1, area.right()) - std::max<double>(x, area.left());
            if (wx <= 0)
                continue;
            const float *px = line + 4 * (x - x0);
            const double k = wx * wy;
            for (int c = 0; c < 3; ++c)
                sum[c] += k * (std::isnan(px[c]) ? 0.0 : double(px[c]));
            // A NaN sample adds 0 to the sum but keeps its weight, so it darkens the mean instead
            // of spoiling it.
            weight += k;
        }
    }
    if (!(weight > 0))
        return std::nullopt;
    // Clamped after averaging, so floating-point values above 1 count in full: 1.6 and 0.2 with
    // equal weight give 0.9, not 0.6.
    return std::array<double, 3>{clamp01(sum[0] / weight), clamp01(sum[1] / weight), clamp01(sum[2] / weight)};
}

} // namespace ravesk
