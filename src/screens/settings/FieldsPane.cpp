/*
 * Builds the settings pane for custom clip fields once, in the constructor, and then keeps it in
 * step with FieldsModel. Edits from the text field, the suggestions, the row buttons and the
 * rename popup go to the model, and its changed signal leads back to refresh(), which rereads the
 * names and updates the widgets. Two lists remember what is on screen, so rows and preview lines
 * are rebuilt just when their names differ, while counts, suggestions and dimming are set on each
 * pass. Rows carry their field name as object name, which links them to counts and to the popup's
 * position.
 */
#include "screens/settings/FieldsPane.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "model/LibraryStore.h"
#include "screens/settings/FieldsModel.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/SettingsPanes.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

namespace {

constexpr int previewNameWidth = 90; // the inspector's name column

// A line of "Où on les retrouve": the symbol, a title and a text.
QWidget *explain(const QString &symbol, const QString &title, const QString &text, QWidget *parent)
{
    // The icon starts without a parent; captionedLine() adopts it. The parent passed here also
    // supplies the pixel ratio at which the symbol is drawn.
    auto *icon = new QLabel;
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(Icons::pixmap(symbol, VN::sky, 13, parent->devicePixelRatioF()));
    return captionedLine(icon, title, text, parent);
}

} // namespace

