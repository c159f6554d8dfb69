/*
 * Builds the dialog for setting up and starting an offload around one model that the dialog itself
 * owns. The child views get the model's address, button clicks and edits go to the model's
 * methods, and the model's signals come back to refresh functions that read its state again. Those
 * functions use widget pointers without checking them, so the header, scope bar and footer have to
 * be built before the first refresh. Naming a preset runs on the same loop: the model's saving
 * flag decides whether the popover exists, and hiding the popover lowers the flag.
 */
#include "screens/offload/OffloadSheet.h"

#include "app/AppEnvironment.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "app/PresetDeletion.h"
#include "app/ScreenHosts.h"
#include "ui/ScreenFit.h"
#include "ui/VNButtonStyle.h"
#include "ui/FocusOrder.h"
#include "ui/VNCheckBox.h"
#include "model/LibraryStore.h"
#include "workflow/VolumeMonitor.h"
#include "screens/offload/OffloadViews.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ravesk {

using namespace OffloadParts;

namespace {

// The button has no parent until the caller adds it to a layout, which hands it to that layout's
// widget.
QPushButton *footerButton(const QString &title, const QString &symbolName = {}, bool prominent = false)
{
    auto *b = VNButtonStyle{.prominent = prominent}.button(title);
    // Push buttons in a QDialog are auto-default unless told otherwise, and one with the focus
    // would then take the Return key. Turning this off leaves Return to the dialog's default
    // button, which footer() sets.
    b->setAutoDefault(false);
    if (!symbolName.isEmpty())
        setButtonSymbol(b, symbolName, prominent ? VN::white : VN::text, 12);
    return b;
}

// The popover of the preset name: a field and "Enregistrer". It closes like a
// popover: a click outside it closes it and keeps the typed name.
class PresetPopover : public QFrame
{
public:
    PresetPopover(OffloadSheetModel *model, QWidget *parent)
        : QFrame(parent, Qt::Popup)
        , m_model(model)
    {
        // Closing deletes the popover, which clears the sheet's QPointer to it.
        // followPresetState() relies on that null to know that it must build a new one next time.
        setAttribute(Qt::WA_DeleteOnClose);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, VN::card);
        setPalette(p);
        setFrameShape(QFrame::Box);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 10, 10, 10);
        field = new QLineEdit(this);
        field->setPlaceholderText(QStringLiteral("Nom du préréglage"));
        field->setAccessibleName(QStringLiteral("Nom du préréglage"));
        field->setFixedWidth(200);
        field->setText(model->presetName());
        row->addWidget(field);
        auto *save = VNButtonStyle{.prominent = true}.button(QStringLiteral("Enregistrer"), this);
        save->setAutoDefault(false);
        row->addWidget(save);
        // textEdited fires for the user's typing but not for setText(), so text that
        // followPresetState() puts in the field is not sent back to the model.
        connect(field, &QLineEdit::textEdited, model, &OffloadSheetModel::setPresetName);
        connect(field, &QLineEdit::returnPressed, model, [model] { model->savePreset(); });
        connect(save, &QPushButton::clicked, model, [model] { model->savePreset(); });
    }

    QLineEdit *field;

protected:
    // Reached both when a click outside closes the popup and when the sheet closes it. Lowering
    // the flag here keeps the model in step with the screen; if it stayed up after an outside
    // click, followPresetState() would take the popover as still wanted.
    void hideEvent(QHideEvent *event) override
    {
        QFrame::hideEvent(event);
        if (m_model)
            m_model->setSavingPreset(false);
    }

private:
    // The model is a member of the sheet and the popover a child widget of it. C++ destroys
    // members before the QWidget base deletes the children, so the popover can outlive the model
    // and needs a pointer that turns null.
    QPointer<OffloadSheetModel> m_model;
};

} // namespace

// Takes nothing but the environment from the context. The parent, when there is one, owns the
// returned sheet.
QWidget *OffloadSheet::make(const ShellContext &context, QWidget *parent)
{
    return new OffloadSheet(context.env, parent);
}

