/*
 * Shows the report form beside a scrolling preview of its pages, and passes what the user does to
 * the model. An edit changes a copy of the options and hands it to the model, whose signals then
 * refill the form and, after a new layout, the preview. The preview reports its page size, scale
 * and visible pages back to the model, which draws those pages and announces them one by one for
 * repainting. Drawing starts at the first showing, once the preview's measurements have been
 * handed over. Refilling the controls must not look like user input, so it relies on blocked
 * signals or on signals that user choices alone emit.
 */
#include "screens/settings/ReportWizard.h"

#include "app/AppEnvironment.h"
#include "app/MessageBoxConfirmation.h"
#include "ui/AccessibleControls.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "app/ScreenHosts.h"
#include "ui/ScreenFit.h"
#include "ui/SectionLabel.h"
#include "ui/SegmentTabs.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNCheckBox.h"
#include "ui/VNField.h"
#include "model/LibraryStore.h"
#include "screens/offload/OffloadParts.h"
#include "screens/settings/ReportWizardModel.h"
#include "screens/settings/WrittenStatus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace ravesk {

using OffloadParts::fillBackground;
using OffloadParts::rule;
using OffloadParts::text;

// ---- PDFPreview ------------------------------------------------------------

class PDFPreview::Column : public QWidget
{
public:
    explicit Column(QWidget *parent) : QWidget(parent) { fillBackground(this, PDFPreview::background()); }

    int pages = 0;
    // A4 portrait in points, used until a document gives a page size of its own.
    QSizeF pageSize{595, 842};
    // Either source may be unset or return a null image. paintEvent() tries shownSource first,
    // then source, then fills the page with white.
    Source source;
    Source shownSource;

    // A page's height at a width: the page scaled to the width less the
    // gaps.
    int pageHeight(int width) const
    {
        // At least 1, so a column narrower than its two gaps still gives a usable size. A width of
        // 740 leaves 716, and an A4 portrait page is then 842 * 716 / 595, rounded up to 1014.
        const int inner = std::max(1, width - 2 * gap);
        return int(std::ceil(pageSize.height() * inner / std::max(1.0, pageSize.width())));
    }
    // The column's height for a width: every page one below the other.
    int heightFor(int width) const { return gap + pages * (pageHeight(width) + gap); }
    // Pages are placed by arithmetic alone, since they share one size. With a height of 1014, page
    // 2 starts at 12 + 2 * 1026 = 2064.
    QRect pageRect(int index) const
    {
        const int h = pageHeight(width());
        return QRect(gap, gap + index * (h + gap), std::max(1, width() - 2 * gap), h);
    }
    // The pages that meet the rows [top, bottom] of the column.
    QPair<int, int> pagesBetween(int top, int bottom) const
    {
        // An empty range, so that loops from first to last do nothing. It also keeps the clamps
        // below from getting an upper bound of -1 under their lower bound of 0.
        if (pages == 0)
            return {0, -1};
        // One page and the gap under it, so a row in that gap counts for the page above. With a
        // stride of 1026, rows 600 to 1299 give 588 / 1026 = 0 and 1287 / 1026 = 1: pages 0 and 1.
        const int stride = pageHeight(width()) + gap;
        const int first = std::clamp((top - gap) / stride, 0, pages - 1);
        // The column can be taller than its pages, and rows below the last one are brought back to
        // it. The lower bound keeps last from falling before first.
        const int last = std::clamp((bottom - gap) / stride, first, pages - 1);
        return {first, last};
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Pages outside the exposed rows are not asked of their sources, which keeps painting a
        // long report cheap.
        const auto [first, last] = pagesBetween(event->rect().top(), event->rect().bottom());
        const qreal ratio = devicePixelRatioF();
        for (int i = first; i <= last; ++i) {
            const QRect target = pageRect(i);
            // Scaled already: copied pixel for pixel.
            const QImage shown = shownSource ? shownSource(i) : QImage();
            // The size test turns away an image scaled for an earlier width or pixel ratio. It
            // uses the same product as shownPageSize(), so the rounding agrees: 716 × 1014 at a
            // ratio of 1.5 is 1074 × 1521 in both. Drawn from its corner alone, the image must
            // carry its device pixel ratio to cover the right area.
            if (!shown.isNull() && shown.size() == target.size() * ratio) {
                p.drawImage(target.topLeft(), shown);
                continue;
            }
            // The full drawing, scaled here on the main thread, stands in until a copy of the
            // right size comes.
            const QImage page = source ? source(i) : QImage();
            if (page.isNull())
                p.fillRect(target, Qt::white);
            else
                p.drawImage(target, page);
        }
    }
};

