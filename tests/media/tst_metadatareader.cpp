/*
 * Checks the media metadata reader against real clips that FFmpeg makes on the spot and against
 * hand-built input for its parsing helpers. initTestCase() fills one temporary folder with clips
 * and probes each of them once; the file-based tests then look a clip up by name and its ffprobe
 * result by path. Most tests are table-driven: a _data() function lists the rows and the function
 * of the same name runs once per row. The tests of frame rates, timecode samples, timecode tags,
 * codec names and dates call static functions of the reader and open no file. Where a value is
 * expected to be missing, the tests ask for an empty optional and not for zero.
 */
#include "FfmpegClips.h"
#include "TestMain.h"

#include "media/AVInput.h"
#include "media/MetadataReader.h"
#include "media/MetadataReaderProvider.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Packs a four-character code into a number with its first character in the highest byte, so
// code("tmcd") is 0x746D6364. The array reference of five chars admits only literals of exactly
// four characters plus the terminator; any other length fails to compile.
constexpr quint32 code(const char (&text)[5])
{
    // Each char goes through quint8 first because char may be signed: a byte of 0x80 or more would
    // otherwise be sign-extended and overwrite the bytes above it.
    return quint32(quint8(text[0])) << 24 | quint32(quint8(text[1])) << 16
        | quint32(quint8(text[2])) << 8 | quint32(quint8(text[3]));
}

// Builds the four bytes of a timecode sample as the container stores them: 1800, which is 0x708,
// gives 00 00 07 08. The array must already have four bytes, since qToBigEndian writes straight
// into it.
QByteArray bigEndian32(quint32 v)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(v, bytes.data());
    return bytes;
}

// Puts the high word first, so 90000 becomes 00 00 00 00 00 01 5F 90. The second cast drops the
// upper half on purpose, because the first call has already written it.
QByteArray bigEndian64(quint64 v)
{
    return bigEndian32(quint32(v >> 32)) + bigEndian32(quint32(v));
}

// Finds the timecode in ffprobe's output wherever the container put it: the tags of the whole file
// win, then the first stream that has a non-empty one. An empty string means that ffprobe saw
// none, the same convention the test tables use.
QString probedTimecode(const QJsonObject &probe)
{
    const QString fromFormat = probe[u"format"][u"tags"][u"timecode"].toString();
    if (!fromFormat.isEmpty())
        return fromFormat;
    for (const QJsonValue &s : probe[u"streams"].toArray()) {
        const QString tc = s[u"tags"][u"timecode"].toString();
        if (!tc.isEmpty())
            return tc;
    }
    return {};
}

} // namespace

class MetadataReaderTest : public QObject
{
    Q_OBJECT

private:
    // Holds the generated clips for as long as the test object lives and deletes them with it, so
    // the paths in the two maps stay valid through all the tests.
    QTemporaryDir m_dir;
    QMap<QString, QString> m_clips;
    // Keyed by full path and not by clip name, so a lookup goes through clip() first.
    QMap<QString, QJsonObject> m_probes;

