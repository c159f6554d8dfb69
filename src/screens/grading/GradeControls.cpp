/*
 * Draws the number controls of the grading panels and turns drags, arrow keys, typed text and
 * screen reader requests into new values. Whichever way a change comes in, the control writes it
 * through its binding, reads the value back for the accessibility announcement, then repaints. A
 * drag runs from press through moves to release, and is computed from the value held when it
 * began. CDLBars gives its bars, wheel and fields bindings that lead back to its own set(), which
 * rewrites the shared list and repaints them all, so a change made in one shows in the others.
 * LookSwatch takes no input and only paints.
 */
#include "screens/grading/GradeControls.h"

#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/VN.h"
#include "screens/grading/SymbolButton.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QVBoxLayout>

#include <cmath>

namespace ravesk {

using namespace GradeControlRules;

namespace {

// Level and alpha are fractions from 0 to 1, so grey(0.5) is mid grey and fully opaque.
QColor grey(double level, double alpha = 1.0)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// Screen readers see a value control: its name, the value as shown, and a
// value they can set within the control's range.
class AccessibleValueControl : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    AccessibleValueControl(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    // Factory called by Qt for objects of any class. Returning null for those not listed here
    // leaves them to Qt's other factories; a new control type needs its own branch and role.
    static QAccessibleInterface *make(const QString &, QObject *object)
    {
        if (!object || !object->isWidgetType())
            return nullptr;
        if (qobject_cast<ScrubField *>(object))
            return new AccessibleValueControl(static_cast<QWidget *>(object), QAccessible::SpinBox);
        if (qobject_cast<VBar *>(object))
            return new AccessibleValueControl(static_cast<QWidget *>(object), QAccessible::Slider);
        if (qobject_cast<JogWheel *>(object))
            return new AccessibleValueControl(static_cast<QWidget *>(object), QAccessible::Dial);
        return nullptr;
    }

    // The class has two bases, so the cast must yield the address of the value interface part
    // before it becomes a void pointer. Returning plain this would hand Qt the wrong base.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return control()->controlText();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return control()->controlValue(); }
    void setCurrentValue(const QVariant &value) override
    {
        // A value that does not convert to a number is ignored. One outside the range is clamped
        // by each control's setControlValue().
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok)
            control()->setControlValue(v);
    }
    QVariant maximumValue() const override { return control()->controlRange().hi; }
    QVariant minimumValue() const override { return control()->controlRange().lo; }
    QVariant minimumStepSize() const override { return control()->controlStep(); }

private:
    // QWidget and ValueControl are unrelated types, joined only in the concrete control, so this
    // sideways cast has to be dynamic. It holds because make() accepts only classes that derive
    // from both.
    ValueControl *control() const { return dynamic_cast<ValueControl *>(widget()); }
};

void installAccessibleValueControls()
{
    // Every control's constructor calls this function; the local static runs the lambda on the
    // first call only, so the factory is registered once for the whole process.
    static const bool installed = [] {
        QAccessible::installFactory(&AccessibleValueControl::make);
        return true;
    }();
    Q_UNUSED(installed);
}

// Tells screen readers the value changed.
void announceValue(QWidget *widget, double value)
{
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// ---- ValueControl ---------------------------------------------------------------

void ValueControl::takeKeyboard(QWidget *control)
{
    // With tab focus alone, clicking or dragging a control does not take the keyboard from the
    // widget that has it.
    control->setFocusPolicy(Qt::TabFocus);
    DarkStyle::showFocus(control);
}

// Qt sends ShortcutOverride before it tries shortcuts. Accepting it makes the arrow arrive as an
// ordinary key press, handled in keyPressEvent(); otherwise a window shortcut on the same arrow
// would win.
bool ValueControl::claimsKey(QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride || !arrowDirection(static_cast<QKeyEvent *>(event)->key()))
        return false;
    event->accept();
    return true;
}

// ---- ScrubField -----------------------------------------------------------------

ScrubField::ScrubField(ValueBinding value, const Options &options, QWidget *parent)
    : QWidget(parent), m_value(std::move(value)), m_options(options)
{
    installAccessibleValueControls();
    setFixedHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SizeHorCursor);
    takeKeyboard(this);
}

