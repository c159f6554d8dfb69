/*
 * Builds the grading panel from the fields, bars and LUT entries that GradingDeckModel describes
 * for the current mode, and keeps it in step with the model. Clicks call the model; its signals
 * come back to a refresh method for the part concerned, or to build() when the mode changes, as
 * the whole set of widgets depends on it. The mode's own controls sit in the top row or, when the
 * deck is too narrow, in a row below, and placeModeControls() decides this again after a resize or
 * a change in the copy button. Grades are loaded on show and on clip changes while visible.
 */
#include "screens/grading/GradingDeck.h"

#include "app/AppEnvironment.h"
#include "ui/AccessibleControls.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "app/ScreenHosts.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "media/GradeSession.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "screens/grading/GradeControls.h"
#include "screens/grading/GradingDeckModel.h"
#include "screens/grading/ParamField.h"
#include "screens/grading/SymbolButton.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace ravesk {

namespace {

// One tab of the mode switch.
class ModeTab : public QAbstractButton
{
public:
    // The tab keeps no state of its own: `selected` is asked at each paint and by the
    // accessibility code, so it cannot drift from the model's mode. It is stored before the body
    // runs, because markTab() receives a function that calls it.
    ModeTab(const QString &title, const QString &help, std::function<bool()> selected, QWidget *parent)
        : QAbstractButton(parent), m_selected(std::move(selected))
    {
        // Before anything tells a screen reader about the tab.
        AccessibleControls::markTab(this, [this] { return this->selected(); });
        setText(title);
        setToolTip(help);
        setAccessibleName(title);
        setAccessibleDescription(help);
        // A checkable button would hold a second state beside the model's.
        setCheckable(false);
        setFixedHeight(22);
        setFocusPolicy(Qt::TabFocus);
        const QFontMetrics fm(Fonts::text(11, QFont::DemiBold));
        // Measured in the DemiBold font of the selected state, so the tab keeps its width when its
        // text turns bold. The 20 extra pixels give 10 on each side.
        setFixedWidth(fm.horizontalAdvance(title) + 20);
        DarkStyle::showFocus(this);
    }

    bool selected() const { return m_selected(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        const bool on = selected();
        if (on)
            Painting::roundedBox(p, rect(), 5, VN::select, VN::clear);
        p.setFont(Fonts::text(11, on ? QFont::DemiBold : QFont::Normal));
        p.setPen(on ? VN::white : VN::text2);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    std::function<bool()> m_selected;
};

// The well behind the two mode tabs.
class TabWell : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        Painting::roundedBox(p, rect(), 6, VN::well, VN::clear);
    }
};

// A line one pixel high that separates the rows of the deck. Being a widget, it can be hidden
// along with the row it belongs to.
class Hairline : public QWidget
{
public:
    explicit Hairline(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), VN::hairline); }
};

} // namespace

GradingDeck::GradingDeck(GradingDeckModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // The deck takes ownership: the model comes without a parent from make() and is deleted with
    // the deck. build() uses the model straight away, so it has to be complete when passed in.
    m_model->setParent(this);
    setAccessibleName(QStringLiteral("Étalonnage"));
    build();
    connect(m_model, &GradingDeckModel::modeChanged, this, &GradingDeck::build);
    connect(m_model, &GradingDeckModel::gradeChanged, this, &GradingDeck::refresh);
    connect(m_model, &GradingDeckModel::lutsChanged, this, &GradingDeck::refreshLuts);
    connect(m_model, &GradingDeckModel::selectionChanged, this, &GradingDeck::refreshSelection);
    connect(m_model, &GradingDeckModel::playerChanged, this, &GradingDeck::refreshPlayer);
    // ... and follow it when the player shows another clip.
    connect(m_model, &GradingDeckModel::clipChanged, this, [this] {
        // A hidden deck skips the load, as showEvent() does it when the deck appears again.
        if (isVisible())
            m_model->loadFromClip();
    });
}

QWidget *GradingDeck::make(const ShellContext &context, QWidget *parent)
{
    AppEnvironment &env = context.env;
    auto *model = new GradingDeckModel(env.grade(), env.player(), env.nav(), env.store(), Preferences::shared());
    auto *deck = new GradingDeck(model, parent);
    return deck;
}

void GradingDeck::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The controls start from the grade stored for the clip on the player.
    m_model->loadFromClip();
}

void GradingDeck::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), VN::panel); }

QList<ParamField *> GradingDeck::fields() const { return m_topFields + m_bottomFields; }

