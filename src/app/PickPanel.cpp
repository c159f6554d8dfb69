/*
 * Builds the picking dialog and turns its gestures into one checked choice. Typing, clicks and
 * keys either move the model to another folder or reach confirm(), and the model's signals bring
 * the folder, the listing and the places back to the widgets. confirm() works out a path, has the
 * model check it, then calls finish() or asks for a second press. Two members carry that exchange:
 * m_checking while an answer is awaited, and m_confirming for the path the user has been warned
 * about. m_chosen is filled just before the dialog is accepted, so callers read it after exec()
 * returns.
 */
#include "app/PickPanel.h"

#include "ui/Fonts.h"
#include "ui/SectionLabel.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNField.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace ravesk {

// The model is a child of the panel. Most widgets start without a parent and get one when their
// layout joins content, while m_empty is placed by hand over the list.
PickPanel::PickPanel(PickPanelModel::Mode mode, const QString &title, const QString &confirm, const QString &folder,
                     const QStringList &extensions, const QString &name, QWidget *parent)
    : SheetFrame(title, panelWidth, parent), m_model(new PickPanelModel(mode, extensions, this)),
      m_path(new VNField(QStringLiteral("Dossier"), QStringLiteral("Chemin d’un dossier"), true)),
      m_up(VNButtonStyle{.compact = true}.button(QStringLiteral("Dossier parent"))), m_places(new QListWidget),
      m_list(new QTreeView), m_empty(new QLabel), m_status(new QLabel),
      m_cancel(VNButtonStyle{}.button(QStringLiteral("Annuler"))),
      m_confirm(VNButtonStyle{.prominent = true, .tint = VN::lime}.button(confirm))
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_up, 0, Qt::AlignBottom);
    m_up->setAutoDefault(false);
    m_up->setToolTip(QStringLiteral("Dossier parent (Retour arrière dans la liste)"));
    column->addLayout(pathRow);

    auto *lists = new QHBoxLayout;
    lists->setSpacing(10);
    auto *placeColumn = new QVBoxLayout;
    placeColumn->setSpacing(4);
    placeColumn->addWidget(new SectionLabel(QStringLiteral("Emplacements")));
    m_places->setAccessibleName(QStringLiteral("Emplacements"));
    m_places->setFixedWidth(220);
    m_places->setFixedHeight(320);
    m_places->setFont(Fonts::text(12));
    placeColumn->addWidget(m_places);
    lists->addLayout(placeColumn);

    auto *listColumn = new QVBoxLayout;
    listColumn->setSpacing(4);
    listColumn->addWidget(new SectionLabel(mode == PickPanelModel::Mode::folder ? QStringLiteral("Dossiers")
                                                                                : QStringLiteral("Contenu")));
    // The model must be set before the header and selection code below: the per-column resize
    // modes need existing columns, and setModel() installs the selection model whose signal is
    // connected further down.
    m_list->setModel(m_model);
    m_list->setAccessibleName(QStringLiteral("Contenu du dossier"));
    // The tree view shows a flat table, so branch marks and expansion are turned off.
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    // The order comes from PickPanelModel::read(), folders first, so header clicks must not
    // rearrange the rows.
    m_list->setSortingEnabled(false);
    m_list->setFont(Fonts::text(12));
    // Only the files mode can return several paths. The other modes rely on at most one selected
    // row, which choiceNow() and selectionChanged() test for.
    m_list->setSelectionMode(mode == PickPanelModel::Mode::files ? QAbstractItemView::ExtendedSelection
                                                                  : QAbstractItemView::SingleSelection);
    m_list->setFixedHeight(320);
    m_list->header()->setStretchLastSection(false);
    // The name column takes the width left over by the three others, which fit their contents.
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    // What the list says when it lists nothing ("…", "ne répond pas"),
    // over its empty body.
    m_empty->setParent(m_list->viewport());
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(Fonts::text(12));
    QPalette ep = m_empty->palette();
    ep.setColor(QPalette::WindowText, VN::text3);
    m_empty->setPalette(ep);
    listColumn->addWidget(m_list);
    lists->addLayout(listColumn, 1);
    column->addLayout(lists);

    // The name field exists only for a save. In the other modes m_name stays null, which is why
    // the code below tests it before each use.
    if (mode == PickPanelModel::Mode::save) {
        m_name = new VNField(QStringLiteral("Nom du fichier"), QStringLiteral("Nom"), false);
        m_name->setText(name);
        column->addWidget(m_name);
        // Another name means another target, so a warning already given no longer counts as
        // consent.
        connect(m_name, &VNField::textEdited, this, [this] { m_confirming.clear(); });
    }
    // The model's filter text is empty when folders are picked, so no line is added for it then.
    if (mode != PickPanelModel::Mode::folder) {
        auto *filter = new QLabel(m_model->filterText());
        filter->setFont(Fonts::text(11));
        QPalette fp = filter->palette();
        fp.setColor(QPalette::WindowText, VN::text2);
        filter->setPalette(fp);
        filter->setAccessibleName(QStringLiteral("Format"));
        column->addWidget(filter);
    }

    m_status->setFont(Fonts::text(11));
    m_status->setWordWrap(true);
    m_status->setAccessibleName(QStringLiteral("État"));
    column->addWidget(m_status);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // No default button: Enter opens in the path field and the list, and
    // chooses in the name field (see eventFilter).
    m_cancel->setAutoDefault(false);
    m_confirm->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    setContent(content);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &PickPanel::confirm);
    connect(m_up, &QPushButton::clicked, m_model, &PickPanelModel::openParent);
    connect(m_path, &VNField::textEdited, this, [this] { m_confirming.clear(); });
    // The key handling lives in eventFilter(), which sees these widgets' keys before they do.
    m_path->lineEdit()->installEventFilter(this);
    m_list->installEventFilter(this);
    if (m_name)
        m_name->lineEdit()->installEventFilter(this);
    connect(m_list, &QTreeView::activated, this, &PickPanel::activate);
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PickPanel::selectionChanged);
    // Activation covers the keyboard and itemClicked a plain click. Both read the path from the
    // item when it is used, since showPlaces() may have rewritten it.
    connect(m_places, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        m_model->open(item->data(Qt::UserRole).toString());
    });
    connect(m_places, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        m_model->open(item->data(Qt::UserRole).toString());
    });
    // These connections must precede refreshPlaces() and open() below, which emit at once;
    // otherwise the panel would miss the first folder, its waiting text and the first places.
    connect(m_model, &PickPanelModel::folderChanged, this, &PickPanel::showFolder);
    connect(m_model, &PickPanelModel::listingChanged, this, &PickPanel::showListing);
    connect(m_model, &PickPanelModel::placesChanged, this, &PickPanel::showPlaces);

    setTabOrder(m_path->lineEdit(), m_up);
    setTabOrder(m_up, m_places);
    setTabOrder(m_places, m_list);
    // The tab chain follows the layout, with the name field between the list and the buttons when
    // there is one.
    QWidget *last = m_list;
    if (m_name) {
        setTabOrder(m_list, m_name->lineEdit());
        last = m_name->lineEdit();
    }
    setTabOrder(last, m_cancel);
    setTabOrder(m_cancel, m_confirm);

    m_model->refreshPlaces();
    m_model->open(folder.isEmpty() ? QDir::homePath() : folder);
    (m_name ? m_name->lineEdit() : m_path->lineEdit())->setFocus();
}

