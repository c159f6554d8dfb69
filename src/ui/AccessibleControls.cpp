/*
 * Gives marked widgets accessibility interfaces of their own through one Qt factory. Marking tags
 * a widget with a dynamic property; when Qt asks for an interface, the factory reads the tag and
 * builds the matching class, or returns null to leave the widget to Qt. The interfaces copy no
 * state: they read the button, label or combo box at each question, and a child object of the
 * button holds the function to ask where one was given. Since Qt caches interfaces, marking also
 * drops one that was built before the tag.
 */
#include "ui/AccessibleControls.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>

namespace ravesk::AccessibleControls {

namespace {

// Dynamic properties, so any widget can carry them without subclassing. The strings mark() stores
// have to match those kindOf() compares with, or the widget counts as unmarked.
const char *const kindProperty = "ravesk_accessibleKind";
const char *const valueProperty = "ravesk_accessibleValue";

// Where a tab or a toggle reads its state when the button keeps none.
class StateSource : public QObject
{
public:
    static constexpr const char *name = "ravesk_accessibleState";

    // The button is the parent and owns this object, so whatever `on` captures must stay valid
    // until the button goes or keepState() replaces the function.
    StateSource(std::function<bool()> on, QObject *parent) : QObject(parent), on(std::move(on))
    {
        setObjectName(QString::fromLatin1(name));
    }
    std::function<bool()> on;

    // Found by object name and then cast: the class has no Q_OBJECT, so findChild() could not tell
    // it from any other QObject. Only direct children count, so a button nested inside another
    // does not lend its state.
    static StateSource *of(const QObject *button)
    {
        return dynamic_cast<StateSource *>(
            button->findChild<QObject *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly));
    }
};

bool isOn(const QAbstractButton *button)
{
    // A kept function wins over the button's own check. It can be called unchecked because
    // keepState() creates no source for an empty function.
    if (const StateSource *source = StateSource::of(button))
        return source->on();
    return button->isChecked();
}

enum class Kind { none, tab, tabList, toggle, value, window, picker };

Kind kindOf(const QObject *object)
{
    // An unmarked object has no such property: the invalid QVariant turns into an empty byte
    // array, which matches nothing below and ends as Kind::none.
    const QByteArray kind = object->property(kindProperty).toByteArray();
    if (kind == "tab")
        return Kind::tab;
    if (kind == "tabList")
        return Kind::tabList;
    if (kind == "toggle")
        return Kind::toggle;
    if (kind == "value")
        return Kind::value;
    if (kind == "window")
        return Kind::window;
    if (kind == "picker")
        return Kind::picker;
    return Kind::none;
}

QString withoutMnemonic(QString text)
{
    // A doubled ampersand stands for a real one, so it is parked as U+0001 while the single ones
    // go: "Cut && &Paste" ends as "Cut & Paste". Removing ampersands straight away would lose both
    // kinds.
    text.replace(QStringLiteral("&&"), QStringLiteral("\u0001"));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(1), QLatin1Char('&'));
    return text;
}

