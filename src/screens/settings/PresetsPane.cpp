/*
 * Builds the presets pane: a list card with one row per shared preset, a card that saves the
 * current production's settings under a name, and a card of instructions. Widgets are made once
 * and left blank, then filled by the two refresh() methods from the store. Clicks go out to
 * PresetsModel, or to the deletion question, and come back as the model's changed signal, which
 * runs the pane's refresh() and through it each row's. A row keeps only its preset's id and looks
 * the preset up again each time, so it must cope with one that is gone.
 */
#include "screens/settings/PresetsPane.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "app/PresetDeletion.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "model/LibraryStore.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/PresetsModel.h"
#include "screens/settings/SettingsPanes.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// The result is a copy, so a caller can go on using it while the library changes. An id that is no
// longer in the library gives nullopt, which callers must check before they read it.
std::optional<WorkflowPreset> presetWithID(const LibraryStore &store, const QUuid &id)
{
    for (const WorkflowPreset &p : store.library().presets)
        if (p.id == id)
            return p;
    return std::nullopt;
}

// The tags of a summary over its naming template.
QWidget *summaryBlock(WrapTags *&tags, ElidedLabel *&templ, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Both labels go back to the caller through the reference parameters and stay empty here; the
    // refresh() of the pane or of the row fills them later.
    tags = new WrapTags({}, w);
    column->addWidget(tags);
    templ = new ElidedLabel(Qt::ElideMiddle, Fonts::mono(10), VN::text3, w);
    column->addWidget(templ);
    return w;
}

// The alpha is set on a local copy, so the shared VN::amber keeps its own opacity for text and
// icons.
QColor syncFill(bool matches)
{
    QColor amber = VN::amber;
    amber.setAlphaF(0.10f);
    return matches ? VN::well : amber;
}

// A numbered step of "Comment ça marche".
QWidget *step(int number, const QString &title, const QString &text, QWidget *parent)
{
    class Number : public QWidget
    {
    public:
        Number(int n, QWidget *parent) : QWidget(parent), m_n(n) { setFixedSize(20, 20); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            Painting::prepare(p);
            p.setPen(Qt::NoPen);
            p.setBrush(VN::sky);
            p.drawEllipse(QRectF(rect()));
            // The pen must be set again before the digit: with the NoPen used for the disc,
            // drawText would draw nothing.
            p.setPen(VN::bg);
            p.setFont(Fonts::mono(11, QFont::Bold));
            p.drawText(rect(), Qt::AlignCenter, QString::number(m_n));
        }

    private:
        int m_n;
    };
    return captionedLine(new Number(number, nullptr), title, text, parent);
}

} // namespace

