/*
 * Supplies the building blocks of the settings forms: labels, cards, rows, switches, steppers,
 * wrapping token lists and a template editor. Widgets paint themselves with the VN colours and the
 * Painting and Icons helpers, while the arithmetic of steps, flow positions and token texts is
 * left to FormKit functions. Controls report user actions by signals, and setters called by the
 * owner bring the resulting state back. NumberStepper in particular proposes a value and waits for
 * setValue(), whereas TemplateEditor changes its field at once.
 */
#include "screens/settings/FormKit.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/SectionLabel.h"
#include "ui/VN.h"
#include "screens/settings/FormKitRules.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace ravesk {

namespace {

// Sets both text roles, as labels draw with WindowText and input widgets with Text. The colour
// applies to the disabled state too, so a widget that should look grey when disabled needs another
// call.
void setColor(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    w->setPalette(p);
}

// A capsule with a text: a token (clickable) or a tag.
class Capsule : public QAbstractButton
{
public:
    Capsule(const QString &text, qreal px, int weight, int inset, int height, bool outlined, QWidget *parent)
        : QAbstractButton(parent), m_inset(inset), m_height(height), m_outlined(outlined)
    {
        setText(text);
        setFont(Fonts::text(px, QFont::Weight(weight)));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        // The inset counts on both sides: a 40 px text with an inset of 8 gives a width of 56.
        return {fontMetrics().horizontalAdvance(text()) + 2 * m_inset, m_height};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        const QRectF r = QRectF(rect());
        // A radius of half the height makes the ends semicircles: 10 for a 20 px token.
        Painting::roundedBox(p, r, r.height() / 2, VN::well, m_outlined ? VN::strokeStrong : VN::clear);
        p.setPen(VN::text2);
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, text());
    }

private:
    int m_inset;
    int m_height;
    bool m_outlined;
};

// Empties a flow of its buttons or chips. They go later: the button being
// clicked may be the one whose click changed the list.
void clearFlow(WrapLayout *layout)
{
    // takeAt() hands over the item but not its widget, so the two are disposed of separately.
    // Hiding removes the widget from view before its deferred deletion.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

QLabel *textLabel(const QString &text, qreal px, const QColor &color, QWidget *parent, int weight)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Fonts::text(px, QFont::Weight(weight)));
    setColor(label, color);
    return label;
}

// Setting a line edit's text moves the cursor to the end and drops the selection and undo history.
// Skipping an equal text lets an owner write back what the user is typing without disturbing the
// cursor.
void showText(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

QLineEdit *settingsField(const QString &placeholder, const QFont &font, int height, qreal radius, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFont(font);
    field->setFixedHeight(height);
    field->setFrame(false);
    // The colours are strings and fill %1 to %3 in one call; the radius is a number and fills %4
    // in a second.
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                                        " border-radius: %4px; padding: 0 8px; }")
                             .arg(VN::field.name(), VN::text.name(), VN::strokeStrong.name())
                             .arg(radius));
    // The style sheet names no placeholder colour, so that one goes through the palette.
    QPalette p = field->palette();
    p.setColor(QPalette::PlaceholderText, VN::text3);
    field->setPalette(p);
    return field;
}

// ---- RoundedBox and captioned lines --------------------------------------------

RoundedBox::RoundedBox(qreal radius, const QColor &fill, const QColor &stroke, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_fill(fill), m_stroke(stroke)
{
}

void RoundedBox::setFill(const QColor &fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    update();
}

void RoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    Painting::roundedBox(p, QRectF(rect()), m_radius, m_fill, m_stroke);
}

// Just the thickness is fixed, at 1 px; the length comes from the layout that holds the line.
QWidget *lineOf(const QColor &color, Qt::Orientation orientation, QWidget *parent)
{
    auto *w = new QWidget(parent);
    if (orientation == Qt::Vertical)
        w->setFixedWidth(1);
    else
        w->setFixedHeight(1);
    // Without this the widget would not paint its Window colour and the line would be invisible.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    return w;
}

// Takes over `lead`, which becomes a child of the returned widget. It sits at the top, so it stays
// beside the title when the text below wraps.
QWidget *captionedLine(QWidget *lead, const QString &title, const QString &text, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    lead->setParent(w);
    row->addWidget(lead, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(title, 12.5, VN::text, w, QFont::Medium));
    QLabel *body = textLabel(text, 11, VN::text3, w);
    body->setWordWrap(true);
    texts->addWidget(body);
    // The stretch gives the texts the width left by the lead, and the body wraps within it.
    row->addLayout(texts, 1);
    return w;
}

