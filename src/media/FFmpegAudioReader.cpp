/*
 * Decodes the sound of a clip into blocks of interleaved 16-bit samples. open builds the chain of
 * demuxer, decoder and resampler, and gives null if a link fails. read takes frames from the
 * decoder, feeds it packets when it runs dry, and converts each frame it keeps. seek moves the
 * demuxer, empties the decoder and resampler, and leaves in m_from the time up to which read drops
 * samples, since a seek may land earlier than asked.
 */
#include "media/FFmpegAudioReader.h"

#include "media/AVInput.h"
#include "media/AVPicture.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <vector>

namespace ravesk {

void FFmpegAudioReader::SwrDeleter::operator()(SwrContext *context) const
{
    swr_free(&context);
}

// Defined here because the header only declares AVInput, and its unique_ptr needs the full type to
// delete it.
FFmpegAudioReader::~FFmpegAudioReader() = default;

std::unique_ptr<FFmpegAudioReader> FFmpegAudioReader::open(const QString &path, double pictureStart)
{
    std::unique_ptr<FFmpegAudioReader> reader(new FFmpegAudioReader());
    reader->m_pictureStart = pictureStart;
    reader->m_input = AVInput::open(path);
    if (!reader->m_input)
        return nullptr;
    AVFormatContext *context = reader->m_input->context();
    reader->m_stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (reader->m_stream < 0)
        return nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (int(i) != reader->m_stream)
            context->streams[i]->discard = AVDISCARD_ALL;
    reader->m_decoder = av::openDecoder(context->streams[reader->m_stream], 1);
    reader->m_frame.reset(av_frame_alloc());
    reader->m_packet.reset(av_packet_alloc());
    AVCodecContext *decoder = reader->m_decoder.get();
    // The null tests come first, as the later ones read through the decoder.
    if (!decoder || !reader->m_frame || !reader->m_packet || decoder->sample_rate <= 0
        || decoder->ch_layout.nb_channels <= 0)
        return nullptr;

    reader->m_rate = decoder->sample_rate;
    reader->m_channels = std::min(decoder->ch_layout.nb_channels, 2);
    AVChannelLayout in{};
    // An unspecified layout has a channel count but no speaker positions, which the mix-down
    // needs; the usual layout for that count stands in.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, decoder->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in, &decoder->ch_layout);
    AVChannelLayout out{};
    av_channel_layout_default(&out, reader->m_channels);
    SwrContext *resampler = nullptr;
    const int made = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, reader->m_rate, &in,
                                         decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    // Owned before the check, so a failed swr_init still frees it. The rate is the same on both
    // sides: only the sample format and the channels change.
    reader->m_resampler.reset(resampler);
    if (made < 0 || swr_init(resampler) < 0)
        return nullptr;
    return reader;
}

bool FFmpegAudioReader::seek(double seconds)
{
    m_input->deadline().restart(AVInput::defaultBudget);
    AVStream *stream = m_input->context()->streams[m_stream];
    // From the picture's clock to the stream's: with a picture start of 1.5, seeking to 2 aims at
    // 3.5 s, which is tick 168000 at a time base of 1/48000.
    const double streamSeconds = std::max(0.0, seconds) + m_pictureStart;
    const int64_t target = int64_t(std::floor(streamSeconds / av_q2d(stream->time_base)));
    // Both attempts ask for a position at or before the target, because read can drop surplus
    // samples but cannot recover missed ones.
    if (av_seek_frame(m_input->context(), m_stream, target, AVSEEK_FLAG_BACKWARD) < 0
        && avformat_seek_file(m_input->context(), m_stream, INT64_MIN, target, target, 0) < 0)
        return false;
    // The flush also takes the decoder out of draining, so with m_draining cleared a seek works
    // after the end was reached. The swr_init drops samples held from the old position.
    avcodec_flush_buffers(m_decoder.get());
    swr_init(m_resampler.get());
    m_draining = false;
    m_from = std::max(0.0, seconds);
    return true;
}

QByteArray FFmpegAudioReader::read()
{
    m_input->deadline().restart(AVInput::defaultBudget);
    AVCodecContext *decoder = m_decoder.get();
    AVFrame *frame = m_frame.get();
    AVPacket *packet = m_packet.get();
    const double timeBase = av_q2d(m_input->context()->streams[m_stream]->time_base);
    for (;;) {
        const int received = avcodec_receive_frame(decoder, frame);
        if (received == 0) {
            int skip = 0;
            const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            if (m_from >= 0 && pts != AV_NOPTS_VALUE) {
                const double start = pts * timeBase - m_pictureStart;
                // With m_from at 2.0 and a 48 kHz frame starting at 1.99, 480 samples go. A frame
                // starting after the target gives a negative number, clamped to 0.
                skip = int(std::clamp<double>(std::lround((m_from - start) * frame->sample_rate), 0, frame->nb_samples));
                // The target lies in or before this frame, so the frames after it are kept whole.
                if (skip < frame->nb_samples)
                    m_from = -1;
            }
            if (skip >= frame->nb_samples) {
                av_frame_unref(frame);
                continue;
            }
            const int capacity = swr_get_out_samples(m_resampler.get(), frame->nb_samples) + 16;
            QByteArray out(qsizetype(capacity) * m_channels * 2, Qt::Uninitialized);
            // Interleaved output fills a single plane.
            uint8_t *planes[1] = {reinterpret_cast<uint8_t *>(out.data())};
            const uint8_t **in = const_cast<const uint8_t **>(frame->extended_data);
            // Planar formats skip per plane; packed ones skip interleaved samples.
            std::vector<const uint8_t *> shifted;
            if (skip > 0) {
                const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
                const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
                const int planesIn = planar ? frame->ch_layout.nb_channels : 1;
                // 480 samples are 1920 bytes in each plane of planar float, and also 1920 in
                // packed 16-bit stereo.
                const int step = planar ? bytes : bytes * frame->ch_layout.nb_channels;
                for (int p = 0; p < planesIn; ++p)
                    shifted.push_back(frame->extended_data[p] + qsizetype(skip) * step);
                in = shifted.data();
            }
            const int converted = swr_convert(m_resampler.get(), planes, capacity, in, frame->nb_samples - skip);
            // Released only after the conversion, which reads straight from the frame's buffers.
            av_frame_unref(frame);
            if (converted < 0)
                return {};
            // An empty block means the end to the caller, so a conversion that yields nothing yet
            // goes on to the next frame.
            if (converted == 0)
                continue;
            out.resize(qsizetype(converted) * m_channels * 2);
            return out;
        }
        // Only EAGAIN asks for another packet. The end of the stream, an error, or a decoder still
        // wanting data while draining ends the reading.
        if (received != AVERROR(EAGAIN) || m_draining)
            return {};
        const int read = av_read_frame(m_input->context(), packet);
        if (read < 0) {
            // A null packet starts the draining: the frames the decoder still holds come out
            // before the end is reported.
            avcodec_send_packet(decoder, nullptr);
            m_draining = true;
            continue;
        }
        if (packet->stream_index == m_stream)
            avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
    }
}

} // namespace ravesk
