/*
 * Builds the settings pane for the activity selected in an offload sheet, and the rows that edit
 * extra transcodes and reports. Data goes round one way: a control's user signal passes the new
 * value to the model, the model's change signals call refresh, and refresh puts the stored values
 * back into the controls. Choosing another activity throws the pane's content away and builds a
 * new one, which refresh then fills. Two rules hold this together: showing a stored value must not
 * look like a user's edit, and list rows are kept as long as their ids and order are unchanged.
 */
#include "ui/AccessibleControls.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/SectionLabel.h"
#include "ui/ToastStack.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNCheckBox.h"
#include "model/Enums.h"
#include "screens/offload/OffloadViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

using namespace OffloadParts;

namespace {

// A picker of an enumeration: its cases in order, titled by their French names.
template<typename E>
QComboBox *enumPicker(QWidget *parent)
{
    // Each item carries int(value) as its data, so showChoice and chosen work from the enumerator
    // and not from the item's position. An enumeration may therefore be listed in an order that
    // differs from its numeric values. allCases and displayName must both accept E.
    auto *combo = new QComboBox(parent);
    for (E value : allCases<E>())
        combo->addItem(displayName(value), QVariant::fromValue(int(value)));
    // With this policy the width hint follows the minimum contents length instead of the longest
    // title, so a long French name cannot widen the pane.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    return combo;
}

// Selects the item whose data matches the value. If no item does, findData returns -1 and the
// picker shows no selection. The pickers are listened to through activated, which Qt emits for a
// user's choice and not for setCurrentIndex, so this needs no signal blocker.
template<typename E>
void showChoice(QComboBox *combo, E value)
{
    const int index = combo->findData(QVariant::fromValue(int(value)));
    if (combo->currentIndex() != index)
        combo->setCurrentIndex(index);
}

// Reads the value back from the data stored by enumPicker. The index must be one that activated
// reported: for an index out of range the data is an invalid QVariant, which converts to 0 and
// would pass for whichever enumerator is 0.
template<typename E>
E chosen(QComboBox *combo, int index)
{
    return E(combo->itemData(index).toInt());
}

// A picker with its title shown before it, or above it when its items are
// too long for the pane's width.
QWidget *titled(const QString &title, QComboBox *combo, bool above = false)
{
    // The row starts without a parent and belongs to whichever layout the caller adds it to. The
    // picker moves into the row, whatever parent it was created with.
    auto *row = new QWidget;
    // The cast gives the conditional a common type: pointers to QVBoxLayout and QHBoxLayout do not
    // convert to each other, but the second converts to QBoxLayout once the first is one.
    QBoxLayout *h = above ? static_cast<QBoxLayout *>(new QVBoxLayout(row)) : new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(above ? 4 : 6);
    QLabel *label = text(title, 12, VN::text, QFont::Normal, false, row);
    // Read with the picker: a notice keeps clear of it as of the picker.
    ToastStack::keepClear(label);
    h->addWidget(label);
    combo->setParent(row);
    AccessibleControls::namePicker(combo, title, label);
    h->addWidget(combo, 1);
    return row;
}

// Makes a fixed-width text field without a parent; the layout it is added to adopts it. The prompt
// shows only while the field is empty, so the name is set separately for assistive tools.
QLineEdit *templateField(const QString &name, const QString &prompt = {})
{
    auto *field = new QLineEdit;
    field->setFont(Fonts::mono(11));
    field->setPlaceholderText(prompt);
    field->setAccessibleName(name);
    return field;
}

// Wrapping lets the list of tokens grow downwards within the pane instead of forcing it wider.
QLabel *tokens(const QString &content)
{
    auto *label = text(content, 9, VN::text3, QFont::Normal, true);
    label->setWordWrap(true);
    return label;
}

// In a QDialog, push buttons are auto-default unless told otherwise, and Enter typed in a text
// field would then click one of them. Turning this off keeps Enter from pressing a button of the
// pane.
QPushButton *compactButton(const QString &title)
{
    auto *b = VNButtonStyle{.compact = true}.button(title);
    b->setAutoDefault(false);
    return b;
}

QLabel *note(const QString &content)
{
    auto *label = text(content, 11, VN::text2);
    label->setWordWrap(true);
    return label;
}

// The frame of an extra output's row: its symbol, then two lines of
// controls (the pane is narrower than one line of them), on a VN::card box
// padded 8 with corners of radius 8.
struct SpecFrame
{
    QWidget *frame;
    QHBoxLayout *first;
    QHBoxLayout *second;
};

// Installs the outer layout on owner, so owner must not have a layout yet, and it can be called
// once per row. The returned layouts belong to the frame's layout; callers only add controls to
// them and create these with the frame as parent.
SpecFrame specFrame(QWidget *owner, const QString &symbolName)
{
    auto *outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new Box(VN::card, owner);
    frame->setRadius(8);
    outer->addWidget(frame);
    auto *v = new QVBoxLayout(frame);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(6);
    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(symbol(symbolName, VN::sky, 12, 0, frame));
    v->addLayout(first);
    auto *second = new QHBoxLayout;
    second->setSpacing(8);
    v->addLayout(second);
    return {frame, first, second};
}

// The button shows an icon and no text, so the tip also serves as its accessible name; without it
// a screen reader would have nothing to read out.
QPushButton *removeButton(const QString &tip, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setFlat(true);
    b->setIcon(Icons::icon(QStringLiteral("minus.circle"), VN::text3, 14));
    b->setIconSize(QSize(14, 14));
    b->setFixedSize(20, 20);
    b->setAutoDefault(false);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return b;
}

// Gathers the ids in list order and keeps duplicates, so comparing two results detects an added, a
// removed and also a moved element. Works for any list whose elements have a QUuid id.
QList<QUuid> ids(const auto &list)
{
    QList<QUuid> out;
    for (const auto &e : list)
        out.append(e.id);
    return out;
}

} // namespace

