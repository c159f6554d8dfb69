/*
 * Makes QuickTime proxies from a clip, decoded and encoded again with its sound, or from pictures
 * handed over one at a time. An export runs transcode through the work object: write reads packets
 * in a loop, gives each to the picture pipe or to its stream's sound pipe, and both pipes end in
 * encode, which feeds the one muxer. The movie grows under a hidden name, and place gives it its
 * real one once it is closed. PictureWriter shares the encoder set-up, encode and place, in the
 * order open, append, then finish or discard.
 */
#include "media/Transcoder.h"

#include "media/AVInput.h"
#include "media/AVPicture.h"
#include "media/LUTApplier.h"
#include "media/MetadataReader.h"
#include "media/ThumbnailMaker.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QUuid>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/timecode.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace ravesk {

namespace {

// ---- Presets ----------------------------------------------------------------

struct PresetInfo
{
    // Looked up by name, not by codec id, because FFmpeg can hold several encoders for one codec.
    // isAvailable does the same lookup.
    const char *encoder;
    QSize bound; // empty: the source's own size
    AVPixelFormat pixels;
    AVCodecID audio;
    uint32_t tag; // 0: the muxer's choice
    // Encoder options, "key=value" pairs.
    std::vector<std::pair<const char *, const char *>> options;
};

// The encoder set-up, outputSize and isAvailable all read this one table, so a preset changed here
// changes for clips and for PictureWriter alike.
PresetInfo presetInfo(TranscodePreset preset)
{
    switch (preset) {
    case TranscodePreset::prores422:
        // The empty bound keeps the clip's own size. The tag names the standard ProRes 422 flavour
        // and has to agree with the profile option: change both together.
        return {"prores_ks", {}, AV_PIX_FMT_YUV422P10LE, AV_CODEC_ID_PCM_S16LE, MKTAG('a', 'p', 'c', 'n'),
                {{"profile", "standard"}, {"vendor", "apl0"}}};
    case TranscodePreset::h264_1080:
        return {"libx264", {1920, 1080}, AV_PIX_FMT_YUV420P, AV_CODEC_ID_AAC, 0, {{"preset", "fast"}, {"crf", "20"}}};
    // The hvc1 tag is the HEVC form that QuickTime players accept; left to itself the mov muxer
    // writes hev1. The x265 parameter is there because that library prints its own log.
    case TranscodePreset::hevc_1080:
        return {"libx265", {1920, 1080}, AV_PIX_FMT_YUV420P, AV_CODEC_ID_AAC, MKTAG('h', 'v', 'c', '1'),
                {{"preset", "fast"}, {"crf", "24"}, {"x265-params", "log-level=error"}}};
    case TranscodePreset::h264_720:
        return {"libx264", {1280, 720}, AV_PIX_FMT_YUV420P, AV_CODEC_ID_AAC, 0, {{"preset", "fast"}, {"crf", "20"}}};
    }
    // Reached only by a value outside the enumerators. The second call returns from its own case,
    // so it goes no deeper.
    return presetInfo(TranscodePreset::h264_1080);
}

// ---- FFmpeg owners of the writing side -------------------------------------

struct OutputCloser
{
    void operator()(AVFormatContext *context) const
    {
        // Freeing a format context does not close its file, so the file goes first. After a normal
        // end avio_closep has already set pb to null and this step is skipped.
        if (context->pb)
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

struct SwrCloser
{
    // swr_free wants the address of the pointer; the one it clears is this parameter, not the
    // owner's copy.
    void operator()(SwrContext *context) const { swr_free(&context); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrCloser>;

struct FifoCloser
{
    void operator()(AVAudioFifo *fifo) const { av_audio_fifo_free(fifo); }
};
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoCloser>;

struct SwsCache
{
    // sws_getCachedContext may free the context it is given and return another, so its result must
    // be stored back here each time. A null context is fine to free.
    SwsContext *context = nullptr;
    ~SwsCache() { sws_freeContext(context); }
};

// ---- Why a proxy was not written --------------------------------------------

// The French reason of an FFmpeg failure: the system's own when it carries
// one (a full disk, a missing folder), else what FFmpeg found.
QString avReason(int code)
{
    // FFmpeg's own codes are four-character tags, listed here one by one; the system's are small
    // negated numbers. For example AVERROR(ENOSPC) is -28 on Linux: it matches no case, and 28 is
    // below 4096, so the system's text for a full disk is returned.
    switch (code) {
    case AVERROR_INVALIDDATA: return QStringLiteral("données endommagées");
    case AVERROR_EOF: return QStringLiteral("fin de fichier inattendue");
    case AVERROR_EXIT: return QStringLiteral("lecture abandonnée, le fichier ne répond plus");
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND: return QStringLiteral("format non pris en charge");
    case AVERROR_ENCODER_NOT_FOUND:
    case AVERROR_MUXER_NOT_FOUND: return QStringLiteral("encodeur absent de cette version");
    default: break;
    }
    // FFmpeg gives the system's errors as their negated number.
    if (code < 0 && AVUNERROR(code) < 4096)
        return systemMessage(AVUNERROR(code));
    // What is left are FFmpeg tags without a case above, whose negated value is far beyond 4096,
    // and codes that are not negative.
    return QStringLiteral("erreur de FFmpeg %1").arg(code);
}

// The two files a failure can be about: the clip read and the proxy written
// (by the name the user will look for, not the hidden one).
struct Names
{
    // Left empty by PictureWriter, which has no clip to read and so reports through the proxy's
    // name only.
    QString source;
    QString proxy;

    QString unreadable(const QString &why) const { return source + QStringLiteral(" : ") + why; }
    QString unwritable(const QString &why) const { return proxy + QStringLiteral(" : ") + why; }
    // A failure while writing is the disk's when the movie's file holds an
    // error, and is then told as the system tells it.
    QString writing(const AVFormatContext *output, const QString &otherwise) const
    {
        // The file's error wins over what the caller believed, since a refused write also shows up
        // as a failing muxer call. It can only be read while pb is open.
        if (output && output->pb && output->pb->error < 0)
            return unwritable(avReason(output->pb->error));
        return otherwise;
    }
};

AVDictionary *encoderOptions(const PresetInfo &info)
{
    // av_dict_set copies key and value, so the dictionary does not depend on the table. The caller
    // frees it.
    AVDictionary *options = nullptr;
    for (const auto &[key, value] : info.options)
        av_dict_set(&options, key, value, 0);
    return options;
}

// Sends a frame (null: the end) to an encoder and writes every packet it
// gives to the muxer.
bool encode(AVCodecContext *encoder, const AVFrame *frame, AVFormatContext *output, AVStream *stream)
{
    // The null frame ends the encoder for good: a later send fails. Each encoder therefore gets it
    // once, after its last frame.
    if (avcodec_send_frame(encoder, frame) < 0)
        return false;
    av::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return false;
    for (;;) {
        const int received = avcodec_receive_packet(encoder, packet.get());
        // Both are normal ends: EAGAIN means the encoder wants more frames before it gives a
        // packet, EOF that it has been emptied.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        // The muxer may replace the stream's time base when the header is written, so times are
        // converted per packet. With an encoder at 1/25 and a stream at 1/12800, time 3 becomes
        // 1536.
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The call takes over the packet's data and leaves the packet blank, ready for the next
        // turn of the loop.
        if (av_interleaved_write_frame(output, packet.get()) < 0)
            return false;
    }
}

// Receives every frame a decoder has ready and hands each to `use`.
template <typename Use>
bool drain(AVCodecContext *decoder, AVFrame *frame, Use &&use)
{
    // One packet can yield no frame, one or several, because decoders hold pictures back to put
    // them in display order. The loop therefore runs until the decoder has nothing ready.
    for (;;) {
        const int received = avcodec_receive_frame(decoder, frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        const bool used = use(frame);
        // Released before the result is checked, so the shared frame is clean on the failing path
        // too. `use` must not keep the pointer.
        av_frame_unref(frame);
        if (!used)
            return false;
    }
}

bool decodePacket(AVCodecContext *decoder, const AVPacket *packet)
{
    // A null packet tells the decoder that the clip is over; the next drain then receives the
    // frames it was holding.
    const int sent = avcodec_send_packet(decoder, packet);
    // A damaged frame is passed over; the clip goes on.
    return sent >= 0 || sent == AVERROR_INVALIDDATA || sent == AVERROR(EAGAIN);
}

// Opens the proxy's video encoder for pictures of `size` at `rate` frames
// per second, and its stream in `output`: one set-up for every proxy.
bool openVideoEncoder(av::CodecContextPtr &encoder, AVStream *&out, const AVCodec *codec, const PresetInfo &info,
                      QSize size, AVRational rate, AVColorPrimaries primaries, AVColorTransferCharacteristic trc,
                      AVColorSpace space, AVFormatContext *output)
{
    // Every setting up to the flags must be in place before avcodec_open2, which reads them once.
    // The stream is made afterwards, from what the opened encoder settled on.
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder)
        return false;
    encoder->width = size.width();
    encoder->height = size.height();
    // Pixels are square because anamorphic sources are already widened by the scaling to `size`.
    encoder->sample_aspect_ratio = {1, 1};
    encoder->pix_fmt = info.pixels;
    encoder->framerate = rate;
    // One tick is one frame, so a picture's time is simply its frame number: at 24000/1001 frames
    // per second the time base is 1001/24000.
    encoder->time_base = av_inv_q(rate);
    // Announces limited range, which is also what the conversions to the encoder's format produce
    // with their destination range of 0. The two must change together, or blacks and whites shift
    // on playback.
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->color_primaries = primaries;
    encoder->color_trc = trc;
    encoder->colorspace = space;
    // Zero lets FFmpeg choose the number of threads.
    encoder->thread_count = 0;
    // QuickTime keeps the codec's headers in the file's own header, not in front of key frames,
    // and the encoder has to know that before it is opened.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = encoderOptions(info);
    const int opened = avcodec_open2(encoder.get(), codec, &options);
    // avcodec_open2 leaves the entries it did not use in the dictionary, so it is freed whether or
    // not the opening worked.
    av_dict_free(&options);
    if (opened < 0)
        return false;

    out = avformat_new_stream(output, nullptr);
    if (!out || avcodec_parameters_from_context(out->codecpar, encoder.get()) < 0)
        return false;
    // Set after the parameters are copied, because that copy writes the tag as well.
    out->codecpar->codec_tag = info.tag;
    out->time_base = encoder->time_base;
    out->avg_frame_rate = rate;
    out->r_frame_rate = rate;
    return true;
}

// ---- Picture ---------------------------------------------------------------

struct VideoPipe
{
    // State of the picture path: open fills it once, then write is called for each decoded frame
    // in display order. `in` and `out` belong to the input and output contexts, so the pipe cannot
    // be used after either of them.
    int inIndex = -1;
    const AVStream *in = nullptr;
    AVStream *out = nullptr;
    av::CodecContextPtr decoder;
    av::CodecContextPtr encoder;
    QSize size;
    int matrix = SWS_CS_DEFAULT; // the YUV matrix of the proxy, that of the source
    // True with a look or a text to add. Frames then take two conversions, through `work`;
    // otherwise a single one, straight to the encoder's format.
    bool dressed = false;
    std::unique_ptr<LUTApplier> look;
    std::optional<BurnIn> burnIn;
    QImage work; // the picture being dressed, 8 or 16 bits per component
    AVPixelFormat workFormat = AV_PIX_FMT_BGRA;
    // Scalers are kept from frame to frame: toWork and toOut for dressed frames, direct for the
    // others.
    SwsCache toWork, toOut, direct;
    av::FramePtr converted;
    // Time of the first frame written, which becomes zero for the proxy and for the burnt-in text.
    int64_t startPts = AV_NOPTS_VALUE;
    int64_t lastInPts = AV_NOPTS_VALUE; // in the source's time base
    int64_t lastPts = AV_NOPTS_VALUE;   // in the proxy's frame units
    int frames = 0;

    // Empty when ready, else why not.
    QString open(const AVInput &input, int index, AVFormatContext *output, const PresetInfo &info,
                 TranscodePreset preset, const std::optional<LUTCube> &cube, const std::optional<BurnIn> &text,
                 const Names &names)
    {
        inIndex = index;
        in = input.context()->streams[index];
        decoder = av::openDecoder(in, 0);
        if (!decoder || decoder->width <= 0 || decoder->height <= 0)
            return names.unreadable(QStringLiteral("images illisibles (codec non pris en charge ?)"));
        const AVCodec *codec = avcodec_find_encoder_by_name(info.encoder);
        if (!codec)
            return names.unwritable(QStringLiteral("encodeur absent de cette version"));

        // The stream's pixel shape goes before the decoder's. Only the width is stretched:
        // 1440x1080 with pixels of 4:3 gives 1440 * 4 / 3 = 1920, so the proxy is sized from
        // 1920x1080.
        AVRational aspect = in->sample_aspect_ratio.num > 0 ? in->sample_aspect_ratio : decoder->sample_aspect_ratio;
        double displayWidth = decoder->width;
        if (aspect.num > 0 && aspect.den > 0)
            displayWidth = decoder->width * double(aspect.num) / aspect.den;
        size = Transcoder::outputSize(QSize(int(std::lround(displayWidth)), decoder->height), preset);
        matrix = av::swsColourspace(decoder->colorspace, decoder->height);

        // The guess can fail and give 0/1; the time base is the inverse of the rate, so a usable
        // value is needed and 25 is taken.
        AVRational rate = av_guess_frame_rate(input.context(), const_cast<AVStream *>(in), nullptr);
        if (rate.num <= 0 || rate.den <= 0)
            rate = {25, 1};

        // A source that does not name its colour space gets the tag that matches the matrix chosen
        // above, so the proxy announces the coefficients its pixels were really made with.
        const AVColorSpace space = decoder->colorspace != AVCOL_SPC_UNSPECIFIED ? decoder->colorspace
                                   : matrix == SWS_CS_ITU709                    ? AVCOL_SPC_BT709
                                                                                : AVCOL_SPC_SMPTE170M;
        if (!openVideoEncoder(encoder, out, codec, info, size, rate, decoder->color_primaries, decoder->color_trc,
                              space, output))
            return names.unwritable(QStringLiteral("l’encodeur refuse ces images"));
        // The start timecode becomes the movie's timecode track.
        if (const std::optional<QString> tc = MetadataReader::startTimecode(input.context()))
            av_dict_set(&out->metadata, "timecode", tc->toUtf8().constData(), 0);

        // The remaining failures are failed allocations, told as the system tells them, without a
        // file name.
        const QString noMemory = systemMessage(ENOMEM);
        // One frame serves the whole clip; write fills it again for each picture.
        converted.reset(av_frame_alloc());
        if (!converted)
            return noMemory;
        converted->format = info.pixels;
        converted->width = size.width();
        converted->height = size.height();
        if (av_frame_get_buffer(converted.get(), 0) < 0)
            return noMemory;

        dressed = cube || text;
        burnIn = text;
        // Half the processor's threads, between 1 and 4: 1 thread gives 0, raised to 1; 6 give 3;
        // 16 give 8, lowered to 4.
        if (cube)
            look = std::make_unique<LUTApplier>(*cube, std::clamp(QThread::idealThreadCount() / 2, 1, 4));
        if (dressed) {
            // A ten-bit proxy is dressed on sixteen bits, the others on eight.
            const bool deep = av_pix_fmt_desc_get(info.pixels)->comp[0].depth > 8;
            workFormat = deep ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_BGRA;
            // The image format must describe the same bytes as workFormat, since the scaler writes
            // straight into it: RGB32 is BGRA in little-endian memory, and RGBA64 has four 16-bit
            // components.
            work = QImage(size, deep ? QImage::Format_RGBA64 : QImage::Format_RGB32);
            if (work.isNull())
                return noMemory;
        }
        return {};
    }

    bool write(AVFrame *frame, AVFormatContext *output)
    {
        // A frame without a size is passed over as a success: it is not counted and does not move
        // the clock.
        if (frame->width <= 0 || frame->height <= 0)
            return true;
        // The decoder's best estimate comes first, then the raw time. With neither, the frame is
        // put one source tick after the previous one, or at 0 when it is the first.
        int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (pts == AV_NOPTS_VALUE)
            pts = lastInPts == AV_NOPTS_VALUE ? 0 : lastInPts + 1;
        if (startPts == AV_NOPTS_VALUE)
            startPts = pts;
        lastInPts = pts;
        // Seconds since the first frame, used for the burnt-in text. With a time base of 1/25000,
        // a start of 1000 and a time of 5000, this is 4000 / 25000 = 0.16. A frame timed before
        // the first counts as 0.
        const double seconds = std::max(0.0, (pts - startPts) * av_q2d(in->time_base));

        const AVPixelFormat format = av::plainLayout(AVPixelFormat(frame->format));
        const bool yuv = av::isYuv(format);
        // Read from each frame and not once in open, because matrix and range can change inside a
        // clip. The target stays the matrix fixed in open.
        const int *source = sws_getCoefficients(av::swsColourspace(frame->colorspace, frame->height));
        const int *target = sws_getCoefficients(matrix);
        // RGB sources always use the full range; YUV ones say which range they use.
        const int sourceRange = yuv ? (av::fullRange(frame) ? 1 : 0) : 1;
        // The encoder may still hold a reference to the previous picture's buffer. Writing into it
        // without this call would change pictures not yet encoded.
        if (av_frame_make_writable(converted.get()) < 0)
            return false;

        if (dressed) {
            toWork.context = sws_getCachedContext(toWork.context, frame->width, frame->height, format, size.width(),
                                                  size.height(), workFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
            toOut.context = sws_getCachedContext(toOut.context, size.width(), size.height(), workFormat, size.width(),
                                                 size.height(), encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr,
                                                 nullptr);
            if (!toWork.context || !toOut.context)
                return false;
            // YUV to full-range RGB, the range the look and the text work in. The last three
            // numbers are neutral: no brightness offset, then contrast and saturation of 1.0,
            // written 1 << 16 in fixed point.
            sws_setColorspaceDetails(toWork.context, source, sourceRange, target, 1, 0, 1 << 16, 1 << 16);
            // Back to YUV with the proxy's matrix on both sides, from full range to the limited
            // range announced by the encoder.
            sws_setColorspaceDetails(toOut.context, target, 1, target, 0, 0, 1 << 16, 1 << 16);
            uint8_t *planes[4] = {work.bits(), nullptr, nullptr, nullptr};
            int strides[4] = {int(work.bytesPerLine()), 0, 0, 0};
            // sws_scale returns the number of lines written, so zero counts as a failure as well.
            // Scaling happens here, which means look and text are applied at the proxy's size.
            if (sws_scale(toWork.context, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
                return false;
            Transcoder::dress(work, look.get(), burnIn, seconds);
            const uint8_t *const dressedPlanes[4] = {work.constBits(), nullptr, nullptr, nullptr};
            if (sws_scale(toOut.context, dressedPlanes, strides, 0, size.height(), converted->data,
                          converted->linesize)
                <= 0)
                return false;
        } else {
            // Size, format, matrix and range are converted in one pass, with no RGB step in
            // between.
            direct.context = sws_getCachedContext(direct.context, frame->width, frame->height, format, size.width(),
                                                  size.height(), encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr,
                                                  nullptr);
            if (!direct.context)
                return false;
            sws_setColorspaceDetails(direct.context, source, sourceRange, target, 0, 0, 1 << 16, 1 << 16);
            if (sws_scale(direct.context, frame->data, frame->linesize, 0, frame->height, converted->data,
                          converted->linesize)
                <= 0)
                return false;
        }

        // Times in the proxy's frame units, always increasing.
        int64_t outPts = av_rescale_q(pts - startPts, in->time_base, encoder->time_base);
        // Two frames can round to the same number, or a time can step back, and the muxer refuses
        // times that do not increase. At 25 frames per second with a 1/90000 time base, 7200 ticks
        // give frame 2; if the next frame also gives 2, it becomes 3.
        if (lastPts != AV_NOPTS_VALUE && outPts <= lastPts)
            outPts = lastPts + 1;
        lastPts = outPts;
        converted->pts = outPts;
        // Lets the caller tell a clip with no readable picture from a good one.
        ++frames;
        return encode(encoder.get(), converted.get(), output, out);
    }
};

// ---- Sound -----------------------------------------------------------------

// The source's sample rate when the encoder takes it, else the one it takes
// nearest to it (AAC stops at 96 kHz): the resampler converts.
int supportedRate(const AVCodec *codec, int wanted)
{
    // The list ends with a zero; no list at all means that the encoder names no limit.
    const int *rates = codec->supported_samplerates;
    if (!rates)
        return wanted;
    int best = 0;
    for (; *rates; ++rates) {
        if (*rates == wanted)
            return wanted;
        // The strict comparison keeps the first of two equally near rates. For 192000 wanted and a
        // highest rate of 96000, the result is 96000.
        if (best == 0 || std::abs(*rates - wanted) < std::abs(best - wanted))
            best = *rates;
    }
    return best > 0 ? best : wanted;
}

struct AudioPipe
{
    // State of one sound track. open prepares it, the first frame pushed settles its offset from
    // the picture, and push carries samples through resampler, queue and encoder. The queue is
    // needed because decoded frames and encoded frames rarely have the same length.
    int inIndex = -1;
    AVStream *out = nullptr;
    av::CodecContextPtr decoder;
    av::CodecContextPtr encoder;
    SwrPtr resampler;
    FifoPtr fifo;
    int chunk = 1024; // samples per encoded frame
    // Counted in samples handed to the encoder, whose time base is one sample. Source times matter
    // only for the first frame, in anchor.
    int64_t nextPts = 0;
    AVRational inTimeBase{1, 1};
    double pictureStart = 0; // seconds, in the source's time
    bool anchored = false;
    int64_t skip = 0; // samples still to drop from the head

    // Empty when ready, else why not.
    QString open(const AVStream *in, AVFormatContext *output, AVCodecID codecID, double pictureStartSeconds,
                 const Names &names)
    {
        inIndex = in->index;
        inTimeBase = in->time_base;
        pictureStart = pictureStartSeconds;
        // The second argument is 1 here and 0 for the picture's decoder.
        decoder = av::openDecoder(in, 1);
        if (!decoder || decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
            return names.unreadable(QStringLiteral("son de la piste %1 illisible").arg(in->index));
        // Needs the decoder opened above: the encoder takes its sample rate and channel layout
        // from it.
        if (!openEncoder(output, codecID))
            return names.unwritable(QStringLiteral("l’encodeur refuse le son de la piste %1").arg(in->index));
        return {};
    }

    bool openEncoder(AVFormatContext *output, AVCodecID codecID)
    {
        const AVCodec *codec = avcodec_find_encoder(codecID);
        if (!codec)
            return false;
        encoder.reset(avcodec_alloc_context3(codec));
        if (!encoder)
            return false;
        // The AAC encoder takes planar floats, the PCM one interleaved 16-bit samples; the
        // resampler is set up to deliver whichever is chosen.
        encoder->sample_fmt = codecID == AV_CODEC_ID_AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        encoder->sample_rate = supportedRate(codec, decoder->sample_rate);
        // Some files give only a number of channels. The usual layout for that number is then
        // used, here and for the resampler's input below, so that both sides agree.
        if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&encoder->ch_layout, decoder->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&encoder->ch_layout, &decoder->ch_layout) < 0)
            return false;
        encoder->time_base = {1, encoder->sample_rate};
        // 96 kb/s for each of the first two channels and 64 for each further one: mono gets 96000,
        // stereo 192000, and six channels 192000 + 4 * 64000 = 448000.
        if (codecID == AV_CODEC_ID_AAC)
            encoder->bit_rate = 96000 * std::min(encoder->ch_layout.nb_channels, 2)
                                + 64000 * std::max(0, encoder->ch_layout.nb_channels - 2);
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(encoder.get(), codec, nullptr) < 0)
            return false;
        // PCM encoders report 0, as they take any number of samples, and keep the default of 1024.
        if (encoder->frame_size > 0)
            chunk = encoder->frame_size;

        out = avformat_new_stream(output, nullptr);
        if (!out || avcodec_parameters_from_context(out->codecpar, encoder.get()) < 0)
            return false;
        out->time_base = encoder->time_base;

        AVChannelLayout inLayout{};
        if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, decoder->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &decoder->ch_layout);
        SwrContext *swr = nullptr;
        const int made = swr_alloc_set_opts2(&swr, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                             &inLayout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        // Owned before the checks, so a resampler that fails to initialise is freed too.
        resampler.reset(swr);
        if (made < 0 || swr_init(swr) < 0)
            return false;
        // Made once `chunk` is final. Four chunks is only the starting size: the queue grows when
        // more is written.
        fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, chunk * 4));
        return bool(fifo);
    }

    // The proxy's sound starts with its picture: sound that begins later
    // than the picture is preceded by silence, sound that begins earlier
    // loses its head, so that both keep their distance of the source.
    bool anchor(const AVFrame *first)
    {
        // Set first, so the offset is settled once per track, even when the frame has no time and
        // the sound is left to start with the picture.
        anchored = true;
        const int64_t ts = first->best_effort_timestamp != AV_NOPTS_VALUE ? first->best_effort_timestamp : first->pts;
        if (ts == AV_NOPTS_VALUE)
            return true;
        // Positive when the sound begins after the picture. At 48 kHz, sound at 0.5 s and picture
        // at 0.4 s give 4800 samples of silence, written as four blocks of 1024 and one of 704.
        const double lead = ts * av_q2d(inTimeBase) - pictureStart;
        const int64_t samples = std::llround(lead * encoder->sample_rate);
        if (samples < 0) {
            // The head cannot be dropped yet, as nothing has been converted; push removes it as
            // samples arrive.
            skip = -samples;
            return true;
        }
        for (int64_t left = samples; left > 0;) {
            const int n = int(std::min<int64_t>(left, chunk));
            const av::FramePtr silence = samplesFrame(n);
            if (!silence
                || av_samples_set_silence(silence->extended_data, 0, n, encoder->ch_layout.nb_channels,
                                          encoder->sample_fmt) < 0
                || av_audio_fifo_write(fifo.get(), reinterpret_cast<void **>(silence->extended_data), n) < n)
                return false;
            left -= n;
        }
        return true;
    }

    // A frame for `count` samples in the encoder's format, or null.
    av::FramePtr samplesFrame(int count) const
    {
        // Callers set the format's details here and nowhere else, so resampler, queue and encoder
        // see the same layout. The count must be above zero for the buffer to be allocated.
        av::FramePtr frame(av_frame_alloc());
        if (!frame)
            return nullptr;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        frame->nb_samples = count;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0
            || av_frame_get_buffer(frame.get(), 0) < 0)
            return nullptr;
        return frame;
    }

    // Converts decoded samples (null: what the resampler still holds) into
    // the queue, then encodes every whole chunk, and the rest at the end.
    bool push(const AVFrame *frame, AVFormatContext *output, bool last)
    {
        // Must come before the conversion, because the silence has to enter the queue ahead of the
        // first samples.
        if (frame && !anchored && !anchor(frame))
            return false;
        const int inSamples = frame ? frame->nb_samples : 0;
        // An upper limit that includes what the resampler still holds from earlier calls;
        // swr_convert returns the number really made, and only that many are queued.
        const int room = swr_get_out_samples(resampler.get(), inSamples);
        if (room > 0) {
            const av::FramePtr samples = samplesFrame(room);
            if (!samples)
                return false;
            // Planar sound of more than eight channels lies only in
            // extended_data.
            const int got = swr_convert(resampler.get(), samples->extended_data, room,
                                        frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
                                        inSamples);
            if (got < 0)
                return false;
            if (got > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void **>(samples->extended_data), got) < got)
                return false;
            // Sound that began before the picture: its head is dropped.
            const int drop = int(std::min<int64_t>(skip, av_audio_fifo_size(fifo.get())));
            // May take several calls: with 4800 to skip and 1024 queued, all 1024 go and 3776
            // remain. Silence and skipping exclude each other, so no silence is ever dropped here.
            if (drop > 0) {
                av_audio_fifo_drain(fifo.get(), drop);
                skip -= drop;
            }
        }
        // With 2500 samples queued and chunks of 1024, two chunks are encoded and 452 wait for the
        // next call; when `last` is set they go out as a shorter final frame.
        while (av_audio_fifo_size(fifo.get()) >= chunk || (last && av_audio_fifo_size(fifo.get()) > 0)) {
            const int n = std::min(chunk, av_audio_fifo_size(fifo.get()));
            const av::FramePtr piece = samplesFrame(n);
            if (!piece)
                return false;
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void **>(piece->extended_data), n) < n)
                return false;
            piece->pts = nextPts;
            nextPts += n;
            if (!encode(encoder.get(), piece.get(), output, out))
                return false;
        }
        return true;
    }
};

