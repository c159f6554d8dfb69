/*
 * Builds the columns of the offload sheet: sources with queue and running offloads, the banner of
 * the armed card, the ordered activities, and the preflight checks. The widgets work from an
 * OffloadSheetModel: clicks and typing go to the model's slots, and the model's change signals
 * make a widget read it again, so no column calls another. The sources and the checks are cleared
 * and built anew on a change, whereas the banner and the activities keep their widgets and only
 * alter them. Each column's constructor fills it once at its end, because the signals report only
 * later changes.
 */
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Indicators.h"
#include "ui/Painting.h"
#include "ui/Panels.h"
#include "ui/SectionLabel.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNCheckBox.h"
#include "screens/offload/OffloadViews.h"
#include "ui/ToastStack.h"
#include "workflow/WorkflowRun.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

namespace ravesk {

using namespace OffloadParts;

namespace {

// Labels inside a row let the row take the click.
void passClicks(QWidget *w)
{
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The colour of a check's mark, used together with levelSymbol(). There is no default case, so a
// compiler that warns about unhandled enumerators can point out a new level; the grey after the
// switch covers a value outside the four.
QColor levelColor(PreflightItem::Level level)
{
    switch (level) {
    case PreflightItem::Level::ok: return VN::lime;
    case PreflightItem::Level::info: return VN::sky;
    case PreflightItem::Level::warning: return VN::amber;
    case PreflightItem::Level::error: return VN::coral;
    }
    return VN::text3;
}

// Follows the same four levels as levelColor(); a value outside them gives an empty symbol name.
QString levelSymbol(PreflightItem::Level level)
{
    switch (level) {
    case PreflightItem::Level::ok: return QStringLiteral("checkmark.circle.fill");
    case PreflightItem::Level::info: return QStringLiteral("info.circle.fill");
    case PreflightItem::Level::warning: return QStringLiteral("exclamationmark.triangle.fill");
    case PreflightItem::Level::error: return QStringLiteral("xmark.octagon.fill");
    }
    return {};
}

// The checks' lines, each whole: wrapped to the column's width, the list as
// tall as they are where the column has the room, and scrolling only where it
// has not (a short screen). Never shorter than `least`, unless its lines are.
class CheckLines : public QScrollArea
{
public:
    // `least` is a height in pixels; OffloadPreflight passes the spacing of one text line.
    CheckLines(int least, QWidget *parent)
        : QScrollArea(parent)
        , m_least(least)
    {
        setObjectName(QStringLiteral("checks"));
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        // The inner widget follows the viewport's width, which is what makes the lines wrap. With
        // the horizontal bar off, a wider inner widget would have a part nobody could reach.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Maximum makes sizeHint() the upper limit: the layout may squeeze the list but not
        // stretch it. Lines that need 60 pixels take 60, even with 200 free.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
    }

    // The height its lines take at its width, the scroll bar away.
    QSize sizeHint() const override
    {
        // The width can still be zero before the first layout, and heightForWidth() needs a usable
        // one.
        const int w = std::max(1, contentsRect().width());
        const QWidget *lines = widget();
        // The lines' layout gives the height through its word-wrapped labels, so their size policy
        // must keep its height-for-width flag (see OffloadPreflight::refresh()).
        return {w, lines ? lines->heightForWidth(w) + contentsMargins().top() + contentsMargins().bottom() : 0};
    }
    // The smaller of the two heights wins: lines of 45 pixels with a least of 14 may be squeezed
    // down to 14 and then scroll, while lines of 10 keep a minimum of 10. The zero width leaves
    // the width to the column.
    QSize minimumSizeHint() const override { return {0, std::min(sizeHint().height(), m_least)}; }

protected:
    // The hint depends on the width alone, so a change of height asks for nothing. Asking then
    // would answer each layout pass, which itself sets the height, with a request for another.
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        // Narrower or wider, the lines wrap otherwise: another height.
        if (event->size().width() != event->oldSize().width())
            updateGeometry();
    }

private:
    // In pixels; the cap on what minimumSizeHint() asks for.
    int m_least;
};

} // namespace

// ---- RowButton ---------------------------------------------------------------------

RowButton::RowButton(QWidget *parent)
    : QAbstractButton(parent)
{
    // The row is reached with Tab, but a click does not give it the focus, so a field being typed
    // in keeps it.
    setFocusPolicy(Qt::TabFocus);
}

// Only stores the look; paintEvent() uses it later. Calls made in a row before the next paint end
// in a single repaint, and a bar with zero alpha is not drawn.
void RowButton::setLook(const QColor &fill, const QColor &outline, qreal radius, const QColor &bar)
{
    m_fill = fill;
    m_outline = outline;
    m_radius = radius;
    m_bar = bar;
    update();
}

QSize RowButton::sizeHint() const
{
    // The rows put their labels in a layout set on the button itself, so that layout gives the
    // size. The fixed size serves only a button without a layout.
    return layout() ? layout()->sizeHint() : QSize(100, 30);
}

QSize RowButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

// QAbstractButton draws nothing of its own, so the whole row is painted here: the box first, then
// the bar at the left edge, then the focus outline over both.
void RowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    Painting::roundedBox(p, rect(), m_radius, m_fill, m_outline);
    if (m_bar.alpha() > 0)
        p.fillRect(QRectF(0, 0, 2, height()), m_bar);
    if (hasFocus()) {
        p.setPen(QPen(VN::selectHi, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen is centred on its path, so the path is moved in by half a pixel. A row
        // 100 wide is outlined from 0.5 to 99.5, which fills whole pixels and keeps the line
        // inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    }
}

// ---- Sources column ----------------------------------------------------------------

OffloadSources::OffloadSources(OffloadSheetModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    // The sheet gives it its width (see OffloadSheet::sourcesWidth()).
    setMinimumWidth(narrowest);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    column->addWidget(new SectionLabel(QStringLiteral("Sources"), this));

    auto *scroll = new QScrollArea(this);
    // The keyboard goes to the sources themselves; the list scrolls to them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *inner = new QWidget(scroll);
    // The column's own background shows through the list.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    inner->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new QVBoxLayout(inner);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(4);
    scroll->setWidget(inner);
    // The list takes the spare height, which keeps the folder button and the runs at the bottom.
    column->addWidget(scroll, 1);

    auto *folder = VNButtonStyle{.compact = true}.button(QStringLiteral("Dossier…"), this);
    setButtonSymbol(folder, QStringLiteral("folder.badge.plus"), VN::text, 11);
    // In a dialog, push buttons are auto-default, and Enter typed in a field could press this one.
    folder->setAutoDefault(false);
    connect(folder, &QPushButton::clicked, m_model, &OffloadSheetModel::addFolder);
    column->addWidget(folder, 0, Qt::AlignLeft);

    // The runs stand outside the scroll area, so they stay in view however long the list of
    // sources gets.
    m_runs = new QVBoxLayout;
    m_runs->setContentsMargins(0, 0, 0, 0);
    m_runs->setSpacing(4);
    column->addLayout(m_runs);

    // Several lists may change in one gesture (a start arms the next card and
    // adds a run): one rebuild after them.
    const auto later = [this] {
        // Three signals in one pass find the flag set after the first and lead to one rebuild.
        // Waiting for the event loop also lets a click on a row finish before that row is cleared
        // away.
        if (m_pending)
            return;
        m_pending = true;
        // The timer is bound to this widget, so nothing runs if the widget goes first. The flag is
        // dropped before the rebuild, so a change signalled during it schedules another.
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            rebuild();
        });
    };
    // One loop can take the four signals because their member pointers have the same type.
    for (auto signal : {&OffloadSheetModel::sourcesChanged, &OffloadSheetModel::queueChanged,
                        &OffloadSheetModel::runsChanged, &OffloadSheetModel::armedCardChanged})
        connect(m_model, signal, this, later);
    rebuild();
}

// Makes the row for an armed, available or waiting source; `on` gives the armed look. It comes
// back without a parent and with no click connected: the caller must add it to a layout, which
// makes it a child, and connect it if it is to act.
QWidget *OffloadSources::sourceRow(const SourceItem &item, bool on)
{
    auto *row = new RowButton;
    row->setLook(on ? VN::selectBg : VN::card, on ? VN::select : VN::clear, 6);
    row->setAccessibleName(item.name);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(7, 7, 7, 7);
    h->setSpacing(8);
    auto *icon = symbol(item.isVolumeRoot ? QStringLiteral("sdcard.fill") : QStringLiteral("folder.fill"),
                        on ? VN::amber : VN::text3, 14, 20, row);
    h->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *name = new ElidedLabel(Qt::ElideRight, row);
    name->setFont(Fonts::text(12, on ? QFont::DemiBold : QFont::Normal));
    name->setFullText(item.name);
    texts->addWidget(name);
    texts->addWidget(text(OffloadSheetModel::kindLabel(item) + QStringLiteral(" · ") + OffloadSheetModel::sizeText(item),
                          10, VN::text3, QFont::Normal, false, row));
    h->addLayout(texts, 1);
    // Runs last, since it reaches only the children that exist by now. A label added after it
    // would swallow the click meant for the row.
    for (QWidget *child : row->findChildren<QWidget *>())
        passClicks(child);
    return row;
}

// Fills the list from the top: armed card, available sources, waiting ones, then the queue; the
// runs go to their own layout below. No row is kept from one call to the next, so nothing outside
// may hold a pointer to one.
void OffloadSources::rebuild()
{
    clear(m_list);
    if (const auto &armed = m_model->armed()) {
        QWidget *row = sourceRow(armed->source, true);
        static_cast<RowButton *>(row)->setEnabled(true);
        // No click is connected on the armed row, so Tab passes over it.
        row->setFocusPolicy(Qt::NoFocus);
        m_list->addWidget(row);
    }
    const QList<SourceItem> available = m_model->availableSources();
    for (const SourceItem &item : available) {
        auto *row = static_cast<RowButton *>(sourceRow(item, false));
        // The item is captured by value, because the row outlives both the loop and the local
        // list.
        connect(row, &QAbstractButton::clicked, m_model, [model = m_model, item] { model->arm(item); });
        m_list->addWidget(row);
    }
    // Only the armed card and the available sources count here; waiting sources or a filled queue
    // do not hide the note.
    if (!m_model->hasArmed() && available.isEmpty()) {
        auto *empty = text(QStringLiteral("Aucune carte montée.\nInsérez une carte ou choisissez un dossier."), 11,
                           VN::text3);
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        empty->setContentsMargins(0, 20, 0, 20);
        m_list->addWidget(empty);
    }
    const QList<SourceItem> waiting = m_model->waiting();
    if (!waiting.isEmpty()) {
        auto *title = new SectionLabel(QStringLiteral("En attente"));
        title->setContentsMargins(0, 6, 0, 0);
        m_list->addWidget(title);
        for (const SourceItem &item : waiting) {
            QWidget *row = sourceRow(item, false);
            row->setFocusPolicy(Qt::NoFocus);
            // The effect fades the row with its icon and texts in one go, and the row owns it.
            // Like the armed row, a waiting one has no click connected.
            auto *dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(0.6);
            row->setGraphicsEffect(dim);
            m_list->addWidget(row);
        }
    }
    const QList<QueuedOffload> queue = m_model->queue();
    if (!queue.isEmpty()) {
        auto *title = new SectionLabel(m_model->queueTitle());
        title->setContentsMargins(0, 6, 0, 0);
        m_list->addWidget(title);
        for (const QueuedOffload &q : queue) {
            // A plain box, not a RowButton: the only thing to click in a queued line is its cross.
            auto *row = new Box(VN::card);
            row->setRadius(6);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(7, 7, 7, 7);
            h->setSpacing(8);
            h->addWidget(new GlowDot(VN::amber, 7, false, row));
            auto *texts = new QVBoxLayout;
            texts->setSpacing(1);
            auto *name = new ElidedLabel(Qt::ElideRight, row);
            name->setFont(Fonts::text(12, QFont::Medium));
            name->setFullText(q.roll + QStringLiteral(" · ") + q.sourceName);
            texts->addWidget(name);
            auto *line = text(OffloadSheetModel::queuedLine(q), 10, q.problem ? VN::coral : VN::text3,
                              QFont::Normal, false, row);
            line->setWordWrap(true);
            // Two lines at most: with a line spacing of 13 pixels, the text gets 26. A longer one
            // is cut there so that a queued card does not grow without limit.
            line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2);
            texts->addWidget(line);
            h->addLayout(texts, 1);
            auto *remove = new QPushButton(row);
            remove->setFlat(true);
            remove->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), VN::text3, 14));
            remove->setIconSize(QSize(14, 14));
            remove->setFixedSize(20, 20);
            remove->setAutoDefault(false);
            remove->setToolTip(QStringLiteral("Retirer de la file"));
            remove->setAccessibleName(QStringLiteral("Retirer de la file"));
            remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
            // The id is captured rather than the position or the loop's reference: the position
            // may shift as the queue moves on, and the reference ends with the loop.
            connect(remove, &QPushButton::clicked, m_model, [model = m_model, id = q.id] { model->removeQueued(id); });
            h->addWidget(remove);
            m_list->addWidget(row);
        }
    }
    // Added after the last row, so the free height gathers below and the rows stay together at the
    // top.
    m_list->addStretch(1);

    clear(m_runs);
    const QList<WorkflowRun *> runs = m_model->activeRuns();
    if (!runs.isEmpty()) {
        auto *title = new SectionLabel(QStringLiteral("En cours"));
        title->setContentsMargins(0, 4, 0, 0);
        m_runs->addWidget(title);
        // Only the run's title is read, and no line keeps the pointer, so a run may end before the
        // next rebuild without a line still referring to it.
        for (WorkflowRun *run : runs) {
            auto *line = new QWidget;
            auto *h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(symbol(QStringLiteral("arrow.down.circle"), VN::lime, 11, 0, line));
            auto *title = new ElidedLabel(Qt::ElideRight, line);
            title->setFont(Fonts::text(11));
            setColor(title, VN::text2);
            title->setFullText(run->title);
            h->addWidget(title, 1);
            m_runs->addWidget(line);
        }
    }
}

