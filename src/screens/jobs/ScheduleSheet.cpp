/*
 * Builds the dialog for scheduling tasks on cards and keeps its widgets in step with a
 * ScheduleSheetModel. The constructor lays out the header, the card list, the task column and the
 * footer, then runs a first refresh(). From there a control calls a setter of the model, the model
 * emits changed, and refresh() copies the model's state back into the widgets. Card rows and
 * output rows are recreated only when a text key built from the model differs from the last one;
 * otherwise the existing rows are updated in place. Launching goes through the model, then the
 * dialog is accepted.
 */
#include "screens/jobs/ScheduleSheet.h"

#include "app/AppEnvironment.h"
#include "ui/AccessibleControls.h"
#include "ui/DarkStyle.h"
#include "ui/FocusOrder.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "app/ScreenHosts.h"
#include "ui/ScreenFit.h"
#include "ui/SectionLabel.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNCheckBox.h"
#include "model/LibraryStore.h"
#include "screens/jobs/ScheduleSheetModel.h"

#include "screens/offload/OffloadParts.h"
#include "screens/offload/OffloadViews.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// Only the height is fixed; the width is left to the layout the rule is added to.
QWidget *hRule(QWidget *parent)
{
    auto *r = new QWidget(parent);
    r->setFixedHeight(1);
    OffloadParts::fillBackground(r, VN::hairline);
    return r;
}

// The colour goes into the label's own palette as WindowText, the role a QLabel draws plain text
// with, so labels side by side can differ in colour.
QLabel *text(const QString &t, int px, const QColor &color, QWidget *parent, QFont::Weight w = QFont::Normal)
{
    auto *l = new QLabel(t, parent);
    l->setFont(Fonts::text(px, w));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// One card of the list: its tick, roll and volume, day, copies and status.
// The whole row takes the click; with the focus, the space bar ticks it.
class CardRow : public QAbstractButton
{
public:
    // Both lines are fixed for the row's lifetime: a card whose texts change gets a new row
    // through rebuildCards(). The first line is also the button's text, which paintEvent() reads
    // back with text().
    CardRow(const QUuid &card, const QString &first, const QString &second, bool ticked, QWidget *parent)
        : QAbstractButton(parent), m_card(card), m_second(second)
    {
        setFixedHeight(38);
        setText(first);
        setAccessibleName(first);
        setCheckable(true);
        // Set before rebuildCards() connects toggled, so the starting tick does not travel back to
        // the model.
        setChecked(ticked);
        setFocusPolicy(Qt::StrongFocus);
        DarkStyle::showFocus(this);
        setCursor(Qt::PointingHandCursor);
    }

    const QUuid &card() const { return m_card; }

protected:
    // QAbstractButton draws nothing itself, so the background, focus ring, tick box and both lines
    // are all painted here from the checked and focus states.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        const bool ticked = isChecked();
        if (ticked)
            p.fillRect(rect(), VN::card);
        if (hasFocus())
            Painting::roundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4, VN::clear, VN::select);
        Icons::paint(p, QRectF(10, 0, 16, height()), ticked ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                     ticked ? VN::lime : VN::text3, 14);
        // The text starts after the 10 px margin, the 16 px icon and an 8 px gap, so at 34, and
        // stops 10 px before the right edge. A row 280 px wide leaves 280 - 34 - 10 = 236 px, and
        // longer lines end in an ellipsis.
        const int x = 10 + 16 + 8;
        const int w = width() - x - 10;
        const QFont a = Fonts::text(12, QFont::Medium);
        const QFont b = Fonts::text(10);
        p.setFont(a);
        p.setPen(VN::text);
        p.drawText(QRect(x, 4, w, 16), Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(a).elidedText(text(), Qt::ElideRight, w));
        p.setFont(b);
        p.setPen(VN::text3);
        p.drawText(QRect(x, 21, w, 13), Qt::AlignVCenter | Qt::AlignLeft, QFontMetrics(b).elidedText(m_second, Qt::ElideRight, w));
    }

private:
    QUuid m_card;
    QString m_second;
};

} // namespace

// The model is created without a parent here; the sheet's constructor adopts it.
QWidget *ScheduleSheet::make(const ShellContext &context, QWidget *parent)
{
    auto *model = new ScheduleSheetModel(context.env.store(), context.env.workflows(), context.env.nav());
    return new ScheduleSheet(model, parent);
}

