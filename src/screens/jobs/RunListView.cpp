/*
 * Builds the left column and paints the run rows through a delegate. The delegate reads finished
 * RunRow values from RunListModel, and its sizeHint(), paint() and helpEvent() share the same line
 * heights, so height, drawing and tooltip areas agree only while those constants are used by all
 * three. User actions go to JobsScreenModel or WorkflowCenter. Their signals come back to
 * rebuildQueue(), which throws the queue block's content away and builds it anew, and to
 * refreshBar(), which updates the bottom bar in place.
 */
#include "screens/jobs/RunListView.h"
#include "ui/ShownItems.h"
#include "ui/DarkStyle.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Indicators.h"
#include "ui/Painting.h"
#include "ui/Panels.h"
#include "ui/PopupMenu.h"
#include "ui/SectionLabel.h"
#include "ui/ToastStack.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "screens/jobs/JobsScreenModel.h"
#include "screens/jobs/RunListModel.h"
#include "workflow/QueuedOffload.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// The block of cards waiting to be launched: the panel's colour with an
// amber bar, two pixels wide, along its whole left edge.
class QueueBlock : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), VN::panel);
        p.fillRect(QRect(0, 0, 2, height()), VN::amber);
    }
};

// Heights in pixels of a row's three text lines and the space between them. The row height and
// each vertical position in paint() are sums of these.
constexpr int line1 = 16;
constexpr int line2 = 14;
constexpr int line3 = 14;
constexpr int gap = 5;

// Where pip i lies in a row, used for painting and for finding the pip under the mouse. The second
// line starts 10 + 16 + 5 = 31 pixels below the row's top, and the pip is centred in its 14
// pixels.
QRectF pipRect(const QRect &row, int i)
{
    const int top = row.top() + RunRowDelegate::padding + line1 + gap;
    return QRectF(row.left() + RunRowDelegate::padding + i * (RunRow::pipWidth + 4),
                  top + (line2 - RunRow::pipHeight) / 2.0, RunRow::pipWidth, RunRow::pipHeight);
}

} // namespace

// Without the ready line a row is 20 + 16 + 5 + 14 + 1 = 56 pixels high, with it 5 + 14 more, so
// 75. The height thus depends on the run's state and not only on the font or the view.
QSize RunRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const RunListModel *>(index.model());
    const bool ready = model && model->readyToFormat(index.row());
    // One pixel of the list's well between rows.
    return QSize(option.rect.width(), padding * 2 + line1 + gap + line2 + (ready ? gap + line3 : 0) + 1);
}