// ---- Extra output rows -------------------------------------------------------------

TranscodeSpecRow::TranscodeSpecRow(const TranscodeSpec &spec, const QList<Look> &looks, QWidget *parent)
    : QWidget(parent)
    , m_spec(spec)
{
    // Builds the controls, connects them, then calls showSpec to fill them. The look picker is
    // still empty at that point, which showSpec takes as a difference and so adds its items.
    const auto [frame, first, second] = specFrame(this, QStringLiteral("film"));
    m_preset = enumPicker<TranscodePreset>(frame);
    AccessibleControls::namePicker(m_preset, QStringLiteral("Préréglage de la sortie"));
    first->addWidget(m_preset, 1);
    m_look = new QComboBox(frame);
    AccessibleControls::namePicker(m_look, QStringLiteral("Look de la sortie"));
    m_look->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_look->setMinimumContentsLength(6);
    first->addWidget(m_look, 1);
    m_burnIn = new VNCheckBox(QStringLiteral("Incrustations"), frame);
    second->addWidget(m_burnIn);
    m_folder = new QLineEdit(frame);
    m_folder->setPlaceholderText(QStringLiteral("Dossier"));
    m_folder->setAccessibleName(QStringLiteral("Dossier de la sortie"));
    m_folder->setFont(Fonts::mono(11));
    m_folder->setFixedWidth(110);
    second->addWidget(m_folder);
    second->addStretch(1);
    auto *remove = removeButton(QStringLiteral("Retirer cette sortie"), frame);
    second->addWidget(remove);
    // The element type is spelled out because the four pointers have different types, from which a
    // braced list cannot deduce one.
    for (QWidget *w : std::initializer_list<QWidget *>{m_preset, m_look, m_burnIn, m_folder})
        w->setFont(w == m_folder ? Fonts::mono(11) : Fonts::text(11));

    // Each edit copies m_spec, changes one field and emits the whole spec, id included. m_spec
    // itself is left alone until showSpec brings the stored version back, so the owner has to
    // answer an edit with showSpec; otherwise the next edit would start from the old values.
    connect(m_preset, &QComboBox::activated, this, [this](int index) {
        TranscodeSpec s = m_spec;
        s.preset = chosen<TranscodePreset>(m_preset, index);
        Q_EMIT edited(s);
    });
    connect(m_look, &QComboBox::activated, this, [this](int index) {
        TranscodeSpec s = m_spec;
        // Item 0 is "Sans look", so the looks are shifted by one: index 3 means m_looks[2], while
        // 0 clears the look. This holds only while m_looks lists the looks in the same order as
        // the picker's items.
        s.lookID = index <= 0 ? std::nullopt : std::optional<QUuid>(m_looks.value(index - 1).id);
        Q_EMIT edited(s);
    });
    connect(m_burnIn, &QCheckBox::toggled, this, [this](bool on) {
        TranscodeSpec s = m_spec;
        s.burnIn = on;
        Q_EMIT edited(s);
    });
    // textEdited is emitted for typing and not for setText, so filling the field from code does
    // not come back as an edit.
    connect(m_folder, &QLineEdit::textEdited, this, [this](const QString &folder) {
        TranscodeSpec s = m_spec;
        s.folder = folder;
        Q_EMIT edited(s);
    });
    // The id is read from m_spec at the click, not captured when the row is built. The row only
    // asks; whoever receives the signal takes it out of the list.
    connect(remove, &QPushButton::clicked, this, [this] { Q_EMIT removeRequested(m_spec.id); });
    showSpec(spec, looks);
}