PresetsPane::PresetsPane(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_store(store), m_model(new PresetsModel(store, this))
{
    m_list = new SettingsCard(QString(), this);
    m_empty = new QWidget(m_list);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(0, 14, 0, 14);
    emptyColumn->setSpacing(8);
    emptyColumn->addWidget(textLabel(QStringLiteral("Aucun préréglage pour l'instant."), 12.5, VN::text, m_empty));
    QLabel *examples = textLabel(QStringLiteral("Exemples : « Fiction · 2 copies + proxys », « Pub · 3 copies MD5 + "
                                                "rapport », « Doc · rapide sans relecture de la carte »."),
                                 11, VN::text3, m_empty);
    examples->setWordWrap(true);
    emptyColumn->addWidget(examples);
    m_list->addWidget(m_empty);
    // Rows get a layout of their own below m_empty, so refresh() can replace them without touching
    // the placeholder. The layout has no parent until addLayout takes it over.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(0);
    m_list->content()->addLayout(m_rowsLayout);

    auto *saveCard = new SettingsCard(QStringLiteral("Enregistrer les réglages actuels"), this);
    auto *saveBody = new QWidget(saveCard);
    auto *saveColumn = new QVBoxLayout(saveBody);
    saveColumn->setContentsMargins(0, 14, 0, 14);
    saveColumn->setSpacing(12);
    saveColumn->addWidget(summaryBlock(m_tags, m_template, saveBody));
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_name = settingsField(QStringLiteral("Nom du préréglage"), Fonts::text(12.5), 30, 6, saveBody);
    m_name->setAccessibleName(QStringLiteral("Nom du préréglage"));
    nameRow->addWidget(m_name, 1);
    m_save = VNButtonStyle{.prominent = true}.button(QStringLiteral("Enregistrer"), saveBody);
    // In a dialog, Return also presses an auto-default button. The name field already calls save()
    // on Return, so the button stays out of it.
    m_save->setAutoDefault(false);
    // The field starts empty and textChanged reports only changes, so the first state has to be
    // set by hand.
    m_save->setEnabled(false);
    nameRow->addWidget(m_save);
    saveColumn->addLayout(nameRow);
    saveCard->addWidget(saveBody);

    auto *how = new SettingsCard(QStringLiteral("Comment ça marche"), this);
    auto *howBody = new QWidget(how);
    auto *howColumn = new QVBoxLayout(howBody);
    howColumn->setContentsMargins(0, 14, 0, 14);
    howColumn->setSpacing(14);
    howColumn->addWidget(step(1, QStringLiteral("Réglez la production"),
                              QStringLiteral("Règles (empreinte, contrôle, copies, arborescence), Activités (relecture, "
                                             "proxys, rapport…) et champs personnalisés."),
                              howBody));
    howColumn->addWidget(step(2, QStringLiteral("Enregistrez"),
                              QStringLiteral("Donnez un nom : le préréglage garde une copie de ces réglages et des "
                                             "champs personnalisés."),
                              howBody));
    howColumn->addWidget(step(3, QStringLiteral("Réutilisez-le partout"),
                              QStringLiteral("Sur n'importe quelle production : « Appliquer » ici le rend permanent pour "
                                             "elle. Dans la fenêtre Déchargement, menu Préréglages, il ne vaut que pour "
                                             "la carte en cours."),
                              howBody));
    auto *note = new QHBoxLayout;
    note->setSpacing(8);
    auto *info = new QLabel(howBody);
    info->setPixmap(Icons::pixmap(QStringLiteral("info.circle"), VN::text3, 12, devicePixelRatioF()));
    note->addWidget(info, 0, Qt::AlignTop);
    QLabel *noteText = textLabel(QStringLiteral("Les destinations ne font pas partie des préréglages : elles changent "
                                                "selon les disques branchés et restent propres à chaque production."),
                                 11, VN::text3, howBody);
    noteText->setWordWrap(true);
    note->addWidget(noteText, 1);
    howColumn->addLayout(note);
    how->addWidget(howBody);

    paneFrame(this,
              {new PaneTitle(QStringLiteral("Préréglages"),
                             QStringLiteral("Des jeux de réglages tout prêts, partagés par toutes les productions : on "
                                            "les crée une fois, on les réutilise partout."),
                             this)},
              {m_list, saveCard}, {how});

    // textChanged also fires when the code changes the text, so the clear() in save() makes the
    // button's state be worked out again; textEdited would miss it.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &t) { m_save->setEnabled(PresetsModel::canSave(t)); });
    connect(m_name, &QLineEdit::returnPressed, this, &PresetsPane::save);
    connect(m_save, &QPushButton::clicked, this, &PresetsPane::save);
    connect(m_model, &PresetsModel::changed, this, &PresetsPane::refresh);
    // Comes last because refresh() writes to the list card, the placeholder, the rows layout and
    // the summary labels, which must all exist by then.
    refresh();
}

// Return in the field arrives here even while the button is disabled, so the model's answer
// decides whether anything was saved. A refused name stays in the field to be corrected.
void PresetsPane::save()
{
    if (m_model->save(m_name->text()))
        m_name->clear();
}

// One question at a time: a second request is dropped while the first is open, and so is one for a
// preset that has left the library. m_question is a QPointer, so it turns null by itself when the
// dialog is destroyed and the next request can pass.
void PresetsPane::askDeletion(const QUuid &presetID)
{
    const std::optional<WorkflowPreset> preset = presetWithID(*m_store, presetID);
    if (!preset || m_question)
        return;
    m_question = confirmPresetDeletion(*m_store, *preset, [] {});
}

// Can run at any time and any number of times: it reads everything from the store again and
// rebuilds the rows only when the list of ids differs.
void PresetsPane::refresh()
{
    const QList<WorkflowPreset> presets = m_store->library().presets;
    m_list->setTitle(PresetsModel::listTitle(presets.size()));
    m_empty->setVisible(presets.isEmpty());
    QList<QUuid> ids;
    for (const WorkflowPreset &p : presets)
        ids.append(p.id);
    // The comparison includes the order. Going from A, B to B, A or to A, B, C rebuilds all rows;
    // renaming A leaves the ids equal, so the same rows stay and only their contents are refreshed
    // below.
    if (ids != m_ids) {
        for (PresetRow *row : std::as_const(m_rows)) {
            // deleteLater() waits for the event loop. Hiding the old row now takes it out of the
            // layout's sizing, so old and new rows don't show together in the meantime.
            row->hide();
            row->deleteLater(); // its own button may be the one being clicked
        }
        m_rows.clear();
        for (const QUuid &id : ids) {
            auto *row = new PresetRow(m_store, m_model, id, this);
            m_rowsLayout->addWidget(row);
            m_rows.append(row);
        }
        m_ids = ids;
    }
    // New rows have no texts yet, so this pass fills them as well as the kept ones. With three
    // rows, index 2 is told it is the last and draws no separator.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->refresh(i == m_rows.size() - 1);

    // The save card previews the production as it stands now, which is what a new preset is made
    // from, not one of the listed presets.
    const Project p = m_store->project();
    m_tags->setTags(PresetsModel::summaryTags(p));
    m_template->setText(p.namingTemplate);
}

// ---- PresetRow --------------------------------------------------------------------------------

PresetRow::PresetRow(LibraryStore *store, PresetsModel *model, const QUuid &presetID, PresetsPane *pane)
    : QWidget(pane), m_store(store), m_id(presetID)
{
    // Only the widgets are made here. The pane calls refresh() on the row after adding it, and the
    // texts appear then.
    auto *column = new QVBoxLayout(this);
    // The separator that paintEvent() draws on the last pixel line falls inside the bottom margin,
    // clear of the content.
    column->setContentsMargins(0, 12, 0, 13);
    column->setSpacing(8);

    // The name beside the buttons, the line under them across the whole
    // row: in a column half the pane wide, beside the button it would be
    // cut to "créé sur …" at once.
    auto *top = new QVBoxLayout;
    top->setSpacing(2);
    auto *header = new QHBoxLayout;
    // Shortened rather than widening the column.
    // In its middle: two presets named alike but for their end stay apart.
    m_name = new ElidedLabel(Qt::ElideMiddle, Fonts::text(13, QFont::DemiBold), VN::text, this);
    // "créé sur <production> · <date>": only the production's name is
    // shortened (the whole line is the tooltip); the date always reads whole.
    m_subtitle = new ElidedLabel(Qt::ElideMiddle, Fonts::text(10.5), VN::text3, this);
    // The callback holds the store and the id rather than a preset, so each fitting uses the
    // preset's current state. If the preset has gone meanwhile, the text is simply cut in its
    // middle. The store must outlive the row.
    m_subtitle->setFit([store, presetID](const QString &text, const QFontMetrics &metrics, int width) {
        const std::optional<WorkflowPreset> preset = presetWithID(*store, presetID);
        return preset ? PresetsModel::subtitle(*preset, metrics, width) : metrics.elidedText(text, Qt::ElideMiddle, width);
    });
    header->addWidget(m_name, 1);
    m_apply = VNButtonStyle{.compact = true}.button(QString(), this);
    m_apply->setAutoDefault(false);
    header->addWidget(m_apply);
    header->addSpacing(6);
    // Deletion goes through the pane and not the model, because the pane holds the one open
    // question that all rows share.
    header->addWidget(iconButton(QStringLiteral("trash"), QStringLiteral("Supprimer le préréglage"),
                                 [pane, presetID] { pane->askDeletion(presetID); }, this));
    top->addLayout(header);
    top->addWidget(m_subtitle);
    column->addLayout(top);
    column->addWidget(summaryBlock(m_tags, m_template, this));

    // refresh() casts m_sync back to RoundedBox, so the object made here must stay of that type.
    // The fill is only a starting value until the first refresh.
    auto *sync = new RoundedBox(6, syncFill(true), VN::clear, this);
    m_sync = sync;
    // The text, then its two buttons on a line of their own: a column
    // half the pane wide has no room for all three side by side.
    auto *syncColumn = new QVBoxLayout(sync);
    syncColumn->setContentsMargins(8, 8, 8, 8);
    syncColumn->setSpacing(8);
    auto *syncRow = new QHBoxLayout;
    syncRow->setSpacing(8);
    m_syncIcon = new QLabel(sync);
    syncRow->addWidget(m_syncIcon, 0, Qt::AlignTop);
    m_syncText = textLabel(QString(), 11, VN::text2, sync, QFont::Medium);
    m_syncText->setWordWrap(true);
    syncRow->addWidget(m_syncText, 1);
    syncColumn->addLayout(syncRow);
    m_syncButtons = new QWidget(sync);
    auto *buttons = new QHBoxLayout(m_syncButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_syncSave = VNButtonStyle{.prominent = true}.button(QStringLiteral("Enregistrer dans le préréglage"), m_syncButtons);
    m_syncRevert = VNButtonStyle{.compact = true}.button(QStringLiteral("Revenir au préréglage"), m_syncButtons);
    for (QPushButton *b : {m_syncSave, m_syncRevert}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    syncColumn->addWidget(m_syncButtons);
    column->addWidget(sync);

    // Reverting is the same call as applying: the preset is written over the production again.
    // Saving goes the other way, from the production into the preset. None of the three updates
    // the row itself; that follows from the model's changed signal.
    connect(m_apply, &QPushButton::clicked, this, [model, presetID] { model->apply(presetID); });
    connect(m_syncRevert, &QPushButton::clicked, this, [model, presetID] { model->apply(presetID); });
    connect(m_syncSave, &QPushButton::clicked, this, [model, presetID] { model->saveInto(presetID); });
}

QString PresetRow::syncText() const
{
    // isVisibleTo() tells whether the line would show if the row's parent did, so the text can be
    // read while the pane is off screen. isVisible() would give an empty string then.
    return m_sync->isVisibleTo(parentWidget()) ? m_syncText->text() : QString();
}

void PresetRow::refresh(bool last)
{
    // The preset may leave the library before the pane drops this row; the row then keeps what it
    // last showed.
    const std::optional<WorkflowPreset> preset = presetWithID(*m_store, m_id);
    if (!preset)
        return;
    m_last = last;
    const Project p = m_store->project();
    m_name->setText(preset->name);
    // The label receives the whole line and shortens it through the fit callback. Fitting the same
    // line to a width of 0 gives its shortest form, whose width becomes the label's minimum.
    m_subtitle->setText(PresetsModel::subtitle(*preset));
    // The row never gets narrower than "créé sur … · <date>".
    m_subtitle->setMinimumWidth(m_subtitle->fontMetrics().horizontalAdvance(
        PresetsModel::subtitle(*preset, m_subtitle->fontMetrics(), 0)));
    // The visible title may be shortened by fitApplyTitle(), so the accessible name carries it in
    // full.
    m_apply->setAccessibleName(PresetsModel::applyTitle(p.name));
    // Must follow the setText() on m_name, whose width it measures. A changed name doesn't have to
    // resize the row, so resizeEvent() alone would not be enough.
    fitApplyTitle();
    m_tags->setTags(PresetsModel::summaryTags(*preset));
    m_template->setText(preset->namingTemplate);
    // No value means there is nothing to say about this preset and the production, and the box is
    // hidden. Otherwise matches picks the fill, icon and text colour, and the two buttons show
    // only on a difference.
    const std::optional<PresetsModel::SyncLine> line = PresetsModel::syncLine(*preset, p);
    m_sync->setVisible(line.has_value());
    if (line) {
        static_cast<RoundedBox *>(m_sync)->setFill(syncFill(line->matches));
        m_syncIcon->setPixmap(Icons::pixmap(line->matches ? QStringLiteral("link") : QStringLiteral("exclamationmark.triangle.fill"),
                                            line->matches ? VN::lime : VN::amber, 12, devicePixelRatioF()));
        m_syncText->setText(line->text);
        QPalette pal = m_syncText->palette();
        pal.setColor(QPalette::WindowText, line->matches ? VN::text2 : VN::amber);
        m_syncText->setPalette(pal);
        m_syncButtons->setVisible(!line->matches);
        m_syncSave->setToolTip(PresetsModel::saveIntoHelp(p.name));
        m_sync->update();
    }
    // The separator depends on m_last, which no child widget repaints, so the row asks for its own
    // repaint.
    update();
}

void PresetRow::fitApplyTitle()
{
    const QString name = m_store->project().name;
    // The margins are worked out as the button's size hint less the width of its text, so a new
    // button needs a real text first.
    if (m_apply->text().isEmpty())
        m_apply->setText(PresetsModel::applyTitle(name));
    const QFontMetrics metrics(m_apply->font());
    // The button's own margins around its text.
    const int margins = m_apply->sizeHint().width() - metrics.horizontalAdvance(m_apply->text());
    // The preset's name comes first: the button takes what the name leaves
    // of the row (the delete button and the spacings aside), at most half
    // of it, and down to "Appliquer à …" (the production in the tooltip).
    const QFontMetrics nameMetrics(m_name->font());
    const int others = 6 + 6 + 28;
    // For example, in a row 400 wide with margins of 24, a name of 200 leaves 400 - 40 - 200 - 24
    // = 136 for the title. A name of 100 would leave 236, but the cap of half the row gives 200 -
    // 24 = 176. A name of 350 leaves a negative number, and the title falls back to least.
    const int left = width() - others - nameMetrics.horizontalAdvance(m_name->text()) - margins;
    // least is also the floor of the upper bound below: std::clamp needs its low bound not to
    // exceed its high one, and in a very narrow row half the width less the margins can be smaller
    // than least, even negative.
    const int least = metrics.horizontalAdvance(PresetsModel::applyTitle(QStringLiteral("…")));
    const QString shown = PresetsModel::applyTitle(name, metrics, std::clamp(left, least, std::max(least, width() / 2 - margins)));
    // Setting a text asks for a new layout, which can resize the row and lead back here. Skipping
    // an equal text ends that round.
    if (shown != m_apply->text())
        m_apply->setText(shown);
    m_apply->setToolTip(PresetsModel::applyTitle(name) + QStringLiteral(" : remplace les règles et activités de "
                                                                         "cette production par celles du préréglage, "
                                                                         "et ajoute ses champs personnalisés"));
}

void PresetRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The share left for the button depends on the row's width, so it is worked out again at each
    // resize.
    fitApplyTitle();
}

void PresetRow::paintEvent(QPaintEvent *)
{
    // The last row has no neighbour below to be set apart from.
    if (m_last)
        return;
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), VN::stroke);
}

} // namespace ravesk