// Draws from the top down, with y moving past each line as it is done. Reading the row may build
// it first if its run has changed.
void RunRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const RunListModel *>(index.model());
    if (!model)
        return;
    const RunRow &row = model->row(index.row());
    const bool selected = model->isShown(index.row());
    // The view paints its rows with one painter, so the font, pen and brush set here must not leak
    // into the next row.
    p->save();
    Painting::prepare(*p);
    // Leaves out the extra pixel that sizeHint() added, so the list's background shows there as
    // the separator.
    const QRect r = option.rect.adjusted(0, 0, 0, -1);
    p->fillRect(r, selected ? VN::selectBg : VN::panel);
    if (selected)
        p->fillRect(QRect(r.left(), r.top(), 2, r.height()), VN::selectHi);

    const int x0 = r.left() + padding;
    const int right = r.right() - padding;
    int y = r.top() + padding;
    // First line: symbol, title, unread dot, start time.
    Icons::paint(*p, QRectF(x0, y, 14, line1), row.symbol, row.stateColor, 11);
    p->setFont(Fonts::mono(10));
    const QFontMetrics clockFm(p->font());
    // The clock is measured and drawn before the title because its width decides how much room the
    // title has.
    const int clockW = clockFm.horizontalAdvance(row.clock);
    p->setPen(VN::text3);
    p->drawText(QRect(right - clockW, y, clockW, line1), Qt::AlignVCenter | Qt::AlignRight, row.clock);
    QFont titleFont = Fonts::text(12, QFont::DemiBold);
    p->setFont(titleFont);
    const QFontMetrics titleFm(titleFont);
    const int titleX = x0 + 14 + 6;
    // With x0 = 10, right = 290 and a clock 36 wide, the title starts at 30 and gets 290 - 36 - 6
    // - 30 = 218 pixels. An unread dot takes 12 of them, 6 for the gap and 6 for itself, which
    // leaves 206.
    const int titleMax = right - clockW - 6 - titleX - (row.unreadDot ? 12 : 0);
    // In a very narrow column the room turns negative, hence the lower bound of 0.
    const QString title = titleFm.elidedText(row.title, Qt::ElideRight, std::max(0, titleMax));
    p->setPen(VN::text);
    p->drawText(QRect(titleX, y, titleMax, line1), Qt::AlignVCenter | Qt::AlignLeft, title);
    if (row.unreadDot) {
        // Measured on the shortened title, so the dot follows the text as drawn and stays within
        // the 12 pixels kept for it.
        const int dx = titleX + titleFm.horizontalAdvance(title) + 6;
        p->setPen(Qt::NoPen);
        p->setBrush(VN::selectHi);
        p->drawEllipse(QRectF(dx, y + (line1 - 6) / 2.0, 6, 6));
    }
    y += line1 + gap;
    // Second line: the pips, then the percentage or the state.
    for (int i = 0; i < row.pips.size(); ++i) {
        // r lacks the separator pixel, but pipRect() uses only the left and top edges, so
        // helpEvent() finds the same place from the full row.
        const QRectF pr = pipRect(r, i);
        Painting::capsule(*p, pr, VN::card);
        // The coloured part lies over the full-width track: a fill of 0.25 covers its left
        // quarter.
        Painting::capsule(*p, QRectF(pr.left(), pr.top(), row.pips[i].fill * pr.width(), pr.height()), row.pips[i].color);
    }
    p->setFont(Fonts::mono(10));
    p->setPen(VN::text2);
    p->drawText(QRect(x0, y, right - x0, line2), Qt::AlignVCenter | Qt::AlignRight, row.status);
    y += line2;
    if (row.readyToFormat) {
        y += gap;
        Icons::paint(*p, QRectF(x0, y, 12, line3), QStringLiteral("checkmark.seal.fill"), VN::lime, 10);
        p->setFont(Fonts::text(10, QFont::DemiBold));
        p->setPen(VN::lime);
        p->drawText(QRect(x0 + 15, y, right - x0 - 15, line3), Qt::AlignVCenter | Qt::AlignLeft,
                    RunRow::readyText());
    }
    p->restore();
}

// Finds the pip under the mouse by going through the same rectangles paint() used. Each is widened
// by 1 pixel at the sides and 4 above and below to make it easier to hit; with 4 pixels between
// pips the widened areas still do not overlap.
bool RunRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    const auto *model = qobject_cast<const RunListModel *>(index.model());
    if (model && event->type() == QEvent::ToolTip) {
        const RunRow &row = model->row(index.row());
        for (int i = 0; i < row.pips.size(); ++i)
            if (pipRect(option.rect, i).adjusted(-1, -4, 1, 4).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), row.pips[i].tooltip, view);
                return true;
            }
        // Away from the pips an open tooltip is closed, and the event counts as handled so that
        // the base class does not answer it.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Builds the column from top to bottom: queue block, list, tile, hairline and bar. The list has
