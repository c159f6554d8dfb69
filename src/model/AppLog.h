#pragma once

#include "model/LogEntry.h"
#include "model/ToastCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace ravesk {

// Everything the system wants the user to know: the journal in memory (shown
// by the journal view), one line per entry appended to "journal.log" in the
// support folder, and a toast when the caller gives a title. The file is
// written by a thread of the journal's own, never by the main thread: the
// support folder may lie on a disk that does not answer. Lines the file
// cannot take (a read-only folder, a full disk) wait in memory, in order, and
// are written as soon as it can: at the next entry or the next retry. Main
// thread only.
class AppLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<ravesk::LogEntry> entries READ entries NOTIFY entriesChanged)

public:
    static constexpr int maxEntries = 5000;
    static constexpr int droppedWhenFull = 1000;
    // Lines waiting for the file: at most this many, the oldest given up
    // first (and counted in a line written before the others).
    static constexpr int maxWaitingLines = 20000;
    static constexpr int retryDelayMs = 5000;

    explicit AppLog(QObject *parent = nullptr);
    // A last try to write the lines still waiting, waited for at most
    // lastTryMs: a journal on a disk that does not answer never holds the end.
    ~AppLog() override;
    static constexpr int lastTryMs = 2000;

    const QList<LogEntry> &entries() const { return m_entries; }

    // The toast centre, held weakly; set once by the object graph.
    void setToasts(ToastCenter *toasts);
    ToastCenter *toasts() const;

    // Shows the toast first when a title is given, then keeps the entry and
    // appends its line to the journal file, after those still waiting. Never
    // fails: a line the file cannot take waits for it.
    void add(LogEntry::Level level, const QString &text,
             const std::optional<QString> &toast = std::nullopt);

    // The journal file of the support folder.
    static QString journalPath();
    // Appends one line to the journal file `journal` (journalPath(), asked
    // on the main thread) now, from any thread, without keeping the entry:
    // for what is told while the main thread is busy (how far the library's
    // reading has gone at start). False when the file could not take it; the
    // line is then given up.
    static bool appendToJournal(const QString &journal, LogEntry::Level level, const QString &text);

    // Lines not yet in the file.
    qsizetype waitingLines() const;
    // Waits until every journal of the process has tried to write the lines
    // given so far (at most `timeoutMs`); false when one has not. For tests
    // and benchmarks that read the file.
    static bool waitUntilTried(int timeoutMs = 10000);

    struct Writer;

Q_SIGNALS:
    void entriesChanged();

private:
    QList<LogEntry> m_entries;
    QPointer<ToastCenter> m_toasts;
    std::shared_ptr<Writer> m_writer;
};

} // namespace ravesk