// A tab or a toggle: its role and state say what the screen shows, and
// whatever action a screen reader asks for is a click.
class AccessibleButton : public QAccessibleWidget
{
public:
    AccessibleButton(QAbstractButton *button, bool tab)
        : QAccessibleWidget(button, tab ? QAccessible::PageTab : QAccessible::Button)
        , m_tab(tab)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the button comes first; its caption, without the mnemonic
        // mark, only fills in for an empty one.
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = withoutMnemonic(button()->text());
        return text;
    }

    QAccessible::State state() const override
    {
        // The base supplies the general flags such as focus and disabled. Only the pair that fits
        // the role is added: selection for a tab, a check for a toggle.
        QAccessible::State s = QAccessibleWidget::state();
        if (m_tab) {
            s.selectable = true;
            s.selected = isOn(button());
        } else {
            s.checkable = true;
            s.checked = isOn(button());
        }
        return s;
    }

    QStringList actionNames() const override
    {
        if (m_tab)
            return {pressAction()};
        return {pressAction(), toggleAction()};
    }

    void doAction(const QString &name) override
    {
        // Other actions, such as setting the focus, go to Qt. Both names lead to the same click,
        // so a toggle request cannot flip the button's check without running its handlers.
        if (name != pressAction() && name != toggleAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        const QPointer<QAbstractButton> pressed = button();
        // A disabled button ignores click(); leaving here also avoids announcing a change that did
        // not happen.
        if (!pressed->isEnabled())
            return;
        pressed->click();
        // What the click changed may have rebuilt the button's row: the
        // button went, and this interface with it.
        if (pressed)
            stateChanged(pressed);
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // The cast holds because make() builds this class only after qobject_cast has confirmed a
    // QAbstractButton.
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(object()); }

    bool m_tab;
};

// The value of a field: named after the field; its value and its text are
// the whole value.
class AccessibleValue : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit AccessibleValue(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // The text interface is the second base class, at another address than the object itself.
        // The cast has to come before the conversion to void *, or the caller would read the wrong
        // base.
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return whole();
        return QAccessibleWidget::text(t);
    }

    // The text interface: read only, the whole value.
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        const QString all = whole();
        // A negative or too large end means the end of the text. For "abcdef", (2, -1) gives
        // "cdef", and (9, 4) clamps the start to 4 and gives an empty string. Fixing `end` first
        // keeps the clamp's bounds in order.
        if (end < 0 || end > all.size())
            end = int(all.size());
        start = std::clamp(start, 0, end);
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(whole().size()); }
    QRect characterRect(int) const override { return {}; }
    // The label may show a shortened text, so a place on screen does not map to an offset in the
    // whole value.
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        // One run without attributes spans the whole text, so a caller stepping from run to run is
        // done after the first.
        return {};
    }

private:
    QString whole() const
    {
        // The label's text serves only until setValue() has been called. After that the stored
        // value counts, even an empty one, and a change of the label's text alone is not heard.
        const QVariant value = object()->property(valueProperty);
        return value.isValid() ? value.toString() : static_cast<QLabel *>(object())->text();
    }
};

// A picker: named after the field it sets, its value the choice shown (Qt
// names a picker by its choice where the bridge is AT-SPI, so that "xxHash64"
// never says what it picks). The list it opens is its child while open, and
// only then: Qt tells its items showing whenever they lie within the list,
// closed or not. Showing the menu or pressing opens or closes it.
class AccessiblePicker : public QAccessibleWidget
{
public:
    explicit AccessiblePicker(QComboBox *combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->currentText();
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = combo()->currentText();
        return text;
    }

    int childCount() const override { return int(children().size()); }

    QAccessibleInterface *child(int index) const override
    {
        // The list is taken once, so the bounds check and the access see the same children. An
        // index out of range gives null.
        const QList<QObject *> shown = children();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compared by the object behind the interface; a null or unrelated one gives -1, as does
        // the list once it is closed.
        return child ? int(children().indexOf(child->object())) : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = open();
        s.hasPopup = true;
        s.editable = combo()->isEditable();
        return s;
    }

    QStringList actionNames() const override
    {
        // Qt's own actions are kept behind the two added here, and doAction() hands them back to
        // the base.
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // showPopup() is a direct call, not an input event that a disabled widget would be spared,
        // so the check is made here.
        if (!combo()->isEnabled())
            return;
        if (open())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }

    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QComboBox *combo() const { return static_cast<QComboBox *>(object()); }
    bool open() const { return combo()->view() && combo()->view()->isVisible(); }
    // The open list, then the field of an editable picker.
    QList<QObject *> children() const
    {
        // Built afresh at each call, so an index holds only while the popup stays as it is: the
        // field of an editable picker is child 0 while closed and child 1 while open.
        QList<QObject *> out;
        if (open())
            out.append(combo()->view());
        if (combo()->lineEdit())
            out.append(combo()->lineEdit());
        return out;
    }
};

