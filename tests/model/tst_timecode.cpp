/*
 * Checks the conversions between timecode text, frame counts and seconds. frames() and string()
 * are tested on whole counts, at() on a start plus an offset in seconds, and duration() on a
 * length alone. The rows pass rates such as 23.976 where real frames last 1001/24000 s but the
 * text counts 24 frames to a second. One more test walks through a long clip and uses string() as
 * the reference for at().
 */
#include "TestMain.h"

#include "model/Timecode.h"

#include <limits>

using namespace ravesk;

namespace {
// Stands for an empty optional in the expected column; no row expects it as a real count.
constexpr qint64 none = std::numeric_limits<qint64>::min();
}

class TestTimecode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fps");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("one hour") << "01:00:00:00" << 25 << qint64(90000);
        QTest::newRow("rate zero") << "01:00:00:00" << 0 << none;
        // 3723 seconds at 25 plus 4 frames make 93079. The semicolon only separates; no frame
        // numbers are skipped.
        QTest::newRow("drop-frame separator") << "01:02:03;04" << 25 << qint64((3600 + 120 + 3) * 25 + 4);
        QTest::newRow("semicolons everywhere") << "01;02;03;04" << 25 << qint64((3600 + 120 + 3) * 25 + 4);
        QTest::newRow("three numbers") << "10:00:00" << 25 << none;
        QTest::newRow("five numbers") << "10:00:00:00:00" << 25 << none;
        // Five pieces, of which "aa" is dropped; the four left read as 10 hours, or 900000 frames.
        QTest::newRow("unreadable piece dropped") << "10:aa:00:00:00" << 25 << qint64(36000 * 25);
        QTest::newRow("fields not range-limited") << "00:00:75:40" << 25 << qint64(75 * 25 + 40);
        // One second less five frames: 25 - 5 = 20.
        QTest::newRow("signs read") << "+00:00:01:-5" << 25 << qint64(20);
        // The piece " 00" does not count as a number, which leaves three where four are needed.
        QTest::newRow("blanks are not numbers") << "01: 00:00:00" << 25 << none;
        QTest::newRow("empty") << "" << 25 << none;
        // The hours fit in 64 bits here, but multiplied by 3600 and 25 they do not. In the next
        // row the piece itself is already too large.
        QTest::newRow("overflowing count") << "9999999999999999:00:00:00" << 25 << none;
        QTest::newRow("overflowing piece") << "99999999999999999999:00:00:00" << 25 << none;
    }

    void frames()
    {
        QFETCH(QString, text);
        QFETCH(int, fps);
        QFETCH(qint64, expected);
        const std::optional<qint64> got = Timecode::frames(text, fps);
        QCOMPARE(got.value_or(none), expected);
    }

    void string_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one second") << qint64(25) << 25 << "00:00:01:00";
        QTest::newRow("negative") << qint64(-10) << 25 << "00:00:00:00";
        // 2250000 frames are 25 hours, and the hours start again after 24.
        QTest::newRow("25 hours wrap") << qint64(25 * 3600 * 25) << 25 << "01:00:00:00";
        QTest::newRow("rate zero") << qint64(10) << 0 << "--:--:--:--";
        QTest::newRow("last frame of a second") << qint64(23) << 24 << "00:00:00:23";
        QTest::newRow("largest count") << std::numeric_limits<qint64>::max() << 25 << "";
    }

    void string()
    {
        QFETCH(qint64, frames);
        QFETCH(int, fps);
        QFETCH(QString, expected);
        const QString got = Timecode::string(frames, fps);
        // An empty expectation asks only for the length: four two-digit fields and three
        // separators make 11, so the hours must have wrapped.
        if (expected.isEmpty())
            QCOMPARE(got.size(), 11); // still four two-digit-or-more fields, no crash
        else
            QCOMPARE(got, expected);
    }

    void at_data()
    {
        QTest::addColumn<QString>("start"); // "-" for none
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("fps");    // 0 for none
        QTest::addColumn<QString>("expected");
        // 1.99 s at 25 is 49.75 frames, floored to 49: one second and 24 frames.
        QTest::newRow("floored, default rate") << "01:00:00:00" << 1.99 << 0.0 << "01:00:01:24";
        QTest::newRow("rate below 2 counts at 1") << "00:00:00:00" << 3.7 << 0.4 << "00:00:03:00";
        QTest::newRow("unreadable start") << "n/a" << 2.0 << 25.0 << "00:00:02:00";
        QTest::newRow("no start") << "-" << 0.5 << 25.0 << "00:00:00:12";
        // The frame on screen at 29/25 s is frame 29, although 29.0/25*25
        // lands just below 29 in binary.
        QTest::newRow("frame 29 at 25") << "00:00:00:00" << 29.0 / 25.0 << 25.0 << "00:00:01:04";
        QTest::newRow("every frame at 25") << "10:00:00:00" << 1234.0 / 25.0 << 25.0 << "10:00:49:09";
        // At 23.976 frames last 1001/24000 s: frame 1000 starts at 41.708 s.
        // Counting seconds at 24 fps would read frame 1001.
        QTest::newRow("23.976 no drift") << "00:00:00:00" << 1000 * 1001.0 / 24000.0 << 23.976 << "00:00:41:16";
        // Two seconds hold 47.95 real frames, so frame 47 is on screen, written 01:23 at 24 to the
        // second.
        QTest::newRow("23.976 written at 24") << "01:00:00:00" << 2.0 << 23.976 << "01:00:01:23";
        QTest::newRow("true NTSC rate given") << "00:00:00:00" << 1000 * 1001.0 / 24000.0 << 24000.0 / 1001.0
                                               << "00:00:41:16";
        QTest::newRow("29.97 written at 30") << "00:00:00:00" << 100 * 1001.0 / 30000.0 << 29.97 << "00:00:03:10";
        // 0.0399 s is 0.9975 of a frame. Whatever lets frame 29 read correctly above must not be
        // wide enough to round this one up.
        QTest::newRow("just before a frame") << "00:00:00:00" << 0.0399 << 25.0 << "00:00:00:00";
        QTest::newRow("infinite seconds") << "01:00:00:00" << std::numeric_limits<double>::infinity() << 25.0
                                          << "01:00:00:00";
        QTest::newRow("not a number") << "01:00:00:00" << std::numeric_limits<double>::quiet_NaN() << 25.0
                                      << "01:00:00:00";
    }

    void at()
    {
        QFETCH(QString, start);
        QFETCH(double, seconds);
        QFETCH(double, fps);
        QFETCH(QString, expected);
        // The columns hold plain types, so "-" and 0 are turned into empty optionals here.
        QCOMPARE(Timecode::at(start == QLatin1String("-") ? std::nullopt : std::optional(start), seconds,
                              fps == 0 ? std::nullopt : std::optional(fps)),
                 expected);
    }

    void atFollowsEveryFrameOfAClip_data()
    {
        // fps is the rounded rate handed to at(); num/den is the exact rate that gives each frame
        // its start time.
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("den");
        QTest::newRow("25") << 25.0 << 25 << 1;
        QTest::newRow("24") << 24.0 << 24 << 1;
        QTest::newRow("23.976") << 23.976 << 24000 << 1001;
        QTest::newRow("29.97") << 29.97 << 30000 << 1001;
        QTest::newRow("50") << 50.0 << 50 << 1;
    }

    // The instant each frame starts must read as that frame, for a long take.
    void atFollowsEveryFrameOfAClip()
    {
        QFETCH(double, fps);
        QFETCH(int, num);
        QFETCH(int, den);
        const int whole = int(std::round(fps));
        // 7 shares no factor with 24, 25, 30 or 50, so the steps still reach every value of the
        // frames field. 200000 frames at 25 last over two hours.
        for (qint64 n = 0; n < 200000; n += 7) {
            const double t = double(n) * den / num;
            const QString got = Timecode::at(QStringLiteral("00:00:00:00"), t, fps);
            const QString want = Timecode::string(n, whole);
            if (got != want)
                QFAIL(qPrintable(QStringLiteral("frame %1: %2 instead of %3").arg(n).arg(got, want)));
        }
    }

    void duration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("fps"); // 0 for none
        QTest::addColumn<QString>("expected");
        // 49.75 frames round to 50, giving two full seconds, where at() floors the same figure to
        // 49.
        QTest::newRow("rounded to nearest") << 1.99 << 25.0 << "00:00:02:00";
        QTest::newRow("default rate") << 10.0 << 0.0 << "00:00:10:00";
        QTest::newRow("23.976 at 24") << 1.0 << 23.976 << "00:00:01:00";
        QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << 25.0 << "—";
        // Finite, yet far beyond a 64-bit frame count: it reads as zero, not as the dash kept for
        // infinite or absent lengths.
        QTest::newRow("huge") << 1e300 << 25.0 << "00:00:00:00";
    }

    void duration()
    {
        QFETCH(double, seconds);
        QFETCH(double, fps);
        QFETCH(QString, expected);
        QCOMPARE(Timecode::duration(seconds, fps == 0 ? std::nullopt : std::optional(fps)), expected);
    }

    void durationOfNothing() { QCOMPARE(Timecode::duration(std::nullopt, 25.0), QStringLiteral("—")); }
};

RAVESK_TEST_MAIN(TestTimecode)
#include "tst_timecode.moc"
