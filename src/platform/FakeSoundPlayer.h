#pragma once

#include "platform/SoundPlayer.h"

#include <QStringList>

namespace ravesk {

// Remembers the names of the sounds played, in order.
class FakeSoundPlayer final : public SoundPlayer
{
public:
    void play(Sound sound) override { m_played.append(name(sound)); }

    QStringList played() const { return m_played; }
    void clear() { m_played.clear(); }

private:
    QStringList m_played;
};

} // namespace ravesk
