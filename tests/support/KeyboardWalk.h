#pragma once

// Moving the keyboard focus as a person does, with Tab.

#include "ui/VN.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace ravesk::test {

// Makes `window` the active window, then presses Tab where the focus is
// until `target` has it, at most `presses` times; whether it got there. When
// it did not, the test's output says why: the window never active, or the
// stops the keys went through.
inline bool tabTo(QWidget *target, QWidget *window, int presses = 80)
{
    const QPointer<QWidget> aim(target);
    // A control a layout has just taken in shows at the event loop's next
    // turn (a row's buttons made again as its state moves): the keys go to
    // it once it is on screen, as a person's would.
    (void)QTest::qWaitFor([&aim] { return !aim || aim->isVisible(); });
    const auto name = [](const QWidget *w) {
        return w ? QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" « ") + w->accessibleName()
                       + QStringLiteral(" »")
                 : QStringLiteral("nothing");
    };
    window->activateWindow();
    if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; })) {
        qWarning("tabTo: the window never became active (active: %s)", qPrintable(name(QApplication::activeWindow())));
        return false;
    }
    QStringList stops;
    for (int i = 0; i < presses && QApplication::focusWidget() != target; ++i) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        stops.append(name(QApplication::focusWidget()));
    }
    if (QApplication::focusWidget() == target)
        return true;
    stops.removeDuplicates();
    qWarning("tabTo: %s not reached (%s); the keys went to: %s",
             qPrintable(aim ? name(target) : QStringLiteral("a widget")),
             !aim                                      ? "gone"
             : !target->isVisible()                    ? "hidden"
             : !target->isEnabled()                    ? "disabled"
             : !(target->focusPolicy() & Qt::TabFocus) ? "no Tab focus"
                                                       : "in the window",
             qPrintable(stops.join(QStringLiteral(", "))));
    return false;
}

// What a walk with Tab through a window met.
struct FocusWalk
{
    QList<QWidget *> reached; // each control once, in the order of the keys
    QStringList unseen;       // those that drew no focus ring with the keyboard on them
    QStringList unnamed;      // those a screen reader hears without a name
    QString lost;             // where the keyboard went out of the window, if it did

    // What went wrong, one line each: the keyboard lost, a stop without a
    // ring, a stop without a name, and each of `expected` never reached
    // (described by `describe`); empty when nothing did.
    template<typename Describe>
    QStringList faults(const QList<QWidget *> &expected, Describe describe) const
    {
        QStringList out;
        if (!lost.isEmpty())
            out.append(QStringLiteral("clavier perdu : ") + lost);
        for (const QString &u : unseen)
            out.append(QStringLiteral("arrêt sans anneau : ") + u);
        for (const QString &u : unnamed)
            out.append(QStringLiteral("arrêt sans nom : ") + u);
        for (QWidget *w : expected)
            if (!reached.contains(w))
                out.append(QStringLiteral("jamais atteint par Tab : ") + describe(w));
        return out;
    }
};

// A control, as a failure names it.
inline QString describeControl(const QWidget *w)
{
    const QString name = w->accessibleName().isEmpty() ? w->property("text").toString() : w->accessibleName();
    QString text = QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" «") + name + QStringLiteral("»");
    // Where it lies, for a control without a name of its own.
    for (const QWidget *p = w->parentWidget(); name.isEmpty() && p && p != w->window(); p = p->parentWidget())
        if (!p->accessibleName().isEmpty() || !p->objectName().isEmpty()) {
            text += QStringLiteral(" dans ") + QString::fromLatin1(p->metaObject()->className()) + QStringLiteral(" «")
                    + (p->accessibleName().isEmpty() ? p->objectName() : p->accessibleName()) + QStringLiteral("»");
            break;
        }
    return text;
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
    // A text field's box lies up to 8 pixels around it.
    constexpr int boxMargin = 10;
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
        QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(focus);
        if (!heard || heard->text(QAccessible::Name).trimmed().isEmpty())
            walk.unnamed.append(name);
        const QRect around = QRect(focus->mapTo(window, QPoint(0, 0)), focus->size()).adjusted(-boxMargin, -boxMargin, boxMargin, boxMargin);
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
                                         .adjusted(-boxMargin, -boxMargin, boxMargin, boxMargin)
                                         .translated(-around.topLeft())
                                   : QRect();
        const QImage after = window->grab(around).toImage();
        if (next != focus && ringPixels(after, nextRing) >= ringPixels(focused, nextRing)) {
            walk.unseen.append(name);
            if (const QString dir = qEnvironmentVariable("RAVESK_WALK_SHOTS"); !dir.isEmpty()) {
                focused.save(dir + QStringLiteral("/%1-focused.png").arg(walk.unseen.size()));
                after.save(dir + QStringLiteral("/%1-after.png").arg(walk.unseen.size()));
            }
        }
    }
    return walk;
}

} // namespace ravesk::test
