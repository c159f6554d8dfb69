/*
 * Draws a one-line strip of status texts by hand, without child widgets. When the model reports a
 * change, refresh() rebuilds the accessible description and schedules a repaint; paintEvent() then
 * reads the model's texts again, so no copy of them is kept here. The model is held by reference
 * and has to outlive every refresh and repaint.
 */
#include "app/StatusBar.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "app/StatusBarModel.h"
#include "ui/VN.h"

#include <QPainter>

namespace ravesk {

namespace {

constexpr int barHeight = 22;
constexpr int gap = 14;
constexpr int padding = 10;
constexpr int symbolSize = 10;

} // namespace

StatusBar::StatusBar(StatusBarModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Barre d’état"));
    connect(&model, &StatusBarModel::changed, this, &StatusBar::refresh);
    // The signal reports later changes only, so the first description is built by hand.
    refresh();
}

QColor StatusBar::copiesColor(StatusBarTexts::Copies copies)
{
    // No default case, so a compiler can warn when a new state has no colour; hidden leaves the
    // switch for the neutral colour below.
    switch (copies) {
    case StatusBarTexts::Copies::complete: return VN::lime;
    case StatusBarTexts::Copies::under: return VN::amber;
    case StatusBarTexts::Copies::review:
    case StatusBarTexts::Copies::unsaved: return VN::coral;
    case StatusBarTexts::Copies::hidden: break;
    }
    return VN::text3;
}

QSize StatusBar::sizeHint() const { return {600, barHeight}; }

void StatusBar::refresh()
{
    const StatusBarTexts &t = m_model.texts();
    QStringList parts{t.count, t.size, t.duration};
    // Empty texts are left out, otherwise the joined description would hold separators with
    // nothing between them.
    if (!t.copiesText.isEmpty())
        parts.append(t.copiesText);
    if (!t.activities.isEmpty())
        parts.append(t.activities);
    if (!t.lastSave.isEmpty())
        parts.append(t.lastSave);
    setAccessibleDescription(parts.join(QStringLiteral(" · ")));
    update();
}

void StatusBar::paintEvent(QPaintEvent *)
{
    const StatusBarTexts &t = m_model.texts();
    QPainter p(this);
    p.fillRect(rect(), VN::toolbar);
    const QFont font = Fonts::text(10);
    const QFontMetrics fm(font);
    p.setFont(font);
    const QRect line = rect();

    int x = padding;
    auto text = [&](const QString &s, const QColor &color) {
        p.setPen(color);
        const int w = fm.horizontalAdvance(s);
        // With x at 10 and a text 50 wide, the next one starts at 10 + 50 + 14 = 74. The extra
        // pixel belongs to the drawing box only.
        p.drawText(QRect(x, 0, w + 1, line.height()), Qt::AlignVCenter | Qt::AlignLeft, s);
        x += w + gap;
    };
    text(t.count, VN::text3);
    text(t.size, VN::text3);
    text(t.duration, VN::text3);
    if (t.copies != StatusBarTexts::Copies::hidden) {
        const bool complete = t.copies == StatusBarTexts::Copies::complete;
        const QColor color = StatusBar::copiesColor(t.copies);
        Icons::paint(p, QRectF(x, 0, symbolSize + 2, line.height()),
                     complete ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"),
                     color, symbolSize);
        x += symbolSize + 2 + 4;
        text(t.copiesText, color);
    }

    // From the right edge: the last save, then the active runs before it.
    int right = width() - padding;
    // Works leftwards: in a bar 600 wide, a save text 100 wide ends near 590 and the activities
    // end near 476. An empty text returns before moving the edge, so the activities take its place
    // without a gap.
    auto rightText = [&](const QString &s, const QColor &color) {
        if (s.isEmpty())
            return;
        p.setPen(color);
        const int w = fm.horizontalAdvance(s);
        p.drawText(QRect(right - w - 1, 0, w + 1, line.height()), Qt::AlignVCenter | Qt::AlignRight, s);
        right -= w + gap;
    };
    rightText(t.lastSave, t.saveFailed ? VN::coral : VN::text3);
    rightText(t.activities, VN::sky);
}

} // namespace ravesk