// ---- Armed-card banner -------------------------------------------------------------

OffloadBanner::OffloadBanner(OffloadSheetModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Page 0 is the empty banner and page 1 the armed card. showCard() picks them by number, so
    // the order of the two addWidget() calls matters.
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // Nothing armed.
    auto *empty = new QWidget(m_pages);
    empty->setFixedHeight(emptyHeight);
    auto *eh = new QHBoxLayout(empty);
    eh->setContentsMargins(14, 14, 14, 14);
    eh->setSpacing(12);
    eh->addWidget(symbol(QStringLiteral("sdcard"), VN::text3, 24, 0, empty));
    auto *et = new QVBoxLayout;
    et->setSpacing(3);
    m_emptyTitle = text(QString(), 14, VN::text, QFont::DemiBold, false, empty);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    // The last card's name and what became of it.
    ToastStack::keepClear(m_emptyTitle);
    et->addWidget(m_emptyTitle);
    m_emptyHint = text(QString(), 11, VN::text3, QFont::Normal, false, empty);
    m_emptyHint->setWordWrap(true);
    et->addWidget(m_emptyHint);
    eh->addLayout(et, 1);
    m_pages->addWidget(empty);

    // A card armed.
    auto *card = new Box(VN::clear, m_pages);
    card->setGradient(VN::withAlpha(VN::selectBg, 0.7), VN::bg);
    auto *ch = new QHBoxLayout(card);
    ch->setContentsMargins(14, 14, 14, 14);
    ch->setSpacing(16);
    auto *ringFrame = new QWidget(card);
    ringFrame->setFixedSize(70, 70);
    // These values stand only until showCard() runs at the end of the constructor.
    m_ring = new CountdownRing({}, 10, true, ringFrame);
    m_ring->setScale(0.62);
    // The frame has no layout, so the ring is centred by hand, after its scale is set because its
    // size is read here. A ring 62 wide would start at (70 - 62) / 2 = 4.
    m_ring->move((70 - m_ring->width()) / 2, (70 - m_ring->height()) / 2);
    m_ring->setAccessibleName(QStringLiteral("Décompte"));
    ch->addWidget(ringFrame);

    auto *info = new QVBoxLayout;
    info->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_name = text(QString(), 15, VN::text, QFont::DemiBold, false, card);
    titleRow->addWidget(m_name);
    m_kind = new Badge(QString(), VN::sky, card);
    titleRow->addWidget(m_kind);
    titleRow->addStretch(1);
    info->addLayout(titleRow);
    m_status = text(QString(), 11, VN::text2, QFont::Normal, false, card);
    // Wrapped rather than cut beside the buttons.
    m_status->setWordWrap(true);
    info->addWidget(m_status);
    // The card's name, kind and status are what the sheet is read for when
    // a card comes in, as "Carte détectée" arrives: no notice lies over them.
    for (QWidget *read : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_kind), static_cast<QWidget *>(m_status)})
        ToastStack::keepClear(read);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(8);
    const auto field = [card](int width, const QString &name) {
        auto *edit = new QLineEdit(card);
        edit->setFrame(false);
        edit->setFont(Fonts::mono(13, QFont::Bold));
        edit->setFixedWidth(width);
        edit->setAccessibleName(name);
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
        DarkStyle::showFocus(edit);
        return edit;
    };
    m_camera = field(34, QStringLiteral("Caméra"));
    m_roll = field(70, QStringLiteral("Bobine"));
    m_volume = text(QString(), 12, VN::text2, QFont::Normal, true, card);
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    fields->addWidget(labeled(QStringLiteral("Caméra"), m_camera));
    fields->addWidget(labeled(QStringLiteral("Bobine"), m_roll));
    fields->addWidget(labeled(QStringLiteral("Volume"), m_volume));
    fields->addStretch(1);
    info->addLayout(fields);
    ch->addLayout(info, 1);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(6);
    m_hold = VNButtonStyle{.prominent = true, .tint = VN::amber}.button(QStringLiteral("Suspendre"), card);
    m_resume = VNButtonStyle{}.button(QStringLiteral("Relancer le décompte"), card);
    for (QPushButton *b : {m_hold, m_resume}) {
        b->setAutoDefault(false);
        buttons->addWidget(b, 0, Qt::AlignCenter);
    }
    ch->addLayout(buttons);
    m_pages->addWidget(card);

    // textEdited comes from the user's typing and not from setText(), so what showCard() writes in
    // the fields is not sent back to the model as an edit.
    connect(m_camera, &QLineEdit::textEdited, m_model, &OffloadSheetModel::editCamera);
    connect(m_roll, &QLineEdit::textEdited, m_model, &OffloadSheetModel::editRoll);
    connect(m_hold, &QPushButton::clicked, m_model, &OffloadSheetModel::hold);
    connect(m_resume, &QPushButton::clicked, m_model, &OffloadSheetModel::resume);
    // A change of card replaces the two fields outright, while an update of the same card goes the
    // gentler way through showText(). Passing the wrong flag would mix up the two cases.
    connect(m_model, &OffloadSheetModel::armedCardChanged, this, [this] { showCard(true); });
    connect(m_model, &OffloadSheetModel::armedUpdated, this, [this] { showCard(false); });
    // The ring's full time follows the production's delay.
    connect(m_model, &OffloadSheetModel::settingsChanged, this, [this] { showCard(false); });
    // With no card armed, the last offload's end and verdict come with its
    // run's state and its card's record.
    connect(m_model, &OffloadSheetModel::runsChanged, this, &OffloadBanner::showEmpty);
    connect(m_model, &OffloadSheetModel::settingsChanged, this, &OffloadBanner::showEmpty);
    showCard(true);
    showEmpty();
}