// Runs once from the constructor and again on each mode change. It notes the focused tab, drops
// the old widgets, makes the new ones for the mode, then calls the refresh methods to fill them.
// Nothing held in the widgets survives, so lasting state has to live in the model.
void GradingDeck::build()
{
    // The whole deck follows the mode: rebuilt when it changes.
    // The keyboard stays on the tab it chose the mode with.
    int focusedTab = -1;
    // Read before the old tabs are hidden, because a widget loses the focus when it is hidden. On
    // the first build there are no tabs, and the index stays -1.
    for (int i = 0; i < 2; ++i)
        if (m_tabs[i] && m_tabs[i]->hasFocus())
            focusedTab = i;
    // The old parts may be running the click that changed the mode.
    for (QWidget *old : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // deleteLater() acts only once control is back in the event loop, so the old parts are
        // hidden now to keep them from showing among the new ones.
        old->hide();
        old->deleteLater();
    }
    // A widget accepts one layout only, so the old one must go before the new column is installed.
    // On the first build this deletes null, which does nothing.
    delete layout();
    // From here the old widgets are on their way out, and these members must not point at them.
    // Those for the LUT menu, the note and the bottom row stay null in a mode that lacks them,
    // which is why their users test them first.
    m_topFields.clear();
    m_bottomFields.clear();
    m_bars.clear();
    m_lutMenu = nullptr;
    m_lutAdd = nullptr;
    m_note = nullptr;
    m_bottom = nullptr;
    m_bottomLine = nullptr;
    m_modeControls = nullptr;
    m_ownRow = nullptr;
    m_ownLine = nullptr;
    m_top = nullptr;

    const QString mode = m_model->mode();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // ---- Top row ----
    auto *top = new QWidget(this);
    top->setFixedHeight(36);
    // Its width asks nothing of the window: where the row cannot hold the
    // mode's controls they go to a row of their own (placeModeControls).
    top->setMinimumWidth(1);
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(14);
    m_topRow = row;

    auto *well = new TabWell(top);
    well->setAccessibleName(QStringLiteral("Mode d'étalonnage"));
    AccessibleControls::markTabList(well);
    auto *tabs = new QHBoxLayout(well);
    tabs->setContentsMargins(2, 2, 2, 2);
    tabs->setSpacing(1);
    const struct
    {
        QString title, value, help;
    } tabSpecs[] = {
        {QStringLiteral("CDL"), QStringLiteral("cdl"),
         QStringLiteral("ASC CDL : Slope, Offset, Power, Saturation (exportable en .cdl / .ccc)")},
        {QStringLiteral("Primaires"), QStringLiteral("prim"),
         QStringLiteral("Primaires : par-dessus la CDL, comprises dans la LUT .cube exportée")},
    };
    for (int i = 0; i < 2; ++i) {
        // Copied out of the table because the functions below keep it: tabSpecs is gone when
        // build() returns, while the tab goes on asking.
        const QString value = tabSpecs[i].value;
        auto *tab = new ModeTab(tabSpecs[i].title, tabSpecs[i].help, [this, value] { return m_model->mode() == value; },
                                well);
        connect(tab, &QAbstractButton::clicked, this, [this, value] { m_model->setMode(value); });
        tabs->addWidget(tab);
        // The tabs are stored in the order of the table, so an index noted before a rebuild means
        // the same mode after it.
        m_tabs[i] = tab;
    }
    row->addWidget(well);

    auto *balance = new SymbolButton(QString(), 0, QSize(20, 20), QStringLiteral("Équilibre automatique des couleurs"), top);
    balance->backdrop = [](QPainter &p, const QRectF &r) {
        p.setPen(QPen(VN::text2, 1.2));
        p.setBrush(Qt::NoBrush);
        // The inset of 0.6 is half the pen's width of 1.2, which keeps the whole ring inside the
        // button.
        p.drawEllipse(r.adjusted(0.6, 0.6, -0.6, -0.6));
        p.setFont(Fonts::text(11, QFont::Bold));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("A"));
    };
    connect(balance, &QAbstractButton::clicked, m_model, &GradingDeckModel::autoBalance);
    m_balance = balance;
    row->addWidget(balance);

    const struct
    {
        PlayerModel::PickTarget target;
        QString help;
        QColor dot;
    } pipettes[] = {
        {PlayerModel::PickTarget::black, QStringLiteral("Pipette noir : cliquez un noir dans l'image"), VN::black},
        {PlayerModel::PickTarget::white, QStringLiteral("Pipette blanc : cliquez un blanc dans l'image"), VN::white},
    };
    for (int i = 0; i < 2; ++i) {
        const PlayerModel::PickTarget target = pipettes[i].target;
        const QColor dot = pipettes[i].dot;
        auto *b = new SymbolButton(QStringLiteral("plus.viewfinder"), 15, QSize(26, 26), pipettes[i].help, top);
        // The colour and the backdrop ask the model at each paint, so refreshPlayer() only has to
        // repaint the button when a pick starts or ends.
        b->color = [this, target] { return m_model->pipetteActive(target) ? VN::lime : VN::text2; };
        b->backdrop = [this, target](QPainter &p, const QRectF &r) {
            if (m_model->pipetteActive(target))
                Painting::roundedBox(p, r, 5, VN::card, VN::clear);
        };
        b->overlay = [dot](QPainter &p, const QRectF &r) {
            // The dot at the symbol's bottom right corner.
            const QRectF symbol(r.center().x() - 7.5, r.center().y() - 7.5, 15, 15);
            // The dot reaches past the symbol's corner. In a box of 26 × 26 the symbol runs from
            // 5.5 to 20.5, so the dot starts at 20.5 - 5.5 + 2 = 17 and ends at 24, still inside
            // the button.
            const QRectF d(symbol.right() - 5.5 + 2, symbol.bottom() - 5.5 + 2, 7, 7);
            p.setBrush(dot);
            QColor ring = VN::white;
            ring.setAlphaF(0.6f);
            p.setPen(QPen(ring, 0.8));
            p.drawEllipse(d);
        };
        connect(b, &QAbstractButton::clicked, this, [this, target] { m_model->startPick(target); });
        m_pipettes[i] = b;
        row->addWidget(b);
    }
    row->addStretch(1);

    // The mode's own controls, in one box: in the top row where it holds
    // them, else in a row of their own under it (placeModeControls).
    m_modeControls = new QWidget(top);
    auto *own = new QHBoxLayout(m_modeControls);
    own->setContentsMargins(0, 0, 0, 0);
    own->setSpacing(14);
    for (GradingDeckModel::Field &f : m_model->topFields(mode)) {
        auto *field = new ParamField(f.spec, f.value, m_modeControls);
        m_topFields.append(field);
        own->addWidget(field);
    }
    if (GradingDeckModel::cdlLayout(mode)) {
        auto *lutLabel = new QLabel(QStringLiteral("LUT"), m_modeControls);
        lutLabel->setFont(Fonts::text(12));
        lutLabel->setStyleSheet(QStringLiteral("color: %1;").arg(VN::text2.name()));
        auto *lut = new QHBoxLayout;
        lut->setSpacing(6);
        lut->addWidget(lutLabel);
        m_lutMenu = new QComboBox(m_modeControls);
        m_lutMenu->setFixedWidth(150);
        m_lutMenu->setFont(Fonts::text(11));
        AccessibleControls::namePicker(m_lutMenu, QStringLiteral("LUT"), lutLabel);
        // QComboBox sends activated for a choice by the user only, so the setCurrentIndex() calls
        // of the refresh methods do not come back here as a choice. The entries are read afresh,
        // and the range test covers a list that has become shorter since the menu was filled.
        connect(m_lutMenu, &QComboBox::activated, this, [this](int index) {
            const QList<GradingDeckModel::LutEntry> entries = m_model->lutEntries();
            if (index >= 0 && index < entries.size())
                m_model->chooseLut(entries[index].path);
        });
        lut->addWidget(m_lutMenu);
        auto *add = new SymbolButton(QStringLiteral("plus"), 10, QSize(18, 18),
                                     QStringLiteral("Ajouter une LUT .cube au projet"), m_modeControls);
        connect(add, &QAbstractButton::clicked, m_model, &GradingDeckModel::addLuts);
        m_lutAdd = add;
        lut->addWidget(add);
        own->addLayout(lut);
        auto *note = new SymbolButton(QStringLiteral("info.circle"), 14, QSize(16, 16),
                                      QStringLiteral("Primaires actives : comprises dans la LUT .cube, pas dans la CDL"),
                                      m_modeControls);
        note->color = [] { return VN::amber; };
        note->setFocusPolicy(Qt::NoFocus);
        m_note = note;
        own->addWidget(note);
    }
    // The fixed policy gives the box exactly its size hint, the same width that topRowWidth()
    // counts on.
    m_modeControls->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_modeControls);
    // The place is kept for the way back from the other row. The tabs, the balance button, two
    // pipettes and a stretch come first, so it is 5, between the two stretches that centre the
    // box.
    m_modeAt = row->indexOf(m_modeControls);
    row->addStretch(1);

    m_reset = new SymbolButton(QStringLiteral("arrow.counterclockwise"), 12, QSize(20, 20),
                               QStringLiteral("Tout remettre au neutre (CDL et primaires)"), top);
    m_reset->opacity = [this] { return m_model->resetOpacity(); };
    connect(m_reset, &QAbstractButton::clicked, m_model, &GradingDeckModel::reset);
    row->addWidget(m_reset);

    // Made without text: refreshSelection() sets the label and decides whether the button shows at
    // all.
    m_copy = VNButtonStyle{.prominent = true, .tint = VN::select}.button(QString(), top);
    m_copy->setIcon(Icons::icon(QStringLiteral("square.stack.3d.down.right"), VN::white, 13));
    m_copy->setToolTip(
        QStringLiteral("Copie le réglage affiché sur tous les plans sélectionnés dans la bande (Ctrl clic, ⇧ clic)"));
    m_copy->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_copy, &QPushButton::clicked, m_model, &GradingDeckModel::applyToSelection);
    row->addWidget(m_copy);
    column->addWidget(top);
    column->addWidget(new Hairline(this));
    m_top = top;
    // Where the top row cannot hold the mode's controls whole.
    m_ownRow = new QWidget(this);
    m_ownRow->setFixedHeight(36);
    auto *ownRow = new QHBoxLayout(m_ownRow);
    ownRow->setContentsMargins(14, 0, 14, 0);
    ownRow->setSpacing(14);
    // The stretch stays last, since the controls are inserted at 0, and so it pushes them to the
    // left.
    ownRow->addStretch(1);
    m_ownRow->hide();
    column->addWidget(m_ownRow);
    m_ownLine = new Hairline(this);
    m_ownLine->hide();
    column->addWidget(m_ownLine);

    // ---- Bars ----
    m_barsArea = new QWidget(this);
    auto *bars = new QHBoxLayout(m_barsArea);
    bars->setContentsMargins(18, 4, 18, 4);
    bars->setSpacing(28);
    for (GradingDeckModel::Bars &b : m_model->bars(mode)) {
        auto *block = new CDLBars(b.values, b.options, m_barsArea);
        m_bars.append(block);
        // Equal stretch factors share the width evenly between the blocks, however many the mode
        // has.
        bars->addWidget(block, 1, Qt::AlignTop);
    }
    column->addWidget(m_barsArea, 1);

    // ---- Bottom row (mode "prim" only) ----
    if (GradingDeckModel::hasBottomRow(mode)) {
        m_bottomLine = new Hairline(this);
        column->addWidget(m_bottomLine);
        m_bottom = new QWidget(this);
        // At least 32, and as tall as the fields with the strips under them.
        auto *bottom = new QHBoxLayout(m_bottom);
        bottom->setContentsMargins(14, 0, 14, 0);
        bottom->setSpacing(14);
        for (GradingDeckModel::Field &f : m_model->bottomFields()) {
            auto *field = new ParamField(f.spec, f.value, m_bottom);
            m_bottomFields.append(field);
            bottom->addWidget(field);
        }
        bottom->addStretch(1);
        int tallest = 0;
        for (ParamField *f : std::as_const(m_bottomFields))
            tallest = std::max(tallest, f->sizeHint().height());
        // With a tallest field of 28 the row keeps its minimum of 32; with one of 40 it becomes
        // 42.
        m_bottom->setFixedHeight(std::max(32, tallest + 2));
        column->addWidget(m_bottom);
    }

    // The refreshes come last because they reach into parts made all over this method:
    // refreshSelection() already places the mode's controls, which needs both rows, the bars area
    // and the buttons.
    refreshLuts();
    refreshSelection();
    refreshPlayer();
    refresh();
    // Placed once more because refresh() may have shown or hidden the note, which changes the
    // width the controls ask for.
    placeModeControls();
    if (focusedTab >= 0)
        m_tabs[focusedTab]->setFocus(Qt::TabFocusReason);
}