PDFPreview::PDFPreview(QWidget *parent) : QScrollArea(parent), m_column(new Column(this))
{
    setFrameShape(QFrame::NoFrame);
    // fit() sizes the column itself, from the viewport's width and the page count.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fillBackground(viewport(), background());
    setWidget(m_column);
    setAccessibleName(QStringLiteral("Aperçu du rapport"));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PDFPreview::tellVisible);
}

void PDFPreview::setDocument(int pages, const QSizeF &pageSize)
{
    m_column->pages = std::max(0, pages);
    // A model without a layout gives an empty size; the last page shape is then kept, so the
    // height computation keeps a real proportion.
    if (!pageSize.isEmpty())
        m_column->pageSize = pageSize;
    // The new count and shape must be in the column before this, and the column resized before
    // tellVisible() works out which pages are in view.
    fit();
    // A new document with the same count and shape leaves the geometry as it was, so the repaint
    // is asked for explicitly.
    m_column->update();
    tellVisible();
}

void PDFPreview::setSource(Source source)
{
    m_column->source = std::move(source);
    m_column->update();
}

void PDFPreview::setShownSource(Source source)
{
    m_column->shownSource = std::move(source);
    m_column->update();
}

QSize PDFPreview::shownPageSize() const
{
    // Page 0's rectangle depends on the column's width and the page shape, not on the count, so
    // this holds even before there are pages.
    return m_column->pageRect(0).size() * devicePixelRatioF();
}

void PDFPreview::refreshPage(int index)
{
    // An index outside the current document is ignored; otherwise the repaint is limited to that
    // page's rectangle.
    if (index >= 0 && index < m_column->pages)
        m_column->update(m_column->pageRect(index));
}

int PDFPreview::pageCount() const
{
    return m_column->pages;
}

QPair<int, int> PDFPreview::visiblePages() const
{
    const int top = verticalScrollBar()->value();
    // The scroll bar's value is the column row at the top of the viewport. The bottom row is
    // inclusive, hence the -1, and a viewport without height still counts as one row.
    return m_column->pagesBetween(top, top + std::max(1, viewport()->height()) - 1);
}

void PDFPreview::tellVisible()
{
    // Scrolling within the same pages is not announced. The initial (0, -1) equals the answer for
    // no pages, so an empty preview stays silent.
    const QPair<int, int> now = visiblePages();
    if (now == m_told)
        return;
    // Stored before the signal, so that a slot leading back here compares with the new range.
    m_told = now;
    Q_EMIT visiblePagesChanged(now.first, now.second);
}

double PDFPreview::wantedPixelsPerPoint() const
{
    // Pages are drawn at least as wide as the column shows a portrait page:
    // a landscape page is shrunk to fit, never enlarged.
    // The column's width with its scroll bar, shown or not, so that the bar
    // coming up under a longer report does not ask for another drawing.
    const int inner = std::max(1, width() - verticalScrollBar()->sizeHint().width() - 2 * gap);
    const double scale = double(inner) * devicePixelRatioF() / 595.0;
    // Rounded to eighths, so that a few pixels of width do not ask for new drawings. An inner
    // width of 714 at a pixel ratio of 2 gives 2.4, or 19.2 eighths, hence 2.375. The scale does
    // not go below 0.5.
    return std::max(0.5, std::round(scale * 8) / 8);
}