// Writes the empty page even while the armed card hides it, so the texts are in place when
// showCard() turns back to it.
void OffloadBanner::showEmpty()
{
    const OffloadSheetModel::EmptyBanner texts = m_model->emptyBanner();
    m_emptyTitle->setText(texts.title);
    m_emptyHint->setText(texts.hint);
}

// Puts a caption over a framed content, "Bobine" being shown as "BOBINE". The content passes from
// its first parent to the frame, which then owns it; the returned box has no parent until the
// caller adds it to a layout.
QWidget *OffloadBanner::labeled(const QString &title, QWidget *content)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(3);
    auto *caption = text(title.toUpper(), 9, VN::text3, QFont::DemiBold, false, box);
    caption->setFont(Fonts::tracked(caption->font(), 0.8));
    v->addWidget(caption, 0, Qt::AlignLeft);
    auto *frame = new Box(VN::field, box);
    frame->setOutline(VN::strokeStrong, 5);
    frame->setFixedHeight(26);
    auto *h = new QHBoxLayout(frame);
    h->setContentsMargins(8, 0, 8, 0);
    content->setParent(frame);
    h->addWidget(content);
    v->addWidget(frame, 0, Qt::AlignLeft);
    return box;
}

// Shows the model's armed card, or the empty page if there is none. `newCard` matters only for the
// camera and roll fields; the rest is written on each call.
void OffloadBanner::showCard(bool newCard)
{
    const auto &armed = m_model->armed();
    if (!armed) {
        m_pages->setCurrentIndex(0);
        // A stacked widget asks for the height of its tallest page, so without this the empty page
        // would stand as tall as the card's.
        m_pages->setFixedHeight(emptyHeight);
        m_ring->set({}, m_model->ringTotal(), true);
        return;
    }
    m_pages->setCurrentIndex(1);
    // Lifts both limits that setFixedHeight() left behind; with either one still in place the
    // card's page could not take its own height.
    m_pages->setMinimumHeight(0);
    m_pages->setMaximumHeight(QWIDGETSIZE_MAX);
    m_ring->set(armed->deadline, m_model->ringTotal(), armed->held);
    m_name->setText(armed->source.name);
    m_kind->setText(OffloadSheetModel::kindLabel(armed->source));
    m_volume->setText(OffloadSheetModel::sizeText(armed->source));
    m_status->setText(m_model->statusText());
    setColor(m_status, m_model->statusIsError() ? VN::coral : VN::text2);
    if (newCard) {
        // setText() also drops the selection and the undo history, so undo cannot bring the
        // previous card's text back into this one.
        m_camera->setText(armed->camera);
        m_roll->setText(armed->roll);
    } else {
        showText(m_camera, armed->camera);
        showText(m_roll, armed->roll);
    }
    // The roll is being looked for on the destinations.
    m_roll->setPlaceholderText(armed->rollPending ? QStringLiteral("…") : QString());
    // Both buttons keep their places: a click meant for one never lands on
    // the other when the card changes state under the pointer.
    m_hold->setEnabled(m_model->canHold());
    // Takes both conditions: while the countdown is not held this button stays grey, whatever
    // canResume() says.
    m_resume->setEnabled(armed->held && m_model->canResume());
}