ScheduleSheet::ScheduleSheet(ScheduleSheetModel *model, QWidget *parent) : QDialog(parent), m_model(model)
{
    // Ties the model's life to the sheet's, so a caller must not delete it or share it between two
    // sheets.
    m_model->setParent(this);
    setWindowTitle(ScheduleSheetModel::title());
    setAccessibleName(ScheduleSheetModel::title());
    setFixedSize(820, 560);
    OffloadParts::fillBackground(this, VN::bg);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *header = new QWidget(this);
    OffloadParts::fillBackground(header, VN::toolbar);
    auto *hv = new QVBoxLayout(header);
    hv->setContentsMargins(14, 14, 14, 14);
    hv->setSpacing(2);
    hv->addWidget(text(ScheduleSheetModel::title(), 14, VN::text, header, QFont::DemiBold));
    hv->addWidget(text(ScheduleSheetModel::subtitle(), 11, VN::text3, header));
    v->addWidget(header);
    v->addWidget(hRule(this));

    auto *body = new QWidget(this);
    ScreenFit::scrollsWhenShort(body);
    auto *bh = new QHBoxLayout(body);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(0);

    // Cards.
    auto *cards = new QWidget(body);
    cards->setFixedWidth(280);
    OffloadParts::fillBackground(cards, VN::panel);
    auto *cv = new QVBoxLayout(cards);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(0);
    auto *cardsHead = new QWidget(cards);
    auto *chl = new QHBoxLayout(cardsHead);
    chl->setContentsMargins(10, 10, 10, 10);
    chl->addWidget(new SectionLabel(QStringLiteral("Cartes"), cardsHead));
    chl->addStretch(1);
    m_all = VNButtonStyle{.compact = true}.button(QString(), cardsHead);
    connect(m_all, &QPushButton::clicked, this, [this] { m_model->toggleAll(); });
    chl->addWidget(m_all);
    cv->addWidget(cardsHead);
    auto *cardScroll = new QScrollArea(cards);
    cardScroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to its controls; it follows
    cardScroll->setFrameShape(QFrame::NoFrame);
    cardScroll->setWidgetResizable(true);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    m_cardBox = new QWidget;
    m_cardBox->setObjectName(QStringLiteral("cards"));
    OffloadParts::fillBackground(m_cardBox, VN::panel);
    m_cardLayout = new QVBoxLayout(m_cardBox);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(2);
    // The stretch stays the last item of this layout: it holds the rows at the top, and
    // rebuildCards() counts on it when it empties the list and inserts new rows before it.
    m_cardLayout->addStretch(1);
    cardScroll->setWidget(m_cardBox);
    cv->addWidget(cardScroll, 1);
    bh->addWidget(cards);
    auto *vr = new QWidget(body);
    vr->setFixedWidth(1);
    OffloadParts::fillBackground(vr, VN::hairline);
    bh->addWidget(vr);

    // Tasks.
    auto *taskScroll = new QScrollArea(body);
    taskScroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to its controls; it follows
    taskScroll->setFrameShape(QFrame::NoFrame);
    taskScroll->setWidgetResizable(true);
    taskScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *tasks = new QWidget;
    OffloadParts::fillBackground(tasks, VN::bg);
    tasks->setFont(Fonts::text(12));
    auto *tv = new QVBoxLayout(tasks);
    tv->setContentsMargins(16, 16, 16, 16);
    tv->setSpacing(18);

    auto *security = new QWidget(tasks);
    auto *sv = new QVBoxLayout(security);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(8);
    sv->addWidget(new SectionLabel(QStringLiteral("Sécurité"), security));
    m_reverify = new VNCheckBox(QStringLiteral("Relire les copies (contrôle ASC MHL de chaque destination)"), security);
    // toggled also fires when refresh() calls setChecked(). The setter returns without a signal
    // when the value is already the model's, which ends the round trip; the copy box below works
    // the same way.
    connect(m_reverify, &QCheckBox::toggled, this, [this](bool on) { m_model->setReverify(on); });
    sv->addWidget(m_reverify);
    auto *copyRow = new QHBoxLayout;
    m_copy = new VNCheckBox(QStringLiteral("Copier vers"), security);
    connect(m_copy, &QCheckBox::toggled, this, [this](bool on) { m_model->setCopyToOn(on); });
    copyRow->addWidget(m_copy);
    m_copyPicker = new QComboBox(security);
    m_copyPicker->setFixedWidth(200);
    AccessibleControls::namePicker(m_copyPicker, QStringLiteral("Destination de la copie"));
    // activated fires for a choice made by the user, not for changes made in code, so refresh()
    // can clear and refill the picker without overwriting the chosen path.
    connect(m_copyPicker, &QComboBox::activated, this, [this](int i) {
        m_model->setCopyTo(m_copyPicker->itemData(i).toString());
    });
    copyRow->addWidget(m_copyPicker);
    m_copyFolder = VNButtonStyle{.compact = true}.button(QStringLiteral("Dossier…"), security);
    connect(m_copyFolder, &QPushButton::clicked, this, [this] { m_model->chooseCopyFolder(); });
    copyRow->addWidget(m_copyFolder);
    copyRow->addStretch(1);
    sv->addLayout(copyRow);
    // The copy reads the first copy the card proves whole that is there.
    QLabel *note = text(QStringLiteral("La copie supplémentaire part de la première copie vérifiée présente, est relue, "
                                       "reçoit son propre MHL et s'ajoute aux copies de la carte."),
                        10, VN::text3, security);
    note->setWordWrap(true);
    sv->addWidget(note);
    tv->addWidget(security);

    // Builds a titled group with an add button and hands its widget and layout back through the
    // two reference parameters. The heading row is item 0 of that layout, and rebuildOutputs()
    // relies on this to leave it in place. The locals captured by reference are used only while
    // the constructor runs; the click handler keeps its own copy of add.
    auto section = [&](const QString &title, std::function<void()> add, QWidget *&box, QVBoxLayout *&layout) {
        auto *s = new QWidget(tasks);
        auto *l = new QVBoxLayout(s);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        auto *head = new QHBoxLayout;
        head->addWidget(new SectionLabel(title, s));
        head->addStretch(1);
        QPushButton *plus = VNButtonStyle{.compact = true}.button(QStringLiteral("Ajouter"), s);
        plus->setIcon(Icons::icon(QStringLiteral("plus"), VN::text, 11));
        // Both add buttons show the same word, so the spoken name includes the group, as in
        // "Ajouter rapports".
        plus->setAccessibleName(QStringLiteral("Ajouter ") + title.toLower());
        connect(plus, &QPushButton::clicked, this, add);
        head->addWidget(plus);
        l->addLayout(head);
        box = s;
        layout = l;
        tv->addWidget(s);
    };
    section(QStringLiteral("Proxys"), [this] { m_model->addTranscode(); }, m_transcodeBox, m_transcodeLayout);
    m_noTranscode = text(QStringLiteral("Aucun. Plusieurs sorties possibles (ex. ProRes pour le montage, H.264 pour la prod)."),
                         11, VN::text3, m_transcodeBox);
    m_noTranscode->setWordWrap(true);
    m_transcodeLayout->addWidget(m_noTranscode);
    section(QStringLiteral("Rapports"), [this] { m_model->addReport(); }, m_reportBox, m_reportLayout);
    tv->addStretch(1);
    taskScroll->setWidget(tasks);
    bh->addWidget(taskScroll, 1);
    v->addWidget(body, 1);
    v->addWidget(hRule(this));

    auto *footer = new QWidget(this);
    auto *fh = new QHBoxLayout(footer);
    fh->setContentsMargins(12, 12, 12, 12);
    m_footer = text(QString(), 11, VN::text3, footer);
    fh->addWidget(m_footer);
    fh->addStretch(1);
    QPushButton *cancel = VNButtonStyle{}.button(QStringLiteral("Annuler"), footer);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    fh->addWidget(cancel);
    m_launch = VNButtonStyle{.prominent = true}.button(QStringLiteral("Lancer"), footer);
    m_launch->setIcon(Icons::icon(QStringLiteral("play.fill"), VN::white, 12));
    // Return triggers this button when it is enabled and no other auto-default button has the
    // focus.
    m_launch->setDefault(true);
    // The condition is asked again at the click, so nothing is scheduled on the strength of an
    // outdated enabled state. The model launches before accept() closes the dialog.
    connect(m_launch, &QPushButton::clicked, this, [this] {
        if (!m_model->canLaunch())
            return;
        m_model->launch();
        accept();
    });
    fh->addWidget(m_launch);
    v->addWidget(footer);

    // Connected last because refresh() uses the widgets created above without checking them. The
    // direct call fills the sheet before any signal arrives.
    connect(m_model, &ScheduleSheetModel::changed, this, &ScheduleSheet::refresh);
    refresh();
}

