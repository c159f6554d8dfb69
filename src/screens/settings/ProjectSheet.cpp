/*
 * Builds the fixed-size production sheet: a title bar, then the production list, a column of pane
 * rows and the stack of panes side by side. The model holds which pane is shown; a click or an
 * arrow key on a row only calls setPane(), and its paneChanged signal brings showPane() to switch
 * the stack and the rows' state. The model's changed signal brings refresh(), which renews the
 * name and repaints the counters. The ways of closing wired here meet in QDialog::finished, which
 * tells the model to close.
 */
#include "screens/settings/ProjectSheet.h"

#include "ui/AccessibleControls.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/settings/DeleteProductionSheet.h"
#include "screens/settings/DestinationsPane.h"
#include "screens/settings/FieldsPane.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/PresetsPane.h"
#include "screens/settings/ProductionForm.h"
#include "screens/settings/ProductionList.h"
#include "screens/settings/SettingsPanes.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ravesk {

namespace {

QWidget *line(bool vertical, QWidget *parent)
{
    return lineOf(VN::hairline, vertical ? Qt::Vertical : Qt::Horizontal, parent);
}

// Paints its colour in its own paintEvent, so no palette or style sheet is set that the child
// widgets would inherit.
class Filled : public QWidget
{
public:
    Filled(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

// The pane padded 28 × 22, scrolled or not.
QWidget *page(QWidget *pane, bool scrolled, QWidget *parent)
{
    // Without a parent at first: either the caller's parent or the scroll area takes ownership
    // below, depending on the branch.
    auto *holder = new QWidget;
    auto *pad = new QVBoxLayout(holder);
    pad->setContentsMargins(28, 22, 28, 22);
    pad->addWidget(pane);
    if (!scrolled) {
        holder->setParent(parent);
        return holder;
    }
    auto *scroll = new QScrollArea(parent);
    scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to its controls; it follows
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Shown even when the pane fits, so the width left to the pane does not change as its content
    // grows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(holder);
    return scroll;
}

} // namespace

// ---- PaneRowButton ----------------------------------------------------------------------

PaneRowButton::PaneRowButton(ProjectSheetModel *model, ProjectSheetModel::Pane pane, QWidget *parent)
    : QAbstractButton(parent), m_model(model), m_pane(pane)
{
    // Before anything tells a screen reader about the row.
    AccessibleControls::markTab(this, [this] { return m_model->pane() == m_pane; });
    // paintEvent draws this text itself, as QAbstractButton paints nothing of its own.
    setText(ProjectSheetModel::label(pane));
    setAccessibleName(ProjectSheetModel::label(pane));
    setCheckable(true);
    setFixedHeight(26);
    setCursor(Qt::PointingHandCursor);
    DarkStyle::showFocus(this);
    // A checkable button flips before clicked is emitted, so a click on the selected row would
    // untick it. setChecked(true) puts the tick back, even where the pane does not change.
    connect(this, &QAbstractButton::clicked, this, [this] {
        m_model->setPane(m_pane);
        setChecked(true);
    });
}

void PaneRowButton::keyPressEvent(QKeyEvent *event)
{
    const QList<ProjectSheetModel::Pane> panes = ProjectSheetModel::panes();
    const qsizetype at = panes.indexOf(m_pane);
    // The -1 never reaches panes.at(): each case either sets a position or returns. Up and Down
    // stop at the ends instead of wrapping: with six panes, Up from 0 stays at 0, and Down from 5
    // gives min(5, 6) = 5.
    qsizetype to = -1;
    switch (event->key()) {
    case Qt::Key_Up: to = std::max<qsizetype>(0, at - 1); break;
    case Qt::Key_Down: to = std::min(panes.size() - 1, at + 1); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = panes.size() - 1; break;
    case Qt::Key_Return:
    // Handled on the row, because the sheet's own keyPressEvent swallows a plain Return.
    case Qt::Key_Enter: click(); return;
    default: QAbstractButton::keyPressEvent(event); return;
    }
    m_model->setPane(panes.at(to));
    // The row of the pane shown takes the keyboard.
    for (auto *row : parentWidget()->findChildren<PaneRowButton *>(Qt::FindDirectChildrenOnly))
        if (row->pane() == panes.at(to))
            row->setFocus(Qt::TabFocusReason);
}

QString PaneRowButton::counterText() const
{
    // A pane without a counter gives an empty string, which paintEvent takes as a sign to leave
    // the whole width to the label; a counter of zero still shows "0".
    const std::optional<ProjectSheetModel::Counter> c = m_model->counter(m_pane);
    return c ? QString::number(c->value) : QString();
}

QColor PaneRowButton::counterColor() const
{
    const std::optional<ProjectSheetModel::Counter> c = m_model->counter(m_pane);
    // The conjunction is evaluated before the choice of colour, so a missing counter falls back to
    // the ordinary grey.
    return c && c->tone == ProjectSheetModel::Tone::alert ? VN::coral : VN::text3;
}

QSize PaneRowButton::sizeHint() const
{
    // The width is what the pane column leaves inside its margins: 236 - 8 - 8 = 220.
    return {220, 26};
}

void PaneRowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    // Read from the model rather than from isChecked(), so the highlight follows the pane actually
    // shown, whatever the button's tick does during a click.
    const bool selected = m_model->pane() == m_pane;
    // The five panes of the production read as its children.
    const int indent = m_pane == ProjectSheetModel::Pane::production ? 0 : 16;
    // For a child row 220 px wide, the box runs from 16 to 220 and the inner area from 24 to 212.
    // The icon takes 24 to 40 and the label starts at 48.
    const QRectF box(indent, 0, width() - indent, height());
    if (selected)
        Painting::roundedBox(p, box, 6, VN::select, VN::clear);
    const QRectF inner = box.adjusted(8, 0, -8, 0);
    Icons::paint(p, QRectF(inner.left(), 0, 16, height()), ProjectSheetModel::symbol(m_pane),
                 selected ? VN::white : VN::text2, 13);
    p.setPen(VN::text);
    p.setFont(Fonts::text(12, selected ? QFont::DemiBold : QFont::Normal));
    const QString counter = counterText();
    // Reserves the digits plus an 8 px gap, so a long label cannot run under the counter. A
    // counter 12 px wide takes 20, leaving a child row's label 188 - 24 - 20 = 144 px. The
    // measuring font must stay the one used to draw the counter below.
    const int counterWidth = counter.isEmpty() ? 0 : QFontMetrics(Fonts::mono(10)).horizontalAdvance(counter) + 8;
    p.drawText(QRectF(inner.left() + 24, 0, inner.width() - 24 - counterWidth, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!counter.isEmpty()) {
        p.setPen(counterColor());
        p.setFont(Fonts::mono(10));
        p.drawText(QRectF(inner.left(), 0, inner.width(), height()), Qt::AlignVCenter | Qt::AlignRight, counter);
    }
}

// ---- ProjectSheet -------------------------------------------------------------------------

ProjectSheet::ProjectSheet(LibraryStore *store, Navigation *nav, WorkflowCenter *workflows, AppLog *log, QWidget *parent)
    : QDialog(parent), m_model(new ProjectSheetModel(store, nav, this))
{
    setWindowTitle(QStringLiteral("Production"));
    setModal(true);
    // The sheet's size is fixed; the panes scroll inside it.
    setFixedSize(sizeHint());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Title bar.
    auto *bar = new Filled(VN::toolbar, this);
    bar->setFixedHeight(40);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 0, 14, 0);
    barRow->setSpacing(8);
    barRow->addWidget(textLabel(QStringLiteral("Production"), 13, VN::text, bar, QFont::DemiBold));
    m_name = textLabel(QString(), 11, VN::text3, bar);
    barRow->addWidget(m_name);
    barRow->addStretch(1);
    m_done = VNButtonStyle{.prominent = true}.button(QStringLiteral("Terminé"), bar);
    // A push button in a dialog is auto-default unless told otherwise, and Return could then close
    // the sheet.
    m_done->setAutoDefault(false);
    barRow->addWidget(m_done);
    column->addWidget(bar);
    column->addWidget(line(false, this));