// The hidden name a proxy is written under until it is complete.
QString partPath(const QString &output)
{
    // Placed in the output's own folder, so taking the final name needs no copy to another volume.
    // Eight random characters keep two exports of one clip apart: "A_H264.mov" becomes
    // ".A_H264.mov.", eight hexadecimal digits and ".vnpart".
    const QFileInfo info(output);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QLatin1Char('.')
                               + QUuid::createUuid().toString(QUuid::Id128).left(8)
                               + QStringLiteral(".vnpart"));
}

// The proxy's name when `wanted` is taken: "_2", "_3"… before ".mov". The
// first is `wanted` itself.
QString numberedOutput(const QString &wanted, int n)
{
    if (n == 1)
        return wanted;
    // The complete base name stops at the last dot only, so earlier dots survive:
    // "A001.B_H264.mov" with 2 gives "A001.B_H264_2.mov".
    const QFileInfo info(wanted);
    return info.dir().filePath(info.completeBaseName()) + QLatin1Char('_') + QString::number(n)
           + QStringLiteral(".mov");
}

// Puts the finished movie in place: its data on the disk before it takes its
// name (a power cut never leaves a short proxy under a proxy's name), then
// moved to the first free name, never replacing a file, then the name itself
// on the disk. The path, or why the movie could not be put in place (the
// hidden file is then removed).
Transcoder::Written place(const QString &part, const QString &output)
{
    // The caller must have closed the movie first, so that its last bytes are in the file when it
    // is synced.
    Transcoder::Written written;
    try {
        FileOps::syncFile(part);
        written.path = FileOps::moveToFreeName(part, [&output](int n) { return numberedOutput(output, n); });
    } catch (const SystemError &e) {
        // EEXIST is given its own text, since it means that the numbered names tried were taken,
        // not that the disk failed.
        written.error =
            e.code() == EEXIST ? output + QStringLiteral(" : aucun nom libre à côté") : QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        written.error = QString::fromUtf8(e.what());
    }
    if (!written.path) {
        FileOps::removeQuietly(part);
        return written;
    }
    try {
        FileOps::syncFolder(QFileInfo(*written.path).absolutePath());
    } catch (const std::exception &) {
        // The proxy is complete on the disk; only its name may be lost in a
        // power cut.
    }
    return written;
}

