/*
 * Sets the application's dark look: apply() installs a proxy over Fusion, a palette and a font.
 * The proxy takes over scroll bars, plain menu separators, long combo box choices and the sign of
 * keyboard focus, and passes the rest to Fusion. Painting a scroll bar's handle goes through the
 * same subControlRect() that Qt uses to find what the mouse hits, so the two agree. For other
 * widgets, showFocus() lays a transparent overlay that follows focus events by itself.
 */
#include "ui/DarkStyle.h"

#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/VN.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QStyleOptionSlider>
#include <QWidget>

#include <algorithm>

namespace ravesk::DarkStyle {

namespace {

constexpr int menuSeparatorInset = 5;

// Fusion, with flat scroll indicators: a quiet track without arrow buttons
// and a rounded handle. Drawn in short fills only, so scrolling a long list
// never waits for the raster engine's threads. Menu separators are drawn in
// the stroke colour: Fusion's own shade of the window colour is darker than
// the menu's background, which hides them.
class ScrollIndicatorStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the Fusion style passed to it.
    ScrollIndicatorStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect r = bar->rect;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const int length = horizontal ? r.width() : r.height();
        // The handle's share of the track is the page's share of the whole.
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        int handle = length;
        if (range > 0) {
            // A range of 0 to 300 with a page of 100 gives 100 / 400, so a track of 200 pixels has
            // a handle of 50. With no range the handle keeps the full length.
            const double share = double(bar->pageStep) / double(range + bar->pageStep);
            // The lower bound is itself capped at the track's length: on a track shorter than the
            // minimum handle, std::clamp would otherwise get its bounds in the wrong order, which
            // is undefined.
            handle = std::clamp(int(share * length), std::min(length, pixelMetric(PM_ScrollBarSliderMin, bar, widget)),
                                length);
        }
        // The handle's start can only travel over what the handle leaves free. In the example
        // above, position 150 lies halfway along 150 free pixels, so the handle starts at 75.
        const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle,
                                                  bar->upsideDown);
        const auto span = [&](int from, int size) {
            return horizontal ? QRect(r.x() + from, r.y(), size, r.height())
                              : QRect(r.x(), r.y() + from, r.width(), size);
        };
        QRect out;
        // The parts meet without gap or overlap: in that example the page before is 0 to 75, the
        // handle 75 to 125 and the page after 125 to 200.
        switch (sub) {
        case SC_ScrollBarGroove: out = r; break;
        case SC_ScrollBarSlider: out = span(start, handle); break;
        case SC_ScrollBarSubPage: out = span(0, start); break;
        case SC_ScrollBarAddPage: out = span(start + handle, length - start - handle); break;
        default: break; // no arrow buttons, no first / last
        }
        // Mirrors a horizontal bar for right-to-left layouts; a vertical part spans the full width
        // and stays where it is.
        return visualRect(bar->direction, r, out);
    }

    static bool keyboardFocus(const QStyleOption *option)
    {
        // Focus alone is not enough: the second flag is what tells focus moved by keys from focus
        // given by a click.
        return (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // The panel comes first so that the ring lies on top of it. Fields inside a spin box or
        // combo box are left out below because drawComplexControl() rings the whole control, and
        // they would get a second ring.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A text field reached by the keyboard.
        if (element == PE_PanelLineEdit && keyboardFocus(option)
            && !qobject_cast<const QAbstractSpinBox *>(widget ? widget->parentWidget() : nullptr)
            && !qobject_cast<const QComboBox *>(widget ? widget->parentWidget() : nullptr))
            Painting::focusRing(*painter, QRectF(option->rect), 5);
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // A choice too long for its picker ends in "…", never cut mid-word.
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
            element == CE_ComboBoxLabel && combo && !combo->editable) {
            // The option is const, so the shortened text goes into a copy. An editable combo box
            // is left out, as its line edit shows the text.
            QStyleOptionComboBox shown = *combo;
            QRect field = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
            // Leaves room for the icon and a gap: one 16 pixels wide takes 20 from the text.
            if (!combo->currentIcon.isNull())
                field.setLeft(field.left() + combo->iconSize.width() + 4);
            shown.currentText = combo->fontMetrics.elidedText(combo->currentText, Qt::ElideRight, field.width() - 4);
            QProxyStyle::drawControl(element, &shown, painter, widget);
            return;
        }
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        // A separator that carries a text, as a menu section does, stays with Fusion; only the
        // bare line is drawn here.
        if (element != CE_MenuItem || !item || item->menuItemType != QStyleOptionMenuItem::Separator
            || !item->text.isEmpty()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // Where Fusion draws its line: one pixel across the item's middle,
        // inset from both sides.
        const QRect r = item->rect;
        Painting::fillInBands(*painter, QRectF(r.left() + menuSeparatorInset, r.center().y(),
                                               r.width() - 2 * menuSeparatorInset, 1),
                              VN::stroke);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar) {
            // Fusion draws the whole control before the ring, which would otherwise be painted
            // over.
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            // Fusion's own sign of the keyboard on these is faint or none.
            if ((control == CC_ToolButton || control == CC_ComboBox || control == CC_SpinBox || control == CC_Slider)
                && keyboardFocus(option))
                Painting::focusRing(*painter, QRectF(option->rect), control == CC_ToolButton ? 6 : 5);
            return;
        }
        // The pen, brush and antialiasing set below must not leak into what the caller draws next
        // with the same painter.
        painter->save();
        const QRect r = bar->rect;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        Painting::fillInBands(*painter, r, VN::well);
        // A hairline between the track and what it scrolls.
        Painting::fillInBands(*painter, horizontal ? QRectF(r.x(), r.y(), r.width(), 1) : QRectF(r.x(), r.y(), 1, r.height()),
                              VN::hairline);
        // With nothing to scroll, only the empty track is drawn.
        if (bar->maximum > bar->minimum) {
            const QRect handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
            // The state flags speak of the whole bar, so the active part is checked too: pressing
            // or hovering over the bare track leaves the handle's colour alone.
            const bool pressed = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_Sunken);
            const bool hovered = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & State_MouseOver);
            // The first match wins: disabled goes before pressed, and pressed before hovered.
            const QColor color = !(bar->state & State_Enabled) ? VN::stroke
                                 : pressed                       ? VN::text2
                                 : hovered                       ? VN::text3
                                                                 : VN::strokeStrong;
            // The margin is one pixel wider on the hairline's side, which centres the handle in
            // the rest of the track. A vertical bar 14 pixels wide gets a body 7 wide and a radius
            // of 3.5, fully round at the ends.
            const QRectF body = horizontal ? QRectF(handle).adjusted(2, 4, -2, -3) : QRectF(handle).adjusted(4, 2, -3, -2);
            const qreal radius = std::min(body.width(), body.height()) / 2;
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(color);
            painter->drawRoundedRect(body, radius, radius);
        }
        painter->restore();
    }
};

