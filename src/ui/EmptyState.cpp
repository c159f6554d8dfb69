/*
 * Paints a centred notice, a symbol above a title and one line of text, and gives the same title
 * and text to screen readers, which cannot read painted words.
 */
#include "ui/EmptyState.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/VN.h"

#include <QAccessible>
#include <QPainter>

namespace ravesk {

EmptyState::EmptyState(const QString &icon, const QString &title, const QString &text, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_title(title), m_text(text)
{
    setAccessibleName(title);
    setAccessibleDescription(text);
    setMinimumSize(120, 80);
}

void EmptyState::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::bg);
    const QFont titleFont = Fonts::text(13, QFont::Medium);
    const QFont textFont = Fonts::text(11);
    const int iconSize = 26, spacing = 10;
    const int titleH = QFontMetrics(titleFont).height(), textH = QFontMetrics(textFont).height();
    // The block is 40 px plus the two line heights: with lines of 16 and 14 px it is 70, so in a
    // widget 200 px high it starts at y = 65.
    const int total = iconSize + spacing + titleH + 4 + textH;
    int y = (height() - total) / 2;
    Icons::paint(p, QRectF(0, y, width(), iconSize), m_icon, VN::text3, iconSize);
    y += iconSize + spacing;
    p.setPen(VN::text2);
    p.setFont(titleFont);
    p.drawText(QRect(8, y, width() - 16, titleH), Qt::AlignCenter, m_title);
    y += titleH + 4;
    p.setPen(VN::text3);
    p.setFont(textFont);
    p.drawText(QRect(8, y, width() - 16, textH), Qt::AlignCenter, m_text);
}

} // namespace ravesk