// Takes over the stored spec and updates the controls in place, touching only those that differ.
// It is used for the first fill as well as for later refreshes, and must not emit edited, or
// showing a value would store it again.
void TranscodeSpecRow::showSpec(const TranscodeSpec &spec, const QList<Look> &looks)
{
    m_spec = spec;
    QStringList names{QStringLiteral("Sans look")};
    for (const Look &l : looks)
        names.append(l.name);
    QStringList shown;
    for (int i = 0; i < m_look->count(); ++i)
        shown.append(m_look->itemText(i));
    // Names alone would miss two looks of the same name changing places, and ids alone would miss
    // a renaming, so both are compared. Refilling only on a difference leaves the picker
    // undisturbed during ordinary refreshes.
    if (shown != names || ids(m_looks) != ids(looks)) {
        m_look->clear();
        m_look->addItems(names);
    }
    // Stored after the comparison above, which needs the previous list, and on each call, so that
    // the activated handler maps an index to the looks now shown.
    m_looks = looks;
    showChoice(m_preset, spec.preset);
    const int look = OffloadSheetModel::lookIndex(spec.lookID, looks);
    // lookIndex counts in picker items, not in looks, so its result is used as it is, without
    // adding one for "Sans look".
    if (m_look->currentIndex() != look)
        m_look->setCurrentIndex(look);
    if (m_burnIn->isChecked() != spec.burnIn) {
        // Unlike activated, toggled is also emitted when code calls setChecked. Without the
        // blocker, showing a stored spec would emit edited. It lasts until the end of this block.
        const QSignalBlocker shown(m_burnIn);
        m_burnIn->setChecked(spec.burnIn);
    }
    showText(m_folder, spec.folder);
}

ReportSpecRow::ReportSpecRow(const ReportSpec &spec, QWidget *parent)
    : QWidget(parent)
    , m_spec(spec)
{
    // Follows the same scheme as TranscodeSpecRow: controls first, then connections, then
    // showSpec. The fields edited here lie one level deeper, in spec.options.
    const auto [frame, first, second] = specFrame(this, QStringLiteral("doc.richtext"));
    m_format = enumPicker<ReportFormat>(frame);
    AccessibleControls::namePicker(m_format, QStringLiteral("Format du rapport"));
    first->addWidget(m_format, 1);
    m_scope = enumPicker<ReportScope>(frame);
    AccessibleControls::namePicker(m_scope, QStringLiteral("Contenu du rapport"));
    first->addWidget(m_scope, 1);
    m_thumbnails = new VNCheckBox(QStringLiteral("Vignettes"), frame);
    second->addWidget(m_thumbnails);
    second->addStretch(1);
    auto *remove = removeButton(QStringLiteral("Retirer ce rapport"), frame);
    second->addWidget(remove);
    for (QWidget *w : std::initializer_list<QWidget *>{m_format, m_scope, m_thumbnails})
        w->setFont(Fonts::text(11));

    connect(m_format, &QComboBox::activated, this, [this](int index) {
        ReportSpec s = m_spec;
        s.options.format = chosen<ReportFormat>(m_format, index);
        Q_EMIT edited(s);
    });
    // The copy carries every other option along, so changing the scope leaves the format, the
    // thumbnails and the options without a control in this row as they were.
    connect(m_scope, &QComboBox::activated, this, [this](int index) {
        ReportSpec s = m_spec;
        s.options.scope = chosen<ReportScope>(m_scope, index);
        Q_EMIT edited(s);
    });
    connect(m_thumbnails, &QCheckBox::toggled, this, [this](bool on) {
        ReportSpec s = m_spec;
        s.options.thumbnails = on;
        Q_EMIT edited(s);
    });
    connect(remove, &QPushButton::clicked, this, [this] { Q_EMIT removeRequested(m_spec.id); });
    showSpec(spec);
}

// Replaces the spec that the handlers copy from and brings the three controls in line with it. The
// pickers need no blocker, as they report through activated; the check box does.
void ReportSpecRow::showSpec(const ReportSpec &spec)
{
    m_spec = spec;
    showChoice(m_format, spec.options.format);
    showChoice(m_scope, spec.options.scope);
    if (m_thumbnails->isChecked() != spec.options.thumbnails) {
        const QSignalBlocker shown(m_thumbnails);
        m_thumbnails->setChecked(spec.options.thumbnails);
    }
}

