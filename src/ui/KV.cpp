#include "ui/KV.h"

#include "ui/AccessibleControls.h"
#include "ui/Fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>

namespace ravesk {

namespace {

// Whether the label shows `text` whole in two lines of `width`: wrapped at
// word boundaries as a label wraps it, every line within the width (a word
// longer than the width would run past the edge, cut).
bool fitsTwoLines(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    bool within = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        within = within && line.naturalTextWidth() <= width;
        ++lines;
    }
    layout.endLayout();
    return within && lines <= 2;
}

} // namespace

KV::KV(const QString &key, const QString &value, bool mono, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_keyLabel(new QLabel(key, this))
    , m_valueLabel(new QLabel(this))
{
    // A screen reader hears the field's name, then its whole value; marked
    // before anything tells it about the label.
    AccessibleControls::markValue(m_valueLabel, key);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_keyLabel, 0, Qt::AlignTop);
    row->addWidget(m_valueLabel, 1, Qt::AlignTop);

    m_keyLabel->setFont(Fonts::text(11));
    m_keyLabel->setFixedWidth(keyWidth);
    m_keyLabel->setWordWrap(true);
    m_keyLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_keyLabel->setTextFormat(Qt::PlainText);
    QPalette kp = m_keyLabel->palette();
    kp.setColor(QPalette::WindowText, VN::text3);
    m_keyLabel->setPalette(kp);

    // Both labels use the same line height so their first baselines meet.
    m_valueLabel->setFont(mono ? Fonts::mono(11) : Fonts::text(11));
    m_valueLabel->setTextFormat(Qt::PlainText);
    m_valueLabel->setWordWrap(true);
    m_valueLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_valueLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_keyLabel->setBuddy(m_valueLabel);
    QPalette vp = m_valueLabel->palette();
    vp.setColor(QPalette::WindowText, color);
    vp.setColor(QPalette::Text, color);
    m_valueLabel->setPalette(vp);
    refresh();
}

void KV::setValue(const QString &value)
{
    if (value == m_value)
        return;
    m_value = value;
    refresh();
}

QString KV::shortened(const QString &value, const QFont &font, int width)
{
    if (width <= 0 || fitsTwoLines(value, font, width))
        return value;
    // Cut the middle until the rest wraps into two lines.
    int keep = value.size() - 1;
    QString text;
    while (keep > 1) {
        const int head = (keep + 1) / 2;
        const int tail = keep - head;
        text = value.left(head) + QStringLiteral("…") + value.right(tail);
        if (fitsTwoLines(text, font, width))
            return text;
        keep -= std::max(1, keep / 16);
    }
    return QStringLiteral("…");
}

void KV::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void KV::refresh()
{
    const int width = m_valueLabel->width() > 1 ? m_valueLabel->width() : 0;
    const QString shown = shortened(m_value, m_valueLabel->font(), width);
    if (m_valueLabel->text() != shown)
        m_valueLabel->setText(shown);
    m_valueLabel->setToolTip(shown == m_value ? QString() : m_value);
    AccessibleControls::setValue(m_valueLabel, m_value);
}

} // namespace ravesk
