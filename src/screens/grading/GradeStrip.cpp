/*
 * Shows the clips of a view as a row of painted thumbnails, with buttons to step through them and
 * to copy and paste a grade. Rows come from ViewClips, the clip on screen from the player, the
 * selection from Navigation and the clipboard from the grade session. Their signals lead to
 * rebuild() for new rows, or refresh() for new state over the same rows. User actions go the other
 * way: they change those shared objects, which then report back to the strip. While hidden, both
 * methods only mark the strip stale, and showEvent() does the postponed work.
 */
#include "screens/grading/GradeStrip.h"

#include "app/AppEnvironment.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "app/MainWindowModel.h"
#include "app/ScreenHosts.h"
#include "app/Shortcuts.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "ui/Painting.h"
#include "ui/VNButtonStyle.h"
#include "app/ViewClips.h"
#include "media/ClipActions.h"
#include "media/GradeSession.h"
#include "media/PlayerModel.h"
#include "media/ThumbnailCache.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/grading/ClipStripView.h"
#include "screens/grading/PlayerRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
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
    // The button has no text, so the tooltip doubles as its accessible name. It refuses focus so
    // that a click leaves the keyboard where it was.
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

// Called by m_view for each row it paints, so it must stay cheap: it takes the picture from the
// cache only and leaves a missing one to a background load. Moving the origin to the thumbnail's
// corner lets the rest use coordinates from 0,0 to 78,44.
void GradeStrip::paintThumb(QPainter &p, const QRect &rect, const Clip &clip, qsizetype index, bool shown)
{
    // On the thumbnail's own coordinates: the picture, then the overlays
    // above it.
    p.translate(rect.topLeft());
    const QRectF box(0, 0, thumbWidth, thumbHeight);
    p.save();
    Painting::prepare(p);
    const QRectF area = ThumbFill::area(box);
    QPainterPath pictureShape;
    pictureShape.addRoundedRect(area, thumbRadius, thumbRadius);
    // The rounded clip is set inside save() and restore(), so it holds for the picture alone and
    // the overlays can set their own.
    p.setClipPath(pictureShape);
    p.fillRect(area, ThumbFill::background);
    const QImage picture = ThumbnailCache::shared().cachedImage(clip.thumbnail);
    if (!picture.isNull())
        p.drawImage(area, picture, ThumbFill::coverSource(picture.size(), area.size()));
    else
        Icons::paint(p, area, QStringLiteral("play.rectangle"), VN::text3, 17);
    p.restore();
    if (picture.isNull() && clip.thumbnail && !clip.thumbnail->isEmpty()) {
        // Read on a worker; the strip paints again when it arrives.
        const QString name = *clip.thumbnail;
        // A name in either set is not asked for again. Without m_loading, repaints during a read
        // would queue the same file repeatedly. Without m_unreadable, a failed read would repaint
        // the strip, which would ask again, and so on without end.
        if (!m_loading.contains(name) && !m_unreadable.contains(name)) {
            m_loading.insert(name);
            ThumbnailCache::shared().load(name, this, [this, name](const QImage &image) {
                m_loading.remove(name);
                if (image.isNull())
                    m_unreadable.insert(name);
                m_view->viewport()->update();
            });
        }
    }

    // The restore() above dropped the painter state set for the picture, so antialiasing is turned
    // on again for the overlays.
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(box, thumbRadius, thumbRadius);
    p.setClipPath(shape);

    const QFont numberFont = Fonts::mono(8, QFont::Bold);
    // The index counts from 0 and the label from 1: index 0 is passed on as 1.
    const QString number = PlayerRules::number(int(index + 1));
    const QFontMetricsF nfm(numberFont);
    const QRectF numberBox(0, 0, nfm.horizontalAdvance(number) + 6, nfm.height());
    p.fillRect(numberBox, VN::withAlpha(VN::black, 178 / 255.0));
    p.setFont(numberFont);
    p.setPen(Qt::white);
    p.drawText(numberBox, Qt::AlignCenter, number);

    if (PlayerRules::isGraded(clip)) {
        p.setPen(Qt::NoPen);
        p.setBrush(VN::amber);
        // The dot keeps 4 pixels from the top and right edges: with a width of 78 it starts at 78
        // - 4 - 6 = 68 and ends at 74.
        p.drawEllipse(QRectF(box.right() - 4 - 6, 4, 6, 6));
    }

    const QFont nameFont = Fonts::text(8.5, shown ? QFont::DemiBold : QFont::Normal);
    const QFontMetricsF fm(nameFont);
    const QRectF nameBox(0, box.bottom() - fm.height(), box.width(), fm.height());
    p.fillRect(nameBox, VN::withAlpha(VN::black, 166 / 255.0));
    p.setFont(nameFont);
    p.setPen(Qt::white);
    // Three pixels of padding on each side leave 72 of the 78 for the name. A longer one is cut in
    // the middle, which keeps its beginning and its end readable.
    const QRectF textBox = nameBox.adjusted(3, 0, -3, 0);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(clip.fileName, Qt::ElideMiddle, textBox.width()));

    // The border over the whole thumbnail, unclipped by its rounding.
    p.setClipRect(box);
    const bool selected = m_nav.selectedClipIDs().contains(clip.id);
    const qreal w = shown ? 2 : 1;
    // The clip on screen wins over the selection: a clip that is both gets the orange border.
    const QColor colour = shown ? shownBorder : (selected ? VN::select : VN::stroke);
    p.setPen(QPen(colour, w));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its line, so the box shrinks by half the pen's width to keep the stroke
    // inside the thumbnail. With w = 2 the line runs 1 pixel in and covers 0 to 2.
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
    // The top pixel is left free for the hairline that paintEvent() draws.
    row->setContentsMargins(10, 1, 10, 0);
    row->setSpacing(10);

    auto *nav_ = new QWidget(this);
    // At least the chevrons' width, wider when the position needs it
    // ("12346 / 100000" on a whole feature).
    nav_->setMinimumWidth(54);
    nav_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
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
    // The strip does not pick the neighbour itself: the session walks the order that rebuild() and
    // showEvent() gave it.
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

    ClipStripView::Look look;
    look.margins = QMargins(0, 6, 0, 6);
    look.spacing = 5;
    look.height = thumbHeight;
    look.background = VN::panel;
    look.width = [](const Clip &, bool) { return thumbWidth; };
    look.paint = [this](QPainter &p, const QRect &rect, const Clip &clip, qsizetype index, bool shown) {
        paintThumb(p, rect, clip, index, shown);
    };
    look.help = [](const Clip &clip) { return PlayerRules::thumbHelp(clip); };
    // The look is moved into the view and must not be used after this line. Its paint function
    // calls back into this strip, which is the view's parent.
    m_view = new ClipStripView(std::move(look), this);
    m_view->setAccessibleName(QStringLiteral("Bande des plans"));
    connect(m_view, &ClipStripView::clicked, this, &GradeStrip::click);
    connect(m_view, &ClipStripView::menuRequested, this, [this](const QUuid &id, const QPoint &at) {
        // popup() returns at once, so the menu has to outlive this function. It is made on the
        // heap and deletes itself on closing, otherwise each right click would leave one more
        // under the viewport.
        QMenu *menu = contextMenu(id, m_view->viewport());
        menu->setAttribute(Qt::WA_DeleteOnClose, true);
        menu->popup(at);
    });
    // Where it lay at the top of the row of thumbnails.
    m_empty = new QLabel(QStringLiteral("Aucun plan dans cette vue."), m_view->viewport());
    m_empty->setFont(Fonts::text(11));
    m_empty->setPalette(textPal);
    // Its text colour, not the viewport's (the text of a field).
    m_empty->setForegroundRole(QPalette::WindowText);
    m_empty->setGeometry(QRect(QPoint(0, 6), m_empty->sizeHint()));
    row->addWidget(m_view, 1);

    auto *gradeBox = new QVBoxLayout;
    gradeBox->setSpacing(4);
    gradeBox->setContentsMargins(0, 0, 0, 0);
    const VNButtonStyle style{.compact = true, .tint = VN::select};
    m_copy = style.button(QStringLiteral("Copier"), this);
    m_copy->setIcon(Icons::icon(QStringLiteral("doc.on.doc"), VN::text, 12));
    m_copy->setToolTip(QStringLiteral("Copier l'étalonnage du plan affiché (") + Shortcuts::text(QStringLiteral("⇧⌘C")) + u')');
    m_copy->setFocusPolicy(Qt::TabFocus); // a click leaves the keyboard with the picture
    connect(m_copy, &QPushButton::clicked, this, [this] { m_grade.copyGrade(); });
    m_paste = style.button(QStringLiteral("Coller"), this);
    m_paste->setIcon(Icons::icon(QStringLiteral("doc.on.clipboard"), VN::text, 12));
    m_paste->setToolTip(QStringLiteral("Coller sur la sélection, ou sur le plan affiché (") + Shortcuts::text(QStringLiteral("⇧⌘V")) + u')');
    m_paste->setFocusPolicy(Qt::TabFocus);
    // The selection is read at the moment of the click and passed on as it is, even when empty.
    connect(m_paste, &QPushButton::clicked, this, [this] { m_grade.pasteGrade(m_nav.selectedClipIDs()); });
    gradeBox->addStretch(1);
    gradeBox->addWidget(m_copy);
    gradeBox->addWidget(m_paste);
    gradeBox->addStretch(1);
    row->addLayout(gradeBox);

    connect(&m_clips, &ViewClips::refsChanged, this, &GradeStrip::rebuild);
    // refresh() comes first so that the state is up to date, then follow() brings the new clip
    // into view. Changes of selection or clipboard only refresh, so they do not scroll the strip.
    connect(&m_player, &PlayerModel::clipChanged, this, [this] {
        refresh();
        follow();
    });
    connect(&m_nav, &Navigation::selectedClipIDsChanged, this, &GradeStrip::refresh);
    connect(&m_grade, &GradeSession::clipboardChanged, this, &GradeStrip::refresh);
    // A widget under construction is not visible yet, so this call only sets m_stale. The first
    // real fill happens in showEvent().
    rebuild();
}