// ---- Detail pane -------------------------------------------------------------------

OffloadOptions::OffloadOptions(OffloadSheetModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    // The layout's order is fixed: heading at 0, the activity's content at 1, and a stretch last
    // that keeps both at the top. rebuild relies on it when it inserts the content at 1.
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(12, 12, 12, 12);
    m_body->setSpacing(12);
    m_heading = text(QString(), 13, VN::text, QFont::DemiBold, false, this);
    // What is being set, and where the copies go, are read before starting.
    ToastStack::keepClear(m_heading);
    m_body->addWidget(m_heading);
    m_body->addStretch(1);
    // Only a change of activity replaces the controls. The other signals go to refresh, which
    // keeps them, and with them the keyboard focus and the cursor in a field being typed in.
    connect(m_model, &OffloadSheetModel::selectedChanged, this, &OffloadOptions::rebuild);
    connect(m_model, &OffloadSheetModel::settingsChanged, this, &OffloadOptions::refresh);
    connect(m_model, &OffloadSheetModel::armedCardChanged, this, &OffloadOptions::refresh);
    connect(m_model, &OffloadSheetModel::armedUpdated, this, &OffloadOptions::refresh);
    // With no card armed the folders are those of the last offload's card,
    // which comes and goes with the runs.
    connect(m_model, &OffloadSheetModel::runsChanged, this, &OffloadOptions::refresh);
    // Called directly so that the pane has content from the start, without waiting for a first
    // selectedChanged.
    rebuild();
}

// Replaces the content with that of the selected activity. The control pointers double as a record
// of which pane exists, so all are reset before one of the builders sets its own; a pointer left
// over would send refresh to a deleted widget.
void OffloadOptions::rebuild()
{
    // Deletes the old pane at once, with its child controls and their connections. On the first
    // call m_content is null and this does nothing.
    delete m_content;
    m_content = nullptr;
    m_destinations = m_transcodes = m_reports = nullptr;
    // Has to be emptied with the rows. If the old ids stayed, refreshDestinations would find them
    // equal, add no rows to the new layout, and then get null from itemAt. m_lookIDs needs no
    // reset, since the new look picker is empty and its item texts differ anyway.
    m_destinationIDs.clear();
    m_naming = m_rename = m_proxyFolder = nullptr;
    m_example = nullptr;
    m_algorithm = m_verify = m_conflict = m_preset = m_look = m_format = m_scope = nullptr;
    m_copies = nullptr;
    m_mhl = m_burnIn = m_pause = m_thumbnails = m_checksums = m_fileList = nullptr;

    const OffloadSheetModel::Activity selected = m_model->selected();
    m_heading->setText(OffloadSheetModel::title(selected));
    switch (selected) {
    case OffloadSheetModel::Activity::backup: m_content = backupConfig(); break;
    case OffloadSheetModel::Activity::transcode: m_content = transcodeConfig(); break;
    case OffloadSheetModel::Activity::report: m_content = reportConfig(); break;
    // The other activities get a plain text. None of the pointers that refresh tests is set then,
    // so refresh changes nothing for them.
    default: m_content = note(OffloadSheetModel::note(selected)); break;
    }
    m_content->setParent(this);
    m_body->insertWidget(1, m_content);
    // The builders create controls without values; this call fills them and adds the list rows.
    refresh();
}

