/*
 * Turns a clip file into its duration, codec, picture size, frame rate, audio channels, start
 * timecode and recording date, with a thumbnail on request. The extension alone picks the reader:
 * RAW files go to their SDK readers, while files FFmpeg reads are opened once as an AVInput, which
 * read() uses first and the thumbnail maker after it. FFmpeg's container tags are swapped to
 * first-byte-highest order so that they compare with the codes spelled out here. The parsing
 * helpers take plain values and return nothing for input they cannot use, so one bad field leaves
 * the others in place.
 */
#include "media/MetadataReader.h"

#include "media/AVInput.h"
#include "media/BRAW.h"
#include "media/RED.h"
#include "media/ThumbnailMaker.h"
#include "model/AppPaths.h"
#include "model/MediaSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
}

#include <cmath>

namespace ravesk::MetadataReader {

namespace {

// The first character lands in the top byte, so code("tmcd") is 0x746d6364. Each char passes
// through quint8 because a plain char may be signed, and a byte above 0x7f would then set the
// higher bits as well. Being constexpr lets it serve as a case label.
constexpr quint32 code(const char (&text)[5])
{
    return quint32(quint8(text[0])) << 24 | quint32(quint8(text[1])) << 16
        | quint32(quint8(text[2])) << 8 | quint32(quint8(text[3]));
}

// FFmpeg packs a container's four-character code first byte lowest.
quint32 codeOfTag(uint32_t tag)
{
    // The swap does not depend on the host's byte order, as FFmpeg builds the tag by shifts:
    // "avc1" arrives as 0x31637661 and leaves as 0x61766331.
    return qbswap(quint32(tag));
}

// The code the codec table knows for a stream, from what FFmpeg decoded of
// it, so the name does not depend on whether the container carries a code
// (MXF and MPEG-TS carry none, AVI its own): ProRes by its profile, DNxHD and
// DNxHR by theirs. Other codecs keep the container's code, 0 when none.
quint32 codecCode(const AVCodecParameters *par)
{
    const quint32 tag = codeOfTag(par->codec_tag);
    switch (par->codec_id) {
    case AV_CODEC_ID_PRORES:
        switch (par->profile) {
        case FF_PROFILE_PRORES_PROXY: return code("apco");
        case FF_PROFILE_PRORES_LT: return code("apcs");
        case FF_PROFILE_PRORES_STANDARD: return code("apcn");
        case FF_PROFILE_PRORES_HQ: return code("apch");
        case FF_PROFILE_PRORES_4444: return code("ap4h");
        case FF_PROFILE_PRORES_XQ: return code("ap4x");
        default: return tag;
        }
    // One fixed code per codec: a stream tagged avc3 or hev1 and one with no tag at all get the
    // same name as the usual avc1 and hvc1.
    case AV_CODEC_ID_H264:
        return code("avc1");
    case AV_CODEC_ID_HEVC:
        return code("hvc1");
    case AV_CODEC_ID_DNXHD:
        if (par->profile == FF_PROFILE_DNXHD)
            return code("AVdn");
        // FFmpeg numbers the DNxHR profiles above the DNxHD one and gives an unknown profile a
        // negative number. The unknown one fails both tests, and the container's code settles it
        // below, as DNxHD unless that code says DNxHR.
        if (par->profile > FF_PROFILE_DNXHD)
            return code("AVdh");
        return tag == code("AVdh") ? tag : code("AVdn");
    case AV_CODEC_ID_JPEG2000:
        return code("mjp2");
    default:
        return tag;
    }
}

std::optional<QString> videoCodecName(const AVCodecParameters *par)
{
    // A code of 0 means neither the codec nor the container supplied one; FFmpeg's own short codec
    // name then stands in, and the name is absent only when the codec is unidentified too.
    if (const quint32 c = codecCode(par))
        return codecName(c);
    if (par->codec_id != AV_CODEC_ID_NONE)
        return QString::fromLatin1(avcodec_get_name(par->codec_id));
    return std::nullopt;
}

QString tag(const AVDictionary *metadata, const char *key)
{
    // Without flags the lookup wants the whole key but ignores case. A missing key gives a null
    // string, which the callers treat like an empty one.
    const AVDictionaryEntry *entry = av_dict_get(metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

std::optional<QDateTime> creationDate(const AVFormatContext *context, const AVStream *video)
{
    // The camera's own recording date first, then the movie header's.
    const QString candidates[] = {
        tag(context->metadata, "com.apple.quicktime.creationdate"),
        tag(context->metadata, "creation_time"),
        video ? tag(video->metadata, "creation_time") : QString(),
    };
    for (const QString &text : candidates) {
        if (text.isEmpty())
            continue;
        // A date that is present but does not parse does not end the search; the next candidate
        // gets its turn.
        if (auto date = parseCreationTime(text))
            return date;
    }
    return std::nullopt;
}

const AVStream *timecodeTrack(const AVFormatContext *context)
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const quint32 c = codeOfTag(context->streams[i]->codecpar->codec_tag);
        // The first match in stream order wins, so further timecode tracks are ignored.
        if (c == code("tmcd") || c == code("tc64"))
            return context->streams[i];
    }
    return nullptr;
}

// The bytes of a track's first sample, read where the container's index puts
// them; the demuxer finds its own place again before its next packet.
QByteArray firstSample(AVFormatContext *context, AVStream *stream)
{
    const AVIndexEntry *entry = avformat_index_get_entry(stream, 0);
    if (!entry || entry->size <= 0 || !context->pb)
        return {};
    if (avio_seek(context->pb, entry->pos, SEEK_SET) < 0)
        return {};
    // At most 64 bytes are read however large the index says the sample is; timecodeFromSample
    // needs no more than the first 8.
    QByteArray bytes(qMin(entry->size, 64), Qt::Uninitialized);
    const int got = avio_read(context->pb, reinterpret_cast<unsigned char *>(bytes.data()),
                              int(bytes.size()));
    if (got <= 0)
        return {};
    // A short read keeps only the bytes that arrived, so the size checks in timecodeFromSample see
    // the real length and not uninitialised memory.
    bytes.truncate(got);
    return bytes;
}

enum class ReaderKind { red, braw, av, none };

ReaderKind readerFor(const QString &path)
{
    // Only the part after the last dot counts, in lower case: "A001.take2.BRAW" gives "braw". The
    // file itself is not touched.
    const QString extension = QFileInfo(path).suffix().toLower();
    if (RED::extensions().contains(extension))
        return ReaderKind::red;
    if (extension == QLatin1String("braw"))
        return ReaderKind::braw;
    if (avReadable().contains(extension))
        return ReaderKind::av;
    return ReaderKind::none;
}

} // namespace

const QSet<QString> &avReadable()
{
    return MediaSupport::avReadable();
}

ClipReading readWithThumbnail(const QString &path, const QUuid &clipID, bool thumbnail)
{
    // Checked before the thumbnails folder is asked for, so a file no reader takes causes no
    // lookup of it.
    if (readerFor(path) == ReaderKind::none)
        return {};
    return readWithThumbnail(path, clipID, thumbnail,
                             thumbnail ? AppPaths::thumbnails() : QString());
}

ClipReading readWithThumbnail(const QString &path, const QUuid &clipID, bool thumbnail,
                              const QString &thumbnailsFolder)
{
    ClipReading result;
    // The RAW readers: nothing at all while their SDK is missing.
    const auto readRaw = [&](bool available, auto metadata, auto makeThumbnail) {
        if (!available)
            return;
        result.metadata = metadata(path);
        // Without metadata the thumbnail is not tried, so a result never holds a RAW thumbnail
        // alone.
        if (thumbnail && result.metadata)
            result.thumbnail = makeThumbnail(path, clipID, thumbnailsFolder);
    };
    switch (readerFor(path)) {
    case ReaderKind::red:
        readRaw(
            RED::isAvailable(), [](const QString &p) { return RED::metadata(p); },
            [](const QString &p, const QUuid &id, const QString &f) { return RED::thumbnail(p, id, f); });
        return result;
    case ReaderKind::braw:
        readRaw(BRAW::isAvailable(), BRAW::metadata, BRAW::thumbnail);
        return result;
    case ReaderKind::av: {
        // One opening serves both the metadata and the thumbnail.
        const std::unique_ptr<AVInput> input = AVInput::open(path);
        if (!input)
            return result;
        result.metadata = read(*input);
        // Files with sound only, and pictures of unknown size, have no width and so get no
        // thumbnail.
        if (thumbnail && result.metadata && result.metadata->width) {
            // Opening and reading have already used up part of the input's time budget; restarting
            // it first gives the thumbnail a full one of its own.
            input->deadline().restart(AVInput::defaultBudget);
            result.thumbnail = ThumbnailMaker::make(*input, clipID, result.metadata->duration,
                                                    thumbnailsFolder);
        }
        return result;
    }
    case ReaderKind::none:
        return result;
    }
    return result;
}

// Decided by extension alone, so the answer is the same whether or not the SDK is available.
// MetadataReaderProvider picks its work queue by it.
bool isRaw(const QString &path)
{
    const ReaderKind kind = readerFor(path);
    return kind == ReaderKind::red || kind == ReaderKind::braw;
}

std::optional<ClipMetadata> read(const QString &path)
{
    const std::unique_ptr<AVInput> input = AVInput::open(path);
    if (!input)
        return std::nullopt;
    return read(*input);
}

// The input stays open and in the caller's hands, so a thumbnail can still be made from it. Fields
// that cannot be read are left unset, and the result itself is always present.
std::optional<ClipMetadata> read(AVInput &input)
{
    AVFormatContext *context = input.context();
    ClipMetadata metadata;

    if (context->duration != AV_NOPTS_VALUE) {
        // FFmpeg counts the duration in microseconds: 12500000 becomes 12.5 seconds.
        const double seconds = double(context->duration) / AV_TIME_BASE;
        if (std::isfinite(seconds) && seconds >= 0)
            metadata.duration = seconds;
    }

    const int videoIndex = input.firstVideoStream();
    const AVStream *video = videoIndex >= 0 ? context->streams[videoIndex] : nullptr;
    if (video) {
        const AVCodecParameters *par = video->codecpar;
        metadata.codec = videoCodecName(par);
        // A stream whose picture size FFmpeg could not learn has no usable
        // properties: its size stays unknown and no thumbnail is made.
        if (par->width != 0 && par->height != 0) {
            // A negative dimension carries orientation, not size, so only its magnitude is kept.
            metadata.width = std::abs(par->width);
            metadata.height = std::abs(par->height);
        }
        metadata.fps = frameRate(video->avg_frame_rate.num, video->avg_frame_rate.den,
                                 video->r_frame_rate.num, video->r_frame_rate.den);
    }

    // Channels are summed over all audio streams: eight mono streams count 8, as does one stream
    // of eight channels. A file without sound gets 0, not an absent value.
    int channels = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters *par = context->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->ch_layout.nb_channels > 0)
            channels += par->ch_layout.nb_channels;
    }
    metadata.audioChannels = channels;

    // This may move the read position of the input, as the first sample is read directly from the
    // file.
    metadata.timecode = startTimecode(context);
    metadata.created = creationDate(context, video);
    return metadata;
}

