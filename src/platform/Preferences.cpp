#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <atomic>

namespace ravesk {

namespace {
std::atomic<Preferences *> g_installed{nullptr};
std::atomic<Preferences *> g_station{nullptr};
} // namespace

Preferences::Preferences(QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(QStringLiteral("Ravesk"), QStringLiteral("Ravesk")))
{
    load();
}

Preferences::Preferences(const QString &iniFile, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
    load();
}

void Preferences::load()
{
    for (const QString &key : m_settings->allKeys())
        m_values.insert(key, m_settings->value(key));
    // The file's object lives on a thread of its own from now on: its
    // writes, and the flush QSettings makes of a burst of them, happen there.
    // Before the application object there is no event loop to run them: the
    // file is then written by the thread that changes it.
    if (!QCoreApplication::instance())
        return;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("Preferences"));
    m_settings->moveToThread(m_thread.get());
    m_thread->start(QThread::LowPriority);
}

Preferences::~Preferences()
{
    endThread();
}

void Preferences::endThread()
{
    std::lock_guard lock(m_mutex);
    if (!m_thread)
        return;
    // The file's object is handed back by its own thread, after the writes
    // queued before it (an object can only be pushed to another thread, never
    // pulled), and written there.
    QSettings *settings = m_settings.get();
    QThread *here = QThread::currentThread();
    QMetaObject::invokeMethod(settings, [settings, here] {
        settings->sync();
        settings->moveToThread(here);
    }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

void Preferences::write(std::function<void(QSettings &)> change)
{
    // Called with m_mutex held.
    QSettings *settings = m_settings.get();
    if (!m_thread) {
        change(*settings);
        return;
    }
    QMetaObject::invokeMethod(settings, [settings, change = std::move(change)] { change(*settings); },
                              Qt::QueuedConnection);
}

bool Preferences::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QVariant Preferences::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

void Preferences::setValue(const QString &key, const QVariant &value)
{
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
        // In the order of the changes: the file's thread runs them in turn.
        write([key, value](QSettings &s) { s.setValue(key, value); });
    }
    Q_EMIT changed(key);
}

void Preferences::remove(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        // A key goes with the keys below it, as in the file.
        const QString below = key + QLatin1Char('/');
        for (auto it = m_values.begin(); it != m_values.end();)
            it = it.key() == key || it.key().startsWith(below) || key.isEmpty() ? m_values.erase(it) : std::next(it);
        write([key](QSettings &s) { s.remove(key); });
    }
    Q_EMIT changed(key);
}

void Preferences::sync()
{
    QSettings *settings = m_settings.get();
    if (!m_thread || QThread::currentThread() == m_thread.get()) {
        std::lock_guard lock(m_mutex);
        settings->sync();
        return;
    }
    QMetaObject::invokeMethod(settings, [settings] { settings->sync(); }, Qt::BlockingQueuedConnection);
}

std::optional<bool> Preferences::boolValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

Preferences &Preferences::shared()
{
    if (Preferences *p = g_installed.load(std::memory_order_acquire))
        return *p;
    static Preferences *station = [] {
        auto *p = new Preferences;
        // Whoever asks first, the object belongs to the main thread.
        if (QCoreApplication *app = QCoreApplication::instance(); app && p->thread() != app->thread())
            p->moveToThread(app->thread());
        // Kept for the process, but its file's thread must not outlive the
        // application object: a flush still to come would then run beside
        // the process's own end (and its changes might never be written).
        g_station.store(p, std::memory_order_release);
        qAddPostRoutine([] { g_station.load(std::memory_order_acquire)->endThread(); });
        return p;
    }();
    return *station;
}

void Preferences::setShared(Preferences *preferences)
{
    g_installed.store(preferences, std::memory_order_release);
}

} // namespace ravesk
