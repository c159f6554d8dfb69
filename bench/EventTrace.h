#pragma once

#include "Heartbeat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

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
        // A queued call's code (the function its slot object runs), named
        // by callName() when printed, outside what is timed.
        const void *code = nullptr;
    };
    QList<Slow> slow;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!tracing)
            return QApplication::notify(receiver, event);
        // Named first: the event may delete its receiver (a deferred delete).
        QString what = QString::fromLatin1(receiver->metaObject()->className())
                       + (receiver->objectName().isEmpty() ? QString() : u' ' + receiver->objectName())
                       + QStringLiteral(" event ") + eventName(event->type());
        const void *code = nullptr;
        if (event->type() == QEvent::MetaCall)
            what += queuedCall(receiver, event, &code);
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
            slow.insert(mark, {what, ms, cpu, depth, code});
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
            std::printf("  %*s%.1f ms (%.1f on the processor) %s\n", 2 * s.depth, "", s.ms, s.cpu,
                        qPrintable(named(s)));
        slow.clear();
    }

    // The event's text with the function a queued call ran, when known.
    QString named(const Slow &s)
    {
        return s.code ? s.what + QStringLiteral(": ") + callName(s.code) : s.what;
    }

private:
    // What a queued call runs. Qt keeps it in a private event class; its
    // layout is read here as Qt 6.4 lays it out (qobject_p.h), and only
    // there: a method of the receiver is named at once, a functor or a
    // pointer to member by the address of the code that calls it.
    static QString queuedCall(QObject *receiver, QEvent *event, const void **code)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
        struct MetaCallLayout : QEvent
        {
            int signalId;
            const QObject *sender;
            void *semaphore;
            struct SlotObject
            {
                QAtomicInt ref;
                void (*impl)(int, void *, QObject *, void **, bool *);
            } *slotObj;
            void **args;
            void *callFunction;
            int nargs;
            ushort methodOffset;
            ushort methodRelative;
        };
        const auto *call = static_cast<const MetaCallLayout *>(event);
        if (call->slotObj) {
            *code = reinterpret_cast<const void *>(call->slotObj->impl);
            return QString();
        }
        const int index = call->methodOffset + call->methodRelative;
        if (index >= 0 && index < receiver->metaObject()->methodCount())
            return QStringLiteral(": ") + QString::fromLatin1(receiver->metaObject()->method(index).methodSignature());
#else
        Q_UNUSED(receiver);
        Q_UNUSED(event);
        Q_UNUSED(code);
#endif
        return QString();
    }

    // The functions whose lambdas a queued call's code runs
    // ("ravesk::WorkflowCenter::finishBackup"), from the binary's own
    // symbols (addr2line); else the symbol's opening.
    QString callName(const void *code)
    {
        if (const auto known = m_names.constFind(code); known != m_names.cend())
            return *known;
        QString name = QStringLiteral("?");
        Dl_info info{};
        if (::dladdr(code, &info) && info.dli_fbase) {
            QString file = QFile::decodeName(info.dli_fname ? info.dli_fname : "");
            if (file.isEmpty() || !file.contains(u'/'))
                file = QStringLiteral("/proc/self/exe");
            QProcess addr2line;
            addr2line.start(QStringLiteral("addr2line"),
                            {QStringLiteral("-f"), QStringLiteral("-C"), QStringLiteral("-e"), file,
                             QStringLiteral("0x") + QString::number(quintptr(code) - quintptr(info.dli_fbase), 16)});
            if (addr2line.waitForFinished(10000))
                name = enclosing(QString::fromLocal8Bit(addr2line.readAllStandardOutput()).section(u'\n', 0, 0));
        }
        m_names.insert(code, name);
        return name;
    }

    // In "QFunctorSlotObject<…ravesk::A::f(int)::{lambda()#2}…>::impl", the
    // functions the lambdas were written in, the project's own plumbing of
    // queued results left out.
    static QString enclosing(const QString &symbol)
    {
        QStringList found;
        qsizetype at = 0;
        while ((at = symbol.indexOf(QStringLiteral("::{lambda"), at)) > 0) {
            qsizetype i = at - 1;
            while (i > 0 && symbol.at(i) != u')')
                --i; // past " const"
            int depth = 0;
            for (; i >= 0; --i) {
                if (symbol.at(i) == u')')
                    ++depth;
                else if (symbol.at(i) == u'(' && --depth == 0)
                    break;
            }
            qsizetype start = i;
            while (start > 0 && (symbol.at(start - 1).isLetterOrNumber() || symbol.at(start - 1) == u'_'
                                 || symbol.at(start - 1) == u':' || symbol.at(start - 1) == u'~'))
                --start;
            const QString name = i > 0 ? symbol.mid(start, i - start) : QString();
            if (!name.isEmpty() && !name.contains(QStringLiteral("BackgroundWork")) && !found.contains(name))
                found.append(name);
            at += 9;
        }
        return found.isEmpty() ? symbol.left(200) : found.join(QStringLiteral(" › "));
    }

    // "MetaCall (43)": a queued call or a result posted from a thread.
    static QString eventName(QEvent::Type type)
    {
        const char *key = QMetaEnum::fromType<QEvent::Type>().valueToKey(int(type));
        return (key ? QString::fromLatin1(key) + QStringLiteral(" (") : QStringLiteral("("))
               + QString::number(int(type)) + u')';
    }

    int m_depth = 0;
    QHash<const void *, QString> m_names;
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