OffloadSheet::OffloadSheet(AppEnvironment &env, QWidget *parent)
    : QDialog(parent)
    , m_env(env)
    , m_model(&env.store(), &env.nav(), &env.station(), &env.workflows())
{
    // The model is reset before the connections below are made, so signals sent during this step
    // reach none of the sheet's refresh functions. The three calls at the end of the constructor
    // make up for it.
    m_model.reset();
    m_model.followVolumes(&env.volumes());
    setWindowTitle(QStringLiteral("Déchargement"));
    setAccessibleName(QStringLiteral("Déchargement"));
    setFixedSize(sheetWidth, sheetHeight);
    setFont(Fonts::text(12));

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header());
    stack->addWidget(rule(VN::hairline, Qt::Horizontal, this));
    stack->addWidget(scopeBar());
    stack->addWidget(rule(VN::hairline, Qt::Horizontal, this));

    // The three columns: what scrolls when the screen is shorter than the
    // sheet can shrink to.
    auto *body = new QWidget(this);
    ScreenFit::scrollsWhenShort(body);
    auto *columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto *sources = new Box(VN::panel, this);
    sources->setFixedWidth(OffloadSources::width);
    // Kept because resizeEvent() adjusts this box's width. It is used there unchecked, which works
    // because Qt holds back the resize event of a hidden widget until it is shown, after the
    // constructor has ended.
    m_sources = sources;
    auto *sl = new QVBoxLayout(sources);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(new OffloadSources(&m_model, sources));
    columns->addWidget(sources);
    columns->addWidget(rule(VN::hairline, Qt::Vertical, this));

    auto *centre = new QVBoxLayout;
    centre->setSpacing(0);
    m_banner = new OffloadBanner(&m_model, this);
    centre->addWidget(m_banner);
    centre->addWidget(rule(VN::stroke, Qt::Horizontal, this));
    centre->addWidget(new OffloadActivities(&m_model, this));
    // The stretch takes the spare height, so the activities stay under the banner and the checks
    // stay at the bottom.
    centre->addStretch(1);
    centre->addWidget(rule(VN::stroke, Qt::Horizontal, this));
    centre->addWidget(new OffloadPreflight(&m_model, this));
    // The centre alone has a stretch factor; the columns on either side have fixed widths, so it
    // takes the width they leave.
    columns->addLayout(centre, 1);
    columns->addWidget(rule(VN::hairline, Qt::Vertical, this));

    auto *detail = new QScrollArea(this);
    // The keyboard goes to the options themselves; the column scrolls to them.
    detail->setFocusPolicy(Qt::NoFocus);
    detail->setFixedWidth(300);
    detail->setFrameShape(QFrame::NoFrame);
    // Lets the options follow the viewport's width. With the horizontal bar off, anything wider
    // than the viewport would be out of reach.
    detail->setWidgetResizable(true);
    detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport's width the same whether or not the options
    // need scrolling, so they don't shift when their height changes.
    detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette dp = detail->palette();
    dp.setColor(QPalette::Window, VN::panel);
    detail->setPalette(dp);
    // The viewport is a widget of its own that lies behind the options, so it gets the panel
    // colour as well and is told to fill itself with it.
    detail->viewport()->setPalette(dp);
    detail->viewport()->setAutoFillBackground(true);
    auto *options = new OffloadOptions(&m_model, detail);
    options->setAutoFillBackground(false);
    detail->setWidget(options);
    columns->addWidget(detail);
    stack->addWidget(body, 1);

    stack->addWidget(rule(VN::hairline, Qt::Horizontal, this));
    stack->addWidget(footer());

    connect(&m_model, &OffloadSheetModel::presetsChanged, this, &OffloadSheet::rebuildPresetsMenu);
    connect(&m_model, &OffloadSheetModel::presetStateChanged, this, &OffloadSheet::followPresetState);
    // A change of settings can alter both bars: the scope text and its buttons, and the footer's
    // automatic start and delay.
    connect(&m_model, &OffloadSheetModel::settingsChanged, this, [this] {
        refreshScope();
        refreshFooter();
    });
    // These three signals have the same signature, so one loop can connect them. They bear on what
    // the footer shows: whether a card is armed, whether it can start and how many are queued.
    for (auto signal : {&OffloadSheetModel::armedCardChanged, &OffloadSheetModel::armedUpdated,
                        &OffloadSheetModel::queueChanged})
        connect(&m_model, signal, this, &OffloadSheet::refreshFooter);
    rebuildPresetsMenu();
    refreshScope();
    refreshFooter();
}

