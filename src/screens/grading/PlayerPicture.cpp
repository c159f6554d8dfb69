/*
 * Paints the frame held by the player model with everything laid over it, and turns mouse input
 * into wipe moves and colour picks. Signals from the player, the navigation state and the library
 * end in update(), and paintEvent() reads their values afresh, so no picture or text is cached
 * here. Geometry, wording and the choice between picture and notice come from PlayerRules, and the
 * mouse handlers call the same functions as the painting, so that a hit test agrees with the
 * screen. A press on the wipe bar arms a drag, moves carry it on and a release ends it; a pick is
 * settled on release.
 */
#include "screens/grading/PlayerPicture.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/VN.h"
#include "media/PlayerModel.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/grading/PlayerRules.h"
#include "screens/grading/PlayerSurface.h"
#include "screens/grading/PlayerTransport.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ravesk {

namespace {

// A text on a black chip: `inset` around the text, drawn at `topLeft`.
QRectF chip(QPainter &p, const QPointF &topLeft, const QString &text, const QFont &font, const QColor &color,
            QSizeF inset, double opacity, bool draw = true)
{
    const QFontMetricsF fm(font);
    const QSizeF size(fm.horizontalAdvance(text) + 2 * inset.width(), fm.height() + 2 * inset.height());
    const QRectF box(topLeft, size);
    if (draw) {
        p.fillRect(box, VN::withAlpha(VN::black, opacity));
        p.setFont(font);
        p.setPen(color);
        p.drawText(box, Qt::AlignCenter, text);
    }
    return box;
}

// Must keep the formula of chip(): callers measure here to right-align or centre a chip before
// drawing it, and a difference would shift it off its edge. With an inset of 6 by 2, a text 50
// wide and 14 high gives 62 by 18.
QSizeF chipSize(const QString &text, const QFont &font, QSizeF inset)
{
    const QFontMetricsF fm(font);
    return {fm.horizontalAdvance(text) + 2 * inset.width(), fm.height() + 2 * inset.height()};
}

constexpr double handleGrab = 8;    // pixels either side of the wipe bar
constexpr double noticeMargin = 24; // the notice's text keeps this far from the sides
// Shared by noticeBox(), which measures, and paintNotice(), which draws: with other flags the
// lines would wrap differently from the measured ones and could overrun the box.
constexpr int noticeFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

} // namespace

PlayerPicture::PlayerPicture(LibraryStore &store, Navigation &nav, PlayerModel &player,
                             std::function<void()> openViewer, QWidget *parent)
    : QWidget(parent), m_store(store), m_nav(nav), m_player(player)
{
    setObjectName(QStringLiteral("picture"));
    setAccessibleName(QStringLiteral("Image"));
    // Qt then skips erasing the background, so paintEvent() has to cover every pixel; its black
    // fill does.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // Moves arrive only while a button is held, which is all the wipe drag needs.
    setMouseTracking(false);
    setMinimumSize(200, 120);
    // Built before the signals are connected, because followPicker(), placeTransport() and
    // noticeBox() use the bar without a null check.
    m_transport = new PlayerTransport(player, nav, std::move(openViewer), this);

    // Only set up here, not started: paintEvent() hands the timer to PlayerSurface::paint(). While
    // it runs it asks for 20 repaints a second.
    m_waiting.setInterval(50);
    connect(&m_waiting, &QTimer::timeout, this, qOverload<>(&QWidget::update));

    auto repaint = [this] { update(); };
    // Screen readers are told what the picture says in place of a picture.
    auto describe = [this] {
        const QString said = PlayerRules::pictureText(m_player.hasClip(), m_player.isRaw(), current(),
                                                      m_player.errorMessage());
        // The text is written only when it differs, as the library signals also come for changes
        // that leave it alone. The repaint below is asked for either way, since the picture can
        // change under the same text.
        if (said != accessibleDescription())
            setAccessibleDescription(said);
        update();
    };
    connect(&m_player, &PlayerModel::frameChanged, this, repaint);
    connect(&m_player, &PlayerModel::clipChanged, this, describe);
    connect(&m_player, &PlayerModel::rawChanged, this, describe);
    connect(&m_player, &PlayerModel::lookNameChanged, this, repaint);
    connect(&m_player, &PlayerModel::wipeChanged, this, repaint);
    connect(&m_player, &PlayerModel::wipePositionChanged, this, repaint);
    connect(&m_player, &PlayerModel::errorChanged, this, describe);
    connect(&m_player, &PlayerModel::pickerChanged, this, &PlayerPicture::followPicker);
    // The burn-in's timecode is the frame's: each frame repaints it along
    // with the picture, and on the media path the published time needs no
    // repaint of its own. On the RAW path the time goes on over the frames a
    // busy decoder skips.
    connect(&m_player, &PlayerModel::secondsChanged, this, [this] {
        if (m_player.isRaw() && m_nav.burnIn())
            update();
    });
    connect(&m_nav, &Navigation::frameLineChanged, this, repaint);
    connect(&m_nav, &Navigation::safeAreaChanged, this, repaint);
    connect(&m_nav, &Navigation::frameMatteChanged, this, repaint);
    connect(&m_nav, &Navigation::burnInChanged, this, repaint);
    connect(&m_store, &LibraryStore::libraryChanged, this, describe);
    connect(&m_store, &LibraryStore::clipsChanged, this, describe);
    // The signals tell only of later changes; this sets the text for the state found at
    // construction.
    describe();
}

