/*
 * Draws the status pill as a row of pieces (dot, labels, progress bar) picked by the form of the
 * model's state. The same list of pieces is built anew for the size hint, for the left edge of the
 * content and for painting, so the three agree on widths. The dots are child widgets and are not
 * painted with the rest: a change of state or size has to place them again over the room their
 * piece reserves. The model's changed signal leads to refresh, which reads the state afresh, and a
 * click goes back to the model's activate.
 */
#include "app/ActivityPill.h"

#include "ui/DarkStyle.h"

#include "app/ActivityPillModel.h"
#include "ui/Fonts.h"
#include "ui/Panels.h"
#include "ui/Painting.h"
#include "ui/VN.h"

#include <QPainter>
#include <QPainterPath>

namespace ravesk {

namespace {

constexpr int padding = 12;
constexpr int gap = 8;
// Caps the title of a run only, so that a long name leaves room for the bar and the percentage.
// Titles of the other forms are held back by the pill's own widest width.
constexpr int titleMax = 110;
constexpr int barWidth = 70;
constexpr int minWidth = ActivityPill::narrowest;
constexpr int maxWidth = ActivityPill::widest;
constexpr int height_ = 28;

QColor tone(ActivityPillState::Tone t)
{
    switch (t) {
    case ActivityPillState::Tone::lime: return VN::lime;
    case ActivityPillState::Tone::amber: return VN::amber;
    case ActivityPillState::Tone::text3: return VN::text3;
    case ActivityPillState::Tone::coral: return VN::coral;
    }
    // Reached only by a value outside the enumerators.
    return VN::lime;
}

// The pieces of a form, with their widths, left to right.
struct Piece
{
    // A dot or a bar leaves text and font empty. The dot's entry only reserves its width in the
    // row.
    enum Kind { dot, label, bar } kind;
    int width;
    QString text;
    QFont font;
    QColor color;
};

// The order of the list is the order on screen, and it also decides what goes first on a narrow
// pill: painting runs from the left and drops what no longer fits at the end.
QList<Piece> pieces(const ActivityPillState &s)
{
    QList<Piece> list;
    auto addText = [&](const QString &t, const QFont &f, const QColor &c, int max = 10000) {
        // One pixel more than the advance: the text is never cut by rounding.
        list.append({Piece::label, qMin(QFontMetrics(f).horizontalAdvance(t) + 1, max), t, f, c});
    };
    switch (s.form) {
    case ActivityPillState::Form::idle:
        list.append({Piece::dot, 6, {}, {}, VN::withAlpha(VN::lime, 0.7)});
        addText(s.title, Fonts::text(11), VN::text3);
        break;
    case ActivityPillState::Form::armed:
        list.append({Piece::dot, 7, {}, {}, VN::amber});
        addText(s.title, Fonts::text(11, QFont::Medium), VN::text);
        addText(QStringLiteral("ouvrir"), Fonts::text(10), VN::text3);
        break;
    case ActivityPillState::Form::unsaved:
        list.append({Piece::dot, 7, {}, {}, VN::coral});
        addText(s.title, Fonts::text(11, QFont::Medium), VN::coral);
        if (!s.others.isEmpty())
            addText(s.others, Fonts::mono(10), VN::text3);
        break;
    case ActivityPillState::Form::run:
        list.append({Piece::dot, 7, {}, {}, tone(s.dot)});
        addText(s.title, Fonts::text(11, QFont::Medium), VN::text, titleMax);
        list.append({Piece::bar, barWidth, {}, {}, tone(s.bar)});
        addText(s.percent, Fonts::mono(10), VN::text2);
        if (!s.others.isEmpty())
            addText(s.others, Fonts::mono(10), VN::text3);
        break;
    }
    return list;
}

} // namespace

ActivityPill::ActivityPill(ActivityPillModel &model, QWidget *parent) : QAbstractButton(parent), m_model(model)
{
    // Tab reaches the pill, but a click does not take the focus from where the user was working.
    setFocusPolicy(Qt::TabFocus);
    DarkStyle::showFocus(this);
    setFixedHeight(height_);
    // The dot is the design system's; idle draws it a little smaller.
    m_dot = new GlowDot(VN::lime, 7, false, this);
    m_idleDot = new GlowDot(VN::withAlpha(VN::lime, 0.7), 6, false, this);
    // Mouse events over a dot go to the button under it, so the whole pill reacts as one.
    for (GlowDot *dot : {m_dot, m_idleDot})
        dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, &model, &ActivityPillModel::activate);
    connect(&model, &ActivityPillModel::changed, this, &ActivityPill::refresh);
    // The model chose its first state in its own constructor, before this connection, so the pill
    // has to read it once by itself. Both dots must exist by now.
    refresh();
}