// The other columns' share is sheetWidth minus the sources' full width, and the sources get what
// remains. At 1040 pixels that is exactly their full width; at 1000 it is 40 less, unless that
// falls below the narrowest allowed. A sheet wider than 1040 gives them nothing more.
int OffloadSheet::sourcesWidth(int sheet)
{
    return std::clamp(sheet - (sheetWidth - OffloadSources::width), OffloadSources::narrowest, OffloadSources::width);
}

// The dialog's own tab order is the fallback, used when moveFocus() returns false.
bool OffloadSheet::focusNextPrevChild(bool next)
{
    return FocusOrder::moveFocus(this, next) || QDialog::focusNextPrevChild(next);
}

void OffloadSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_sources->setFixedWidth(sourcesWidth(width()));
}

void OffloadSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::bg);
}

// Null while no popover exists. The cast holds because followPresetState() is the one place that
// sets m_popover, and it stores a PresetPopover; that type is local to this file, so the header
// can name it just as a QWidget.
QLineEdit *OffloadSheet::presetNameField() const
{
    return m_popover ? static_cast<PresetPopover *>(m_popover.data())->field : nullptr;
}

// ---- Header ------------------------------------------------------------------------

QWidget *OffloadSheet::header()
{
    auto *bar = new Box(VN::toolbar, this);
    bar->setFixedHeight(38);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(14, 0, 14, 0);
    h->setSpacing(10);
    h->addWidget(text(QStringLiteral("Déchargement"), 13, VN::text, QFont::DemiBold, false, bar));
    // Created empty; refreshScope() fills it.
    m_settingsName = text(QString(), 11, VN::text3, QFont::Normal, false, bar);
    h->addWidget(m_settingsName);
    h->addStretch(1);
    m_presets = new QToolButton(bar);
    m_presets->setText(QStringLiteral("Préréglages"));
    m_presets->setAccessibleName(QStringLiteral("Préréglages"));
    m_presets->setIcon(Icons::icon(QStringLiteral("slider.horizontal.below.square.filled.and.square"), VN::text, 13));
    m_presets->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_presets->setPopupMode(QToolButton::InstantPopup);
    m_presets->setAutoRaise(true);
    m_presets->setFont(Fonts::text(12));
    m_presets->setStyleSheet(
        QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; width: 0; }"));
    DarkStyle::showFocus(m_presets);
    m_presetsMenu = new QMenu(m_presets);
    m_presets->setMenu(m_presetsMenu);
    h->addWidget(m_presets);
    return bar;
}

// Starts again from an empty menu on each call. With two presets it holds their two names, a
// separator, the save entry and a submenu to delete either one; with none, the save entry alone.
// The actions capture the preset's id by value, so they don't depend on the local list that goes
// away when this returns.
void OffloadSheet::rebuildPresetsMenu()
{
    m_presetsMenu->clear();
    const QList<WorkflowPreset> presets = m_model.presets();
    for (const WorkflowPreset &preset : presets)
        m_presetsMenu->addAction(preset.name, &m_model, [this, id = preset.id] { m_model.applyPreset(id); });
    if (!presets.isEmpty())
        m_presetsMenu->addSeparator();
    m_presetsMenu->addAction(QStringLiteral("Enregistrer les réglages actuels…"), &m_model,
                             [this] { m_model.setSavingPreset(true); });
    if (!presets.isEmpty()) {
        QMenu *remove = m_presetsMenu->addMenu(QStringLiteral("Supprimer"));
        for (const WorkflowPreset &preset : presets)
            remove->addAction(preset.name, &m_model, [this, id = preset.id] { m_model.askPresetDeletion(id); });
    }
}