// Builds the controls of the backup activity and connects them, leaving values and destination
// rows to refresh. A field of Project is written with setSetting and a field of WorkflowOptions
// with setOption, the member pointer naming the field to change.
QWidget *OffloadOptions::backupConfig()
{
    auto *pane = new QWidget;
    auto *v = new QVBoxLayout(pane);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto *destinationsTitle = new SectionLabel(QStringLiteral("Destinations"), pane);
    ToastStack::keepClear(destinationsTitle);
    v->addWidget(destinationsTitle);
    m_destinations = new QVBoxLayout;
    m_destinations->setSpacing(10);
    v->addLayout(m_destinations);
    auto *manage = compactButton(QStringLiteral("Gérer les destinations…"));
    connect(manage, &QPushButton::clicked, m_model, &OffloadSheetModel::openProduction);
    v->addWidget(manage, 0, Qt::AlignLeft);

    v->addWidget(new SectionLabel(QStringLiteral("Arborescence"), pane));
    m_naming = templateField(QStringLiteral("Arborescence"));
    connect(m_naming, &QLineEdit::textEdited, m_model,
            [model = m_model](const QString &t) { model->setSetting(&Project::namingTemplate, t); });
    v->addWidget(m_naming);
    v->addWidget(tokens(OffloadSheetModel::folderTokensText()));

    v->addWidget(new SectionLabel(QStringLiteral("Renommage à la copie"), pane));
    m_rename = templateField(QStringLiteral("Renommage à la copie"), QStringLiteral("vide : noms d'origine"));
    connect(m_rename, &QLineEdit::textEdited, m_model,
            [model = m_model](const QString &t) { model->setOption(&WorkflowOptions::renameTemplate, t); });
    v->addWidget(m_rename);
    v->addWidget(tokens(OffloadSheetModel::renameTokensText()));
    m_example = text(QString(), 10, VN::sky, QFont::Normal, true);
    m_example->setWordWrap(true);
    v->addWidget(m_example);

    v->addWidget(new SectionLabel(QStringLiteral("Vérification"), pane));
    m_algorithm = enumPicker<HashAlgorithm>(pane);
    // The model is the context object, but the picker is the sender, so the connection ends when
    // the pane is deleted. The lambda can therefore read m_algorithm without a null test.
    connect(m_algorithm, &QComboBox::activated, m_model, [this](int index) {
        m_model->setSetting(&Project::algorithm, chosen<HashAlgorithm>(m_algorithm, index));
    });
    v->addWidget(titled(QStringLiteral("Empreinte"), m_algorithm));
    m_verify = enumPicker<VerifyMode>(pane);
    connect(m_verify, &QComboBox::activated, m_model, [this](int index) {
        m_model->setSetting(&Project::verifyMode, chosen<VerifyMode>(m_verify, index));
    });
    v->addWidget(titled(QStringLiteral("Contrôle"), m_verify));
    m_copies = new Stepper(QStringLiteral("Copies requises"), Fonts::text(12), VN::text, pane);
    // The stepper passes on the step and keeps no count to store: the text and whether each
    // direction is open come back from the model in refresh.
    connect(m_copies, &Stepper::stepped, m_model, &OffloadSheetModel::stepCopies);
    v->addWidget(m_copies, 0, Qt::AlignLeft);
    m_mhl = new VNCheckBox(QStringLiteral("Écrire l'ASC MHL"), pane);
    connect(m_mhl, &QCheckBox::toggled, m_model,
            [model = m_model](bool on) { model->setOption(&WorkflowOptions::writeMHL, on); });
    v->addWidget(m_mhl);
    m_conflict = enumPicker<ConflictPolicy>(pane);
    connect(m_conflict, &QComboBox::activated, m_model, [this](int index) {
        m_model->setOption(&WorkflowOptions::conflict, chosen<ConflictPolicy>(m_conflict, index));
    });
    v->addWidget(titled(QStringLiteral("Fichier existant"), m_conflict, true));
    return pane;
}

// Builds the controls of the main transcode, then the heading and the empty layout for the extra
// ones. The look picker gets its items in refresh, because the looks are part of the settings and
// can change while the pane is open.
QWidget *OffloadOptions::transcodeConfig()
{
    auto *pane = new QWidget;
    auto *v = new QVBoxLayout(pane);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    m_preset = enumPicker<TranscodePreset>(pane);
    connect(m_preset, &QComboBox::activated, m_model, [this](int index) {
        m_model->setOption(&WorkflowOptions::transcodePreset, chosen<TranscodePreset>(m_preset, index));
    });
    v->addWidget(titled(QStringLiteral("Préréglage"), m_preset));
    m_look = new QComboBox(pane);
    m_look->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_look->setMinimumContentsLength(8);
    connect(m_look, &QComboBox::activated, m_model, [this](int index) {
        // Item 0 is "Aucun", so index 2 stands for m_lookIDs[1]. The optional is written out in
        // the second branch to give the conditional one type with nullopt.
        const std::optional<QUuid> look =
            index <= 0 ? std::nullopt : std::optional<QUuid>(m_lookIDs.value(index - 1));
        m_model->setOption(&WorkflowOptions::transcodeLookID, look);
    });
    v->addWidget(titled(QStringLiteral("Look"), m_look));
    m_burnIn = new VNCheckBox(QStringLiteral("Incruster nom et timecode"), pane);
    connect(m_burnIn, &QCheckBox::toggled, m_model,
            [model = m_model](bool on) { model->setOption(&WorkflowOptions::transcodeBurnIn, on); });
    v->addWidget(m_burnIn);
    m_pause = new VNCheckBox(QStringLiteral("Attendre la fin des copies"), pane);
    connect(m_pause, &QCheckBox::toggled, m_model,
            [model = m_model](bool on) { model->setOption(&WorkflowOptions::pauseTranscodeDuringCopy, on); });
    v->addWidget(m_pause);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(text(QStringLiteral("Dossier"), 12, VN::text, QFont::Normal, false, pane));
    m_proxyFolder = templateField(QStringLiteral("Dossier"));
    connect(m_proxyFolder, &QLineEdit::textEdited, m_model,
            [model = m_model](const QString &t) { model->setOption(&WorkflowOptions::transcodeFolder, t); });
    folderRow->addWidget(m_proxyFolder, 1);
    // The field was created without a parent. Adding its row to a layout already installed on the
    // pane gives it one; the "Ajouter" button below gets its parent in the same way.
    v->addLayout(folderRow);
    v->addWidget(note(QStringLiteral("Les proxys sont écrits sur la première destination, dans ce dossier, à côté de "
                                     "la bobine. Formats lisibles par FFmpeg uniquement.")));
    auto *extras = new QHBoxLayout;
    extras->addWidget(new SectionLabel(QStringLiteral("Autres sorties"), pane));
    extras->addStretch(1);
    auto *add = compactButton(QStringLiteral("Ajouter"));
    add->setAccessibleName(QStringLiteral("Ajouter une sortie"));
    setButtonSymbol(add, QStringLiteral("plus"), VN::text, 11);
    connect(add, &QPushButton::clicked, m_model, &OffloadSheetModel::addTranscode);
    extras->addWidget(add);
    v->addLayout(extras);
    m_transcodes = new QVBoxLayout;
    m_transcodes->setSpacing(8);
    v->addLayout(m_transcodes);
    return pane;
}

