#pragma once

#include "model/LogEntry.h"
#include "model/ToastCenter.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace ravesk {

// Everything the system wants the user to know: the journal in memory (shown
// by the journal view), one line per entry appended to "journal.log" in the
// support folder, and a toast when the caller gives a title. Main thread only.
class AppLog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<ravesk::LogEntry> entries READ entries NOTIFY entriesChanged)

public:
    static constexpr int maxEntries = 5000;
    static constexpr int droppedWhenFull = 1000;

    explicit AppLog(QObject *parent = nullptr);

    const QList<LogEntry> &entries() const { return m_entries; }

    // The toast centre, held weakly; set once by the object graph.
    void setToasts(ToastCenter *toasts);
    ToastCenter *toasts() const;

    // Shows the toast first when a title is given, then keeps the entry and
    // appends its line to the journal file. Never fails: a journal that cannot
    // be written loses the line, nothing else.
    void add(LogEntry::Level level, const QString &text,
             const std::optional<QString> &toast = std::nullopt);

    // The journal file of the support folder.
    static QString journalPath();

Q_SIGNALS:
    void entriesChanged();

private:
    QList<LogEntry> m_entries;
    QPointer<ToastCenter> m_toasts;
};

} // namespace ravesk