const QString stoppedText = QStringLiteral("transcodage arrêté");

// Writes the movie under `part`. Empty when written, else why not, naming
// the source or the proxy.
QString write(AVInput &input, const QString &part, const Names &names, TranscodePreset preset,
              const std::optional<LUTCube> &cube, const std::optional<BurnIn> &burnIn,
              const std::function<void(double)> &progress, const std::atomic<bool> &stop)
{
    // Streams are all created before the header is written, because the muxer fixes its tracks
    // there. Each return before the end leaves an incomplete file, which transcode removes.
    const PresetInfo info = presetInfo(preset);
    AVFormatContext *context = input.context();
    const int videoIndex = input.firstVideoStream();
    if (videoIndex < 0)
        return names.unreadable(QStringLiteral("aucune piste d’images"));

    AVFormatContext *made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, "mov", nullptr) < 0 || !made)
        return systemMessage(ENOMEM);
    OutputPtr output(made);

    VideoPipe video;
    if (const QString why = video.open(input, videoIndex, output.get(), info, preset, cube, burnIn, names);
        !why.isEmpty())
        return why;
    // The sound pipes measure their offset from this time.
    const double pictureStart =
        video.in->start_time != AV_NOPTS_VALUE ? video.in->start_time * av_q2d(video.in->time_base) : 0.0;
    std::vector<std::unique_ptr<AudioPipe>> audio;
    // For a clip with picture, two sound tracks and a data track, in that order, this ends as -1,
    // 0, 1, -1.
    std::vector<int> route(context->nb_streams, -1); // input stream -> audio pipe
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        AVStream *stream = context->streams[i];
        // The demuxer skips the packets of streams marked this way; only the picture and the sound
        // tracks are switched back on.
        stream->discard = AVDISCARD_ALL;
        if (int(i) == videoIndex) {
            stream->discard = AVDISCARD_DEFAULT;
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            auto pipe = std::make_unique<AudioPipe>();
            if (const QString why = pipe->open(stream, output.get(), info.audio, pictureStart, names); !why.isEmpty())
                return why;
            stream->discard = AVDISCARD_DEFAULT;
            route[i] = int(audio.size());
            audio.push_back(std::move(pipe));
        }
    }

    AVDictionary *ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    // The explicit protocol keeps FFmpeg from reading a colon in the path as a protocol name, and
    // the option above allows no other protocol.
    const QByteArray url = "file:" + QFile::encodeName(part);
    const int opened = avio_open2(&output->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (opened < 0)
        return names.unwritable(avReason(opened));
    if (const int header = avformat_write_header(output.get(), nullptr); header < 0)
        return names.writing(output.get(), names.unwritable(avReason(header)));

    // Zero means that the length is unknown; the loop then reports no progress.
    double duration = 0;
    if (context->duration > 0)
        duration = context->duration / double(AV_TIME_BASE);
    else if (video.in->duration > 0)
        duration = video.in->duration * av_q2d(video.in->time_base);

    av::PacketPtr packet(av_packet_alloc());
    av::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return systemMessage(ENOMEM);
    const auto writeVideo = [&](AVFrame *f) { return video.write(f, output.get()); };
    double reached = 0; // packets come in decoding order, not in time order
    // A step that fails without the disk refusing a write failed on the
    // source's data.
    const QString damaged = names.unreadable(QStringLiteral("images illisibles (fichier endommagé ?)"));
    for (;;) {
        // Looked at once per packet, so a cancel waits at most for the packet in hand.
        if (stop.load())
            return stoppedText;
        // Restarted for each read: the budget limits one read that hangs, not the length of the
        // clip.
        input.deadline().restart(AVInput::defaultBudget);
        const int read = av_read_frame(context, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return names.writing(output.get(), names.unreadable(avReason(read)));
        bool ok = true;
        if (packet->stream_index == videoIndex) {
            ok = decodePacket(video.decoder.get(), packet.get())
                 && drain(video.decoder.get(), frame.get(), writeVideo);
            if (duration > 0 && packet->pts != AV_NOPTS_VALUE && video.in->start_time != AV_NOPTS_VALUE)
            {
                // For a 10 s clip, a packet at 4 s gives 0.4, and a following one at 3.96 s leaves
                // it there. The limit of 0.99 keeps 1.0 for the end, since closing and placing the
                // file are still to come.
                reached = std::max(reached, (packet->pts - video.in->start_time) * av_q2d(video.in->time_base) / duration);
                progress(std::clamp(reached, 0.0, 0.99));
            }
        } else if (packet->stream_index < int(route.size()) && route[packet->stream_index] >= 0) {
            AudioPipe &pipe = *audio[route[packet->stream_index]];
            ok = decodePacket(pipe.decoder.get(), packet.get())
                 && drain(pipe.decoder.get(), frame.get(),
                          [&](AVFrame *f) { return pipe.push(f, output.get(), false); });
        }
        // Released before `ok` is checked; av_read_frame expects an empty packet on the next turn.
        av_packet_unref(packet.get());
        if (!ok)
            return names.writing(output.get(), damaged);
    }

    // The ends: what the decoders, the resamplers and the encoders still hold.
    if (!decodePacket(video.decoder.get(), nullptr) || !drain(video.decoder.get(), frame.get(), writeVideo)
        || !encode(video.encoder.get(), nullptr, output.get(), video.out))
        return names.writing(output.get(), damaged);
    // The flush above can bring out the only frames of a very short clip, so the count means
    // something only from here on.
    if (video.frames == 0)
        return names.unreadable(QStringLiteral("aucune image lisible"));
    for (auto &pipe : audio) {
        AudioPipe &p = *pipe;
        // Order matters: the decoder's last frames feed the resampler, its remainder and the
        // queue's short last piece feed the encoder, and only then is the encoder ended.
        if (!decodePacket(p.decoder.get(), nullptr)
            || !drain(p.decoder.get(), frame.get(), [&](AVFrame *f) { return p.push(f, output.get(), false); })
            || !p.push(nullptr, output.get(), true) || !encode(p.encoder.get(), nullptr, output.get(), p.out))
            return names.writing(output.get(), damaged);
    }
    // A cancel that came during the flush still counts, so that a stopped job never ends with a
    // proxy in place.
    if (stop.load())
        return stoppedText;
    if (const int trailer = av_write_trailer(output.get()); trailer < 0)
        return names.writing(output.get(), names.unwritable(avReason(trailer)));
    // Closing writes out what was still buffered, so a full disk may show only here. It also sets
    // pb to null, which keeps OutputCloser from closing the file again.
    if (const int closed = avio_closep(&output->pb); closed < 0)
        return names.unwritable(avReason(closed));
    return {};
}

} // namespace