// Builds the controls of the main report and the empty layout for the extra ones. Its values live
// in the ReportOptions inside the workflow, hence setReportOption instead of setOption.
QWidget *OffloadOptions::reportConfig()
{
    auto *pane = new QWidget;
    auto *v = new QVBoxLayout(pane);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    m_format = enumPicker<ReportFormat>(pane);
    connect(m_format, &QComboBox::activated, m_model, [this](int index) {
        m_model->setReportOption(&ReportOptions::format, chosen<ReportFormat>(m_format, index));
    });
    v->addWidget(titled(QStringLiteral("Format"), m_format));
    m_scope = enumPicker<ReportScope>(pane);
    connect(m_scope, &QComboBox::activated, m_model, [this](int index) {
        m_model->setReportOption(&ReportOptions::scope, chosen<ReportScope>(m_scope, index));
    });
    v->addWidget(titled(QStringLiteral("Contenu"), m_scope));
    // Takes the box by reference so that it assigns the member itself, which refresh tests and
    // reads later. The inner lambda outlives this function, so it copies the model pointer and the
    // member pointer instead of referring to locals.
    const auto toggle = [&](QCheckBox *&box, const QString &title, bool ReportOptions::*field) {
        box = new VNCheckBox(title, pane);
        connect(box, &QCheckBox::toggled, m_model,
                [model = m_model, field](bool on) { model->setReportOption(field, on); });
        v->addWidget(box);
    };
    toggle(m_thumbnails, QStringLiteral("Vignettes"), &ReportOptions::thumbnails);
    toggle(m_checksums, QStringLiteral("Empreintes"), &ReportOptions::checksums);
    toggle(m_fileList, QStringLiteral("Détail des fichiers"), &ReportOptions::fileList);
    auto *wizard = compactButton(QStringLiteral("Ouvrir l'assistant de rapport…"));
    connect(wizard, &QPushButton::clicked, m_model, &OffloadSheetModel::openReportWizard);
    v->addWidget(wizard, 0, Qt::AlignLeft);
    auto *extras = new QHBoxLayout;
    extras->addWidget(new SectionLabel(QStringLiteral("Autres rapports"), pane));
    extras->addStretch(1);
    auto *add = compactButton(QStringLiteral("Ajouter"));
    add->setAccessibleName(QStringLiteral("Ajouter un rapport"));
    setButtonSymbol(add, QStringLiteral("plus"), VN::text, 11);
    connect(add, &QPushButton::clicked, m_model, &OffloadSheetModel::addReport);
    extras->addWidget(add);
    v->addLayout(extras);
    m_reports = new QVBoxLayout;
    m_reports->setSpacing(8);
    v->addLayout(m_reports);
    return pane;
}