// the only stretch, so it takes the height the others leave.
RunListView::RunListView(JobsScreenModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VN::well);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The queue block, shown only while cards wait.
    m_queue = new QueueBlock(this);
    m_queue->setObjectName(QStringLiteral("queueBlock"));
    m_queueLayout = new QVBoxLayout(m_queue);
    m_queueLayout->setContentsMargins(12, 10, 10, 10);
    m_queueLayout->setSpacing(6);
    column->addWidget(m_queue);

    m_list = new ShownItems<QListView>(this);
    m_list->setModel(&model.runs());
    DarkStyle::showFocusAsList(m_list);
    // The view does not take ownership of a delegate, so the list is made its parent.
    m_list->setItemDelegate(new RunRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // The highlighted row is the run the model shows, not a selection of the view. A click
    // therefore goes to the model, and the delegate asks isShown().
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setAccessibleName(QStringLiteral("Tâches"));
    // A run's row is its card's name and its status: notices lie elsewhere.
    ToastStack::keepClear(m_list);
    QPalette lp = m_list->palette();
    lp.setColor(QPalette::Base, VN::well);
    m_list->setPalette(lp);
    m_list->viewport()->setAutoFillBackground(true);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        m_model.clickRun(m_model.runs().run(index.row()));
    });
    connect(m_list, &QListView::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Below the last row the index is invalid and its row is -1, for which run() gives null,
        // so no menu opens there.
        const QModelIndex index = m_list->indexAt(pos);
        WorkflowRun *run = m_model.runs().run(index.row());
        if (!run)
            return;
        QMenu menu(this);
        const QList<JobsScreenModel::MenuItem> finish = m_model.finishItems(run);
        QList<QAction *> finishActions;
        for (const JobsScreenModel::MenuItem &item : finish)
            finishActions.append(menu.addAction(item.text));
        QAction *remove = menu.addAction(JobsScreenModel::removeItemText());
        // An active run keeps the entry visible but disabled.
        remove->setEnabled(!run->isActive());
        // exec() runs its own event loop, and the run may be destroyed while the menu is open. The
        // guard then turns null and the removal is skipped.
        const QPointer<WorkflowRun> guard(run);
        QAction *chosen = menu.exec(m_list->viewport()->mapToGlobal(pos));
        // finishActions was filled in the order of finish, so the position of the chosen action
        // picks the item to carry out. A menu closed without a choice gives null and does nothing.
        if (const qsizetype i = finishActions.indexOf(chosen); chosen && i >= 0)
            finish.at(i).action();
        else if (chosen == remove && guard)
            m_model.removeRun(guard);
    });
    column->addWidget(m_list, 1);

    auto *tileBox = new QWidget(this);
    auto *tileLayout = new QVBoxLayout(tileBox);
    tileLayout->setContentsMargins(8, 8, 8, 8);
    auto *tile = new DashedTile(QStringLiteral("list.bullet.indent"), QStringLiteral("Ajouter une tâche"),
                                std::nullopt, false, tileBox);
    tile->setAccessibleName(QStringLiteral("Ajouter une tâche"));
    connect(tile, &QAbstractButton::clicked, this, [this] {
        // The items are asked for at each click, so the menu reflects the state at that moment and
        // not at construction.
        QList<PopupMenu::Item> items;
        for (const JobsScreenModel::MenuItem &i : m_model.addTaskItems())
            items.append({i.text, i.action});
        PopupMenu::show(items);
    });
    tileLayout->addWidget(tile);
    column->addWidget(tileBox);

    auto *rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rp = rule->palette();
    rp.setColor(QPalette::Window, VN::hairline);
    rule->setPalette(rp);
    column->addWidget(rule);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(34);
    bar->setAutoFillBackground(true);
    QPalette bp = bar->palette();
    bp.setColor(QPalette::Window, VN::panel);
    bar->setPalette(bp);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 0, 10, 0);
    m_finished = new QLabel(bar);
    m_finished->setFont(Fonts::text(10));
    QPalette fp = m_finished->palette();
    fp.setColor(QPalette::WindowText, VN::text3);
    m_finished->setPalette(fp);
    barLayout->addWidget(m_finished);
    barLayout->addStretch(1);
    m_clean = VNButtonStyle{.compact = true}.button(QStringLiteral("Nettoyer…"), bar);
    m_clean->setIcon(Icons::icon(QStringLiteral("sparkles"), VN::text, 11));
    m_clean->setToolTip(QStringLiteral("Retirer des tâches terminées de la liste (avec confirmation)"));
    connect(m_clean, &QPushButton::clicked, this, [this] {
        QList<PopupMenu::Item> items;
        for (const JobsScreenModel::MenuItem &i : m_model.cleanItems())
            items.append({i.text, i.action});
        PopupMenu::show(items);
    });
    barLayout->addWidget(m_clean);
    column->addWidget(bar);

    connect(&model.center(), &WorkflowCenter::queueChanged, this, &RunListView::rebuildQueue);
    connect(&model, &JobsScreenModel::listChanged, this, &RunListView::refreshBar);
    connect(&model, &JobsScreenModel::tick, this, &RunListView::refreshBar);
    // Which run is shown affects a row's colours but not its height, so a repaint is enough and no
    // new layout is needed.
    connect(&model, &JobsScreenModel::shownChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    // The signals report later changes only, so the first content is filled in by hand.
    rebuildQueue();
    refreshBar();
}