bool ScrubField::event(QEvent *event)
{
    // While typing, the arrows belong to the line edit, so the field claims nothing.
    if (!editing() && claimsKey(event))
        return true;
    return QWidget::event(event);
}

void ScrubField::keyPressEvent(QKeyEvent *event)
{
    // Keys the line edit leaves unhandled travel up to its parent, this field. Without this guard
    // such a key, an up arrow for instance, could change the value underneath the text being
    // typed.
    if (editing()) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (const int direction = arrowDirection(event->key())) {
        write(arrowStep(value(), direction, m_options.step, event->modifiers(), m_options.range));
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_F2) {
        beginEditing();
        return;
    }
    // A figure, a sign or a decimal point starts the typing with it.
    const QString typed = event->text();
    if (typed.size() == 1 && (typed.at(0).isDigit() || QStringLiteral("-+.,").contains(typed.at(0)))
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // beginEditing() selects the whole shown text, so the insert replaces it: with 1.000
        // shown, pressing 2 leaves just 2 in the editor. Ctrl and Alt combinations are excluded
        // above so that they stay commands.
        beginEditing();
        m_editor->insert(typed);
        return;
    }
    QWidget::keyPressEvent(event);
}

// A field without a getter reads as 0.
double ScrubField::value() const { return m_value.get ? m_value.get() : 0.0; }

QString ScrubField::shownText() const { return format(value(), m_options.digits); }

bool ScrubField::looksNeutral() const
{
    // The namespace is spelled out because the member of the same name hides the free function.
    return GradeControlRules::looksNeutral(value(), m_options.neutral, m_options.digits);
}

QSize ScrubField::sizeHint() const { return {66, 20}; }

// Common end of arrows, drags, typed numbers, the menu and screen reader input. It does not clamp:
// callers clamp first or hand the range to the step and drag helpers, while the menu writes the
// neutral value as it is. Any earlier refusal is cleared.
void ScrubField::write(double v)
{
    setRefusal({});
    if (m_value.set)
        m_value.set(v);
    // Announces what the binding returns after the write, not v, since the owner decides what is
    // kept.
    announceValue(this, value());
    update();
}

void ScrubField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    // The half-point inset puts a one-point outline on pixel centres, inside the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The field stays lit during a drag even when the pointer has left it.
    const bool active = m_hover || m_start.has_value();
    const QColor fill = active ? VN::card : m_options.boxed ? grey(0.09) : VN::field;
    Painting::roundedBox(p, r, 4, fill, m_options.boxed ? withAlpha(VN::white, 0.16) : VN::clear);
    const bool neutral = looksNeutral();
    if (m_options.tint) {
        p.setPen(QPen(withAlpha(*m_options.tint, neutral ? 0.35 : 0.9), 1.5));
        p.drawLine(QPointF(3, height() - 0.75), QPointF(width() - 3, height() - 0.75));
    }
    const bool refused = !m_refusal.isEmpty();
    // Painting stops at the outline here: the editor's background is transparent, so the figure
    // drawn below would show through the typed text.
    if (editing()) {
        Painting::roundedBox(p, r, 4, VN::clear, refused ? VN::coral : VN::select);
        return;
    }
    if (refused)
        Painting::roundedBox(p, r, 4, VN::clear, VN::coral);
    p.setFont(Fonts::mono(10.5, neutral ? QFont::Normal : QFont::DemiBold));
    p.setPen(neutral ? VN::text2 : VN::text);
    p.drawText(rect(), Qt::AlignCenter, shownText());
}

void ScrubField::mousePressEvent(QMouseEvent *event)
{
    // The editor's edge is the field's: a third click there selects too.
    if (editing() && thirdClick(event)) {
        m_doubleClick.reset();
        m_editor->selectAll();
        return;
    }
    if (event->button() != Qt::LeftButton || editing())
        return;
    // A press only records the place. The value is untouched until the pointer has travelled far
    // enough, so a click or a double-click never changes it.
    m_press = event->globalPosition();
}

