#pragma once

// Moving the keyboard focus as a person does, with Tab.

#include "ui/VN.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <cstdlib>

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

// What a walk with Tab through a window met.
struct FocusWalk
{
    QList<QWidget *> reached; // each control once, in the order of the keys
    QStringList unseen;       // those that drew no focus ring with the keyboard on them
    QString lost;             // where the keyboard went out of the window, if it did
};

// A control, as a failure names it.
inline QString describeControl(const QWidget *w)
{
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" «")
           + (w->accessibleName().isEmpty() ? w->property("text").toString() : w->accessibleName())
           + QStringLiteral("»");
}

// The pixels of `image` in the focus ring's colour, outside `apart`.
inline int ringPixels(const QImage &image, const QRect &apart)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            n += !apart.contains(x, y) && std::abs(qRed(line[x]) - VN::selectHi.red()) < 24 && std::abs(qGreen(line[x]) - VN::selectHi.green()) < 24
                 && std::abs(qBlue(line[x]) - VN::selectHi.blue()) < 24;
    }
    return n;
}

// From the first control of the active `window`, presses Tab until the
// keyboard comes back to a control it has reached (at most `presses` times).
// A control shows that it has the keyboard when the window, over the
// control and the few pixels around it (where a box around a text field
// draws), holds more of the focus ring's colour with the keyboard on it
// than after it left: a caret alone, or any other change, is not a ring.
inline FocusWalk walkFocus(QWidget *window, int presses = 80)
{
    FocusWalk walk;
    window->activateWindow();
    if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; })) {
        walk.lost = QStringLiteral("the window never became active");
        return walk;
    }
    QTest::keyClick(window, Qt::Key_Tab);
    for (int i = 0; i < presses; ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != window) {
            walk.lost = focus ? describeControl(focus) + QStringLiteral(" in ") + focus->window()->windowTitle()
                              : QStringLiteral("nowhere");
            break;
        }
        if (walk.reached.contains(focus))
            break;
        walk.reached.append(focus);
        const QString name = describeControl(focus);
        const QRect around = QRect(focus->mapTo(window, QPoint(0, 0)), focus->size()).adjusted(-5, -5, 5, 5);
        const QImage focused = window->grab(around).toImage();
        const QPointer<QWidget> left = focus;
        QTest::keyClick(focus, Qt::Key_Tab);
        QCoreApplication::processEvents();
        if (!left) {
            walk.lost = name + QStringLiteral(" went away on Tab");
            break;
        }
        // The next control's own ring, where it lies close by, is left out.
        QWidget *next = QApplication::focusWidget();
        const QRect nextRing = next && next->window() == window
                                   ? QRect(next->mapTo(window, QPoint(0, 0)), next->size())
                                         .adjusted(-5, -5, 5, 5)
                                         .translated(-around.topLeft())
                                   : QRect();
        if (next != focus && ringPixels(window->grab(around).toImage(), nextRing) >= ringPixels(focused, nextRing))
            walk.unseen.append(name);
    }
    return walk;
}

} // namespace ravesk::test