std::optional<QString> startTimecode(AVFormatContext *context)
{
    // The cast only undoes the const that timecodeTrack adds; the stream belongs to this non-const
    // context, and the index lookup needs it writable.
    if (AVStream *track = const_cast<AVStream *>(timecodeTrack(context))) {
        // A timecode track decides alone: when its sample cannot be read,
        // there is no start timecode, whatever a tag may say.
        const AVCodecParameters *par = track->codecpar;
        // The sample description after its common header: reserved (4),
        // flags (4), time scale (4), frame duration (4), frames per second (1).
        if (par->extradata_size < 17)
            return std::nullopt;
        // Both fields are big-endian as in the file. The flags start at byte 4, after the reserved
        // field, and the frames per second are the single byte 16, hence the minimum of 17 bytes
        // above.
        const quint32 flags = qFromBigEndian<quint32>(par->extradata + 4);
        const quint32 quanta = par->extradata[16];
        return timecodeFromSample(codeOfTag(par->codec_tag), firstSample(context, track),
                                  quanta, flags);
    }

    // Containers without a timecode track (MXF, MPEG-TS, MP4 from some
    // cameras) state it as a tag of the file or of its video stream.
    if (auto tc = timecodeFromTag(tag(context->metadata, "timecode")))
        return tc;
    // Streams are asked in order, whatever their type, and a tag that is no timecode is passed
    // over for the next.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (auto tc = timecodeFromTag(tag(context->streams[i]->metadata, "timecode")))
            return tc;
    }
    return std::nullopt;
}

