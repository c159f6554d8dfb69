/*
 * Keeps the label's text in capitals and, once the label may be cut, paints an elided copy in a
 * row too narrow for it. text() returns the capitals, so measuring, painting and the tooltip work
 * on what is shown. The tooltip depends on the width as well as the text, so a new text, a resize
 * and a change of setElidable() each run updateToolTip().
 */
#include "ui/SectionLabel.h"

#include "ui/Fonts.h"
#include "ui/VN.h"

#include <QPainter>

#include <algorithm>

namespace ravesk {

SectionLabel::SectionLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setFont(Fonts::tracked(Fonts::text(9, QFont::Black), 2));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, VN::text3);
    setPalette(p);
    setTextFormat(Qt::PlainText);
    setText(text);
}

void SectionLabel::setText(const QString &text)
{
    QLabel::setText(shown(text));
    updateToolTip();
}

void SectionLabel::setElidable(bool elidable)
{
    m_elidable = elidable;
    updateGeometry();
    updateToolTip();
    update();
}

QSize SectionLabel::minimumSizeHint() const
{
    const QSize whole = QLabel::minimumSizeHint();
    if (!m_elidable)
        return whole;
    // Room for three letters and the ellipsis. A title of one or two letters is narrower whole
    // than with "…" added, hence the std::min below.
    const int few = fontMetrics().horizontalAdvance(text().left(3) + QChar(0x2026));
    return {std::min(whole.width(), few), whole.height()};
}

void SectionLabel::paintEvent(QPaintEvent *event)
{
    if (!m_elidable || width() >= sizeHint().width()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QRect r = contentsRect();
    p.drawText(r, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
}

void SectionLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void SectionLabel::updateToolTip()
{
    if (!m_elidable)
        return;
    const QString tip = width() >= sizeHint().width() ? QString() : text();
    if (toolTip() != tip)
        setToolTip(tip);
}

} // namespace ravesk
