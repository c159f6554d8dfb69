/*
 * Checks the colour arithmetic of CDL and primaries grades, the white balance alone, and the short
 * text that describes a look. The tables hold an input colour and a result worked out from the
 * formula, and compareColour checks them channel by channel within a tolerance. Both apply
 * functions are expected to return values from 0 to 1, whereas whiteBalance must let values
 * outside that range through. The numbers fix the order of operations as well as the constants, so
 * a change to either shows up here.
 */
#include "TestMain.h"

#include "media/ColourMath.h"

#include <QtTest>

using namespace ravesk;

Q_DECLARE_METATYPE(ravesk::CDL)
Q_DECLARE_METATYPE(ravesk::Primaries)
Q_DECLARE_METATYPE(ravesk::Colour)
Q_DECLARE_METATYPE(ravesk::Look)

namespace {

// Takes every field, so that the rows do not lean on the defaults of CDL.
CDL cdlWith(std::array<double, 3> slope, std::array<double, 3> offset, std::array<double, 3> power, double sat)
{
    CDL cdl;
    cdl.slope = slope;
    cdl.offset = offset;
    cdl.power = power;
    cdl.saturation = sat;
    return cdl;
}

Colour grey(double v)
{
    return {v, v, v};
}

// QFAIL returns from this helper only, so the calling test carries on after a failure is recorded.
// The first channel that is off is the one reported.
void compareColour(const Colour &actual, const Colour &expected, double tolerance = 1e-9)
{
    for (int c = 0; c < 3; ++c) {
        if (std::abs(actual[c] - expected[c]) > tolerance)
            QFAIL(qPrintable(QStringLiteral("channel %1: %2, expected %3")
                                 .arg(c)
                                 .arg(actual[c], 0, 'g', 12)
                                 .arg(expected[c], 0, 'g', 12)));
    }
}

} // namespace

