/*
 * Builds the jobs screen: a toolbar over a stack of two pages, either a tile for adding a first
 * task or the run list beside the detail of one run. The model holds the state and the widgets
 * only mirror it. Its list and selection signals lead to refreshContent(), which picks the page
 * and swaps the detail, while its tick renews just the toolbar. Showing the screen resets the
 * selection and brings the model up to date; hiding it stops the model's timer.
 */
#include "screens/jobs/JobsScreen.h"

#include <QScrollArea>

#include "app/ActivityPillModel.h"
#include "app/AppEnvironment.h"
#include "app/MainWindowModel.h"
#include "ui/Fonts.h"
#include "ui/Handles.h"
#include "ui/Icons.h"
#include "ui/PopupMenu.h"
#include "app/ScreenHosts.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "platform/FileRevealer.h"
#include "platform/Preferences.h"
#include "screens/jobs/JobsScreenModel.h"
#include "screens/jobs/RunDetail.h"
#include "screens/jobs/RunListView.h"
#include "workflow/WorkflowRun.h"

#include "screens/offload/OffloadParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ravesk {

// The model starts without a parent and the constructor adopts it, so both must be created
// together. The window's pill is tied to this model's timer here, where the shell context is at
// hand.
QWidget *JobsScreen::make(const ShellContext &context, QWidget *parent)
{
    auto *model = new JobsScreenModel(context.env.workflows(), context.env.store(), context.env.nav(),
                                      Preferences::shared(), fileRevealer());
    context.window.pill().followTicks(model->timer());
    return new JobsScreen(model, parent);
}

