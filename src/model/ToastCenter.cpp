/*
 * Keeps the list of toasts on screen and signals its changes. show starts a one-shot timer for
 * each toast, and its expiry goes through dismiss, just as an early closing does.
 */
#include "model/ToastCenter.h"

#include <QTimer>

namespace ravesk {

ToastCenter::ToastCenter(QObject *parent) : QObject(parent) {}

void ToastCenter::show(LogEntry::Level level, const QString &title, const QString &detail)
{
    const Toast toast{QUuid::createUuid(), level, title, detail};
    m_toasts.append(toast);
    if (m_toasts.size() > maxToasts)
        m_toasts.removeFirst();
    Q_EMIT toastsChanged();

    const int delay = level == LogEntry::Level::error ? m_errorLifetimeMs : m_lifetimeMs;
    // Bound to this object: the expiry dies with the centre.
    QTimer::singleShot(delay, this, [this, id = toast.id] { dismiss(id); });
}

void ToastCenter::dismiss(const QUuid &id)
{
    // A toast pushed out or closed early leaves its timer running; the late expiry then matches
    // nothing and emits no signal.
    if (m_toasts.removeIf([&](const Toast &t) { return t.id == id; }) > 0)
        Q_EMIT toastsChanged();
}

void ToastCenter::setLifetimes(int normalMs, int errorMs)
{
    m_lifetimeMs = normalMs;
    m_errorLifetimeMs = errorMs;
}

} // namespace ravesk
