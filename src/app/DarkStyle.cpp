/*
 * Maps the VN colours onto Qt's palette roles and installs them for the whole application, with
 * the Fusion style and the default font.
 */
#include "app/DarkStyle.h"

#include "app/Fonts.h"
#include "app/VN.h"

#include <QApplication>
#include <QStyleFactory>

namespace ravesk::DarkStyle {

QPalette palette()
{
    QPalette p;
    // setColor() without a group fills the active, inactive and disabled groups alike.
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
    // Has to come after the calls above, which also write the disabled group and would undo this
    // greyer text.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(QPalette::Disabled, role, VN::text3);
    return p;
}

void apply()
{
    // Fusion draws its controls from the palette's roles, so the colours set next reach them. The
    // application takes ownership of the style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette());
    QApplication::setFont(Fonts::text(12));
}

} // namespace ravesk::DarkStyle