QWidget *GradeStrip::make(const ShellContext &context, QWidget *parent)
{
    AppEnvironment &env = context.env;
    // The clips of the view belong to the window, the other objects to the environment. The strip
    // keeps references to them all, so they must outlive it.
    return new GradeStrip(env.grade(), env.store(), env.nav(), env.player(), context.window.clips(), parent);
}

void GradeStrip::rebuild()
{
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    const ClipRows &rows = m_clips.rows();
    const QList<QUuid> order = PlayerRules::ids(rows);
    // The order is published only when it differs, so a change that leaves the same clips in the
    // same order does not disturb the session.
    if (order != m_grade.order())
        m_grade.setOrder(order);
    // Forgetting the failures gives each unreadable picture one more try with the new rows.
    m_unreadable.clear();
    m_view->setRows(rows);
    m_empty->setVisible(rows.isEmpty());
    refresh();
}

void GradeStrip::refresh()
{
    if (!isVisible()) {
        // The same flag serves both methods, so a missed refresh also leads to a full rebuild() at
        // the next show, which ends in refresh().
        m_stale = true;
        return;
    }
    const std::optional<QUuid> shown = m_player.clipIDValue();
    m_view->setCurrent(shown);
    // The selection, the grades and the clipboard show on the thumbnails.
    m_view->viewport()->update();
    m_position->setText(PlayerRules::position(m_clips.rows(), shown));
    m_copy->setEnabled(m_player.hasClip());
    m_paste->setEnabled(m_grade.clipboard().has_value());
}

