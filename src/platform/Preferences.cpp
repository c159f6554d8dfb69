#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <atomic>

namespace ravesk {

namespace {
std::atomic<Preferences *> g_installed{nullptr};
} // namespace

Preferences::Preferences(QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(QStringLiteral("Ravesk"), QStringLiteral("Ravesk")))
{
}

Preferences::Preferences(const QString &iniFile, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

Preferences::~Preferences() = default;

bool Preferences::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

QVariant Preferences::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->value(key);
}

void Preferences::setValue(const QString &key, const QVariant &value)
{
    {
        std::lock_guard lock(m_mutex);
        m_settings->setValue(key, value);
    }
    Q_EMIT changed(key);
}

void Preferences::remove(const QString &key)
{
    {
        std::lock_guard lock(m_mutex);
        m_settings->remove(key);
    }
    Q_EMIT changed(key);
}

void Preferences::sync()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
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
        return p;
    }();
    return *station;
}

void Preferences::setShared(Preferences *preferences)
{
    g_installed.store(preferences, std::memory_order_release);
}

} // namespace ravesk