JobsScreen::JobsScreen(JobsScreenModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    m_model->setParent(this);
    setAccessibleName(QStringLiteral("Tâches"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *toolbar = new QWidget(this);
    toolbar->setFixedHeight(30);
    OffloadParts::fillBackground(toolbar, VN::panel);
    auto *t = new QHBoxLayout(toolbar);
    t->setContentsMargins(10, 0, 10, 0);
    t->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Tâches"), toolbar);
    title->setFont(Fonts::text(12, QFont::DemiBold));
    t->addWidget(title);
    m_counts = new QLabel(toolbar);
    m_counts->setFont(Fonts::text(11));
    QPalette cp = m_counts->palette();
    cp.setColor(QPalette::WindowText, VN::text3);
    m_counts->setPalette(cp);
    t->addWidget(m_counts);
    t->addStretch(1);
    m_suspendAll = VNButtonStyle{.compact = true}.button(QStringLiteral("Tout suspendre"), toolbar);
    m_suspendAll->setIcon(Icons::icon(QStringLiteral("pause"), VN::text, 11));
    connect(m_suspendAll, &QPushButton::clicked, this, [this] { m_model->suspendAll(); });
    t->addWidget(m_suspendAll);
    m_resumeAll = VNButtonStyle{.compact = true}.button(QStringLiteral("Tout reprendre"), toolbar);
    m_resumeAll->setIcon(Icons::icon(QStringLiteral("play"), VN::text, 11));
    connect(m_resumeAll, &QPushButton::clicked, this, [this] { m_model->resumeAll(); });
    t->addWidget(m_resumeAll);
    v->addWidget(toolbar);
    auto *rule = new QWidget(this);
    rule->setFixedHeight(1);
    OffloadParts::fillBackground(rule, VN::hairline);
    v->addWidget(rule);

    m_stack = new QStackedWidget(this);
    v->addWidget(m_stack, 1);

    // Nothing to list: the tile that adds a task.
    auto *emptyPage = new QWidget(m_stack);
    OffloadParts::fillBackground(emptyPage, VN::well);
    auto *ev = new QVBoxLayout(emptyPage);
    ev->setContentsMargins(24, 24, 24, 24);
    ev->addStretch(1);
    m_empty = new DashedTile(QStringLiteral("list.bullet.indent"), QStringLiteral("Aucune tâche."),
                             QStringLiteral("Cliquez pour ajouter un déchargement, ou des proxys, rapports, relectures et "
                                            "copies sur des cartes déjà déchargées."),
                             true, emptyPage);
    m_empty->setMaximumWidth(560);
    m_empty->setAccessibleName(QStringLiteral("Aucune tâche."));
    // The entries are asked for on each click, so the menu offers what the model allows at that
    // moment rather than when the screen was built.
    auto addTask = [this] {
        QList<PopupMenu::Item> items;
        for (const JobsScreenModel::MenuItem &i : m_model->addTaskItems())
            items.append({i.text, i.action});
        PopupMenu::show(items);
    };
    connect(m_empty, &QAbstractButton::clicked, this, addTask);
    // Stretches of 1, 10 and 1 give the tile about ten twelfths of the row until its 560 px
    // maximum: near 500 px in a row of 600. Beyond the maximum, the side stretches keep it
    // centred.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_empty, 10);
    row->addStretch(1);
    ev->addLayout(row);
    ev->addStretch(1);
    m_stack->addWidget(emptyPage);

    // The list, its handle, the detail.
    m_split = new QWidget(m_stack);
    auto *h = new QHBoxLayout(m_split);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    m_list = new RunListView(*m_model, m_split);
    m_list->setFixedWidth(int(m_model->listWidth()));
    h->addWidget(m_list);
    m_handle = new ColumnHandle(m_model->listWidth(), JobsScreenModel::minListWidth, JobsScreenModel::maxListWidth,
                                true, m_split);
    // A drag has to reach the handle, the model and the list together, or they would disagree on
    // the width. The model gets the fractional value while the list drops the fraction: 312.6
    // makes it 312 px wide.
    connect(m_handle, &ColumnHandle::widthChanged, this, [this](double w) {
        m_handle->setColumnWidth(w);
        m_model->setListWidth(w);
        m_list->setFixedWidth(int(w));
    });
    h->addWidget(m_handle);
    // Shorter than the detail's least height (a small screen at a high
    // scale), the detail scrolls: its job lines, meters and figures keep
    // their height rather than lying over one another.
    auto *detailScroll = new QScrollArea(m_split);
    // The keyboard goes to the detail's controls, which the area scrolls to;
    // the area itself is no stop, and a screen reader hears what it holds.
    detailScroll->setFocusPolicy(Qt::NoFocus);
    detailScroll->setAccessibleName(QStringLiteral("Détail de la tâche"));
    detailScroll->setFrameShape(QFrame::NoFrame);
    // The host follows the viewport's size and scrolling starts only once its minimum size no
    // longer fits.
    detailScroll->setWidgetResizable(true);
    OffloadParts::fillBackground(detailScroll->viewport(), VN::bg);
    m_detailHost = new QWidget;
    OffloadParts::fillBackground(m_detailHost, VN::bg);
    auto *dh = new QVBoxLayout(m_detailHost);
    dh->setContentsMargins(0, 0, 0, 0);
    // The scroll area takes ownership here, which is why the host was made without a parent. Its
    // layout has to be in place before this call.
    detailScroll->setWidget(m_detailHost);
    h->addWidget(detailScroll, 1);
    m_stack->addWidget(m_split);

    connect(m_model, &JobsScreenModel::listChanged, this, &JobsScreen::refreshContent);
    connect(m_model, &JobsScreenModel::shownChanged, this, &JobsScreen::refreshContent);
    connect(m_model, &JobsScreenModel::tick, this, &JobsScreen::refreshToolbar);
    // The signals report only later changes, so the first page and detail are set by hand.
    refreshContent();
}

JobsScreen::~JobsScreen() = default;

bool JobsScreen::showsList() const
{
    // Tells which page is up, as the last refreshContent() left it, without asking the model
    // again.
    return m_stack->currentWidget() == m_split;
}

void JobsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown again: nothing selected, every run read, the timer runs.
    m_model->resetSelection();
    m_model->appeared();
    // Refreshes whether or not the calls above emitted a signal. A repeat is cheap, since an
    // unchanged run keeps its detail.
    refreshContent();
}

void JobsScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->timer().stop();
}

void JobsScreen::refreshToolbar()
{
    m_counts->setText(m_model->countsText());
    m_suspendAll->setEnabled(m_model->canSuspendAll());
}

void JobsScreen::refreshContent()
{
    refreshToolbar();
    // Index 0 is the empty page because it was added to the stack first; a page inserted before it
    // would be shown in its place.
    m_stack->setCurrentWidget(m_model->showsList() ? m_split : m_stack->widget(0));
    WorkflowRun *run = m_model->shownRun();
    // The same run keeps its widget, so a list change does not rebuild the detail and lose what
    // the user had set in it.
    if (m_detail && m_detail->run() == run)
        return;
    // Deletion waits for the event loop, because this slot may be running on behalf of a signal
    // that began in the old detail. Clearing the pointer at once keeps later refreshes off the
    // outgoing widget, and with no run to show it stays null.
    if (m_detail)
        m_detail->deleteLater();
    m_detail = nullptr;
    if (run) {
        m_detail = new RunDetail(*m_model, run, m_detailHost);
        m_detailHost->layout()->addWidget(m_detail);
    }
}

} // namespace ravesk
