/*
 * Drives the Blackmagic RAW and RED decoding layers through Qt Test without any camera footage. A
 * test describes a clip as a JSON script, has it written as a file, opens that file through the
 * reader or the clip layer above it, and compares what comes back with the script. The fake SDK
 * also keeps a journal of the calls it receives, which tells what was asked of it when the picture
 * alone can't. That journal and the temporary folder are shared by the whole run, so a test that
 * reads exact journal lines clears it first. The fake has to be installed before anything asks for
 * the SDK, which is why it happens in the set-up slot. RED is tested both as unavailable and
 * through a reader injected by the test.
 */
#include "FakeBraw.h"
#include "TestMain.h"

#include "app/DecoderProbe.h"
#include "media/BRAW.h"
#include "media/RED.h"
#include "media/RawSource.h"
#include "media/braw/BRAWLibrary.h"
#include "media/braw/BRAWReader.h"
#include "media/r3d/R3DReader.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <cmath>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// The smallest script that opens. It leaves out timecode, camera, sound, ISO list and metadata, so
// a test adds just the key it studies. Ten frames at 25 per second also leave room for a failing
// frame with good ones around it.
QJsonObject plainClip(int frames = 10)
{
    return {{"width", 64}, {"height", 32}, {"fps", 25}, {"frames", frames}};
}

// The frame a picture of the stand-in shows.
int frameShown(const QImage &image)
{
    // The frame number is spread over two channels, red as the low byte and green as the high one:
    // frame 199 is red 199, green 0, and frame 300 would be red 44, green 1. The image must not be
    // null, as it then has no pixel (0, 0). It also needs exact colours, so a JPEG can't be
    // checked this way.
    const QRgb p = image.pixel(0, 0);
    return qRed(p) + 256 * qGreen(p);
}

// A RED reader that reports itself available, over a scripted clip.
class FakeRedReader final : public RawClipReader
{
public:
    explicit FakeRedReader(RawClipInfo info) : m_info(std::move(info)) {}
    const RawClipInfo &info() const override { return m_info; }
    bool usesGPU() const override { return false; }
    // Scale and settings are ignored and the picture is 800 by 400 whatever info() says. The
    // thumbnail test below relies on that size for its expected 480 by 240.
    QImage copyFrame(uint64_t index, int, double, double, double, double, RawError *) override
    {
        QImage image(800, 400, QImage::Format_RGBX8888);
        // The index goes straight into the red channel, which is valid up to 255. The clip used
        // with this reader has 48 frames, so it fits.
        image.fill(QColor(int(index), 0, 0));
        return image;
    }

private:
    RawClipInfo m_info;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot whose name ends in
// _data fills the table for the slot of the same name without the suffix, which then runs once per
// row.
class BrawTest : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run, deleted with the object. Tests use different clip names so
    // that they don't overwrite each other, while the rows of one table rewrite the same file in
    // turn.
    QTemporaryDir m_dir;

