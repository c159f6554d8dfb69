#pragma once

#include "platform/SoundPlayer.h"

#include <QByteArray>
#include <QObject>
#include <QTemporaryDir>

#include <array>

class QSoundEffect;

namespace ravesk {

// Plays the two end-of-copy sounds through the default audio output. The
// sounds are our own, synthesised at start as 16-bit mono PCM WAV files in a
// private temporary folder. Without an audio output nothing is played.
class SystemSoundPlayer final : public QObject, public SoundPlayer
{
    Q_OBJECT

public:
    static constexpr int sampleRate = 44100;

    explicit SystemSoundPlayer(QObject *parent = nullptr);
    ~SystemSoundPlayer() override;

    void play(Sound sound) override;

    // The complete WAV file of a sound.
    static QByteArray wavData(Sound sound);

private:
    bool prepare();

    QTemporaryDir m_folder;
    std::array<QSoundEffect *, 2> m_effects{};
};

} // namespace ravesk
