/*
 * Shows the lower half of a run's detail for one job: meters, figures and file list, or a
 * placeholder or summary, with the job's errors below. show() sets the run and job; refresh()
 * builds a key from what the widgets are made of, calls rebuild() when it changed, then refills
 * the widgets in place. The file and error models belong to the view and outlive the widgets,
 * which hang under m_content and are replaced together. fitErrors() sets the error list's height
 * after a rebuild and whenever the space or the wrapping width changes.
 */
#include "screens/jobs/JobTasksView.h"
#include "ui/ShownItems.h"
#include "ui/DarkStyle.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Indicators.h"
#include "ui/KV.h"
#include "ui/Painting.h"
#include "ui/SegmentTabs.h"
#include "ui/ToastStack.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "model/LibraryStore.h"
#include "screens/jobs/FileListModel.h"
#include "screens/jobs/JobsScreenModel.h"
#include "screens/jobs/JobsTables.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace ravesk {

namespace {

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QWidget *divider(QWidget *parent)
{
    auto *d = new QWidget(parent);
    d->setFixedHeight(1);
    // A plain widget paints its palette's window colour only when it fills its own background.
    d->setAutoFillBackground(true);
    QPalette p = d->palette();
    p.setColor(QPalette::Window, VN::stroke);
    d->setPalette(p);
    return d;
}

// A run whose project is not in the library falls back on the store's current project, so that
// naming the copies and counting the required ones always have a project to go by.
Project projectOf(const LibraryStore &store, const QUuid &id)
{
    for (const Project &p : store.library().projects)
        if (p.id == id)
            return p;
    return store.project();
}

} // namespace

// Fonts and metrics are made once and kept, because paint() needs them for each row drawn.
FileRowDelegate::FileRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_small(Fonts::text(10))
    , m_mono(Fonts::mono(11))
    , m_smallMetrics(m_small)
    , m_monoMetrics(m_mono)
{
}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // No width of its own: the list makes each row as wide as its viewport,
    // whenever the viewport's width changes (a scroll bar that comes).
    return {0, rowHeight};
}

// The state label is measured first and the name gets the rest. In a row 300 wide with a label of
// 50, the name starts at 26 and has 287 - 50 - 8 - 26 = 203 pixels.
void FileRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QColor color = index.data(FileListModel::ColorRole).value<QColor>();
    const QString labelText = index.data(FileListModel::LabelRole).toString();
    const QString name = index.data(Qt::DisplayRole).toString();
    // The painter is shared with the other rows, so its font, pen and brush are put back at the
    // end.
    p->save();
    Painting::prepare(*p);
    const QRect r = option.rect.adjusted(12, 0, -12, 0);
    p->setPen(Qt::NoPen);
    p->setBrush(color);
    p->drawEllipse(QRectF(r.left(), r.center().y() - 2.5, 6, 6));
    const int lw = m_smallMetrics.horizontalAdvance(labelText);
    p->setFont(m_small);
    p->setPen(color);
    p->drawText(QRect(r.right() - lw, r.top(), lw, r.height()), Qt::AlignVCenter | Qt::AlignRight, labelText);
    p->setFont(m_mono);
    p->setPen(VN::text);
    const int nx = r.left() + 6 + 8;
    const int nw = std::max(0, r.right() - lw - 8 - nx);
    // Elided in the middle, which keeps the start of the name and its extension readable.
    p->drawText(QRect(nx, r.top(), nw, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                m_monoMetrics.elidedText(name, Qt::ElideMiddle, nw));
    p->restore();
}

FileListView::FileListView(QWidget *parent) : ShownItems<QListView>(parent)
{
    // One measured row stands for all, which holds because FileRowDelegate gives each the same
    // height.
    setUniformItemSizes(true);
    // Tens of thousands of rows arrive at once when a card starts: the rows
    // on screen show at once, the rest are placed a batch per turn of the
    // event loop instead of holding it for the whole list.
    setLayoutMode(QListView::Batched);
    // A card of 40,000 files is laid out in 20 batches.
    setBatchSize(2000);
}

void FileListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // The rows keep their height whatever their state: only the part of the
    // range on screen needs painting again. A screen reader hears of every
    // change, as the list always told it.
    if (QAccessible::isActive()) {
        QListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QRect first = visualRect(topLeft);
    const QRect last = visualRect(bottomRight);
    // A row without a valid rectangle, such as one not placed yet, gives no area to compute: the
    // list's own handling takes over.
    if (!first.isValid() || !last.isValid()) {
        QListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QRect shown = viewport()->rect();
    // The full width from the top of the first row to the bottom of the last. QRect's bottom is
    // the last pixel inside, hence the + 1: from 48 to 95 is 48 pixels.
    const QRect changed(0, first.top(), shown.width(), last.bottom() - first.top() + 1);
    if (changed.intersects(shown))
        viewport()->update(changed.intersected(shown));
}

ErrorListModel::ErrorListModel(QObject *parent) : QAbstractListModel(parent) {}

// Takes its own list of the messages, so the rows do not depend on the job afterwards. A null job
// empties the model. Each call goes back to the short list; a caller that wants all the messages
// calls showAll() after it.
void ErrorListModel::setJob(const JobRecord *job)
{
    beginResetModel();
    m_errors = job ? job->errors() : QStringList();
    m_shown = job ? JobMeters::shownErrors(*job).size() : 0;
    m_all = false;
    endResetModel();
}

// Adds the hidden messages as inserted rows rather than resetting the model, so the rows already
// shown stay as they are.
void ErrorListModel::showAll()
{
    if (m_all)
        return;
    const int before = rowCount();
    // Nothing is hidden, so no insertion is announced: its last row would come before its first,
    // which Qt does not accept.
    if (m_errors.size() <= before) {
        m_all = true;
        return;
    }
    // With 25 errors and 20 shown, rows 20 to 24 are announced. m_all must change between the two
    // calls, because rowCount() depends on it and views expect the new count at endInsertRows().
    beginInsertRows(QModelIndex(), before, int(m_errors.size()) - 1);
    m_all = true;
    endInsertRows();
}

// With 25 errors this is 5 at first, and 0 after showAll().
qsizetype ErrorListModel::hidden() const
{
    return m_errors.size() - rowCount();
}

int ErrorListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a row has no children, and Qt asks for them through this same method.
    if (parent.isValid())
        return 0;
    return int(m_all ? m_errors.size() : m_shown);
}

QVariant ErrorListModel::data(const QModelIndex &index, int role) const
{
    // Refuses an index that is not of this model or is out of range, before at() is used with its
    // row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return m_errors.at(index.row());
    default:
        return {};
    }
}

namespace {

constexpr int errorIconRoom = 11 + 6; // the octagon and the gap after it
constexpr int errorRowGap = 3;

// The message laid out in lines of `width` pixels, broken between words, or
// inside a word (a path) longer than a line.
void layOutError(QTextLayout &layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // QTextLayout creates lines only between beginLayout() and endLayout().
    layout.beginLayout();
    qreal y = 0;
    // createLine() returns an invalid line once the whole text is placed, which ends the loop.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A very narrow list minus the icon's room can be zero or less; at least one pixel is
        // kept.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

} // namespace

ErrorRowDelegate::ErrorRowDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

// The height of a message that fits on one line, gap included: the unit in which fitErrors()
// counts.
int ErrorRowDelegate::rowHeight()
{
    return QFontMetrics(Fonts::text(11)).height() + errorRowGap;
}

// Counts the wrapped lines and multiplies them by the font's height, the same pitch that paint()
// uses. With a font 14 high, three lines take 3 * 14 + 3 = 45 pixels. An empty message still takes
// one line.
int ErrorRowDelegate::rowHeight(const QString &message, int width)
{
    QTextLayout layout(message, Fonts::text(11));
    layOutError(layout, width - errorIconRoom);
    const int lines = std::max(1, layout.lineCount());
    return lines * QFontMetrics(Fonts::text(11)).height() + errorRowGap;
}

QSize ErrorRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The wrapping width comes from the viewport, so the height is right for that width alone and
    // must be asked again when it changes.
    return {0, rowHeight(index.data().toString(), m_view->viewport()->width())};
}

void ErrorRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    p->save();
    Painting::prepare(*p);
    // The gap under the message belongs to the row's height but is not drawn on.
    const QRect r = option.rect.adjusted(0, 0, 0, -errorRowGap);
    const QFont font = Fonts::text(11);
    const int lineHeight = QFontMetrics(font).height();
    // The icon is centred on the first line, not on the whole message.
    Icons::paint(*p, QRectF(r.left(), r.top(), 11, lineHeight), QStringLiteral("xmark.octagon.fill"), VN::coral, 11);
    QTextLayout layout(index.data().toString(), font);
    layOutError(layout, r.width() - errorIconRoom);
    p->setPen(VN::coral);
    // Each line at the height the row's size gave it.
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        // Replaces the position set by layOutError(): a line taller or shorter than the font's
        // height is centred in its slot, so the text fills exactly the height that rowHeight()
        // counted.
        line.setPosition(QPointF(0, i * lineHeight + (lineHeight - line.height()) / 2));
    }
    layout.draw(p, QPointF(r.left() + errorIconRoom, r.top()));
    p->restore();
}

JobMeterView::JobMeterView(QWidget *parent) : QWidget(parent)
{
    // Text 14, gap 2 and bar 4.
    setFixedHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Called at each refresh, so an unchanged meter returns early and is not painted again.
void JobMeterView::setMeter(const JobMeters::Meter &meter)
{
    if (meter.title == m_meter.title && meter.fraction == m_meter.fraction && meter.color == m_meter.color)
        return;
    m_meter = meter;
    setAccessibleName(meter.title);
    setAccessibleDescription(JobsTables::percentText(meter.fraction));
    update();
}

// The percentage is measured first and the title is elided in what remains, less a gap of 8. A
// fraction above 1 keeps its true percentage in the text while the bar stops at full.
void JobMeterView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const QString pct = JobsTables::percentText(m_meter.fraction);
    const QFont mono = Fonts::mono(10);
    const int pw = QFontMetrics(mono).horizontalAdvance(pct);
    p.setFont(mono);
    p.setPen(VN::text3);
    p.drawText(QRect(width() - pw, 0, pw, 14), Qt::AlignVCenter | Qt::AlignRight, pct);
    const QFont small = Fonts::text(10);
    p.setFont(small);
    p.setPen(VN::text2);
    p.drawText(QRect(0, 0, width() - pw - 8, 14), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(small).elidedText(m_meter.title, Qt::ElideRight, width() - pw - 8));
    const QRectF track(0, 16, width(), 4);
    Painting::capsule(p, track, VN::card);
    // A fraction that is not a finite number draws an empty bar; clamp alone would let a NaN
    // through to the width.
    const double f = std::isfinite(m_meter.fraction) ? std::clamp(m_meter.fraction, 0.0, 1.0) : 0.0;
    if (f > 0)
        Painting::capsule(p, QRectF(0, 16, f * width(), 4), m_meter.color);
}

// Both models are children of the view, not of the content, so they survive each rebuild.
JobTasksView::JobTasksView(JobsScreenModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_files(new FileListModel(this)), m_errors(new ErrorListModel(this))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Out of sight (the screen hidden), a card that changes is read when the
    // view shows again: the end of a card does not rebuild a hidden list.
    connect(&model.store(), &LibraryStore::cardChanged, this, [this](const QUuid &id) {
        // The store reports any card; those of other runs change nothing here.
        if (!m_run || m_run->cardID != id)
            return;
        if (isVisible())
            refresh();
        else
            m_stale = true;
    });
}

void JobTasksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale) {
        // Cleared first, so that a card changing later while the view is hidden is noted anew.
        m_stale = false;
        refresh();
    }
}

void JobTasksView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitErrors();
}

// Setting the list's height resizes its viewport too, and so comes back here; comparing widths
// stops that loop. The event is watched, not consumed.
bool JobTasksView::eventFilter(QObject *watched, QEvent *event)
{
    // The messages wrap at the list's width: a new width (the window, or the
    // list's scroll bar coming or going) fits the list's height again.
    if (m_errorList && watched == m_errorList->viewport() && event->type() == QEvent::Resize
        && m_errorList->viewport()->width() != m_errorWidth)
        fitErrors();
    return QWidget::eventFilter(watched, event);
}