    // Returns the path to hand to an open call. The script is fixed at this moment, so all changes
    // to the JSON must be made before.
    QString clip(const QString &name, const QJsonObject &script) { return writeBrawClip(m_dir.path(), name, script); }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in this slot makes Qt Test skip all the other tests, which would otherwise
        // fail one by one for want of a folder.
        QVERIFY(m_dir.isValid());
        useFakeBraw();
    }

    void theSdkIsFoundInItsInstalledFolder()
    {
        // Availability is asked at both levels, the clip layer and the reader, since callers may
        // use either and the two must agree.
        QVERIFY(BRAW::isAvailable());
        QVERIFY(BRAWReader::isAvailable());
        QCOMPARE(BRAWReader::libraryLocation(), std::optional<QString>(fakeBrawFolder()));
        QVERIFY(!BRAWLibrary::problem());
        // The start-up probe tells the journal where it was found.
        const DecoderProbe::Decoder braw = DecoderProbe::readBraw();
        QVERIFY(braw.available);
        QCOMPARE(DecoderProbe::brawLine(braw),
                 QStringLiteral("Blackmagic RAW pris en charge (") + fakeBrawFolder() + QStringLiteral(")."));
    }

    void openingReportsTheClip()
    {
        const QString path = clip("A001.braw", QJsonObject{{"width", 4096},
                                                           {"height", 2160},
                                                           {"fps", 23.976},
                                                           {"frames", 48},
                                                           {"timecode", "01:00:00:00"},
                                                           {"camera", "Blackmagic URSA Mini Pro 12K"},
                                                           {"audio", 2},
                                                           {"iso", QJsonArray{400, 800, 3200}}});
        RawError error;
        const auto reader = BRAWReader::open(path, &error);
        QVERIFY2(reader, qPrintable(error.message));
        const RawClipInfo &info = reader->info();
        QCOMPARE(info.width, 4096);
        QCOMPARE(info.height, 2160);
        // The rate passes through a 32-bit float. 23.976f widened to double is about 23.97599983,
        // and the difference from 23.976 is larger than the tolerance QCOMPARE allows for doubles,
        // so the expected value has to take the same path.
        QCOMPARE(info.frameRate, double(23.976f));
        QCOMPARE(info.frameCount, uint64_t(48));
        QCOMPARE(info.startTimecode, std::optional<QString>("01:00:00:00"));
        QCOMPARE(info.cameraType, std::optional<QString>("Blackmagic URSA Mini Pro 12K"));
        QCOMPARE(info.audioChannels, 2);
        QCOMPARE(info.isoList, (QList<uint32_t>{400, 800, 3200}));
        QVERIFY(!reader->usesGPU());

        // Without sound, timecode or camera the values stay absent or 0.
        const auto bare = BRAWReader::open(clip("bare.braw", plainClip()));
        QVERIFY(bare);
        QCOMPARE(bare->info().audioChannels, 0);
        QVERIFY(!bare->info().startTimecode);
        QVERIFY(!bare->info().cameraType);
    }

    void metadataValuesBecomeText_data()
    {
        // An object value names the type the SDK is to report, for example {"u16": 65535}, while a
        // bare JSON string stands for text.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("text"); // empty: dropped
        // 511 characters is the longest text that is kept. One more and the value is dropped whole
        // instead of being cut, as the two rows on length show.
        const QString longText(511, QLatin1Char('x'));
        QJsonArray hundred;
        QStringList first64;
        for (int i = 0; i < 100; ++i) {
            // Arrays are cut instead of dropped: of the numbers 0 to 99 the text holds the first
            // 64, so it ends with 63.
            hundred.append(i);
            if (i < 64)
                first64 << QString::number(i);
        }
        QTest::newRow("u8") << QJsonValue(QJsonObject{{"u8", 7}}) << "7";
        QTest::newRow("s16") << QJsonValue(QJsonObject{{"s16", -3}}) << "-3";
        // The largest 16-bit value. Read through the signed member it would come out as -1.
        QTest::newRow("u16") << QJsonValue(QJsonObject{{"u16", 65535}}) << "65535";
        QTest::newRow("s32") << QJsonValue(QJsonObject{{"s32", -70000}}) << "-70000";
        // Written as a double because it exceeds the range of int. Read as a signed 32-bit number
        // it would become -294967296.
        QTest::newRow("u32") << QJsonValue(QJsonObject{{"u32", 4000000000.0}}) << "4000000000";
        // Whole floats lose their decimal part, so the text is "25" and not "25.0" or "25.000000".
        QTest::newRow("float 25") << QJsonValue(QJsonObject{{"f32", 25.0}}) << "25";
        QTest::newRow("float 1.5") << QJsonValue(QJsonObject{{"f32", 1.5}}) << "1.5";
        QTest::newRow("double 23.976") << QJsonValue(QJsonObject{{"f64", 23.976}}) << "23.976";
        QTest::newRow("double tiny") << QJsonValue(QJsonObject{{"f64", 1.5e-05}}) << "1.5e-05";
        QTest::newRow("string") << QJsonValue("12:1") << "12:1";
        QTest::newRow("511 characters") << QJsonValue(longText) << longText;
        QTest::newRow("512 characters") << QJsonValue(longText + "x") << "";
        QTest::newRow("empty string") << QJsonValue("") << "";
        QTest::newRow("absent string") << QJsonValue(QJsonObject{{"string", QJsonValue()}}) << "";
        QTest::newRow("array of 100") << QJsonValue(QJsonObject{{"array_s32", hundred}}) << first64.join(' ');
        QTest::newRow("array of floats") << QJsonValue(QJsonObject{{"array_f32", QJsonArray{1.5, 2}}}) << "1.5 2";
        // Joining no elements gives an empty text, and empty texts are dropped like absent ones.
        QTest::newRow("empty array") << QJsonValue(QJsonObject{{"array_u16", QJsonArray{}}}) << "";
        QTest::newRow("other type") << QJsonValue(QJsonObject{{"other", 3}}) << "";
    }

    void metadataValuesBecomeText()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QJsonObject script = plainClip();
        // The second key checks that a value which is dropped or cut doesn't take the rest of the
        // metadata with it.
        script["metadata"] = QJsonObject{{"key", value}, {"after", "still read"}};
        const auto reader = BRAWReader::open(clip("meta.braw", script));
        QVERIFY(reader);
        QCOMPARE(reader->info().metadata.value("key"), text);
        // value() gives an empty string for a missing key too, so the comparison above can't tell
        // a dropped key from one stored with an empty text. This check can.
        QCOMPARE(reader->info().metadata.contains("key"), !text.isEmpty());
        QCOMPARE(reader->info().metadata.value("after"), QStringLiteral("still read"));
    }

    void frameZeroValuesReplaceTheClips()
    {
        // The two sets overlap in one key on purpose. They are merged: "iso" takes the frame's 800
        // over the clip's 400, "camera_id" survives from the clip, and "shutter_value" is added by
        // the frame.
        QJsonObject script = plainClip();
        script["metadata"] = QJsonObject{{"iso", 400}, {"camera_id", "A"}};
        script["frameMetadata"] = QJsonObject{{"iso", 800}, {"shutter_value", "180°"}};
        const auto reader = BRAWReader::open(clip("frame0.braw", script));
        QVERIFY(reader);
        QCOMPARE(reader->info().metadata.value("iso"), QStringLiteral("800"));
        QCOMPARE(reader->info().metadata.value("camera_id"), QStringLiteral("A"));
        QCOMPARE(reader->info().metadata.value("shutter_value"), QStringLiteral("180°"));
    }

    void isoListsLongerThan255AreDropped_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("kept");
        // 255 entries is the last length accepted. At 300 the list is emptied instead of being cut
        // to 255, so no partial list is ever shown as if it were complete.
        QTest::newRow("255") << 255 << 255;
        QTest::newRow("300") << 300 << 0;
        QTest::newRow("none") << 0 << 0;
    }

    void isoListsLongerThan255AreDropped()
    {
        QFETCH(int, count);
        QFETCH(int, kept);
        QJsonArray iso;
        for (int i = 0; i < count; ++i)
            iso.append(100 + i);
        QJsonObject script = plainClip();
        script["iso"] = iso;
        const auto reader = BRAWReader::open(clip("iso.braw", script));
        QVERIFY(reader);
        QCOMPARE(reader->info().isoList.size(), kept);
    }

    void aClipOfNoFramesOpensAndDecodesNothing()
    {
        QJsonObject script = plainClip(0);
        // The list is scripted to show that it is not reported: without a frame the reader leaves
        // it empty, though the clip itself opens.
        script["iso"] = QJsonArray{400};
        const auto reader = BRAWReader::open(clip("empty.braw", script));
        QVERIFY(reader);
        QCOMPARE(reader->info().frameCount, uint64_t(0));
        QVERIFY(reader->info().isoList.isEmpty());
        // Index 0 is already past the end here. The frame count is unsigned, so clamping to count
        // minus one would wrap around to a huge index; an empty clip needs its own exit before
        // that.
        QVERIFY(reader->copyFrame(0, 0).isNull());
    }

    void anUnreadableClipFails()
    {
        RawError error;
        QVERIFY(!BRAWReader::open(m_dir.filePath("missing.braw"), &error));
        QCOMPARE(error.domain, QStringLiteral("BlackmagicRAW"));
        QCOMPARE(error.message, QStringLiteral("Clip Blackmagic RAW illisible."));
        // SDK result codes are signed 32-bit values and keep their sign when widened: 0x80000008
        // becomes -2147483640. Comparing with the unsigned constant directly would fail.
        QCOMPARE(error.code, int64_t(int32_t(0x80000008)));

        QJsonObject script = plainClip();
        // JSON numbers are doubles, and 0x80000003 is 2147483651, too large for an int, hence the
        // unsigned literal and the conversion.
        script["openError"] = double(0x80000003u);
        // The same error object is passed again while it still holds the code of the first
        // failure, so the check that follows also proves it is overwritten.
        QVERIFY(!BRAWReader::open(clip("refused.braw", script), &error));
        QCOMPARE(error.code, int64_t(int32_t(0x80000003)));
    }

    void framesDecodeAtTheirScale_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("code");
        // Scales 0 to 3 divide both sides by 1, 2, 4 and 8, so 640 by 320 becomes 80 by 40 at
        // scale 3. Values outside that range, such as 7 and -1, fall back to half.
        QTest::newRow("0 full") << 0 << QSize(640, 320) << "full";
        QTest::newRow("1 half") << 1 << QSize(320, 160) << "half";
        QTest::newRow("2 quarter") << 2 << QSize(160, 80) << "qrtr";
        QTest::newRow("3 eighth") << 3 << QSize(80, 40) << "eith";
        QTest::newRow("7 half") << 7 << QSize(320, 160) << "half";
        QTest::newRow("-1 half") << -1 << QSize(320, 160) << "half";
    }

    void framesDecodeAtTheirScale()
    {
        QFETCH(int, scale);
        QFETCH(QSize, size);
        QFETCH(QString, code);
        const auto reader =
            BRAWReader::open(clip("scales.braw", QJsonObject{{"width", 640}, {"height", 320}, {"frames", 5}}));
        QVERIFY(reader);
        // Cleared after opening, because opening talks to the SDK as well. What the journal holds
        // afterwards comes from copyFrame() alone.
        resetFakeBrawJournal();
        const QImage image = reader->copyFrame(3, scale);
        QCOMPARE(image.size(), size);
        QCOMPARE(frameShown(image), 3);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 255);
        const QString journal = fakeBrawJournal();
        // The two lines are matched as one piece, so the pixel format must be set right after the
        // scale. For scale 1 the text is "scale half", then "format rgba".
        QVERIFY2(journal.contains("scale " + code + "\nformat rgba\n"), qPrintable(journal));
        // No setting asked: no processing attributes at all.
        QVERIFY2(!journal.contains("attributes"), qPrintable(journal));

        // An index past the end decodes the last frame.
        QCOMPARE(frameShown(reader->copyFrame(10, scale)), 4);
    }

    void settingsAreAppliedToTheFrame_data()
    {
        // NaN in a column means the setting is not asked for, and such a setting must not reach
        // the SDK at all.
        QTest::addColumn<double>("iso");
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<double>("tint");
        QTest::addColumn<double>("exposure");
        QTest::addColumn<QStringList>("applied");
        // The SDK takes whole kelvins, and the fraction is cut, not rounded: 5600.9 gives 5600.
        QTest::newRow("kelvin truncated") << double(NAN) << 5600.9 << double(NAN) << double(NAN)
                                          << QStringList{"set wbkv u32 5600"};
        // Cut toward zero, so -10.7 becomes -10. Rounding down or to the nearest would give -11.
        QTest::newRow("tint toward zero") << double(NAN) << double(NAN) << -10.7 << double(NAN)
                                          << QStringList{"set wbtn s16 -10"};
        // ISO is unsigned in the SDK. Converting a negative double to an unsigned integer is
        // undefined in C++, so the value is clamped to 0 first.
        QTest::newRow("negative iso is 0") << -5.0 << double(NAN) << double(NAN) << double(NAN)
                                           << QStringList{"set fiso u32 0"};
        // The order sent is kelvin, tint, exposure, ISO, which differs from the argument order of
        // copyFrame(), where ISO comes first.
        QTest::newRow("all four, in order") << 800.0 << 3200.0 << 5.0 << 0.5
                                            << QStringList{"set wbkv u32 3200", "set wbtn s16 5",
                                                           "set expo f32 0.500000", "set fiso u32 800"};
    }

    void settingsAreAppliedToTheFrame()
    {
        QFETCH(double, iso);
        QFETCH(double, kelvin);
        QFETCH(double, tint);
        QFETCH(double, exposure);
        QFETCH(QStringList, applied);
        QJsonObject script = plainClip();
        script["refuse"] = QJsonArray{"gain"}; // nothing asked of it: refused settings are not a failure
        const auto reader = BRAWReader::open(clip("settings.braw", script));
        QVERIFY(reader);
        resetFakeBrawJournal();
        const QImage image = reader->copyFrame(2, 1, iso, kelvin, tint, exposure);
        QVERIFY(!image.isNull());
        const QString journal = fakeBrawJournal();
        // The expected lines must stand together and be followed at once by the decode. An extra
        // setting between them or after them breaks the match, so the rows with one setting also
        // show that the NaN ones following it were skipped.
        QVERIFY2(journal.contains(applied.join('\n') + "\ndecode 2 with attributes"), qPrintable(journal));
    }

    void aRefusedSettingIsSimplyNotApplied()
    {
        QJsonObject script = plainClip();
        script["refuse"] = QJsonArray{"wbkv"};
        const auto reader = BRAWReader::open(clip("refuse.braw", script));
        QVERIFY(reader);
        // The SDK refuses the kelvin attribute, yet the frame still comes: a picture without the
        // correction is preferred to no picture.
        QVERIFY(!reader->copyFrame(1, 1, NAN, 99999, NAN, NAN).isNull());
    }

    void framesThatCannotBeMadeGiveNothing_data()
    {
        QTest::addColumn<QString>("failure");
        // The text is the script key that makes the fake fail at that stage: reading, reading that
        // succeeds but hands over no frame, or processing.
        QTest::newRow("read fails") << "readErrors";
        QTest::newRow("read without a frame") << "noFrame";
        QTest::newRow("processing fails") << "processErrors";
    }

    void framesThatCannotBeMadeGiveNothing()
    {
        QFETCH(QString, failure);
        QJsonObject script = plainClip();
        // Frame 2 alone is marked, so the opening, which reads frame 0, still succeeds and the
        // failure comes from the request under test.
        script[failure] = QJsonArray{2};
        const auto reader = BRAWReader::open(clip("fail.braw", script));
        QVERIFY(reader);
        RawError error;
        QVERIFY(reader->copyFrame(2, 1, NAN, NAN, NAN, NAN, &error).isNull());
        // The three failures end in the same code, including the read that reports success without
        // a frame.
        QCOMPARE(error.code, int64_t(int32_t(0x80000008)));
        // The reader goes on with the other frames.
        QCOMPARE(frameShown(reader->copyFrame(3, 1)), 3);
    }

    void rowsShorterThanThePictureGiveNothing()
    {
        QJsonObject script = plainClip();
        // The SDK hands over fewer bytes per row than the width needs. Reading such a buffer as a
        // picture would run past its end, so the frame is refused with an error.
        script["narrowRows"] = true;
        const auto reader = BRAWReader::open(clip("narrow.braw", script));
        QVERIFY(reader);
        RawError error;
        QVERIFY(reader->copyFrame(0, 0, NAN, NAN, NAN, NAN, &error).isNull());
        QCOMPARE(error.code, int64_t(int32_t(0x80000008)));
    }

    void imageFromBytesChecksTheRows()
    {
        // Three by two pixels of 4 bytes: 12 bytes per row, 24 in all. The last argument of
        // imageFromBytes() is the size of the buffer, from which the row length follows: 24 / 2 =
        // 12 is just enough, while 23 / 2 gives 11 and is refused.
        QByteArray bytes(4 * 3 * 2, char(10));
        QVERIFY(!BRAWText::imageFromBytes(bytes.constData(), 3, 2, 24).isNull());
        QVERIFY(BRAWText::imageFromBytes(bytes.constData(), 3, 2, 23).isNull());
        QVERIFY(BRAWText::imageFromBytes(nullptr, 3, 2, 24).isNull());
        QVERIFY(BRAWText::imageFromBytes(bytes.constData(), 0, 2, 24).isNull());
        // Padded rows are read at their own stride.
        QByteArray padded(2 * 16, char(0));
        // 32 bytes over two rows make a stride of 16, of which 12 are pixels. Byte 16 is therefore
        // the red of the first pixel in the second row. With packed rows that pixel would be
        // looked up at byte 12 and read 0.
        padded[16] = char(99);
        const QImage image = BRAWText::imageFromBytes(padded.constData(), 3, 2, 32);
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(qRed(image.pixel(0, 1)), 99);
    }

    void numberText()
    {
        QCOMPARE(BRAWText::numberText(12), QStringLiteral("12"));
        QCOMPARE(BRAWText::numberText(-3), QStringLiteral("-3"));
        QCOMPARE(BRAWText::numberText(23.976), QStringLiteral("23.976"));
        QCOMPARE(BRAWText::numberText(1.5e-05), QStringLiteral("1.5e-05"));
        // C libraries differ in how they print NaN, with or without a sign, so the expected text
        // is made by the same kind of formatting instead of being written out.
        QCOMPARE(BRAWText::numberText(NAN), QString::asprintf("%g", double(NAN)));
    }

    // An SDK that never answers: the request gives up after the bound,
    // with a French error, and the reader refuses every later frame at once.
    void aSilentSdkGivesUpAfterTheBound()
    {
        QJsonObject script = plainClip();
        script["silent"] = QJsonArray{4};
        // Cleared before opening this time: the checks below look at what was asked over the
        // reader's whole life.
        resetFakeBrawJournal();
        auto reader = BRAWReader::open(clip("silent.braw", script));
        QVERIFY(reader);
        // Shortens the wait for as long as this object lives. It is created after the opening, so
        // a slow machine can't make the opening itself time out.
        const ShortRequestTimeout bound(std::chrono::milliseconds(400));
        QElapsedTimer clock;
        clock.start();
        RawError error;
        QVERIFY(reader->copyFrame(4, 1, NAN, NAN, NAN, NAN, &error).isNull());
        // A lower limit alone. It proves the request really waited, whereas an upper limit would
        // depend on the load of the machine.
        QVERIFY(clock.elapsed() >= 400);
        QCOMPARE(error.domain, QStringLiteral("BlackmagicRAW"));
        QVERIFY2(error.message.startsWith(QStringLiteral("Le décodeur Blackmagic RAW ne répond plus")),
                 qPrintable(error.message));
        // Refused without asking the SDK again.
        RawError again;
        // Frame 1 is a good frame. It is refused because of the earlier silence, with the same
        // message, unlike an ordinary decoding failure, after which the reader carries on.
        QVERIFY(reader->copyFrame(1, 1, NAN, NAN, NAN, NAN, &again).isNull());
        QVERIFY(!fakeBrawJournal().contains("read 1"));
        QCOMPARE(again.message, error.message);
        // Released while the SDK still holds the request: the SDK answers
        // when it is torn down, into memory that is still the request's.
        reader.reset();
        QVERIFY(fakeBrawJournal().contains("silent 4"));
    }

    void aLateAnswerFindsItsRequestAlive()
    {
        QJsonObject script = plainClip();
        script["late"] = QJsonArray{2};
        // The answer takes 900 ms against a bound of 400 ms, so it arrives when copyFrame() has
        // already returned. The request must outlive the call that made it, or the SDK would write
        // into freed memory.
        script["lateMs"] = 900;
        auto reader = BRAWReader::open(clip("late.braw", script));
        QVERIFY(reader);
        resetFakeBrawJournal();
        RawError error;
        {
            // The inner scope restores the usual bound as soon as the one request that has to time
            // out is over.
            const ShortRequestTimeout bound(std::chrono::milliseconds(400));
            QVERIFY(reader->copyFrame(2, 1, NAN, NAN, NAN, NAN, &error).isNull());
        }
        QVERIFY(!error.message.isEmpty());
        // The caller is gone; the answer comes now.
        QTRY_VERIFY_WITH_TIMEOUT(fakeBrawJournal().contains("late answer"), 30000);
        // Released after the answer here, whereas the silent clip above is released while its
        // request is still pending. Both orders must work.
        reader.reset();
    }

    void anOpeningWhoseFirstFrameNeverComesFails()
    {
        QJsonObject script = plainClip();
        // Opening reads frame 0 itself, so silence there has to fail the opening instead of
        // blocking it. The bound is therefore shortened before open() in this test.
        script["silent"] = QJsonArray{0};
        const ShortRequestTimeout bound(std::chrono::milliseconds(400));
        RawError error;
        QVERIFY(!BRAWReader::open(clip("silent0.braw", script), &error));
        QVERIFY(error.message.startsWith(QStringLiteral("Le décodeur Blackmagic RAW ne répond plus")));
    }

    void manyThreadsShareOneReader()
    {
        const auto reader = BRAWReader::open(clip("shared.braw", plainClip(20)));
        QVERIFY(reader);
        // Workers count their hits and the main thread compares the total at the end, which keeps
        // the test macros out of the workers. The counter is atomic because four threads raise it.
        std::atomic<int> right{0};
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t)
            threads << QThread::create([&, t] {
                // Thread t asks for frames t * 5 to t * 5 + 4, so thread 3 takes 15 to 19. The
                // four ranges cover the 20 frames once each, and a picture handed to the wrong
                // caller shows up as a wrong number.
                for (int i = 0; i < 5; ++i)
                    if (frameShown(reader->copyFrame(uint64_t(t * 5 + i), 3)) == t * 5 + i)
                        ++right;
            });
        for (QThread *t : threads)
            t->start();
        for (QThread *t : threads) {
            // A QThread must have finished before it is deleted. The wait also keeps the reader
            // and the counter, captured by reference, alive for as long as they are used.
            t->wait();
            delete t;
        }
        QCOMPARE(right.load(), 20);
    }

    // ---- The clip layer ---------------------------------------------------------

    void metadataOfAClip()
    {
        QJsonObject script{{"width", 6144},
                           {"height", 3456},
                           {"fps", 25},
                           {"frames", 50},
                           {"timecode", "10:00:00:00"},
                           {"audio", 2},
                           {"iso", QJsonArray{400, 800}}};
        // No "camera" is given at the top level, so the camera name has to come from "camera_type"
        // in the metadata. The "iso_list" entry collides on purpose with the list the clip reports
        // itself.
        script["metadata"] = QJsonObject{{"braw_compression_ratio", "12:1"},
                                         {"camera_type", "URSA from metadata"},
                                         {"date_recorded", "2024:05:01 14:03:22"},
                                         {"post_3dlut_name", "film"},
                                         {"tone_curve_contrast", 1.2},
                                         {"post_3dlutx", "kept"},
                                         {"iso_list", "overwritten"},
                                         {"lens_type", "Zeiss"}};
        const std::optional<ClipMetadata> m = BRAW::metadata(clip("A002.braw", script));
        QVERIFY(m);
        QCOMPARE(m->codec, std::optional<QString>("Blackmagic RAW 12:1"));
        QCOMPARE(m->width, std::optional<int>(6144));
        QCOMPARE(m->height, std::optional<int>(3456));
        QCOMPARE(m->fps, std::optional<double>(25));
        // Frames over rate: 50 / 25 = 2 seconds.
        QCOMPARE(m->duration, std::optional<double>(2));
        QCOMPARE(m->timecode, std::optional<QString>("10:00:00:00"));
        QCOMPARE(m->audioChannels, std::optional<int>(2));
        QCOMPARE(m->camera, std::optional<QString>("URSA from metadata"));
        QCOMPARE(m->created, BRAW::parseDate("2024:05:01 14:03:22"));
        QVERIFY(!m->extra.contains("post_3dlut_name"));
        QVERIFY(!m->extra.contains("tone_curve_contrast"));
        // Differs from a dropped key by lacking the underscore after "post_3dlut". A filter on
        // that bare prefix would be too wide and lose it.
        QCOMPARE(m->extra.value("post_3dlutx"), QStringLiteral("kept"));
        // Built from the clip's own list, joined by spaces, and stored over the metadata entry of
        // the same name.
        QCOMPARE(m->extra.value("iso_list"), QStringLiteral("400 800"));
        QCOMPARE(m->extra.value("lens_type"), QStringLiteral("Zeiss"));

        // No rate: neither rate nor duration; no ratio: the bare codec; the
        // SDK's camera before the metadata's.
        QJsonObject still{{"width", 100}, {"height", 50}, {"fps", 0}, {"frames", 3}, {"camera", "Pocket 6K"}};
        still["metadata"] = QJsonObject{{"camera_type", "ignored"}, {"date_recorded", "01/05/2024"}};
        const std::optional<ClipMetadata> s = BRAW::metadata(clip("still.braw", still));
        QVERIFY(s);
        QCOMPARE(s->codec, std::optional<QString>("Blackmagic RAW"));
        // A rate of 0 means unknown. It is left out, and so is the duration, which would be a
        // division by zero.
        QVERIFY(!s->fps);
        QVERIFY(!s->duration);
        QCOMPARE(s->camera, std::optional<QString>("Pocket 6K"));
        // The day-first date is not understood, and that leaves the creation date absent without
        // failing the whole clip.
        QVERIFY(!s->created);
        // Silence is a known value, 0 channels, not an absent one.
        QCOMPARE(s->audioChannels, std::optional<int>(0));

        QVERIFY(!BRAW::metadata(m_dir.filePath("absent.braw")));
    }

    void datesParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("when");
        // The texts carry no time zone and are read as local time, so the expected values must use
        // the zone of the machine that runs the test.
        const QTimeZone zone = QTimeZone::systemTimeZone();
        QTest::newRow("colons with time") << "2024:05:01 14:03:22" << QDateTime(QDate(2024, 5, 1), QTime(14, 3, 22), zone);
        QTest::newRow("dashes with time") << "2024-05-01 14:03:22" << QDateTime(QDate(2024, 5, 1), QTime(14, 3, 22), zone);
        QTest::newRow("colons") << "2024:05:01" << QDateTime(QDate(2024, 5, 1), QTime(0, 0), zone);
        QTest::newRow("dashes") << "2024-05-01" << QDateTime(QDate(2024, 5, 1), QTime(0, 0), zone);
        // An invalid QDateTime in this column means that no date may come back. Guessing at
        // day-first dates would confuse day and month.
        QTest::newRow("day first") << "01/05/2024" << QDateTime();
        QTest::newRow("untrimmed") << " 2024-05-01" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }

    void datesParse()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, when);
        const std::optional<QDateTime> parsed = BRAW::parseDate(text);
        QCOMPARE(parsed.has_value(), when.isValid());
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), when.toMSecsSinceEpoch());
    }

    void thumbnailsShowAQuarterOfTheClip_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QSize>("clipSize");
        QTest::addColumn<QSize>("size");
        // A quarter of the way in is 100 / 4 = frame 25. Decoded at an eighth, 8192 by 4320 gives
        // 1024 by 540, which is then reduced to 480 wide: 540 * 480 / 1024 = 253.1, so 253.
        QTest::newRow("100 frames") << 100 << 25 << QSize(8192, 4320) << QSize(480, 253);
        // Integer division gives 3 / 4 = frame 0. An eighth of 1920 by 1080 is 240 by 135, already
        // under 480, and it is not enlarged.
        QTest::newRow("3 frames") << 3 << 0 << QSize(1920, 1080) << QSize(240, 135);
    }

    void thumbnailsShowAQuarterOfTheClip()
    {
        QFETCH(int, frames);
        QFETCH(int, shown);
        QFETCH(QSize, clipSize);
        QFETCH(QSize, size);
        const QString path = clip("thumb.braw", QJsonObject{{"width", clipSize.width()},
                                                            {"height", clipSize.height()},
                                                            {"frames", frames}});
        const QUuid id = QUuid::createUuid();
        // Nothing creates this folder beforehand, so thumbnail() has to do it on the first row and
        // accept it as it is on the second.
        const QString folder = m_dir.filePath("thumbs");
        resetFakeBrawJournal();
        const std::optional<QString> name = BRAW::thumbnail(path, id, folder);
        QVERIFY(name);
        QCOMPARE(*name, id.toString(QUuid::WithoutBraces).toUpper() + ".jpg");
        QImageReader reader(QDir(folder).filePath(*name));
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage image = reader.read();
        QCOMPARE(image.size(), size);
        // JPEG alters the colours that encode the frame number, so the journal has to tell which
        // frame was read and at what scale.
        QVERIFY(fakeBrawJournal().contains(QStringLiteral("read %1\nscale eith").arg(shown)));
        QVERIFY(!BRAW::thumbnail(m_dir.filePath("absent.braw"), id, folder));
    }

    void rawSourcesOpenByExtension()
    {
        const QString lower = clip("B001.braw", QJsonObject{{"width", 64}, {"height", 32}, {"fps", 0}, {"frames", 200}});
        // The upper-case extension must be recognised just like the lower-case one.
        const QString upper = clip("B002.BRAW", plainClip());
        const std::shared_ptr<RawSource> source = RawSource::open(lower);
        QVERIFY(source);
        QCOMPARE(source->frameCount, uint64_t(200));
        QCOMPARE(source->frameRate, 25.0); // no rate of its own
        QVERIFY(!source->usesGPU);
        // Of a 64 by 32 clip, still quality gives half, playback a quarter and thumbnail an
        // eighth. Index 500 is clamped to the last frame, 199.
        QCOMPARE(source->decode(500, RawSource::Quality::still).size(), QSize(32, 16));
        QCOMPARE(frameShown(source->decode(500, RawSource::Quality::still)), 199);
        QCOMPARE(source->decode(0, RawSource::Quality::playback).size(), QSize(16, 8));
        QCOMPARE(source->decode(0, RawSource::Quality::thumbnail).size(), QSize(8, 4));
        QVERIFY(RawSource::open(upper));
        QVERIFY(!RawSource::open(m_dir.filePath("absent.braw")));
        QVERIFY(!RawSource::open(m_dir.filePath("A001.r3d")));

        // Settings travel to the decoder as they are; absent ones stay NaN.
        resetFakeBrawJournal();
        RawSettings settings;
        settings.kelvin = 4300;
        settings.exposure = -1.0;
        QVERIFY(!source->decode(1, RawSource::Quality::still, settings).isNull());
        const QString journal = fakeBrawJournal();
        // ISO and tint are unset. Kelvin followed directly by exposure shows that no tint was sent
        // between them, and the decode right after shows that no ISO was.
        QVERIFY2(journal.contains("set wbkv u32 4300\nset expo f32 -1.000000\ndecode 1"), qPrintable(journal));
    }

    void playbackDecodesInOrderOnTheMainThread()
    {
        QJsonObject script = plainClip(200);
        // Frame 7 fails, which checks that a failed decode still calls back, in its turn, so a
        // caller waiting for it isn't left hanging.
        script["readErrors"] = QJsonArray{7};
        const auto playback = RawPlayback::open(clip("P001.braw", script));
        QVERIFY(playback);
        QList<int> order;
        QList<bool> onMain;
        QList<bool> same;
        QImage lastGraded, lastRaw;
        const auto done = [&](const QImage &graded, const QImage &raw) {
            // A null picture is recorded as -1, as it has no pixel to read a frame number from.
            order << (raw.isNull() ? -1 : frameShown(raw));
            onMain << (QThread::currentThread() == qApp->thread());
            // Equal cache keys mean the two images share the same data: without a look no second
            // picture is made.
            same << (graded.cacheKey() == raw.cacheKey());
            lastGraded = graded;
            lastRaw = raw;
        };
        playback->decode(3, RawSource::Quality::still, std::nullopt, std::nullopt, done);
        playback->decode(500, RawSource::Quality::playback, std::nullopt, std::nullopt, done);
        playback->decode(7, RawSource::Quality::still, std::nullopt, std::nullopt, done);
        // The callbacks arrive through the main thread's event loop. This macro keeps it running
        // while it waits, whereas a plain comparison would find the list still empty.
        QTRY_COMPARE(order.size(), 3);
        QCOMPARE(order, (QList<int>{3, 199, -1}));
        QCOMPARE(onMain, (QList<bool>{true, true, true}));
        // The third pair is null and says nothing about sharing, so it is tested apart, just
        // below.
        QCOMPARE(same.mid(0, 2), (QList<bool>{true, true}));
        QVERIFY(lastGraded.isNull() && lastRaw.isNull());

        // With a look the graded picture is a new one, of the same size.
        LUTCube cube;
        cube.dimension = 2;
        cube.name = "invert";
        // Two steps per colour make 2 * 2 * 2 = 8 entries, each of four 4-byte floats, so 16 bytes
        // per entry and 128 in all.
        cube.data.resize(8 * 16);
        float *e = reinterpret_cast<float *>(cube.data.data());
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r) {
                    // Red varies fastest, then green, then blue. For r = 1, g = 0, b = 1 the entry
                    // is 1 + 2 * (0 + 2 * 1) = 5, which starts at float 20. Swapping the order
                    // would mix up the channels.
                    float *p = e + 4 * (r + 2 * (g + 2 * b));
                    p[0] = 1.0f - r;
                    p[1] = 1.0f - g;
                    p[2] = 1.0f - b;
                    p[3] = 1;
                }
        // The list still holds the three earlier results, and the wait below counts from zero.
        order.clear();
        playback->decode(0, RawSource::Quality::still, std::nullopt, cube, done);
        QTRY_COMPARE(order.size(), 1);
        QCOMPARE(lastGraded.size(), lastRaw.size());
        // Inverting gives 255 - 200 = 55. The limit of 100 leaves room for rounding and still
        // excludes an untouched blue.
        QVERIFY(qBlue(lastGraded.pixel(0, 0)) < 100); // blue 200 inverted
    }

    void aDroppedPlaybackStillCompletesItsDecodes()
    {
        auto playback = RawPlayback::open(clip("P002.braw", plainClip()));
        QVERIFY(playback);
        // Counts completions that bring a picture, so a callback with a null image wouldn't
        // satisfy the test.
        int completions = 0;
        playback->decode(1, RawSource::Quality::still, std::nullopt, std::nullopt,
                         [&](const QImage &, const QImage &raw) { completions += raw.isNull() ? 0 : 1; });
        // The owner lets go right after asking, most likely before the answer is in. The pending
        // decode must keep what it needs alive until its callback has run.
        playback.reset();
        QTRY_COMPARE(completions, 1);
    }

    // ---- RED ----------------------------------------------------------------------

    void redIsNeverAvailable()
    {
        QCOMPARE(RED::extensions(), (QSet<QString>{"r3d", "nev"}));
        QVERIFY(!RED::isAvailable());
        QVERIFY(!R3DReader::isCompiledIn());
        QVERIFY(!R3DReader::libraryLocation());
        const QString path = m_dir.filePath("A001_C002.R3D");
        // The file exists, though empty, so the refusals below can't be put down to a missing
        // file.
        QFile(path).open(QIODevice::WriteOnly);
        QVERIFY(!RED::metadata(path));
        QVERIFY(!RED::thumbnail(path, QUuid::createUuid(), m_dir.path()));
        RawError error;
        QVERIFY(!R3DReader::open(path, &error));
        QCOMPARE(error.domain, QStringLiteral("R3D"));
        // The code stays 0, as no SDK was there to give one. Domain and message carry the
        // explanation.
        QCOMPARE(error.code, int64_t(0));
        QVERIFY(!error.message.isEmpty());
        QVERIFY(!RawSource::open(path));
        // The start-up probe says this build has no R3D SDK, in Linux terms.
        const QString line = DecoderProbe::redLine(DecoderProbe::readRed());
        QVERIFY2(!line.contains("dylib") && !line.contains(".sh"), qPrintable(line));
    }

    void redMetadataThroughAnAvailableReader()
    {
        RawClipInfo info;
        info.width = 8192;
        info.height = 4320;
        info.frameRate = 24;
        info.frameCount = 48;
        info.startTimecode = "02:00:00:00";
        info.cameraType = "V-RAPTOR";
        info.audioChannels = 4;
        info.isoList = {800, 1600};
        info.metadata = {{"compression_ratio", "8"},
                         {"camera_model", "RAPTOR model"},
                         {"camera_type", "replaced"},
                         {"kelvin", "5600"},
                         {"tint", "2"},
                         {"shutter_degrees", "180"},
                         {"lens_brand", "Cooke"},
                         {"lens_cooke_serial", "123"},
                         {"camera_acceleration_x", "0.1"},
                         {"camera_rotation_y", "2"},
                         {"lens_focal_length", "50"},
                         {"lens_aperture_label", "T2.8"},
                         {"reel_id", "A001"},
                         {"clip_id", "C002"},
                         {"camera_firmware_version", "1.5"},
                         {"gmt_date", "2024-05-02"}};
        // The opener replaces the real way of opening, so the path needs no file behind it and
        // serves for its extension alone. The lambda copies the info, so the later changes to it
        // don't reach this opener.
        const RED::Opener open = [info](const QString &) { return std::make_unique<FakeRedReader>(info); };
        const std::optional<ClipMetadata> m = RED::metadata("/card/A001_C002.R3D", open);
        QVERIFY(m);
        // The bare ratio "8" is completed to "8:1" for display.
        QCOMPARE(m->codec, std::optional<QString>("REDCODE RAW 8:1"));
        QCOMPARE(m->fps, std::optional<double>(24));
        QCOMPARE(m->duration, std::optional<double>(2));
        QCOMPARE(m->camera, std::optional<QString>("V-RAPTOR"));
        QCOMPARE(m->audioChannels, std::optional<int>(4));
        // The source's own "camera_type" gives way to "camera_model" here, while the camera field
        // above takes the name the reader reports.
        QCOMPARE(m->extra.value("camera_type"), QStringLiteral("RAPTOR model"));
        QCOMPARE(m->extra.value("white_balance_kelvin"), QStringLiteral("5600"));
        QCOMPARE(m->extra.value("white_balance_tint"), QStringLiteral("2"));
        QCOMPARE(m->extra.value("shutter_value"), QStringLiteral("180°"));
        // "lens_brand" serves as the lens when there is no "lens_name".
        QCOMPARE(m->extra.value("lens_type"), QStringLiteral("Cooke"));
        QCOMPARE(m->extra.value("focal_length"), QStringLiteral("50 mm"));
        QCOMPARE(m->extra.value("aperture"), QStringLiteral("T2.8"));
        QCOMPARE(m->extra.value("reel_name"), QStringLiteral("A001"));
        QCOMPARE(m->extra.value("clip_number"), QStringLiteral("C002"));
        QCOMPARE(m->extra.value("firmware_version"), QStringLiteral("1.5"));
        QCOMPARE(m->extra.value("iso_list"), QStringLiteral("800 1600"));
        QCOMPARE(m->extra.value("kelvin"), QStringLiteral("5600")); // source keys stay
        QVERIFY(!m->extra.contains("lens_cooke_serial"));
        QVERIFY(!m->extra.contains("camera_acceleration_x"));
        QVERIFY(!m->extra.contains("camera_rotation_y"));
        // With no "date_recorded" the GMT date is used. Once both are there, "date_recorded" wins,
        // as the second clip shows.
        QCOMPARE(m->created, BRAW::parseDate("2024-05-02"));

        // N-RAW whatever its ratio; lens_name before lens_brand.
        info.metadata.insert("lens_name", "Signature 35");
        info.metadata.insert("date_recorded", "2024:06:01");
        // A second opener is needed to see the two keys just added, as the first one keeps its own
        // copy.
        const RED::Opener open2 = [info](const QString &) { return std::make_unique<FakeRedReader>(info); };
        const std::optional<ClipMetadata> n = RED::metadata("/card/clip.nev", open2);
        QVERIFY(n);
        // The ratio "8" is still in the metadata, but the .nev extension decides the codec name
        // and the ratio is left out.
        QCOMPARE(n->codec, std::optional<QString>("Nikon N-RAW"));
        QCOMPARE(n->extra.value("lens_type"), QStringLiteral("Signature 35"));
        QCOMPARE(n->created, BRAW::parseDate("2024:06:01"));

        const QString folder = m_dir.filePath("redthumbs");
        const std::optional<QString> thumb = RED::thumbnail("/card/A001_C002.R3D", QUuid::createUuid(), folder, open);
        QVERIFY(thumb);
        // 800 by 400 reduced to 480 wide keeps its proportions: 400 * 480 / 800 = 240.
        QCOMPARE(QImageReader(QDir(folder).filePath(*thumb)).read().size(), QSize(480, 240));
        // An opener that returns no reader must lead to no metadata, not to a null pointer being
        // used.
        QVERIFY(!RED::metadata("/card/x.r3d", [](const QString &) { return std::unique_ptr<RawClipReader>(); }));
    }
};

// The class with Q_OBJECT is declared in a source file, so its generated meta-object code has to
// be included at the end, after the class it refers to.
RAVESK_TEST_MAIN(BrawTest)
#include "tst_braw.moc"