// ---- Activity list -----------------------------------------------------------------

OffloadActivities::OffloadActivities(OffloadSheetModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 4);
    header->addWidget(new SectionLabel(QStringLiteral("Activités"), this));
    header->addStretch(1);
    header->addWidget(text(QStringLiteral("dans l'ordre d'exécution"), 10, VN::text3, QFont::Normal, false, this));
    v->addLayout(header);

    // The number shown is the place in activities(), counted from 1, so the model's order alone
    // decides it.
    int position = 1;
    for (OffloadSheetModel::Activity activity : OffloadSheetModel::activities()) {
        Row r;
        r.activity = activity;
        r.box = new RowButton(this);
        r.box->setAccessibleName(OffloadSheetModel::title(activity));
        r.box->setFixedHeight(rowHeight);
        auto *h = new QHBoxLayout(r.box);
        h->setContentsMargins(14, 0, 14, 0);
        h->setSpacing(10);
        auto *number = text(QString::number(position++), 10, VN::text3, QFont::Normal, true, r.box);
        number->setFixedWidth(14);
        passClicks(number);
        h->addWidget(number);
        // Asked once, while the row is built: a row gets either a check box or a lock and keeps
        // it. refresh() therefore tests r.check before using it.
        if (m_model->enabled(activity)) {
            // Left out of passClicks(), unlike the row's other children, so a click on the box
            // toggles the activity without selecting the row.
            r.check = new VNCheckBox(QString(), r.box);
            r.check->setAccessibleName(OffloadSheetModel::title(activity));
            r.check->setFixedWidth(14);
            connect(r.check, &QCheckBox::toggled, m_model,
                    [model = m_model, activity](bool on) { model->setEnabled(activity, on); });
            h->addWidget(r.check);
        } else {
            auto *lock = symbol(QStringLiteral("lock.fill"), VN::text3, 9, 14, r.box);
            passClicks(lock);
            h->addWidget(lock);
        }
        r.symbol = symbol(OffloadSheetModel::symbol(activity), VN::sky, 12, 18, r.box);
        passClicks(r.symbol);
        h->addWidget(r.symbol);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        r.title = text(OffloadSheetModel::title(activity), 12, VN::text, QFont::Medium, false, r.box);
        passClicks(r.title);
        texts->addWidget(r.title);
        r.summary = new ElidedLabel(Qt::ElideRight, r.box);
        r.summary->setFont(Fonts::text(10));
        setColor(r.summary, VN::text3);
        passClicks(r.summary);
        texts->addWidget(r.summary);
        h->addLayout(texts, 1);
        auto *chevron = symbol(QStringLiteral("chevron.right"), VN::text3, 9, 0, r.box);
        passClicks(chevron);
        h->addWidget(chevron);
        // The activity is captured by value, as the loop variable is gone by the time of the
        // click.
        connect(r.box, &QAbstractButton::clicked, m_model, [model = m_model, activity] { model->setSelected(activity); });
        v->addWidget(r.box);
        m_rows.append(r);
    }
    connect(m_model, &OffloadSheetModel::settingsChanged, this, &OffloadActivities::refresh);
    connect(m_model, &OffloadSheetModel::selectedChanged, this, &OffloadActivities::refresh);
    refresh();
}