void PDFPreview::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    fit();
    tellVisible();
    // A change of height alone can bring other pages into view but leaves the drawing scale as it
    // was.
    if (event->oldSize().width() != event->size().width())
        Q_EMIT widthChanged();
}

void PDFPreview::fit()
{
    const int w = viewport()->width();
    // At least as tall as the viewport, so the column also fills the room under a short report.
    m_column->resize(w, std::max(viewport()->height(), m_column->heightFor(w)));
    // Read after the resize, because the page size follows the column's width. m_shownSize starts
    // invalid, so the first fit announces a size.
    if (shownPageSize() != m_shownSize) {
        m_shownSize = shownPageSize();
        Q_EMIT shownPageSizeChanged();
    }
}

// ---- ReportWizard --------------------------------------------------------------

namespace {

// Returns the section's box and points `column` at its layout. The constructor reuses one variable
// for this, so what it adds next lands in the section made last.
QWidget *section(const QString &title, QWidget *parent, QVBoxLayout *&column)
{
    auto *box = new QWidget(parent);
    column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new SectionLabel(title, box));
    return box;
}

QComboBox *picker(const QString &name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    AccessibleControls::namePicker(combo, name);
    combo->setFont(Fonts::text(12));
    return combo;
}

// A picker with its label before it, as a form row.
QWidget *labelled(const QString &label, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(text(label, 12, VN::text, QFont::Normal, false, row));
    h->addWidget(control, 1);
    return row;
}

} // namespace

QWidget *ReportWizard::make(const ShellContext &context, QWidget *parent)
{
    // Made without a parent; the wizard's constructor adopts it. The store and the log are held by
    // pointer and must outlive the wizard.
    auto *model = new ReportWizardModel(&context.env.store(), &context.env.log());
    auto *wizard = new ReportWizard(model, parent);
    // The question before a report is replaced is an alert over the wizard.
    auto *alerts = new MessageBoxConfirmation(wizard);
    // Without a confirmation the model refuses to replace an existing report and sets an error
    // instead.
    model->setConfirmation(alerts);
    return wizard;
}

// Changes one or more options on a copy, then hands over the whole set. The model ignores a set
// equal to its own; otherwise it emits optionsChanged, which runs showOptions() before this
// returns, even while the user is typing.
template<typename F>
void ReportWizard::edit(F change)
{
    ReportOptions options = m_model->options();
    change(options);
    m_model->setOptions(options);
}