void ScrubField::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_press || editing())
        return;
    const QPointF d = event->globalPosition() - *m_press;
    // A drag starts after two points of travel.
    if (!m_start) {
        // Distance counts in both directions: a move of (1, 1) is about 1.4 points and is ignored,
        // while (2, 0) or (0, 2) starts the drag.
        if (std::hypot(d.x(), d.y()) < 2)
            return;
        m_start = value();
    }
    // The helper gets the starting value and the whole travel since the press, not the last small
    // move, so successive moves do not add up on one another. The travel used up by the threshold
    // counts too.
    write(scrub(*m_start, d.x(), m_options.step, event->modifiers(), m_options.range));
}

void ScrubField::mouseReleaseEvent(QMouseEvent *)
{
    m_press.reset();
    m_start.reset();
    update();
}

void ScrubField::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // beginEditing() clears m_doubleClick, so the time and place must be stored after it or the
    // third click would never be recognised.
    beginEditing();
    m_doubleClick = {event->timestamp(), event->globalPosition()};
}

bool ScrubField::thirdClick(const QMouseEvent *press) const
{
    // Both times are unsigned. An earlier press must be turned away here, or the subtraction below
    // would wrap round to a huge number.
    if (!m_doubleClick || press->button() != Qt::LeftButton || press->timestamp() < m_doubleClick->first)
        return false;
    const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const QPointF moved = press->globalPosition() - m_doubleClick->second;
    return press->timestamp() - m_doubleClick->first <= interval
           && moved.manhattanLength() < QGuiApplication::styleHints()->startDragDistance();
}

// Opens a line edit over the field, holding the text as shown. It drops any drag under way and any
// old refusal, and does nothing if an editor is already open.
void ScrubField::beginEditing()
{
    if (editing())
        return;
    m_press.reset();
    m_start.reset();
    m_doubleClick.reset();
    setRefusal({});
    m_editor = new QLineEdit(shownText(), this);
    m_editor->setAlignment(Qt::AlignCenter);
    m_editor->setFrame(false);
    m_editor->setFont(Fonts::mono(10.5));
    m_editor->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(VN::text.name()));
    m_editor->setGeometry(rect().adjusted(2, 1, -2, -1));
    // The keyboard moves into the editor, so it carries the field's name for a screen reader to
    // say.
    m_editor->setAccessibleName(accessibleName());
    // The filter is how Return, Escape, Tab, the third click and loss of focus reach this class,
    // since these events go to the editor.
    m_editor->installEventFilter(this);
    m_editor->show();
    m_editor->setFocus(Qt::MouseFocusReason);
    m_editor->selectAll();
    // Dragging is off while typing, so the sideways cursor goes; endEditing() sets it again.
    unsetCursor();
    update();
}

bool ScrubField::eventFilter(QObject *watched, QEvent *event)
{
    // endEditing() clears m_editor, so events from an editor already closed take this way out.
    if (watched != m_editor)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            commit();
            return true;
        }
        if (key == Qt::Key_Escape) {
            cancelEditing();
            return true;
        }
        // Tab takes the typed number and goes on from the field.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // A successful commit() returns the keyboard to the field, and the move to the
            // neighbour starts from there. A refused text keeps the keyboard in the editor; the
            // key is consumed either way.
            if (commit())
                focusNextPrevChild(key == Qt::Key_Tab);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
        // The click after the double-click that opened the field selects the
        // whole value, as a triple click does in any text field.
        if (thirdClick(static_cast<QMouseEvent *>(event))) {
            m_doubleClick.reset();
            // The editor never sees this press, so the moves and the release that belong to it are
            // withheld as well. Passed on, they could disturb the selection just made.
            m_holdingThirdClick = true;
            m_editor->selectAll();
            return true;
        }
        // Any other press ends the wait for a third click, and the editor places its cursor as
        // usual.
        m_doubleClick.reset();
        break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonDblClick:
        if (m_holdingThirdClick)
            return true;
        break;
    case QEvent::MouseButtonRelease:
        if (std::exchange(m_holdingThirdClick, false))
            return true;
        break;
    case QEvent::FocusOut:
        // Leaving takes the number typed; a refused text ends the typing
        // with the refusal shown on the field.
        if (!commit())
            endEditing();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool ScrubField::commit()
{
    if (!editing())
        return false;
    const QString typed = m_editor->text();
    const std::optional<double> number = parseTyped(typed);
    if (!number) {
        // The text comes from the user, so it is joined piece by piece and quoted exactly as
        // typed.
        setRefusal(QStringLiteral("« ") + typed + QStringLiteral(" » n'est pas un nombre : valeur inchangée"));
        m_editor->selectAll();
        return false;
    }
    // The editor closes before the value is written, so editing() is already false when the
    // owner's setter runs and the repaint shows the new figure. A typed number beyond the range is
    // accepted and brought to the nearest end.
    endEditing();
    write(m_options.range.clamp(*number));
    return true;
}