// Brings the popover and the deletion question in line with the model. It can be called at any
// time and repeatedly: an open popover is not built twice, and one that is already gone is not
// closed again.
void OffloadSheet::followPresetState()
{
    if (m_model.savingPreset() && !m_popover) {
        auto *popover = new PresetPopover(&m_model, this);
        m_popover = popover;
        // The size has to be settled before the position, which is computed from the popover's
        // width.
        popover->adjustSize();
        // Lines up the popover's right edge with the button's, just below it. For a button 100
        // pixels wide and a popover 300 wide, the local x is -200, so it extends to the left.
        const QPoint below = m_presets->mapToGlobal(QPoint(m_presets->width() - popover->width(), m_presets->height()));
        popover->move(below);
        popover->show();
        popover->field->setFocus();
    } else if (!m_model.savingPreset() && m_popover) {
        m_popover->close();
    } else if (m_popover) {
        // While the popover stays open, the field follows the model's name. showText() does
        // nothing when the text is the same, so the cursor isn't disturbed as the user types.
        showText(static_cast<PresetPopover *>(m_popover.data())->field, m_model.presetName());
    }

    // A confirmation answered a moment ago may still wait for its deletion.
    if (const auto &preset = m_model.presetToDelete(); preset && !(m_deletion && m_deletion->isVisible())) {
        // The callback holds a QPointer to the model rather than the sheet, so an answer that
        // comes after the sheet is gone does nothing.
        m_deletion = confirmPresetDeletion(m_env.store(), *preset, [model = QPointer<OffloadSheetModel>(&m_model)] {
            if (model)
                model->answerPresetDeletion(false);
        });
    }
}

// ---- Scope bar ---------------------------------------------------------------------

QWidget *OffloadSheet::scopeBar()
{
    m_scope = new Box(VN::panel, this);
    m_scope->setFixedHeight(32);
    auto *h = new QHBoxLayout(m_scope);
    h->setContentsMargins(14, 0, 14, 0);
    h->setSpacing(8);
    m_scopeSymbol = new QLabel(m_scope);
    h->addWidget(m_scopeSymbol);
    m_scopeText = new QLabel(m_scope);
    h->addWidget(m_scopeText);
    h->addStretch(1);
    // The action is a pointer to a model method, connected with the model as receiver. The buttons
    // are added after the stretch, so they line up on the right in the order they are made.
    const auto button = [this, h](const QString &title, auto action) {
        auto *b = VNButtonStyle{.compact = true}.button(title, m_scope);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, &m_model, action);
        h->addWidget(b);
        return b;
    };
    m_revert = button(QStringLiteral("Revenir aux réglages de production"), &OffloadSheetModel::revertToProduction);
    m_saveToProduction = button(QStringLiteral("Enregistrer dans la production"), &OffloadSheetModel::saveToProduction);
    m_editProduction = button(QStringLiteral("Modifier les réglages de production…"), &OffloadSheetModel::openProduction);
    return m_scope;
}

// Overridden settings turn the bar amber and offer to revert or to save to production; otherwise
// the bar is plain and offers to edit the production settings. The two sets of buttons are never
// shown together.
void OffloadSheet::refreshScope()
{
    const bool overridden = m_model.overridden();
    m_settingsName->setText(m_model.settingsName());
    // This amber is mostly transparent, and Box paints nothing beneath it, so the sheet's own
    // background shows through the tint.
    m_scope->setFill(overridden ? VN::withAlpha(VN::amber, 0.1) : VN::panel);
    setSymbol(m_scopeSymbol, m_model.scopeSymbol(), overridden ? VN::amber : VN::text3, 12);
    m_scopeText->setText(m_model.scopeText());
    m_scopeText->setFont(Fonts::text(11, overridden ? QFont::DemiBold : QFont::Normal));
    setColor(m_scopeText, overridden ? VN::amber : VN::text3);
    m_revert->setVisible(overridden);
    m_saveToProduction->setVisible(overridden);
    m_editProduction->setVisible(!overridden);
}