ReportWizard::ReportWizard(ReportWizardModel *model, QWidget *parent) : QDialog(parent), m_model(model)
{
    // Ties the model's life to the wizard's, so closing and deleting the dialog also stops the
    // model's work.
    m_model->setParent(this);
    setWindowTitle(QStringLiteral("Rapport"));
    setAccessibleName(QStringLiteral("Rapport"));
    setFixedSize(sheetWidth, sheetHeight);
    fillBackground(this, VN::bg);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    header->setFixedHeight(38);
    fillBackground(header, VN::toolbar);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(14, 0, 14, 0);
    hh->setSpacing(8);
    hh->addWidget(text(QStringLiteral("Rapport"), 13, VN::text, QFont::DemiBold, false, header));
    // Left empty here; showDays() fills it in, as showPreview() does for the page count.
    m_name = text(QString(), 11, VN::text3, QFont::Normal, false, header);
    hh->addWidget(m_name);
    hh->addStretch(1);
    m_pageCount = text(QString(), 11, VN::text2, QFont::Normal, true, header);
    hh->addWidget(m_pageCount);
    v->addWidget(header);
    v->addWidget(rule(VN::hairline, Qt::Horizontal, this));

    // Body.
    auto *body = new QWidget(this);
    ScreenFit::scrollsWhenShort(body);
    auto *bh = new QHBoxLayout(body);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(0);

    auto *formScroll = new QScrollArea(body);
    formScroll->setFixedWidth(formWidth);
    // The keyboard goes to the form's controls; the column follows it.
    formScroll->setFocusPolicy(Qt::NoFocus);
    formScroll->setFrameShape(QFrame::NoFrame);
    formScroll->setWidgetResizable(true);
    formScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fillBackground(formScroll->viewport(), VN::panel);
    auto *form = new QWidget;
    fillBackground(form, VN::panel);
    form->setFont(Fonts::text(12));
    auto *fv = new QVBoxLayout(form);
    fv->setContentsMargins(14, 14, 14, 14);
    fv->setSpacing(14);

    // Contenu.
    QVBoxLayout *col = nullptr;
    fv->addWidget(section(QStringLiteral("Contenu"), form, col));
    // The segments carry the scope as an integer, which the handler below casts back;
    // showOptions() selects by the same value.
    m_scope = new SegmentTabs({{int(ReportScope::day), ReportWizardModel::scopeLabel(ReportScope::day)},
                               {int(ReportScope::project), ReportWizardModel::scopeLabel(ReportScope::project)}},
                              int(ReportScope::day), form);
    connect(m_scope, &SegmentTabs::selectionChanged, this, [this](const QVariant &value) {
        edit([&](ReportOptions &o) { o.scope = ReportScope(value.toInt()); });
    });
    col->addWidget(m_scope, 0, Qt::AlignLeft);
    m_day = picker(QStringLiteral("Jour"), form);
    // activated comes from a choice by the user, not from setCurrentIndex(), so showDays() can set
    // the picker without choosing a day in the model.
    connect(m_day, &QComboBox::activated, this, [this](int index) {
        m_model->setDayID(m_day->itemData(index).toUuid());
    });
    // The row is kept, not just the picker, so that the label is hidden along with it when the
    // scope is the whole production.
    m_dayRow = labelled(QStringLiteral("Jour"), m_day, form);
    col->addWidget(m_dayRow);
    m_circled = new VNCheckBox(QStringLiteral("Prises cerclées uniquement"), form);
    // toggled also fires when the code changes the box, which is why showOptions() blocks signals
    // around setChecked().
    connect(m_circled, &QCheckBox::toggled, this, [this](bool on) { edit([&](ReportOptions &o) { o.onlyCircled = on; }); });
    col->addWidget(m_circled);

    // En-tête.
    fv->addWidget(section(QStringLiteral("En-tête"), form, col));
    m_title = new VNField(QStringLiteral("Titre"), QString(), false, form);
    connect(m_title, &VNField::textEdited, this, [this](const QString &t) { edit([&](ReportOptions &o) { o.title = t; }); });
    col->addWidget(m_title);
    col->addWidget(text(QStringLiteral("Notes"), 11, VN::text2, QFont::Normal, false, form));
    auto *notesBox = new OffloadParts::Box(VN::field, form);
    notesBox->setOutline(VN::strokeStrong, 5);
    notesBox->setFixedHeight(70);
    auto *nl = new QVBoxLayout(notesBox);
    nl->setContentsMargins(4, 4, 4, 4);
    m_notes = new QPlainTextEdit(notesBox);
    m_notes->setFrameShape(QFrame::NoFrame);
    // Tab goes on to the next control, as in the comment field: the keyboard
    // never stays caught in the notes.
    m_notes->setTabChangesFocus(true);
    m_notes->setFont(Fonts::text(12));
    m_notes->setAccessibleName(QStringLiteral("Notes"));
    // The editor paints no background of its own, here and in the style sheet, so the colour and
    // outline of notesBox show through.
    m_notes->viewport()->setAutoFillBackground(false);
    m_notes->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    OffloadParts::setColor(m_notes, VN::text);
    // Sent for changes made by code too; showOptions() blocks it when it puts text in.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = m_notes->toPlainText();
        edit([&](ReportOptions &o) { o.notes = t; });
    });
    nl->addWidget(m_notes);
    DarkStyle::showFocus(notesBox, m_notes);
    col->addWidget(notesBox);

    // Colonnes et détails.
    fv->addWidget(section(QStringLiteral("Colonnes et détails"), form, col));
    // Ties a check box to one bool of ReportOptions through a member pointer. `col` is captured by
    // reference, so a box goes into whichever section is current when the helper is called. The
    // connection copies `field`, because it outlives the call.
    auto toggle = [&](const QString &label, bool ReportOptions::*field) {
        QCheckBox *box = new VNCheckBox(label, form);
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) { edit([&](ReportOptions &o) { o.*field = on; }); });
        col->addWidget(box);
        return box;
    };
    m_thumbnails = toggle(QStringLiteral("Vignettes"), &ReportOptions::thumbnails);
    m_checksums = toggle(QStringLiteral("Empreintes des clips"), &ReportOptions::checksums);
    m_userFields = toggle(QStringLiteral("Séquence, plan, prise, note"), &ReportOptions::userFields);
    m_looks = toggle(QStringLiteral("Looks"), &ReportOptions::looks);
    m_fileList = toggle(QStringLiteral("Liste complète des fichiers"), &ReportOptions::fileList);

    // Sortie.
    fv->addWidget(section(QStringLiteral("Sortie"), form, col));
    m_format = picker(QStringLiteral("Format"), form);
    // The format is stored as item data, so the handler and showOptions() do not depend on the
    // order of the items.
    for (ReportFormat f : {ReportFormat::pdf, ReportFormat::html, ReportFormat::csv, ReportFormat::all})
        m_format->addItem(ReportWizardModel::formatLabel(f), int(f));
    connect(m_format, &QComboBox::activated, this, [this](int index) {
        const auto f = ReportFormat(m_format->itemData(index).toInt());
        edit([&](ReportOptions &o) { o.format = f; });
    });
    col->addWidget(labelled(QStringLiteral("Format"), m_format, form));
    m_page = picker(QStringLiteral("Page"), form);
    // The item data is the value of `landscape` itself: true for the first item, false for the
    // second.
    m_page->addItem(QStringLiteral("A4 paysage"), true);
    m_page->addItem(QStringLiteral("A4 portrait"), false);
    connect(m_page, &QComboBox::activated, this, [this](int index) {
        const bool landscape = m_page->itemData(index).toBool();
        edit([&](ReportOptions &o) { o.landscape = landscape; });
    });
    col->addWidget(labelled(QStringLiteral("Page"), m_page, form));
    // `col` is now the output section, so this box lands there and not beside the earlier ones.
    m_openAfter = toggle(QStringLiteral("Ouvrir après l'export"), &ReportOptions::openAfter);
    // "Dossier : <path>" on at most two lines, parted between words or
    // folders, cut at its head when longer: the end of the path shows.
    auto *folder = new OffloadParts::ElidedLabel(Qt::ElideLeft, form);
    folder->setFont(Fonts::mono(10));
    OffloadParts::setColor(folder, VN::text3);
    folder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    folder->setLines(2);
    // Kept as a plain QLabel pointer; showFolder() casts it back, so the object put here must
    // remain an ElidedLabel.
    m_folder = folder;
    col->addWidget(m_folder);

    // Takes up the spare height, so a short form stays at the top.
    fv->addStretch(1);
    // The form was made without a parent; the scroll area takes ownership here, once the layout is
    // filled.
    formScroll->setWidget(form);
    bh->addWidget(formScroll);
    bh->addWidget(rule(VN::hairline, Qt::Vertical, body));

    auto *previewArea = new QWidget(body);
    fillBackground(previewArea, PDFPreview::background());
    auto *pl = new QGridLayout(previewArea);
    pl->setContentsMargins(0, 0, 0, 0);
    m_preview = new PDFPreview(previewArea);
    // Taken by the keyboard to scroll the pages.
    DarkStyle::showFocus(m_preview);
    pl->addWidget(m_preview, 0, 0);
    m_noDay = text(QStringLiteral("Aucun jour de tournage : rien à mettre dans le rapport."), 12, VN::text3,
                   QFont::Normal, false, previewArea);
    // Shares the preview's grid cell. Created after it under the same parent, the text is stacked
    // over the empty pages.
    pl->addWidget(m_noDay, 0, 0, Qt::AlignCenter);
    bh->addWidget(previewArea, 1);
    v->addWidget(body, 1);
    v->addWidget(rule(VN::hairline, Qt::Horizontal, this));

    // Footer.
    auto *footer = new QWidget(this);
    footer->setFixedHeight(46);
    fillBackground(footer, VN::toolbar);
    footer->setFont(Fonts::text(12));
    auto *fh = new QHBoxLayout(footer);
    fh->setContentsMargins(14, 0, 14, 0);
    fh->setSpacing(10);
    m_status = new WrittenStatus(footer);
    connect(m_status, &WrittenStatus::revealRequested, this, [this] { m_model->revealExported(); });
    // The status takes the room the buttons leave, and shortens its text to it.
    fh->addWidget(m_status, 1);
    auto *save = VNButtonStyle{}.button(QStringLiteral("Enregistrer comme réglage du workflow"), footer);
    save->setToolTip(QStringLiteral("Utilisé par l'activité Rapport en fin de déchargement"));
    // Buttons in a QDialog are auto-default otherwise, and one with the focus would take Enter
    // away from the export button.
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, [this] { m_model->saveAsWorkflowSetting(); });
    fh->addWidget(save);
    auto *close = VNButtonStyle{}.button(QStringLiteral("Fermer"), footer);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    fh->addWidget(close);
    m_export = VNButtonStyle{.prominent = true}.button(QStringLiteral("Exporter"), footer);
    m_export->setDefault(true);
    connect(m_export, &QPushButton::clicked, this, [this] { m_model->exportReports(); });
    fh->addWidget(m_export);
    v->addWidget(footer);

    connect(m_model, &ReportWizardModel::optionsChanged, this, &ReportWizard::showOptions);
    connect(m_model, &ReportWizardModel::dayChanged, this, &ReportWizard::showDays);
    // The project's name and days may have changed, and with them whether there is anything to
    // preview or export.
    connect(m_model, &ReportWizardModel::projectChanged, this, [this] {
        showDays();
        showPreview();
    });
    connect(m_model, &ReportWizardModel::previewChanged, this, &ReportWizard::showPreview);
    // The preview pulls images from the model while painting, so a page is fetched at its latest
    // state and the preview keeps no copy.
    m_preview->setSource([model = m_model](int index) { return model->page(index); });
    m_preview->setShownSource([model = m_model](int index) { return model->shownPage(index); });
    connect(m_preview, &PDFPreview::shownPageSizeChanged, this,
            [this] { m_model->setShownSize(m_preview->shownPageSize(), m_preview->devicePixelRatioF()); });
    // A finished page repaints its own rectangle, not the whole column.
    connect(m_model, &ReportWizardModel::pageDrawn, m_preview, &PDFPreview::refreshPage);
    // Scrolling steers the drawing: the model draws the pages in view first, then their
    // neighbours, and drops the others.
    connect(m_preview, &PDFPreview::visiblePagesChanged, m_model, &ReportWizardModel::setVisiblePages);
    connect(m_model, &ReportWizardModel::statusChanged, this, &ReportWizard::showStatus);
    connect(m_preview, &PDFPreview::widthChanged, this,
            [this] { m_model->setPixelsPerPoint(m_preview->wantedPixelsPerPoint()); });

    // A first filling from the model as it stands, before appear() loads the real options. The
    // folder is left out, since the model learns it in appear().
    showOptions();
    showDays();
    showPreview();
    showStatus();
}

