/*
 * Plays 16-bit sound through Qt Multimedia by pushing bytes into the QIODevice that QAudioSink
 * hands out. start() builds a new sink for the format and stop() discards it; in between, the
 * caller asks for free room and writes. Without a sink, the queries and writes give 0.
 */
#include "media/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

namespace ravesk {

namespace {

// QAudioSink in push mode: the player writes what the device has room for.
class SinkOutput final : public AudioOutput
{
public:
    explicit SinkOutput(const QAudioDevice &device) : m_device(device) {}
    ~SinkOutput() override { stop(); }

    bool start(int sampleRate, int channels) override
    {
        // Any earlier sink goes first, so a refused format leaves the output stopped and
        // playedUs() at 0.
        stop();
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(channels);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!m_device.isFormatSupported(format))
            return false;
        m_sink = std::make_unique<QAudioSink>(m_device, format);
        // A quarter of a second: enough against a busy main thread, short
        // enough that pausing and seeking feel immediate.
        m_sink->setBufferSize(format.bytesForDuration(250000));
        // The buffer size has to be set before this call: 48000 Hz stereo gives 12000 frames of 4
        // bytes, 48000 bytes.
        m_io = m_sink->start();
        if (!m_io || m_sink->error() != QAudio::NoError) {
            stop();
            return false;
        }
        return true;
    }

    void stop() override
    {
        if (m_sink)
            m_sink->stop();
        m_sink.reset();
        // The device belongs to the sink just destroyed, so the pointer must not outlive it.
        m_io = nullptr;
    }

    qint64 bytesFree() const override { return m_sink && m_io ? m_sink->bytesFree() : 0; }

    qint64 write(const char *data, qint64 size) override
    {
        if (!m_io)
            return 0;
        const qint64 written = m_io->write(data, size);
        // A device error (-1) counts as nothing taken.
        return written < 0 ? 0 : written;
    }

    qint64 playedUs() const override { return m_sink ? m_sink->processedUSecs() : 0; }

private:
    QAudioDevice m_device;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice *m_io = nullptr;
};

} // namespace

std::unique_ptr<AudioOutput> systemAudioOutput()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return nullptr;
    return std::make_unique<SinkOutput>(device);
}

} // namespace ravesk
