#pragma once

#include <QString>

namespace ravesk {

// The two sounds that end a copy: a bright one when the card is safe to
// erase, a low one when it needs attention.
enum class Sound {
    Glass,
    Basso,
};

// Plays short notification sounds. Silent where there is no audio output;
// playing never blocks and never fails loudly.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    virtual void play(Sound sound) = 0;

    // "Glass" or "Basso".
    static QString name(Sound sound)
    {
        return sound == Sound::Glass ? QStringLiteral("Glass") : QStringLiteral("Basso");
    }
};

} // namespace ravesk