// Runs when the model moves to another folder, before the entries arrive. The field then holds
// exactly the model's folder, which choiceNow() compares it with, and a pending second press is
// dropped because it was for another place.
void PickPanel::showFolder()
{
    m_path->setText(m_model->folder());
    m_confirming.clear();
}

// Runs at least twice for a folder that gets read: once with the waiting text, once with the
// result. An empty text means there are rows to show, so the label hides.
void PickPanel::showListing()
{
    const QString text = m_model->listingText();
    m_empty->setText(text);
    m_empty->setVisible(!text.isEmpty());
    // The label is in no layout, so it takes the viewport's size anew at each change of the
    // listing.
    m_empty->setGeometry(m_list->viewport()->rect());
    m_list->setAccessibleDescription(text);
    m_up->setEnabled(m_model->folder() != QStringLiteral("/"));
}

void PickPanel::showPlaces()
{
    const QList<PickPanelModel::Place> &places = m_model->places();
    // placesChanged comes again with each disk's answer. Items are rebuilt only when their number
    // changes; otherwise they are updated in place, so the current item and the selection survive
    // the arrival of a free-space figure.
    if (m_places->count() != places.size()) {
        m_places->clear();
        for (const PickPanelModel::Place &p : places) {
            // Constructing the item with the list as parent also appends it, and the list then
            // owns it.
            auto *item = new QListWidgetItem(m_places);
            item->setData(Qt::UserRole, p.path);
            item->setToolTip(p.path);
        }
    }
    for (int i = 0; i < places.size(); ++i) {
        QListWidgetItem *item = m_places->item(i);
        item->setText(PickPanelModel::placeText(places.at(i)));
        item->setData(Qt::UserRole, places.at(i).path);
    }
}