QAccessibleInterface *make(const QString &, QObject *object)
{
    // The class name Qt passes is ignored, as the mark alone decides. Qt caches a returned
    // interface and owns it from then on.
    if (!object || !object->isWidgetType())
        return nullptr;
    switch (kindOf(object)) {
    case Kind::tab:
    case Kind::toggle:
        // A mark on a widget of the wrong type yields null, so Qt's default interface serves
        // instead of a bad cast.
        if (auto *button = qobject_cast<QAbstractButton *>(object))
            return new AccessibleButton(button, kindOf(object) == Kind::tab);
        return nullptr;
    case Kind::tabList:
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::PageTabList);
    case Kind::window:
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    case Kind::value:
        if (auto *label = qobject_cast<QLabel *>(object))
            return new AccessibleValue(label);
        return nullptr;
    case Kind::picker:
        if (auto *combo = qobject_cast<QComboBox *>(object))
            return new AccessiblePicker(combo);
        return nullptr;
    case Kind::none:
        break;
    }
    return nullptr;
}

void mark(QObject *object, const char *kind)
{
    // The initializer of the static runs once, at the first mark, so the factory is in place
    // before the query below.
    static const bool installed = [] {
        QAccessible::installFactory(&make);
        return true;
    }();
    Q_UNUSED(installed);
    // Marking again with the same kind keeps the current interface; markTab() and markToggle()
    // still go on to replace the state function.
    if (object->property(kindProperty).toByteArray() == kind)
        return;
    object->setProperty(kindProperty, QByteArray(kind));
    // An interface made before the mark (Qt's own, for a button told about
    // while it was built) gives way to ours at the next question.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(object);
    // The query returns a cached interface if there is one, otherwise make() has just built ours.
    // Tab lists and windows use the plain QAccessibleWidget, so only their role tells them from
    // Qt's own.
    const bool ours = dynamic_cast<AccessibleButton *>(made) || dynamic_cast<AccessibleValue *>(made)
                      || dynamic_cast<AccessiblePicker *>(made)
                      || (made && kindOf(object) == Kind::tabList && made->role() == QAccessible::PageTabList)
                      || (made && kindOf(object) == Kind::window && made->role() == QAccessible::Window);
    if (made && !ours)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void keepState(QAbstractButton *button, std::function<bool()> on)
{
    // The old source goes first, since a second child of the same name would leave of() with two
    // to choose from. An empty function leaves none, and isOn() falls back to the button's check.
    delete StateSource::of(button);
    if (on)
        new StateSource(std::move(on), button);
}

} // namespace

void markTab(QAbstractButton *button, std::function<bool()> shown)
{
    mark(button, "tab");
    keepState(button, std::move(shown));
}

void markTabList(QWidget *row) { mark(row, "tabList"); }

void markWindow(QWidget *window) { mark(window, "window"); }

void markToggle(QAbstractButton *button, std::function<bool()> on)
{
    mark(button, "toggle");
    keepState(button, std::move(on));
}

void stateChanged(QAbstractButton *button)
{
    // These flags say which parts of the state may have changed, not their new values; the reader
    // asks state() for those. Setting both serves tabs and toggles alike.
    QAccessible::State changed;
    changed.checked = true;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void markValue(QLabel *label, const QString &field)
{
    mark(label, "value");
    label->setAccessibleName(field);
}

void setValue(QLabel *label, const QString &value)
{
    // Read back by AccessibleValue::whole(); the text shown by the label stays as it is.
    label->setProperty(valueProperty, value);
}

void namePicker(QComboBox *combo, const QString &name, QLabel *label)
{
    mark(combo, "picker");
    combo->setAccessibleName(name);
    if (label)
        label->setBuddy(combo);
}

} // namespace ravesk::AccessibleControls