    // Body.
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    auto *listHolder = new Filled(VN::bg, this);
    listHolder->setFixedWidth(250);
    auto *listPad = new QVBoxLayout(listHolder);
    listPad->setContentsMargins(8, 8, 8, 8);
    // The list builds its own model from the same store and navigation; it shares nothing else
    // with the sheet's model, so a switch of production reaches the panes through the store.
    m_list = new ProductionList(store, nav, listHolder);
    listPad->addWidget(m_list);
    body->addWidget(listHolder);
    body->addWidget(line(true, this));

    auto *paneColumn = new Filled(VN::panel, this);
    paneColumn->setAccessibleName(QStringLiteral("Réglages de la production"));
    AccessibleControls::markTabList(paneColumn);
    paneColumn->setFixedWidth(236);
    auto *paneRows = new QVBoxLayout(paneColumn);
    paneRows->setContentsMargins(8, 8, 8, 8);
    paneRows->setSpacing(2);
    // panes() sets the order here and in PaneRowButton::keyPressEvent, so the arrows move in the
    // order seen. The rows must stay direct children of this column, where that method looks for
    // them.
    for (ProjectSheetModel::Pane pane : ProjectSheetModel::panes()) {
        auto *b = new PaneRowButton(m_model, pane, paneColumn);
        paneRows->addWidget(b);
        m_buttons.insert(pane, b);
    }
    paneRows->addStretch(1);
    body->addWidget(paneColumn);
    body->addWidget(line(true, this));