// ---- Footer ------------------------------------------------------------------------

QWidget *OffloadSheet::footer()
{
    auto *bar = new Box(VN::toolbar, this);
    bar->setFixedHeight(46);
    bar->setFont(Fonts::text(12));
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(14, 0, 14, 0);
    h->setSpacing(10);
    m_autoStart = new VNCheckBox(QStringLiteral("Démarrage automatique à l'insertion"), bar);
    // toggled also fires when code changes the box, not just on a click, which is why
    // refreshFooter() blocks the signal.
    connect(m_autoStart, &QCheckBox::toggled, &m_model, &OffloadSheetModel::setAutoStart);
    h->addWidget(m_autoStart);
    m_delay = new Stepper(QStringLiteral("Délai de démarrage automatique"), Fonts::mono(11), VN::text2, bar);
    m_delay->setObjectName(QStringLiteral("delay"));
    connect(m_delay, &Stepper::stepped, &m_model, &OffloadSheetModel::stepDelay);
    h->addWidget(m_delay);
    h->addStretch(1);

    m_remove = footerButton(QStringLiteral("Retirer la source"));
    connect(m_remove, &QPushButton::clicked, &m_model, &OffloadSheetModel::removeArmed);
    h->addWidget(m_remove);
    auto *close = footerButton(QStringLiteral("Fermer"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    h->addWidget(close);
    // Has no title yet; refreshFooter() sets it from the model, along with its visibility.
    m_launch = footerButton(QString(), QStringLiteral("play.fill"));
    m_launch->setToolTip(QStringLiteral("Lance toutes les cartes en file ; celles qui partagent un disque attendent leur tour"));
    connect(m_launch, &QPushButton::clicked, &m_model, &OffloadSheetModel::launchQueue);
    h->addWidget(m_launch);
    m_enqueue = footerButton(QStringLiteral("Mettre en file"), QStringLiteral("text.badge.plus"));
    m_enqueue->setToolTip(QStringLiteral("Garde cette carte et ses réglages pour la lancer plus tard avec les autres"));
    connect(m_enqueue, &QPushButton::clicked, &m_model, &OffloadSheetModel::enqueueArmed);
    h->addWidget(m_enqueue);
    m_start = footerButton(QStringLiteral("Démarrer"), QStringLiteral("arrow.down.to.line"), true);
    // Return starts the armed card (when it can start).
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, &m_model, &OffloadSheetModel::startArmed);
    h->addWidget(m_start);
    return bar;
}

void OffloadSheet::refreshFooter()
{
    const bool autoStart = m_model.autoStart();
    if (m_autoStart->isChecked() != autoStart) {
        // Blocks the box's signals until the end of this block, so that showing the model's value
        // doesn't call setAutoStart() as if the user had clicked.
        const QSignalBlocker shown(m_autoStart);
        m_autoStart->setChecked(autoStart);
    }
    m_delay->showValue(m_model.autoStartDelayText(), m_model.canStepDelay(-1), m_model.canStepDelay(+1));
    // Disabling the stepper disables both its buttons, whatever showValue() has just set for them.
    // Once it is enabled again, each button's own state counts.
    m_delay->setEnabled(autoStart);
    m_remove->setVisible(m_model.hasArmed());
    m_launch->setVisible(m_model.queueCount() > 0);
    m_launch->setText(m_model.launchQueueText());
    // The title changes with the queue, so the name given to screen readers is updated with it.
    m_launch->setAccessibleName(m_model.launchQueueText());
    // Queuing and starting depend on the same condition, so a card that can't start can't be
    // queued from here either.
    m_enqueue->setEnabled(m_model.canStart());
    m_start->setEnabled(m_model.canStart());
}

} // namespace ravesk