// The model is created first because the connections and the final refresh() use it. It is a child
// of the pane and goes with it.
FieldsPane::FieldsPane(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_model(new FieldsModel(store, this))
{
    // The field list.
    m_list = new SettingsCard(QString(), this);
    // This label stays in the card for good; refresh() shows it when there are no names and hides
    // it otherwise.
    QLabel *empty = textLabel(QStringLiteral("Aucun champ. Ajoutez-en un ci-dessous ou choisissez une suggestion."), 12,
                              VN::text3, m_list);
    empty->setContentsMargins(0, 14, 0, 14);
    empty->setWordWrap(true);
    m_empty = empty;
    m_list->addWidget(m_empty);
    // The rows get a layout of their own, below the empty text, so they can be replaced without
    // touching the rest of the card.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(0);
    m_list->content()->addLayout(m_rowsLayout);

    // The add card.
    auto *addCard = new SettingsCard(QStringLiteral("Ajouter"), this);
    auto *addBody = new QWidget(addCard);
    auto *addColumn = new QVBoxLayout(addBody);
    addColumn->setContentsMargins(0, 14, 0, 14);
    addColumn->setSpacing(12);
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_name = settingsField(QStringLiteral("Nom du champ"), Fonts::text(12.5), 30, 6, addBody);
    m_name->setAccessibleName(QStringLiteral("Nom du champ"));
    addRow->addWidget(m_name, 1);
    m_add = VNButtonStyle{.prominent = true}.button(QStringLiteral("Ajouter"), addBody);
    // In a dialog, Return can also press an auto-default button. That would run add() a second
    // time, on top of the returnPressed connection below.
    m_add->setAutoDefault(false);
    addRow->addWidget(m_add);
    addColumn->addLayout(addRow);
    addColumn->addWidget(textLabel(QStringLiteral("Suggestions, un clic pour ajouter :"), 11, VN::text3, addBody));
    m_suggestions = new FlowTokens(addBody);
    addColumn->addWidget(m_suggestions);
    addCard->addWidget(addBody);

    // Where the fields show up.
    auto *where = new SettingsCard(QStringLiteral("Où on les retrouve"), this);
    auto *whereBody = new QWidget(where);
    auto *whereColumn = new QVBoxLayout(whereBody);
    whereColumn->setContentsMargins(0, 14, 0, 14);
    whereColumn->setSpacing(14);
    whereColumn->addWidget(explain(QStringLiteral("sidebar.right"), QStringLiteral("Inspecteur"),
                                   QStringLiteral("Onglet Utilisateur : un champ de saisie par nom, sur un clip ou sur "
                                                  "toute une sélection."),
                                   whereBody));
    m_preview = new RoundedBox(8, VN::panel, VN::clear, whereBody);
    m_previewLines = new QVBoxLayout(m_preview);
    m_previewLines->setContentsMargins(10, 10, 10, 10);
    m_previewLines->setSpacing(6);
    // The heading must remain item 0 of this layout: refresh() clears the preview from item 1 on.
    QLabel *heading = textLabel(QStringLiteral("APERÇU · INSPECTEUR"), 9, VN::text3, m_preview, QFont::Bold);
    heading->setFont(Fonts::tracked(heading->font(), 0.6));
    m_previewLines->addWidget(heading);
    // The preview owns this effect. refresh() casts the widget's effect back to this type, so
    // replacing it with another kind would break that cast.
    m_preview->setGraphicsEffect(new QGraphicsOpacityEffect(m_preview));
    whereColumn->addWidget(m_preview);
    whereColumn->addWidget(explain(QStringLiteral("doc.richtext"), QStringLiteral("Rapports"),
                                   QStringLiteral("Ajoutés au commentaire de chaque clip dans le PDF et en colonnes "
                                                  "dans le CSV."),
                                   whereBody));
    whereColumn->addWidget(explain(QStringLiteral("square.and.arrow.up"), QStringLiteral("Exports"),
                                   QStringLiteral("Une colonne par champ dans l'ALE (Avid) et le CSV Resolve."), whereBody));
    whereColumn->addWidget(explain(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Production"),
                                   QStringLiteral("Propres à cette production. Une nouvelle production reprend ceux-ci."),
                                   whereBody));
    where->addWidget(whereBody);

    paneFrame(this,
              {new PaneTitle(QStringLiteral("Champs personnalisés"),
                             QStringLiteral("Des informations à noter pour chaque clip, en plus de séquence, plan, "
                                            "prise et commentaire."),
                             this)},
              {m_list, addCard}, {where});

    // Return works even while the button is disabled, so the decision to accept a text lies with
    // the model's add(), not with the button.
    connect(m_name, &QLineEdit::returnPressed, this, [this] { add(m_name->text()); });
    connect(m_add, &QPushButton::clicked, this, [this] { add(m_name->text()); });
    // canAdd() sees the typed text but not the list, so a name that already exists can leave the
    // button enabled; add() then refuses it.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &t) { m_add->setEnabled(FieldsModel::canAdd(t)); });
    connect(m_suggestions, &FlowTokens::tokenClicked, this, &FieldsPane::add);
    connect(m_model, &FieldsModel::changed, this, &FieldsPane::refresh);
    // The field starts empty and textChanged has not fired yet, so the first state is set by hand.
    m_add->setEnabled(false);
    refresh();
}

// A refused text stays in the field, where it can be corrected.
void FieldsPane::add(const QString &text)
{
    // The typed text goes once a name was added, even from a suggestion.
    if (m_model->add(text))
        m_name->clear();
}

// Can be called at any time after the widgets exist. The order matters: rows are rebuilt before
// their counts are written, since the counts go to the rows in m_rows.
void FieldsPane::refresh()
{
    const QStringList names = m_model->names();
    m_list->setTitle(FieldsModel::listTitle(names.size()));
    m_empty->setVisible(names.isEmpty());
    // The comparison includes order, so going from A, B to B, A rebuilds the rows as well. The row
    // buttons depend on this, because they hold indexes.
    if (names != m_shown) {
        for (SettingRow *row : std::as_const(m_rows)) {
            // Deletion waits for the event loop; hiding takes the old row off the screen and out
            // of the layout's space until then.
            row->hide();
            row->deleteLater(); // its own button may be the one being clicked
        }
        m_rows.clear();
        for (int i = 0; i < names.size(); ++i) {
            const QString name = names.at(i);
            auto *controls = new QWidget;
            auto *buttons = new QHBoxLayout(controls);
            buttons->setContentsMargins(0, 0, 0, 0);
            buttons->setSpacing(4);
            // The captured index stays right because a change in the list replaces the rows. With
            // three names, row 0 cannot go up and row 2 cannot go down; a single row has both
            // arrows disabled.
            IconButton *up = iconButton(QStringLiteral("arrow.up"), QStringLiteral("Monter"),
                                        [this, i] { m_model->move(i, -1); }, controls);
            IconButton *down = iconButton(QStringLiteral("arrow.down"), QStringLiteral("Descendre"),
                                          [this, i] { m_model->move(i, 1); }, controls);
            up->setEnabled(i > 0);
            down->setEnabled(i < names.size() - 1);
            buttons->addWidget(up);
            buttons->addWidget(down);
            // Renaming works by name, not index: the popup stays open after the click and finds
            // its row through the name.
            buttons->addWidget(iconButton(QStringLiteral("pencil"), QStringLiteral("Renommer (les valeurs déjà saisies suivent)"),
                                          [this, name] { openRename(name); }, controls));
            buttons->addWidget(iconButton(QStringLiteral("trash"), QStringLiteral("Retirer le champ (les valeurs restent dans les clips)"),
                                          [this, i] { m_model->remove(i); }, controls));
            auto *row = new SettingRow(name, FieldsModel::detailText(0), controls, i == names.size() - 1);
            row->setObjectName(name);
            m_rowsLayout->addWidget(row);
            m_rows.append(row);
        }
        m_shown = names;
    }
    // Counts are outside the test above: a rename or an edit can alter what clips hold while the
    // rows themselves need no rebuild.
    for (SettingRow *row : std::as_const(m_rows))
        row->setDetail(FieldsModel::detailText(m_model->filled(row->objectName())));

    m_suggestions->setTokens(m_model->suggestionsLeft());

    // The preview has its own comparison because it shows at most four names: adding a fifth
    // rebuilds the rows but leaves the preview alone. The first pass does build it, as
    // m_previewShown is empty while the preview list has at least one entry.
    const QStringList preview = FieldsModel::previewNames(names);
    if (preview != m_previewShown) {
        // Taking item 1 shifts the next one into its place, so the index stays 1 until just the
        // heading is left.
        while (m_previewLines->count() > 1) {
            QLayoutItem *item = m_previewLines->takeAt(1);
            // A preview line is a nested layout whose label and box are children of m_preview.
            // Deleting the layout alone would leave both widgets behind, so they are deleted
            // first. This is done at once rather than later, since previewNames() searches the
            // children and would still find old labels.
            if (QLayout *l = item->layout()) {
                while (QLayoutItem *inner = l->takeAt(0)) {
                    delete inner->widget();
                    delete inner;
                }
            }
            // For a nested layout widget() is null and this deletes nothing; the layout itself
            // goes with the item.
            delete item->widget();
            delete item;
        }
        for (const QString &name : preview) {
            auto *line = new QHBoxLayout;
            line->setSpacing(0);
            // The name column keeps its width: a long name is shortened
            // with "…", the whole name in its tooltip.
            auto *label = new ElidedLabel(Qt::ElideRight, Fonts::text(11), VN::text2, m_preview);
            label->setText(name);
            label->setFixedWidth(previewNameWidth);
            label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // the layout gives it its width
            line->addWidget(label);
            auto *input = new RoundedBox(4, VN::field, VN::strokeStrong, m_preview);
            input->setFixedHeight(20);
            line->addWidget(input, 1);
            m_previewLines->addLayout(line);
        }
        m_previewShown = preview;
    }
    // At half opacity the lines read as samples, since previewNames() supplies stock names for an
    // empty list.
    static_cast<QGraphicsOpacityEffect *>(m_preview->graphicsEffect())->setOpacity(names.isEmpty() ? 0.5 : 1.0);
}

// The search finds the name labels but not the heading, which is a plain QLabel. Order follows
// creation, which in refresh() is the order of the lines.
QList<ElidedLabel *> FieldsPane::previewNames() const
{
    return m_preview->findChildren<ElidedLabel *>();
}

void FieldsPane::openRename(const QString &name)
{
    // One popup serves all fields and is built on first use. It is a child of the pane, not of a
    // row, so it survives the row rebuild that a rename can trigger.
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setStyleSheet(QStringLiteral("QFrame { background: %1; border: 1px solid %2; }")
                                   .arg(VN::panel.name(), VN::strokeStrong.name()));
        auto *row = new QHBoxLayout(m_popup);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(8);
        m_newName = new QLineEdit(m_popup);
        m_newName->setPlaceholderText(QStringLiteral("Nom"));
        m_newName->setFixedWidth(180);
        m_newName->setAccessibleName(QStringLiteral("Nouveau nom"));
        row->addWidget(m_newName);
        QPushButton *rename = VNButtonStyle{.prominent = true}.button(QStringLiteral("Renommer"), m_popup);
        row->addWidget(rename);
        // The old name is read from m_renaming when the user confirms, so the connections made
        // once here work for whichever field was opened last.
        const auto apply = [this] {
            m_model->rename(m_renaming, m_newName->text());
            m_popup->hide(); // a refused rename closes too
        };
        connect(m_newName, &QLineEdit::returnPressed, this, apply);
        connect(rename, &QPushButton::clicked, this, apply);
    }
    m_renaming = name;
    m_newName->setText(name);
    // If no row has this name, the popup hangs below the pane itself.
    QWidget *anchor = this;
    for (SettingRow *row : std::as_const(m_rows))
        if (row->objectName() == name)
            anchor = row->control();
    // The size must be settled before the move, which needs the popup's width to line up the right
    // edges. Four 26 px buttons with 4 px gaps make an anchor of 116; a popup 300 wide then starts
    // at 116 - 300 = -184 from the anchor's left.
    m_popup->adjustSize();
    m_popup->move(anchor->mapToGlobal(QPoint(anchor->width() - m_popup->width(), anchor->height())));
    m_popup->show();
    // Focus is given after show(), and the old name is selected so that typing replaces it.
    m_newName->setFocus();
    m_newName->selectAll();
}

} // namespace ravesk
