/*
 * Shows the library's clips as a table grouped under header rows, with a delegate that paints the
 * cells by hand and handles clicks on the stars. ListBrowser fills its model from ViewClips and
 * takes grouping, folded groups and hidden columns from the preferences, so folding a group goes
 * through a stored value and comes back by preferenceChanged. The selection lives in Navigation:
 * showSelection copies it to the table and tableSelectionChanged writes the person's choice back,
 * with m_syncing keeping either from answering the other. An event filter on the table's viewport
 * paints the background and takes disclosure clicks before the table sees them. Refreshes that
 * come while the list is hidden are put off until it shows again.
 */
#include "screens/library/ListBrowser.h"
#include "ui/ShownItems.h"
#include "ui/ToastStack.h"
#include "ui/DarkStyle.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "app/ViewClips.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "screens/library/BrowserPrefs.h"
#include "screens/library/ClipMenuActions.h"
#include "screens/library/LibraryOutlineModel.h"
#include "screens/library/MenuBuilder.h"
#include "screens/library/PaintCache.h"
#include "screens/library/ThumbnailLoader.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QHideEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// Painting and hit testing both use these widths, so a change moves the drawn marks and their
// clickable areas together. A star takes 9 + 2 = 11 pixels, gap included, and the first one starts
// 6 pixels into the cell.
constexpr int disclosureWidth = 16;
constexpr int starSize = 9;
constexpr int starGap = 2;
constexpr int cellInset = 6;

void drawText(QPainter &p, const QRect &r, const QString &text, const PaintFont &font, const QColor &color,
              Qt::TextElideMode elide = Qt::ElideRight)
{
    PaintCache::shared().text(p, r, text, font, color, elide);
}

void drawIcon(QPainter &p, const QRectF &r, const QString &name, const QColor &color, qreal px)
{
    PaintCache::shared().icon(p, r, name, color, px);
}

// The cells' fonts, made once.
const PaintFont &mono10() { static const PaintFont f(Fonts::mono(10)); return f; }
const PaintFont &mono11() { static const PaintFont f(Fonts::mono(11)); return f; }
const PaintFont &mono11Semibold() { static const PaintFont f(Fonts::mono(11, QFont::DemiBold)); return f; }
const PaintFont &mono12Bold() { static const PaintFont f(Fonts::mono(12, QFont::Bold)); return f; }
const PaintFont &text10() { static const PaintFont f(Fonts::text(10)); return f; }
const PaintFont &text10Semibold() { static const PaintFont f(Fonts::text(10, QFont::DemiBold)); return f; }
const PaintFont &text11() { static const PaintFont f(Fonts::text(11)); return f; }

// The halo keeps its full strength up to the dot's edge, then fades to nothing over 3 pixels. For
// a size of 7 the dot's radius is 3.5 and the halo's 6.5, so the middle stop sits at 3.5 / 6.5,
// about 0.54. The solid dot is drawn last, over the halo.
void glowDot(QPainter &p, const QPointF &c, qreal size, const QColor &color)
{
    const qreal outer = size / 2 + 3;
    QRadialGradient g(c, outer);
    g.setColorAt(0, VN::withAlpha(color, 0.6));
    g.setColorAt(size / 2 / outer, VN::withAlpha(color, 0.6));
    g.setColorAt(1, VN::withAlpha(color, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, outer, outer);
    p.setBrush(color);
    p.drawEllipse(c, size / 2, size / 2);
}

} // namespace

// ---- Delegate -------------------------------------------------------------------

ClipListDelegate::ClipListDelegate(ClipListModel &model, LibraryStore &store, ThumbnailLoader &thumbs, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_store(store)
    , m_thumbs(thumbs)
{
}

QSize ClipListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return {ListColumns::info(ListColumns::Column(index.column())).idealWidth, rowHeight};
}

// The zone takes in the inset before the chevron as well: 6 + 16 = 22 pixels. In a cell starting
// at 100, x from 100 to 121 counts and 122 belongs to the rest of the row.
bool ClipListDelegate::onDisclosure(const QRect &cell, int x)
{
    return x >= cell.left() && x < cell.left() + cellInset + disclosureWidth;
}