// ---- Transcoder ------------------------------------------------------------

struct Transcoder::Export
{
    // Written by the work and read by the polling timer, hence atomic. Both hold the state through
    // a shared pointer, so neither depends on the other's end.
    std::atomic<double> fraction{0};
};

Transcoder::Transcoder(QObject *parent) : QObject(parent) {}

Transcoder::~Transcoder()
{
    // Exports in flight stop at their next packet and remove their file
    // (the work's destructor, after this body, raises the flag and waits).
}

// Returns at once. Progress is 0.0 during the call, then the polled values, then 1.0 just before
// `done`, on failure as well: only the Written tells whether there is a proxy.
void Transcoder::exportProxy(const QString &source, const QString &output, TranscodePreset preset,
                             const std::optional<LUTCube> &cube, const std::optional<BurnIn> &burnIn,
                             Progress progress, Done done)
{
    if (!isAvailable(preset)) {
        // Refused before it starts: no progress at all.
        QTimer::singleShot(0, this, [done, output] {
            if (done)
                done({std::nullopt, output + QStringLiteral(" : encodeur absent de cette version")});
        });
        return;
    }
    auto state = std::make_shared<Export>();
    auto *poll = new QTimer(this);
    poll->setInterval(m_progressIntervalMs);
    connect(poll, &QTimer::timeout, this, [state, progress] {
        if (progress)
            progress(state->fraction.load());
    });
    if (progress)
        progress(0.0);
    poll->start();

    // The work keeps its own shared hold on the flag through the capture by value.
    const std::shared_ptr<const std::atomic<bool>> stop = m_work.stopFlag();
    m_work.run(
        this,
        [=] {
            return transcode(
                source, output, preset, cube, burnIn, [state](double f) { state->fraction.store(f); }, *stop);
        },
        [poll, progress, done](const WorkResult<Written> &result) {
            // deleteLater acts only when control returns to the event loop, so the timer is
            // stopped as well; otherwise an older fraction could follow the final 1.0.
            poll->deleteLater();
            poll->stop();
            if (progress)
                progress(1.0);
            // Without a value the work itself failed, and its error takes the place of the one
            // transcode would have given.
            if (done)
                done(result.value.value_or(Written{std::nullopt, result.error}));
        });
}

