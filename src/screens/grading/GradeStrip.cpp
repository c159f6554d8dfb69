#include "screens/grading/GradeStrip.h"

#include "app/AppEnvironment.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "app/MainWindowModel.h"
#include "app/ScreenHosts.h"
#include "app/Shortcuts.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "app/ViewClips.h"
#include "media/ClipActions.h"
#include "media/GradeSession.h"
#include "media/PlayerModel.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/grading/PlayerRules.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ravesk {

namespace {

constexpr int thumbWidth = 78;
constexpr int thumbHeight = 44;
constexpr qreal thumbRadius = 3;
const QColor shownBorder = QColor::fromRgbF(1.0f, 0.55f, 0.1f);

// A borderless chevron button of the navigation block.
class Chevron : public QAbstractButton
{
public:
    Chevron(const QString &symbol, const QString &tip, QWidget *parent) : QAbstractButton(parent), m_symbol(symbol)
    {
        setToolTip(tip);
        setAccessibleName(tip);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(18, 16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (isDown())
            p.setOpacity(0.6);
        Icons::paint(p, QRectF(rect()), m_symbol, VN::text2, 12);
    }

private:
    QString m_symbol;
};

} // namespace

// The overlays of a thumbnail, drawn above its picture.
class GradeThumbOverlay : public QWidget
{
public:
    explicit GradeThumbOverlay(GradeThumb *thumb) : QWidget(thumb), m_thumb(thumb)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        setGeometry(0, 0, thumbWidth, thumbHeight);
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    GradeThumb *m_thumb;
};

GradeThumb::GradeThumb(int number, const ClipRef &ref, QWidget *parent)
    : QAbstractButton(parent), m_id(ref.id()), m_number(number), m_name(ref.clip.fileName),
      m_graded(PlayerRules::isGraded(ref.clip))
{
    setFixedSize(thumbWidth, thumbHeight);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(PlayerRules::thumbHelp(ref.clip));
    setAccessibleName(ref.clip.fileName);
    setAccessibleDescription(PlayerRules::thumbHelp(ref.clip));
    m_picture = new ThumbFill(ref.clip.thumbnail, this);
    m_picture->setCornerRadius(thumbRadius);
    m_picture->setGeometry(0, 0, thumbWidth, thumbHeight);
    m_picture->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Number, dot, name and border lie above the picture.
    m_overlay = new GradeThumbOverlay(this);
}

void GradeThumb::setState(bool shown, bool selected)
{
    if (m_shown == shown && m_selected == selected)
        return;
    m_shown = shown;
    m_selected = selected;
    m_overlay->update();
}

void GradeThumb::paintEvent(QPaintEvent *)
{
    // The picture and the overlays are child widgets.
}

void GradeThumbOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = rect();
    QPainterPath shape;
    shape.addRoundedRect(box, thumbRadius, thumbRadius);
    p.setClipPath(shape);

    const QFont numberFont = Fonts::mono(8, QFont::Bold);
    const QString number = PlayerRules::number(m_thumb->number());
    const QFontMetricsF nfm(numberFont);
    const QRectF numberBox(0, 0, nfm.horizontalAdvance(number) + 6, nfm.height());
    p.fillRect(numberBox, VN::withAlpha(VN::black, 178 / 255.0));
    p.setFont(numberFont);
    p.setPen(Qt::white);
    p.drawText(numberBox, Qt::AlignCenter, number);

    if (m_thumb->graded()) {
        p.setPen(Qt::NoPen);
        p.setBrush(VN::amber);
        p.drawEllipse(QRectF(box.right() - 4 - 6, 4, 6, 6));
    }

    const QFont nameFont = Fonts::text(8.5, m_thumb->shown() ? QFont::DemiBold : QFont::Normal);
    const QFontMetricsF fm(nameFont);
    const QRectF nameBox(0, box.bottom() - fm.height(), box.width(), fm.height());
    p.fillRect(nameBox, VN::withAlpha(VN::black, 166 / 255.0));
    p.setFont(nameFont);
    p.setPen(Qt::white);
    const QRectF textBox = nameBox.adjusted(3, 0, -3, 0);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(m_thumb->accessibleName(), Qt::ElideMiddle, textBox.width()));

    p.setClipping(false);
    const qreal w = m_thumb->shown() ? 2 : 1;
    const QColor colour = m_thumb->shown() ? shownBorder : (m_thumb->selected() ? VN::select : VN::stroke);
    p.setPen(QPen(colour, w));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), thumbRadius, thumbRadius);
}

