#pragma once

#include "Heartbeat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMetaEnum>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// An application that times what the main thread does event by event, for
// the benchmarks' --trace: every event that took longer than `threshold` ms
// is kept, with the events inside it that took over a quarter of that:
// where a stall of the main thread comes from.
class TracingApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool tracing = false;
    double threshold = 8; // ms
    struct Slow
    {
        QString what;
        double ms = 0;
        double cpu = 0; // of it, on the processor (the rest waited for it)
        int depth = 0;
    };
    QList<Slow> slow;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!tracing)
            return QApplication::notify(receiver, event);
        // Named first: the event may delete its receiver (a deferred delete).
        const QString what = QString::fromLatin1(receiver->metaObject()->className())
                             + (receiver->objectName().isEmpty() ? QString() : u' ' + receiver->objectName())
                             + QStringLiteral(" event ") + eventName(event->type());
        const int depth = m_depth++;
        const qsizetype mark = slow.size();
        QElapsedTimer t;
        t.start();
        const double cpu0 = threadCpuMs();
        const bool done = QApplication::notify(receiver, event);
        const double ms = t.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs() - cpu0;
        --m_depth;
        if (ms > (depth == 0 ? threshold : threshold / 4)) {
            slow.insert(mark, {what, ms, cpu, depth});
        } else if (depth == 0) {
            slow.resize(mark); // the inner events of a short one do not matter
        }
        return done;
    }

    void print(const char *title)
    {
        if (!tracing)
            return;
        std::printf("  slow events, %s:\n", title);
        for (const Slow &s : std::as_const(slow))
            std::printf("  %*s%.1f ms (%.1f on the processor) %s\n", 2 * s.depth, "", s.ms, s.cpu, qPrintable(s.what));
        slow.clear();
    }

private:
    // "MetaCall (43)": a queued call or a result posted from a thread.
    static QString eventName(QEvent::Type type)
    {
        const char *key = QMetaEnum::fromType<QEvent::Type>().valueToKey(int(type));
        return (key ? QString::fromLatin1(key) + QStringLiteral(" (") : QStringLiteral("("))
               + QString::number(int(type)) + u')';
    }

    int m_depth = 0;
};

// A benchmark's arguments: a count (its first number) and --trace[=ms].
struct TraceArguments
{
    int count = 0;
    bool trace = false;
    double threshold = 8; // ms
};

inline TraceArguments traceArguments(int argc, char *argv[], int defaultCount)
{
    TraceArguments a;
    a.count = defaultCount;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--trace", 7) == 0) {
            a.trace = true;
            if (argv[i][7] == '=')
                a.threshold = std::atof(argv[i] + 8);
        } else
            a.count = std::atoi(argv[i]);
    }
    return a;
}