void ReportWizard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog hidden and shown again keeps the user's options; appear() would load them anew from
    // the project.
    if (m_appeared)
        return;
    m_appeared = true;
    // The scale and page size go in before appear(), which starts the layout, so the first pages
    // are drawn at the right size and not drawn a second time.
    m_model->setPixelsPerPoint(m_preview->wantedPixelsPerPoint());
    m_model->setShownSize(m_preview->shownPageSize(), m_preview->devicePixelRatioF());
    m_model->appear();
    // Has to follow appear(), where the model sets its folder path.
    showFolder();
}

// Brings the form in line with the model. It runs after each accepted edit as well, so it must not
// disturb the control being used.
void ReportWizard::showOptions()
{
    const ReportOptions &o = m_model->options();
    m_scope->setSelection(int(o.scope));
    m_dayRow->setVisible(o.scope == ReportScope::day);
    m_title->setText(o.title);
    m_title->setPrompt(ReportWizardModel::titlePlaceholder(o.scope));
    // setPlainText() puts the cursor back at the start and clears the undo history, so text that
    // already matches, as while typing, is left alone.
    if (m_notes->toPlainText() != o.notes) {
        const QSignalBlocker hold(m_notes);
        m_notes->setPlainText(o.notes);
    }
    // The blocker spares a needless trip through edit() for a value the model already has.
    const auto check = [](QCheckBox *box, bool on) {
        const QSignalBlocker hold(box);
        box->setChecked(on);
    };
    check(m_circled, o.onlyCircled);
    check(m_thumbnails, o.thumbnails);
    check(m_checksums, o.checksums);
    check(m_userFields, o.userFields);
    check(m_looks, o.looks);
    check(m_fileList, o.fileList);
    check(m_openAfter, o.openAfter);
    // A value missing from the list gives -1 and leaves the picker blank. setCurrentIndex() does
    // not send activated, so no blocker is needed here.
    m_format->setCurrentIndex(m_format->findData(int(o.format)));
    m_page->setCurrentIndex(m_page->findData(o.landscape));
}

