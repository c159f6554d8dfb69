#pragma once

#include "engine/EngineError.h"

#include <functional>
#include <mutex>
#include <new>
#include <vector>

namespace ravesk {

// Who may still work on each destination of a run once it is cancelled.
// Every read or write of a destination goes through a Use of it. Once the
// run is cancelled, a destination on which no Use is under way is let go
// at once, one whose Use is under way as soon as that Use ends (a disk
// that does not answer keeps only its own): the listener hears of it, and
// from then on nothing of the run touches that destination, not even to
// remove a temporary file (the listener does that, before anyone else uses
// the disk). Without a listener nothing is ever let go, and the run cleans
// up after itself as it always did. Thread-safe.
class DestinationFence
{
public:
    using LetGo = std::function<void(int destination)>;

    DestinationFence(int count, LetGo letGo) : m_uses(std::size_t(count), 0), m_gone(std::size_t(count), false), m_letGo(std::move(letGo)) {}

    // From the cancellation on: every destination is let go once idle.
    void close()
    {
        std::vector<int> now;
        {
            std::lock_guard guard(m_lock);
            if (m_closed || !m_letGo)
                return;
            m_closed = true;
            for (int k = 0; k < int(m_uses.size()); ++k)
                if (m_uses[std::size_t(k)] == 0 && !m_gone[std::size_t(k)]) {
                    m_gone[std::size_t(k)] = true;
                    now.push_back(k);
                }
        }
        for (int k : now)
            m_letGo(k);
    }

    // One piece of work on destination k; none is begun once the run is
    // cancelled.
    class Use
    {
    public:
        // Throws EngineError::cancelled when k has been let go.
        Use(DestinationFence *fence, int k) : Use(fence, k, std::nothrow)
        {
            if (!m_held)
                throw EngineError::cancelled();
        }
        // Never throws: held() says whether k may be used.
        Use(DestinationFence *fence, int k, std::nothrow_t) : m_fence(fence), m_k(k)
        {
            m_held = !m_fence || m_fence->enter(k);
        }
        ~Use()
        {
            if (m_fence && m_held)
                m_fence->leave(m_k);
        }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;
        bool held() const { return m_held; }

    private:
        DestinationFence *m_fence;
        int m_k;
        bool m_held = false;
    };

private:
    bool enter(int k)
    {
        std::lock_guard guard(m_lock);
        if (k < 0 || k >= int(m_uses.size()))
            return true;
        if (m_gone[std::size_t(k)] || m_closed)
            return false;
        ++m_uses[std::size_t(k)];
        return true;
    }

    void leave(int k)
    {
        {
            std::lock_guard guard(m_lock);
            if (k < 0 || k >= int(m_uses.size()))
                return;
            if (--m_uses[std::size_t(k)] > 0 || !m_closed || m_gone[std::size_t(k)])
                return;
            m_gone[std::size_t(k)] = true;
        }
        m_letGo(k);
    }

    mutable std::mutex m_lock;
    std::vector<int> m_uses;
    std::vector<bool> m_gone;
    bool m_closed = false;
    LetGo m_letGo;
};

} // namespace ravesk