    m_stack = new QStackedWidget(this);
    using P = ProjectSheetModel::Pane;
    // Keeps two widgets for each pane: the content, handed out by paneWidget() and currentPane(),
    // and the page around it, the one the stack knows. Passing the content to the stack's
    // setCurrentWidget() would not work, as it is nested inside its page.
    auto addPage = [this](P pane, QWidget *content, QWidget *pageWidget) {
        m_panes.insert(pane, content);
        m_pages.insert(pane, pageWidget);
        m_stack->addWidget(pageWidget);
    };
    {
        auto *form = new ProductionForm(store, nav, false, [this] { m_model->openOffload(); });
        // Its fields keep their height on a small screen: the page scrolls
        // down. It narrows to its pane's width and never scrolls sideways,
        // where a field would lie out of sight.
        form->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto *holder = new QWidget;
        auto *pad = new QVBoxLayout(holder);
        pad->setContentsMargins(14, 14, 14, 14);
        pad->addWidget(form);
        // Takes up the height left over when the form is shorter than the view, keeping the form
        // at the top.
        pad->addStretch(1);
        auto *scroll = new QScrollArea(m_stack);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidget(holder);
        addPage(P::production, form, scroll);
    }
    auto *destinations = new DestinationsPane(store);
    // Not put in a scroll area, unlike the other panes: it gets the height of the stack less the
    // padding.
    addPage(P::destinations, destinations, page(destinations, false, m_stack));
    auto *rules = new RulesPane(store);
    addPage(P::rules, rules, page(rules, true, m_stack));
    auto *activities = new ActivitiesPane(store);
    addPage(P::activities, activities, page(activities, true, m_stack));
    auto *fields = new FieldsPane(store);
    addPage(P::fields, fields, page(fields, true, m_stack));
    auto *presets = new PresetsPane(store);
    addPage(P::presets, presets, page(presets, true, m_stack));
    // The stack takes what the two fixed columns leave: 1320 - 250 - 236 = 834 px, less the two
    // vertical lines.
    body->addWidget(m_stack, 1);
    column->addLayout(body, 1);

    // The deletion sheet opens over this one while it is open.
    m_deletion = new DeleteProductionPresenter(this, store, nav, workflows, log);

    // Reject is no cancellation here, since edits are already written. It gives the button the
    // same path as Escape, ending in finished.
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, m_model, &ProjectSheetModel::close);
    connect(nav, &Navigation::projectShownChanged, this, [this, nav] {
        // Closes the sheet when the flag is cleared from elsewhere. When the sheet itself is
        // closing, QDialog has already hidden it before emitting finished, so isVisible() prevents
        // a second reject().
        if (!nav->projectShown() && isVisible())
            reject();
    });
    connect(m_model, &ProjectSheetModel::paneChanged, this, &ProjectSheet::showPane);
    connect(m_model, &ProjectSheetModel::changed, this, &ProjectSheet::refresh);
    // The signals report later changes only, so the first state is set by hand, once the buttons
    // and pages are in their maps.
    showPane();
    refresh();
}

QWidget *ProjectSheet::currentPane() const
{
    return m_panes.value(m_model->pane());
}

QString ProjectSheet::titleName() const
{
    return m_name->text();
}

void ProjectSheet::showPane()
{
    m_stack->setCurrentWidget(m_pages.value(m_model->pane()));
    for (PaneRowButton *b : std::as_const(m_buttons)) {
        const bool shown = b->pane() == m_model->pane();
        // setChecked() does not emit clicked, so this cannot call setPane() again. The rows are
        // not an exclusive group, hence each one is ticked or unticked here.
        b->setChecked(shown);
        b->setFocusPolicy(shown ? Qt::StrongFocus : Qt::NoFocus);
        b->update();
        // Comes after the model, the tick and the focus policy are up to date, so a screen reader
        // that asks back gets the new state.
        AccessibleControls::stateChanged(b);
    }
}

void ProjectSheet::refresh()
{
    m_name->setText(m_model->projectName());
    // Counters are not stored in the rows: paintEvent asks the model for them, so a repaint is
    // enough to renew them.
    for (PaneRowButton *b : std::as_const(m_buttons))
        b->update();
}

void ProjectSheet::keyPressEvent(QKeyEvent *event)
{
    // Return belongs to the field being typed in (adding a field, saving a
    // preset); it never clicks a button of the sheet. Escape still closes.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    // Other keys keep QDialog's handling; Escape there calls reject(), which leads to finished and
    // the model's close().
    QDialog::keyPressEvent(event);
}

void ProjectSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::bg);
}

} // namespace ravesk