// Brings the existing rows in line with the model, for a change of settings and of selection
// alike. Nothing is created, so the focus and the widgets stay where they are.
void OffloadActivities::refresh()
{
    const Project s = m_model->settings();
    for (Row &r : m_rows) {
        const bool selected = r.activity == m_model->selected();
        r.box->setLook(selected ? VN::selectBg : VN::clear, VN::clear, 0, selected ? VN::selectHi : VN::clear);
        const bool on = m_model->isOn(r.activity);
        if (r.check && r.check->isChecked() != on) {
            // setChecked() would emit toggled, and the connection made in the constructor would
            // send the model's own state back to it as if the user had clicked. The blocker ends
            // with this scope, so later clicks get through.
            const QSignalBlocker shown(r.check);
            r.check->setChecked(on);
        }
        setSymbol(r.symbol, OffloadSheetModel::symbol(r.activity), on ? VN::sky : VN::text3, 12);
        setColor(r.title, on ? VN::text : VN::text3);
        r.summary->setFullText(OffloadSheetModel::summary(r.activity, s));
    }
}

// ---- Preflight list ----------------------------------------------------------------

OffloadPreflight::OffloadPreflight(OffloadSheetModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    // The column takes no more height than its contents ask for, and leaves the rest to its
    // neighbours.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setMinimumHeight(leastHeight);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(14, 8, 14, 8);
    v->setSpacing(4);
    v->setAlignment(Qt::AlignTop);
    auto *header = new QHBoxLayout;
    header->addWidget(new SectionLabel(QStringLiteral("Contrôle"), this));
    header->addStretch(1);
    m_recheck = VNButtonStyle{.compact = true}.button(QStringLiteral("Revérifier"), this);
    m_recheck->setAutoDefault(false);
    connect(m_recheck, &QPushButton::clicked, m_model, &OffloadSheetModel::recheck);
    header->addWidget(m_recheck);
    v->addLayout(header);
    m_empty = text(QStringLiteral("Le contrôle s'affiche quand une source est préparée."), 11, VN::text3,
                   QFont::Normal, false, this);
    m_empty->setWordWrap(true);
    v->addWidget(m_empty);
    // One line of the checks' font is the least the list keeps when the column is short.
    m_list = new CheckLines(QFontMetrics(Fonts::text(11)).lineSpacing(), this);
    auto *lines = new QWidget(m_list);
    lines->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(lines);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(rowSpacing);
    m_rows->setAlignment(Qt::AlignTop);
    m_list->setWidget(lines);
    v->addWidget(m_list);
    connect(m_model, &OffloadSheetModel::armedCardChanged, this, &OffloadPreflight::refresh);
    connect(m_model, &OffloadSheetModel::armedUpdated, this, &OffloadPreflight::refresh);
    refresh();
}