void ScrubField::cancelEditing()
{
    if (!editing())
        return;
    // The binding has not been touched during the typing, so closing the editor is enough to
    // restore the old figure.
    endEditing();
    setRefusal({});
}

// Keeps the field and the open editor in step on why a text was refused; an empty string clears
// it. The same reason twice in a row changes nothing and is not announced again.
void ScrubField::setRefusal(const QString &why)
{
    if (why == m_refusal)
        return;
    m_refusal = why;
    setToolTip(why);
    setAccessibleDescription(why);
    if (m_editor) {
        m_editor->setToolTip(why);
        m_editor->setAccessibleDescription(why);
    }
    if (!why.isEmpty()) {
        // The event names the editor while it is open, because that is where the keyboard and the
        // screen reader are.
        QAccessibleEvent event(m_editor ? static_cast<QWidget *>(m_editor) : this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

// Shared by commit, cancel and a refused text that loses focus. An editor must be open: callers
// check first.
void ScrubField::endEditing()
{
    // The pointer is cleared and the filter removed before focus moves. Otherwise the editor's own
    // FocusOut would come back into eventFilter() and commit a second time.
    QLineEdit *editor = std::exchange(m_editor, nullptr);
    m_doubleClick.reset();
    m_holdingThirdClick = false;
    editor->removeEventFilter(this);
    // The keyboard comes back to the field it was typing in.
    if (editor->hasFocus())
        setFocus(Qt::OtherFocusReason);
    editor->hide();
    // This often runs inside the editor's own event delivery, so deleting it at once would destroy
    // an object still in use. Deletion waits for the event loop.
    editor->deleteLater();
    setCursor(Qt::SizeHorCursor);
    update();
}

QList<PopupMenu::Item> ScrubField::contextItems()
{
    return {{QStringLiteral("Neutre (") + format(m_options.neutral, m_options.digits) + QStringLiteral(")"),
             [this] { write(m_options.neutral); }}};
}

void ScrubField::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    PopupMenu::show(contextItems());
}

void ScrubField::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void ScrubField::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

// ---- VBar -----------------------------------------------------------------------

VBar::VBar(ValueBinding value, ValueRange range, double neutral, QColor color, QWidget *parent)
    : QWidget(parent), m_value(std::move(value)), m_range(range), m_neutral(neutral), m_color(color)
{
    installAccessibleValueControls();
    setMinimumWidth(barWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolTip(QStringLiteral("Glisser · Ctrl réglage fin · double-clic : neutre"));
    setCursor(Qt::SizeVerCursor);
    takeKeyboard(this);
}

bool VBar::event(QEvent *event)
{
    return claimsKey(event) || QWidget::event(event);
}

void VBar::keyPressEvent(QKeyEvent *event)
{
    // The helper works from the knob's position, a fraction of the height, and gives back a value,
    // which setControlValue() then clamps.
    if (const int direction = arrowDirection(event->key()))
        setControlValue(barArrowStep(position(), direction, event->modifiers(), m_range, m_neutral));
    else
        QWidget::keyPressEvent(event);
}

double VBar::position() const { return barPosition(m_value.get(), m_range, m_neutral); }

void VBar::setControlValue(double v)
{
    m_value.set(m_range.clamp(v));
    announceValue(this, value());
    update();
}

void VBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const double h = height();
    const double x0 = (width() - barWidth) / 2.0;
    const QRectF track(x0 + 0.5, 0.5, barWidth - 1, h - 1);
    QPainterPath capsule;
    capsule.addRoundedRect(track, track.width() / 2, track.width() / 2);
    p.fillPath(capsule, grey(0.07));
    p.setPen(QPen(withAlpha(VN::white, m_hover ? 0.25 : 0.10), 1));
    p.drawPath(capsule);

    // Clamped for drawing only, so a value outside the range pins the knob to an end and is itself
    // left alone.
    const double pos = std::clamp(position(), 0.0, 1.0);
    // The y axis points down, so the position is inverted. With a height of 100, position 0.75
    // puts the knob at 25 and the fill covers 25 to 50; position 0.25 puts it at 75 and fills 50
    // to 75.
    const double knobY = h * (1 - pos);
    const double mid = h / 2;
    const double cx = width() / 2.0;
    // Within one point of the middle there is no fill, which leaves the neutral position as a bare
    // knob.
    if (std::abs(knobY - mid) > 1) {
        const QRectF fill(cx - 6, std::min(knobY, mid), 12, std::abs(knobY - mid));
        QLinearGradient g(QPointF(cx, knobY), QPointF(cx, mid));
        g.setColorAt(0, m_color);
        g.setColorAt(1, withAlpha(m_color, 0.25));
        QPainterPath path;
        path.addRoundedRect(fill, 2, 2);
        p.fillPath(path, g);
    }
    const QRectF knob(cx - 6, knobY - 3, 12, 6);
    QPainterPath kp;
    kp.addRoundedRect(knob, 1.5, 1.5);
    p.fillPath(kp, grey(0.1));
    p.setPen(QPen(m_color, 1.5));
    p.drawPath(kp);
    p.fillRect(QRectF(cx - 3, knobY - 0.5, 6, 1), withAlpha(m_color, 0.9));
}

void VBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressY = event->globalPosition().y();
    // The drag keeps the knob's position, not the value, because barDrag() starts from a position.
    m_start = position();
}

void VBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressY || !m_start)
        return;
    const double dy = event->globalPosition().y() - *m_pressY;
    m_value.set(barDrag(*m_start, dy, event->modifiers(), m_range, m_neutral));
    announceValue(this, value());
    update();
}

