/*
 * Stacks a title label over a line edit that paints its own rounded box, and keeps the prompt
 * fitted to the edit's width. Typing goes out through textEdited(), while setText() brings the
 * caller's text in without emitting it. The prompt's forms are kept in m_prompts, and fitPrompt()
 * chooses among them again when the prompt is set and when the event filter sees the edit resized
 * or its font changed.
 */
#include "ui/VNField.h"

#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/VN.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// The line edit, borderless, on its own rounded box.
class BoxedLineEdit : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner scope ends this painter before the base class opens its own on the same
            // widget; two active at once are not allowed. The box comes first so that text and
            // cursor land on top.
            QPainter p(this);
            Painting::prepare(p);
            Painting::roundedBox(p, QRectF(rect()), VNField::cornerRadius, VN::field, VN::strokeStrong);
        }
        QLineEdit::paintEvent(event);
    }
};

} // namespace

VNField::VNField(const QString &title, const QString &prompt, bool mono, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_edit(new BoxedLineEdit(this))
    , m_mono(mono)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(m_title);
    column->addWidget(m_edit);

    m_title->setFont(Fonts::text(11));
    // A title holding markup characters is shown as written.
    m_title->setTextFormat(Qt::PlainText);
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, VN::text2);
    m_title->setPalette(tp);
    m_title->setBuddy(m_edit);

    m_edit->setFrame(false);
    m_edit->setFont(mono ? Fonts::mono(12) : Fonts::text(12));
    m_edit->setTextMargins(inset - 2, 0, inset - 2, 0); // the edit keeps 2 px of its own
    m_edit->setMinimumHeight(minimumFieldHeight);
    m_edit->setAccessibleName(title);
    QPalette ep = m_edit->palette();
    // A clear base lets the rounded box show through; an opaque one would be filled over it.
    ep.setColor(QPalette::Base, VN::clear);
    ep.setColor(QPalette::Text, VN::text);
    ep.setColor(QPalette::PlaceholderText, VN::text3);
    m_edit->setPalette(ep);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Giving focus to the field puts the cursor in the edit.
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    // Comes after the font and text margins, since fitPrompt() measures with both.
    setPrompt(prompt);

    // QLineEdit emits this signal for the user's edits and not for setText(), so the caller's own
    // updates do not come back as edits.
    connect(m_edit, &QLineEdit::textEdited, this, &VNField::textEdited);
}

QString VNField::text() const
{
    return m_edit->text();
}

void VNField::setText(const QString &text)
{
    // Setting an equal text would still move the cursor to the end and drop the selection and undo
    // history, in the middle of typing when the caller echoes each edit.
    if (m_edit->text() != text)
        m_edit->setText(text);
}

QString VNField::title() const
{
    return m_title->text();
}

void VNField::setTitle(const QString &title)
{
    m_title->setText(title);
    m_edit->setAccessibleName(title);
}

void VNField::setPrompt(const QString &prompt, const QStringList &shorter)
{
    // An empty prompt discards the shorter forms too, so nothing is shown.
    m_prompts = prompt.isEmpty() ? QStringList() : QStringList{prompt} + shorter;
    m_edit->setAccessibleDescription(prompt);
    fitPrompt();
}

QString VNField::fittingPrompt(const QStringList &forms, const QFontMetrics &metrics, int width)
{
    // The first fit wins, so forms must come longest first. With forms 120, 80 and 40 px wide, a
    // width of 90 gives the second, and a width of 30 gives the last although it is too wide.
    for (const QString &form : forms)
        if (metrics.horizontalAdvance(form) <= width)
            return form;
    return forms.isEmpty() ? QString() : forms.last();
}

void VNField::fitPrompt()
{
    // The width the line edit gives its text: its own 2 pixels each side
    // and the text margins off.
    const QMargins margins = m_edit->textMargins();
    // A 100 px edit with 6 px margins leaves 100 - 12 - 4 = 84 px.
    const int width = m_edit->contentsRect().width() - margins.left() - margins.right() - 4;
    const QString shown = fittingPrompt(m_prompts, m_edit->fontMetrics(), width);
    if (m_edit->placeholderText() != shown)
        m_edit->setPlaceholderText(shown);
}

bool VNField::eventFilter(QObject *watched, QEvent *event)
{
    // The event is observed, not consumed: it still goes on to the edit unless the base class
    // stops it.
    if (watched == m_edit && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        fitPrompt();
    return QWidget::eventFilter(watched, event);
}

} // namespace ravesk