// Builds the lines again from the model's current checks. It runs directly on each signal, without
// the delay that OffloadSources uses.
void OffloadPreflight::refresh()
{
    m_recheck->setVisible(m_model->hasArmed());
    const QList<PreflightItem> checks = m_model->checks();
    // The note and the list exclude each other: both calls test the same full list, while the
    // lines below come from what shownChecks() returns for it.
    m_empty->setVisible(checks.isEmpty());
    m_list->setVisible(!checks.isEmpty());
    clear(m_rows);
    QWidget *lines = m_list->widget();
    for (const PreflightItem &check : OffloadSheetModel::shownChecks(checks)) {
        auto *row = new QWidget(lines);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        // The symbol stands by the first line of its text.
        auto *mark = symbol(levelSymbol(check.level), levelColor(check.level), 10, 0, row);
        // As tall as one line of text, so the mark is centred on the first line. Beside a text of
        // three 14-pixel lines, it takes the top 14 of 42.
        mark->setFixedHeight(QFontMetrics(Fonts::text(11)).lineSpacing());
        h->addWidget(mark, 0, Qt::AlignTop);
        // Read whole before starting: wrapped, never cut short.
        auto *label = text(check.text, 11, VN::text2, QFont::Normal, false, row);
        label->setObjectName(QStringLiteral("check"));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Its width is the column's, whatever its words: it never widens
        // the sheet.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A fresh policy does not carry the flag that word wrap had set on the label. Without it
        // the label would no longer report its wrapped height, and CheckLines::sizeHint() would be
        // wrong.
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        h->addWidget(label, 1);
        // What the checks found is read before starting: no notice over it.
        ToastStack::keepClear(row);
        m_rows->addWidget(row);
    }
    // The list's width has not changed, so its resizeEvent() does not ask for a new height.
    // Without this call the column could keep the height of the previous lines.
    m_list->updateGeometry();
}

} // namespace ravesk
