#pragma once

#include <QKeySequence>

#include <array>

class QWidget;

namespace ravesk::EditCommands {

// The eight standard editing actions of the Edit menu.
enum class Edit { undo, redo, cut, copy, paste, pasteAndMatchStyle, remove, selectAll };

inline constexpr std::array<Edit, 8> all = {Edit::undo,  Edit::redo,  Edit::cut,
                                            Edit::copy,  Edit::paste, Edit::pasteAndMatchStyle,
                                            Edit::remove, Edit::selectAll};

// The name the menu cleaner knows the action by ("undo", …, "delete", "selectAll").
const char *name(Edit e);
// The platform's keys of the action (paste and match style: Ctrl+Alt+Shift+V).
QList<QKeySequence> shortcuts(Edit e);

// Runs the action on `focus`, the widget with the keyboard focus, and does
// nothing when it has no such job there:
// - text fields (line edits, spin boxes, editable combo boxes) and text views
//   do it themselves; a read-only one only copies and selects;
// - a widget that claims the action's key for itself (it accepts the key's
//   shortcut-override event, as text widgets do) is given the key;
// - an item view selects all its rows (as its selection mode allows);
// - anything else, and no focus at all: nothing.
// The action's key is never given to a widget that does not claim it, so it
// cannot come back through the shortcut map to the action that sent it; and
// a call made while another is running does nothing.
void run(Edit e, QWidget *focus);

} // namespace ravesk::EditCommands