// Looks the record up by the player's id on each call, so the next paint sees an edit in the
// library. It can be none while the player still has a clip, which is why hasClip() is passed
// along with the record to PlayerRules.
std::optional<Clip> PlayerPicture::current() const
{
    const std::optional<QUuid> id = m_player.clipIDValue();
    if (!id)
        return std::nullopt;
    const std::optional<ClipRef> ref = m_store.clipRef(*id);
    if (!ref)
        return std::nullopt;
    return ref->clip;
}

// Must give the same rectangle as the one paintEvent() works out from its own record, or the wipe
// bar and the pipette would answer beside what is drawn. Without a record or its dimensions,
// PlayerRules falls back to 1920 by 1080.
QRectF PlayerPicture::pictureRect() const
{
    const std::optional<Clip> clip = current();
    return PlayerRules::pictureRect(QSizeF(size()), clip ? clip->width : std::nullopt,
                                    clip ? clip->height : std::nullopt);
}

PlayerRules::PictureContent PlayerPicture::content(const std::optional<Clip> &clip) const
{
    return PlayerRules::pictureContent(m_player.hasClip(), m_player.isRaw(), clip, m_player.errorMessage());
}

// An armed pipette counts only while the player has a clip; the hint and the release handler both
// ask here rather than reading picker() alone.
bool PlayerPicture::picking() const
{
    return m_player.picker().has_value() && m_player.hasClip();
}

void PlayerPicture::followPicker()
{
    // unsetCursor() gives the parent's cursor back instead of forcing an arrow.
    if (picking())
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
    // The pipette layer lies over the transport bar too.
    m_transport->setAttribute(Qt::WA_TransparentForMouseEvents, picking());
    update();
}