// ---- ElidedLabel ------------------------------------------------------------------

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent), m_mode(mode), m_color(color)
{
    // The font is stored on the widget so that measuring, shortening and painting use the same
    // metrics.
    setFont(font);
    // Ignored lets a layout set the width without regard to the text. Users that want the text's
    // own width taken into account replace this policy, as SettingRow does.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// The whole text goes to the tooltip and the accessible name, so shortening affects just what is
// painted. The size hint depends on the text, hence updateGeometry().
void ElidedLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

// A fit function replaces the elide mode; passing an empty one brings the mode back. There is no
// test for an unchanged value because function objects cannot be compared.
void ElidedLabel::setFit(Fit fit)
{
    m_fit = std::move(fit);
    update();
}

// Worked out from the current width on each call, so a resize needs no stored text to be renewed.
QString ElidedLabel::shownText() const
{
    return m_fit ? m_fit(m_text, fontMetrics(), width()) : fontMetrics().elidedText(m_text, m_mode, width());
}

void ElidedLabel::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

// A text measuring 71.2 px asks for 72.
QSize ElidedLabel::sizeHint() const
{
    // Rounded up: a text given its rounded-down width would be cut.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))), fontMetrics().height()};
}

// Under a Preferred policy this lets the layout shrink the label down to 20 px before the row has
// to grow.
QSize ElidedLabel::minimumSizeHint() const
{
    return {20, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

// ---- PaneTitle ----------------------------------------------------------------

PaneTitle::PaneTitle(const QString &title, const QString &detail, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(textLabel(title, 15, VN::text, this, QFont::DemiBold));
    QLabel *d = textLabel(detail, 11, VN::text3, this);
    d->setWordWrap(true);
    column->addWidget(d);
}

// ---- SettingsCard ---------------------------------------------------------------

SettingsCard::SettingsCard(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The title label exists even for an empty title, so setTitle() can fill it later; the field
    // list of FieldsPane relies on this.
    m_title = new SectionLabel(title, this);
    m_title->setContentsMargins(2, 0, 0, 0);
    column->addWidget(m_title);
    auto *box = new RoundedBox(10, VN::card, VN::stroke, this);
    // This layout belongs to the inner box, so widgets added to the card become children of the
    // box, whatever parent they were created with.
    m_content = new QVBoxLayout(box);
    m_content->setContentsMargins(18, 6, 18, 6);
    m_content->setSpacing(0);
    column->addWidget(box);
}

void SettingsCard::setTitle(const QString &title)
{
    m_title->setText(title);
}

void SettingsCard::addWidget(QWidget *widget)
{
    m_content->addWidget(widget);
}

// ---- SettingRow -------------------------------------------------------------------

SettingRow::SettingRow(const QString &label, std::optional<QString> detail, QWidget *control, bool last,
                       QWidget *parent)
    : QWidget(parent), m_control(control), m_last(last)
{
    auto *row = new QHBoxLayout(this);
    // A row that is not last has one more pixel at the bottom, for the separator drawn in
    // paintEvent(). The minimum height follows: 46 for the last row, 47 for others.
    row->setContentsMargins(0, 11, 0, last ? 11 : 12);
    row->setSpacing(16);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    // A long label gives way to the control: shortened, never drawn under it.
    m_label = new ElidedLabel(Qt::ElideRight, Fonts::text(12.5), VN::text, this);
    m_label->setText(label);
    // Replaces the label's Ignored policy: the row now asks for the full text width but may still
    // shorten it.
    m_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    texts->addWidget(m_label);
    // No detail and an empty detail differ: without one there is no label, and setDetail() does
    // nothing afterwards.
    if (detail) {
        m_detail = textLabel(*detail, 10, VN::text3, this);
        texts->addWidget(m_detail);
    }
    row->addLayout(texts);
    // The stretch takes the spare width and pushes the control to the right edge.
    row->addStretch(1);
    if (control) {
        control->setParent(this);
        // The default size is 12 px; a control that chose its font keeps it.
        if (!control->testAttribute(Qt::WA_SetFont))
            control->setFont(Fonts::text(12));
        row->addWidget(control, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(46 + (last ? 0 : 1));
    // A control without an accessible name takes the row's label, so a group of buttons is
    // announced with the setting it belongs to.
    if (control && control->accessibleName().isEmpty())
        control->setAccessibleName(label);
}

// Repeats the margin and height figures of the constructor; the two places must agree, or a row
// would change size when it stops being last.
void SettingRow::setLast(bool last)
{
    if (m_last == last)
        return;
    m_last = last;
    layout()->setContentsMargins(0, 11, 0, last ? 11 : 12);
    setMinimumHeight(46 + (last ? 0 : 1));
    QWidget::update();
}

void SettingRow::setDetail(const QString &detail)
{
    if (m_detail)
        m_detail->setText(detail);
}

void SettingRow::paintEvent(QPaintEvent *)
{
    if (m_last)
        return;
    QPainter p(this);
    // In a row 47 px high the line fills y = 46, the pixel added to the bottom margin.
    p.fillRect(QRect(0, height() - 1, width(), 1), VN::stroke);
}

// ---- SettingSwitch ------------------------------------------------------------------

SettingSwitch::SettingSwitch(const QString &accessibleName, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_label(label)
{
    setCheckable(true);
    setText(label);
    // A switch without a label of its own needs the explicit name; otherwise the label serves.
    setAccessibleName(accessibleName.isEmpty() ? label : accessibleName);
    setFont(Fonts::text(12));
    setCursor(Qt::PointingHandCursor);
}

QSize SettingSwitch::sizeHint() const
{
    // The track is 28 wide and the gap 8, so a 50 px label gives 86. paintEvent() starts the label
    // at 36 for the same reason.
    const int labelWidth = m_label.isEmpty() ? 0 : 8 + fontMetrics().horizontalAdvance(m_label);
    return {28 + labelWidth, 18};
}

void SettingSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    // The track is 16 high and centred: in the hinted height of 18 it starts at y = 1.
    const QRectF track(0, (height() - 16) / 2.0, 28, 16);
    Painting::roundedBox(p, track, 8, isChecked() ? VN::select : VN::bar, isChecked() ? VN::clear : VN::strokeStrong);
    const qreal knob = 12;
    // The knob keeps 2 px from the track's end: x is 2 when off and 28 - 12 - 2 = 14 when on.
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(VN::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (!m_label.isEmpty()) {
        p.setPen(VN::text);
        p.setFont(font());
        p.drawText(QRectF(36, 0, width() - 36, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    }
}

// ---- NumberStepper ----------------------------------------------------------------------

namespace {

class StepArrow : public QAbstractButton
{
public:
    StepArrow(bool up, QWidget *parent) : QAbstractButton(parent), m_up(up)
    {
        setAccessibleName(up ? QStringLiteral("Augmenter") : QStringLiteral("Diminuer"));
        // Holding the button sends repeated clicks, and each one asks the stepper for another
        // step.
        setAutoRepeat(true);
    }
    QSize sizeHint() const override { return {15, 10}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        p.setOpacity(isEnabled() ? (isDown() ? 0.75 : 1.0) : 0.35);
        const QRectF r = QRectF(rect());
        QPainterPath path;
        // At 15 by 10 the centre is 7.5, so the up arrow runs from (4, 7.5) to its tip at (7.5,
        // 2.5) and down to (11, 7.5). The down arrow is its mirror image.
        const qreal cx = r.center().x();
        if (m_up) {
            path.moveTo(cx - 3.5, r.bottom() - 2.5);
            path.lineTo(cx, r.top() + 2.5);
            path.lineTo(cx + 3.5, r.bottom() - 2.5);
        } else {
            path.moveTo(cx - 3.5, r.top() + 2.5);
            path.lineTo(cx, r.bottom() - 2.5);
            path.lineTo(cx + 3.5, r.top() + 2.5);
        }
        p.setPen(QPen(VN::text2, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }

private:
    bool m_up;
};

class StepperBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        p.setOpacity(isEnabled() ? 1.0 : 0.4);
        Painting::roundedBox(p, QRectF(rect()), 5, VN::cardHover, VN::strokeStrong);
        // A 1 px divider between the arrows, inset 2 px on both sides so it stays clear of the
        // outline.
        p.fillRect(QRectF(2, height() / 2.0 - 0.5, width() - 4, 1), VN::strokeStrong);
    }
};

} // namespace

NumberStepper::NumberStepper(int low, int high, const QString &unit, QWidget *parent)
    : QWidget(parent), m_low(low), m_high(high), m_unit(unit)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_text = new QLabel(this);
    m_text->setFont(Fonts::mono(12, QFont::DemiBold));
    // Text narrower than 34 px leaves the arrows where they are as the digits change; right
    // alignment keeps it next to them.
    m_text->setMinimumWidth(34);
    m_text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setColor(m_text, VN::text);
    row->addWidget(m_text);
    auto *box = new StepperBox(this);
    // The 22 px height holds two arrows of 10 and a margin of 1 above and below.
    box->setFixedSize(15, 22);
    auto *arrows = new QVBoxLayout(box);
    arrows->setContentsMargins(0, 1, 0, 1);
    arrows->setSpacing(0);
    m_up = new StepArrow(true, box);
    m_down = new StepArrow(false, box);
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    row->addWidget(box);
    connect(m_up, &QAbstractButton::clicked, this, [this] { step(1); });
    connect(m_down, &QAbstractButton::clicked, this, [this] { step(-1); });
    showValue();
}

// Replaces the general names of the arrows, so that several steppers on one pane can be told
// apart: "Marge" gives "Marge : plus" and "Marge : moins".
void NumberStepper::setField(const QString &field)
{
    m_up->setAccessibleName(field + QStringLiteral(" : plus"));
    m_down->setAccessibleName(field + QStringLiteral(" : moins"));
}

// Emits nothing, so an owner can call it from a handler of stepped() without a loop. The value is
// shown as given and not brought within the limits here.
void NumberStepper::setValue(int value)
{
    if (m_value == value && !m_text->text().isEmpty())
        return;
    m_value = value;
    showValue();
}

QString NumberStepper::shownText() const
{
    return FormKit::stepperText(m_value, m_unit);
}

// The stepper's own value does not change here. The owner receives the proposed number and must
// call setValue() for it to appear; when there is no next value, nothing is emitted.
void NumberStepper::step(int delta)
{
    if (const std::optional<int> next = FormKit::stepped(m_value, delta, m_low, m_high))
        Q_EMIT stepped(*next);
}

void NumberStepper::showValue()
{
    m_text->setText(shownText());
    // The arrows use the same test as step(), so an arrow is enabled exactly when a click on it
    // would emit a value.
    m_up->setEnabled(FormKit::stepped(m_value, 1, m_low, m_high).has_value());
    m_down->setEnabled(FormKit::stepped(m_value, -1, m_low, m_high).has_value());
}

void NumberStepper::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The label's colour was set for all states, so it does not turn grey by itself and is
    // switched here.
    if (event->type() == QEvent::EnabledChange)
        setColor(m_text, isEnabled() ? VN::text : VN::text3);
}

// ---- WrapLayout ---------------------------------------------------------------------------

WrapLayout::WrapLayout(int spacing, QWidget *parent) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    // A QLayout subclass must delete the items it stores. The widgets are not deleted here; they
    // belong to their parent widget.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

// Qt walks a layout until it gets null, so an index out of range must return null rather than
// fail. The same holds for takeAt(), on which clearFlow() and the destructor rely to end their
// loops.
QLayoutItem *WrapLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

// The sizes are in item order, so index i here is item i in setGeometry().
QList<QSize> WrapLayout::sizes() const
{
    QList<QSize> list;
    for (QLayoutItem *item : m_items)
        list.append(item->sizeHint());
    return list;
}

QSize WrapLayout::sizeHint() const
{
    return FormKit::measureFlow(sizes(), std::nullopt, m_gap);
}

// The layout can shrink to its widest item: widths of 40, 60 and 30 give 60, with the height the
// flow needs at that width.
QSize WrapLayout::minimumSize() const
{
    int widest = 0;
    for (const QSize &s : sizes())
        widest = std::max(widest, s.width());
    return {widest, heightForWidth(widest)};
}

int WrapLayout::heightForWidth(int width) const
{
    return FormKit::measureFlow(sizes(), width, m_gap).height();
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // Sizes are read once and used both for placing and for the final rectangles. placeFlow() must
    // return one point per size, since the loop reads a point for each item.
    const QList<QSize> s = sizes();
    const QList<QPoint> points = FormKit::placeFlow(s, rect, m_gap);
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items.at(i)->setGeometry(QRect(points.at(i), s.at(i)));
}

// ---- FlowTokens and WrapTags -------------------------------------------------------------------

FlowTokens::FlowTokens(QWidget *parent) : QWidget(parent), m_layout(new WrapLayout(6, this)) {}

// An unchanged list keeps its buttons, so a refresh does not disturb one that is hovered or has
// the focus.
void FlowTokens::setTokens(const QStringList &tokens)
{
    if (tokens == m_tokens && m_layout->count() == tokens.size())
        return;
    m_tokens = tokens;
    clearFlow(m_layout);
    for (const QString &token : tokens) {
        // The button shows a label made from the token, while the raw token is kept as object name
        // and sent by tokenClicked().
        auto *b = new Capsule(FormKit::tokenLabel(token), 10, QFont::Medium, 8, 20, true, this);
        b->setToolTip(FormKit::tokenHelp(token));
        b->setAccessibleName(FormKit::tokenHelp(token));
        b->setObjectName(token);
        connect(b, &QAbstractButton::clicked, this, [this, token] { Q_EMIT tokenClicked(token); });
        m_layout->addWidget(b);
    }
    // A new set of buttons may need another number of lines, so the parent layout has to ask for
    // the size again.
    updateGeometry();
}

// Matches the raw token, not the label shown, and returns null when there is none. Buttons waiting
// for deletion have already left the layout and are not found.
QAbstractButton *FlowTokens::button(const QString &token) const
{
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto *b = qobject_cast<QAbstractButton *>(m_layout->itemAt(i)->widget()); b && b->objectName() == token)
            return b;
    return nullptr;
}

WrapTags::WrapTags(const QStringList &tags, QWidget *parent) : QWidget(parent), m_layout(new WrapLayout(5, this))
{
    setTags(tags);
}

void WrapTags::setTags(const QStringList &tags)
{
    if (tags == m_tags && m_layout->count() == tags.size())
        return;
    m_tags = tags;
    clearFlow(m_layout);
    for (const QString &tag : tags) {
        auto *chip = new Capsule(tag, 10.5, QFont::Normal, 7, 19, false, this);
        // Tags share the Capsule of the tokens but are for reading: the mouse passes through them
        // to the parent, and they take no focus.
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setCursor(Qt::ArrowCursor);
        m_layout->addWidget(chip);
    }
    updateGeometry();
}

// ---- TemplateEditor -------------------------------------------------------------------------

TemplateEditor::TemplateEditor(const QString &title, const QStringList &tokens, const QString &placeholder,
                               QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 14);
    column->setSpacing(10);
    column->addWidget(textLabel(title, 12.5, VN::text, this));
    m_field = settingsField(placeholder, Fonts::mono(12), 30, 6, this);
    m_field->setAccessibleName(title);
    column->addWidget(m_field);
    m_tokens = new FlowTokens(this);
    m_tokens->setTokens(tokens);
    column->addWidget(m_tokens);

    auto *exampleRow = new QHBoxLayout;
    exampleRow->setSpacing(4);
    auto *arrow = new QLabel(this);
    arrow->setPixmap(Icons::pixmap(QStringLiteral("arrow.turn.down.right"), VN::text3, 9, devicePixelRatioF()));
    exampleRow->addWidget(arrow);
    // Shortening in the middle keeps both the beginning and the end of a long example readable.
    m_example = new ElidedLabel(Qt::ElideMiddle, Fonts::mono(11), VN::sky, this);
    exampleRow->addWidget(m_example, 1);
    column->addLayout(exampleRow);

    // textEdited comes from typing and not from setText(), so a text set by the owner is not
    // reported back as an edit.
    connect(m_field, &QLineEdit::textEdited, this, &TemplateEditor::textEdited);
    connect(m_tokens, &FlowTokens::tokenClicked, this, [this](const QString &token) {
        // Since setText() does not fire textEdited, the signal is emitted by hand; without it the
        // owner would miss the inserted token.
        const QString next = FormKit::insertToken(m_field->text(), token);
        m_field->setText(next);
        Q_EMIT textEdited(next);
    });
}

// Goes through showText(), so an owner echoing the current text leaves the cursor in place.
void TemplateEditor::setText(const QString &text)
{
    showText(m_field, text);
}

QString TemplateEditor::text() const
{
    return m_field->text();
}

// The editor does not work out the example itself; the owner sets it anew after an edit.
void TemplateEditor::setExample(const QString &example)
{
    m_example->setText(example);
}

QString TemplateEditor::example() const
{
    return m_example->text();
}

// ---- IconButton ----------------------------------------------------------------------------------

IconButton::IconButton(const QString &symbol, const QString &help, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol)
{
    // The button has no text, so the help string serves as both tooltip and accessible name.
    setToolTip(help);
    setAccessibleName(help);
    setFixedSize(26, 24);
    setCursor(Qt::PointingHandCursor);
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    // The opacity covers box and symbol alike: 0.4 when disabled, 0.75 while pressed.
    p.setOpacity(isEnabled() ? (isDown() ? 0.75 : 1.0) : 0.4);
    Painting::roundedBox(p, QRectF(rect()), 5, VN::well, VN::clear);
    Icons::paint(p, QRectF(rect()), m_symbol, VN::text2, 11);
}

// The action must not be empty, as calling an empty std::function throws. It lives in the button's
// connection and is released with the button, so whatever it captures by pointer has to last as
// long as the button.
IconButton *iconButton(const QString &symbol, const QString &help, std::function<void()> action, QWidget *parent)
{
    auto *b = new IconButton(symbol, help, parent);
    QObject::connect(b, &QAbstractButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

} // namespace ravesk
