/*
 * Draws the library sidebar and keeps its tree in step with the navigation. A picked row goes
 * through the model's choose() to the navigation, whose scopeChanged comes back to showScope(),
 * and that moves the tree's current row to match. m_syncing marks the moves made by code, so they
 * are not taken for the user's choices. When the model rebuilds its rows the tree forgets which
 * groups were open, so reopen() restores them from m_expanded and showScope() then selects the row
 * again.
 */
#include "screens/library/LibraryOutline.h"
#include "ui/ShownItems.h"
#include "ui/DarkStyle.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/SegmentTabs.h"
#include "ui/VN.h"
#include "media/MetadataService.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/FileRevealer.h"
#include "screens/library/ClipInfoHeader.h"
#include "screens/library/LibraryOutlineModel.h"
#include "screens/library/MenuBuilder.h"
#include "workflow/WorkflowCenter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QTreeView>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// A plain QWidget paints its Window colour only with autoFillBackground on; without it the
// one-pixel line would not show.
QWidget *rule(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, VN::stroke);
    line->setPalette(pal);
    return line;
}

} // namespace

// Rows have one height whatever their content, which the tree's setUniformRowHeights(true) depends
// on. The width is only a hint.
QSize OutlineDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {200, rowHeight};
}

// Works from both ends: the icon takes the left, the count the right, and the title is elided into
// what remains. The selection box is drawn here because the tree's own highlight is made clear in
// the constructor.
void OutlineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QPainter &p = *painter;
    p.save();
    Painting::prepare(p);
    if (option.state & QStyle::State_Selected)
        Painting::roundedBox(p, QRectF(option.rect).adjusted(0, 1, -4, -1), 5, VN::selectBg, VN::clear);
    QRect r = option.rect.adjusted(2, 0, -8, 0);
    Icons::paint(p, QRectF(r.left(), r.top(), 15, r.height()), index.data(LibraryOutlineModel::IconRole).toString(),
                 index.data(LibraryOutlineModel::IconColorRole).value<QColor>(), 11);
    // For a row from x = 14, 200 wide, r starts at 16 and is 190 wide; past the icon and its gap
    // it starts at 37 and is 169 wide. A count 14 wide is then drawn from 192, and the title gets
    // 169 - 14 - 10 = 145.
    r.setLeft(r.left() + 15 + 6);
    // A card whose verdict is not verified says it beside its count.
    const QString verdict = index.data(LibraryOutlineModel::VerdictRole).toString();
    QString count = index.data(LibraryOutlineModel::CountRole).toString();
    if (!verdict.isEmpty())
        count = verdict + QStringLiteral(" · ") + count;
    const QFont countFont = Fonts::mono(10);
    const int cw = QFontMetrics(countFont).horizontalAdvance(count);
    p.setFont(countFont);
    p.setPen(index.data(LibraryOutlineModel::CountColorRole).value<QColor>());
    p.drawText(QRect(r.right() + 1 - cw, r.top(), cw, r.height()), Qt::AlignVCenter | Qt::AlignRight, count);
    const QFont titleFont =
        Fonts::text(12, index.data(LibraryOutlineModel::SemiboldRole).toBool() ? QFont::DemiBold : QFont::Normal);
    p.setFont(titleFont);
    p.setPen(VN::text);
    // The 10 pixels kept before the count are given back to the title when there is none, as on
    // the smart folders' heading. The result is negative in a very narrow sidebar, hence the max
    // with 0 below.
    const int tw = r.width() - cw - (count.isEmpty() ? 0 : 4 + 6);
    p.drawText(QRect(r.left(), r.top(), std::max(0, tw), r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(titleFont).elidedText(index.data().toString(), Qt::ElideRight, std::max(0, tw)));
    p.restore();
}

