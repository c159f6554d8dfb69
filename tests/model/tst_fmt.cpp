/*
 * Checks the French texts that Fmt makes from dates, durations, numbers and speeds, by comparing
 * whole strings. Where a _data() slot fills a table, the slot of the same name runs once for each
 * of its rows. Durations and speeds that are negative or not finite are in the tables too, since
 * they must give a placeholder rather than a figure. The first test changes the locale of the
 * whole process and sets it to French again before the others run.
 */
#include "TestMain.h"

#include "model/Fmt.h"

#include <QTimeZone>

#include <limits>

using namespace ravesk;

namespace {
const double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();
} // namespace

class TestFmt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frenchEvenWhenTheProcessIsNot()
    {
        // With the C locale as default, code that relied on it would write 1234.5 with a point;
        // the comma shows that Fmt uses a locale of its own.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(Fmt::fr().name(), QStringLiteral("fr_FR"));
        QCOMPARE(Fmt::number(1234.5, 2), QStringLiteral("1234,5"));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }

    void dates_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("isoDay");
        QTest::addColumn<QString>("longDate");
        QTest::addColumn<QString>("shortDay");
        // Station zone is Europe/Paris: 23:30Z on 4 March is already the 5th there.
        QTest::newRow("utc late evening")
            << QDateTime(QDate(2025, 3, 4), QTime(23, 30, 5), QTimeZone::utc()) << "00:30" << "00:30:05"
            << "2025-03-05" << "mercredi 5 mars 2025" << "mercredi 5 mars";
        // Paris is two hours ahead of UTC in August and one in early March, so 07:05:09 becomes
        // 09:05:09; a fixed offset would fail one of the two rows.
        QTest::newRow("summer")
            << QDateTime(QDate(2025, 8, 15), QTime(7, 5, 9), QTimeZone::utc()) << "09:05" << "09:05:09"
            << "2025-08-15" << "vendredi 15 août 2025" << "vendredi 15 août";
    }

    void dates()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, time);
        QFETCH(QString, clock);
        QFETCH(QString, isoDay);
        QFETCH(QString, longDate);
        QFETCH(QString, shortDay);
        QCOMPARE(Fmt::time(date), time);
        QCOMPARE(Fmt::clock(date), clock);
        QCOMPARE(Fmt::isoDay(date), isoDay);
        QCOMPARE(Fmt::longDate(date), longDate);
        QCOMPARE(Fmt::shortDay(date), shortDay);
    }

    void missingTimeIsADash()
    {
        QCOMPARE(Fmt::time(std::nullopt), QStringLiteral("—"));
        QCOMPARE(Fmt::time(QDateTime()), QStringLiteral("—"));
    }

    void hms_data()
    {
        QTest::addColumn<double>("seconds");
        // An optional value is split in two columns; a row with present false makes hms() pass
        // nullopt, and its seconds are ignored.
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("expected");
        // Rounding comes before the split into fields: 3599.6 becomes 3600, then 01:00:00.
        // Rounding the seconds field alone would give 00:59:60.
        QTest::newRow("rounds up into the hour") << 3599.6 << true << "01:00:00";
        QTest::newRow("hours not wrapped") << 25 * 3600.0 + 61 << true << "25:01:01";
        QTest::newRow("half rounds away from zero") << 0.5 << true << "00:00:01";
        QTest::newRow("three-digit hours") << 100 * 3600.0 << true << "100:00:00";
        QTest::newRow("negative") << -1.0 << true << "--:--:--";
        QTest::newRow("infinite") << infinity << true << "--:--:--";
        QTest::newRow("not a number") << notANumber << true << "--:--:--";
        QTest::newRow("absent") << 0.0 << false << "--:--:--";
    }

    void hms()
    {
        QFETCH(double, seconds);
        QFETCH(bool, present);
        QFETCH(QString, expected);
        QCOMPARE(Fmt::hms(present ? std::optional(seconds) : std::nullopt), expected);
    }

    // A measured duration under a second is said so, never 00:00:00.
    void elapsed()
    {
        // The two no-break spaces keep the text on one line.
        const QString underASecond = QStringLiteral("<\u00A01\u00A0s");
        QCOMPARE(Fmt::elapsed(0.0), underASecond);
        QCOMPARE(Fmt::elapsed(0.4), underASecond);
        // The limit of one second is tested on the raw value, before rounding; hms() would turn
        // 0.999 into 00:00:01.
        QCOMPARE(Fmt::elapsed(0.999), underASecond);
        QCOMPARE(Fmt::elapsed(1.0), QStringLiteral("00:00:01"));
        QCOMPARE(Fmt::elapsed(65.2), QStringLiteral("00:01:05"));
        QCOMPARE(Fmt::elapsed(std::nullopt), QStringLiteral("--:--:--"));
        QCOMPARE(Fmt::elapsed(-0.5), QStringLiteral("--:--:--"));
    }

    void number_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma, no grouping") << 12345.678 << 2 << "12345,68";
        QTest::newRow("trailing zeros dropped") << 2.5 << 3 << "2,5";
        QTest::newRow("whole") << 3.0 << 2 << "3";
        QTest::newRow("no digits") << 2.6 << 0 << "3";
        QTest::newRow("negative") << -1.34 << 1 << "-1,3";
    }

    void number()
    {
        QFETCH(double, value);
        QFETCH(int, digits);
        QFETCH(QString, expected);
        QCOMPARE(Fmt::number(value, digits), expected);
    }

    void speed_data()
    {
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << "—";
        QTest::newRow("negative") << -5.0 << "—";
        QTest::newRow("infinite") << infinity << "—";
        QTest::newRow("notANumber") << notANumber << "—";
        // The fraction of a byte is cut, not rounded: 512.9 gives 512.
        QTest::newRow("bytes") << 512.9 << "512 octets/s";
        QTest::newRow("kilobytes") << 340000.0 << "340 Ko/s";
        // Units go up by 1000, not 1024: 123456789 / 1000000 is 123.456789, shown as 123,5 with
        // one decimal, while gigabytes get two.
        QTest::newRow("megabytes") << 123456789.0 << "123,5 Mo/s";
        QTest::newRow("gigabytes") << 1.234e9 << "1,23 Go/s";
    }

    void speed()
    {
        QFETCH(double, bytesPerSecond);
        QFETCH(QString, expected);
        QCOMPARE(Fmt::speed(bytesPerSecond), expected);
    }
};

RAVESK_TEST_MAIN(TestFmt)
#include "tst_fmt.moc"