// The focus ring over a control, above whatever its children draw: a
// child of `shown` laid over all of it, clear to the mouse, drawing the ring
// while `focus` has the keyboard from a key press.
class FocusRing : public QWidget
{
public:
    // `shown` owns the overlay as its parent. `focus` is kept as a plain pointer and has to live
    // as long as the overlay.
    FocusRing(QWidget *shown, QWidget *focus)
        : QWidget(shown)
        , m_focus(focus)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // `shown` is watched for its size and `focus` for the keyboard. Where they are the same
        // widget, one filter does both.
        shown->installEventFilter(this);
        if (focus != shown)
            focus->installEventFilter(this);
        setGeometry(shown->rect());
        hide();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        if (watched == m_focus && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            // Any gain of focus makes the overlay visible; whether a ring appears is left to
            // paintEvent(). Raising it again puts it above children added since the last time.
            setVisible(event->type() == QEvent::FocusIn);
            raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        // Qt keeps this attribute on the window while focus was last moved by keys, so after a
        // click the overlay stays empty.
        if (!m_focus->hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
            return;
        QPainter p(this);
        // The radius is held to half the height: 6 for a control 30 pixels high, 4 for one of 8.
        Painting::focusRing(p, QRectF(rect()), std::min(6.0, height() / 2.0));
    }

private:
    QWidget *m_focus;
};

} // namespace

void showFocus(QWidget *shown, QWidget *focus)
{
    // No pointer is kept, as the overlay goes with `shown`. Each call adds another one, so one
    // call per widget is enough.
    new FocusRing(shown, focus ? focus : shown);
}

void showFocusAsList(QAbstractItemView *view)
{
    // Tab then leaves the view for the next widget instead of moving from item to item; the arrow
    // keys still move within it.
    view->setTabKeyNavigation(false);
    showFocus(view);
}

QPalette palette()
{
    QPalette p;
    p.setColor(QPalette::Window, VN::bg);
    p.setColor(QPalette::WindowText, VN::text);
    p.setColor(QPalette::Base, VN::field);
    p.setColor(QPalette::AlternateBase, VN::panel);
    p.setColor(QPalette::ToolTipBase, VN::panel);
    p.setColor(QPalette::ToolTipText, VN::text);
    p.setColor(QPalette::Text, VN::text);
    p.setColor(QPalette::Button, VN::cardHover);
    p.setColor(QPalette::ButtonText, VN::text);
    p.setColor(QPalette::BrightText, VN::white);
    p.setColor(QPalette::Light, VN::strokeStrong);
    p.setColor(QPalette::Midlight, VN::stroke);
    p.setColor(QPalette::Mid, VN::stroke);
    p.setColor(QPalette::Dark, VN::hairline);
    p.setColor(QPalette::Shadow, VN::hairline);
    p.setColor(QPalette::Highlight, VN::select);
    p.setColor(QPalette::HighlightedText, VN::white);
    p.setColor(QPalette::Link, VN::selectHi);
    p.setColor(QPalette::PlaceholderText, VN::text3);
    // setColor() without a group sets a role for all groups, so the dimmed colours of disabled
    // widgets have to come after the lines above or be overwritten.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(QPalette::Disabled, role, VN::text3);
    return p;
}

void apply()
{
    // QApplication takes ownership of the style. The palette follows it because setting a style
    // can reset the application's palette.
    QApplication::setStyle(new ScrollIndicatorStyle);
    QApplication::setPalette(palette());
    QApplication::setFont(Fonts::text(12));
}

} // namespace ravesk::DarkStyle