// Shows the model's current state in whichever pane exists. It may run at any time and repeatedly:
// controls are changed only where they differ, and nothing shown here is sent back to the model.
void OffloadOptions::refresh()
{
    if (!m_content)
        return;
    // Held by value, so the reference to the workflow below stays valid for the whole function.
    const Project s = m_model->settings();
    const WorkflowOptions &w = s.workflow;
    // Does nothing for a null box. The blocker is needed because setChecked emits toggled, which
    // is connected to the model's setters.
    const auto check = [](QCheckBox *box, bool on) {
        if (box && box->isChecked() != on) {
            const QSignalBlocker shown(box);
            box->setChecked(on);
        }
    };
    // One control stands for its whole pane: m_naming for backup, m_preset for transcode, m_format
    // for report. Each is set in the same builder as the others used in its block, so these need
    // no test of their own.
    if (m_naming) {
        refreshDestinations();
        showText(m_naming, s.namingTemplate);
        showText(m_rename, w.renameTemplate);
        // Having no example hides the label, so that it leaves no empty line below the tokens.
        const std::optional<QString> example = m_model->renameExample();
        m_example->setVisible(example.has_value());
        m_example->setText(example.value_or(QString()));
        showChoice(m_algorithm, s.algorithm);
        showChoice(m_verify, s.verifyMode);
        m_copies->showValue(m_model->copiesText(), m_model->canStepCopies(-1), m_model->canStepCopies(+1));
        check(m_mhl, w.writeMHL);
        showChoice(m_conflict, w.conflict);
    }
    if (m_preset) {
        showChoice(m_preset, w.transcodePreset);
        QList<QUuid> lookIDs;
        QStringList names{QStringLiteral("Aucun")};
        // Both lists are filled in one pass to keep them aligned: with looks A and B the items are
        // "Aucun", A, B and the ids A, B, which is the shift by one that the picker's handler
        // undoes.
        for (const Look &l : s.looks) {
            lookIDs.append(l.id);
            names.append(l.name);
        }
        QStringList shown;
        for (int i = 0; i < m_look->count(); ++i)
            shown.append(m_look->itemText(i));
        // The texts are read from the picker itself, so a newly built, empty one is filled even
        // when the ids are those of the previous pane.
        if (lookIDs != m_lookIDs || shown != names) {
            m_look->clear();
            m_look->addItems(names);
            m_lookIDs = lookIDs;
        }
        // A stored look that names no look of the settings selects nothing and stays stored.
        const int look = OffloadSheetModel::lookIndex(w.transcodeLookID, s.looks);
        if (m_look->currentIndex() != look)
            m_look->setCurrentIndex(look);
        check(m_burnIn, w.transcodeBurnIn);
        check(m_pause, w.pauseTranscodeDuringCopy);
        showText(m_proxyFolder, w.transcodeFolder);
        refreshTranscodes();
    }
    if (m_format) {
        showChoice(m_format, w.report.format);
        showChoice(m_scope, w.report.scope);
        check(m_thumbnails, w.report.thumbnails);
        check(m_checksums, w.report.checksums);
        check(m_fileList, w.report.fileList);
        refreshReports();
    }
}

