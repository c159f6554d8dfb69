#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>

namespace ravesk {

// The wall clock the player paces pictures by when no sound plays. Tests
// give the player a clock they move themselves, so nothing they check depends
// on how fast the machine runs.
class PlaybackClock
{
public:
    virtual ~PlaybackClock() = default;
    // Microseconds from an arbitrary origin, never going back.
    virtual qint64 nowUs() const = 0;
};

class SteadyPlaybackClock final : public PlaybackClock
{
public:
    qint64 nowUs() const override
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// Moves only when told.
class ManualPlaybackClock final : public PlaybackClock
{
public:
    qint64 nowUs() const override { return m_now.load(); }
    void advanceUs(qint64 us) { m_now += us; }
    void advanceFrames(int frames, double fps) { m_now += qint64(frames * 1e6 / fps); }

private:
    std::atomic<qint64> m_now{0};
};

} // namespace ravesk
