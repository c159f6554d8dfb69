/*
 * Lays out the detail of one run once, in the constructor, and afterwards updates it in place. The
 * model's tick, shownChanged and revealChanged signals all end in refresh(), which reads the run
 * again and hands its title, verdict and jobs to the widgets. The job lines are the exception:
 * rebuildLines() makes them anew when their number no longer fits the run. Clicks take the other
 * direction and only call the model. The run is held by a guarded pointer, so once it is destroyed
 * refresh() leaves the last texts standing.
 */
#include "screens/jobs/RunDetail.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/ToastStack.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "screens/jobs/JobLineView.h"
#include "screens/jobs/JobTasksView.h"
#include "screens/jobs/JobsScreenModel.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// "Prête à formater" on its dark lime capsule.
class ReadyBadge : public QWidget
{
public:
    explicit ReadyBadge(QWidget *parent) : QWidget(parent)
    {
        setAccessibleName(text());
        // The text is painted without eliding, so the layout must not give the badge less than its
        // size hint.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    static QString text() { return QStringLiteral("Prête à formater"); }
    QSize sizeHint() const override
    {
        // Left margin, icon, gap, text, right margin. paintEvent() places the icon and text with
        // the same numbers and font, so both must change together.
        return {8 + 13 + 4 + QFontMetrics(Fonts::text(11, QFont::Bold)).horizontalAdvance(text()) + 8, 22};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        Painting::capsule(p, rect(), VN::limeDeep);
        Icons::paint(p, QRectF(8, 0, 13, height()), QStringLiteral("checkmark.seal.fill"), VN::lime, 11);
        p.setFont(Fonts::text(11, QFont::Bold));
        p.setPen(VN::lime);
        p.drawText(QRect(8 + 13 + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

QWidget *rule(QWidget *parent)
{
    auto *r = new QWidget(parent);
    r->setFixedHeight(1);
    // A plain QWidget paints no background of its own; with auto fill on, the palette's Window
    // colour becomes the line.
    r->setAutoFillBackground(true);
    QPalette p = r->palette();
    p.setColor(QPalette::Window, VN::stroke);
    r->setPalette(p);
    return r;
}

// A label that gives up its width first and shortens its text in the middle.
class MiddleLabel : public QLabel
{
public:
    using QLabel::QLabel;
    void setFullText(const QString &t)
    {
        // refresh() passes the text at every tick, so an unchanged one must not cost a new layout
        // and a repaint.
        if (t == m_full)
            return;
        m_full = t;
        setToolTip(t);
        setAccessibleName(t);
        // The text never goes through QLabel::setText(), so the layout has to be told here that
        // the size hint changed.
        updateGeometry();
        update();
    }
    QSize minimumSizeHint() const override { return {10, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full), QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        // Shortened at paint time for the current width, so a resize needs no further work and
        // m_full stays whole.
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

} // namespace

RunDetail::RunDetail(JobsScreenModel &model, WorkflowRun *run, QWidget *parent)
    : QWidget(parent), m_model(model), m_run(run)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VN::bg);
    setPalette(pal);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *header = new QWidget(this);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(12, 12, 12, 12);
    h->setSpacing(12);
    auto *titles = new QWidget(header);
    // Ignored keeps a long title from claiming width: the badge and buttons get theirs first, and
    // the stretch of 1 hands the titles what is left.
    titles->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *tv = new QVBoxLayout(titles);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(3);
    m_title = new QLabel(titles);
    m_title->setFont(Fonts::text(15, QFont::DemiBold));
    tv->addWidget(m_title);
    auto *sub = new MiddleLabel(titles);
    sub->setFont(Fonts::text(11));
    QPalette sp = sub->palette();
    sp.setColor(QPalette::WindowText, VN::text3);
    sub->setPalette(sp);
    // Kept as a plain QLabel because MiddleLabel is known only inside this source file. refresh()
    // casts it back, so nothing but a MiddleLabel may be stored here.
    m_subtitle = sub;
    tv->addWidget(sub);
    h->addWidget(titles, 1);
    h->addSpacing(8);
    m_badge = new ReadyBadge(header);
    h->addWidget(m_badge);
    m_eject = VNButtonStyle{}.button(QStringLiteral("Éjecter"), header);
    m_eject->setIcon(Icons::icon(QStringLiteral("eject"), VN::text, 12));
    connect(m_eject, &QPushButton::clicked, this, [this] { m_model.eject(m_run); });
    h->addWidget(m_eject);
    m_clips = VNButtonStyle{}.button(QStringLiteral("Voir les clips"), header);
    connect(m_clips, &QPushButton::clicked, this, [this] { m_model.showClips(m_run); });
    h->addWidget(m_clips);
    v->addWidget(header);
    v->addWidget(rule(this));

    m_lineBox = new QWidget(this);
    m_lineBox->setAutoFillBackground(true);
    QPalette lp = m_lineBox->palette();
    lp.setColor(QPalette::Window, VN::well);
    m_lineBox->setPalette(lp);
    m_lineLayout = new QVBoxLayout(m_lineBox);
    m_lineLayout->setContentsMargins(0, 0, 0, 0);
    // The one pixel between lines lets the box's own colour show through as a separator.
    m_lineLayout->setSpacing(1);
    v->addWidget(m_lineBox);
    v->addWidget(rule(this));
    // The card's name, its verdict and each job's name, state and figures
    // are what this screen is read for: notices lie elsewhere.
    for (QWidget *read : {titles, static_cast<QWidget *>(m_badge), m_lineBox})
        ToastStack::keepClear(read);

    m_tasks = new JobTasksView(model, this);
    v->addWidget(m_tasks, 1);

    connect(&model, &JobsScreenModel::tick, this, &RunDetail::refresh);
    connect(&model, &JobsScreenModel::shownChanged, this, &RunDetail::refresh);
    connect(&model, &JobsScreenModel::revealChanged, this, &RunDetail::refresh);
    rebuildLines();
    refresh();
}

void RunDetail::rebuildLines()
{
    // deleteLater() keeps a line alive until control is back in the event loop, so a line whose
    // click led here is not destroyed while its signal is still being delivered.
    for (JobLineView *l : std::as_const(m_lines))
        l->deleteLater();
    m_lines.clear();
    if (!m_run)
        return;
    for (JobRecord *job : m_run->jobs()) {
        auto *line = new JobLineView(m_model, m_run, job, m_lineBox);
        // The click captures the id and not the job pointer, so the handler holds nothing that
        // could dangle.
        const QUuid id = job->id();
        connect(line, &JobLineView::clicked, this, [this, id] { m_model.selectJob(id); });
        m_lineLayout->addWidget(line);
        m_lines.append(line);
    }
}

void RunDetail::refresh()
{
    if (!m_run)
        return;
    // Two lines against three jobs, for example, drops both lines and builds three.
    if (m_lines.size() != m_run->jobs().size())
        rebuildLines();
    m_title->setText(m_run->title);
    static_cast<MiddleLabel *>(m_subtitle)->setFullText(JobsScreenModel::headerLine(*m_run));
    m_badge->setVisible(m_run->safeToFormat());
    m_eject->setVisible(JobsScreenModel::offersEject(*m_run));
    // The lines and the task view below take the same job, so the highlight and the detail agree.
    JobRecord *shown = JobsScreenModel::jobToShow(m_run, m_model.selectedJob());
    for (JobLineView *l : std::as_const(m_lines)) {
        l->setSelected(l->job() == shown);
        l->refresh();
    }
    m_tasks->show(m_run, shown);
}

} // namespace ravesk
