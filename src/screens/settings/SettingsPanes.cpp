/*
 * Builds the two production settings panes, together with the banner and the picker they use. Each
 * edit goes to the LibraryStore through ProjectEdit. In the other direction, both panes and the
 * banner have a refresh() that copies the stored project into their widgets; it is handed to
 * ProjectEdit::follow and also called once at the end of the constructor. The store is therefore
 * the only holder of the settings, and a refresh must not look like a user edit, or it would write
 * back what it has just read. Constructors create all their controls before that first refresh,
 * which uses them without null checks.
 */
#include "screens/settings/SettingsPanes.h"

#include "ui/AccessibleControls.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNCheckBox.h"
#include "engine/Renamer.h"
#include "model/LibraryStore.h"
#include "model/TemplateResolver.h"
#include "platform/Clock.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/PaneRules.h"
#include "screens/settings/PresetSync.h"
#include "screens/settings/ProjectEdit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

// Installs the layout on `pane` itself, so the pane must not have a layout yet. The layouts also
// reparent what they are given: head widgets become children of the pane, and cards become
// children of their column's holder, whatever parent they were built with.
QWidget *paneFrame(QWidget *pane, const QList<QWidget *> &head, const QList<QWidget *> &left,
                   const QList<QWidget *> &right)
{
    pane->setMaximumWidth(1000);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    for (QWidget *w : head)
        column->addWidget(w);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(28);
    // Two columns of the same width whatever they hold (an empty list's
    // sentence wraps instead of widening its column).
    for (const QList<QWidget *> *side : {&left, &right}) {
        auto *holder = new QWidget(pane);
        // Ignored makes the layout disregard the holder's width hint, so the equal stretch factors
        // alone decide the split. At the full 1000 width, less the gap of 28, each column gets
        // 486.
        holder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *stack = new QVBoxLayout(holder);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(26);
        for (QWidget *w : *side)
            stack->addWidget(w);
        // Takes up the spare height, so the shorter column keeps its cards at the top instead of
        // spreading them out.
        stack->addStretch(1);
        columns->addWidget(holder, 1);
    }
    // The columns go in after the head widgets, so a hidden banner gives its place to them.
    column->addLayout(columns);
    column->addStretch(1);
    return pane;
}

// ---- PresetSyncBanner -------------------------------------------------------------------

PresetSyncBanner::PresetSyncBanner(LibraryStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), VN::amber, 13, devicePixelRatioF()));
    row->addWidget(icon);
    m_text = textLabel(QString(), 12, VN::amber, this, QFont::Medium);
    m_text->setWordWrap(true);
    // The stretch gives the text all the free width, and the two buttons keep their own size at
    // the right.
    row->addWidget(m_text, 1);
    // Created without a title because the title contains the preset's name, which refresh() fills
    // in.
    m_save = VNButtonStyle{.prominent = true}.button(QString(), this);
    m_revert = VNButtonStyle{.compact = true}.button(PresetSync::revertTitle(), this);
    row->addWidget(m_save);
    row->addWidget(m_revert);
    // m_presetID is read at the click, not at the connection, so both buttons act on the preset
    // that the last refresh put in the banner.
    connect(m_save, &QPushButton::clicked, this, [this] { PresetSync::saveIntoPreset(*m_store, m_presetID); });
    connect(m_revert, &QPushButton::clicked, this, [this] { PresetSync::applyPreset(*m_store, m_presetID); });
    ProjectEdit::follow(store, this, [this] { refresh(); });
    refresh();
}

QString PresetSyncBanner::text() const
{
    return m_text->text();
}

// Asks PresetSync which preset to name, if any. With none, the banner hides and returns early; the
// old text and m_presetID stay behind, out of reach because the buttons are hidden with it.
void PresetSyncBanner::refresh()
{
    const std::optional<WorkflowPreset> preset = PresetSync::bannerPreset(m_store->library(), m_store->project());
    setVisible(preset.has_value());
    if (!preset)
        return;
    // The identifier and the two texts are set together, so the buttons act on the preset the
    // banner names.
    m_presetID = preset->id;
    m_text->setText(PresetSync::bannerText(preset->name));
    m_save->setText(PresetSync::saveTitle(preset->name));
}

void PresetSyncBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    // A local copy: setting the alpha here leaves the shared VN::amber opaque for its other users.
    // The border gets the same treatment, at 35 % against 10 % for the fill.
    QColor fill = VN::amber;
    fill.setAlphaF(0.10f);
    QColor border = VN::amber;
    border.setAlphaF(0.35f);
    Painting::roundedBox(p, QRectF(rect()), 8, fill, border);
}

// ---- ChoicePicker ---------------------------------------------------------------------------

ChoicePicker::ChoicePicker(const QString &accessibleName, QWidget *parent) : QComboBox(parent)
{
    AccessibleControls::namePicker(this, accessibleName);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setFont(Fonts::text(12));
    // QComboBox emits activated for a user's choice only, not for setCurrentIndex. That is why
    // showChoice() can run during a refresh without a signal blocker. It also fires when the user
    // chooses the item already shown, so picked does not prove a change.
    connect(this, &QComboBox::activated, this, &ChoicePicker::picked);
}

void ChoicePicker::showChoice(int index)
{
    if (currentIndex() != index)
        setCurrentIndex(index);
}

// ---- RulesPane ----------------------------------------------------------------------------------

namespace {

// Item i of the picker is value i of allCases<E>(). The picked handlers turn an index back into a
// value, and refresh() turns a value into an index, by that same order; sorting or filtering the
// items here would make both choose the wrong value.
template<typename E>
ChoicePicker *enumPicker(const QString &name, QWidget *parent)
{
    auto *picker = new ChoicePicker(name, parent);
    for (E value : allCases<E>())
        picker->addItem(displayName(value));
    return picker;
}

QWidget *strokeLine(QWidget *parent)
{
    return lineOf(VN::stroke, Qt::Horizontal, parent);
}

} // namespace

