#include "screens/offload/OffloadParts.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace ravesk::OffloadParts {

QLabel *text(const QString &content, qreal px, const QColor &color, QFont::Weight weight, bool mono, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    label->setFont(mono ? Fonts::mono(px, weight) : Fonts::text(px, weight));
    setColor(label, color);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void fillBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
}

void setColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::ButtonText, color);
    widget->setPalette(p);
}

QLabel *symbol(const QString &name, const QColor &color, qreal px, int width, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    setSymbol(label, name, color, px);
    if (width > 0)
        label->setFixedWidth(width);
    return label;
}

void setSymbol(QLabel *label, const QString &name, const QColor &color, qreal px)
{
    const qreal dpr = label->devicePixelRatioF();
    label->setPixmap(Icons::pixmap(name, color, px, dpr));
}

QWidget *rule(const QColor &color, Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new Box(color, parent);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

void showText(QLineEdit *field, const QString &text)
{
    if (field->text() == text)
        return;
    const int cursor = field->cursorPosition();
    field->setText(text);
    field->setCursorPosition(std::min<int>(cursor, int(text.size())));
}

void setButtonSymbol(QPushButton *button, const QString &name, const QColor &color, qreal px)
{
    button->setIcon(Icons::icon(name, color, px));
    button->setIconSize(QSize(int(px), int(px)));
}

void clear(QBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        else if (QLayout *inner = item->layout()) {
            if (auto *box = qobject_cast<QBoxLayout *>(inner))
                clear(box);
            delete inner;
            continue;
        }
        delete item;
    }
}

// Box

Box::Box(const QColor &fill, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
{
}

void Box::setFill(const QColor &fill)
{
    if (m_fill == fill && !m_gradient)
        return;
    m_fill = fill;
    m_gradient = false;
    update();
}

void Box::setGradient(const QColor &from, const QColor &to)
{
    m_fill = from;
    m_gradientTo = to;
    m_gradient = true;
    update();
}

void Box::setOutline(const QColor &outline, qreal radius)
{
    m_outline = outline;
    m_radius = radius;
    update();
}

void Box::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void Box::setLeadingBar(const QColor &bar)
{
    if (m_bar == bar)
        return;
    m_bar = bar;
    update();
}

void Box::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const QRectF r = rect();
    if (m_gradient) {
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, m_fill);
        g.setColorAt(1, m_gradientTo);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, m_radius, m_radius);
    } else if (m_radius > 0 || m_outline.alpha() > 0) {
        Painting::roundedBox(p, r, m_radius, m_fill, m_outline);
    } else if (m_fill.alpha() > 0) {
        p.fillRect(r, m_fill);
    }
    if (m_bar.alpha() > 0)
        p.fillRect(QRectF(0, 0, 2, r.height()), m_bar);
}

void Box::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

// ElidedLabel

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (m_full == text && !QLabel::text().isEmpty())
        return;
    m_full = text;
    setAccessibleName(text);
    refit();
    updateGeometry();
}

void ElidedLabel::setLines(int lines)
{
    m_lines = std::max(1, lines);
    refit();
    updateGeometry();
}

namespace {

// Where a line may end: after a space or a path separator.
bool breakAfter(const QString &text, qsizetype at)
{
    return at > 0 && at < text.size() && (text.at(at - 1) == QLatin1Char(' ') || text.at(at - 1) == QLatin1Char('/'));
}

// A sentence read from its start: each line but the last as full as it can
// be while ending at a break, and only what the last one cannot hold
// shortened (in its middle for a path, at its end otherwise).
QStringList wrapped(const QString &text, const QFontMetrics &metrics, int width, Qt::TextElideMode mode, int lines)
{
    const auto fits = [&](const QString &part) { return metrics.horizontalAdvance(part) <= width; };
    QStringList out;
    qsizetype from = 0;
    while (out.size() < lines - 1 && !fits(text.mid(from))) {
        // The longest start of the rest that fits, found by halving.
        qsizetype end = from;
        qsizetype over = text.size();
        while (over - end > 1) {
            const qsizetype middle = end + (over - end) / 2;
            if (fits(text.mid(from, middle - from)))
                end = middle;
            else
                over = middle;
        }
        qsizetype cut = end;
        for (qsizetype at = end; at > from; --at)
            if (breakAfter(text, at)) {
                cut = at;
                break;
            }
        if (cut <= from)
            cut = std::max(end, from + 1); // one word wider than the line
        out.append(text.mid(from, cut - from));
        from = cut;
    }
    out.append(metrics.elidedText(text.mid(from), mode, std::max(0, width)));
    return out;
}

} // namespace