LibraryOutline::LibraryOutline(LibraryStore &store, Navigation &nav, WorkflowCenter &workflows, PlayerModel *player,
                               QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_nav(nav)
    , m_workflows(workflows)
    , m_model(new LibraryOutlineModel(store, nav, this))
    , m_header(new ClipInfoHeader(store, nav, player, this))
    , m_headerRule(rule(this))
    , m_tree(new ShownItems<QTreeView>(this))
{
    setAccessibleName(QStringLiteral("Bibliothèque"));
    m_tree->setAccessibleName(QStringLiteral("Bibliothèque"));
    DarkStyle::showFocusAsList(m_tree);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_header);
    box->addWidget(m_headerRule);
    box->addWidget(m_tree, 1);
    box->addWidget(rule(this));
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    m_switch = new SegmentTabs({{QVariant(int(MainView::library)), QStringLiteral("Bibliothèque")},
                                {QVariant(int(MainView::jobs)), QStringLiteral("Tâches")}},
                               int(nav.mainView()), this);
    m_switch->setAccessibleName(QStringLiteral("Bibliothèque ou tâches"));
    bar->addWidget(m_switch);
    bar->addStretch(1);
    box->addLayout(bar);

    // The header and its line show or hide together, first from the clip the header has now, then
    // at each shownChanged.
    const bool shown = m_header->info().clip.has_value();
    m_header->setVisible(shown);
    m_headerRule->setVisible(shown);
    connect(m_header, &ClipInfoHeader::shownChanged, this, [this](bool on) {
        m_header->setVisible(on);
        m_headerRule->setVisible(on);
    });

    // setModel gives the tree a new selection model, so it has to come before the connection to
    // selectionModel() below.
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new OutlineDelegate(this));
    m_tree->setHeaderHidden(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setUniformRowHeights(true);
    m_tree->setIndentation(14);
    m_tree->setRootIsDecorated(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->viewport()->setAutoFillBackground(false);
    m_tree->setAutoFillBackground(false);
    // With Base and Window clear, the panel colour filled by paintEvent shows through the tree.
    QPalette pal = m_tree->palette();
    pal.setColor(QPalette::Base, VN::clear);
    pal.setColor(QPalette::Window, VN::clear);
    pal.setColor(QPalette::Highlight, VN::clear);
    m_tree->setPalette(pal);

    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex &i) {
        m_expanded.insert(i.data(LibraryOutlineModel::KeyRole).toString());
    });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
        m_expanded.remove(i.data(LibraryOutlineModel::KeyRole).toString());
    });
    // A row without a scope changes nothing in choose(); showScope() then puts the current row
    // back on the scope in force.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (m_syncing)
            return;
        m_model->choose(current);
        showScope();
    });
    // Clicking the row that is already current sends no currentChanged, so the click compares
    // scopes itself. After an ordinary choice the two are equal and this does nothing, which
    // avoids choosing twice.
    connect(m_tree, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (!m_syncing && m_model->scopeAt(index) && !(*m_model->scopeAt(index) == m_nav.scope())) {
            m_model->choose(index);
            showScope();
        }
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, &LibraryOutline::cardMenu);
    // Sent only when the rows were reset, not when their texts or colours were updated in place.
    connect(m_model, &LibraryOutlineModel::rebuilt, this, [this] {
        reopen();
        showScope();
    });
    connect(&nav, &Navigation::scopeChanged, this, &LibraryOutline::showScope);
    connect(&nav, &Navigation::mainViewChanged, this, &LibraryOutline::refreshSwitch);
    connect(&workflows, &WorkflowCenter::runStateChanged, this, &LibraryOutline::refreshSwitch);
    connect(&workflows, &WorkflowCenter::runAdded, this, &LibraryOutline::refreshSwitch);
    connect(&workflows, &WorkflowCenter::runRemoved, this, &LibraryOutline::refreshSwitch);
    connect(&workflows, &WorkflowCenter::runsChanged, this, &LibraryOutline::refreshSwitch);
    connect(m_switch, &SegmentTabs::selectionChanged, this,
            [this](const QVariant &v) { m_nav.setMainView(MainView(v.toInt())); });

    // The model calls these hooks from its card menu and tests each before use; without canTakeUp
    // and takeUp the menu has no entry to resume a copy.
    m_model->revealFolder = [](const QString &folder) { fileRevealer().reveal({folder}); };
    m_model->rereadMetadata = [this](const QUuid &cardID, const QString &root) {
        MetadataService::shared().enqueue(cardID, root, &m_store);
    };
    m_model->canTakeUp = [this](const QUuid &cardID) { return m_workflows.canTakeUp(cardID); };
    m_model->takeUp = [this](const QUuid &cardID) { m_workflows.takeUpWhereItWas(cardID); };
    // The model filled itself in its own constructor, before rebuilt was connected, so the first
    // opening and selection are done by hand.
    reopen();
    showScope();
    refreshSwitch();
}

// Keys with no row now are skipped but stay in m_expanded, so a day or camera that comes back is
// open again. Expanding a row inserts its key once more, which leaves the set as it was.
void LibraryOutline::reopen()
{
    m_syncing = true;
    for (const QString &key : std::as_const(m_expanded)) {
        const QModelIndex i = m_model->indexOfKey(key);
        if (i.isValid())
            m_tree->expand(i);
    }
    m_syncing = false;
}

// The guard matters because choose() also empties the clip selection: without it, a scope set
// elsewhere would lose the selected clips. A scope with no row leaves nothing selected.
void LibraryOutline::showScope()
{
    m_syncing = true;
    const QModelIndex i = m_model->indexOf(m_nav.scope());
    if (i.isValid())
        m_tree->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    else
        m_tree->selectionModel()->clear();
    m_syncing = false;
}

// The position is in the viewport's coordinates, as indexAt expects, so it is mapped to the screen
// from the viewport and not from the tree. Empty space and rows that are not cards have no
// CardRole and open no menu.
void LibraryOutline::cardMenu(const QPoint &pos)
{
    const QModelIndex at = m_tree->indexAt(pos);
    const QVariant cardID = at.data(LibraryOutlineModel::CardRole);
    if (!cardID.isValid())
        return;
    // Read from the store at the click, since the rows are refreshed later than the store changes
    // and the card may be gone.
    const std::optional<CardOffload> card = m_store.card(cardID.toUuid());
    if (!card)
        return;
    MenuBuilder::popup(m_model->cardMenu(*card), m_tree->viewport()->mapToGlobal(pos), this);
}

// Replaces the labels, then selects the current view again. That view is the one the navigation
// already holds, so a selectionChanged sent from setSelection would ask for no other.
void LibraryOutline::refreshSwitch()
{
    m_switch->setItems({{QVariant(int(MainView::library)), QStringLiteral("Bibliothèque")},
                        {QVariant(int(MainView::jobs)), LibraryOutlineModel::jobsLabel(m_workflows.runningCount())}});
    m_switch->setSelection(int(m_nav.mainView()));
}

void LibraryOutline::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::panel);
}

} // namespace ravesk
