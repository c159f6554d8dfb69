#include <QApplication>
#include <QColor>
#include <QMainWindow>
#include <QPalette>
#include <QStyleFactory>

namespace {

// Ravesk is always dark, whatever the desktop's theme.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x16, 0x17, 0x1a);
    const QColor base(0x1e, 0x1f, 0x23);
    const QColor text(0xe8, 0xe8, 0xea);
    const QColor accent(0xf2, 0x8c, 0x28);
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
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x60, 0x60, 0x66));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x60, 0x60, 0x66));
    return p;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ravesk"));
    QApplication::setApplicationName(QStringLiteral("Ravesk"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(darkPalette());

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Ravesk"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