// Runs in a fixed order: controls, cards around them, frame, connections, then the first refresh.
// The cards must be complete before paneFrame() receives them, and connecting after the controls
// exist lets the lambdas capture only the store.
RulesPane::RulesPane(LibraryStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    m_algorithm = enumPicker<HashAlgorithm>(QStringLiteral("Empreinte"), this);
    m_verify = enumPicker<VerifyMode>(QStringLiteral("Contrôle"), this);
    m_copies = new NumberStepper(RulesPaneRules::copiesLow, RulesPaneRules::copiesHigh, QString(), this);
    m_mhl = new SettingSwitch(QStringLiteral("ASC MHL"), QStringLiteral("Sur chaque destination"), this);
    m_autoStart = new SettingSwitch(QStringLiteral("Démarrage"), QStringLiteral("Automatique"), this);
    m_delay = new NumberStepper(RulesPaneRules::delayLow, RulesPaneRules::delayHigh, QStringLiteral("s"), this);
    m_copies->setField(QStringLiteral("Copies requises"));
    m_delay->setField(QStringLiteral("Décompte"));

    auto *safety = new SettingsCard(QStringLiteral("Sécurité"), this);
    safety->addWidget(new SettingRow(QStringLiteral("Empreinte"), std::nullopt, m_algorithm));
    safety->addWidget(new SettingRow(QStringLiteral("Contrôle"), std::nullopt, m_verify));
    safety->addWidget(new SettingRow(QStringLiteral("Copies requises"),
                                     QStringLiteral("avant de déclarer une carte prête à formater"), m_copies));
    // The last argument is true for the closing row of a card, here and in the other cards. A row
    // added below this one has to take it over.
    safety->addWidget(new SettingRow(QStringLiteral("ASC MHL"), std::nullopt, m_mhl, true));

    auto *insertion = new SettingsCard(QStringLiteral("Insertion d'une carte"), this);
    insertion->addWidget(new SettingRow(QStringLiteral("Démarrage"), std::nullopt, m_autoStart));
    insertion->addWidget(new SettingRow(QStringLiteral("Décompte"), std::nullopt, m_delay, true));

    auto *tree = new SettingsCard(QStringLiteral("Arborescence"), this);
    // Each editor gets its own token list: folders use those of TemplateResolver, file names those
    // of Renamer, so the two templates do not share a vocabulary.
    m_folders = new TemplateEditor(QStringLiteral("Dossiers"), TemplateResolver::tokens(), QString(), tree);
    m_rename = new TemplateEditor(QStringLiteral("Renommage des fichiers"), Renamer::tokens(),
                                  QStringLiteral("vide : noms d'origine"), tree);
    tree->addWidget(m_folders);
    tree->addWidget(strokeLine(tree));
    tree->addWidget(m_rename);

    paneFrame(this,
              {new PaneTitle(QStringLiteral("Règles"),
                             QStringLiteral("Sécurité des copies, rangement sur les disques et comportement à "
                                            "l'insertion d'une carte."),
                             this),
               new PresetSyncBanner(store, this)},
              {safety, insertion}, {tree});

    // The index is a position in allCases<HashAlgorithm>(), the list enumPicker() filled the
    // picker from. The pointer to member tells ProjectEdit which field of the project to write.
    connect(m_algorithm, &ChoicePicker::picked, this, [store](int i) {
        ProjectEdit::set(*store, &Project::algorithm, allCases<HashAlgorithm>().value(i));
    });
    connect(m_verify, &ChoicePicker::picked, this, [store](int i) {
        ProjectEdit::set(*store, &Project::verifyMode, allCases<VerifyMode>().value(i));
    });
    connect(m_copies, &NumberStepper::stepped, this, [store](int v) { ProjectEdit::set(*store, &Project::requiredCopies, v); });
    // Fields inside the project's workflow go through setOption; fields of the project itself go
    // through set. The pointer's class, WorkflowOptions or Project, shows which one applies.
    connect(m_mhl, &QAbstractButton::toggled, this, [store](bool on) { ProjectEdit::setOption(*store, &WorkflowOptions::writeMHL, on); });
    connect(m_autoStart, &QAbstractButton::toggled, this, [store](bool on) { ProjectEdit::set(*store, &Project::autoStart, on); });
    connect(m_delay, &NumberStepper::stepped, this, [store](int v) { ProjectEdit::set(*store, &Project::autoStartDelay, v); });
    connect(m_folders, &TemplateEditor::textEdited, this,
            [store](const QString &t) { ProjectEdit::set(*store, &Project::namingTemplate, t); });
    connect(m_rename, &TemplateEditor::textEdited, this,
            [store](const QString &t) { ProjectEdit::setOption(*store, &WorkflowOptions::renameTemplate, t); });
    ProjectEdit::follow(store, this, [this] { refresh(); });
    // The direct call fills the controls at construction, without waiting for a change in the
    // store.
    refresh();
}