void VBar::mouseReleaseEvent(QMouseEvent *)
{
    m_pressY.reset();
    m_start.reset();
}

void VBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Ends any drag before setting neutral, so moving with the second click still held does not
    // pull the value away again.
    m_pressY.reset();
    m_start.reset();
    m_value.set(m_neutral);
    announceValue(this, value());
    update();
}

void VBar::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void VBar::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

// ---- JogWheel -------------------------------------------------------------------

JogWheel::JogWheel(ValueBinding value, ValueRange range, double step, QWidget *parent)
    : QWidget(parent), m_value(std::move(value)), m_range(range), m_step(step)
{
    installAccessibleValueControls();
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::SizeHorCursor);
    setToolTip(QStringLiteral("Molette : les trois canaux ensemble · Ctrl fin · ⇧ rapide"));
    takeKeyboard(this);
}

bool JogWheel::event(QEvent *event)
{
    return claimsKey(event) || QWidget::event(event);
}

void JogWheel::keyPressEvent(QKeyEvent *event)
{
    const int direction = arrowDirection(event->key());
    if (!direction) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The ridges turn first, so the repaint asked for by setControlValue() shows them moved. They
    // turn even when the value is already at the end of its range.
    m_phase += 10.0 * direction;
    setControlValue(arrowStep(controlValue(), direction, m_step, event->modifiers(), m_range));
}

// Leaves the ridges where they are: a value set by a screen reader changes the number without
// turning the wheel.
void JogWheel::setControlValue(double v)
{
    m_value.set(m_range.clamp(v));
    announceValue(this, controlValue());
    update();
}

