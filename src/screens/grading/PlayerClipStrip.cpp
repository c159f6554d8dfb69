#include "screens/grading/PlayerClipStrip.h"

#include "ui/Fonts.h"
#include "ui/VN.h"
#include "media/ClipActions.h"
#include "media/PlayerModel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>

namespace ravesk {

ClipChip::ClipChip(const ClipRef &ref, QWidget *parent)
    : QAbstractButton(parent), m_id(ref.id()), m_playable(ref.clip.isPlayable())
{
    setText(ref.clip.fileName);
    setAccessibleName(ref.clip.fileName);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

void ClipChip::setCurrent(bool current)
{
    if (m_current == current)
        return;
    m_current = current;
    setFixedSize(sizeHint());
    update();
}

QSize ClipChip::sizeHint() const
{
    static const QFontMetrics regular(Fonts::mono(10, QFont::Normal));
    static const QFontMetrics bold(Fonts::mono(10, QFont::Bold));
    return {(m_current ? bold : regular).horizontalAdvance(text()) + 16, 20};
}

void ClipChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(m_current ? VN::select : VN::card);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setFont(Fonts::mono(10, m_current ? QFont::Bold : QFont::Normal));
    p.setPen(m_current ? VN::white : (m_playable ? VN::text2 : VN::text3));
    p.drawText(QRectF(rect()).adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

PlayerClipStrip::PlayerClipStrip(LibraryStore &store, Navigation &nav, PlayerModel &player, QWidget *parent)
    : QScrollArea(parent), m_store(store), m_nav(nav), m_player(player)
{
    setObjectName(QStringLiteral("clipStrip"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setFixedHeight(30);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VN::panel);
    pal.setColor(QPalette::Base, VN::panel);
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(pal);

    m_row = new QWidget;
    m_row->setAutoFillBackground(true);
    m_row->setPalette(pal);
    m_box = new QHBoxLayout(m_row);
    m_box->setContentsMargins(8, 5, 8, 5);
    m_box->setSpacing(2);
    m_box->setSizeConstraint(QLayout::SetFixedSize);
    setWidget(m_row);

    connect(&m_player, &PlayerModel::clipChanged, this, [this] {
        markCurrent();
        follow();
    });
}

ClipChip *PlayerClipStrip::chip(const QUuid &clipID) const
{
    for (ClipChip *c : m_chips)
        if (c->clipID() == clipID)
            return c;
    return nullptr;
}

void PlayerClipStrip::setRefs(const QList<ClipRef> &refs)
{
    QList<std::pair<QUuid, QString>> shown;
    shown.reserve(refs.size());
    for (const ClipRef &ref : refs)
        shown.append({ref.id(), ref.clip.fileName + (ref.clip.isPlayable() ? u'+' : u'-')});
    if (shown == m_shown)
        return;
    m_shown = shown;
    // Rebuilt out of sight: a chip added to a row on screen is shown on its
    // own and lays the whole row out again, which made a rebuild grow with
    // the square of the clips (24 s for 10,000).
    m_row->hide();
    for (ClipChip *c : std::as_const(m_chips))
        delete c;
    m_chips.clear();
    for (const ClipRef &ref : refs) {
        auto *c = new ClipChip(ref, m_row);
        const QUuid id = ref.id();
        connect(c, &QAbstractButton::clicked, this, [this, id] { ClipActions(m_store, m_nav, m_player).open(id); });
        m_box->addWidget(c, 0, Qt::AlignVCenter);
        m_chips.append(c);
    }
    markCurrent();
    // Laid out while hidden too: placing a chip beside thousands of visible
    // siblings costs a pass over them all.
    m_box->activate();
    m_row->adjustSize();
    m_row->show();
}

void PlayerClipStrip::markCurrent()
{
    const std::optional<QUuid> shown = m_player.clipIDValue();
    for (ClipChip *c : std::as_const(m_chips))
        c->setCurrent(shown && c->clipID() == *shown);
    m_row->adjustSize();
}

void PlayerClipStrip::follow()
{
    const std::optional<QUuid> shown = m_player.clipIDValue();
    if (!shown)
        return;
    ClipChip *c = chip(*shown);
    if (!c)
        return;
    m_row->layout()->activate();
    const int centre = c->geometry().center().x();
    horizontalScrollBar()->setValue(centre - viewport()->width() / 2);
}

} // namespace ravesk
