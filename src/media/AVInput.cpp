#include "media/AVInput.h"

#include <QFile>

extern "C" {
#include <libavutil/dict.h>
}

namespace ravesk {

AVInput::AVInput(std::chrono::milliseconds budget)
    : m_deadline(budget)
{
}

std::unique_ptr<AVInput> AVInput::open(const QString &path, std::chrono::milliseconds budget)
{
    std::unique_ptr<AVInput> input(new AVInput(budget));

    AVFormatContext *context = avformat_alloc_context();
    if (!context)
        return nullptr;
    context->interrupt_callback = input->m_deadline.callback();

    // Clip files come from camera cards: whatever their content claims to be
    // (a playlist, a concatenation list), reading one never leaves the local
    // file system.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = avformat_open_input(&context, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr; // FFmpeg has freed the context
    input->m_context.reset(context);

    if (avformat_find_stream_info(context, nullptr) < 0 || context->nb_streams == 0)
        return nullptr;
    return input;
}

int AVInput::firstVideoStream() const
{
    for (unsigned i = 0; i < m_context->nb_streams; ++i) {
        const AVStream *stream = m_context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
            && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

} // namespace ravesk