void JogWheel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, grey(0));
    g.setColorAt(0.5, grey(0.11));
    g.setColorAt(1, grey(0));
    p.fillPath(capsule, g);
    p.setClipPath(capsule);
    const double w = width();
    // Ridges repeat every 4 points, so only the remainder of the phase matters. fmod keeps the
    // sign: a phase of -3 gives -3, raised to 1 below, and ridges stand at 1, 5, 9 and so on.
    double x = std::fmod(m_phase, 4.0);
    if (x < 0)
        x += 4;
    for (; x < w; x += 4) {
        // e is 0 at the centre and 1 at the ends. Ridges fade with its square: a quarter of the
        // way along, e is 0.5 and the opacity 0.12, against 0.16 in the middle.
        const double e = 2 * std::abs(x / w - 0.5);
        QPainterPath ridge;
        ridge.addRoundedRect(QRectF(x, 3, 1.5, height() - 6), 0.75, 0.75);
        p.fillPath(ridge, withAlpha(VN::white, 0.16 * (1 - e * e)));
    }
    p.setClipping(false);
    p.setPen(QPen(withAlpha(VN::white, 0.08), 1));
    p.drawPath(capsule);
}

void JogWheel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressX = event->globalPosition().x();
    m_start = m_value.get();
    m_lastX = 0;
}

void JogWheel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressX || !m_start)
        return;
    const double dx = event->globalPosition().x() - *m_pressX;
    m_value.set(scrub(*m_start, dx, m_step, event->modifiers(), m_range));
    announceValue(this, controlValue());
    // The value uses the whole travel but the phase adds only the new part, since it carries on
    // from earlier drags. Travels of 5 then 8 add 5 then 3. The ridges follow the pointer itself,
    // whatever modifier is held.
    m_phase += dx - m_lastX;
    m_lastX = dx;
    update();
}

void JogWheel::mouseReleaseEvent(QMouseEvent *)
{
    m_pressX.reset();
    m_start.reset();
}

// ---- CDLBars --------------------------------------------------------------------

namespace {

// The neutral level across the bars.
class BarsArea : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The bars are children laid out over the full height, so their middle falls on this line,
        // which shows in the gaps between them.
        p.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), withAlpha(VN::white, 0.12));
    }
};

// The thin line in a channel's colour above its field.
class ChannelMark : public QWidget
{
public:
    ChannelMark(QColor color, QWidget *parent) : QWidget(parent), m_color(color) { setFixedHeight(2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        Painting::capsule(p, QRectF(3, 0, width() - 6, 2), m_color);
    }

private:
    QColor m_color;
};

} // namespace

CDLBars::CDLBars(ListBinding rgb, const Options &options, QWidget *parent)
    : QWidget(parent), m_rgb(std::move(rgb)), m_options(options)
{
    setMinimumWidth(190);
    setMaximumWidth(340);
    setAccessibleName(options.title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    // Header: the title centred, the reset at the trailing edge.
    auto *header = new QWidget(this);
    auto *hl = new QGridLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(options.title, header);
    title->setFont(Fonts::text(12));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(VN::text.name()));
    title->setAlignment(Qt::AlignCenter);
    auto *reset = new SymbolButton(QStringLiteral("arrow.counterclockwise"), 13, QSize(18, 18), resetHelp(), header);
    reset->color = [] { return VN::text2; };
    // Worked out from the list whenever it is called, so the button needs no state of its own;
    // refresh() repaints it after a change.
    reset->opacity = [this] { return resetActive() ? 1.0 : 0.5; };
    connect(reset, &QAbstractButton::clicked, this, &CDLBars::reset);
    m_reset = reset;
    hl->addWidget(title, 0, 0, Qt::AlignCenter);
    // Title and button share one grid cell. In separate columns the button's width would push the
    // title off centre.
    hl->addWidget(reset, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(header);

    auto *bars = new BarsArea(this);
    bars->setMinimumHeight(36);
    bars->setMaximumHeight(140);
    bars->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *bl = new QHBoxLayout(bars);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(10);
    const auto colors = ChannelColor::colors();
    // Same order as the indices used throughout: 0 is the master, then red, green and blue. The
    // names hold accented letters, hence the UTF-8 conversion where they are used.
    static const char *const channelNames[] = {"maître", "rouge", "vert", "bleu"};
    for (int i = 0; i < 4; ++i) {
        m_bars[i] = new VBar(binding(i), options.range, options.neutral, colors[i], bars);
        m_bars[i]->setAccessibleName(options.title + QLatin1Char(' ') + QString::fromUtf8(channelNames[i]));
        bl->addWidget(m_bars[i]);
    }
    column->addWidget(bars, 1);

    // The wheel shares index 0 with the first bar and the first field, so all three move the
    // master value.
    m_wheel = new JogWheel(binding(0), options.range, 0.002, this);
    m_wheel->setAccessibleName(options.title + QStringLiteral(" molette"));
    column->addWidget(m_wheel);

    auto *fields = new QHBoxLayout;
    fields->setSpacing(6);
    for (int i = 0; i < 4; ++i) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(3);
        cell->addWidget(new ChannelMark(colors[i], this));
        m_fields[i] = new ScrubField(binding(i),
                                     {options.range, options.neutral, 0.002, 3, std::nullopt, true}, this);
        m_fields[i]->setAccessibleName(options.title + QLatin1Char(' ') + QString::fromUtf8(channelNames[i]));
        m_fields[i]->setMinimumWidth(40);
        cell->addWidget(m_fields[i]);
        fields->addLayout(cell);
    }
    column->addLayout(fields);
}