// Makes the Tab key follow the rows as they are seen. Creation order is not enough, as the mode's
// controls can move to another row. It must run after each move, so placeModeControls() ends with
// it.
void GradingDeck::orderKeyboard()
{
    // Collects the widgets under a part that accept the Tab key. A null part, such as the bottom
    // row in a mode without one, gives an empty list.
    const auto stops = [](QWidget *under) {
        QList<QWidget *> found;
        if (!under)
            return found;
        for (QWidget *w : under->findChildren<QWidget *>())
            if (w->focusPolicy() & Qt::TabFocus)
                found.append(w);
        return found;
    };
    const bool own = m_modeControls->parentWidget() == m_ownRow;
    QList<QWidget *> order{m_tabs[0], m_tabs[1], m_balance, m_pipettes[0], m_pipettes[1]};
    if (!own)
        order += stops(m_modeControls);
    order << m_reset << m_copy;
    // In their own row the controls lie below the reset and copy buttons, so they come after them.
    if (own)
        order += stops(m_modeControls);
    order += stops(m_barsArea);
    order += stops(m_bottom);
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

int GradingDeck::topRowWidth(bool withModeControls) const
{
    // What the top row needs: its widgets at their size hints, the spacing
    // between them and its margins (stretches take nothing).
    int width = m_topRow->contentsMargins().left() + m_topRow->contentsMargins().right();
    int items = 0;
    for (int i = 0; i < m_topRow->count(); ++i) {
        QWidget *w = m_topRow->itemAt(i)->widget();
        // Stretches have no widget, and a hidden copy button takes no room. The mode's controls
        // are left out here and added below, so that they count once whichever row holds them.
        if (!w || w->isHidden() || (w == m_modeControls))
            continue;
        width += w->sizeHint().width();
        ++items;
    }
    if (withModeControls) {
        width += m_modeControls->sizeHint().width();
        ++items;
    }
    // Spacing lies between widgets, so there is one gap fewer than items: the tabs, balance, two
    // pipettes, the controls and reset are 6 items, hence 5 × 14 = 70. The max() keeps an empty
    // row from counting a negative gap.
    return width + std::max(0, items - 1) * m_topRow->spacing();
}

void GradingDeck::placeModeControls()
{
    if (!m_modeControls)
        return;
    // Asks what the row would need with the controls in it, even when they are in the other row,
    // so moving them does not change the answer. An exact fit stays in the top row.
    const bool own = topRowWidth(true) > width();
    QHBoxLayout *ownRow = static_cast<QHBoxLayout *>(m_ownRow->layout());
    // Moves only when the controls are in the wrong row, so the many calls during a resize mostly
    // cost a measurement.
    if (own && m_modeControls->parentWidget() != m_ownRow) {
        m_topRow->removeWidget(m_modeControls);
        m_modeControls->setParent(m_ownRow);
        ownRow->insertWidget(0, m_modeControls);
        // setParent() hides a widget, so it has to be shown again after each move.
        m_modeControls->show();
    } else if (!own && m_modeControls->parentWidget() != m_top) {
        ownRow->removeWidget(m_modeControls);
        m_modeControls->setParent(m_top);
        m_topRow->insertWidget(m_modeAt, m_modeControls);
        m_modeControls->show();
    }
    m_ownRow->setVisible(own);
    m_ownLine->setVisible(own);
    orderKeyboard();
}

void GradingDeck::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeModeControls();
}