void PlayerPicture::paintEvent(QPaintEvent *)
{
    // The order of the calls is the stacking order: black ground, current frame, reference, wipe
    // bar, overlays, then the pipette hint on top.
    QPainter p(this);
    const QRectF area = rect();
    p.fillRect(area, Qt::black);
    const std::optional<Clip> clip = current();
    const PlayerRules::PictureContent shown = content(clip);
    if (shown != PlayerRules::PictureContent::picture) {
        // This path returns before PlayerSurface is given the timer, so a timer left running would
        // go on repainting a still notice.
        m_waiting.stop();
        const QString said = PlayerRules::pictureText(m_player.hasClip(), m_player.isRaw(), clip, m_player.errorMessage());
        if (shown == PlayerRules::PictureContent::failure)
            paintNotice(p, PlayerRules::failureSymbol(), VN::amber, said, VN::text2);
        else
            paintNotice(p, PlayerRules::emptySymbol(clip), VN::text3, said, VN::text3);
        if (picking())
            paintHint(p);
        return;
    }
    // P, from the dimensions in the clip's record, places the wipe and the overlays; the frames
    // themselves go into `box`.
    const QRectF P = PlayerRules::pictureRect(area.size(), clip ? clip->width : std::nullopt,
                                              clip ? clip->height : std::nullopt);
    // The RAW frames fit in the clip's picture rectangle; the decoded ones
    // fit in the whole area by their own aspect, as a video view does.
    const QRectF box = m_player.isRaw() ? P : area;
    PlayerSurface::paint(p, m_player.currentFrame(), m_player.isRaw(), box, m_waiting);
    if (m_player.wipe()) {
        // The current frame already fills both sides; the reference is drawn over it on the left
        // of the bar. While there is no reference, the bar still shows, with the current frame on
        // either side.
        const QImage reference = m_player.referenceFrame();
        if (!reference.isNull()) {
            p.save();
            // Clips from the widget's left edge, not from P's, because the frame may reach beyond
            // P. With P starting at 100, 800 wide, and the wipe at 0.25, the clip runs from 0 to
            // 300. The restore() below lifts it, or the overlays would be cut too.
            p.setClipRect(QRectF(0, 0, PlayerRules::wipeX(m_player.wipePosition(), P), area.height()));
            PlayerSurface::paintFrame(p, reference, box);
            p.restore();
        }
        paintWipe(p, P);
    }
    paintOverlays(p, P, clip);
    if (picking())
        paintHint(p);
}

void PlayerPicture::paintWipe(QPainter &p, const QRectF &P)
{
    const double x = PlayerRules::wipeX(m_player.wipePosition(), P);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The bar is 2 wide and centred on x. Its handle, 7 in radius, stays within the 8 pixels that
    // mousePressEvent() accepts on either side.
    p.fillRect(QRectF(x - 1, P.top(), 2, P.height()), VN::white);
    p.setPen(Qt::NoPen);
    p.setBrush(VN::white);
    p.drawEllipse(QPointF(x, P.center().y()), 7, 7);
    p.restore();
}

void PlayerPicture::paintOverlays(QPainter &p, const QRectF &P, const std::optional<Clip> &clip)
{
    paintFrameLines(p, P);
    if (m_nav.burnIn())
        paintBurnIn(p, P, clip);
    if (m_player.wipe()) {
        const QFont font = Fonts::text(10, QFont::Bold);
        const QSizeF inset(4, 4);
        const QString before = QStringLiteral("AVANT");
        const QString after = PlayerRules::afterLabel(m_player.lookNameValue());
        // The common centre line of both labels, set below the burn-in's names, which start 8
        // under the top of the picture.
        const double y = P.top() + 40;
        const QSizeF left = chipSize(before, font, inset);
        chip(p, QPointF(P.left(), y - left.height() / 2), before, font, VN::text, inset, 0.6);
        // On a narrow picture the look's name ends in "…" beside "AVANT".
        QString shown = PlayerRules::chipText(after, QFontMetricsF(font), P.width() - left.width() - 8 - 2 * inset.width());
        // chipText() gives nothing when the room is too small, but this side still needs a label,
        // so the bare word is drawn whatever its width.
        if (shown.isEmpty())
            shown = QStringLiteral("APRÈS");
        const QSizeF right = chipSize(shown, font, inset);
        chip(p, QPointF(P.right() - right.width(), y - right.height() / 2), shown, font, VN::text, inset, 0.6);
    }
}