// Gives the star under x, from 1 to 5, or 0 when there is none. Each star's zone is widened by one
// pixel on both sides, which closes the gaps without overlap: in a cell starting at 0, star 1
// takes x from 5 to 15 and star 2 from 16 to 26. Past x = 59 the answer is 0.
int ClipListDelegate::starAt(const QRect &cell, int x)
{
    const int left = cell.left() + cellInset;
    for (int s = 1; s <= 5; ++s) {
        const int x0 = left + (s - 1) * (starSize + starGap);
        if (x >= x0 - 1 && x < x0 + starSize + 1)
            return s;
    }
    return 0;
}

// Places the shield 4 pixels after the measured text, so it moves with the text's length. Both
// paint and helpEvent ask for it here with the whole cell, not the inset one, which keeps the
// tooltip's zone on the drawn mark. The width must be measured in the font that paint uses for the
// copies column.
QRectF ClipListDelegate::shieldBox(const QRect &cell, const QString &text)
{
    const int w = qRound(PaintCache::shared().advance(text, mono11()));
    return {qreal(cell.left() + cellInset + w + 4), qreal(cell.top()), 9, qreal(cell.height())};
}

// Paints one cell in layers: background, hairline, then content. Header rows are handled first and
// return early; clip rows follow, by column. The painter is shared with the other cells, so each
// way out restores what was saved at the start.
void ClipListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QPainter &p = *painter;
    p.save();
    Painting::prepare(p);
    const int row = index.row();
    const auto column = ListColumns::Column(index.column());
    const bool selected = option.state & QStyle::State_Selected;
    const bool header = m_model.isHeader(row);
    // A plain row shows the table's own background, which the list paints
    // under its rows before they are drawn.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // Drawing to something other than the viewport, a pixmap for instance, has no list background
    // beneath it, so the plain rows are filled there too.
    if (selected || header || !view || p.device() != view->viewport())
        p.fillRect(option.rect, selected ? VN::selectBg : header ? VN::panel : VN::well);
    if (!header) {
        // The bottom hairline, filled where a pen of one pixel would stroke
        // it (half on each of two rows): stroking costs thirty times more.
        const QRect &c = option.rect;
        p.fillRect(QRectF(c.left() - 0.5, c.bottom() - 0.5, c.width(), 1), VN::hairline);
    }
    const QRect r = option.rect.adjusted(cellInset, 0, -cellInset, 0);
    const QString text = index.data().toString();
    const QColor fg = index.data(Qt::ForegroundRole).value<QColor>();

    if (header) {
        if (column == ListColumns::clip) {
            // In the clip column a header is laid out from left to right, x moving on after each
            // part: chevron, glowing dot, name, count, then the detail in what is left.
            const bool open = index.data(ClipListModel::ExpandedRole).toBool();
            QRect x = r;
            drawIcon(p, QRectF(x.left(), x.top(), 12, x.height()),
                     open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), VN::text3, 11);
            x.setLeft(x.left() + disclosureWidth);
            glowDot(p, QPointF(x.left() + 3.5, x.center().y() + 0.5), 7, index.data(ClipListModel::ColorRole).value<QColor>());
            x.setLeft(x.left() + 7 + 8);
            PaintCache &cache = PaintCache::shared();
            // The name gets its measured width and 2 pixels of slack, but no more than the cell
            // has left, so a long name is elided.
            const int tw = std::min(qRound(cache.advance(text, mono12Bold())) + 2, x.width());
            drawText(p, QRect(x.left(), x.top(), tw, x.height()), text, mono12Bold(), VN::text);
            x.setLeft(x.left() + tw + 8);
            const QString count = index.data(ClipListModel::CountRole).toString();
            const int cw = qRound(cache.advance(count, text10Semibold())) + 2;
            drawText(p, QRect(x.left(), x.top(), cw, x.height()), count, text10Semibold(), VN::text2);
            x.setLeft(x.left() + cw + 8);
            if (const ClipGroupIndex *g = m_model.group(row))
                drawText(p, x, g->detail, text10(), VN::text3);
        } else if (!text.isEmpty()) {
            // The header's other columns carry the group's own texts, and empty ones are skipped.
            // The font follows the column, with the weight raised for duration, size and copies.
            const bool semibold = column == ListColumns::duration || column == ListColumns::size
                                  || column == ListColumns::copies;
            const PaintFont &f = column == ListColumns::codec ? text11() : semibold ? mono11Semibold() : mono11();
            drawText(p, r, text, f, fg);
        }
        p.restore();
        return;
    }

    // A row without a clip behind it has nothing more to draw; the checks below read the clip
    // without testing it again.
    const ClipItem *ref = m_model.ref(row);
    if (!ref) {
        p.restore();
        return;
    }
    const Clip &clip = *ref->clip;
    switch (column) {
    case ListColumns::clip: {
        QRect x = r;
        // QRect::center() gives the index of a pixel, so half a pixel is added to reach its middle
        // before half the picture's height, 8.5, is taken off.
        const QRectF thumb(x.left(), x.center().y() - 8.5 + 0.5, 30, 17);
        // The cover is asked for at the device's pixel ratio so that it stays sharp on dense
        // screens. While it is null a plain rounded card holds its place, and thumbnailLoaded has
        // the cell painted again once the picture is in.
        const QPixmap cover = m_thumbs.cover(clip.thumbnail, QSize(30, 17), 2, p.device()->devicePixelRatioF());
        if (cover.isNull()) {
            p.setPen(Qt::NoPen);
            p.setBrush(VN::card);
            p.drawRoundedRect(thumb, 2, 2);
        } else {
            p.drawPixmap(QPointF(thumb.left(), std::round(thumb.top())), cover);
        }
        x.setLeft(x.left() + 30 + 7);
        const QColor label = index.data(ClipListModel::ColorRole).value<QColor>();
        // A fully transparent colour means no label. The dot's place is kept all the same, so the
        // names of labelled and unlabelled clips line up.
        if (label.alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(label);
            p.drawEllipse(QPointF(x.left() + 3, x.center().y() + 0.5), 3, 3);
        }
        x.setLeft(x.left() + 6 + 7);
        // The flag's 9 pixels and the 7 before it are set aside before the name is measured. With
        // 200 pixels left, a flagged clip's name gets at most 184 and the mark still fits after
        // it. Eliding in the middle keeps the end of the file name readable.
        const int flagWidth = clip.flag == ClipFlag::none ? 0 : 9 + 7;
        const int nameWidth =
            std::min(qRound(PaintCache::shared().advance(clip.fileName, mono11())) + 2, x.width() - flagWidth);
        drawText(p, QRect(x.left(), x.top(), nameWidth, x.height()), clip.fileName, mono11(), VN::text, Qt::ElideMiddle);
        if (flagWidth) {
            const QRectF box(x.left() + nameWidth + 7, x.top(), 9, x.height());
            if (clip.flag == ClipFlag::rejected)
                drawIcon(p, box, QStringLiteral("xmark"), VN::coral, 9);
            else
                drawIcon(p, box, QStringLiteral("circle"), VN::lime, 9);
        }
        break;
    }
    case ListColumns::copies: {
        const QRectF shield = shieldBox(option.rect, text);
        // The text's box is worked back from the shield. In a cell starting at 0 with a text 40
        // pixels wide, the shield starts at 6 + 40 + 4 = 50 and the text gets 50 - 4 - 6 = 40, its
        // exact width.
        drawText(p, QRect(r.left(), r.top(), qRound(shield.left()) - 4 - r.left(), r.height()), text, mono11(), fg);
        if (clip.sourceVerified)
            // In the count's colour: a lime mark beside a short count would
            // read as "secured".
            drawIcon(p, shield, QStringLiteral("checkmark.shield.fill"), fg, 9);
        break;
    }
    case ListColumns::rating: {
        // The stars stand on the same steps as in starAt; a rating of 3 fills the first three and
        // leaves two as outlines.
        for (int s = 1; s <= 5; ++s) {
            const QRectF box(r.left() + (s - 1) * (starSize + starGap), r.top(), starSize, r.height());
            const bool filled = s <= clip.rating;
            drawIcon(p, box, filled ? QStringLiteral("star.fill") : QStringLiteral("star"),
                     filled ? VN::amber : VN::text3, starSize);
        }
        break;
    }
    case ListColumns::checksum: drawText(p, r, text, mono10(), VN::text2); break;
    case ListColumns::codec: drawText(p, r, text, text11(), VN::text); break;
    default: drawText(p, r, text, mono11(), fg); break;
    }
    p.restore();
}

