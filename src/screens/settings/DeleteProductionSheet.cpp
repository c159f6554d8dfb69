/*
 * Shows the confirmation before something is deleted and opens it when the navigation asks for a
 * production's removal. The generic sheet lays out the texts of a deletion model, refreshes on its
 * changed signal and closes as accepted once confirm() succeeds; the production variant supplies
 * the model. The presenter keeps at most one sheet open and matches it to the navigation's delete
 * request, which it clears when the sheet for that request ends, whether confirmed or cancelled.
 */
#include "screens/settings/DeleteProductionSheet.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/SectionLabel.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/settings/DeleteProductionModel.h"
#include "screens/settings/DeletionModel.h"
#include "screens/settings/FormKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

namespace {

class TrashBadge : public QWidget
{
public:
    explicit TrashBadge(QWidget *parent) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        QColor fill = VN::coral;
        fill.setAlphaF(0.14f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
        Icons::paint(p, QRectF(rect()), QStringLiteral("trash"), VN::coral, 18);
    }
};

// Takes the colour by value, so the shared palette constant passed in keeps its own alpha.
QColor tinted(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

class InfoBox : public RoundedBox
{
public:
    InfoBox(const QString &title, const QString &text, const QColor &tint, qreal alpha, QWidget *parent)
        : RoundedBox(10, tinted(tint, alpha), VN::clear, parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(6);
        column->addWidget(new SectionLabel(title, this));
        QLabel *body = textLabel(text, 12, VN::text2, this);
        body->setWordWrap(true);
        column->addWidget(body);
        // Takes up the spare height, so title and text stay at the top when the neighbouring box
        // is taller.
        column->addStretch(1);
    }
};

} // namespace

// The model is created without a parent because the sheet is not yet constructed at that point;
// the base constructor adopts it.
DeleteProductionSheet::DeleteProductionSheet(const Project &project, LibraryStore *store, WorkflowCenter *workflows,
                                             AppLog *log, QWidget *parent)
    : DeletionSheet(new DeleteProductionModel(project, store, workflows, log), QStringLiteral("Supprimer la production"),
                    parent)
{
}

DeleteProductionModel *DeleteProductionSheet::model() const
{
    // The cast holds because the constructor above hands the base a DeleteProductionModel.
    return static_cast<DeleteProductionModel *>(deletion());
}

DeletionSheet::DeletionSheet(DeletionModel *model, const QString &windowTitle, QWidget *parent)
    : QDialog(parent), m_model(model)
{
    // Ties the model's life to the sheet's, so callers pass a fresh model and never delete it.
    m_model->setParent(this);
    setWindowTitle(windowTitle);
    setModal(true);
    setFixedWidth(520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new TrashBadge(this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = textLabel(QString(), 18, VN::text, this, QFont::ExtraBold);
    m_title->setWordWrap(true);
    m_summary = new QLabel(this);
    m_summary->setFont(Fonts::mono(11));
    QPalette sp = m_summary->palette();
    sp.setColor(QPalette::WindowText, VN::text3);
    m_summary->setPalette(sp);
    titles->addWidget(m_title);
    titles->addWidget(m_summary);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto *boxes = new QHBoxLayout;
    boxes->setSpacing(12);
    // Equal stretch shares the width: 520 less two margins of 24 leaves 472, less the gap of 12
    // makes 230 for each box.
    boxes->addWidget(new InfoBox(QStringLiteral("Retiré de Ravesk"), m_model->removedText(), VN::coral, 0.08, this), 1);
    boxes->addWidget(new InfoBox(QStringLiteral("Conservé"), m_model->keptText(), VN::lime, 0.07, this), 1);
    column->addLayout(boxes);

    // The text is set once; refresh() then only shows or hides it.
    m_busy = textLabel(m_model->busyLine(), 12, VN::amber, this, QFont::Bold);
    m_busy->setWordWrap(true);
    column->addWidget(m_busy);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = VNButtonStyle{}.button(QStringLiteral("Annuler"), this);
    m_delete = VNButtonStyle{.prominent = true, .tint = VN::coral}.button(m_model->confirmLabel(), this);
    // Escape cancels (QDialog's own); Return presses nothing.
    m_cancel->setAutoDefault(false);
    m_delete->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    buttons->addSpacing(8);
    buttons->addWidget(m_delete);
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // When confirm() refuses, the sheet stays open.
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_model->confirm())
            accept();
    });
    connect(m_model, &DeletionModel::changed, this, &DeletionSheet::refresh);
    // Title and summary are still blank or unset here; this first pass fills them and sets the
    // button's state before the sheet is shown.
    refresh();
}

void DeletionSheet::refresh()
{
    m_title->setText(m_model->title());
    m_summary->setText(m_model->summary());
    // Read once, so the warning line and the disabled button always agree.
    const bool busy = m_model->busy();
    m_busy->setVisible(busy);
    m_delete->setEnabled(!busy);
    // A window takes its height from its size hint, which counts a wrapped
    // text on one line: at the sheet's fixed width, the height its texts
    // take, so that what goes and what stays reads whole.
    layout()->activate();
    // Measured after the new texts and the busy line's visibility are in place, since both change
    // the height.
    const int tall = layout()->totalHeightForWidth(width());
    if (tall > 0)
        setMinimumHeight(tall);
}

void DeletionSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::panel);
}

// ---- Presenter ----------------------------------------------------------------------------

DeleteProductionPresenter::DeleteProductionPresenter(QWidget *parent, LibraryStore *store, Navigation *nav,
                                                     WorkflowCenter *workflows, AppLog *log)
    : QObject(parent), m_parent(parent), m_store(store), m_nav(nav), m_workflows(workflows), m_log(log)
{
    connect(nav, &Navigation::deleteRequestChanged, this, &DeleteProductionPresenter::follow);
    // A request made before the presenter existed sends no signal, so it is looked up once here.
    follow();
}

void DeleteProductionPresenter::follow()
{
    if (m_sheet) {
        // The request was withdrawn or changed elsewhere: this sheet is no
        // longer wanted (its end clears the request, then a changed one is
        // presented afresh).
        if (m_nav->deleteRequest() != m_sheet->model()->project().id)
            m_sheet->reject();
        // reject() has already run the finished handler below, which may have opened the next
        // sheet, so nothing more is done here. If the request went from A to B, sheet A is
        // rejected, the handler finds B and calls follow() again, and B's sheet opens within that
        // call.
        return;
    }
    if (!m_nav->deleteRequest())
        return;
    std::optional<Project> target;
    for (const Project &p : m_store->library().projects)
        if (p.id == *m_nav->deleteRequest())
            target = p;
    // An identifier the library does not hold opens no sheet.
    if (!target)
        return;
    m_sheet = new DeleteProductionSheet(*target, m_store, m_workflows, m_log, m_parent);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The identifier is captured by value, as the handler runs long after the local copy of the
    // project is gone.
    connect(m_sheet, &QDialog::finished, this, [this, id = target->id] {
        // Gone for the presenter at once (it is deleted later), so a new
        // request is presented even before then. A request that already
        // names another production stays, and its sheet follows.
        m_sheet = nullptr;
        // With the sheet pointer already cleared, a follow() set off by this change finds neither
        // sheet nor request and returns.
        if (m_nav->deleteRequest() == id)
            m_nav->setDeleteRequest(std::nullopt);
        else
            follow();
    });
    // Returns at once, unlike exec(); the outcome arrives through the finished handler, which must
    // be connected before this.
    m_sheet->open();
}

} // namespace ravesk
