/*
 * Builds a labelled value field and paints a small gradient under it. The value itself is read and
 * written by the ScrubField through the binding handed to it; this widget keeps only the spec. The
 * strip is drawn by the parent in the margin left below the field, at a place worked out from the
 * field's geometry, so margins and strip have to be changed together.
 */
#include "screens/grading/ParamField.h"

#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/VN.h"
#include "screens/grading/GradeControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ravesk {

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
QColor grey(double g) { return rgb(g, g, g); }

// The hue circle: red, orange, yellow, green, cyan, blue, a violet, red.
QList<QColor> hueCircle()
{
    return {rgb(1, 0, 0), rgb(1, 0.5, 0), rgb(1, 1, 0), rgb(0, 1, 0), rgb(0, 1, 1), rgb(0, 0, 1), rgb(0.6, 0.2, 1.0),
            rgb(1, 0, 0)};
}

} // namespace

QList<QColor> ParamField::gradient(Strip strip)
{
    // There is no default case, so a compiler can warn when a new strip is left out; the empty
    // list after the switch covers a value outside the enum.
    switch (strip) {
    case Strip::temp: return {rgb(0.25, 0.45, 1.0), rgb(1.0, 0.6, 0.15)};
    case Strip::tint: return {rgb(0.2, 0.85, 0.3), rgb(0.95, 0.2, 0.85)};
    case Strip::contrast:
    case Strip::highlights: return {grey(0.15), grey(1)};
    case Strip::pivot:
    case Strip::detail: return {grey(0.3), grey(0.7), grey(0.3)};
    case Strip::rainbow:
    case Strip::saturation: return hueCircle();
    case Strip::shadows: return {grey(0), grey(0.45)};
    }
    return {};
}

ParamField::ParamField(const Spec &spec, ValueBinding value, QWidget *parent) : QWidget(parent), m_spec(spec)
{
    setAccessibleName(spec.label);
    auto *row = new QHBoxLayout(this);
    // Room above, and below for the strip, which lies under the field (4 px
    // below it, 3 px high): inside the widget, never cut by its row.
    row->setContentsMargins(0, 6, 0, 8);
    row->setSpacing(7);
    m_label = new QLabel(spec.label, this);
    m_label->setFont(Fonts::text(12));
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(VN::text2.name()));
    // A given width lets labels line up across several fields; otherwise the label keeps the width
    // of its text.
    if (spec.labelWidth)
        m_label->setFixedWidth(*spec.labelWidth);
    else
        m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The binding is moved into the field, so value must not be used after this line.
    m_field = new ScrubField(std::move(value), {spec.range, spec.neutral, spec.step, spec.digits, std::nullopt, true}, this);
    m_field->setFixedWidth(66);
    m_field->setAccessibleName(spec.label);
    row->addWidget(m_label);
    row->addWidget(m_field);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Only the field is repainted, since the strip's colours depend on the kind of parameter and not
// on its value.
void ParamField::refresh() { m_field->update(); }

void ParamField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const QRect f = m_field->geometry();
    // QRect::bottom() is the last row inside the field, so the + 1 reaches its true edge and the +
    // 3 is the gap. The strip ends 6 px below that edge, within the bottom margin of 8. Six pixels
    // off each side leave 54 of the field's 66.
    const QRectF strip(f.left() + 6, f.bottom() + 1 + 3, f.width() - 12, 3);
    QLinearGradient g(strip.topLeft(), strip.topRight());
    const QList<QColor> colours = gradient(m_spec.strip);
    // Three colours fall at 0, 0.5 and 1. A single colour goes at 0, which avoids dividing by
    // zero.
    for (qsizetype i = 0; i < colours.size(); ++i)
        g.setColorAt(colours.size() == 1 ? 0 : double(i) / double(colours.size() - 1), colours[i]);
    QPainterPath path;
    path.addRoundedRect(strip, 1.5, 1.5);
    p.fillPath(path, g);
}

} // namespace ravesk