// Copies the stored project into the controls. It may run in the middle of an edit made in this
// very pane, since that edit changes the store the pane follows.
void RulesPane::refresh()
{
    // One copy serves the whole refresh, so all the controls and both examples describe the same
    // state of the project.
    const Project p = m_store->project();
    // indexOf gives -1 for a stored value that is not in the list, and the picker then shows no
    // item instead of a wrong one.
    m_algorithm->showChoice(int(allCases<HashAlgorithm>().indexOf(p.algorithm)));
    m_verify->showChoice(int(allCases<VerifyMode>().indexOf(p.verifyMode)));
    // Values outside the steppers' ranges are shown as stored, never corrected.
    m_copies->setValue(p.requiredCopies);
    m_delay->setValue(p.autoStartDelay);
    // Without automatic start the countdown has no effect to set, so its stepper is disabled, but
    // it still shows the stored number.
    m_delay->setEnabled(p.autoStart);
    // setChecked emits toggled when the state changes, and the handlers would then write to the
    // store from inside a refresh. The blockers last until the end of the function, so they cover
    // both calls below.
    const QSignalBlocker a(m_mhl), b(m_autoStart);
    m_mhl->setChecked(p.workflow.writeMHL);
    m_autoStart->setChecked(p.autoStart);
    m_folders->setText(p.namingTemplate);
    m_rename->setText(p.workflow.renameTemplate);
    // The examples are worked out from the stored project, not from the editors' text, and are
    // renewed at each refresh. The time used for the renaming example is the one read at that
    // moment.
    m_folders->setExample(RulesPaneRules::folderExample(p, m_store->currentDay()));
    m_rename->setExample(RulesPaneRules::renameExample(p.workflow.renameTemplate, clock().now()));
}

// ---- ActivitiesPane --------------------------------------------------------------------------------

namespace {

// Ties a switch's label to the workflow flag it edits, so one loop can build and connect the
// switches and another can read them back.
struct SwitchSpec
{
    const char16_t *label;
    // A pointer to member, not to a value: it is applied to whichever WorkflowOptions is at hand,
    // as refresh() does with `w.*`.
    bool WorkflowOptions::*field;
};

// The order matters. The constructor places the switches in cards by position, from sw(0) to
// sw(6), and refresh() pairs switch i with entry i. An entry inserted after "Éjection" would take
// position 3, and the report row would receive the new switch; add at the end, or renumber the
// sw() calls.
const SwitchSpec switchSpecs[] = {
    {u"Vérification source", &WorkflowOptions::verifySource},
    {u"Métadonnées et vignettes", &WorkflowOptions::extractMetadata},
    {u"Éjection", &WorkflowOptions::ejectAfter},
    {u"En fin de déchargement", &WorkflowOptions::reportAfter},
    {u"Proxys", &WorkflowOptions::transcode},
    {u"Incrustations", &WorkflowOptions::transcodeBurnIn},
    {u"Attendre la fin des copies", &WorkflowOptions::pauseTranscodeDuringCopy},
};

} // namespace