// Sets a rating straight from the click, without opening an editor. It acts on the release of the
// left button over a star of a clip row; anything else returns false and is left to the view.
bool ClipListDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const int row = index.row();
    const int x = mouse->position().toPoint().x();
    if (index.column() == ListColumns::rating) {
        const ClipItem *ref = m_model.ref(row);
        const int star = starAt(option.rect, x);
        if (!ref || star == 0)
            return false;
        // A click on the star that is already the rating clears it: with a rating of 3, star 3
        // gives 0 while star 4 gives 4.
        const int rating = star == ref->clip->rating ? 0 : star;
        // The change finds its clip by id in the card that the store hands over, not through the
        // row's pointer. If the card no longer holds that clip, nothing is written.
        const QUuid clipID = ref->id();
        // Straight to the stored clip of the row's card.
        m_store.updateCard(ref->cardID, [clipID, rating](CardOffload &card) {
            for (Clip &c : card.clips)
                if (c.id == clipID) {
                    c.rating = rating;
                    return;
                }
        });
        return true;
    }
    return false;
}

bool ClipListDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    // The source check has its own tooltip; the rest of the cell the
    // model's.
    if (event->type() == QEvent::ToolTip && index.column() == ListColumns::copies) {
        const QString badge = index.data(ClipListModel::BadgeToolTipRole).toString();
        // The zone is the drawn shield's, one pixel wider on each side to make it easier to hit.
        const QRectF shield = shieldBox(option.rect, index.data().toString()).adjusted(-1, 0, 1, 0);
        if (!badge.isEmpty() && shield.contains(event->pos())) {
            // Given this rectangle, Qt hides the tip as soon as the pointer leaves the shield, so
            // the cell's own tooltip can take over. It must be in the coordinates of the widget
            // passed along, here the viewport.
            QToolTip::showText(event->globalPos(), badge, view->viewport(), shield.toAlignedRect());
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Only the checksum gets a field, so that its text can be selected and copied. For the other
// columns the null return means that the view opens no editor.
QWidget *ClipListDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (index.column() != ListColumns::checksum)
        return nullptr;
    auto *field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setFrame(false);
    field->setFont(Fonts::mono(10));
    field->setAccessibleName(ListColumns::info(ListColumns::checksum).title);
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, VN::field);
    pal.setColor(QPalette::Text, VN::text2);
    pal.setColor(QPalette::Highlight, VN::select);
    pal.setColor(QPalette::HighlightedText, VN::white);
    field->setPalette(pal);
    return field;
}

void ClipListDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *field = qobject_cast<QLineEdit *>(editor)) {
        // The whole checksum is selected at once, ready to be copied even where the column is too
        // narrow to show it.
        field->setText(index.data().toString());
        field->selectAll();
    }
}

void ClipListDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // Read only: nothing goes back.
}

void ClipListDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The text stays where the cell draws it (the field keeps 2 pixels of
    // its own before the text).
    editor->setGeometry(option.rect.adjusted(cellInset - 2, 1, 0, -1));
}

// ---- List -----------------------------------------------------------------------

ListBrowser::ListBrowser(LibraryStore &store, Navigation &nav, PlayerModel &player, ViewClips &clips,
                         Preferences &preferences, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_nav(nav)
    , m_player(player)
    , m_clips(clips)
    , m_preferences(preferences)
    , m_model(new ClipListModel(store, this))
    , m_table(new ShownItems<QTableView>(this))
{
    setAccessibleName(QStringLiteral("Liste des clips"));
    m_table->setAccessibleName(QStringLiteral("Liste des clips"));
    // Its rows are clips' names and their copies: notices lie elsewhere.
    ToastStack::keepClear(m_table);
    DarkStyle::showFocusAsList(m_table);
    m_table->horizontalHeader()->setAccessibleName(QStringLiteral("Colonnes"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_table);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VN::well);
    pal.setColor(QPalette::Base, VN::well);
    setPalette(pal);
    m_table->setPalette(pal);
    // The table's background is painted here, in bands, before the rows:
    // Qt's own fill of the whole viewport waits on the raster engine's
    // threads at every scroll step.
    QWidget *viewport = m_table->viewport();
    viewport->setAutoFillBackground(false);
    // This tells Qt not to clear the viewport before a paint event, so the fill in eventFilter has
    // to cover the whole area to be painted. Without it old pixels would stay under the plain
    // rows, which draw no background of their own.
    viewport->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport->installEventFilter(this);

    // Grouping and folded groups are set before refreshRefs brings in the clips at the end, so the
    // first rows are laid out as the preferences want them.
    m_model->setGroupBy(BrowserPrefs::groupBy(preferences));
    m_model->setCollapsed(BrowserPrefs::collapsed(preferences));
    // The table makes its selection model here and learns its columns; the selection's connection,
    // the column widths and the stretched clip column below all depend on it.
    m_table->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is made its parent.
    auto *delegate = new ClipListDelegate(*m_model, store, ThumbnailLoader::shared(), this);
    m_table->setItemDelegate(delegate);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only the checksum opens a field, read only, on a click in a row
    // already selected.
    m_table->setEditTriggers(QAbstractItemView::SelectedClicked);
    m_table->setWordWrap(false);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView *rows = m_table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(ClipListDelegate::rowHeight);
    QHeaderView *head = m_table->horizontalHeader();
    head->setHighlightSections(false);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(true);
    // Section -1 means that no column is sorted. The handler connected below ignores it, so
    // clearing the indicator never sorts the model.
    head->setSortIndicator(-1, Qt::AscendingOrder);
    // Moving a column changes only its place on screen. Its logical index stays the same, so the
    // delegate can go on reading the column from index.column().
    head->setSectionsMovable(true);
    head->setMinimumSectionSize(40);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    head->setContextMenuPolicy(Qt::CustomContextMenu);
    for (const ListColumns::Info &c : ListColumns::all())
        m_table->setColumnWidth(c.column, c.idealWidth);
    // The clip column takes the width that the others leave, and gives it up first when the window
    // narrows.
    head->setSectionResizeMode(ListColumns::clip, QHeaderView::Stretch);

    connect(head, &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
        if (section >= 0)
            m_model->sort(section, order);
    });
    connect(head, &QWidget::customContextMenuRequested, this, &ListBrowser::headerMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, &ListBrowser::contextMenu);
    connect(m_table, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        // A header's id names no clip: opening it does nothing.
        ClipActions(m_store, m_nav, m_player).open(m_model->rowId(index.row()));
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ListBrowser::tableSelectionChanged);
    // A model reset empties the table's selection without the person having chosen anything, so it
    // is put back from the shared ids.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ListBrowser::showSelection);
    // The clips of a group that opens come back selected when they are.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ListBrowser::showSelection);
    connect(&nav, &Navigation::selectedClipIDsChanged, this, &ListBrowser::showSelection);
    connect(&clips, &ViewClips::refsChanged, this, &ListBrowser::refreshRefs);
    connect(&preferences, &Preferences::changed, this, &ListBrowser::preferenceChanged);
    connect(&ThumbnailLoader::shared(), &ThumbnailLoader::loaded, this, &ListBrowser::thumbnailLoaded);
    // The list is not visible yet, but refreshRefs goes ahead because it has never been shown;
    // later calls while hidden only mark it stale.
    refreshRefs();
    fit(m_width);
}

