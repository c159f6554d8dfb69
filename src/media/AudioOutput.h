#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace ravesk {

// Where the player sends the clip's sound: 16-bit interleaved samples, pushed
// without ever blocking. Main thread only.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    // Opens the device for this format; false when there is no device or it
    // refuses: the player then plays silently on the wall clock.
    virtual bool start(int sampleRate, int channels) = 0;
    virtual void stop() = 0;
    // Bytes the device takes now without blocking.
    virtual qint64 bytesFree() const = 0;
    // Takes up to `size` bytes; returns how many it took.
    virtual qint64 write(const char *data, qint64 size) = 0;
    // Microseconds of sound played since start(): the clock that paces the
    // pictures while sound plays.
    virtual qint64 playedUs() const = 0;
};

// Makes the output of the player; may return null (no sound at all).
using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// The machine's default audio device through Qt Multimedia; null when the
// machine has none.
std::unique_ptr<AudioOutput> systemAudioOutput();

} // namespace ravesk