// Brings the parts that show the grade up to date without making them anew. The tabs, the reset
// button and its opacity are worked out while painting, so a repaint is enough for them.
void GradingDeck::refresh()
{
    for (ParamField *f : fields())
        f->refresh();
    for (CDLBars *b : m_bars)
        b->refresh();
    for (QWidget *tab : m_tabs)
        tab->update();
    m_reset->update();
    if (m_note)
        m_note->setVisible(m_model->primariesActive());
    if (m_lutMenu)
        m_lutMenu->setCurrentIndex(m_model->currentLutIndex());
}

void GradingDeck::refreshLuts()
{
    if (!m_lutMenu)
        return;
    // Clearing and filling moves the combo box's current index along the way. Its signals are held
    // until this method returns, by which time the index is the model's again.
    const QSignalBlocker quiet(m_lutMenu);
    m_lutMenu->clear();
    for (const GradingDeckModel::LutEntry &e : m_model->lutEntries())
        m_lutMenu->addItem(e.title);
    m_lutMenu->setCurrentIndex(m_model->currentLutIndex());
}

// Without a label there is nothing to copy to, and the button leaves the row. With one, the width
// is fitted to the new text, as its size changes with the label.
void GradingDeck::refreshSelection()
{
    const std::optional<QString> label = m_model->copyLabel();
    m_copy->setVisible(label.has_value());
    if (label) {
        m_copy->setText(*label);
        m_copy->setAccessibleName(*label);
        m_copy->setFixedWidth(m_copy->sizeHint().width());
    }
    // The copy button counts in the width of the top row, so showing, hiding or resizing it can
    // send the mode's controls to the other row or bring them back.
    placeModeControls();
}

// The balance button and the pipettes work from the picture, so they are enabled only while the
// model can sample it.
void GradingDeck::refreshPlayer()
{
    const bool sampling = m_model->canSample();
    m_balance->setEnabled(sampling);
    for (SymbolButton *b : m_pipettes) {
        b->setEnabled(sampling);
        // Repainted even when the enabled state is unchanged, as the active pipette may have
        // changed.
        b->update();
    }
}

} // namespace ravesk
