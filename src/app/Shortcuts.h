#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace ravesk::Shortcuts {

// The commands' shortcuts are designed with the other platform's symbols:
// ⌃ control, ⌥ option, ⇧ shift, ⌘ command, ↑ ↓ the arrows, ⌫ delete. On
// this keyboard ⌘ is Ctrl, ⌥ Alt, ⇧ Shift and ⌃ Meta. A few of the results
// belong to the desktop (screen lock, killing the X server, Super keys) or
// cannot be typed on an AZERTY keyboard, where the digits need Shift: those
// get the replacement listed below and in docs/PLATFORM-ADAPTATIONS.md.

struct Replacement
{
    QString designed;  // as designed, "⌥⌘L"
    QKeySequence keys; // what this keyboard uses instead
    QString why;       // for the documentation and the tests
};

// Every replacement, in menu order.
const QList<Replacement> &replacements();

// The designed combination read literally (⌘ Ctrl, ⌥ Alt, ⇧ Shift, ⌃ Meta),
// before any replacement. An empty text gives an empty sequence.
QKeySequence literal(const QString &designed);

// The key sequence this system binds for a designed combination: its
// replacement when it has one, else its literal reading.
QKeySequence keys(const QString &designed);

// How the shortcut is written for the user ("Ctrl+Maj+R" style, as Qt names
// the keys of this system); empty for none.
QString text(const QString &designed);

// Combinations a Linux desktop keeps for itself: Ctrl+Alt+L (lock),
// Ctrl+Alt+Backspace (end the X server), Ctrl+Alt+Delete (log out),
// Ctrl+Alt with an arrow (workspaces), Ctrl+Alt with a function key
// (virtual terminals), and anything with Meta (the Super key).
bool takenByDesktop(const QKeySequence &keys);

// The chord pressed for the sequence on an AZERTY keyboard: a digit needs
// Shift there, so Ctrl+1 is pressed as Ctrl+Shift and the key of "&". Two
// sequences with the same chord cannot both be typed. The result names the
// physical key by the QWERTY digit it carries.
QKeyCombination azertyChord(const QKeyCombination &combination);

} // namespace ravesk::Shortcuts