void PickPanel::setStatus(const QString &text, bool warning)
{
    m_status->setText(text);
    QPalette p = m_status->palette();
    p.setColor(QPalette::WindowText, warning ? VN::amber : VN::text2);
    m_status->setPalette(p);
}

// Enter or a double click on a row opens a folder, or chooses a file at once. In files mode
// confirm() takes the whole selection, not just this row.
void PickPanel::activate(const QModelIndex &index)
{
    const int row = index.row();
    if (row < 0 || row >= m_model->entries().size())
        return;
    const PickPanelModel::Entry &e = m_model->entries().at(row);
    if (e.folder) {
        // open() empties the entries that e refers to, so e must not be read after this call. The
        // path is computed before the call begins.
        m_model->open(m_model->pathOf(row));
        return;
    }
    if (m_name)
        m_name->setText(e.name);
    confirm();
}

// Any change of selection may change the choice, so the pending second press is dropped in every
// mode, before the part that concerns saves alone.
void PickPanel::selectionChanged()
{
    m_confirming.clear();
    if (!m_name)
        return;
    // A save takes the name of the file picked in the list.
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // Picking a folder leaves the name alone, so a proposed name is kept while the user looks
    // around.
    if (rows.size() == 1 && !m_model->entries().at(rows.first().row()).folder)
        m_name->setText(m_model->entries().at(rows.first().row()).name);
}

// Gives the path the panel stands for now, without asking a disk. Typed text wins over the model's
// folder even if it was never opened with Enter. Saving "Rapport" as pdf with "/tmp/" typed gives
// "/tmp/Rapport.pdf". The files mode gets an empty string, since confirm() reads the selection
// itself.
QString PickPanel::choiceNow() const
{
    const QString typed = m_path->text().trimmed();
    const QString folder = typed.isEmpty() ? m_model->folder() : typed;
    switch (m_model->mode()) {
    case PickPanelModel::Mode::folder: {
        // A folder picked in the list of the folder shown; else the path.
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        // The selected row belongs to the folder listed, so it counts only while the field still
        // shows that folder. With "/a" listed and "b" selected the choice is "/a/b"; once "/c" is
        // typed, it is "/c".
        if (typed == m_model->folder() && rows.size() == 1)
            return m_model->pathOf(rows.first().row());
        return folder;
    }
    case PickPanelModel::Mode::save:
        return PickPanelModel::joined(QDir::cleanPath(folder), m_model->withExtension(m_name->text()));
    case PickPanelModel::Mode::files: break;
    }
    return {};
}

