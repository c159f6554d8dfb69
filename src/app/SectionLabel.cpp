/*
 * Styles the label once at construction and passes its text through the capitalising setText().
 */
#include "app/SectionLabel.h"

#include "app/Fonts.h"
#include "app/VN.h"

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

// Hides QLabel's non-virtual setText(), so a call through a QLabel pointer skips the capitals.
void SectionLabel::setText(const QString &text)
{
    QLabel::setText(shown(text));
}

} // namespace ravesk