// The list is read afresh from the owner on every call; nothing is cached here.
double CDLBars::mean() const { return GradeControlRules::mean(m_rgb.get()); }

double CDLBars::value(int index) const { return valueAt(m_rgb.get(), index); }

void CDLBars::set(int index, double x)
{
    // Reads the whole list, replaces what index stands for and writes the whole list back, so the
    // owner receives one complete change.
    m_rgb.set(setAt(m_rgb.get(), index, x, m_options.range));
    // Everything is repainted, not just the control used, because one channel can move the master
    // and the master can move the channels.
    refresh();
}

ValueBinding CDLBars::binding(int index)
{
    // Both functions capture this block, so a binding must not be used after the block is
    // destroyed. The bars, wheel and fields are its children and go with it.
    return {[this, index] { return value(index); }, [this, index](double x) { set(index, x); }};
}

void CDLBars::reset()
{
    // Starting from the current list keeps its length, whether three or four values.
    QList<double> values = m_rgb.get();
    for (double &v : values)
        v = m_options.neutral;
    m_rgb.set(values);
    refresh();
}

bool CDLBars::resetActive() const { return differsFromNeutral(m_rgb.get(), m_options.neutral); }

QString CDLBars::resetHelp() const
{
    return QStringLiteral("Remettre ") + m_options.title.toLower() + QStringLiteral(" au neutre");
}

// Only asks for repaints and writes nothing, so it is fine to call from the owner's change
// handling without starting a loop.
void CDLBars::refresh()
{
    for (VBar *b : m_bars)
        b->update();
    for (ScrubField *f : m_fields)
        f->update();
    m_wheel->update();
    m_reset->update();
}

// ---- LookSwatch -----------------------------------------------------------------

LookSwatch::LookSwatch(const CDL &cdl, QWidget *parent) : QWidget(parent), m_cdl(cdl)
{
    setFixedSize(34, 20);
}

void LookSwatch::setCdl(const CDL &cdl)
{
    // An equal CDL costs no repaint.
    if (m_cdl == cdl)
        return;
    m_cdl = cdl;
    update();
}

void LookSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 3, 3);
    p.setClipPath(clip);
    // The colours are worked out at each paint from the swatch's own CDL, so setCdl() has nothing
    // else to update.
    const auto strips = swatch(m_cdl);
    const double w = width();
    // Twelve strips across 34 points are about 2.83 wide, so their edges fall between pixels. The
    // extra half point runs under the next strip and hides the seam.
    for (int i = 0; i < 12; ++i)
        p.fillRect(QRectF(i * w / 12, 0, w / 12 + 0.5, height()), strips[i]);
}

} // namespace ravesk