// The sheet's own order is tried first; Qt's default order is used when moveFocus() reports that
// it did not move.
bool ScheduleSheet::focusNextPrevChild(bool next)
{
    return FocusOrder::moveFocus(this, next) || QDialog::focusNextPrevChild(next);
}

// appeared() replaces the ticks and emits changed, so the rows are refreshed from here too. Each
// show event starts the ticks over, while the chosen tasks stay as they are.
void ScheduleSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_model->appeared();
}

// Replaces all the card rows with new ones in the model's order. Old rows go through deleteLater()
// because this can run inside a signal sent by one of them: a tick changes the model, which calls
// refresh() before the row's handler has returned.
void ScheduleSheet::rebuildCards()
{
    // The row with the focus keeps it across a rebuild (a card came or went).
    QUuid focused;
    // The focus widget is application-wide, hence the check on the parent. CardRow declares no
    // Q_OBJECT, so the cast is a dynamic_cast and not a qobject_cast.
    if (auto *row = dynamic_cast<CardRow *>(QApplication::focusWidget()); row && row->parentWidget() == m_cardBox)
        focused = row->card();
    // Stops at one item, the trailing stretch. takeAt() gives up ownership of the layout item, so
    // it is deleted here, apart from its widget.
    while (m_cardLayout->count() > 1) {
        QLayoutItem *item = m_cardLayout->takeAt(0);
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    int at = 0;
    for (const ScheduleSheetModel::Entry &e : m_model->allCards()) {
        const QUuid id = e.card.id;
        auto *row = new CardRow(id, ScheduleSheetModel::firstLine(e.card), ScheduleSheetModel::secondLine(e.day, e.card, &m_copyCounts),
                                m_model->isTicked(id), m_cardBox);
        // Every way of ticking a row (a click, the space bar, a screen
        // reader's toggle action, which flips the state without a click)
        // goes through the model; the row then shows the model's word, even
        // when it refuses.
        connect(row, &QAbstractButton::toggled, this, [this, id, row](bool on) {
            if (m_model->isTicked(id) != on)
                m_model->toggle(id);
            // Without the blocker, putting the check mark back would emit toggled from inside its
            // own handler and ask the model a second time.
            const QSignalBlocker quiet(row);
            row->setChecked(m_model->isTicked(id));
        });
        // The growing index places each row after the previous one and before the stretch.
        m_cardLayout->insertWidget(at++, row);
        if (id == focused)
            row->setFocus();
    }
}

// Recreates the proxy and report rows from the model's lists. Needed when an output is added or
// removed; a changed field in an existing one is handled by showOutputs().
void ScheduleSheet::rebuildOutputs()
{
    auto clear = [](QVBoxLayout *l, QWidget *keep) {
        // Walks backwards so that taking an item does not shift those still to be visited, and
        // stops at 1 to spare the heading. The kept widget is the "Aucun" hint; the reports have
        // none, hence the null pointer.
        for (int i = l->count() - 1; i >= 1; --i) {
            QLayoutItem *item = l->itemAt(i);
            if (item->widget() && item->widget() != keep) {
                l->takeAt(i);
                item->widget()->deleteLater();
                delete item;
            }
        }
    };
    clear(m_transcodeLayout, m_noTranscode);
    clear(m_reportLayout, nullptr);
    const QList<Look> looks = m_model->store().project().looks;
    for (const TranscodeSpec &spec : m_model->transcodes()) {
        auto *row = new TranscodeSpecRow(spec, looks, m_transcodeBox);
        // An edit stores the spec in the model, which emits changed. The ids are the same as
        // before, so refresh() takes the showOutputs() path and the row being edited survives.
        connect(row, &TranscodeSpecRow::edited, m_model, &ScheduleSheetModel::setTranscode);
        // Removal is deferred: the row asking goes away with the list.
        connect(row, &TranscodeSpecRow::removeRequested, m_model, &ScheduleSheetModel::removeTranscode,
                Qt::QueuedConnection);
        m_transcodeLayout->addWidget(row);
    }
    for (const ReportSpec &spec : m_model->reports()) {
        auto *row = new ReportSpecRow(spec, m_reportBox);
        connect(row, &ReportSpecRow::edited, m_model, &ScheduleSheetModel::setReport);
        connect(row, &ReportSpecRow::removeRequested, m_model, &ScheduleSheetModel::removeReport,
                Qt::QueuedConnection);
        m_reportLayout->addWidget(row);
    }
}

void ScheduleSheet::showOutputs()
{
    // The rows keep their widgets (a folder being typed in stays) and show
    // the lists' current values and the production's looks.
    const QList<Look> looks = m_model->store().project().looks;
    // Only direct children are searched, and each row is paired with its spec by id. A removed row
    // still waiting for its deletion finds no spec and is left alone.
    for (TranscodeSpecRow *row : m_transcodeBox->findChildren<TranscodeSpecRow *>(Qt::FindDirectChildrenOnly))
        for (const TranscodeSpec &spec : m_model->transcodes())
            if (spec.id == row->id())
                row->showSpec(spec, looks);
    for (ReportSpecRow *row : m_reportBox->findChildren<ReportSpecRow *>(Qt::FindDirectChildrenOnly))
        for (const ReportSpec &spec : m_model->reports())
            if (spec.id == row->id())
                row->showSpec(spec);
}

// Runs on every changed signal, so it must not alter the model: each setChecked() below repeats a
// value the model already holds, and the handlers it sets off have nothing to do.
void ScheduleSheet::refresh()
{
    // Rows are rebuilt only when what they show changes identity: a field
    // being typed in stays. A tick only sets its row.
    QString cardsKey;
    // The key joins each card's id and both its lines in list order, so a new status, copy count
    // or order rebuilds the rows, and a tick alone does not. With no cards at first, the key
    // equals the empty m_cardsKey and no rebuild is needed.
    for (const ScheduleSheetModel::Entry &e : m_model->allCards())
        cardsKey += e.card.id.toString() + ScheduleSheetModel::secondLine(e.day, e.card, &m_copyCounts)
                    + ScheduleSheetModel::firstLine(e.card);
    if (cardsKey != m_cardsKey) {
        m_cardsKey = cardsKey;
        rebuildCards();
    } else {
        // The stretch has no widget, so the cast gives null for it and it is skipped.
        for (int i = 0; i < m_cardLayout->count(); ++i)
            if (auto *row = dynamic_cast<CardRow *>(m_cardLayout->itemAt(i)->widget()))
                row->setChecked(m_model->isTicked(row->card()));
    }
    // Comes after the key and any rebuilt rows have both taken their counts.
    m_copyCounts.settle();
    // Ids only: adding or removing an output changes this key, editing one does not.
    QString outputsKey;
    for (const TranscodeSpec &s : m_model->transcodes())
        outputsKey += s.id.toString();
    for (const ReportSpec &s : m_model->reports())
        outputsKey += s.id.toString();
    if (outputsKey != m_outputsKey) {
        m_outputsKey = outputsKey;
        rebuildOutputs();
    } else {
        showOutputs();
    }
    m_noTranscode->setVisible(m_model->transcodes().isEmpty());
    m_all->setText(m_model->allButtonTitle());
    m_reverify->setChecked(m_model->reverify());
    m_copy->setChecked(m_model->copyToOn());
    m_copyPicker->setVisible(m_model->copyToOn());
    m_copyFolder->setVisible(m_model->copyToOn());
    // The choices are refilled each time, since the destinations or the chosen folder may have
    // changed.
    m_copyPicker->clear();
    for (const ScheduleSheetModel::PickerItem &i : m_model->copyToItems())
        m_copyPicker->addItem(i.title, i.path);
    // The selection is found by path, which each entry carries as its data. With the extra copy
    // off, or a path that is not listed, the index is -1 and nothing is selected.
    m_copyPicker->setCurrentIndex(m_model->copyTo() ? m_copyPicker->findData(*m_model->copyTo()) : -1);
    m_footer->setText(m_model->footerText());
    m_launch->setEnabled(m_model->canLaunch());
}

} // namespace ravesk