// A null run or job empties the view.
void JobTasksView::show(WorkflowRun *run, JobRecord *job)
{
    m_run = run;
    m_job = job;
    refresh();
}

void JobTasksView::refresh()
{
    if (!m_run || !m_job) {
        if (m_content) {
            m_content->deleteLater();
            m_content = nullptr;
        }
        // Without this, showing the same job again would find its old key and build nothing.
        m_builtFor.clear();
        return;
    }
    const std::optional<CardOffload> card = m_model.store().card(m_run->cardID);
    const JobMeters::Body body = JobMeters::body(*m_job, card);
    // Holds what rebuild() writes once and nothing updates later: the body, the job, the number of
    // errors, the placeholder's state, the summary's rows. Meters, figures and files are left out
    // because they are refilled in place. A live copy that ends without a new error therefore
    // keeps its widgets, with the list's filter and position, while a third error after two
    // rebuilds them.
    const QString key = QString::number(int(body)) + m_job->id().toString()
                        + (m_job->errors().isEmpty() ? QString() : QString::number(m_job->errors().size()))
                        + (body == JobMeters::Body::placeholder ? QString::number(int(m_job->state())) : QString())
                        + (body == JobMeters::Body::summary
                               ? QString::number(int(m_job->state())) + m_job->detail() + m_job->started().value_or(QDateTime()).toString()
                                     + m_job->finished().value_or(QDateTime()).toString()
                               : QString());
    if (key != m_builtFor) {
        m_builtFor = key;
        // Set before the call: rebuild() chooses its widgets by m_body.
        m_body = body;
        rebuild();
    }
    // Looked up at each refresh, so a change to the project's destinations or required copies
    // shows without a rebuild.
    const Project project = projectOf(m_model.store(), m_run->projectID);
    if (body == JobMeters::Body::live) {
        // body() answers live only when the snapshot is set.
        const OffloadProgress &p = *m_job->snapshot();
        fillMeters(JobMeters::live(*m_run, p, project));
        const JobMeters::Figures f = JobMeters::liveFigures(*m_job, p, JobMeters::stopping(*m_run, *m_job),
                                                               m_model.silence(*m_job));
        m_speed->setText(f.speed);
        m_second->setText(f.second);
        m_count->setText(f.files);
        // Once ended, the copy's measured speed is the least its peak was.
        m_graph->setSamples(m_job->speedSamples(),
                            isActive(m_job->state()) ? 0 : m_job->averageSpeed().value_or(0));
        // Once the copy has ended (cancelled too), a file is secured by the
        // card's verdict (proven on enough distinct disks), not by the
        // engine's last word.
        if (!isActive(m_job->state()) && card)
            m_files->showEnded(p, *card, project.requiredCopies);
        else
            m_files->showLive(p, m_job->state() == JobState::cancelled);
    } else if (body == JobMeters::Body::history) {
        // body() answers history only for a card that is present and has files.
        fillMeters(JobMeters::history(*card, project));
        const JobMeters::Figures f = JobMeters::historyFigures(*m_job, *card);
        m_speed->setText(f.speed);
        m_second->setText(f.second);
        m_count->setText(f.files);
        m_files->showHistory(*card, project.requiredCopies);
    }
    // The tabs exist with the file list alone. The first label is the one that can change, so it
    // is compared, and the tabs are set again only when it differs.
    if (m_tabs) {
        QList<SegmentTabs::Item> items{{0, m_files->allLabel()},
                                       {1, QStringLiteral("Échecs")},
                                       {2, QStringLiteral("Non sécurisées")}};
        if (m_tabs->items().first().second != items.first().second)
            m_tabs->setItems(items);
    }
}

// Matches the number of meter widgets to the list, then refills them in order, so that a tick
// makes no new widget. Two destinations and a source check give four. rebuild() must have made
// m_meterColumn first.
void JobTasksView::fillMeters(const QList<JobMeters::Meter> &meters)
{
    while (m_meters.size() > meters.size())
        m_meters.takeLast()->deleteLater();
    while (m_meters.size() < meters.size()) {
        auto *m = new JobMeterView(m_content);
        m_meterColumn->addWidget(m);
        m_meters.append(m);
    }
    for (int i = 0; i < meters.size(); ++i)
        m_meters[i]->setMeter(meters[i]);
}

