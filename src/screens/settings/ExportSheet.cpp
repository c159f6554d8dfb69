/*
 * Builds the export sheet: formats and clip choices on the left, a preview, notices and the export
 * button on the right. A control only writes its choice to the model; the model answers with
 * changed(), and refresh() then sets the controls, texts and preview from it. The outcome of an
 * export comes separately, through statusChanged() and showStatus(). Signals of the controls are
 * blocked while the model's values are shown, so that showing them is not taken for a new choice.
 */
#include "screens/settings/ExportSheet.h"

#include "app/AppEnvironment.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "app/ScreenHosts.h"
#include "ui/SectionLabel.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNCheckBox.h"
#include "screens/offload/OffloadParts.h"
#include "screens/settings/ExportSheetModel.h"
#include "screens/settings/WrittenStatus.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

using OffloadParts::text;

namespace {

// One format of the list: its title over its description, the whole row
// clickable; the chosen one on VN::selectBg outlined in VN::select.
class FormatRow : public QAbstractButton
{
public:
    FormatRow(const QString &title, const QString &description, QWidget *parent) : QAbstractButton(parent)
    {
        // One format among several: screen readers hear a radio button,
        // the arrows choose the next one and the list is one Tab stop.
        setCheckable(true);
        // Qt groups auto-exclusive buttons by their parent, so the format rows must all be
        // children of the same widget. The check boxes placed beside them are not auto-exclusive
        // and stay independent.
        setAutoExclusive(true);
        setAccessibleName(title);
        setAccessibleDescription(description);
        setCursor(Qt::PointingHandCursor);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(7, 7, 7, 7);
        v->setSpacing(2);
        m_title = OffloadParts::text(title, 12, VN::text, QFont::Normal, false, this);
        v->addWidget(m_title);
        QLabel *detail = OffloadParts::text(description, 10, VN::text3, QFont::Normal, false, this);
        detail->setWordWrap(true);
        v->addWidget(detail);
        // The labels cover most of the row and would receive the clicks; this lets them through to
        // the button.
        for (QLabel *l : std::initializer_list<QLabel *>{m_title, detail})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void setChosen(bool chosen)
    {
        // The model's choice shown: nothing to act on.
        const QSignalBlocker shown(this);
        // Qt does not untick the ticked button of an exclusive group. A former choice met first by
        // refresh() therefore stays ticked until the new row's setChecked(true) releases it; its
        // toggled(false) goes out then, and the sheet ignores it.
        setChecked(chosen);
        // Uses the argument, not isChecked(), which may still be true for a row about to be
        // released.
        m_title->setFont(Fonts::text(12, chosen ? QFont::DemiBold : QFont::Normal));
        update();
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    // The description wraps, so the height depends on the width the row is given; the layout works
    // it out.
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        // Inset by half a pixel: a row 300 wide is boxed from 0.5 to 299.5, which keeps a
        // one-pixel outline from being cut at the edge.
        Painting::roundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, isChecked() ? VN::selectBg : VN::card,
                             isChecked() ? VN::select : VN::clear);
    }

private:
    QLabel *m_title;
};

} // namespace

QWidget *ExportSheet::make(const ShellContext &context, QWidget *parent)
{
    // Made without a parent, as the sheet's constructor adopts it. The store, navigation and log
    // are passed as pointers to the environment's own objects, which must outlive the sheet.
    auto *model = new ExportSheetModel(&context.env.store(), &context.env.nav(), &context.env.log());
    return new ExportSheet(model, parent);
}