ActivitiesPane::ActivitiesPane(LibraryStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    for (const SwitchSpec &spec : switchSpecs) {
        auto *s = new SettingSwitch(QString::fromUtf16(spec.label), QString(), this);
        // Copied into a local so that the lambda holds the pointer to member by value.
        bool WorkflowOptions::*field = spec.field;
        connect(s, &QAbstractButton::toggled, this, [store, field](bool on) { ProjectEdit::setOption(*store, field, on); });
        m_switches.append(s);
    }
    auto sw = [this](int i) { return m_switches.at(i); };

    auto *after = new SettingsCard(QStringLiteral("Après la sauvegarde"), this);
    after->addWidget(new SettingRow(QStringLiteral("Vérification source"), QStringLiteral("relit la carte après la copie"), sw(0)));
    after->addWidget(new SettingRow(QStringLiteral("Métadonnées et vignettes"), std::nullopt, sw(1)));
    after->addWidget(new SettingRow(QStringLiteral("Éjection"), QStringLiteral("quand la carte est sûre"), sw(2), true));

    auto *report = new SettingsCard(QStringLiteral("Rapport"), this);
    // This row carries the switch that shows or hides the rows below it, so it is kept apart from
    // m_reportRows and stays visible.
    m_reportRow = new SettingRow(QStringLiteral("En fin de déchargement"), std::nullopt, sw(3));
    report->addWidget(m_reportRow);
    m_format = enumPicker<ReportFormat>(QStringLiteral("Format"), this);
    m_scope = enumPicker<ReportScope>(QStringLiteral("Contenu"), this);
    auto *include = new QWidget(this);
    auto *checks = new QHBoxLayout(include);
    checks->setContentsMargins(0, 0, 0, 0);
    checks->setSpacing(10);
    m_thumbnails = new VNCheckBox(QStringLiteral("Vignettes"), include);
    m_checksums = new VNCheckBox(QStringLiteral("Empreintes"), include);
    m_files = new VNCheckBox(QStringLiteral("Fichiers"), include);
    for (QCheckBox *c : {m_thumbnails, m_checksums, m_files})
        checks->addWidget(c);
    // Kept as a list so refresh() can show or hide them in one go. A new row that depends on the
    // report switch belongs here, not directly in the card.
    m_reportRows = {new SettingRow(QStringLiteral("Format"), std::nullopt, m_format),
                    new SettingRow(QStringLiteral("Contenu"), std::nullopt, m_scope),
                    new SettingRow(QStringLiteral("Inclure"), std::nullopt, include, true)};
    for (SettingRow *r : std::as_const(m_reportRows))
        report->addWidget(r);

    auto *transcode = new SettingsCard(QStringLiteral("Transcodage"), this);
    m_proxyRow = new SettingRow(QStringLiteral("Proxys"), std::nullopt, sw(4));
    transcode->addWidget(m_proxyRow);
    m_preset = enumPicker<TranscodePreset>(QStringLiteral("Préréglage"), this);
    // Left empty here, unlike the enum pickers: its choices depend on the project, and refresh()
    // fills them in.
    m_look = new ChoicePicker(QStringLiteral("Look"), this);
    m_folder = new QLineEdit(this);
    m_folder->setFont(Fonts::mono(12));
    m_folder->setAlignment(Qt::AlignRight);
    m_folder->setFrame(false);
    m_folder->setFixedSize(140, 22);
    m_folder->setAccessibleName(QStringLiteral("Dossier"));
    m_folder->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 5px;"
                                           " padding: 0 6px; }")
                                .arg(VN::field.name(), VN::text.name()));
    // These follow the "Proxys" switch as the report rows follow theirs. Switches 5 and 6 sit
    // among them, so they disappear too when proxies are off.
    m_proxyRows = {new SettingRow(QStringLiteral("Préréglage"), std::nullopt, m_preset),
                   new SettingRow(QStringLiteral("Look"), std::nullopt, m_look),
                   new SettingRow(QStringLiteral("Incrustations"), QStringLiteral("nom du clip et timecode"), sw(5)),
                   new SettingRow(QStringLiteral("Attendre la fin des copies"), std::nullopt, sw(6)),
                   new SettingRow(QStringLiteral("Dossier"), QStringLiteral("sur la première destination"), m_folder, true)};
    for (SettingRow *r : std::as_const(m_proxyRows))
        transcode->addWidget(r);

    paneFrame(this,
              {new PaneTitle(QStringLiteral("Activités"),
                             QStringLiteral("Lancées à chaque déchargement. Modifiables pour une carte dans la fenêtre "
                                            "Déchargement sans toucher à ces réglages."),
                             this),
               new PresetSyncBanner(store, this)},
              {after, report}, {transcode});

    connect(m_format, &ChoicePicker::picked, this, [store](int i) {
        ProjectEdit::setReportOption(*store, &ReportOptions::format, allCases<ReportFormat>().value(i));
    });
    connect(m_scope, &ChoicePicker::picked, this, [store](int i) {
        ProjectEdit::setReportOption(*store, &ReportOptions::scope, allCases<ReportScope>().value(i));
    });
    const std::pair<QCheckBox *, bool ReportOptions::*> includes[] = {
        {m_thumbnails, &ReportOptions::thumbnails}, {m_checksums, &ReportOptions::checksums}, {m_files, &ReportOptions::fileList}};
    for (const auto &[box, field] : includes) {
        // A plain local copy of the bound pointer, for the lambda to capture by value.
        bool ReportOptions::*f = field;
        connect(box, &QCheckBox::toggled, this, [store, f](bool on) { ProjectEdit::setReportOption(*store, f, on); });
    }
    connect(m_preset, &ChoicePicker::picked, this, [store](int i) {
        ProjectEdit::setOption(*store, &WorkflowOptions::transcodePreset, allCases<TranscodePreset>().value(i));
    });
    connect(m_look, &ChoicePicker::picked, this, [store](int i) {
        // The choices are worked out again from the current project, in the order refresh() used
        // to fill the picker. The range check drops an index that no longer has a choice, for
        // example 3 when only three are left.
        const QList<ActivitiesPaneRules::LookChoice> choices = ActivitiesPaneRules::lookChoices(store->project());
        if (i >= 0 && i < choices.size())
            ProjectEdit::setOption(*store, &WorkflowOptions::transcodeLookID, choices.at(i).lookID);
    });
    // textEdited comes from typing and not from setText, so text set by the program does not
    // return to the store as an edit.
    connect(m_folder, &QLineEdit::textEdited, this,
            [store](const QString &t) { ProjectEdit::setOption(*store, &WorkflowOptions::transcodeFolder, t); });
    ProjectEdit::follow(store, this, [this] { refresh(); });
    refresh();
}

