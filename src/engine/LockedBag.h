#pragma once

#include <QList>
#include <QString>

#include <mutex>

namespace ravesk {

// Values gathered by the workers of one parallel step. add() may be called
// from any number of threads at once; the owner reads items() once every
// worker has finished.
template<typename T>
class LockedBag
{
public:
    void add(const T &value)
    {
        std::lock_guard guard(m_lock);
        m_items.append(value);
    }
    QList<T> items() const
    {
        std::lock_guard guard(m_lock);
        return m_items;
    }
    bool isEmpty() const
    {
        std::lock_guard guard(m_lock);
        return m_items.isEmpty();
    }

private:
    mutable std::mutex m_lock;
    QList<T> m_items;
};

// Failure messages of the parallel writers and read-back workers.
using ErrorBag = LockedBag<QString>;
// Indices of the destinations whose copy was proven.
using IndexBag = LockedBag<int>;

} // namespace ravesk