void ReportWizard::showDays()
{
    m_name->setText(m_model->projectName());
    const QList<ReportWizardModel::DayEntry> entries = m_model->dayEntries();
    const QSignalBlocker hold(m_day);
    // The list is rebuilt when an id or a label differs. Labels count too, as they hold the number
    // of cards: a fifth card copied on day 3 changes its text while its id stays the same. The
    // sizes are compared first, so the loop reads existing items.
    bool same = m_day->count() == entries.size();
    for (int i = 0; same && i < entries.size(); ++i)
        same = m_day->itemData(i).toUuid() == entries[i].id && m_day->itemText(i) == entries[i].label;
    if (!same) {
        m_day->clear();
        for (const ReportWizardModel::DayEntry &e : entries)
            m_day->addItem(e.label, e.id);
    }
    // The model falls back from the chosen day to the current one, then to the project's last, so
    // the picker shows the day the report would really cover. Without days nothing is selected.
    const std::optional<ShootDay> d = m_model->day();
    m_day->setCurrentIndex(d ? m_day->findData(d->id) : -1);
    m_export->setEnabled(m_model->canExport());
}

void ReportWizard::showPreview()
{
    // This may call straight back into the model with a new page size or range of visible pages.
    // Without a layout the count is 0 and the column empties.
    m_preview->setDocument(m_model->pageCount(), m_model->pageSize());
    m_pageCount->setText(m_model->pageCountLabel());
    m_noDay->setVisible(!m_model->hasDays());
    m_export->setEnabled(m_model->canExport());
}

void ReportWizard::showStatus()
{
    m_status->setOutcome(m_model->error(), m_model->exported().size());
    // Asked again here because an export's start and end both arrive as a status change;
    // showDays() and showPreview() do the same for their own changes.
    m_export->setEnabled(m_model->canExport());
}

void ReportWizard::showFolder()
{
    // The cast relies on the constructor having put an ElidedLabel in m_folder. The label gets the
    // full path and does the shortening itself.
    static_cast<OffloadParts::ElidedLabel *>(m_folder)->setFullText(QStringLiteral("Dossier : ") + m_model->folder());
}

} // namespace ravesk