// Finds a switch by exact accessible name and gives the first match, or nullptr when no switch has
// that name. Callers must therefore use the wording of switchSpecs, accents included.
SettingSwitch *ActivitiesPane::switchNamed(const QString &label) const
{
    for (SettingSwitch *s : m_switches)
        if (s->accessibleName() == label)
            return s;
    return nullptr;
}

void ActivitiesPane::refresh()
{
    const Project p = m_store->project();
    const WorkflowOptions &w = p.workflow;
    for (int i = 0; i < m_switches.size(); ++i) {
        const QSignalBlocker block(m_switches.at(i));
        // Entry i of switchSpecs names the flag for switch i, because the constructor appended the
        // switches in that order.
        m_switches.at(i)->setChecked(w.*(switchSpecs[i].field));
    }
    // The dependent rows are hidden, not disabled; their values stay.
    for (SettingRow *r : std::as_const(m_reportRows))
        r->setVisible(w.reportAfter);
    // With the report off, its three dependent rows are hidden and this row closes the card; with
    // it on, the last dependent row does. The proxy card works the same way.
    m_reportRow->setLast(!w.reportAfter);
    for (SettingRow *r : std::as_const(m_proxyRows))
        r->setVisible(w.transcode);
    m_proxyRow->setLast(!w.transcode);

    m_format->showChoice(int(allCases<ReportFormat>().indexOf(w.report.format)));
    m_scope->showChoice(int(allCases<ReportScope>().indexOf(w.report.scope)));
    const std::pair<QCheckBox *, bool> checks[] = {
        {m_thumbnails, w.report.thumbnails}, {m_checksums, w.report.checksums}, {m_files, w.report.fileList}};
    for (const auto &[box, on] : checks) {
        // Blocks toggled for this box only, until the end of the turn, so showing the stored value
        // does not write it again.
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    m_preset->showChoice(int(allCases<TranscodePreset>().indexOf(w.transcodePreset)));
    QStringList titles;
    for (const ActivitiesPaneRules::LookChoice &c : ActivitiesPaneRules::lookChoices(p))
        titles.append(c.title);
    QStringList shown;
    for (int i = 0; i < m_look->count(); ++i)
        shown.append(m_look->itemText(i));
    // The picker is rebuilt only when the titles differ. Most edits leave them alone, and clearing
    // the list each time would drop the current item for nothing.
    if (shown != titles) {
        // Clearing and refilling change the current index along the way; the blocker hides those
        // passing states from listeners.
        const QSignalBlocker block(m_look);
        m_look->clear();
        m_look->addItems(titles);
    }
    // Must come after the rebuild, because adding items to an empty combo box selects the first
    // one, whatever look is stored.
    m_look->showChoice(ActivitiesPaneRules::lookChoiceIndex(p));
    showText(m_folder, w.transcodeFolder);
}

} // namespace ravesk