void ActivityPill::refresh()
{
    const ActivityPillState &s = m_model.state();
    setToolTip(s.tooltip);
    QString name = s.title;
    if (s.form == ActivityPillState::Form::run)
        name += QStringLiteral(" ") + s.percent + (s.others.isEmpty() ? QString() : QStringLiteral(" ") + s.others);
    else if (!s.others.isEmpty())
        name += QStringLiteral(" ") + s.others;
    setAccessibleName(name);
    setAccessibleDescription(s.tooltip);
    const bool idle = s.form == ActivityPillState::Form::idle;
    m_idleDot->setVisible(idle);
    m_dot->setVisible(!idle);
    if (!idle)
        m_dot->setColor(s.form == ActivityPillState::Form::armed ? VN::amber : tone(s.dot));
    // The size hint depends on the state, so the layout has to be told. The dot is placed here as
    // well because a change that leaves the pill's width alone brings no resize event, though
    // centred content may have moved.
    updateGeometry();
    placeDot();
    update();
}

void ActivityPill::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeDot();
}

int ActivityPill::contentLeft() const
{
    const QList<Piece> list = pieces(m_model.state());
    int content = 0;
    for (const Piece &piece : list)
        content += piece.width;
    // Gaps stand between pieces only: four pieces take 3 × 8 = 24 pixels. The lower bound keeps an
    // empty list from giving a negative gap.
    content += gap * int(qMax<qsizetype>(0, list.size() - 1));
    // Centred in the pill when the minimum width leaves room.
    return qMax(padding, (width() - content) / 2);
}

void ActivityPill::placeDot()
{
    // Asks whether the dot would show if the pill did, so the choice is right even before the pill
    // itself is on screen.
    GlowDot *dot = m_dot->isVisibleTo(this) ? m_dot : m_idleDot;
    const QSize size = dot->sizeHint();
    // Must match the dot widths given in pieces(): 7, or 6 when idle. The widget is centred on
    // that reserved room whatever its own size hint is.
    const int diameter = dot == m_dot ? 7 : 6;
    dot->resize(size);
    dot->move(contentLeft() + diameter / 2 - size.width() / 2, height() / 2 - size.height() / 2);
}

QSize ActivityPill::sizeHint() const
{
    const QList<Piece> list = pieces(m_model.state());
    int w = 2 * padding;
    for (const Piece &p : list)
        w += p.width;
    w += gap * int(qMax<qsizetype>(0, list.size() - 1));
    // A run with a title at its cap and a 25 pixel percentage asks for 24 + 7 + 110 + 70 + 25 + 24
    // = 260, which is within the bounds.
    return {qBound(minWidth, w, maxWidth), height_};
}

void ActivityPill::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    QAbstractButton::enterEvent(event);
}

void ActivityPill::leaveEvent(QEvent *event)
{
    m_hover = false;
    QAbstractButton::leaveEvent(event);
}

void ActivityPill::paintEvent(QPaintEvent *)
{
    const ActivityPillState &s = m_model.state();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Painting::roundedBox(p, QRectF(rect()), 7, VN::well, VN::stroke);

    const QList<Piece> list = pieces(s);
    int x = contentLeft();
    const int right = width() - padding;
    for (const Piece &piece : list) {
        // On a pill of 110 the right limit is 98. The dot takes 12 to 19, a title of 110 starts at
        // 27 and is cut to 71, and the bar would start at 106, past the limit, so the loop ends
        // there.
        const int w = qMin(piece.width, right - x);
        if (w <= 0)
            break;
        const QRectF box(x, 0, w, height());
        switch (piece.kind) {
        case Piece::dot: // a child widget
            break;
        case Piece::label:
            p.setFont(piece.font);
            p.setPen(piece.color);
            p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(piece.font).elidedText(piece.text, Qt::ElideRight, w));
            break;
        case Piece::bar: {
            const QRectF track(x, height() / 2.0 - 2, w, 4);
            QPainterPath trackPath;
            trackPath.addRoundedRect(track, 2, 2);
            p.fillPath(trackPath, VN::stroke);
            QPainterPath fill;
            // The fraction is clamped here, so progress below 0 or above 1 cannot draw outside the
            // track.
            fill.addRoundedRect(QRectF(track.left(), track.top(), track.width() * qBound(0.0, s.progress, 1.0),
                                       track.height()),
                                2, 2);
            p.fillPath(fill, piece.color);
            break;
        }
        }
        x += w + gap;
    }
}

} // namespace ravesk
