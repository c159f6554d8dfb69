/*
 * Builds the scrolling page of settings that belong to this workstation and ties it to a
 * StationSettingsModel. Controls send each user change to the model at once; there is no save
 * step. The model's changed signal runs refresh(), which copies the values back into the controls
 * with their signals held, so that the two directions do not feed each other. The constructor
 * creates all the controls before its own first call to refresh().
 */
#include "screens/settings/SettingsView.h"

#include "ui/AccessibleControls.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Panels.h"
#include "app/ScreenHosts.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNCheckBox.h"
#include "platform/Preferences.h"
#include "screens/offload/OffloadParts.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/StationSettingsModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ravesk {

using OffloadParts::text;

// Makes the page with its own model over the shared preferences. Ownership forms a chain: the
// scroll area takes the view in setWidget, and the view takes the model in its constructor, so
// deleting the returned widget frees all three.
QWidget *SettingsView::make(const ShellContext &, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to its controls; it follows
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the view follow the width of the viewport, which the wrapped hints and the two panels
    // need; otherwise it would keep its own size.
    scroll->setWidgetResizable(true);
    OffloadParts::fillBackground(scroll->viewport(), VN::bg);
    auto *view = new SettingsView(new StationSettingsModel(Preferences::shared()));
    scroll->setWidget(view);
    return scroll;
}

SettingsView::SettingsView(StationSettingsModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // The view takes ownership, so the model must be on the heap and must not be shared with
    // another view that could outlive this one.
    m_model->setParent(this);
    setAccessibleName(QStringLiteral("Réglages du poste"));
    OffloadParts::fillBackground(this, VN::bg);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(19, 19, 19, 19);
    v->setSpacing(15);
    v->addWidget(new DetailHeader(QStringLiteral("Réglages du poste"),
                                  QStringLiteral("Propres à ce poste, quel que soit le projet."), nullptr, this));

    auto *panels = new QHBoxLayout;
    panels->setSpacing(15);

    // Copie.
    auto *copy = new Panel(QStringLiteral("Copie"), this);
    auto *cl = copy->contentLayout();
    auto *bufferRow = new QHBoxLayout;
    QLabel *bufferLabel = text(QStringLiteral("Taille des blocs"), 12, VN::text, QFont::Normal, false, copy);
    bufferRow->addWidget(bufferLabel);
    bufferRow->addStretch(1);
    m_buffer = new QComboBox(copy);
    m_buffer->setFixedWidth(110);
    AccessibleControls::namePicker(m_buffer, QStringLiteral("Taille des blocs"), bufferLabel);
    // The size in megabytes is stored as item data and the label is for display only. Both the
    // handler and refresh() go through the data, so the choices can be reordered without touching
    // either.
    for (int mb : StationSettingsModel::bufferChoices())
        m_buffer->addItem(StationSettingsModel::bufferLabel(mb), mb);
    // activated reports user choices only, so an index set by refresh() is not stored again.
    connect(m_buffer, &QComboBox::activated, this,
            [this](int index) { m_model->setBufferMB(m_buffer->itemData(index).toInt()); });
    bufferRow->addWidget(m_buffer);
    cl->addLayout(bufferRow);
    auto *hint = text(QStringLiteral("8 Mo convient aux SSD et aux lecteurs CFexpress. Montez à 32 Mo pour des RAID "
                                     "rapides."),
                      10, VN::text3, QFont::Normal, false, copy);
    hint->setWordWrap(true);
    cl->addWidget(hint);
    m_eject = new VNCheckBox(QStringLiteral("Éjecter la carte dès qu'elle est prête à formater"), copy);
    // toggled also fires when the program calls setChecked, for this box and the two below;
    // refresh() has to block it.
    connect(m_eject, &QCheckBox::toggled, this, [this](bool on) { m_model->setEjectAfter(on); });
    cl->addWidget(m_eject);
    m_sounds = new VNCheckBox(QStringLiteral("Son de fin (Glass = sûre, Basso = à revoir)"), copy);
    connect(m_sounds, &QCheckBox::toggled, this, [this](bool on) { m_model->setSounds(on); });
    cl->addWidget(m_sounds);
    m_thumbnails = new VNCheckBox(QStringLiteral("Fabriquer les vignettes après déchargement"), copy);
    connect(m_thumbnails, &QCheckBox::toggled, this, [this](bool on) { m_model->setThumbnails(on); });
    cl->addWidget(m_thumbnails);
    cl->addStretch(1);
    panels->addWidget(copy, 1);

    // Fichiers ignorés.
    auto *ignored = new Panel(QStringLiteral("Fichiers ignorés"), this);
    auto *il = ignored->contentLayout();
    // The box draws the background, outline and focus for the editor inside it, which is why the
    // editor has no frame and a transparent background.
    auto *editorBox = new OffloadParts::Box(VN::field, ignored);
    editorBox->setOutline(VN::stroke, 8);
    editorBox->setFixedHeight(190);
    auto *el = new QVBoxLayout(editorBox);
    el->setContentsMargins(8, 8, 8, 8);
    m_ignore = new QPlainTextEdit(editorBox);
    m_ignore->setFrameShape(QFrame::NoFrame);
    m_ignore->setFont(Fonts::mono(10));
    m_ignore->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_ignore->setAccessibleName(QStringLiteral("Fichiers ignorés"));
    // Patterns, one a line: Tab goes on to the next control.
    m_ignore->setTabChangesFocus(true);
    OffloadParts::setColor(m_ignore, VN::text);
    // Runs at each keystroke, and for text set by the program too unless signals are blocked, as
    // refresh() does.
    connect(m_ignore, &QPlainTextEdit::textChanged, this, [this] { m_model->setIgnoreText(m_ignore->toPlainText()); });
    el->addWidget(m_ignore);
    DarkStyle::showFocus(editorBox, m_ignore);
    il->addWidget(editorBox);
    auto *ignoreRow = new QHBoxLayout;
    auto *ignoreHint = text(QStringLiteral("Un motif par ligne (* et ? acceptés). Inscrits dans chaque MHL."), 10, VN::text3,
                            QFont::Normal, false, ignored);
    ignoreHint->setWordWrap(true);
    ignoreRow->addWidget(ignoreHint, 1);
    m_defaults = VNButtonStyle{.compact = true}.button(QStringLiteral("Par défaut"), ignored);
    // The handler changes the model only; refresh() is what puts the model's patterns into the
    // editor.
    connect(m_defaults, &QPushButton::clicked, this, [this] { m_model->restoreDefaultIgnore(); });
    ignoreRow->addWidget(m_defaults);
    il->addLayout(ignoreRow);
    panels->addWidget(ignored, 1);
    v->addLayout(panels);

    // Rapports.
    auto *reports = new Panel(QStringLiteral("Rapports"), this);
    auto *rl = new QHBoxLayout;
    // Elided on the left, so a long path loses its beginning and keeps the name of the final
    // folder in view.
    m_folder = new ElidedLabel(Qt::ElideLeft, Fonts::mono(10), VN::text2, reports);
    rl->addWidget(m_folder, 1);
    m_change = VNButtonStyle{.compact = true}.button(QStringLiteral("Changer…"), reports);
    connect(m_change, &QPushButton::clicked, this, [this] { m_model->chooseReportsFolder(); });
    rl->addWidget(m_change);
    reports->contentLayout()->addLayout(rl);
    v->addWidget(reports);
    v->addStretch(1);

    // Connected once all the controls exist, since refresh() uses every one of them.
    connect(m_model, &StationSettingsModel::changed, this, &SettingsView::refresh);
    refresh();
}

