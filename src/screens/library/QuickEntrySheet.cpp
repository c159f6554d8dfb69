/*
 * Builds the quick entry dialog and ties its controls to a QuickEntry that holds the values and
 * the rules. An edit is copied into m_entry and followed by refresh(), which recomputes the count,
 * the preview and the apply button from it. Changes of the library, the selection or the scope
 * lead to the same refresh(). Only apply() writes to the store, and it then closes the dialog.
 */
#include "screens/library/QuickEntrySheet.h"

#include "app/AppEnvironment.h"
#include "ui/Fonts.h"
#include "app/ScreenHosts.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNCheckBox.h"
#include "ui/VNField.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/offload/OffloadParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace ravesk {

using namespace OffloadParts;

// The controls are filled from m_entry before their signals are connected, so building the sheet
// triggers no refresh; the one at the end, once all the widgets exist, fills the texts left empty
// here.
QuickEntrySheet::QuickEntrySheet(LibraryStore &store, Navigation &nav, QWidget *parent)
    : SheetFrame(QStringLiteral("Saisie rapide"), 520, parent)
    , m_entry(store, nav)
{
    auto *content = new QWidget;
    content->setFont(Fonts::text(12));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_count = text(QString(), 11, VN::text2, QFont::Normal, false, content);
    column->addWidget(m_count);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_scene = new VNField(QStringLiteral("Séquence"), QString(), true, content);
    m_shot = new VNField(QStringLiteral("Plan"), QString(), true, content);
    row->addWidget(m_scene, 1, Qt::AlignBottom);
    row->addWidget(m_shot, 1, Qt::AlignBottom);
    auto *takes = new QVBoxLayout;
    takes->setSpacing(4);
    takes->addWidget(text(QStringLiteral("Première prise"), 11, VN::text2, QFont::Normal, false, content));
    m_start = new QSpinBox(content);
    m_start->setRange(QuickEntry::minTake, QuickEntry::maxTake);
    m_start->setSingleStep(1);
    m_start->setValue(m_entry.startTake);
    m_start->setFont(Fonts::mono(12));
    m_start->setMinimumWidth(36 + 28);
    m_start->setAccessibleName(QStringLiteral("Première prise"));
    takes->addWidget(m_start);
    row->addLayout(takes);
    column->addLayout(row);

    m_increment = new VNCheckBox(QStringLiteral("Incrémenter la prise à chaque clip"), content);
    m_increment->setChecked(m_entry.increment);
    column->addWidget(m_increment);
    m_onlyEmpty = new VNCheckBox(QStringLiteral("Ne remplir que les champs vides"), content);
    m_onlyEmpty->setChecked(m_entry.onlyEmpty);
    column->addWidget(m_onlyEmpty);

    m_preview = text(QString(), 10, VN::text3, QFont::Normal, true, content);
    m_preview->setWordWrap(true);
    // Room for three wrapped lines at most, so long file names cannot push the buttons further
    // down: with a line spacing of 13 px, 13 * 3 + 2 = 41 px.
    m_preview->setMaximumHeight(QFontMetrics(m_preview->font()).lineSpacing() * 3 + 2);
    column->addWidget(m_preview);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = VNButtonStyle{.tint = VN::select}.button(QStringLiteral("Annuler"), content);
    // In a dialog, a focused auto-default button takes over Return. That is turned off here and on
    // the close button, so that Return still goes to the default button, the one that applies.
    m_cancel->setAutoDefault(false);
    m_apply = VNButtonStyle{.prominent = true, .tint = VN::select}.button(QString(), content);
    m_apply->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);
    setContent(content);
    closeButton()->setAutoDefault(false);

    // Each call places its second widget right after its first, so the calls must follow the chain
    // from start to end.
    setTabOrder(m_scene->lineEdit(), m_shot->lineEdit());
    setTabOrder(m_shot->lineEdit(), m_start);
    setTabOrder(m_start, m_increment);
    setTabOrder(m_increment, m_onlyEmpty);
    setTabOrder(m_onlyEmpty, m_cancel);
    setTabOrder(m_cancel, m_apply);
    m_scene->lineEdit()->setFocus();

    connect(m_scene, &VNField::textEdited, this, [this](const QString &value) {
        m_entry.scene = value;
        refresh();
    });
    connect(m_shot, &VNField::textEdited, this, [this](const QString &value) {
        m_entry.shot = value;
        refresh();
    });
    connect(m_start, &QSpinBox::valueChanged, this, [this](int value) {
        m_entry.startTake = value;
        refresh();
    });
    connect(m_increment, &QCheckBox::toggled, this, [this](bool on) {
        m_entry.increment = on;
        refresh();
    });
    connect(m_onlyEmpty, &QCheckBox::toggled, this, [this](bool on) {
        m_entry.onlyEmpty = on;
        refresh();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, &QuickEntrySheet::apply);
    // The clips it would number follow the library and the selection.
    connect(&store, &LibraryStore::clipsChanged, this, &QuickEntrySheet::refresh);
    connect(&store, &LibraryStore::libraryChanged, this, &QuickEntrySheet::refresh);
    connect(&store, &LibraryStore::projectChanged, this, &QuickEntrySheet::refresh);
    // Both the selection and the scope matter: when no selected clip resolves, the entry falls
    // back to the clips of the scope.
    connect(&nav, &Navigation::selectedClipIDsChanged, this, &QuickEntrySheet::refresh);
    connect(&nav, &Navigation::scopeChanged, this, &QuickEntrySheet::refresh);
    refresh();
}

// The sheet comes back as a plain widget, owned by parent when there is one.
QWidget *QuickEntrySheet::make(const ShellContext &context, QWidget *parent)
{
    return new QuickEntrySheet(context.env.store(), context.env.nav(), parent);
}

// Each call on m_entry resolves and sorts the clips again, so nothing shown here can be older than
// this call. The button stays disabled while there is nothing to number.
void QuickEntrySheet::refresh()
{
    m_count->setText(m_entry.countLine());
    m_preview->setText(m_entry.preview());
    m_apply->setText(m_entry.applyTitle());
    m_apply->setEnabled(!m_entry.refs().isEmpty());
}

void QuickEntrySheet::apply()
{
    // Checked again at the press: with no clip to number, nothing is written and the sheet stays
    // open.
    if (m_entry.refs().isEmpty())
        return;
    m_entry.apply();
    accept();
}

} // namespace ravesk