GradeStrip::GradeStrip(GradeSession &grade, LibraryStore &store, Navigation &nav, PlayerModel &player,
                       ViewClips &clips, QWidget *parent)
    : QWidget(parent), m_grade(grade), m_store(store), m_nav(nav), m_player(player), m_clips(clips)
{
    setObjectName(QStringLiteral("gradeStrip"));
    setFixedHeight(56);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VN::panel);
    pal.setColor(QPalette::Base, VN::panel);
    setPalette(pal);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 1, 10, 0);
    row->setSpacing(10);

    auto *nav_ = new QWidget(this);
    nav_->setFixedWidth(54);
    nav_->setToolTip(QStringLiteral("Ctrl clic : ajouter un plan à la sélection · ⇧ clic : sélectionner une suite de plans"));
    auto *navBox = new QVBoxLayout(nav_);
    navBox->setContentsMargins(0, 0, 0, 0);
    navBox->setSpacing(4);
    navBox->addStretch(1);
    auto *chevrons = new QHBoxLayout;
    chevrons->setSpacing(8);
    chevrons->setContentsMargins(0, 0, 0, 0);
    m_previous = new Chevron(QStringLiteral("chevron.left"), QStringLiteral("Plan précédent (") + Shortcuts::text(QStringLiteral("⌘↑")) + u')', nav_);
    m_next = new Chevron(QStringLiteral("chevron.right"), QStringLiteral("Plan suivant (") + Shortcuts::text(QStringLiteral("⌘↓")) + u')', nav_);
    connect(m_previous, &QAbstractButton::clicked, this, [this] { m_grade.step(-1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { m_grade.step(1); });
    chevrons->addStretch(1);
    chevrons->addWidget(m_previous);
    chevrons->addWidget(m_next);
    chevrons->addStretch(1);
    navBox->addLayout(chevrons);
    m_position = new QLabel(nav_);
    m_position->setObjectName(QStringLiteral("position"));
    m_position->setFont(Fonts::mono(10));
    m_position->setAlignment(Qt::AlignCenter);
    QPalette textPal = m_position->palette();
    textPal.setColor(QPalette::WindowText, VN::text3);
    m_position->setPalette(textPal);
    navBox->addWidget(m_position);
    navBox->addStretch(1);
    row->addWidget(nav_);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setPalette(pal);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_scroll->viewport()->setPalette(pal);
    m_row = new QWidget;
    m_row->setAutoFillBackground(true);
    m_row->setPalette(pal);
    m_box = new QHBoxLayout(m_row);
    m_box->setContentsMargins(0, 6, 0, 6);
    m_box->setSpacing(5);
    m_box->setSizeConstraint(QLayout::SetFixedSize);
    m_empty = new QLabel(QStringLiteral("Aucun plan dans cette vue."), m_row);
    m_empty->setFont(Fonts::text(11));
    m_empty->setPalette(textPal);
    m_box->addWidget(m_empty);
    m_scroll->setWidget(m_row);
    row->addWidget(m_scroll, 1);

    auto *gradeBox = new QVBoxLayout;
    gradeBox->setSpacing(4);
    gradeBox->setContentsMargins(0, 0, 0, 0);
    const VNButtonStyle style{.compact = true, .tint = VN::select};
    m_copy = style.button(QStringLiteral("Copier"), this);
    m_copy->setIcon(Icons::icon(QStringLiteral("doc.on.doc"), VN::text, 12));
    m_copy->setToolTip(QStringLiteral("Copier l'étalonnage du plan affiché (") + Shortcuts::text(QStringLiteral("⇧⌘C")) + u')');
    m_copy->setFocusPolicy(Qt::NoFocus);
    connect(m_copy, &QPushButton::clicked, this, [this] { m_grade.copyGrade(); });
    m_paste = style.button(QStringLiteral("Coller"), this);
    m_paste->setIcon(Icons::icon(QStringLiteral("doc.on.clipboard"), VN::text, 12));
    m_paste->setToolTip(QStringLiteral("Coller sur la sélection, ou sur le plan affiché (") + Shortcuts::text(QStringLiteral("⇧⌘V")) + u')');
    m_paste->setFocusPolicy(Qt::NoFocus);
    connect(m_paste, &QPushButton::clicked, this, [this] { m_grade.pasteGrade(m_nav.selectedClipIDs()); });
    gradeBox->addStretch(1);
    gradeBox->addWidget(m_copy);
    gradeBox->addWidget(m_paste);
    gradeBox->addStretch(1);
    row->addLayout(gradeBox);

    connect(&m_clips, &ViewClips::refsChanged, this, &GradeStrip::rebuild);
    connect(&m_player, &PlayerModel::clipChanged, this, [this] {
        refresh();
        follow();
    });
    connect(&m_nav, &Navigation::selectedClipIDsChanged, this, &GradeStrip::refresh);
    connect(&m_grade, &GradeSession::clipboardChanged, this, &GradeStrip::refresh);
    rebuild();
}

QWidget *GradeStrip::make(const ShellContext &context, QWidget *parent)
{
    AppEnvironment &env = context.env;
    return new GradeStrip(env.grade(), env.store(), env.nav(), env.player(), context.window.clips(), parent);
}

GradeThumb *GradeStrip::thumb(const QUuid &clipID) const
{
    for (GradeThumb *t : m_thumbs)
        if (t->clipID() == clipID)
            return t;
    return nullptr;
}

void GradeStrip::rebuild()
{
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    const QList<ClipRef> refs = m_clips.refs();
    const QList<QUuid> order = PlayerRules::ids(refs);
    if (order != m_grade.order() && isVisible())
        m_grade.setOrder(order);
    if (refs != m_shownRefs) {
        m_shownRefs = refs;
        // Rebuilt out of sight: a thumbnail added to a row on screen is
        // shown on its own and lays the whole row out again.
        m_row->hide();
        for (GradeThumb *t : std::as_const(m_thumbs))
            delete t;
        m_thumbs.clear();
        for (qsizetype i = 0; i < refs.size(); ++i) {
            auto *t = new GradeThumb(int(i + 1), refs[i], m_row);
            const QUuid id = refs[i].id();
            connect(t, &QAbstractButton::clicked, this,
                    [this, id] { click(id, QGuiApplication::keyboardModifiers()); });
            t->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(t, &QWidget::customContextMenuRequested, this, [this, t, id](const QPoint &at) {
                QMenu *menu = contextMenu(id, t);
                menu->setAttribute(Qt::WA_DeleteOnClose, true);
                menu->popup(t->mapToGlobal(at));
            });
            m_box->addWidget(t);
            m_thumbs.append(t);
        }
        m_empty->setVisible(refs.isEmpty());
        // Laid out while hidden too: placing a thumbnail beside thousands of
        // visible siblings costs a pass over them all.
        m_box->activate();
        m_row->adjustSize();
        m_row->show();
    }
    refresh();
}

void GradeStrip::refresh()
{
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    const std::optional<QUuid> shown = m_player.clipIDValue();
    const IdSet &selection = m_nav.selectedClipIDs();
    for (GradeThumb *t : std::as_const(m_thumbs)) {
        t->setState(shown && *shown == t->clipID(), selection.contains(t->clipID()));
    }
    m_position->setText(PlayerRules::position(m_clips.refs(), shown));
    m_copy->setEnabled(m_player.hasClip());
    m_paste->setEnabled(m_grade.clipboard().has_value());
}

void GradeStrip::follow()
{
    const std::optional<QUuid> shown = m_player.clipIDValue();
    if (!shown)
        return;
    GradeThumb *t = thumb(*shown);
    if (!t)
        return;
    m_row->layout()->activate();
    m_scroll->horizontalScrollBar()->setValue(t->geometry().center().x() - m_scroll->viewport()->width() / 2);
}

void GradeStrip::click(const QUuid &clipID, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier) {
        IdSet selection = m_nav.selectedClipIDs();
        if (selection.contains(clipID))
            selection.remove(clipID);
        else
            selection.insert(clipID);
        m_nav.setSelectedClipIDs(selection);
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        if (const std::optional<QSet<QUuid>> chosen =
                PlayerRules::range(m_clips.refs(), m_player.clipIDValue(), clipID)) {
            m_nav.setSelectedClipIDs(*chosen);
            return;
        }
    }
    ClipActions(m_store, m_nav, m_player).open(clipID);
    m_grade.loadFromClip();
}

QMenu *GradeStrip::contextMenu(const QUuid &clipID, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *paste = menu->addAction(QStringLiteral("Coller l'étalonnage"), this,
                                     [this, clipID] { m_grade.pasteGrade({clipID}); });
    paste->setEnabled(m_grade.clipboard().has_value());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Sélectionner tous les plans"), this, [this] {
        const QList<QUuid> all = PlayerRules::ids(m_clips.refs());
        m_nav.setSelectedClipIDs(QSet<QUuid>(all.cbegin(), all.cend()));
    });
    menu->addAction(QStringLiteral("Désélectionner"), this, [this] {
        const std::optional<QUuid> shown = m_player.clipIDValue();
        m_nav.setSelectedClipIDs(shown ? QSet<QUuid>{*shown} : QSet<QUuid>{});
    });
    return menu;
}

void GradeStrip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale)
        rebuild();
    m_grade.setOrder(PlayerRules::ids(m_clips.refs()));
}

void GradeStrip::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), VN::hairline);
}

} // namespace ravesk
