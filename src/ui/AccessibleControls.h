#pragma once

#include <QString>

#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QWidget;

namespace ravesk {

// What a screen reader finds for the design system's own controls, where
// Qt's defaults would say something else than the screen shows. A checkable
// button of Qt's is a "check box" whose toggle action only flips its own
// check mark; ours keep the state of something else (a page, a column), so
// every action they offer does what a click does.
namespace AccessibleControls {

// A button that picks one of a few pages or modes (a segment, a page tab,
// the list/grid switch): a page tab, selected while it is the one shown; its
// action presses it. Selected while the button is checked, or while `shown`
// says so where the button keeps no check of its own.
void markTab(QAbstractButton *button, std::function<bool()> shown = {});

// The row that holds such tabs: a page tab list.
void markTabList(QWidget *row);

// A window of the application's own (the viewer, the settings): a frame, as
// the main window is, rather than an anonymous part of one.
void markWindow(QWidget *window);

// A button that shows or hides something (a column): a toggle button,
// checked while it is shown; pressing or toggling it clicks it. Checked
// while the button is, or while `on` says so where the button keeps no
// check of its own (the state lives in a model).
void markToggle(QAbstractButton *button, std::function<bool()> on = {});

// Tells screen readers that such a button's state may have changed (after
// the model it reads changed).
void stateChanged(QAbstractButton *button);

// A label that shows the value of a field: named after the field, its value
// (and its text) the whole value, even when the label shows it shortened.
void markValue(QLabel *label, const QString &field);
// The whole value of a label marked by markValue().
void setValue(QLabel *label, const QString &value);

// A picker of the field `name`: a screen reader hears the field as its name
// and the choice shown as its value, whatever the bridge; `label`, the title
// shown beside it, becomes its label. Its list, closed, is not heard as
// showing.
void namePicker(QComboBox *combo, const QString &name, QLabel *label = nullptr);

} // namespace AccessibleControls

} // namespace ravesk
