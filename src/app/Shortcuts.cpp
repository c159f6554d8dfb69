/*
 * Turns shortcuts written with Mac modifier symbols into Qt key sequences for this desktop. keys()
 * is the main entry: it tries the replacement table first and falls back to literal(), which
 * translates symbol by symbol; text() formats that result for display. takenByDesktop() and
 * azertyChord() are separate checks on finished combinations and do not change what keys()
 * returns.
 */
#include "app/Shortcuts.h"

namespace ravesk::Shortcuts {

// Entries are matched on their exact text, so a shortcut with its symbols in another order misses
// the table and is translated literally.
const QList<Replacement> &replacements()
{
    static const QList<Replacement> list{
        {QStringLiteral("⌃⌘S"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
         QStringLiteral("Ctrl+Meta+S: Meta is the Super key, which the desktop keeps")},
        {QStringLiteral("⌥⇧⌘2"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F),
         QStringLiteral("Ctrl+Alt+Shift+2 is the chord of Ctrl+Alt+2 on an AZERTY keyboard, where the digits need Shift")},
        {QStringLiteral("⌥⌘L"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J),
         QStringLiteral("Ctrl+Alt+L locks the screen")},
        {QStringLiteral("⌥⌘⌫"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R),
         QStringLiteral("Ctrl+Alt+Backspace ends the X server")},
    };
    return list;
}

// Reads the leading modifier symbols, then takes all that remains as one key: "⇧⌘K" collects Shift
// and Control, leaves "K" and gives Ctrl+Shift+K. The result is empty when no key follows the
// modifiers or when the rest does not parse.
QKeySequence literal(const QString &designed)
{
    Qt::KeyboardModifiers mods;
    int i = 0;
    for (; i < designed.size(); ++i) {
        const QChar c = designed.at(i);
        if (c == QChar(0x2303))
            mods |= Qt::MetaModifier;
        else if (c == QChar(0x2325))
            mods |= Qt::AltModifier;
        else if (c == QChar(0x21E7))
            mods |= Qt::ShiftModifier;
        else if (c == QChar(0x2318))
            mods |= Qt::ControlModifier;
        else
            break;
    }
    const QString rest = designed.mid(i);
    if (rest.isEmpty())
        return {};
    Qt::Key key;
    if (rest == QStringLiteral("↑"))
        key = Qt::Key_Up;
    else if (rest == QStringLiteral("↓"))
        key = Qt::Key_Down;
    else if (rest == QStringLiteral("⌫"))
        key = Qt::Key_Backspace;
    else {
        const QKeySequence plain = QKeySequence::fromString(rest, QKeySequence::PortableText);
        if (plain.isEmpty())
            return {};
        // Only the key is kept from the parsed text; the modifiers come from the loop above.
        key = plain[0].key();
    }
    return QKeySequence(QKeyCombination(mods, key));
}

// "⌥⌘L" is in the table and gives Ctrl+Alt+J, where literal() alone would give Ctrl+Alt+L.
QKeySequence keys(const QString &designed)
{
    for (const Replacement &r : replacements())
        if (r.designed == designed)
            return r.keys;
    return literal(designed);
}

QString text(const QString &designed) { return keys(designed).toString(QKeySequence::NativeText); }

// Looks only at the first combination of the sequence. Anything with Meta counts as taken;
// otherwise both Ctrl and Alt must be held, and Shift is ignored. Ctrl+Alt+F4 is therefore taken,
// while Ctrl+F4 and Ctrl+Alt+J are not.
bool takenByDesktop(const QKeySequence &sequence)
{
    if (sequence.isEmpty())
        return false;
    const QKeyCombination c = sequence[0];
    const Qt::KeyboardModifiers mods = c.keyboardModifiers();
    if (mods & Qt::MetaModifier)
        return true;
    if ((mods & (Qt::ControlModifier | Qt::AltModifier)) != (Qt::ControlModifier | Qt::AltModifier))
        return false;
    switch (c.key()) {
    case Qt::Key_L:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: return true;
    default: return c.key() >= Qt::Key_F1 && c.key() <= Qt::Key_F12;
    }
}

// Adds Shift to the digit keys only: Ctrl+Alt+2 becomes Ctrl+Alt+Shift+2, and Ctrl+S comes back
// unchanged. A digit that already has Shift stays the same.
QKeyCombination azertyChord(const QKeyCombination &combination)
{
    if (combination.key() >= Qt::Key_0 && combination.key() <= Qt::Key_9)
        return QKeyCombination(combination.keyboardModifiers() | Qt::ShiftModifier, combination.key());
    return combination;
}

} // namespace ravesk::Shortcuts