// Replaces all the widgets under m_content. The pointers to the old ones are cleared at once,
// because those widgets are deleted only when control returns to the event loop and must not be
// used until then.
void JobTasksView::rebuild()
{
    if (m_content)
        m_content->deleteLater();
    // Forgets the pointers only: the meter widgets go with the old content, their ancestor.
    m_meters.clear();
    m_meterColumn = nullptr;
    m_speed = m_second = m_count = nullptr;
    m_graph = nullptr;
    m_tabs = nullptr;
    m_fileList = nullptr;
    m_fixedAbove.clear();
    m_errorPanel = nullptr;
    m_errorList = nullptr;
    m_moreErrors = nullptr;
    // Passing between live and history keeps the model's rows; refresh() fills them again right
    // after.
    if (m_body != JobMeters::Body::live && m_body != JobMeters::Body::history)
        m_files->clear();

    m_content = new QWidget(this);
    auto *v = new QVBoxLayout(m_content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_layout->addWidget(m_content);

    switch (*m_body) {
    case JobMeters::Body::live:
    case JobMeters::Body::history: {
        const bool live = *m_body == JobMeters::Body::live;
        auto *top = new QWidget(m_content);
        auto *h = new QHBoxLayout(top);
        h->setContentsMargins(12, 12, 12, 12);
        h->setSpacing(14);
        auto *left = new QWidget(top);
        m_meterColumn = new QVBoxLayout(left);
        m_meterColumn->setContentsMargins(0, 0, 0, 0);
        m_meterColumn->setSpacing(6);
        m_meterColumn->setAlignment(Qt::AlignTop);
        h->addWidget(left, 1, Qt::AlignTop);
        auto *right = new QWidget(top);
        right->setFixedWidth(200);
        auto *rv = new QVBoxLayout(right);
        rv->setContentsMargins(0, 0, 0, 0);
        rv->setSpacing(3);
        m_speed = label({}, Fonts::mono(15, QFont::DemiBold), VN::text, right);
        m_second = label({}, Fonts::mono(10), VN::text3, right);
        m_count = label({}, Fonts::mono(10), VN::text3, right);
        for (QLabel *l : {m_speed, m_second, m_count}) {
            l->setAlignment(Qt::AlignRight);
            // A fixed size: the figures change at every tick, and a label
            // of fixed size does not lay the whole window out again.
            l->setText(QStringLiteral("0"));
            // The sample text gives the height of one line, and 200 is the width of the column
            // around it.
            l->setFixedSize(200, l->sizeHint().height());
            l->clear();
            rv->addWidget(l);
        }
        if (live) {
            m_graph = new SpeedGraph({}, VN::sky, right);
            m_graph->setFixedSize(200, 52);
            rv->addWidget(m_graph);
        } else {
            QLabel *hist = label(QStringLiteral("historique"), Fonts::text(9, QFont::DemiBold), VN::text3, right);
            hist->setAlignment(Qt::AlignRight);
            rv->addWidget(hist);
        }
        rv->addStretch(1);
        h->addWidget(right, 0, Qt::AlignTop);
        // The meters and their figures are read the moment a copy ends:
        // no notice lies over them.
        ToastStack::keepClear(top);
        // Nor do the file list and the errors under them take their room.
        top->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        v->addWidget(top);
        QWidget *rule = divider(m_content);
        v->addWidget(rule);

        auto *bar = new QWidget(m_content);
        auto *bh = new QHBoxLayout(bar);
        bh->setContentsMargins(8, 8, 8, 8);
        // The numbers are the filter values handed to setFilter() and must match those in
        // refresh(). Starting from the model's filter keeps the user's choice across a rebuild.
        m_tabs = new SegmentTabs({{0, m_files->allLabel()}, {1, QStringLiteral("Échecs")}, {2, QStringLiteral("Non sécurisées")}},
                                 m_files->filter(), bar);
        m_tabs->setAccessibleName(QStringLiteral("Filtre des fichiers"));
        connect(m_tabs, &SegmentTabs::selectionChanged, this, [this](const QVariant &v) {
            m_files->setFilter(v.toInt());
        });
        bh->addWidget(m_tabs);
        bh->addStretch(1);
        // The filter of the list is read with it: no notice over it.
        ToastStack::keepClear(m_tabs);
        v->addWidget(bar);
        // fitErrors() takes the heights of these from the room it shares out; the file list is
        // left out, since it is what shares that room with the errors.
        m_fixedAbove = {top, rule, bar};

        m_fileList = new FileListView(m_content);
        m_fileList->setModel(m_files);
        m_fileList->setItemDelegate(new FileRowDelegate(m_fileList));
        m_fileList->setFrameShape(QFrame::NoFrame);
        m_fileList->setSelectionMode(QAbstractItemView::NoSelection);
        m_fileList->setAccessibleName(QStringLiteral("Fichiers"));
        // Each row is a file's name and its state ("Sécurisé", "Échec"):
        // notices lie elsewhere than over the rows.
        ToastStack::keepClear(m_fileList);
        DarkStyle::showFocusAsList(m_fileList);
        // Asks for three rows at least, so that a tall error panel does not squeeze the list away.
        m_fileList->setMinimumHeight(3 * FileRowDelegate::rowHeight);
        QPalette lp = m_fileList->palette();
        lp.setColor(QPalette::Base, VN::bg);
        m_fileList->setPalette(lp);
        v->addWidget(m_fileList, 1);
        break;
    }
    case JobMeters::Body::placeholder: {
        // Written once: the key holds the state for this body, so a change of state rebuilds the
        // text.
        QLabel *l = label(JobMeters::placeholder(m_job->state()), Fonts::text(11), VN::text3, m_content);
        l->setAlignment(Qt::AlignCenter);
        v->addWidget(l, 1);
        break;
    }
    case JobMeters::Body::summary: {
        auto *box = new QWidget(m_content);
        auto *bv = new QVBoxLayout(box);
        bv->setContentsMargins(12, 12, 12, 12);
        bv->setSpacing(6);
        for (const JobMeters::Row &r : JobMeters::summary(*m_job))
            bv->addWidget(new KV(r.key, r.value, r.mono, r.color, box));
        bv->addStretch(1);
        v->addWidget(box, 1);
        // The summary counts as fixed height, so the errors share what it leaves free.
        m_fixedAbove = {box};
        break;
    }
    }
    // The errors come last in the column, and their height is fitted once the panel and the list
    // of what lies above it are known.
    buildErrorPanel(v);
    fitErrors();
}

void JobTasksView::buildErrorPanel(QVBoxLayout *column)
{
    // No panel is made, and m_errorList stays null, which tells fitErrors() to do nothing.
    if (m_job->errors().isEmpty()) {
        m_errors->setJob(nullptr);
        return;
    }
    m_errors->setJob(m_job);
    // A rebuild, for instance after one more error, must not fold a list that the user has opened.
    // One job is remembered: opening another's list replaces it. This comes before hidden() is
    // read, so the button below is not offered again.
    if (m_allErrorsOf == m_job->id())
        m_errors->showAll();
    column->addWidget(divider(m_content));
    auto *panel = new QWidget(m_content);
    panel->setAutoFillBackground(true);
    QPalette pp = panel->palette();
    pp.setColor(QPalette::Window, VN::withAlpha(VN::coral, 0.08));
    panel->setPalette(pp);
    // The reasons are read after a failure, often at the lines' right end.
    ToastStack::keepClear(panel);
    auto *pv = new QVBoxLayout(panel);
    pv->setContentsMargins(10, 10, 10, 10);
    pv->setSpacing(3);

    // One line per message, however narrow the window; past the lines in
    // sight the list scrolls, so many errors never push the meters, the job
    // lines or the file list out of their room.
    m_errorList = new ShownItems<QListView>(panel);
    m_errorList->setModel(m_errors);
    DarkStyle::showFocusAsList(m_errorList);
    m_errorList->setItemDelegate(new ErrorRowDelegate(m_errorList));
    // A message takes the lines it needs at the list's width.
    m_errorList->setResizeMode(QListView::Adjust);
    // No real width equals -1, so the first width the viewport gets is always taken as new.
    m_errorWidth = -1;
    m_errorList->viewport()->installEventFilter(this);
    m_errorList->setFrameShape(QFrame::NoFrame);
    m_errorList->setSelectionMode(QAbstractItemView::NoSelection);
    m_errorList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling goes by whole messages, as the height set by fitErrors() does.
    m_errorList->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_errorList->setAccessibleName(QStringLiteral("Erreurs"));
    QPalette lp = m_errorList->palette();
    // A clear base and an unfilled viewport let the panel's coral tint show through.
    lp.setColor(QPalette::Base, VN::clear);
    m_errorList->setPalette(lp);
    m_errorList->viewport()->setAutoFillBackground(false);
    pv->addWidget(m_errorList);

    const qsizetype hidden = m_errors->hidden();
    if (hidden > 0) {
        auto *more = new QWidget(panel);
        auto *mh = new QHBoxLayout(more);
        mh->setContentsMargins(0, 0, 0, 0);
        mh->setSpacing(8);
        mh->addWidget(label(JobMeters::moreErrors(hidden), Fonts::text(11), VN::text2, more));
        m_moreErrors = VNButtonStyle{.compact = true}.button(QStringLiteral("Tout afficher"), more);
        m_moreErrors->setAccessibleName(QStringLiteral("Afficher les ") + QString::number(hidden)
                                        + QStringLiteral(" autre(s) erreur(s)"));
        connect(m_moreErrors, &QPushButton::clicked, this, [this, more] {
            if (!m_job)
                return;
            // Remembered before the rows are added, so that later rebuilds of this job open the
            // full list.
            m_allErrorsOf = m_job->id();
            m_errors->showAll();
            // Hidden, not deleted, as the button being clicked is inside it; fitErrors() then
            // gives its height to the list.
            more->hide();
            fitErrors();
        });
        mh->addWidget(m_moreErrors);
        mh->addStretch(1);
        pv->addWidget(more);
    }
    column->addWidget(panel);
    m_errorPanel = panel;
}

// Gives the error list a fixed height: what the view leaves after the parts above, shared by
// errorLinesInSight() and cut back to whole messages. Runs after a rebuild, on a resize of the
// view, on a new viewport width, and when all errors are opened.
void JobTasksView::fitErrors()
{
    if (!m_errorList)
        return;
    int above = 0;
    // Size hints, not present heights, because widgets just built have not been laid out yet.
    for (QWidget *w : std::as_const(m_fixedAbove))
        above += w->sizeHint().height();
    int chrome = 1 + 2 * 10; // the divider and the panel's padding
    // isVisibleTo() answers for the row itself even while the whole view is hidden. The 3 is the
    // panel's spacing above it.
    if (m_moreErrors && m_moreErrors->parentWidget()->isVisibleTo(m_errorPanel))
        chrome += 3 + m_moreErrors->parentWidget()->sizeHint().height();
    // The lines in sight, counted in lines of text; whole messages only, the
    // first one at least.
    const int rowHeight = ErrorRowDelegate::rowHeight();
    const int width = m_errorList->viewport()->width();
    // Kept for eventFilter(), which fits again only when the width differs from this one.
    m_errorWidth = width;
    QList<int> heights;
    int textLines = 0;
    // Measures the rows the model shows; errors still folded away do not count.
    for (int row = 0; row < m_errors->rowCount(); ++row) {
        heights.append(ErrorRowDelegate::rowHeight(m_errors->index(row).data().toString(), width));
        textLines += heights.last() / rowHeight;
    }
    // In a view 500 high with 180 above and 21 of chrome, 299 remain. Half is 149, which holds 8
    // lines of 17, so the budget is at most 136.
    const int budget = JobMeters::errorLinesInSight(textLines, height() - above - chrome, rowHeight) * rowHeight;
    int shown = 0;
    for (qsizetype row = 0; row < heights.size(); ++row) {
        // Stops before the first message that would go over. With a budget of 136 and heights of
        // 17, 45, 45 and 45, three are shown, 107 pixels. The first is taken even when it is
        // taller than the budget.
        if (row > 0 && shown + heights.at(row) > budget)
            break;
        shown += heights.at(row);
    }
    // The last line needs no space under it.
    m_errorList->setFixedHeight(std::max(rowHeight, shown) - 3);
}

} // namespace ravesk