// Works in two steps: rows are made anew only when the ids or their order changed, then the state,
// name and folder of every row are brought up to date. A changed name or a toggled box thus keeps
// the existing widgets.
void OffloadOptions::refreshDestinations()
{
    const QList<OffloadSheetModel::DestinationRow> rows = m_model->destinationRows();
    QList<QUuid> rowIDs;
    for (const auto &r : rows)
        rowIDs.append(r.id);
    if (rowIDs != m_destinationIDs) {
        // The old rows have to leave the layout first, because the second loop takes the item at i
        // to be the row of rows[i].
        clear(m_destinations);
        m_destinationIDs = rowIDs;
        for (int position = 0; position < rows.size(); ++position) {
            const auto &r = rows.at(position);
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("destination"));
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            h->setAlignment(Qt::AlignTop);
            auto *box = new VNCheckBox(QString(), row);
            box->setObjectName(QStringLiteral("enabled"));
            box->setAccessibleName(r.name);
            // The captured position stays right because a move changes the list of ids and so
            // leads to new rows.
            connect(box, &QCheckBox::toggled, m_model,
                    [model = m_model, position](bool on) { model->setDestinationEnabled(position, on); });
            h->addWidget(box, 0, Qt::AlignTop);
            // Brings any colour index into 0 to 5. In C++ the remainder keeps the sign of the
            // dividend, so -1 % 6 is -1, and adding 6 gives 5; an index of 8 gives 2, then 8, then
            // 2 again.
            auto *dot = new Box(VN::palette[size_t(((r.colorIndex % 6) + 6) % 6)], row);
            dot->setRadius(3.5);
            dot->setFixedSize(7, 7);
            auto *dotBox = new QVBoxLayout;
            // The top margin lowers the dot towards the middle of the name's first line, as the
            // row is aligned to the top.
            dotBox->setContentsMargins(0, 5, 0, 0);
            dotBox->addWidget(dot);
            dotBox->addStretch(1);
            h->addLayout(dotBox);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(1);
            auto *name = text(QString(), 12, VN::text, QFont::Medium, false, row);
            name->setObjectName(QStringLiteral("name"));
            texts->addWidget(name);
            // Eliding on the left keeps the end of the path visible, the part that tells one
            // folder from another under a common root.
            auto *folder = new ElidedLabel(Qt::ElideLeft, row);
            folder->setObjectName(QStringLiteral("folder"));
            folder->setLines(2);
            folder->setFont(Fonts::mono(10));
            setColor(folder, VN::text3);
            texts->addWidget(folder);
            h->addLayout(texts, 1);
            m_destinations->addWidget(row);
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        QWidget *row = m_destinations->itemAt(i)->widget();
        // The children are looked up by the object names given at creation. The results are used
        // without a null test, so a name must be changed in both places.
        auto *box = row->findChild<QCheckBox *>(QStringLiteral("enabled"));
        if (box->isChecked() != rows.at(i).enabled) {
            const QSignalBlocker shown(box);
            box->setChecked(rows.at(i).enabled);
        }
        row->findChild<QLabel *>(QStringLiteral("name"))->setText(rows.at(i).name);
        row->findChild<ElidedLabel *>(QStringLiteral("folder"))->setFullText(rows.at(i).folder);
    }
}

// Compares the ids of the rows with those of the stored list and rebuilds the rows only if they
// differ. Otherwise each row is updated in place, so typing in a row's folder field does not
// destroy that field. The layout may hold nothing but TranscodeSpecRow widgets, as the casts are
// unchecked.
void OffloadOptions::refreshTranscodes()
{
    const Project s = m_model->settings();
    const QList<TranscodeSpec> &specs = s.workflow.extraTranscodes;
    QList<QUuid> shown;
    for (int i = 0; i < m_transcodes->count(); ++i)
        shown.append(static_cast<TranscodeSpecRow *>(m_transcodes->itemAt(i)->widget())->id());
    if (shown != ids(specs)) {
        clear(m_transcodes);
        for (const TranscodeSpec &spec : specs) {
            auto *row = new TranscodeSpecRow(spec, s.looks);
            // Edits are delivered directly: a row sends its spec with the id unchanged, so an edit
            // gives no reason to replace the row that is still emitting.
            connect(row, &TranscodeSpecRow::edited, m_model, &OffloadSheetModel::setTranscode);
            // Removal is deferred: the row asking goes away with the list.
            connect(row, &TranscodeSpecRow::removeRequested, m_model, &OffloadSheetModel::removeTranscode,
                    Qt::QueuedConnection);
            m_transcodes->addWidget(row);
        }
        // New rows have already shown their spec and looks in their constructor.
        return;
    }
    for (int i = 0; i < specs.size(); ++i)
        static_cast<TranscodeSpecRow *>(m_transcodes->itemAt(i)->widget())
            ->showSpec(m_model->transcode(specs.at(i)), s.looks);
}

// The counterpart of refreshTranscodes for reports, with the same rule that the layout holds only
// ReportSpecRow widgets. These rows depend on no looks, so the spec alone is enough to update
// them.
void OffloadOptions::refreshReports()
{
    const QList<ReportSpec> specs = m_model->settings().workflow.extraReports;
    QList<QUuid> shown;
    for (int i = 0; i < m_reports->count(); ++i)
        shown.append(static_cast<ReportSpecRow *>(m_reports->itemAt(i)->widget())->id());
    if (shown != ids(specs)) {
        clear(m_reports);
        for (const ReportSpec &spec : specs) {
            auto *row = new ReportSpecRow(spec);
            connect(row, &ReportSpecRow::edited, m_model, &OffloadSheetModel::setReport);
            // Queued, so that the click has been fully handled before the list changes and clear
            // removes the row that sent it.
            connect(row, &ReportSpecRow::removeRequested, m_model, &OffloadSheetModel::removeReport,
                    Qt::QueuedConnection);
            m_reports->addWidget(row);
        }
        return;
    }
    for (int i = 0; i < specs.size(); ++i)
        static_cast<ReportSpecRow *>(m_reports->itemAt(i)->widget())->showSpec(specs.at(i));
}

} // namespace ravesk
