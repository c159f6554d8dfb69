#include "app/SystemSoundPlayer.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ravesk {

namespace {

struct Partial
{
    double ratio;     // of the fundamental
    double amplitude;
    double decaySecs; // time constant of the exponential decay
};

struct Voice
{
    double fundamentalHz;
    double lengthSecs;
    double attackSecs;
    std::vector<Partial> partials;
};

// Glass: a struck glass, a high tone with the inharmonic partials of a bell
// that die away quickly. Basso: a short, low, muffled knock.
Voice voiceOf(Sound sound)
{
    if (sound == Sound::Glass)
        return {1318.5, 0.9, 0.003, {{1.0, 0.6, 0.30}, {2.76, 0.25, 0.12}, {5.40, 0.10, 0.05}}};
    return {110.0, 0.55, 0.008, {{1.0, 0.7, 0.16}, {2.0, 0.35, 0.10}, {3.0, 0.2, 0.06}}};
}

std::vector<qint16> synthesise(Sound sound)
{
    const Voice voice = voiceOf(sound);
    const int count = int(voice.lengthSecs * SystemSoundPlayer::sampleRate);
    const int fadeOut = SystemSoundPlayer::sampleRate / 100; // 10 ms, so the end does not click
    std::vector<double> wave(static_cast<size_t>(count), 0.0);
    double peak = 0.0;
    for (int i = 0; i < count; ++i) {
        const double t = double(i) / SystemSoundPlayer::sampleRate;
        double value = 0.0;
        for (const Partial &p : voice.partials)
            value += p.amplitude * std::exp(-t / p.decaySecs)
                * std::sin(2.0 * std::numbers::pi * voice.fundamentalHz * p.ratio * t);
        value *= std::min(1.0, t / voice.attackSecs);
        if (i >= count - fadeOut)
            value *= double(count - 1 - i) / fadeOut;
        wave[size_t(i)] = value;
        peak = std::max(peak, std::abs(value));
    }
    // Half of full scale: a notification, not an alarm.
    const double gain = peak > 0.0 ? 0.5 * 32767.0 / peak : 0.0;
    std::vector<qint16> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[size_t(i)] = qint16(std::lround(wave[size_t(i)] * gain));
    return samples;
}

void appendLE32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void appendLE16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

} // namespace

QByteArray SystemSoundPlayer::wavData(Sound sound)
{
    const std::vector<qint16> samples = synthesise(sound);
    const quint32 dataBytes = quint32(samples.size() * sizeof(qint16));
    QByteArray out;
    out.reserve(int(44 + dataBytes));
    out.append("RIFF", 4);
    appendLE32(out, 36 + dataBytes);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    appendLE32(out, 16);             // size of the format chunk
    appendLE16(out, 1);              // PCM
    appendLE16(out, 1);              // mono
    appendLE32(out, sampleRate);
    appendLE32(out, sampleRate * 2); // bytes per second
    appendLE16(out, 2);              // bytes per frame
    appendLE16(out, 16);             // bits per sample
    out.append("data", 4);
    appendLE32(out, dataBytes);
    for (qint16 s : samples)
        appendLE16(out, quint16(s));
    return out;
}

SystemSoundPlayer::SystemSoundPlayer(QObject *parent)
    : QObject(parent)
{
    prepare();
}

SystemSoundPlayer::~SystemSoundPlayer() = default;

bool SystemSoundPlayer::prepare()
{
    if (m_effects[0])
        return true;
    if (!m_folder.isValid() || QMediaDevices::audioOutputs().isEmpty())
        return false;
    for (Sound sound : {Sound::Glass, Sound::Basso}) {
        const QString path = m_folder.filePath(name(sound) + QStringLiteral(".wav"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(wavData(sound)) < 0)
            return false;
        file.close();
        auto *effect = new QSoundEffect(this);
        effect->setSource(QUrl::fromLocalFile(path));
        effect->setVolume(0.8f);
        m_effects[size_t(sound)] = effect;
    }
    return true;
}

void SystemSoundPlayer::play(Sound sound)
{
    // An output plugged in after start is used from then on.
    if (!prepare())
        return;
    QSoundEffect *effect = m_effects[size_t(sound)];
    if (effect->status() == QSoundEffect::Ready) {
        effect->stop();
        effect->play();
        return;
    }
    if (effect->status() == QSoundEffect::Error)
        return;
    // Still loading (an output that appeared a moment ago): play once loaded.
    auto *once = new QObject(effect);
    connect(effect, &QSoundEffect::statusChanged, once, [effect, once] {
        if (effect->status() == QSoundEffect::Ready)
            effect->play();
        if (effect->status() != QSoundEffect::Loading)
            once->deleteLater();
    });
}

} // namespace ravesk
