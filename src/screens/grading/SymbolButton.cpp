/*
 * Paints a flat icon button in layers, from backdrop through symbol and overlay to focus ring, and
 * makes Return and Enter click it. The owner's functions are read during the paint itself, so a
 * new colour or opacity appears at the next one.
 */
#include "screens/grading/SymbolButton.h"

#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/VN.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace ravesk {

SymbolButton::SymbolButton(QString symbol, qreal px, QSize size, const QString &help, QWidget *parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_px(px), m_size(size)
{
    setFixedSize(size);
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
}

qreal SymbolButton::shownOpacity() const
{
    // The factors multiply: an owner's 0.5 on a disabled button gives 0.5 × 0.4 = 0.2.
    qreal o = opacity ? opacity() : 1.0;
    if (!isEnabled())
        o *= 0.4;
    if (isDown())
        o *= 0.75;
    return o;
}

QColor SymbolButton::shownColor() const { return color ? color() : VN::text2; }

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    p.setOpacity(shownOpacity());
    const QRectF r = rect();
    if (backdrop)
        backdrop(p, r);
    if (!m_symbol.isEmpty())
        Icons::paint(p, r, m_symbol, shownColor(), m_px);
    if (overlay)
        overlay(p, r);
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // The ring is drawn at full opacity, so a dimmed button still shows its keyboard focus
        // clearly.
        p.setOpacity(1);
        Painting::focusRing(p, r, std::min(6.0, r.height() / 2));
    }
}

void SymbolButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace ravesk
