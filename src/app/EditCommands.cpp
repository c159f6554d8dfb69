/*
 * Carries out an edit action on the widget that has the keyboard focus, and supplies the action's
 * menu name and shortcut keys. run() tries the focus in a fixed order: a line edit or a field that
 * wraps one, the two text editors, a widget that claims the action's key, and last an item view
 * for selectAll. The first match ends the call. A static flag stays set for the whole run, so a
 * nested call returns at once.
 */
#include "app/EditCommands.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTextEdit>

namespace ravesk::EditCommands {

namespace {

QKeySequence::StandardKey standardKey(Edit e)
{
    switch (e) {
    case Edit::undo: return QKeySequence::Undo;
    case Edit::redo: return QKeySequence::Redo;
    case Edit::cut: return QKeySequence::Cut;
    case Edit::copy: return QKeySequence::Copy;
    // Both pastes map to the same key, so a widget reached through giveClaimedKey() gets an
    // ordinary paste for either.
    case Edit::paste:
    case Edit::pasteAndMatchStyle: return QKeySequence::Paste;
    case Edit::remove: return QKeySequence::Delete;
    case Edit::selectAll: return QKeySequence::SelectAll;
    }
    return QKeySequence::UnknownKey;
}

// What a read-only field still does.
bool readsOnly(Edit e) { return e == Edit::copy || e == Edit::selectAll; }

// The line edit that holds the text of the focused widget, if it is a field.
QLineEdit *lineEditOf(QWidget *focus)
{
    if (auto *line = qobject_cast<QLineEdit *>(focus))
        return line;
    // Null for a combo box that is not editable, which sends run() on to the key claim.
    if (auto *combo = qobject_cast<QComboBox *>(focus))
        return combo->lineEdit();
    // QAbstractSpinBox keeps its lineEdit() protected, so the editor is looked up as a direct
    // child.
    if (qobject_cast<QAbstractSpinBox *>(focus))
        return focus->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    return nullptr;
}

void onLine(Edit e, QLineEdit *line)
{
    if (line->isReadOnly() && !readsOnly(e))
        return;
    switch (e) {
    case Edit::undo: line->undo(); return;
    case Edit::redo: line->redo(); return;
    case Edit::cut: line->cut(); return;
    case Edit::copy: line->copy(); return;
    case Edit::paste:
    case Edit::pasteAndMatchStyle: line->paste(); return;
    case Edit::remove: line->del(); return;
    case Edit::selectAll: line->selectAll(); return;
    }
}

// QTextEdit and QPlainTextEdit share these slots without sharing a base.
template <typename Text>
void onText(Edit e, Text *text)
{
    if (text->isReadOnly() && !readsOnly(e))
        return;
    switch (e) {
    case Edit::undo: text->undo(); return;
    case Edit::redo: text->redo(); return;
    case Edit::cut: text->cut(); return;
    case Edit::copy: text->copy(); return;
    case Edit::paste: text->paste(); return;
    // Plain text takes on the formatting at the cursor instead of bringing its own.
    case Edit::pasteAndMatchStyle: text->insertPlainText(QApplication::clipboard()->text()); return;
    case Edit::remove: {
        // textCursor() returns a copy that edits the document; setTextCursor() below hands its
        // position back to the widget.
        QTextCursor cursor = text->textCursor();
        // A selection goes whole; without one, the character after the cursor goes, so "ab|cd"
        // becomes "ab|d".
        if (cursor.hasSelection())
            cursor.removeSelectedText();
        else
            cursor.deleteChar();
        text->setTextCursor(cursor);
        return;
    }
    case Edit::selectAll: text->selectAll(); return;
    }
}

// Gives `focus` the action's key when it claims that key for itself; false
// when it does not (the key would go to the shortcut map instead).
bool giveClaimedKey(Edit e, QWidget *focus)
{
    const QList<QKeySequence> keys = QKeySequence::keyBindings(standardKey(e));
    if (keys.isEmpty())
        return false;
    const QKeyCombination combo = keys.first()[0];
    QKeyEvent claim(QEvent::ShortcutOverride, combo.key(), combo.keyboardModifiers());
    // A new event starts out accepted; without this every widget would seem to claim the key.
    claim.ignore();
    QApplication::sendEvent(focus, &claim);
    if (!claim.isAccepted())
        return false;
    // Claimed: the key sent now is claimed again on its way and goes to the
    // widget, not to the shortcut map.
    QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combo.key(), combo.keyboardModifiers());
    QApplication::sendEvent(focus, &press);
    QApplication::sendEvent(focus, &release);
    return true;
}

} // namespace

const char *name(Edit e)
{
    switch (e) {
    case Edit::undo: return "undo";
    case Edit::redo: return "redo";
    case Edit::cut: return "cut";
    case Edit::copy: return "copy";
    case Edit::paste: return "paste";
    case Edit::pasteAndMatchStyle: return "pasteAndMatchStyle";
    case Edit::remove: return "delete";
    case Edit::selectAll: return "selectAll";
    }
    return "";
}

QList<QKeySequence> shortcuts(Edit e)
{
    // Must come before the lookup: standardKey() gives Paste for this action, and both pastes
    // would then share their keys.
    if (e == Edit::pasteAndMatchStyle)
        return {QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V)};
    return QKeySequence::keyBindings(standardKey(e));
}

void run(Edit e, QWidget *focus)
{
    static bool running = false;
    if (running || !focus)
        return;
    // Puts the flag back to false on every return path below.
    const QScopedValueRollback<bool> guard(running, true);
    if (QLineEdit *line = lineEditOf(focus)) {
        onLine(e, line);
        return;
    }
    if (auto *text = qobject_cast<QTextEdit *>(focus)) {
        onText(e, text);
        return;
    }
    if (auto *text = qobject_cast<QPlainTextEdit *>(focus)) {
        onText(e, text);
        return;
    }
    if (giveClaimedKey(e, focus))
        return;
    // Reached only when the view did not claim the key itself.
    if (auto *view = qobject_cast<QAbstractItemView *>(focus); view && e == Edit::selectAll)
        view->selectAll();
}

} // namespace ravesk::EditCommands
