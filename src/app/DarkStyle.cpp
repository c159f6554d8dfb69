#include "app/DarkStyle.h"

#include <QApplication>
#include <QColor>
#include <QStyleFactory>

namespace ravesk::DarkStyle {

QPalette palette()
{
    QPalette p;
    const QColor window(0x16, 0x17, 0x1a);
    const QColor base(0x1e, 0x1f, 0x23);
    const QColor text(0xe8, 0xe8, 0xea);
    const QColor accent(0xf2, 0x8c, 0x28);
    const QColor disabled(0x60, 0x60, 0x66);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, base);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x86));
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return p;
}

void apply()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette());
}

} // namespace ravesk::DarkStyle