    // An unknown name gives an empty path, which then shows up as a failed reading in the test
    // that asked for it.
    QString clip(const QString &name) const { return m_clips.value(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here also skips every test function, so none of them has to check for the tools
        // or for missing clips.
        if (!hasTool(QStringLiteral("ffmpeg")) || !hasTool(QStringLiteral("ffprobe")))
            QSKIP("ffmpeg and ffprobe are needed to make and check the test clips");
        QVERIFY(m_dir.isValid());
        const QString d = m_dir.path();
        // The %1 is the frame rate, filled in by source() below. Rates are passed as text so that
        // fractions such as 24000/1001 reach FFmpeg exactly.
        const QString video = QStringLiteral("testsrc2=s=320x180:r=%1:d=2");
        // This source has one channel. Clips that add "-ac 2" become stereo, while the ProRes MXF
        // clip does not and is expected to have a single channel.
        const QStringList sine{"-f", "lavfi", "-i", "sine=f=440:d=2:sample_rate=48000"};

        const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast"};
        const QStringList pcmStereo{"-c:a", "pcm_s16le", "-ac", "2"};
        // Captures the local strings by reference, so it may only be called inside this function.
        const auto source = [&](const QString &rate) {
            return QStringList{"-f", "lavfi", "-i", video.arg(rate)};
        };

        QMap<QString, QStringList> clips;
        // ProRes 422 at 23.976 with a non-drop timecode, stereo, a recording date.
        clips["prores.mov"] = source("24000/1001") + sine + pcmStereo
            + QStringList{"-c:v", "prores_ks", "-profile:v", "2", "-timecode", "01:00:00:00",
                          "-metadata", "creation_time=2024-05-01T12:03:22Z"};
        // H.264 at 29.97 drop-frame, no audio.
        clips["dropframe.mov"] = source("30000/1001") + h264 + QStringList{"-timecode", "01:00:00;00"};
        // H.264 in MP4 with AAC, no timecode.
        clips["plain.mp4"] = source("25") + sine + h264 + QStringList{"-c:a", "aac", "-ac", "2"};
        // H.264 in MP4 with a timecode track.
        clips["timecode.mp4"] = source("24") + h264 + QStringList{"-timecode", "00:59:50:12"};
        // ProRes HQ in MXF: no codec code in the container, and FFmpeg knows
        // no average rate for the stream (0/0).
        clips["prores.mxf"] = source("25") + sine
            + QStringList{"-c:v", "prores_aw", "-profile:v", "3", "-c:a", "pcm_s16le",
                          "-timecode", "02:00:00:00"};
        // DNxHR in MXF, three frames.
        clips["dnxhr.mxf"] = QStringList{"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25",
                                         "-frames:v", "3", "-c:v", "dnxhd", "-profile:v",
                                         "dnxhr_lb", "-pix_fmt", "yuv422p"};
        // Two stereo audio tracks.
        clips["twotracks.mov"] = source("25") + sine + sine + h264 + pcmStereo
            + QStringList{"-map", "0:v", "-map", "1:a", "-map", "2:a"};
        // AVCHD-style transport stream and AVI, whose containers name H.264
        // otherwise (no code, "H264").
        clips["avchd.mts"] = source("25") + sine + h264 + QStringList{"-c:a", "ac3", "-ac", "2"};
        clips["legacy.avi"] = source("25") + sine + h264 + pcmStereo;
        // Sound only.
        clips["audioonly.mov"] = sine + pcmStereo;
        // From here on the map leads from the file name to the path of the finished clip.
        m_clips = makeClips(d, clips);
        // Stops at once if a clip could not be made, for instance because FFmpeg lacks an encoder,
        // instead of letting later tests fail on an empty path.
        QCOMPARE(m_clips.size(), clips.size());
        m_probes = probeAll(m_clips.values());
    }

    // Every clip read as ffprobe sees it; the codec under the name the
    // application shows whatever the container calls it.
    void readsLikeFfprobe_data()
    {
        // The timecode column uses "" for a clip without one. The audio column holds the sum over
        // all the tracks, so the clip with two stereo tracks expects 4.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("timecode");
        QTest::addColumn<int>("audioChannels");

        QTest::newRow("ProRes 422 MOV, 23.976") << "prores.mov" << "ProRes 422" << "01:00:00:00" << 2;
        QTest::newRow("H.264 MOV, 29.97 drop-frame") << "dropframe.mov" << "H.264" << "01:00:00;00" << 0;
        QTest::newRow("H.264 MP4, no timecode") << "plain.mp4" << "H.264" << "" << 2;
        QTest::newRow("H.264 MP4, timecode track") << "timecode.mp4" << "H.264" << "00:59:50:12" << 0;
        QTest::newRow("ProRes HQ MXF") << "prores.mxf" << "ProRes 422 HQ" << "02:00:00:00" << 1;
        // No timecode was asked for when this clip was made, yet one starting at zero is expected,
        // and ffprobe has to report the same.
        QTest::newRow("DNxHR MXF") << "dnxhr.mxf" << "DNxHR" << "00:00:00:00" << 0;
        QTest::newRow("H.264 MTS") << "avchd.mts" << "H.264" << "" << 2;
        QTest::newRow("H.264 AVI") << "legacy.avi" << "H.264" << "" << 2;
        QTest::newRow("two stereo tracks") << "twotracks.mov" << "H.264" << "" << 4;
    }

    // Compares one reading with two sources: the row, which fixes the names and values the
    // application shows, and ffprobe, which guards against a row that does not match the clip
    // really made.
    void readsLikeFfprobe()
    {
        QFETCH(QString, name);
        QFETCH(QString, codec);
        QFETCH(QString, timecode);
        QFETCH(int, audioChannels);

        const QString path = clip(name);
        const std::optional<ClipMetadata> m = MetadataReader::read(path);
        QVERIFY(m.has_value());

        const QJsonObject p = m_probes.value(path);
        QJsonObject video;
        int probedChannels = 0;
        // Takes the first video stream and adds up the channels of every audio stream, which is
        // how the reader is expected to count: 2 + 2 gives 4 for the two-track clip.
        for (const QJsonValue &s : p[u"streams"].toArray()) {
            if (s[u"codec_type"].toString() == u"video" && video.isEmpty())
                video = s.toObject();
            if (s[u"codec_type"].toString() == u"audio")
                probedChannels += s[u"channels"].toInt();
        }
        QVERIFY(!video.isEmpty());

        QCOMPARE(m->codec, std::optional<QString>(codec));
        QVERIFY(m->duration);
        // ffprobe writes the duration as a string, hence the detour through toString(); reading
        // the JSON value directly as a number would give 0.
        QVERIFY(std::abs(*m->duration - p[u"format"][u"duration"].toString().toDouble()) < 0.001);
        QCOMPARE(m->width, std::optional<int>(video[u"width"].toInt()));
        QCOMPARE(m->height, std::optional<int>(video[u"height"].toInt()));
        // The average rate comes first and the real rate only stands in when the average is
        // unknown, the same order the reader is held to in unknownFrameRateIsAbsent().
        double rate = probeRate(video[u"avg_frame_rate"]);
        if (rate == 0)
            rate = probeRate(video[u"r_frame_rate"]);
        QVERIFY(m->fps);
        // The tolerance is tight enough to tell the exact fraction from its rounded form:
        // 24000/1001 differs from 23.976 by about 0.000024.
        QVERIFY2(std::abs(*m->fps - rate) < 1e-6, qPrintable(QString::number(*m->fps)));

        // A clip without sound must report 0 channels, not an absent value, so the dereference on
        // the next line is valid for every row.
        QCOMPARE(m->audioChannels, std::optional<int>(audioChannels));
        QCOMPARE(*m->audioChannels, probedChannels);

        // An absent timecode and an empty one count as equal here, which lets the rows use "" for
        // none.
        QCOMPARE(m->timecode.value_or(QString()), timecode);
        QCOMPARE(m->timecode.value_or(QString()), probedTimecode(p));

        // The clips are given no camera data when they are made, so the reader must not report
        // any.
        QCOMPARE(m->camera, std::nullopt);
        QVERIFY(m->extra.isEmpty());
    }

    void readsRecordingDate()
    {
        const std::optional<ClipMetadata> m = MetadataReader::read(clip("prores.mov"));
        QVERIFY(m && m->created);
        const QString probed = m_probes.value(clip("prores.mov"))[u"format"][u"tags"][u"creation_time"].toString();
        // Checked twice: against the text ffprobe reports for the file, then against the date
        // given to FFmpeg, so a reader and a probe that agree on a wrong date would still fail.
        QCOMPARE(*m->created, QDateTime::fromString(probed, Qt::ISODateWithMs));
        QCOMPARE(*m->created, QDateTime(QDate(2024, 5, 1), QTime(12, 3, 22), Qt::UTC));
    }

    // An unknown stream rate (0/0) must not become NaN: the library could
    // no longer be saved.
    void unknownFrameRateIsAbsent_data()
    {
        QTest::addColumn<QList<int>>("rates"); // average num, den, real num, den
        QTest::addColumn<double>("expected");  // 0: absent

        // The four numbers go to frameRate() in this order. The average is used if it is a valid
        // positive rate, else the real rate, else nothing: {0, 0, 25, 1} gives 25, while {25, 0,
        // 30, 0} gives no rate because dividing by zero would yield infinity.
        QTest::newRow("average known") << QList<int>{24000, 1001, 24, 1} << 24000.0 / 1001;
        QTest::newRow("average 0/0, real rate") << QList<int>{0, 0, 25, 1} << 25.0;
        QTest::newRow("both 0/0") << QList<int>{0, 0, 0, 0} << 0.0;
        QTest::newRow("zero denominators") << QList<int>{25, 0, 30, 0} << 0.0;
        // A negative average is refused, and so is the real rate of 0/1: a rate of zero counts as
        // unknown, not as a value.
        QTest::newRow("negative") << QList<int>{-25, 1, 0, 1} << 0.0;
    }

    void unknownFrameRateIsAbsent()
    {
        QFETCH(QList<int>, rates);
        QFETCH(double, expected);
        const std::optional<double> fps = MetadataReader::frameRate(rates[0], rates[1], rates[2], rates[3]);
        // Zero can stand for "absent" in the table because no valid rate is zero.
        if (expected == 0) {
            QCOMPARE(fps, std::nullopt);
        } else {
            QVERIFY(fps && std::isfinite(*fps));
            QCOMPARE(*fps, expected);
        }
    }

    void mxfWithoutAverageRateGetsItsRealRate()
    {
        // The ProRes MXF fixture is such a stream.
        const QJsonObject p = m_probes.value(clip("prores.mxf"));
        // Makes sure the clip still has the property this test depends on. If FFmpeg began to give
        // an average rate here, the check on 25 below would no longer exercise the fallback.
        QCOMPARE(p[u"streams"][0][u"avg_frame_rate"].toString(), QStringLiteral("0/0"));
        const std::optional<ClipMetadata> m = MetadataReader::read(clip("prores.mxf"));
        QVERIFY(m && m->fps);
        QCOMPARE(*m->fps, 25.0);
    }

    // Sound alone still counts as a successful reading. Duration and channels are filled, the
    // picture fields stay absent, and although a thumbnail is asked for, none is reported and no
    // file is left in the folder.
    void audioOnlyFile()
    {
        QTemporaryDir thumbs;
        const ClipReading r = MetadataReader::readWithThumbnail(clip("audioonly.mov"), QUuid::createUuid(),
                                                                true, thumbs.path());
        QVERIFY(r.metadata);
        QVERIFY(r.metadata->duration && std::abs(*r.metadata->duration - 2.0) < 0.01);
        QCOMPARE(r.metadata->audioChannels, std::optional<int>(2));
        QCOMPARE(r.metadata->codec, std::nullopt);
        QCOMPARE(r.metadata->width, std::nullopt);
        QCOMPARE(r.metadata->height, std::nullopt);
        QCOMPARE(r.metadata->fps, std::nullopt);
        QCOMPARE(r.thumbnail, std::nullopt);
        QVERIFY(QDir(thumbs.path()).isEmpty());
    }

    // The reader is chosen by the lower-cased extension; files no reader
    // serves, and RAW files without their SDK, give nothing.
    void readerChoice_data()
    {
        QTest::addColumn<QString>("source"); // a fixture copied under the new name, or "" for a text file
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("read");

        // Nearly all rows copy a real movie, so the content would be readable each time and the
        // name alone decides the result. The last row turns this round: its name is accepted, but
        // the content is no movie.
        QTest::newRow("MOV in capitals") << "prores.mov" << "A001C002.MOV" << true;
        QTest::newRow("MXF in capitals") << "prores.mxf" << "A001C003.MXF" << true;
        QTest::newRow("movie named .wav") << "prores.mov" << "sound.wav" << false;
        QTest::newRow("movie named .jpg") << "prores.mov" << "still.jpg" << false;
        QTest::newRow("braw without SDK") << "prores.mov" << "A001.braw" << false;
        QTest::newRow("BRAW without SDK") << "prores.mov" << "A001.BRAW" << false;
        QTest::newRow("r3d without reader") << "prores.mov" << "A001.R3D" << false;
        QTest::newRow("nev without reader") << "prores.mov" << "A001.nev" << false;
        QTest::newRow("no extension") << "prores.mov" << "A001" << false;
        QTest::newRow("text named .mov") << "" << "notes.mov" << false;
    }

    // Runs each row twice, first by a direct call with a thumbnail, then through the provider
    // without one, and expects both ways to agree on whether the file can be read.
    void readerChoice()
    {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QFETCH(bool, read);

        QTemporaryDir dir, thumbs;
        const QString path = dir.filePath(name);
        if (source.isEmpty()) {
            // The file closes at the end of this block, so its text is on disk before the reader
            // opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("Scène 12, prise 3\n").repeated(200));
        } else {
            QVERIFY(QFile::copy(clip(source), path));
        }
        const QUuid id = QUuid::createUuid();
        const ClipReading r = MetadataReader::readWithThumbnail(path, id, true, thumbs.path());
        QCOMPARE(r.metadata.has_value(), read);
        // Metadata and thumbnail come together here: every readable row is a movie with a picture,
        // and a refused file must give neither.
        QCOMPARE(r.thumbnail.has_value(), read);
        // The reading gives a name relative to the thumbnails folder, not a full path.
        if (read)
            QVERIFY(QFile::exists(QDir(thumbs.path()).filePath(*r.thumbnail)));
        else
            QVERIFY(QDir(thumbs.path()).isEmpty());

        // The same through the provider the workflow uses, off the main thread.
        std::optional<ClipMetadataProvider::Reading> async;
        // Declared after async, so it is destroyed before the variable its callback writes to.
        MetadataReaderProvider provider(thumbs.path());
        // The thumbnail flag is false this time, which is why the thumbnail is expected to be
        // absent below even for files that were read.
        provider.read(path, id, false, this, [&async](const ClipMetadataProvider::Reading &r) { async = r; });
        // Keeps the event loop running while it waits, which lets an answer from another thread be
        // delivered to this one.
        QTRY_VERIFY(async);
        // Failure is reported as an empty apply function, not as a missing answer: the callback
        // must run for unreadable files too, or the wait above would time out.
        QCOMPARE(bool(async->apply), read);
        QCOMPARE(async->thumbnail, std::nullopt);
    }

    void missingFileGivesNothing()
    {
        QTemporaryDir thumbs;
        const ClipReading r = MetadataReader::readWithThumbnail(m_dir.filePath("gone/A001.mov"),
                                                                QUuid::createUuid(), true, thumbs.path());
        QCOMPARE(r.metadata, std::nullopt);
        QCOMPARE(r.thumbnail, std::nullopt);
    }

    void truncatedFileGivesNoHang()
    {
        // Half a movie: whatever FFmpeg makes of it, the reading ends.
        QTemporaryDir dir, thumbs;
        QFile in(clip("plain.mp4"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        QFile out(dir.filePath("cut.mp4"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(bytes.size() / 2));
        // Closing flushes the buffered bytes; without it the reader could find a file even shorter
        // than the intended half.
        out.close();
        const ClipReading r = MetadataReader::readWithThumbnail(out.fileName(), QUuid::createUuid(),
                                                                true, thumbs.path());
        // Either outcome is accepted, with or without metadata, so there is nothing to compare.
        // Reaching this point is the test.
        Q_UNUSED(r);
    }

    void spentDeadlineEndsTheReading()
    {
        // Opening the same clip with the default deadline must work first, so that the null below
        // can only come from the deadline of zero.
        QVERIFY(AVInput::open(clip("prores.mov")) != nullptr);
        QCOMPARE(AVInput::open(clip("prores.mov"), std::chrono::milliseconds(0)), nullptr);
    }

    // Each row is one raw sample with the type, frames per second and flags of its track. Flag 1
    // selects drop-frame counting, which shows as a semicolon before the frames.
    void timecodeSamples_data()
    {
        QTest::addColumn<quint32>("subtype");
        QTest::addColumn<QByteArray>("sample");
        QTest::addColumn<quint32>("quanta");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("expected"); // "" for none

        const quint32 tmcd = code("tmcd"), tc64 = code("tc64");
        // Drop-frame skips two numbers each minute except every tenth, so ten minutes hold 18000 -
        // 9 * 2 = 17982 frames. Counted without drops, the same number is 599 seconds and 12
        // frames, as the next row expects.
        QTest::newRow("drop-frame, ten minutes") << tmcd << bigEndian32(17982) << 30u << 1u << "00:10:00;00";
        QTest::newRow("same number, no drop") << tmcd << bigEndian32(17982) << 30u << 0u << "00:09:59:12";
        // Frames 0 to 1799 fill the first minute; frame 1800 opens the second, where numbers 00
        // and 01 are skipped.
        QTest::newRow("30 drop skips 2 at the minute") << tmcd << bigEndian32(1800) << 30u << 1u << "00:01:00;02";
        QTest::newRow("60 drop skips 4 at the minute") << tmcd << bigEndian32(3600) << 60u << 1u << "00:01:00;04";
        // At 60 frames four numbers are skipped per minute, so ten minutes hold 36000 - 9 * 4 =
        // 35964 frames.
        QTest::newRow("60 drop, tenth minute") << tmcd << bigEndian32(35964) << 60u << 1u << "00:10:00;00";
        QTest::newRow("23.976 counts 24") << tmcd << bigEndian32(86400) << 24u << 0u << "01:00:00:00";
        // The sample stands for 25 hours, and a timecode starts again at zero after 24.
        QTest::newRow("hours wrap at 24") << tmcd << bigEndian32(25u * 3600 * 25) << 25u << 0u << "01:00:00:00";
        // 4294967295 / 25 is 171798691 seconds and 20 frames, that is 47721 hours, 51 minutes and
        // 31 seconds; 47721 modulo 24 leaves 9. Read as a signed number, the sample would be -1.
        QTest::newRow("unsigned 32-bit") << tmcd << bigEndian32(0xFFFFFFFFu) << 25u << 0u << "09:51:31:20";
        QTest::newRow("tc64") << tc64 << bigEndian64(90000) << 25u << 0u << "01:00:00:00";
        // This type needs eight bytes, and a sample of four must be refused rather than read past
        // its end.
        QTest::newRow("tc64 too short") << tc64 << bigEndian32(90000) << 25u << 0u << "";
        QTest::newRow("2-byte sample") << tmcd << QByteArray(2, '\0') << 25u << 0u << "";
        // With zero frames per second the conversion would divide by zero, so no timecode is
        // expected.
        QTest::newRow("no quanta") << tmcd << bigEndian32(100) << 0u << 0u << "";
        // The sample itself would be valid, 100 frames at 25 being four seconds, so only the
        // unknown type can cause the refusal.
        QTest::newRow("other subtype") << code("abcd") << bigEndian32(100) << 25u << 0u << "";
    }

    void timecodeSamples()
    {
        QFETCH(quint32, subtype);
        QFETCH(QByteArray, sample);
        QFETCH(quint32, quanta);
        QFETCH(quint32, flags);
        QFETCH(QString, expected);
        QCOMPARE(MetadataReader::timecodeFromSample(subtype, sample, quanta, flags).value_or(QString()),
                 expected);
    }

    // Valid tags come back in one fixed form: the hour is padded to two digits and the separator
    // before the frames is kept, since it tells drop-frame from non-drop. A text without all four
    // fields gives nothing.
    void timecodeTags_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("expected");
        QTest::newRow("non-drop") << "01:00:00:00" << "01:00:00:00";
        QTest::newRow("drop") << "00:59:59;28" << "00:59:59;28";
        QTest::newRow("one-digit hour") << "1:02:03:04" << "01:02:03:04";
        QTest::newRow("garbage") << "N/A" << "";
        QTest::newRow("three fields") << "01:00:00" << "";
    }

    void timecodeTags()
    {
        QFETCH(QString, tag);
        QFETCH(QString, expected);
        QCOMPARE(MetadataReader::timecodeFromTag(tag).value_or(QString()), expected);
    }

    // Known codes map to the name shown to the user. Unknown ones are shown as their own
    // characters with trailing spaces removed.
    void codecNames_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("apcn") << code("apcn") << "ProRes 422";
        QTest::newRow("apch") << code("apch") << "ProRes 422 HQ";
        QTest::newRow("ap4x") << code("ap4x") << "ProRes 4444 XQ";
        QTest::newRow("aprn") << code("aprn") << "ProRes RAW";
        QTest::newRow("avc3") << code("avc3") << "H.264";
        QTest::newRow("hev1") << code("hev1") << "HEVC";
        QTest::newRow("AVdh") << code("AVdh") << "DNxHR";
        QTest::newRow("mjp2") << code("mjp2") << "JPEG 2000";
        QTest::newRow("unknown code") << code("xd5c") << "xd5c";
        QTest::newRow("trailing space") << code("raw ") << "raw";
        // Setting the top bit turns the last byte from 0x64 into 0xE4, which is not ASCII, and the
        // whole code is then replaced by a single question mark.
        QTest::newRow("non-ASCII byte") << (code("abcd") | 0x80u) << "?";
    }

    void codecNames()
    {
        QFETCH(quint32, code);
        QFETCH(QString, name);
        QCOMPARE(MetadataReader::codecName(code), name);
    }

    // Every valid row except the one with milliseconds describes the same moment. An offset is
    // converted, so 14:03:22 at +02:00 equals 12:03:22 UTC, and a time without a zone is taken as
    // UTC. An invalid QDateTime stands for "no date expected".
    void creationTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime at(QDate(2024, 5, 1), QTime(12, 3, 22), Qt::UTC);
        QTest::newRow("FFmpeg's form") << "2024-05-01T12:03:22.000000Z" << at;
        QTest::newRow("milliseconds") << "2024-05-01T12:03:22.250Z" << at.addMSecs(250);
        QTest::newRow("camera offset") << "2024-05-01T14:03:22+0200" << at;
        QTest::newRow("offset with colon") << "2024-05-01T14:03:22+02:00" << at;
        QTest::newRow("space, no zone") << "2024-05-01 12:03:22" << at;
        QTest::newRow("date only") << "2024-05-01" << QDateTime();
        QTest::newRow("garbage") << "hier" << QDateTime();
    }

    void creationTimes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = MetadataReader::parseCreationTime(text);
        if (!expected.isValid()) {
            QCOMPARE(parsed, std::nullopt);
        } else {
            QVERIFY(parsed);
            QCOMPARE(*parsed, expected);
        }
    }
};

RAVESK_TEST_MAIN(MetadataReaderTest)
#include "tst_metadatareader.moc"