// Unlike refresh(), this runs while the strip is hidden too, so the view already knows the current
// clip.
void GradeStrip::follow()
{
    m_view->setCurrent(m_player.clipIDValue());
    m_view->centre(m_view->current());
}

void GradeStrip::click(const QUuid &clipID, Qt::KeyboardModifiers modifiers)
{
    // Ctrl is tested first, so Ctrl and Shift together act as Ctrl alone. The set is copied,
    // changed and handed back whole, and the clip on screen stays as it is.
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
        // With no range between the clip on screen and this one, the click falls through and opens
        // the clip like a plain one.
        if (const std::optional<QSet<QUuid>> chosen =
                PlayerRules::range(m_clips.rows(), m_player.clipIDValue(), clipID)) {
            m_nav.setSelectedClipIDs(*chosen);
            return;
        }
    }
    // The clip is opened before the grade is loaded: loadFromClip() takes no clip, so it depends
    // on what the player shows by then.
    ClipActions(m_store, m_nav, m_player).open(clipID);
    m_grade.loadFromClip();
}

QMenu *GradeStrip::contextMenu(const QUuid &clipID, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // Pastes on the clip under the pointer alone, whatever the selection holds. Whether the entry
    // is enabled is settled when the menu is built and does not change while it is open.
    QAction *paste = menu->addAction(QStringLiteral("Coller l'étalonnage"), this,
                                     [this, clipID] { m_grade.pasteGrade({clipID}); });
    paste->setEnabled(m_grade.clipboard().has_value());
    menu->addSeparator();
    menu->addAction(QStringLiteral("Sélectionner tous les plans"), this, [this] {
        const QList<QUuid> all = PlayerRules::ids(m_clips.rows());
        m_nav.setSelectedClipIDs(QSet<QUuid>(all.cbegin(), all.cend()));
    });
    menu->addAction(QStringLiteral("Désélectionner"), this, [this] {
        const std::optional<QUuid> shown = m_player.clipIDValue();
        // Deselecting falls back to the clip on screen. The selection becomes empty only when the
        // player has none.
        m_nav.setSelectedClipIDs(shown ? QSet<QUuid>{*shown} : QSet<QUuid>{});
    });
    return menu;
}

void GradeStrip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale)
        rebuild();
    // The order is published on each show, even when nothing was stale and rebuild() did not run.
    m_grade.setOrder(PlayerRules::ids(m_clips.rows()));
}

void GradeStrip::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), VN::hairline);
}

} // namespace ravesk