Transcoder::Written Transcoder::transcode(const QString &source, const QString &output, TranscodePreset preset,
                                          const std::optional<LUTCube> &cube, const std::optional<BurnIn> &burnIn,
                                          const std::function<void(double)> &progress, const std::atomic<bool> &stop)
{
    // Runs from start to end on the calling thread; exportProxy is the wrapper that moves it to
    // the work object. Nothing is created on the disk until the source has been opened.
    const Names names{source, output};
    if (!isAvailable(preset))
        return {std::nullopt, names.unwritable(QStringLiteral("encodeur absent de cette version"))};
    const std::unique_ptr<AVInput> input = AVInput::open(source);
    if (!input)
        return {std::nullopt, names.unreadable(FileOps::exists(source)
                                                   ? QStringLiteral("fichier illisible ou format non pris en charge")
                                                   : systemMessage(ENOENT))};
    const QString part = partPath(output);
    const auto report = [&progress](double f) {
        if (progress)
            progress(f);
    };
    const QString failure = write(*input, part, names, preset, cube, burnIn, report, stop);
    if (!failure.isEmpty()) {
        // By now write has returned and its owners have closed the file, so it can be removed.
        FileOps::removeQuietly(part);
        return {std::nullopt, failure};
    }
    return place(part, output);
}