std::optional<QString> timecodeFromSample(quint32 subtype, const QByteArray &sample,
                                          quint32 quanta, quint32 flags)
{
    // The frame count is divided by this value below, so 0 must leave here.
    if (quanta == 0)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(sample.constData());
    qint64 f = 0;
    if (subtype == code("tc64")) {
        if (sample.size() < 8)
            return std::nullopt;
        f = qFromBigEndian<qint64>(bytes);
    } else if (subtype == code("tmcd")) {
        if (sample.size() < 4)
            return std::nullopt;
        // Read as unsigned, a 32-bit count above 0x7fffffff stays positive; only the 64-bit form
        // can reach the negative check below.
        f = qint64(qFromBigEndian<quint32>(bytes));
    } else {
        return std::nullopt;
    }
    if (f < 0)
        return std::nullopt;

    const qint64 q = quanta;
    QChar separator = u':';
    if (flags & 0x1) {
        // Drop-frame: the stored number counts real frames; the displayed
        // count skips k numbers each minute except every tenth.
        const qint64 k = q >= 50 ? 4 : 2;
        // At 30 frames per second, 2 numbers are skipped in nine minutes of ten: ten minutes hold
        // 18000 - 18 = 17982 real frames, and a shortened minute 1800 - 2 = 1798.
        const qint64 perTenMinutes = q * 600 - 9 * k;
        const qint64 perMinute = q * 60 - k;
        if (perTenMinutes <= 0 || perMinute <= 0)
            return std::nullopt;
        const qint64 d = f / perTenMinutes;
        const qint64 m = f - d * perTenMinutes;
        // Each whole ten-minute block adds its nine skips back: frame 17982 becomes 18000, shown
        // as 00:10:00;00.
        f += 9 * k * d;
        // The first minute of a block is not shortened, so it is 2 frames longer than the others
        // at 30; taking those off first keeps the division in step. Frame 1799 gains nothing and
        // shows 00:00:59;29, while frame 1800 gains 2 and shows 00:01:00;02.
        if (m > k)
            f += k * ((m - k) / perMinute);
        separator = u';';
    }
    const qint64 frames = f % q;
    const qint64 total = f / q;
    // Hours wrap at midnight. At 25 frames per second, frame 90137 is 3605 seconds and 12 frames:
    // 01:00:05:12.
    const qint64 hours = (total / 3600) % 24;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 seconds = total % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(hours) + u':' + two(minutes) + u':' + two(seconds) + separator + two(frames);
}

