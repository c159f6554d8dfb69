#pragma once

#include "model/Toast.h"

#include <QList>
#include <QObject>

namespace ravesk {

// The toasts on screen, oldest first, at most four. Each one goes away on its
// own after 6 s (12 s for an error). Main thread only.
class ToastCenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<ravesk::Toast> toasts READ toasts NOTIFY toastsChanged)

public:
    static constexpr int maxToasts = 4;
    static constexpr int lifetimeMs = 6000;
    static constexpr int errorLifetimeMs = 12000;

    explicit ToastCenter(QObject *parent = nullptr);

    const QList<Toast> &toasts() const { return m_toasts; }

    // Adds a toast; the oldest one leaves when there are more than four.
    void show(LogEntry::Level level, const QString &title, const QString &detail);
    // Removes the toast with that id; an unknown id changes nothing.
    void dismiss(const QUuid &id);

    // Tests shorten the lifetimes (milliseconds).
    void setLifetimes(int normalMs, int errorMs);

Q_SIGNALS:
    void toastsChanged();

private:
    QList<Toast> m_toasts;
    int m_lifetimeMs = lifetimeMs;
    int m_errorLifetimeMs = errorLifetimeMs;
};

} // namespace ravesk