class TestColourMath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cdl_data()
    {
        QTest::addColumn<CDL>("cdl");
        QTest::addColumn<Colour>("input");
        QTest::addColumn<Colour>("expected");

        QTest::newRow("identity clamps") << CDL{} << Colour{1.2, -0.1, 0.5} << Colour{1, 0, 0.5};
        // Slope, then offset, then power: 0.5 × 1.2 + 0.05 = 0.65, raised to 0.9.
        QTest::newRow("slope offset power on grey")
            << cdlWith({1.2, 1.2, 1.2}, {0.05, 0.05, 0.05}, {0.9, 0.9, 0.9}, 1) << grey(0.5)
            << grey(std::pow(0.65, 0.9));
        // The luma is 0.2126 × 0.6 + 0.7152 × 0.4 + 0.0722 × 0.2 = 0.42808, and each channel moves
        // halfway to it: red becomes 0.42808 + 0.5 × 0.17192 = 0.51404.
        QTest::newRow("saturation 0.5") << cdlWith({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 0.5) << Colour{0.6, 0.4, 0.2}
                                        << Colour{0.51404, 0.41404, 0.31404};
        // The negative sum is clamped before the power: never a NaN.
        QTest::newRow("negative before fractional power")
            << cdlWith({1, 1, 1}, {-0.2, -0.2, -0.2}, {0.5, 0.5, 0.5}, 1) << grey(0.1) << grey(0);
        QTest::newRow("saturation 0 gives luma")
            << cdlWith({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 0) << Colour{0.6, 0.4, 0.2} << grey(0.42808);
        // Each channel has its own slope, offset and power.
        QTest::newRow("per channel") << cdlWith({2, 1, 0.5}, {0, 0.1, 0}, {1, 2, 1}, 1) << grey(0.4)
                                     << Colour{0.8, 0.25, 0.2};
        // The luma is 0.27008, so red reaches about 2.16 and the others about -0.24 before the
        // clamp.
        QTest::newRow("high saturation clamps") << cdlWith({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 3)
                                                << Colour{0.9, 0.1, 0.1} << Colour{1, 0, 0};
    }

    void cdl()
    {
        QFETCH(CDL, cdl);
        QFETCH(Colour, input);
        QFETCH(Colour, expected);
        compareColour(apply(cdl, input), expected, 1e-6);
    }

    void whiteBalance_data()
    {
        QTest::addColumn<double>("temp");
        QTest::addColumn<double>("tint");
        QTest::addColumn<Colour>("input");
        QTest::addColumn<Colour>("expected");

        QTest::newRow("neutral keeps out-of-range input") << 0.0 << 0.0 << Colour{1.7, -0.3, 0.5}
                                                          << Colour{1.7, -0.3, 0.5};
        // At temp 2000 red gains an eighth and blue loses one; at tint 50 green loses a tenth: 0.5
        // × 1.125, 0.5 × 0.9 and 0.5 × 0.875.
        QTest::newRow("temp 2000 tint 50") << 2000.0 << 50.0 << grey(0.5) << Colour{0.5625, 0.45, 0.4375};
        QTest::newRow("temp 4000") << 4000.0 << 0.0 << grey(1) << Colour{1.25, 1, 0.75};
        QTest::newRow("tint 100") << 0.0 << 100.0 << grey(1) << Colour{1, 0.8, 1};
        QTest::newRow("not clamped") << 4000.0 << 0.0 << grey(2) << Colour{2.5, 2, 1.5};
    }

    void whiteBalance()
    {
        QFETCH(double, temp);
        QFETCH(double, tint);
        QFETCH(Colour, input);
        QFETCH(Colour, expected);
        Primaries p;
        p.temp = temp;
        p.tint = tint;
        // The qualifier is needed: inside the class, the plain name finds this test function
        // instead of the one under test.
        const auto out = ravesk::whiteBalance(p, {input.red, input.green, input.blue});
        compareColour({out[0], out[1], out[2]}, expected);
    }

    void primaries_data()
    {
        QTest::addColumn<Primaries>("primaries");
        QTest::addColumn<Colour>("input");
        QTest::addColumn<Colour>("expected");

        // Rows start again from this value so that settings do not pile up. In lift, gamma and
        // gain the master comes first, then red, green and blue.
        const Primaries neutral = Primaries::identity();
        QTest::newRow("identity clamps") << neutral << Colour{1.3, -0.2, 0.4} << Colour{1, 0, 0.4};

        Primaries p = neutral;
        p.temp = 2000;
        p.tint = 50;
        QTest::newRow("white balance first") << p << grey(0.5) << Colour{0.5625, 0.45, 0.4375};

        p = neutral;
        p.gamma = {0, 0.5, 0, 0};
        QTest::newRow("red gamma 0.5") << p << grey(0.25) << Colour{0.5, 0.25, 0.25};

        p = neutral;
        p.lift = {0.1, 0, 0, 0};
        p.gain = {1.2, 1, 1, 1};
        p.lumMix = 50;
        // lumMix 50 halves the masters' effect, to a lift of 0.05 and a gain of 1.1: (0.05 + 0.95
        // × 0.5) × 1.1 = 0.5775.
        QTest::newRow("master lift and gain at lumMix 50") << p << grey(0.5) << grey(0.5775);

        p = neutral;
        p.lift = {0.3, 0, 0, 0};
        p.gamma = {0.7, 0, 0, 0};
        p.gain = {2, 1, 1, 1};
        p.lumMix = 0;
        QTest::newRow("lumMix 0 ignores masters") << p << Colour{0.2, 0.5, 0.7} << Colour{0.2, 0.5, 0.7};

        p = neutral;
        p.lift = {0, 0, 0, -0.5};
        // Lift leaves white in place and moves black: blue gives -0.5 + 1.5 × 0.1 = -0.35, hence
        // 0.
        QTest::newRow("negative after lift becomes 0") << p << Colour{0.5, 0.5, 0.1} << Colour{0.5, 0.5, 0};

        p = neutral;
        p.contrast = 1.5;
        // The numbers imply a default pivot of 0.435: (0.2 - 0.435) × 1.5 + 0.435 = 0.0825.
        QTest::newRow("contrast about the pivot") << p << Colour{0.2, 0.5, 0.8} << Colour{0.0825, 0.5325, 0.9825};

        p = neutral;
        p.shadows = 40;
        // The lift fades towards white with the square of the distance: 0.8² × 0.4 × 0.25 = 0.064
        // is added.
        QTest::newRow("shadows 40") << p << grey(0.2) << grey(0.264);

        p = neutral;
        p.highlights = 100;
        QTest::newRow("highlights 100") << p << grey(0.6) << grey(0.6 + 0.36 * 0.25);

        p = neutral;
        p.hue = 100;
        // Hue is neutral at 50, so 100 is half a turn about the grey axis. It mirrors each channel
        // about the mean, 0.4, which swaps red and blue here.
        QTest::newRow("hue half turn") << p << Colour{0.6, 0.4, 0.2} << Colour{0.2, 0.4, 0.6};
        p.hue = 0;
        QTest::newRow("hue 0 is the same half turn") << p << Colour{0.6, 0.4, 0.2} << Colour{0.2, 0.4, 0.6};

        p = neutral;
        p.saturation = 0;
        QTest::newRow("saturation 0 gives luma") << p << Colour{0.6, 0.4, 0.2} << grey(0.42808);

        // Black has no saturation, so the whole boost applies; grey stays grey.
        p = neutral;
        p.saturation = 100;
        p.colorBoost = 50;
        QTest::newRow("boost on grey") << p << grey(0.3) << grey(0.3);
        // (0.6, 0.4, 0.2): S = 2/3, f = 2 × (1 + 0.5 / 3).
        const double f = 2 * (1 + 0.5 / 3);
        // Here S is (0.6 - 0.2) / 0.6, and the boost weakens as S grows. Blue comes to about
        // -0.104, which the test function clamps before comparing.
        QTest::newRow("boost on a colour") << p << Colour{0.6, 0.4, 0.2}
                                           << Colour{0.42808 + f * (0.6 - 0.42808), 0.42808 + f * (0.4 - 0.42808),
                                                     0.42808 + f * (0.2 - 0.42808)};
    }

    void primaries()
    {
        QFETCH(Primaries, primaries);
        QFETCH(Colour, input);
        QFETCH(Colour, expected);
        Colour clampedExpected = expected;
        // The table may hold the plain result of the formula, below 0 or above 1, while apply
        // returns it clamped.
        for (int c = 0; c < 3; ++c)
            clampedExpected[c] = std::clamp(expected[c], 0.0, 1.0);
        compareColour(apply(primaries, input), clampedExpected, 1e-9);
    }

    void hueRotationKeepsGreyAndLuma()
    {
        Primaries p = Primaries::identity();
        p.hue = 50;
        // A tolerance of 0 asks for exactly the same values at the neutral hue; the turned greys
        // below are allowed rounding errors.
        compareColour(apply(p, Colour{0.6, 0.4, 0.2}), Colour{0.6, 0.4, 0.2}, 0);
        for (double hue : {0.0, 17.0, 33.0, 80.0}) {
            p.hue = hue;
            compareColour(apply(p, grey(0.37)), grey(0.37), 1e-12);
        }
    }

    void summary_data()
    {
        QTest::addColumn<Look>("look");
        QTest::addColumn<QString>("expected");

        // This look is changed from row to row and keeps earlier settings; each row stores a copy,
        // so later changes do not reach it.
        Look look;
        QTest::newRow("neutral") << look << QStringLiteral("Neutre");

        look.lutPath = QStringLiteral("/luts/show.cube");
        QTest::newRow("LUT only") << look << QStringLiteral("LUT show");
        look.lutPath = QStringLiteral("/luts/noextension");
        QTest::newRow("LUT without extension") << look << QStringLiteral("LUT noextension");
        look.lutPath = QStringLiteral("/luts/day.v2.cube");
        QTest::newRow("last extension only") << look << QStringLiteral("LUT day.v2");

        look.cdl.saturation = 0.9;
        look.lutPath = QStringLiteral("/luts/show.cube");
        QTest::newRow("CDL and LUT") << look << QStringLiteral("CDL + LUT show");

        look.primaries.midDetail = 10;
        QTest::newRow("all three") << look << QStringLiteral("CDL + primaires + LUT show");

        Look primariesOnly;
        // With neutral contrast the pivot does not alter the picture, yet it differs from the
        // identity and is enough for the primaries to be named.
        primariesOnly.primaries.pivot = 0.5;
        QTest::newRow("primaries only") << primariesOnly << QStringLiteral("primaires");
    }

    void summary()
    {
        QFETCH(Look, look);
        QFETCH(QString, expected);
        QCOMPARE(ravesk::summary(look), expected);
    }
};

RAVESK_TEST_MAIN(TestColourMath)
#include "tst_colour_math.moc"
