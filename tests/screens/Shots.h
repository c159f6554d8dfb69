#pragma once

// What the programs that take pictures of the screens share.

#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QWidget>

#include <functional>

namespace ravesk::test {

// Runs the event loop until `done` holds or `ms` have passed.
inline void waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(20);
}

// Lets a few ticks pass, then writes the widget's picture to DIR/NAME.png
// and prints the path.
inline void shoot(QWidget *w, const QString &dir, const QString &name, int settleMs = 400)
{
    QTest::qWait(settleMs);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (w->grab().save(path))
        qInfo("%s", qPrintable(path));
    else
        qWarning("could not write %s", qPrintable(path));
}

} // namespace ravesk::test