void PlayerPicture::paintFrameLines(QPainter &p, const QRectF &P)
{
    // Without a ratio there is no safe zone and no matte either: both are derived from the frame
    // line's rectangle.
    const std::optional<double> ratio = PlayerRules::aspect(m_nav.frameLine());
    if (!ratio)
        return;
    const QRectF r = PlayerRules::frameLineRect(P, *ratio);
    p.save();
    QPen dashed(VN::withAlpha(VN::white, 0.75), 1, Qt::CustomDashLine, Qt::FlatCap);
    // Dashes count in pen widths; with a pen 1 wide that is 6 pixels drawn and 4 left out.
    dashed.setDashPattern({6, 4});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    if (m_nav.safeArea()) {
        p.setPen(QPen(VN::withAlpha(VN::white, 0.35), 1));
        p.drawRect(PlayerRules::safeRect(r));
    }
    // One path filled once, so that a spot covered by two bands is darkened once. The odd-even
    // rule would leave such a spot clear.
    QPainterPath matte;
    matte.setFillRule(Qt::WindingFill);
    for (const QRectF &band : PlayerRules::matteRects(P, r))
        if (band.width() > 0 && band.height() > 0)
            matte.addRect(band);
    p.fillPath(matte, VN::withAlpha(VN::black, m_nav.frameMatte()));
    p.restore();
}

void PlayerPicture::paintBurnIn(QPainter &p, const QRectF &P, const std::optional<Clip> &clip)
{
    const QRectF inner = P.adjusted(8, 8, -8, -8);
    p.save();
    const QFont nameFont = Fonts::mono(12);
    const QSizeF nameInset(6, 2);
    const QString name = clip ? clip->fileName : QString();
    chip(p, inner.topLeft(), name, nameFont, VN::white, nameInset, 0.7);
    if (const std::optional<QString> look = m_player.lookNameValue()) {
        // The look's name keeps to the right of the clip's name.
        const QFont lookFont = Fonts::text(11, QFont::Bold);
        // What is left for the letters: in 600 pixels, a name chip of 150 leaves 600 - 150 - 8 -
        // 12 = 430, the 8 being the gap and the 12 the look chip's own inset. If nothing readable
        // fits, the look's chip is left out.
        const double room = inner.width() - chipSize(name, nameFont, nameInset).width() - 8 - 2 * nameInset.width();
        const QString shown = PlayerRules::chipText(*look, QFontMetricsF(lookFont), room);
        if (!shown.isEmpty()) {
            const QSizeF size = chipSize(shown, lookFont, nameInset);
            chip(p, QPointF(inner.right() - size.width(), inner.top()), shown, lookFont, VN::amber, nameInset, 0.7);
        }
    }
    const QFont tcFont = Fonts::mono(14, QFont::DemiBold);
    const QSizeF tcInset(8, 2);
    const QString tc = PlayerTransport::timecode(m_player);
    const QSizeF size = chipSize(tc, tcFont, tcInset);
    // With the 8 already taken off `inner`, the chip ends 60 above the bottom of the picture: at
    // 540 when the picture ends at 600.
    chip(p, QPointF(inner.center().x() - size.width() / 2, inner.bottom() - 52 - size.height()), tc, tcFont,
         VN::white, tcInset, 0.7);
    p.restore();
}

QRectF PlayerPicture::noticeBox(const QString &text) const
{
    const QFontMetricsF fm(Fonts::text(12));
    // A long reason (a path) wraps inside the area rather than leaving it.
    const QRectF lines(noticeMargin, 0, std::max(1.0, width() - 2.0 * noticeMargin), 1000);
    const QRectF textBox = fm.boundingRect(lines, noticeFlags, text);
    // 28 for the symbol and 8 for the gap; paintNotice() starts the text at their sum, 36, so
    // these numbers change together.
    const double total = 28 + 8 + textBox.height();
    // Centred in the part of the area the transport bar leaves free above
    // it, so the bar never lies over the words; on an area too short for
    // both, from the top.
    const double free = m_transport->isVisibleTo(this) ? m_transport->y() - 8.0 : double(height());
    const double top = std::max(0.0, (free - total) / 2);
    return {lines.left(), top, lines.width(), total};
}

