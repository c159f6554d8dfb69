/*
 * Draws a job line by hand and lays real child buttons over its right end. refresh() turns the run
 * and job into a JobLine value, compares it with the one kept in m_line, and asks for a repaint
 * when they differ. paintEvent reads that kept value and the selection, never the job itself. A
 * button hands its control to JobLine::press; whatever that changes shows at a later refresh.
 */
#include "screens/jobs/JobLineView.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/VN.h"
#include "screens/jobs/JobsScreenModel.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace ravesk {

namespace {

// The small square button of a job line: the symbol on a VN::card rounded
// square, its help text as tooltip and accessible name.
class ControlButton : public QToolButton
{
public:
    ControlButton(const JobLine::Button &b, QWidget *parent) : QToolButton(parent), m_symbol(b.symbol)
    {
        // Two buttons of 22 and the gap of 2 make 46 pixels, inside JobLine::controlsWidth (52);
        // buttonsFor returns at most two.
        setFixedSize(22, 22);
        setToolTip(b.help);
        setAccessibleName(b.help);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        p.setOpacity(isDown() ? 0.75 : 1.0);
        Painting::roundedBox(p, rect(), 5, VN::card, VN::clear);
        Icons::paint(p, rect(), m_symbol, VN::text, 10);
        // The ring shows when the focus was last moved by the keyboard, not after a mouse click.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            // Full opacity again, or the ring of a pressed button would be drawn at 0.75.
            p.setOpacity(1);
            Painting::focusRing(p, QRectF(rect()), 5);
        }
    }

    // Return and Enter press it, as Space does.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QToolButton::keyPressEvent(event);
    }

private:
    QString m_symbol;
};

// Shared by the layout's margins and paintEvent, which must agree on where the buttons start.
constexpr int padX = 12;
constexpr int spacing = 10;

} // namespace

JobLineView::JobLineView(JobsScreenModel &model, WorkflowRun *run, JobRecord *job, QWidget *parent)
    : QWidget(parent), m_model(model), m_run(run), m_job(job)
{
    setFixedHeight(JobLine::height);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(padX, 0, padX, 0);
    row->addStretch(1);
    m_controls = new QWidget(this);
    // A fixed width, so the painted bar and figures stay in place when the number of buttons
    // changes.
    m_controls->setFixedWidth(JobLine::controlsWidth);
    m_controlsLayout = new QHBoxLayout(m_controls);
    m_controlsLayout->setContentsMargins(0, 0, 0, 0);
    m_controlsLayout->setSpacing(2);
    m_controlsLayout->addStretch(1);
    row->addWidget(m_controls);
    refresh();
}

void JobLineView::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void JobLineView::refresh()
{
    // The pointers turn null when the run or job is deleted: the last line read then stays on
    // screen.
    if (!m_run || !m_job)
        return;
    JobLine line = JobLine::of(*m_run, *m_job, m_model.revealable(*m_run, *m_job), m_model.silence(*m_job));
    // Painted again only when something it shows moved.
    if (m_filled && line == m_line)
        return;
    m_filled = true;
    m_line = std::move(line);
    setAccessibleName(m_line.accessibleName());
    setAccessibleDescription(m_line.accessibleDescription());
    QList<JobLine::Control> controls;
    for (const JobLine::Button &b : std::as_const(m_line.buttons))
        controls.append(b.control);
    // Buttons are kept while the controls stay the same, so focus and a press under way survive
    // the ticks: a counter going from 12/40 to 13/40 changes the line, not its controls.
    if (controls != m_shownControls) {
        m_shownControls = controls;
        // Deleted later, since a click that led to a refresh would still be running inside the
        // button.
        for (QToolButton *b : std::as_const(m_buttons))
            b->deleteLater();
        m_buttons.clear();
        for (const JobLine::Button &b : std::as_const(m_line.buttons)) {
            auto *button = new ControlButton(b, m_controls);
            const JobLine::Control c = b.control;
            connect(button, &QToolButton::clicked, this, [this, c] {
                // Checked at the click, as the job may have gone since the button was made.
                if (m_run && m_job)
                    JobLine::press(c, m_model.center(), m_model.revealer(), *m_run, *m_job);
            });
            m_controlsLayout->addWidget(button);
            m_buttons.append(button);
        }
    }
    update();
}

void JobLineView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked();
}

// Places things from both ends; the title block takes what is left. At a width of 600 the text
// starts at 12 + 18 + 10 = 40, and the bar runs from 416 to 526.
void JobLineView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    p.fillRect(rect(), m_selected ? VN::selectBg : VN::panel);
    const int h = height();
    int x = padX;
    Icons::paint(p, QRectF(x, 0, 18, h), m_line.kindSymbol, VN::sky, 12);
    x += 18 + spacing;

    // From the right: controls, progress bar, speed, counter.
    int right = width() - padX - JobLine::controlsWidth - spacing;
    const QRectF bar(right - JobLine::progressWidth, (h - 4) / 2.0, JobLine::progressWidth, 4);
    Painting::capsule(p, bar, VN::bar);
    // Clamped so that the fill stays inside the track.
    Painting::capsule(p, QRectF(bar.left(), bar.top(), std::clamp(m_line.progress, 0.0, 1.0) * bar.width(), bar.height()),
                      m_line.stateColor);
    right = int(bar.left()) - spacing;
    p.setFont(Fonts::mono(10));
    const QFontMetrics mono(p.font());
    p.setPen(VN::text2);
    // The speed sits next to the bar and the counter to its left; an empty text takes no room, so
    // the counter moves up to the bar.
    for (const QString &t : {m_line.speed, m_line.counter}) {
        if (t.isEmpty())
            continue;
        const int w = mono.horizontalAdvance(t);
        p.drawText(QRect(right - w, 0, w, h), Qt::AlignVCenter | Qt::AlignRight, t);
        right -= w + spacing;
    }

    // Title block.
    const int blockW = std::max(0, right - x);
    const int top = (h - (15 + 2 + 13)) / 2;
    QFont titleFont = Fonts::text(12, QFont::Medium);
    const QFontMetrics tfm(titleFont);
    QFont small = Fonts::text(10);
    const QFontMetrics sfm(small);
    // The title gives way before the state. Beside the label, 24 pixels are set aside in all, and
    // the drawing below uses 22: gap 6, icon 12, gap 4.
    const int stateW = 12 + 6 + sfm.horizontalAdvance(m_line.stateLabel);
    const QString title = tfm.elidedText(m_line.title, Qt::ElideRight, std::max(0, blockW - stateW - 6));
    p.setFont(titleFont);
    p.setPen(VN::text);
    p.drawText(QRect(x, top, blockW, 15), Qt::AlignVCenter | Qt::AlignLeft, title);
    int sx = x + tfm.horizontalAdvance(title) + 6;
    Icons::paint(p, QRectF(sx, top, 12, 15), m_line.stateSymbol, m_line.stateColor, 10);
    sx += 12 + 4;
    p.setFont(small);
    p.setPen(m_line.stateColor);
    p.drawText(QRect(sx, top, std::max(0, x + blockW - sx), 15), Qt::AlignVCenter | Qt::AlignLeft, m_line.stateLabel);
    p.setPen(VN::text3);
    p.drawText(QRect(x, top + 17, blockW, 13), Qt::AlignVCenter | Qt::AlignLeft,
               sfm.elidedText(m_line.secondLine, Qt::ElideMiddle, blockW));
}

} // namespace ravesk