std::optional<QString> timecodeFromTag(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,2}):(\\d{2}):(\\d{2})([:;])(\\d{2,3})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const auto two = [&](int group) {
        return QStringLiteral("%1").arg(match.captured(group).toInt(), 2, 10, QLatin1Char('0'));
    };
    // The last separator is copied as found, so a drop-frame ';' survives: "1:02:03;04" becomes
    // "01:02:03;04".
    return two(1) + u':' + two(2) + u':' + two(3) + match.captured(4) + two(5);
}

// Several codes may share one name. The codes made by codecCode must have a case here, or the user
// sees the bare four characters.
QString codecName(quint32 c)
{
    switch (c) {
    case code("apch"): return QStringLiteral("ProRes 422 HQ");
    case code("apcn"): return QStringLiteral("ProRes 422");
    case code("apcs"): return QStringLiteral("ProRes 422 LT");
    case code("apco"): return QStringLiteral("ProRes 422 Proxy");
    case code("ap4h"): return QStringLiteral("ProRes 4444");
    case code("ap4x"): return QStringLiteral("ProRes 4444 XQ");
    case code("aprn"): return QStringLiteral("ProRes RAW");
    case code("aprh"): return QStringLiteral("ProRes RAW HQ");
    case code("avc1"):
    case code("avc3"): return QStringLiteral("H.264");
    case code("hvc1"):
    case code("hev1"): return QStringLiteral("HEVC");
    case code("AVdn"): return QStringLiteral("DNxHD");
    case code("AVdh"): return QStringLiteral("DNxHR");
    case code("mjp2"): return QStringLiteral("JPEG 2000");
    default: return fourCC(c);
    }
}

QString fourCC(quint32 c)
{
    char bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = char((c >> (24 - 8 * i)) & 0xff);
        // One byte outside ASCII makes the whole text "?", not just that character.
        if (quint8(bytes[i]) > 0x7f)
            return QStringLiteral("?");
    }
    // Trimming drops the padding of shorter codes: "raw " gives "raw".
    return QString::fromLatin1(bytes, 4).trimmed();
}

std::optional<double> frameRate(int averageNum, int averageDen, int realNum, int realDen)
{
    // The average rate is preferred and the real base rate is the fallback: 30000/1001 gives about
    // 29.97, and 0/0 followed by 25/1 gives 25.
    for (const auto &[num, den] : {std::pair{averageNum, averageDen}, std::pair{realNum, realDen}}) {
        if (num <= 0 || den <= 0)
            continue;
        const double rate = double(num) / double(den);
        if (std::isfinite(rate) && rate > 0)
            return rate;
    }
    return std::nullopt;
}

std::optional<QDateTime> parseCreationTime(const QString &text)
{
    // Qt reads at most milliseconds: extra fraction digits are cut.
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}:\\d{2})(?:[.,](\\d+))?\\s*(Z|[+-]\\d{2}:?\\d{2})?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // The text is rebuilt from its parts in one strict form, so a space before the time or the
    // zone does not reach Qt's parser.
    QString iso = match.captured(1) + u'T' + match.captured(2);
    if (match.hasCaptured(3))
        iso += u'.' + match.captured(3).left(3).leftJustified(3, u'0');
    QString zone = match.captured(4);
    if (zone.isEmpty())
        zone = QStringLiteral("Z"); // containers store UTC when they give no zone
    else if (zone != u"Z" && !zone.contains(u':'))
        zone.insert(3, u':');
    const QDateTime date = QDateTime::fromString(iso + zone, Qt::ISODateWithMs);
    // The pattern checks only the shape; a month 13 or a day 32 is rejected here.
    if (!date.isValid())
        return std::nullopt;
    // Dates from different zones become comparable: 12:30:00+02:00 is returned as 10:30:00 UTC.
    return date.toUTC();
}

} // namespace ravesk::MetadataReader