void RunListView::refreshBar()
{
    m_finished->setText(m_model.finishedText());
    m_clean->setEnabled(m_model.canClean());
}

// Empties the block and fills it again from the center's queue: a heading with the count and the
// launch button, then one entry per waiting card. An empty queue hides the block.
void RunListView::rebuildQueue()
{
    // takeAt() hands over the layout item but not the widget in it, so both are disposed of. The
    // widget goes by deleteLater() because the click of a button inside it can be what changed the
    // queue.
    while (QLayoutItem *item = m_queueLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const QList<QueuedOffload> &queue = m_model.center().queue();
    m_queue->setVisible(!queue.isEmpty());
    if (queue.isEmpty())
        return;
    auto *head = new QWidget(m_queue);
    auto *hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(new SectionLabel(QStringLiteral("Prêtes à lancer · ") + QString::number(queue.size()), head));
    hl->addStretch(1);
    QPushButton *launch = VNButtonStyle{.prominent = true}.button(QStringLiteral("Tout lancer"), head);
    launch->setIcon(Icons::icon(QStringLiteral("play.fill"), VN::white, 12));
    WorkflowCenter *center = &m_model.center();
    // The center is also the connection's context, so the connection ends with it.
    connect(launch, &QPushButton::clicked, center, [center] { center->launchQueue(); });
    hl->addWidget(launch);
    m_queueLayout->addWidget(head);
    for (const QueuedOffload &q : queue) {
        auto *entry = new QWidget(m_queue);
        auto *el = new QVBoxLayout(entry);
        el->setContentsMargins(0, 0, 0, 0);
        el->setSpacing(3);
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        // A card with a problem gets a coral dot here and its text below the line; the others stay
        // amber.
        line->addWidget(new GlowDot(q.problem ? VN::coral : VN::amber, 7, false, entry));
        auto *roll = new QLabel(q.roll, entry);
        roll->setFont(Fonts::mono(12, QFont::Bold));
        line->addWidget(roll);
        auto *name = new QLabel(q.sourceName, entry);
        name->setFont(Fonts::text(11));
        QPalette np = name->palette();
        np.setColor(QPalette::WindowText, VN::text2);
        name->setPalette(np);
        line->addWidget(name);
        line->addStretch(1);
        auto *label = new QLabel(q.settingsLabel, entry);
        label->setFont(Fonts::text(10));
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, VN::text3);
        label->setPalette(lp);
        line->addWidget(label);
        auto *remove = new QToolButton(entry);
        remove->setAutoRaise(true);
        remove->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), VN::text3, 12));
        remove->setAccessibleName(QStringLiteral("Retirer ") + q.roll + QStringLiteral(" de la file"));
        // Copied because q is a reference into the queue, which may have changed by the time the
        // button is clicked.
        const QUuid id = q.id;
        connect(remove, &QToolButton::clicked, center, [center, id] { center->removeQueued(id); });
        line->addWidget(remove);
        el->addLayout(line);
        if (q.problem) {
            auto *problem = new QLabel(*q.problem, entry);
            problem->setFont(Fonts::text(10));
            // The problem may be longer than the narrow column and has to wrap.
            problem->setWordWrap(true);
            problem->setContentsMargins(15, 0, 0, 0);
            QPalette pp = problem->palette();
            pp.setColor(QPalette::WindowText, VN::coral);
            problem->setPalette(pp);
            el->addWidget(problem);
        }
        m_queueLayout->addWidget(entry);
    }
}

} // namespace ravesk
