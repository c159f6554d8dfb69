#include "model/AppLog.h"

#include "model/AppPaths.h"
#include "model/ToastCenter.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ravesk {

namespace {

// Lines handed to the journals' writers and not tried yet, over the whole
// process.
struct Untried
{
    std::mutex mutex;
    std::condition_variable none;
    qint64 count = 0;
};

Untried &untried()
{
    static Untried *all = new Untried; // a writer may outlive main()
    return *all;
}

void countUntried(qint64 delta)
{
    Untried &u = untried();
    std::lock_guard<std::mutex> lock(u.mutex);
    u.count += delta;
    if (u.count <= 0)
        u.none.notify_all();
}

} // namespace

// The journal's writer: a thread of its own that appends the waiting lines
// to the file, tries again after retryDelayMs while some wait, and makes a
// last try when the journal goes. Everything here is shared with that
// thread under the mutex.
struct AppLog::Writer
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    QList<QByteArray> waiting; // lines not yet in the file, oldest first
    qint64 frontNumber = 0;    // the number of waiting.first() among all lines given
    qsizetype givenUp = 0;     // lines dropped since the file last took any
    qint64 untried = 0;        // lines given since the last try began
    bool kick = false;
    bool closing = false;
    bool done = false;

    void give(const QByteArray &line)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (waiting.size() >= maxWaitingLines) {
                waiting.removeFirst();
                ++frontNumber;
                ++givenUp;
            }
            waiting.append(line);
            ++untried;
            kick = true;
        }
        countUntried(1);
        wake.notify_all();
    }

    void loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            const auto asked = [this] { return kick || closing; };
            if (waiting.isEmpty())
                wake.wait(lock, asked);
            else if (!asked())
                wake.wait_for(lock, std::chrono::milliseconds(retryDelayMs), asked);
            if (closing && waiting.isEmpty())
                break;
            kick = false;
            const QList<QByteArray> lines = waiting;
            const qint64 first = frontNumber;
            const qsizetype lost = givenUp;
            const qint64 counted = std::exchange(untried, 0);
            const bool last = closing;
            lock.unlock();

            // Opened and closed at every try, so the file is complete after a crash.
            qsizetype written = 0;
            bool lostWritten = false;
            QFile file(journalPath());
            // A support folder removed since the start is made again here.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append) && !QFileInfo::exists(journalPath())
                && QDir().mkpath(QFileInfo(journalPath()).absolutePath()))
                file.open(QIODevice::WriteOnly | QIODevice::Append);
            if (file.isOpen()) {
                if (lost > 0) {
                    const LogEntry entry{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), LogEntry::Level::warn,
                                         QStringLiteral("%1 ligne(s) du journal perdue(s) : le fichier ne pouvait pas "
                                                        "les recevoir.")
                                             .arg(lost)};
                    lostWritten = file.write((entry.journalLine() + QLatin1Char('\n')).toUtf8()) > 0;
                }
                for (; written < lines.size(); ++written) {
                    const QByteArray &line = lines.at(written);
                    if (file.write(line) != line.size() || !file.flush())
                        break;
                }
                file.close();
            }

            lock.lock();
            // A line cut short (a full disk) waits whole: the journal may
            // hold its beginning twice, never lose it. Lines dropped while
            // the file was written are not dropped twice.
            const qint64 through = first + written;
            const qsizetype taken = qsizetype(std::clamp<qint64>(through - frontNumber, 0, waiting.size()));
            waiting.remove(0, taken);
            frontNumber += taken;
            if (lostWritten)
                givenUp -= lost;
            countUntried(-counted);
            if (last)
                break;
        }
        done = true;
        ended.notify_all();
    }
};

AppLog::AppLog(QObject *parent) : QObject(parent), m_writer(std::make_shared<Writer>())
{
    try {
        std::thread([writer = m_writer] { writer->loop(); }).detach();
    } catch (...) {
        // Without a thread the lines stay in memory: the journal view still shows them.
        qWarning("Ravesk: the journal cannot start its writer; journal.log will not grow");
    }
}

AppLog::~AppLog()
{
    std::unique_lock<std::mutex> lock(m_writer->mutex);
    m_writer->closing = true;
    m_writer->wake.notify_all();
    m_writer->ended.wait_for(lock, std::chrono::milliseconds(lastTryMs), [this] { return m_writer->done; });
}

void AppLog::setToasts(ToastCenter *toasts)
{
    m_toasts = toasts;
}

ToastCenter *AppLog::toasts() const
{
    return m_toasts.data();
}

QString AppLog::journalPath()
{
    return AppPaths::support() + QStringLiteral("/journal.log");
}

bool AppLog::appendToJournal(const QString &journal, LogEntry::Level level, const QString &text)
{
    const LogEntry entry{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), level, text};
    const QByteArray line = (entry.journalLine() + QLatin1Char('\n')).toUtf8();
    QFile file(journal);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size() && file.flush();
}

void AppLog::add(LogEntry::Level level, const QString &text, const std::optional<QString> &toast)
{
    if (toast && m_toasts)
        m_toasts->show(level, *toast, text);

    const LogEntry entry{QUuid::createUuid(), clock().now(), level, text};
    m_entries.append(entry);
    if (m_entries.size() > maxEntries)
        m_entries.remove(0, droppedWhenFull);
    Q_EMIT entriesChanged();

    m_writer->give((entry.journalLine() + QLatin1Char('\n')).toUtf8());
}

qsizetype AppLog::waitingLines() const
{
    std::lock_guard<std::mutex> lock(m_writer->mutex);
    return m_writer->waiting.size();
}

bool AppLog::waitUntilTried(int timeoutMs)
{
    Untried &u = untried();
    std::unique_lock<std::mutex> lock(u.mutex);
    return u.none.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&u] { return u.count <= 0; });
}

} // namespace ravesk
