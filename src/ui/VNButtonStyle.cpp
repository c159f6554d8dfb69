/*
 * Keeps a button's look as a dynamic property on the QPushButton itself and draws it through one
 * proxy style shared by the buttons. applyTo() writes the property and installs that style; on
 * later paint, size and metric queries the style reads the look back with of(), and passes the
 * call to its Fusion base when there is none. The getters hold the colours, insets and sizes, and
 * drawing and measuring both take them from there, so the two stay in step.
 */
#include "ui/VNButtonStyle.h"

#include "ui/Fonts.h"
#include "ui/Painting.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>

namespace ravesk {

namespace {

// The key under which applyTo() stores the look and of() finds it again.
const char *const property = "ravesk.vnButtonStyle";

// Draws the push buttons that carry a VNButtonStyle; everything else goes to
// the application's style.
class ButtonProxyStyle : public QProxyStyle
{
public:
    // The base is a Fusion instance of its own, which QProxyStyle takes over and deletes; whatever
    // the overrides below pass on ends up there.
    ButtonProxyStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    static std::optional<VNButtonStyle> look(const QWidget *widget)
    {
        // The cast gives null for a null widget or one that is not a push button, and of() answers
        // null with nullopt, so the callers need no test of their own.
        return VNButtonStyle::of(qobject_cast<const QPushButton *>(widget));
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const std::optional<VNButtonStyle> s = look(widget);
        const auto *opt = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!s || !opt || element != CE_PushButton) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // Opacity, font and pen change below; the restore at the end hands the painter back as it
        // came.
        painter->save();
        Painting::prepare(*painter);
        const bool enabled = opt->state & State_Enabled;
        // State_On is a checkable button that is checked: it keeps the pressed look until it is
        // unchecked.
        const bool pressed = opt->state & (State_Sunken | State_On);
        painter->setOpacity(VNButtonStyle::opacity(enabled, pressed));
        Painting::roundedBox(*painter, QRectF(opt->rect), VNButtonStyle::cornerRadius, s->fill(), s->border());

