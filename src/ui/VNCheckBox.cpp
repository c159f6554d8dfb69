/*
 * Paints a check box entirely by hand, without calling QCheckBox's own painting. look() turns four
 * state flags into colours, boxRect() places the box, and paintEvent() combines them with the
 * mark, the focus ring and the title. The size hint, the box and the title rectangle rest on the
 * same boxSize and spacing, so these must change together.
 */
#include "ui/VNCheckBox.h"

#include "ui/Painting.h"
#include "ui/VN.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

namespace ravesk {

VNCheckBox::VNCheckBox(const QString &title, QWidget *parent) : QCheckBox(title, parent)
{
    // Makes Qt repaint when the pointer enters or leaves; paintEvent() reads underMouse() and
    // would otherwise show a stale outline.
    setAttribute(Qt::WA_Hover);
}

VNCheckBox::Look VNCheckBox::look(bool ticked, bool enabled, bool hovered, bool focused)
{
    Look l;
    if (ticked) {
        l.fill = VN::select;
        l.border = focused || hovered ? VN::selectHi : VN::select;
        l.mark = VN::white;
    } else {
        l.fill = VN::field;
        // Focus comes before hover, so the outline of a focused box does not change under the
        // pointer.
        l.border = focused ? VN::selectHi : hovered ? VN::text2 : VN::text3;
        l.mark = VN::clear;
    }
    // Applied last, so the border set above is replaced and a disabled box shows neither focus nor
    // hover.
    if (!enabled) {
        l.fill = VN::withAlpha(l.fill, 0.4);
        l.border = VN::withAlpha(VN::text3, 0.4);
        // An unticked mark is left alone: its alpha must stay 0, which paintEvent() takes as no
        // mark.
        if (ticked)
            l.mark = VN::withAlpha(l.mark, 0.4);
    }
    return l;
}

QRect VNCheckBox::boxRect() const
{
    const int top = (height() - boxSize) / 2;
    return layoutDirection() == Qt::RightToLeft ? QRect(width() - boxSize, top, boxSize, boxSize)
                                                 : QRect(0, top, boxSize, boxSize);
}

QSize VNCheckBox::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // An untitled box reserves no gap. A 40 px title asks for 14 + 6 + 40 + 1 = 61 px.
    const int textWidth = text().isEmpty() ? 0 : spacing + fm.horizontalAdvance(text());
    return {boxSize + textWidth + 1, std::max(boxSize + 2, fm.height() + 2)};
}

QSize VNCheckBox::minimumSizeHint() const
{
    // The same as the hint, so layouts do not squeeze the title.
    return sizeHint();
}

void VNCheckBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const Look l = look(isChecked(), isEnabled(), underMouse(), hasFocus());
    const QRectF box = QRectF(boxRect());
    Painting::roundedBox(p, box, cornerRadius, l.fill, l.border);
    paintFocus(p);
    if (l.mark.alpha() > 0) {
        QPainterPath mark;
        // These offsets are drawn for a 14 px box: down to the low point, then up to the right.
        // They do not scale, so a new boxSize needs new ones.
        mark.moveTo(box.left() + 3.5, box.top() + 7.2);
        mark.lineTo(box.left() + 6.0, box.top() + 9.8);
        mark.lineTo(box.left() + 10.6, box.top() + 4.4);
        QPen pen(l.mark, 1.8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(mark);
    }
    if (text().isEmpty())
        return;
    const QRect textRect = layoutDirection() == Qt::RightToLeft
                               ? QRect(0, 0, width() - boxSize - spacing, height())
                               : QRect(boxSize + spacing, 0, width() - boxSize - spacing, height());
    p.setFont(font());
    // Every enabled box takes the Active group, so the title keeps its colour when the window is
    // inactive.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    // A widget forced narrower than its hint ends the title with an ellipsis.
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

void VNCheckBox::paintFocus(QPainter &p) const
{
    // Around the box and its label, reached by the keyboard.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange))
        Painting::focusRing(p, QRectF(rect()), cornerRadius + 2);
}

bool VNCheckBox::hitButton(const QPoint &pos) const
{
    // Replaces Qt's test, which asks the style for a click area unrelated to the layout drawn
    // here.
    return rect().contains(pos);
}

} // namespace ravesk