void PlayerPicture::paintNotice(QPainter &p, const QString &symbol, const QColor &symbolColour, const QString &text,
                                const QColor &textColour)
{
    const QRectF box = noticeBox(text);
    Icons::paint(p, QRectF(0, box.top(), width(), 28), symbol, symbolColour, 28);
    p.setFont(Fonts::text(12));
    p.setPen(textColour);
    p.drawText(QRectF(box.left(), box.top() + 36, box.width(), box.height() - 36), noticeFlags, text);
}

void PlayerPicture::paintHint(QPainter &p)
{
    // Reads the picker without a check: call this only when picking() holds, as paintEvent() does.
    const QString text = *m_player.picker() == PlayerModel::PickTarget::black
                             ? QStringLiteral("Cliquez un noir de l'image · Échap pour annuler")
                             : QStringLiteral("Cliquez un blanc de l'image · Échap pour annuler");
    const QFont font = Fonts::text(11, QFont::Medium);
    const QSizeF size = chipSize(text, font, QSizeF(10, 4));
    const QRectF box((width() - size.width()) / 2, 10, size.width(), size.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(VN::withAlpha(VN::black, 0.75));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setFont(font);
    p.setPen(VN::text);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

void PlayerPicture::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTransport();
}

void PlayerPicture::placeTransport()
{
    // Never wider than the picture: the bar gives up room first.
    m_transport->fitWidth(width() - 16);
    // The hint is read after fitWidth(), so that it is the size of the bar as fitted. In a picture
    // of 800 by 450, a bar of 500 by 40 lands at 150, 396.
    m_transport->adjustSize();
    const QSize s = m_transport->sizeHint();
    m_transport->setGeometry((width() - s.width()) / 2, height() - 14 - s.height(), s.width(), s.height());
}

void PlayerPicture::mousePressEvent(QMouseEvent *event)
{
    // Sent before the tests below, so a press of another button, or one made while picking, gives
    // the focus too.
    Q_EMIT pressed();
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF at = event->position();
    if (picking())
        return; // the pick happens on release: a single click
    // The bar is painted only over a picture, so it must not be grabbed through a notice.
    if (m_player.wipe() && content(current()) == PlayerRules::PictureContent::picture) {
        const QRectF P = pictureRect();
        const double x = PlayerRules::wipeX(m_player.wipePosition(), P);
        const bool onBar = std::abs(at.x() - x) <= handleGrab && at.y() >= P.top() && at.y() <= P.bottom();
        if (onBar) {
            // The press only arms the drag; the split stays put until the pointer has travelled
            // far enough.
            m_dragFrom = at;
            m_dragging = false;
        }
    }
}

void PlayerPicture::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return;
    const QPointF at = event->position();
    // Less than 10 pixels of travel counts as a click and leaves the split alone. Once passed, the
    // threshold no longer applies, so a drag can come back close to where it began.
    if (!m_dragging && QLineF(*m_dragFrom, at).length() < 10)
        return;
    m_dragging = true;
    m_player.setWipePosition(PlayerRules::wipePosition(at.x(), pictureRect()));
}

void PlayerPicture::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared ahead of the returns below, so that no release leaves a drag armed.
    m_dragFrom.reset();
    m_dragging = false;
    if (event->button() != Qt::LeftButton || !picking())
        return;
    const std::optional<QPointF> point = PlayerRules::pickPoint(event->position(), pictureRect());
    // A click on the black around the picture picks nothing and leaves the pipette armed for
    // another try.
    if (!point)
        return;
    const std::optional<PlayerModel::PickTarget> target = m_player.picker();
    if (!target)
        return;
    // Disarmed before the callback, with the target already copied, so that a handler which arms
    // the pipette again is not undone here. Without a handler the click still disarms it.
    m_player.setPicker(std::nullopt);
    if (m_player.onPick)
        m_player.onPick(*target, point->x(), point->y());
}

} // namespace ravesk