QString Transcoder::freeOutputPath(const QString &wanted)
{
    // Tries the wanted name first, then _2, _3 and so on. The answer holds only for this moment:
    // place looks for a free name again when the movie is done.
    for (int n = 1;; ++n) {
        const QString candidate = numberedOutput(wanted, n);
        if (!FileOps::exists(candidate))
            return candidate;
    }
}

bool Transcoder::isAvailable(TranscodePreset preset)
{
    // Depends on how FFmpeg was built, as x264 and x265 are optional parts of it.
    return avcodec_find_encoder_by_name(presetInfo(preset).encoder) != nullptr;
}

QSize Transcoder::outputSize(QSize display, TranscodePreset preset)
{
    // ProRes has no bound, so a 4097x2161 picture only loses its odd column and line and becomes
    // 4096x2160. A side of 1 would round down to 0 and is raised to 2.
    const QSize bound = presetInfo(preset).bound;
    const QSize fitted = bound.isEmpty() ? display : ThumbnailMaker::fittedSize(display, bound);
    // 4:2:0 and 4:2:2 pictures have even sides.
    return QSize(std::max(2, fitted.width() & ~1), std::max(2, fitted.height() & ~1));
}

void Transcoder::dress(QImage &frame, const LUTApplier *look, const std::optional<BurnIn> &burnIn, double seconds)
{
    // The look goes first, so the burnt-in text keeps its own colours.
    if (look)
        look->apply(frame);
    if (burnIn)
        burnIn->draw(frame, seconds);
}

} // namespace ravesk