// Sees the viewport's events before the table does. Returning true keeps an event from the table;
// a break leads to the base class, which lets it through.
bool ListBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_table->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint: {
        // The painter must be gone before the table opens its own on the same viewport, hence its
        // narrow scope. The event then goes on to the table, which draws the rows over this fill.
        QPainter p(m_table->viewport());
        Painting::fillInBands(p, static_cast<QPaintEvent *>(event)->rect(), VN::well);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        // The disclosure of a group row folds or unfolds it and nothing
        // else: the table never sees the click, which would select the
        // group's clips. It acts on the release over the row it was
        // pressed on.
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A right click only shows the menu: the table would first select
        // the row under it, and a group row would select all its clips.
        if (mouse->button() == Qt::RightButton) {
            m_disclosurePressed = -1;
            return true;
        }
        const int row = disclosureRowAt(mouse->position().toPoint());
        if (mouse->button() != Qt::LeftButton || row < 0) {
            m_disclosurePressed = -1;
            break;
        }
        // A double click arms the disclosure just as a press does, since Qt sends it in place of
        // the second press. Two quick clicks therefore fold and unfold the group.
        if (event->type() != QEvent::MouseButtonRelease) {
            m_disclosurePressed = row;
            return true;
        }
        // A release that ends a press elsewhere (a drag) is the table's.
        const bool clicked = m_disclosurePressed == row;
        // Pressed on row 4 and released on row 4, the group toggles; released on the disclosure of
        // row 7, the event goes to the table. The pressed row is forgotten either way, so it can't
        // match a later release.
        m_disclosurePressed = -1;
        if (!clicked)
            break;
        toggleGroup(row);
        return true;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

// Gives the header row whose disclosure lies under pos, or -1 for empty space, a clip row, another
// column or the rest of the header's cell.
int ListBrowser::disclosureRowAt(const QPoint &pos) const
{
    const QModelIndex at = m_table->indexAt(pos);
    if (!at.isValid() || at.column() != ListColumns::clip || !m_model->isHeader(at.row()))
        return -1;
    return ClipListDelegate::onDisclosure(m_table->visualRect(at), pos.x()) ? at.row() : -1;
}

// The group's present open state is passed as its new folded state, which makes this a toggle: an
// open group gives true and is folded. The model isn't touched here; it takes the stored set in
// preferenceChanged.
void ListBrowser::toggleGroup(int row)
{
    if (const ClipGroupIndex *g = m_model->group(row))
        BrowserPrefs::setCollapsed(m_preferences, g->id,
                                   m_model->data(m_model->index(row, 0), ClipListModel::ExpandedRole).toBool());
}

void ListBrowser::thumbnailLoaded(const QString &name)
{
    // Only the cells that show the picture are painted again: the whole page
    // of texts drawn anew for each batch of thumbnails that comes in would
    // hold the thread as long as a scroll step does.
    QWidget *viewport = m_table->viewport();
    // Only the rows in view are looked at. No row at the top means that the table is empty; none
    // at the bottom means that the rows end above the viewport's edge, and the model's last row
    // closes the range.
    const int first = m_table->rowAt(0);
    if (first < 0)
        return;
    int last = m_table->rowAt(viewport->height() - 1);
    if (last < 0)
        last = m_model->rowCount() - 1;
    for (int r = first; r <= last; ++r) {
        const ClipItem *ref = m_model->ref(r);
        if (ref && ref->clip->thumbnail && *ref->clip->thumbnail == name)
            viewport->update(m_table->visualRect(m_model->index(r, ListColumns::clip)));
    }
}

void ListBrowser::refreshRefs()
{
    // While the grid shows instead, the list catches up when it shows again.
    if (!isVisible() && m_everShown) {
        m_stale = true;
        return;
    }
    // New clips can lay the rows out again and move the view, so the scroll position is put back
    // afterwards. Qt limits the value to the new range when the list has become shorter.
    const int scroll = m_table->verticalScrollBar()->value();
    m_model->setClips(m_clips.rows());
    m_table->verticalScrollBar()->setValue(scroll);
}

// Brings the table in line with a preference, whoever changed it. The request to fold all groups
// is taken up only while the list is visible, since collapseAll also clears it.
void ListBrowser::preferenceChanged(const QString &key)
{
    if (key == BrowserPrefs::groupByKey)
        m_model->setGroupBy(BrowserPrefs::groupBy(m_preferences));
    else if (key == BrowserPrefs::collapsedKey)
        m_model->setCollapsed(BrowserPrefs::collapsed(m_preferences));
    else if (key == BrowserPrefs::hiddenColumnsKey)
        fit(m_width);
    else if (key == BrowserPrefs::collapseAllKey && BrowserPrefs::collapseAllRequested(m_preferences) && isVisible())
        collapseAll();
}

// Writes the folded ids first, which reaches the model through preferenceChanged, then takes the
// request back so that it is not carried out again.
void ListBrowser::collapseAll()
{
    m_preferences.setValue(BrowserPrefs::collapsedKey, BrowserPrefs::joinIds(m_model->allGroupIDs()));
    m_preferences.setValue(BrowserPrefs::collapseAllKey, false);
}

// Hides the columns that the person has turned off along with those that the width leaves no room
// for. It runs at each resize and whenever the hidden columns' preference changes, and keeps both
// the width and the automatic set for later calls.
void ListBrowser::fit(double width)
{
    m_width = width;
    const QSet<QString> user = BrowserPrefs::hiddenColumns(m_preferences);
    m_autoHidden = ListColumns::autoHidden(width, user);
    m_syncing = true;
    for (const ListColumns::Priority &p : ListColumns::priority()) {
        const bool show = ListColumns::shows(p.column, user, m_autoHidden);
        // Hidden and due to be shown, or shown and due to be hidden: only then do the two values
        // match, and only then is the column touched.
        if (m_table->isColumnHidden(p.column) == show)
            m_table->setColumnHidden(p.column, !show);
    }
    m_syncing = false;
}

// Turns the header's present state into the person's own choice. The columns hidden for lack of
// width are passed along, so that they can be told from those turned off by hand. The preference
// is written only when it differs; its change then leads back to fit.
void ListBrowser::headerVisibilityChanged()
{
    QSet<QString> hiddenInHeader;
    for (const ListColumns::Info &c : ListColumns::all())
        if (m_table->isColumnHidden(c.column))
            hiddenInHeader.insert(c.id);
    const QSet<QString> user = BrowserPrefs::hiddenColumns(m_preferences);
    const QString next = BrowserPrefs::joinIds(ListColumns::userHiddenAfterHeader(user, m_autoHidden, hiddenInHeader));
    if (next != m_preferences.value(BrowserPrefs::hiddenColumnsKey).toString())
        m_preferences.setValue(BrowserPrefs::hiddenColumnsKey, next);
}

void ListBrowser::headerMenu(const QPoint &pos)
{
    // The header's own column menu: every column but "Clip".
    QList<MenuEntry> entries;
    for (const ListColumns::Info &c : ListColumns::all()) {
        if (c.column == ListColumns::clip)
            continue;
        // The column is captured by value because the entry runs after the loop's variable is
        // gone. The toggle comes first, as headerVisibilityChanged reads the header's state.
        MenuEntry e = MenuEntry::action(c.title, [this, column = c.column] {
            m_table->setColumnHidden(column, !m_table->isColumnHidden(column));
            headerVisibilityChanged();
        });
        e.checkable = true;
        e.checked = !m_table->isColumnHidden(c.column);
        entries.append(e);
    }
    MenuBuilder::popup(entries, m_table->horizontalHeader()->mapToGlobal(pos), this);
}

// Rebuilds the table's selection from the shared ids, with neighbouring rows joined into ranges.
// Header rows are never selected, so they also end a range. Ids without a row, such as those of a
// folded group's clips, are passed over and stay in the shared selection.
void ListBrowser::showSelection()
{
    if (m_syncing)
        return;
    const IdSet &ids = m_nav.selectedClipIDs();
    QItemSelection selection;
    const int last = m_model->columnCount() - 1;
    int start = -1;
    const int rows = m_model->rowCount();
    // The loop goes one step past the last row so that a range reaching the end is closed too.
    // With three rows, of which 1 and 2 are selected, the range opens at r = 1 and is added at r =
    // 3 as 1 to 2.
    for (int r = 0; r <= rows; ++r) {
        const bool in = r < rows && !m_model->isHeader(r) && ids.contains(m_model->rowId(r));
        if (in && start < 0)
            start = r;
        if (!in && start >= 0) {
            selection.select(m_model->index(start, 0), m_model->index(r - 1, last));
            start = -1;
        }
    }
    // Selecting makes the table emit selectionChanged; the flag stops tableSelectionChanged from
    // writing the same ids back.
    m_syncing = true;
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void ListBrowser::tableSelectionChanged()
{
    // Only the person's own choice writes the shared selection: rows that
    // leave the table (a group closing) take their selection with them in
    // Qt's model, not in the window's.
    if (m_syncing || m_model->changingRows())
        return;
    QList<int> rows;
    for (const QItemSelectionRange &range : m_table->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.append(r);
    // The shared selection goes in along with the rows, so the model can take account of selected
    // clips that have no row at present.
    const IdSet next = m_model->selectionFor(rows, m_nav.selectedClipIDs());
    // Navigation's own signal would otherwise run showSelection in the middle of the person's
    // choice.
    m_syncing = true;
    m_nav.setSelectedClipIDs(next);
    m_syncing = false;
    // A header row stands for its clips: show them selected instead.
    bool header = false;
    for (int r : std::as_const(rows))
        header = header || m_model->isHeader(r);
    // This has to wait until m_syncing is false again, or showSelection would return at once and
    // leave the header row highlighted.
    if (header)
        showSelection();
}

void ListBrowser::contextMenu(const QPoint &pos)
{
    const QModelIndex at = m_table->indexAt(pos);
    if (!at.isValid())
        return;
    // The rows the click is about: the selection when the clicked row is in
    // it, else the clicked row alone; header ids go through unchanged.
    IdSet ids;
    if (m_table->selectionModel()->isRowSelected(at.row(), {})) {
        QList<int> rows;
        for (const QItemSelectionRange &range : m_table->selectionModel()->selection())
            for (int r = range.top(); r <= range.bottom(); ++r)
                rows.append(r);
        // Ranges come in the order in which they were selected, so the rows are sorted to collect
        // the ids from top to bottom.
        std::sort(rows.begin(), rows.end());
        for (int r : rows)
            ids.insert(m_model->rowId(r));
    } else {
        ids.insert(m_model->rowId(at.row()));
    }
    QList<MenuEntry> entries = ClipMenuActions(m_store, m_nav, m_player).menu(ids);
    // A card's header row: the card's record can go, asked in its sheet.
    if (m_model->isHeader(at.row()))
        if (const ClipGroupIndex *group = m_model->group(at.row()))
            if (const std::optional<CardOffload> card = m_store.card(QUuid(group->id))) {
                // A group's id may stand for something other than a card; the store then finds
                // none and the menu keeps to its clip entries.
                entries.append(MenuEntry::separator());
                entries.append(LibraryOutlineModel::removeCardEntry(m_store, m_nav, *card));
            }
    MenuBuilder::popup(entries, m_table->viewport()->mapToGlobal(pos), this);
}

void ListBrowser::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fit(width());
}

void ListBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_everShown = true;
    // The mark is cleared before the refresh, which now goes through because the widget already
    // counts as visible in its show event.
    if (m_stale) {
        m_stale = false;
        refreshRefs();
    }
}

// A spontaneous hide comes from the window system, as when the window is minimised, and keeps the
// person's sort.
void ListBrowser::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving for the grid or the empty state starts the sort afresh.
    if (!event->spontaneous()) {
        // Clearing the indicator alone leaves the model sorted, because the handler ignores
        // section -1; the model's order is therefore reset on its own.
        m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        m_model->setSortOrder({});
    }
}

} // namespace ravesk
