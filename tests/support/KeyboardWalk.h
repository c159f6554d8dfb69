#pragma once

// Moving the keyboard focus as a person does, with Tab.

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace ravesk::test {

// Makes `window` the active window, then presses Tab where the focus is
// until `target` has it, at most `presses` times; whether it got there.
inline bool tabTo(QWidget *target, QWidget *window, int presses = 80)
{
    window->activateWindow();
    if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }))
        return false;
    for (int i = 0; i < presses && QApplication::focusWidget() != target; ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
    return QApplication::focusWidget() == target;
}

} // namespace ravesk::test