        // Label: icon then text, centred.
        const QRect content = opt->rect.adjusted(s->horizontalInset(), 0, -s->horizontalInset(), 0);
        const QFontMetrics fm(s->font());
        const int textWidth = opt->text.isEmpty() ? 0 : fm.horizontalAdvance(opt->text);
        const int iconWidth = opt->icon.isNull() ? 0 : opt->iconSize.width();
        const int gap = (textWidth && iconWidth) ? 5 : 0;
        // Centres icon, gap and text as one run. With a 12 px inset, a 100 px button at x 0, a 14
        // px icon and 40 px of text, the content is 76 wide and the run 59, so the icon starts at
        // 12 + 17 / 2 = 20 and the text at 39. A run wider than the content gives a negative
        // difference and spills over both insets.
        int x = content.x() + (content.width() - (iconWidth + gap + textWidth)) / 2;
        if (iconWidth) {
            const QRect ir(x, opt->rect.y() + (opt->rect.height() - opt->iconSize.height()) / 2,
                           opt->iconSize.width(), opt->iconSize.height());
            opt->icon.paint(painter, ir);
            x += iconWidth + gap;
        }
        if (textWidth) {
            painter->setFont(s->font());
            painter->setPen(s->textColor());
            painter->drawText(QRect(x, opt->rect.y(), textWidth + 1, opt->rect.height()),
                              Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, opt->text);
        }
        // Both flags are needed: focus gained by a click alone must not show the ring. The opacity
        // goes back to 1 first, or the ring would fade with a pressed button.
        if ((opt->state & State_HasFocus) && (opt->state & State_KeyboardFocusChange)) {
            painter->setOpacity(1);
            Painting::focusRing(*painter, QRectF(opt->rect), VNButtonStyle::cornerRadius);
        }
        painter->restore();
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const std::optional<VNButtonStyle> s = look(widget);
        const auto *opt = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!s || !opt || type != CT_PushButton)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        // Measures with the same font, gap and inset as drawControl(); a change to one must be
        // made in the other, or labels no longer fit their buttons.
        const QFontMetrics fm(s->font());
        const int textWidth = opt->text.isEmpty() ? 0 : fm.horizontalAdvance(opt->text);
        const int iconWidth = opt->icon.isNull() ? 0 : opt->iconSize.width();
        const int gap = (textWidth && iconWidth) ? 5 : 0;
        const int contentHeight = std::max(opt->text.isEmpty() ? 0 : fm.height(),
                                           opt->icon.isNull() ? 0 : opt->iconSize.height());
        // A compact button with a 13 px icon and 40 px of text asks for 13 + 5 + 40 + 16 = 74 px.
        // The height grows past the minimum when the font or the icon is taller.
        return {iconWidth + gap + textWidth + 2 * s->horizontalInset(), std::max(s->minimumHeight(), contentHeight)};
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // Zero keeps the label still while pressed and adds no frame or default-button margin
        // around the drawn box.
        if (look(widget) && (metric == PM_ButtonShiftHorizontal || metric == PM_ButtonShiftVertical
                             || metric == PM_DefaultFrameWidth || metric == PM_ButtonDefaultIndicator))
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

ButtonProxyStyle *sharedStyle()
{
    static ButtonProxyStyle *style = [] {
        auto *s = new ButtonProxyStyle;
        // QWidget::setStyle() does not take ownership, so the application object is made the
        // parent that deletes the style. The first call must therefore come after QApplication is
        // created.
        s->setParent(qApp);
        return s;
    }();
    return style;
}

} // namespace

QColor VNButtonStyle::textColor() const
{
    // Prominent is tested before destructive, so a button with both flags gets no coral text. The
    // tint is matched exactly: a colour merely close to one of these three gets white text.
    if (prominent)
        return (tint == VN::lime || tint == VN::text || tint == VN::amber) ? VN::bg : VN::white;
    return destructive ? VN::coral : VN::text;
}

QColor VNButtonStyle::fill() const
{
    // The tint has no effect on a button that is not prominent.
    return prominent ? tint : VN::cardHover;
}

QColor VNButtonStyle::border() const
{
    return prominent ? VN::clear : VN::strokeStrong;
}

int VNButtonStyle::fontPixelSize() const
{
    return compact ? 11 : 12;
}

QFont::Weight VNButtonStyle::fontWeight() const
{
    return prominent ? QFont::DemiBold : QFont::Normal;
}

int VNButtonStyle::horizontalInset() const
{
    return compact ? 8 : 12;
}

int VNButtonStyle::minimumHeight() const
{
    return compact ? 20 : 24;
}

qreal VNButtonStyle::opacity(bool enabled, bool pressed)
{
    // Disabled wins over pressed: a checked button that is disabled is drawn at 0.4, not 0.75.
    if (!enabled)
        return 0.4;
    return pressed ? 0.75 : 1.0;
}

QFont VNButtonStyle::font() const
{
    return Fonts::text(fontPixelSize(), fontWeight());
}

void VNButtonStyle::applyTo(QPushButton *button) const
{
    // Stored before the font and style are set, since those can already make Qt ask the style for
    // sizes, which it works out from this property. The property holds a copy, so the
    // VNButtonStyle may be a temporary.
    button->setProperty(property, QVariant::fromValue(*this));
    button->setFont(font());
    // The icon follows the font: 13 px when compact, 14 otherwise.
    button->setIconSize(QSize(fontPixelSize() + 2, fontPixelSize() + 2));
    // A button styled before keeps its style and skips a needless repolish; the two calls below
    // then bring the new look to the layout and the screen.
    if (button->style() != sharedStyle())
        button->setStyle(sharedStyle());
    button->updateGeometry();
    button->update();
}

QPushButton *VNButtonStyle::button(const QString &text, QWidget *parent) const
{
    auto *b = new QPushButton(text, parent);
    applyTo(b);
    return b;
}

std::optional<VNButtonStyle> VNButtonStyle::of(const QPushButton *button)
{
    if (!button)
        return std::nullopt;
    const QVariant v = button->property(property);
    // A button without the property returns an invalid QVariant, which does not convert; this is
    // how ordinary buttons are told apart.
    if (!v.canConvert<VNButtonStyle>())
        return std::nullopt;
    return v.value<VNButtonStyle>();
}

} // namespace ravesk