QStringList ElidedLabel::fit(const QString &text, const QFontMetrics &metrics, int width, Qt::TextElideMode mode,
                             int lines)
{
    // A text as wide as the room is shown whole: the elision measures it
    // with its last glyph's overhang, and cut a sentence laid out at its own
    // width by one letter ("ne r…nd pas").
    if (metrics.horizontalAdvance(text) <= width)
        return {text};
    if (lines < 2)
        return {metrics.elidedText(text, mode, std::max(0, width))};
    if (mode != Qt::ElideLeft)
        return wrapped(text, metrics, width, mode, lines);
    // A part of the text grows wider as it takes more characters, so the
    // longest part that fits is found by halving: a handful of measures
    // instead of one per character (a long path is measured in full each time).
    const auto fits = [&](const QString &part) { return metrics.horizontalAdvance(part) <= width; };
    // The first index from which the text's end fits on the last line.
    qsizetype low = 0, high = text.size(); // text.mid(high) fits (it is empty)
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (fits(text.mid(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    qsizetype start = high;
    if (start == text.size() || start == 0)
        return {metrics.elidedText(text, mode, std::max(0, width))};
    // Lines end between words or path parts when they can: the last line
    // starts after the first break within its reach.
    for (qsizetype at = start; at < text.size(); ++at)
        if (breakAfter(text, at)) {
            start = at;
            break;
        }
    if (fits(text.left(start))) {
        // The whole text fits on two lines: the first one as full as it can
        // be while ending at a break, the rest below.
        qsizetype end = start; // text.left(start) fits
        qsizetype over = text.size(); // the whole text does not
        while (over - end > 1) {
            const qsizetype middle = end + (over - end) / 2;
            if (fits(text.left(middle)))
                end = middle;
            else
                over = middle;
        }
        for (qsizetype at = end; at > 0; --at)
            if (breakAfter(text, at) && fits(text.mid(at))) {
                end = at;
                break;
            }
        return {text.left(end), text.mid(end)};
    }
    return {metrics.elidedText(text.left(start), mode, width), text.mid(start)};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int lines = int(fitted(std::max(1, width())).size());
    return {fm.horizontalAdvance(m_full), fm.lineSpacing() * (lines - 1) + fm.height()};
}

const QStringList &ElidedLabel::fitted(int width) const
{
    if (m_fitted.width != width || m_fitted.lines != m_lines || m_fitted.text != m_full || m_fitted.font != font()) {
        m_fitted.shown = fit(m_full, fontMetrics(), width, m_mode, m_lines);
        m_fitted.text = m_full;
        m_fitted.font = font();
        m_fitted.width = width;
        m_fitted.lines = m_lines;
    }
    return m_fitted.shown;
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::refit()
{
    const QStringList lines = fitted(width());
    const QString shown = lines.join(QLatin1Char('\n'));
    // The whole text in a tooltip once it is cut short.
    setToolTip(lines.join(QString()) == m_full ? QString() : m_full);
    if (QLabel::text() != shown) {
        const bool linesChanged = QLabel::text().count(QLatin1Char('\n')) != shown.count(QLatin1Char('\n'));
        QLabel::setText(shown);
        if (linesChanged)
            updateGeometry();
    }
}

// Stepper

namespace {

QToolButton *stepButton(const QString &glyph, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(glyph);
    b->setAccessibleName(name);
    b->setAutoRaise(false);
    b->setFixedSize(18, 18);
    b->setFont(Fonts::text(12, QFont::DemiBold));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

} // namespace

Stepper::Stepper(const QString &name, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_label = new QLabel(this);
    m_label->setFont(font);
    setColor(m_label, color);
    m_down = stepButton(QStringLiteral("−"), name + QStringLiteral(" : moins"), this);
    m_up = stepButton(QStringLiteral("+"), name + QStringLiteral(" : plus"), this);
    row->addWidget(m_label);
    row->addWidget(m_down);
    row->addWidget(m_up);
    connect(m_down, &QAbstractButton::clicked, this, [this] { Q_EMIT stepped(-1); });
    connect(m_up, &QAbstractButton::clicked, this, [this] { Q_EMIT stepped(+1); });
}

void Stepper::showValue(const QString &label, bool canDown, bool canUp)
{
    if (m_label->text() != label)
        m_label->setText(label);
    m_down->setEnabled(canDown);
    m_up->setEnabled(canUp);
}

} // namespace ravesk::OffloadParts