ExportSheet::ExportSheet(ExportSheetModel *model, QWidget *parent)
    : SheetFrame(QStringLiteral("Exporter les métadonnées"), sheetWidth, parent), m_model(model)
{
    // The sheet takes over the model it is given, and the model is destroyed with it.
    m_model->setParent(this);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto *left = new QWidget(content);
    left->setFixedWidth(300);
    left->setFont(Fonts::text(12));
    auto *lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(6);
    lv->addWidget(new SectionLabel(QStringLiteral("Format"), left));
    for (ExportFormat f : allExportFormats()) {
        auto *r = new FormatRow(ExportSheetModel::title(f), ExportSheetModel::description(f), left);
        // Whatever ticks the row (a click, the arrows, a screen reader's
        // toggle) chooses its format.
        connect(r, &QAbstractButton::toggled, this, [this, f](bool on) {
            // The row that loses its tick emits toggled(false); acting on it too would choose the
            // format being left.
            if (on)
                m_model->setFormat(f);
        });
        // refresh() casts the entries back to FormatRow without a check, so nothing else may be
        // put in this map.
        m_rows.insert(f, r);
        lv->addWidget(r);
    }
    auto *clipsLabel = new SectionLabel(QStringLiteral("Clips"), left);
    clipsLabel->setContentsMargins(0, 6, 0, 0);
    lv->addWidget(clipsLabel);
    // Has no text yet: its label, like that of the day box, comes from the model in refresh().
    m_selection = new VNCheckBox(QString(), left);
    connect(m_selection, &QCheckBox::toggled, this, [this](bool on) { m_model->setUseSelection(on); });
    lv->addWidget(m_selection);
    m_day = new VNCheckBox(QString(), left);
    connect(m_day, &QCheckBox::toggled, this, [this](bool on) { m_model->setWholeDay(on); });
    lv->addWidget(m_day);
    m_circled = new VNCheckBox(QStringLiteral("Prises cerclées uniquement"), left);
    connect(m_circled, &QCheckBox::toggled, this, [this](bool on) { m_model->setOnlyCircled(on); });
    lv->addWidget(m_circled);
    // What goes out, in words: the file name proposed follows it.
    m_scope = OffloadParts::text(QString(), 11, VN::text2, QFont::Normal, false, left);
    m_scope->setWordWrap(true);
    m_scope->setAccessibleName(QStringLiteral("Clips exportés"));
    lv->addWidget(m_scope);
    lv->addStretch(1);
    row->addWidget(left, 0, Qt::AlignTop);

    auto *right = new QWidget(content);
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(6);
    m_header = new SectionLabel(QString(), right);
    rv->addWidget(m_header);
    auto *well = new OffloadParts::Box(VN::well, right);
    well->setRadius(6);
    well->setFixedHeight(previewHeight);
    auto *wl = new QVBoxLayout(well);
    wl->setContentsMargins(0, 0, 0, 0);
    m_preview = new QPlainTextEdit(well);
    m_preview->setReadOnly(true);
    // Set after setReadOnly(), which resets these flags; the keyboard flag lets the text be
    // selected without a mouse.
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lines keep their full length and scroll sideways, so a line of the preview is a line of the
    // text.
    m_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_preview->setFrameShape(QFrame::NoFrame);
    m_preview->setFont(Fonts::mono(10));
    m_preview->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_preview->document()->setDocumentMargin(8);
    m_preview->setAccessibleName(QStringLiteral("Aperçu"));
    // Tab moves on to the next control instead of being held by the text field.
    m_preview->setTabChangesFocus(true);
    OffloadParts::setColor(m_preview, VN::text2);
    wl->addWidget(m_preview);
    DarkStyle::showFocus(well, m_preview);
    rv->addWidget(well);
    // The clips the format cannot link to a verified copy, by name.
    m_unlinked = OffloadParts::text(QString(), 11, VN::amber, QFont::Normal, false, right);
    m_unlinked->setWordWrap(true);
    m_unlinked->setAccessibleName(QStringLiteral("Clips sans copie"));
    m_unlinked->hide();
    rv->addWidget(m_unlinked);
    // The clips written one frame long, their duration unknown.
    m_noDuration = OffloadParts::text(QString(), 11, VN::amber, QFont::Normal, false, right);
    m_noDuration->setWordWrap(true);
    m_noDuration->setAccessibleName(QStringLiteral("Clips sans durée"));
    m_noDuration->hide();
    rv->addWidget(m_noDuration);

    auto *status = new QWidget(right);
    status->setFont(Fonts::text(12));
    auto *sh = new QHBoxLayout(status);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(8);
    m_status = new WrittenStatus(status);
    connect(m_status, &WrittenStatus::revealRequested, this, [this] { m_model->revealWritten(); });
    sh->addWidget(m_status, 1);
    m_export = VNButtonStyle{.prominent = true}.button(QStringLiteral("Exporter…"), status);
    // In a dialog, Enter then starts the export.
    m_export->setDefault(true);
    connect(m_export, &QPushButton::clicked, this, [this] { m_model->exportItems(); });
    sh->addWidget(m_export);
    rv->addWidget(status);
    row->addWidget(right, 1, Qt::AlignTop);
    setContent(content);
    // An auto-default button takes over as default while it has the focus; without this, Enter
    // could close the sheet instead of exporting.
    closeButton()->setAutoDefault(false);

    connect(m_model, &ExportSheetModel::changed, this, &ExportSheet::refresh);
    connect(m_model, &ExportSheetModel::statusChanged, this, &ExportSheet::showStatus);
    // The signals tell only of later changes, so the model's present state is shown once by hand.
    refresh();
    showStatus();
}

void ExportSheet::refresh()
{
    const ExportFormat chosen = m_model->format();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        static_cast<FormatRow *>(it.value())->setChosen(it.key() == chosen);
    {
        // Held for the block: setChecked() would otherwise call setUseSelection() with the model's
        // own value. The two boxes below are held for the same reason.
        const QSignalBlocker hold(m_selection);
        m_selection->setText(m_model->selectionLabel());
        m_selection->setChecked(m_model->useSelection());
    }
    // The whole day takes precedence: the selection box still shows its state but cannot be
    // changed until the day is unticked.
    m_selection->setEnabled(!m_model->wholeDay());
    {
        const QSignalBlocker hold(m_day);
        m_day->setText(m_model->dayLabel());
        m_day->setChecked(m_model->wholeDay());
        // An empty label means there is no day to offer, and the box is hidden.
        m_day->setVisible(!m_model->dayLabel().isEmpty());
    }
    {
        const QSignalBlocker hold(m_circled);
        m_circled->setChecked(m_model->onlyCircled());
    }
    m_scope->setText(m_model->scopeText());
    m_scope->setAccessibleDescription(m_model->scopeText());
    m_header->setText(m_model->previewHeader());
    m_unlinked->setText(m_model->unlinkedNotice());
    // An empty notice hides its label, so the layout leaves no gap for it.
    m_unlinked->setVisible(!m_model->unlinkedNotice().isEmpty());
    m_noDuration->setText(m_model->durationNotice());
    m_noDuration->setVisible(!m_model->durationNotice().isEmpty());
    // setPlainText() drops the selection and scrolls back to the top, so an unchanged preview is
    // left alone.
    if (m_preview->toPlainText() != m_model->previewText())
        m_preview->setPlainText(m_model->previewText());
    m_export->setEnabled(m_model->canExport());
}

void ExportSheet::showStatus()
{
    m_status->setOutcome(m_model->error(), m_model->written().size());
    // Asked again here because statusChanged() may come without changed(), and refresh() would not
    // run to update the button.
    m_export->setEnabled(m_model->canExport());
}

} // namespace ravesk