namespace ravesk {

// ---- Pictures made by the application ---------------------------------------

struct Transcoder::PictureWriter::State
{
    QString output;
    QString part;
    OutputPtr context;
    av::CodecContextPtr encoder;
    AVStream *stream = nullptr;
    SwsCache convert;
    av::FramePtr frame;
    QSize size;
    // Number of the next picture, which is also its time, since one tick is one frame.
    int64_t next = 0;
    bool timecode = false;
    // Set by finish and by discard, whichever comes first; afterwards append refuses pictures and
    // discard does nothing.
    bool closed = false;
    QString error; // why the last append failed
};

std::unique_ptr<Transcoder::PictureWriter> Transcoder::PictureWriter::open(const QString &output, TranscodePreset preset,
                                                                           QSize size, int frameDurationNum,
                                                                           int frameDurationDen,
                                                                           const std::optional<QString> &timecode,
                                                                           QString *error)
{
    const Names names{QString(), output};
    const auto fail = [error, &names](const QString &why) {
        if (error)
            *error = names.unwritable(why);
        // Converts to the null writer this function returns; `error` is optional.
        return nullptr;
    };
    const PresetInfo info = presetInfo(preset);
    const AVCodec *codec = avcodec_find_encoder_by_name(info.encoder);
    if (!codec)
        return fail(QStringLiteral("encodeur absent de cette version"));
    auto state = std::make_unique<State>();
    state->output = output;
    state->part = partPath(output);
    state->size = size;
    AVFormatContext *made = nullptr;
    if (avformat_alloc_output_context2(&made, nullptr, "mov", nullptr) < 0 || !made)
        return fail(systemMessage(ENOMEM));
    state->context.reset(made);
    // The inverse of the frame's duration: a duration of 1001/24000 s gives 24000/1001 frames per
    // second.
    const AVRational rate{frameDurationDen, frameDurationNum};
    if (!openVideoEncoder(state->encoder, state->stream, codec, info, size, rate, AVCOL_PRI_BT709, AVCOL_TRC_BT709,
                          AVCOL_SPC_BT709, state->context.get()))
        return fail(QStringLiteral("piste vidéo refusée"));
    if (timecode) {
        // Only a timecode that reads at this rate makes a track.
        AVTimecode check;
        const QByteArray text = timecode->toUtf8();
        // An unreadable timecode is not an error: the movie is made without the track, and
        // hasTimecode tells the caller. The entry must be set before the header, where the muxer
        // creates the track.
        if (av_timecode_init_from_string(&check, rate, text.constData(), nullptr) == 0) {
            av_dict_set(&state->stream->metadata, "timecode", text.constData(), 0);
            state->timecode = true;
        }
    }
    state->frame.reset(av_frame_alloc());
    if (!state->frame)
        return fail(systemMessage(ENOMEM));
    state->frame->format = info.pixels;
    state->frame->width = size.width();
    state->frame->height = size.height();
    if (av_frame_get_buffer(state->frame.get(), 0) < 0)
        return fail(systemMessage(ENOMEM));

    AVDictionary *ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    const QByteArray url = "file:" + QFile::encodeName(state->part);
    const int opened = avio_open2(&state->context->pb, url.constData(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (opened < 0)
        return fail(avReason(opened));
    if (const int header = avformat_write_header(state->context.get(), nullptr); header < 0) {
        // Read before the close, which sets pb to null and loses the disk's own reason.
        const int code = state->context->pb->error < 0 ? state->context->pb->error : header;
        avio_closep(&state->context->pb);
        FileOps::removeQuietly(state->part);
        return fail(avReason(code));
    }
    return std::unique_ptr<PictureWriter>(new PictureWriter(std::move(state)));
}

Transcoder::PictureWriter::PictureWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Transcoder::PictureWriter::~PictureWriter()
{
    // A writer dropped without finish leaves no hidden file. After finish this does nothing.
    discard();
}

bool Transcoder::PictureWriter::hasTimecode() const
{
    return m_state->timecode;
}

bool Transcoder::PictureWriter::append(const QImage &picture)
{
    State &s = *m_state;
    if (s.closed || picture.isNull())
        return false;
    // RGB32 has the memory layout of BGRA on little-endian machines, the format the scaler is
    // opened with below.
    const QImage source = picture.format() == QImage::Format_RGB32 ? picture
                                                                    : picture.convertToFormat(QImage::Format_RGB32);
    s.convert.context = sws_getCachedContext(s.convert.context, source.width(), source.height(), AV_PIX_FMT_BGRA,
                                             s.size.width(), s.size.height(), s.encoder->pix_fmt, SWS_BICUBIC,
                                             nullptr, nullptr, nullptr);
    // Set in advance, so each early return below already has its reason; cleared once the picture
    // is in. A null picture, or one sent after the end, leaves the earlier text as it was.
    s.error = Names{QString(), s.output}.unwritable(QStringLiteral("image refusée par l’encodeur"));
    if (!s.convert.context || av_frame_make_writable(s.frame.get()) < 0)
        return false;
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range RGB in, limited-range BT.709 out, matching the colour tags given to the encoder
    // in open.
    sws_setColorspaceDetails(s.convert.context, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    const uint8_t *const planes[4] = {source.constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(source.bytesPerLine()), 0, 0, 0};
    if (sws_scale(s.convert.context, planes, strides, 0, source.height(), s.frame->data, s.frame->linesize) <= 0)
        return false;
    // Taken only after the conversion worked, so a picture refused before this point leaves no
    // gap. At 25 frames per second, number 50 plays at 2 s.
    s.frame->pts = s.next++;
    if (!encode(s.encoder.get(), s.frame.get(), s.context.get(), s.stream)) {
        s.error = Names{QString(), s.output}.writing(s.context.get(), s.error);
        return false;
    }
    s.error.clear();
    return true;
}

QString Transcoder::PictureWriter::lastError() const
{
    return m_state->error;
}

Transcoder::Written Transcoder::PictureWriter::finish()
{
    State &s = *m_state;
    const Names names{QString(), s.output};
    if (s.closed)
        return {std::nullopt, names.unwritable(stoppedText)};
    // Set before anything can fail, so the destructor does not come back to a file already placed
    // or removed.
    s.closed = true;
    QString failure;
    // Each step runs only if the one before worked: the encoder's last packets, the trailer that
    // indexes them, then the close that writes out the buffer.
    if (!encode(s.encoder.get(), nullptr, s.context.get(), s.stream))
        failure =
            names.writing(s.context.get(), names.unwritable(QStringLiteral("fin du film refusée par l’encodeur")));
    else if (const int trailer = av_write_trailer(s.context.get()); trailer < 0)
        failure = names.writing(s.context.get(), names.unwritable(avReason(trailer)));
    else if (const int closed = avio_closep(&s.context->pb); closed < 0)
        failure = names.unwritable(avReason(closed));
    if (!failure.isEmpty()) {
        FileOps::removeQuietly(s.part);
        return {std::nullopt, failure};
    }
    return place(s.part, s.output);
}

void Transcoder::PictureWriter::discard()
{
    State &s = *m_state;
    if (s.closed)
        return;
    s.closed = true;
    // Closed before it is removed, so no later write goes to a file that has lost its name.
    if (s.context && s.context->pb)
        avio_closep(&s.context->pb);
    FileOps::removeQuietly(s.part);
}

} // namespace ravesk