void SettingsView::refresh()
{
    {
        // Held only to the end of this block, which covers the one change made to the picker.
        const QSignalBlocker hold(m_buffer);
        // May hold no value. That case and a size that findData does not find both end at index
        // -1.
        const std::optional<int> mb = m_model->bufferMB();
        // A stored size outside the choices shows none until one is picked.
        m_buffer->setCurrentIndex(mb ? m_buffer->findData(*mb) : -1);
    }
    // Sets a box without emitting toggled, which would send the value just read back to the model.
    const auto check = [](QCheckBox *box, bool on) {
        const QSignalBlocker hold(box);
        box->setChecked(on);
    };
    check(m_eject, m_model->ejectAfter());
    check(m_sounds, m_model->sounds());
    check(m_thumbnails, m_model->thumbnails());
    // The text being typed is never replaced by its own echo.
    const QString patterns = m_model->ignoreText();
    // setPlainText also resets the cursor and the undo history, so it is kept for real
    // differences, such as the default patterns being restored.
    if (m_ignore->toPlainText() != patterns) {
        const QSignalBlocker hold(m_ignore);
        m_ignore->setPlainText(patterns);
    }
    m_folder->setText(m_model->reportsFolder());
    // The label may cut the path, so the tooltip and the accessible name carry it in full.
    m_folder->setToolTip(m_model->reportsFolder());
    m_folder->setAccessibleName(m_model->reportsFolder());
}

} // namespace ravesk