// A path goes through here once when the check finds nothing to ask, and twice when a file would
// be replaced or a folder made.
void PickPanel::confirm()
{
    // A press while an answer is awaited is ignored, so two checks or creations never overlap.
    if (m_checking)
        return;
    if (m_model->mode() == PickPanelModel::Mode::files) {
        // Files come from the list of the folder shown, read on its lane.
        QStringList paths;
        // Selected folders are skipped: one folder and two files selected give two paths, and a
        // folder alone counts as nothing chosen.
        for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
            if (!m_model->entries().at(index.row()).folder)
                paths.append(m_model->pathOf(index.row()));
        if (paths.isEmpty()) {
            setStatus(QStringLiteral("Choisissez un ou plusieurs fichiers dans la liste."), true);
            return;
        }
        finish(paths);
        return;
    }
    // Without this test an empty name would leave the folder itself as the target.
    if (m_model->mode() == PickPanelModel::Mode::save && m_model->withExtension(m_name->text()).isEmpty()) {
        setStatus(QStringLiteral("Donnez un nom au fichier."), true);
        return;
    }
    const QString path = QDir::cleanPath(choiceNow());
    // Consent is tied to the exact path. If the name changed from "a.pdf" to "b.pdf" after the
    // warning, the paths differ and the new one is checked from the start.
    if (path == m_confirming) {
        // Asked a second time: a file replaced, or a folder made.
        if (m_model->mode() == PickPanelModel::Mode::save) {
            finish({path});
            return;
        }
        m_checking = true;
        setStatus(QStringLiteral("…"));
        m_model->makeFolder(path, [this, path](bool made, bool answered) {
            m_checking = false;
            // An unanswered request ends the panel like a success, in line with the check, where a
            // silent disk does not block the choice. Only a refusal that was really received keeps
            // the panel open.
            if (made || !answered)
                finish({path});
            else
                setStatus(QStringLiteral("Le dossier « %1 » n’a pas pu être créé.").arg(QFileInfo(path).fileName()),
                          true);
        });
        return;
    }
    m_checking = true;
    setStatus(QStringLiteral("…"));
    // The path is captured by value, so the verdict applies to what was checked even if the fields
    // have been edited meanwhile.
    m_model->check(path, [this, path](PickPanelModel::Verdict verdict) {
        m_checking = false;
        const QString name = QFileInfo(path).fileName();
        switch (verdict) {
        case PickPanelModel::Verdict::fine:
        case PickPanelModel::Verdict::notAnswering: finish({path}); return;
        case PickPanelModel::Verdict::exists:
            m_confirming = path;
            setStatus(QStringLiteral("« %1 » existe déjà : %2 de nouveau pour le remplacer.")
                          .arg(name, m_confirm->text()),
                      true);
            return;
        case PickPanelModel::Verdict::missing:
            if (m_model->mode() == PickPanelModel::Mode::save) {
                setStatus(QStringLiteral("Le dossier où enregistrer est introuvable."), true);
                return;
            }
            // The check says missing only when the parent folder exists, so one level is to be
            // made. The next press with the same path goes to makeFolder().
            m_confirming = path;
            setStatus(QStringLiteral("Le dossier « %1 » n’existe pas : %2 de nouveau pour le créer.")
                          .arg(name, m_confirm->text()),
                      true);
            return;
        case PickPanelModel::Verdict::notAFolder:
            setStatus(m_model->mode() == PickPanelModel::Mode::save
                          ? QStringLiteral("« %1 » est un dossier.").arg(name)
                          : QStringLiteral("« %1 » n’est pas un dossier.").arg(name),
                      true);
            return;
        case PickPanelModel::Verdict::parentMissing:
            setStatus(QStringLiteral("Dossier introuvable."), true);
            return;
        }
    });
}

// The paths are stored before accept(), because accept() ends the dialog's loop and the caller
// then reads chosen().
void PickPanel::finish(const QStringList &paths)
{
    m_chosen = paths;
    accept();
}

bool PickPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the key's handling here, so neither the field or list nor the dialog
    // acts on it as well. Other keys go on to the base class.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Qt reports the main key as Key_Return and the keypad's as Key_Enter.
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == m_path->lineEdit() && enter) {
            m_model->open(m_path->text());
            return true;
        }
        if (m_name && watched == m_name->lineEdit() && enter) {
            confirm();
            return true;
        }
        if (watched == m_list && key->key() == Qt::Key_Backspace) {
            m_model->openParent();
            return true;
        }
    }
    return SheetFrame::eventFilter(watched, event);
}

} // namespace ravesk
