/*
 * Grades synthetic pixels through a baked cube and compares them with a slow reference,
 * LookBaker::sample in double precision on the same cube. The raw-buffer test covers layouts and
 * strides, while the QImage tests cover formats, alpha, threading and the midDetail mask. Colour
 * tests use a strong grade; mask tests use an identity cube, so that whatever change remains comes
 * from the mask. Random input has fixed seeds, so a failure comes back identically on the next
 * run.
 */
#include "TestMain.h"

#include "media/LUTApplier.h"
#include "media/LookBaker.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <thread>
#include <vector>

using namespace ravesk;

// Lets a PixelLayout travel through the QVariant-based columns of addColumn and QFETCH. It has to
// stay at global scope, because the macro specialises a Qt template.
Q_DECLARE_METATYPE(ravesk::PixelLayout)

namespace {

// A look that moves every channel differently, so a swapped channel or a
// wrong lattice stride shows.
LUTCube gradedCube()
{
    CDL cdl;
    cdl.slope = {1.15, 0.9, 1.05};
    cdl.offset = {0.02, -0.01, 0.03};
    cdl.power = {0.9, 1.1, 1.0};
    cdl.saturation = 0.8;
    Primaries p = Primaries::identity();
    p.temp = 800;
    p.contrast = 1.15;
    p.hue = 55;
    return LookBaker::bake(cdl, p, std::nullopt, QStringLiteral("Test"), 33);
}

LUTCube identityCube()
{
    return LookBaker::bake(CDL{}, Primaries::identity(), std::nullopt, QStringLiteral("Identité"), 33);
}

// Inputs are code values from 0 to maxValue, and channel is 0, 1 or 2 for red, green, blue
// whatever the memory order. The clamp is needed because a grade can push a colour outside 0 to 1,
// which an integer pixel cannot hold. A sampled 0.5 gives 127.5 at 8 bits, which lround takes to
// 128.
int expectedValue(const LUTCube &cube, double r, double g, double b, int channel, double maxValue)
{
    const Colour out = LookBaker::sample(cube, r / maxValue, g / maxValue, b / maxValue);
    return int(std::lround(std::clamp(out[channel], 0.0, 1.0) * maxValue));
}

// Φ(x) written with erfc: at x = 0 it gives 0.5, and it tends to 1 as x grows.
double normalCdf(double x)
{
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

} // namespace

// Qt Test runs each private slot as a test. A slot with a _data twin runs once per row of it, and
// QFETCH reads the row by column name, so the names and types on both sides must agree.
class TestLUTApply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gradesEveryLayout_data()
    {
        QTest::addColumn<PixelLayout>("layout");
        QTest::newRow("rgba8") << PixelLayout::rgba8;
        QTest::newRow("bgra8") << PixelLayout::bgra8;
        QTest::newRow("argb8") << PixelLayout::argb8;
        QTest::newRow("rgb8") << PixelLayout::rgb8;
        QTest::newRow("bgr8") << PixelLayout::bgr8;
        QTest::newRow("rgba16") << PixelLayout::rgba16;
        QTest::newRow("rgb16") << PixelLayout::rgb16;
    }

    // Every pixel matches the double-precision sampling of the cube within
    // one code value; alpha and the padding past each row stay untouched.
    void gradesEveryLayout()
    {
        QFETCH(PixelLayout, layout);
        const PixelLayoutInfo info = layoutInfo(layout);
        // Neither size is round: 97 pixels leave a remainder for any even-sized group, and 31 rows
        // do not divide evenly by 3.
        const int width = 97, height = 31;
        const qsizetype rowBytes = qsizetype(width) * info.components * info.bytesPerComponent;
        // For rgb8 a row holds 97 × 3 = 291 bytes and the stride is 315. The 24 extra bytes are an
        // even number, so 16-bit components stay on even offsets in every row.
        const qsizetype stride = rowBytes + 24;
        QByteArray frame(stride * height, Qt::Uninitialized);
        QRandomGenerator random(42);
        // The padding gets random bytes too, so a stray write there is very likely to show.
        for (char &byte : frame)
            byte = char(random.bounded(256));
        // Make sure the extremes are there.
        std::memset(frame.data(), 0, size_t(info.components * info.bytesPerComponent));
        std::memset(frame.data() + stride, 0xff, size_t(info.components * info.bytesPerComponent));
        // The copy shares its bytes until the next non-const data() call detaches frame. Taking
        // the pointer for apply() after this line is what keeps original unmodified.
        const QByteArray original = frame;

        const LUTCube cube = gradedCube();
        LUTApplier(cube, 3).apply(reinterpret_cast<uchar *>(frame.data()), width, height, stride, layout);

        const double maxValue = info.bytesPerComponent == 1 ? 255 : 65535;
        // Here c is a position in memory, not a colour channel. The 16-bit value is read through
        // memcpy, in host byte order, so the char buffer is never accessed through a quint16
        // pointer.
        const auto component = [&](const QByteArray &bytes, int x, int y, int c) -> int {
            const char *p = bytes.constData() + y * stride + (qsizetype(x) * info.components + c) * info.bytesPerComponent;
            if (info.bytesPerComponent == 1)
                return quint8(*p);
            quint16 v;
            std::memcpy(&v, p, 2);
            return v;
        };
        // Three steps of 65535 are still far finer than one step of 255.
        const int tolerance = info.bytesPerComponent == 1 ? 1 : 3;
        const int channels[3] = {info.red, info.green, info.blue};
        for (int y = 0; y < height; ++y) {
            QCOMPARE(frame.mid(y * stride + rowBytes, stride - rowBytes), original.mid(y * stride + rowBytes, stride - rowBytes));
            for (int x = 0; x < width; ++x) {
                const double r = component(original, x, y, info.red);
                const double g = component(original, x, y, info.green);
                const double b = component(original, x, y, info.blue);
                for (int c = 0; c < 3; ++c) {
                    const int expected = expectedValue(cube, r, g, b, c, maxValue);
                    const int actual = component(frame, x, y, channels[c]);
                    if (std::abs(actual - expected) > tolerance)
                        QFAIL(qPrintable(QStringLiteral("(%1, %2) channel %3: %4, expected %5")
                                             .arg(x).arg(y).arg(c).arg(actual).arg(expected)));
                }
                if (info.components == 4) {
                    // The four positions 0, 1, 2 and 3 add up to 6, so taking away the three
                    // colours leaves alpha: with colours at 1, 2 and 3 it is 0.
                    const int alpha = 6 - info.red - info.green - info.blue;
                    QCOMPARE(component(frame, x, y, alpha), component(original, x, y, alpha));
                }
            }
        }
    }

    void sameResultOnAnyNumberOfThreads()
    {
        QImage image(1920, 1080, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = random.generate();
        }
        LUTCube cube = gradedCube();
        // With the mask on, a pixel depends on its neighbours, including rows that another thread
        // may handle, so a seam between threads would show.
        cube.midDetail = 30;
        const QImage one = LUTApplier(cube, 1).applied(image);
        const QImage four = LUTApplier(cube, 4).applied(image);
        // Without this, an applier that did nothing would pass, since both results would equal the
        // input.
        QVERIFY(one != image);
        QCOMPARE(four, one);
    }

    // One applier serves several threads at once (player and proxy writer).
    void sharedBetweenThreads()
    {
        QImage image(640, 360, QImage::Format_RGBA8888);
        QRandomGenerator random(3);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, random.generate() | 0xff000000u);
        LUTCube cube = gradedCube();
        cube.midDetail = 20;
        const LUTApplier applier(cube, 2);
        const QImage expected = applier.applied(image);
        // Sized before any thread starts, so the elements never move, and each thread writes only
        // its own.
        std::vector<QImage> results(4);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < results.size(); ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 5; ++round)
                    results[t] = applier.applied(image);
            });
        // All threads are joined before the first comparison: QCOMPARE returns on failure, and
        // destroying a vector with joinable threads would terminate the program.
        for (std::thread &thread : threads)
            thread.join();
        for (const QImage &result : results)
            QCOMPARE(result, expected);
    }

    void imageFormats_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QImage::Format>("resultFormat");
        QTest::newRow("RGB32") << QImage::Format_RGB32 << QImage::Format_RGB32;
        QTest::newRow("ARGB32 premultiplied") << QImage::Format_ARGB32_Premultiplied << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("RGBA8888") << QImage::Format_RGBA8888 << QImage::Format_RGBA8888;
        QTest::newRow("RGB888") << QImage::Format_RGB888 << QImage::Format_RGB888;
        QTest::newRow("RGBA64") << QImage::Format_RGBA64 << QImage::Format_RGBA64;
        // Indexed pixels are palette positions rather than colours, so the result needs a
        // direct-colour format. The 30-bit row below expects 16-bit components, which hold its 10
        // bits without loss.
        QTest::newRow("indexed") << QImage::Format_Indexed8 << QImage::Format_ARGB32;
        QTest::newRow("30-bit") << QImage::Format_RGB30 << QImage::Format_RGBA64;
    }

    void imageFormats()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QImage::Format, resultFormat);
        QImage source(8, 4, QImage::Format_ARGB32);
        source.fill(QColor(200, 100, 50, 255));
        source.setPixelColor(1, 1, QColor(10, 240, 130));
        source = source.convertToFormat(format);
        const LUTCube cube = gradedCube();
        const QImage graded = cube.apply(source);
        QCOMPARE(graded.format(), resultFormat);
        QCOMPARE(graded.size(), source.size());
        // Read after the conversion to the tested format, so that any loss in that conversion is
        // not blamed on the grade.
        const QColor in = source.pixelColor(1, 1);
        const QColor out = graded.pixelColor(1, 1);
        QVERIFY(std::abs(out.red() - expectedValue(cube, in.red(), in.green(), in.blue(), 0, 255)) <= 2);
        QVERIFY(std::abs(out.green() - expectedValue(cube, in.red(), in.green(), in.blue(), 1, 255)) <= 2);
        QVERIFY(std::abs(out.blue() - expectedValue(cube, in.red(), in.green(), in.blue(), 2, 255)) <= 2);
    }

    void premultipliedColoursAreGradedStraight()
    {
        // A half-transparent pixel is graded on its own colour, not on its
        // colour multiplied by alpha.
        QImage image(2, 2, QImage::Format_ARGB32);
        // Premultiplied, the red is stored as 200 × 128 / 255, about 100. Grading that stored
        // value would look up a much darker colour.
        image.fill(QColor(200, 100, 50, 128));
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const LUTCube cube = gradedCube();
        const QImage graded = cube.apply(image).convertToFormat(QImage::Format_ARGB32);
        // The expected value starts from the colour that survives the round trip, as 100 comes
        // back as about 199 rather than 200. One stored step is worth about two straight ones at
        // this alpha, hence the wider tolerance below.
        const QColor straight = image.convertToFormat(QImage::Format_ARGB32).pixelColor(0, 0);
        const QColor out = graded.pixelColor(0, 0);
        QCOMPARE(out.alpha(), 128);
        QVERIFY(std::abs(out.red() - expectedValue(cube, straight.red(), straight.green(), straight.blue(), 0, 255)) <= 3);
    }

    void midDetailFollowsAGaussianOfRadius14_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("edge across rows") << false << QImage::Format_RGB32;
        QTest::newRow("edge across columns") << true << QImage::Format_RGB32;
        QTest::newRow("16 bits") << false << QImage::Format_RGBA64;
        QTest::newRow("three components") << true << QImage::Format_RGB888;
    }

    // An unsharp mask of intensity 1 on a step from 60 to 120: on the bright
    // side, at a distance d from the edge, the value is
    // 120 + 60 × (1 − Φ(d / 14)). Far from the edge nothing changes.
    void midDetailFollowsAGaussianOfRadius14()
    {
        QFETCH(bool, vertical);
        QFETCH(QImage::Format, format);
        // The edge lies 120 pixels from either end, over eight times the radius, so the ends have
        // practically no influence on it. The other side is only 16 pixels, narrower than the
        // blur, so border handling there must keep a flat colour flat.
        const int length = 240;
        QImage image(vertical ? 16 : length, vertical ? length : 16, QImage::Format_RGB32);
        for (int i = 0; i < length; ++i) {
            const QRgb value = i < length / 2 ? qRgb(60, 60, 60) : qRgb(120, 120, 120);
            for (int j = 0; j < 16; ++j)
                image.setPixel(vertical ? j : i, vertical ? i : j, value);
        }
        image = image.convertToFormat(format);
        LUTCube cube = identityCube();
        cube.midDetail = 100;
        const QImage sharpened = LUTApplier(cube, 2).applied(image);
        QCOMPARE(sharpened.format(), format);
        // redF() keeps the fraction of a 16-bit result, which red() would drop.
        const auto red = [&](int x, int y) { return sharpened.pixelColor(x, y).redF() * 255; };
        for (int j : {0, 3, 7, 13, 20, 27, 40, 80, 119}) {
            const int i = length / 2 + j;
            // The edge falls between pixels 119 and 120, half a pixel from either centre. The blur
            // there is 60 + 60 × Φ(d / 14), and adding the difference from 120 gives the expected
            // value. For j = 0, d = 0.5 and the result is about 149.1; for j = 119, the outermost
            // pixel, it is 120.
            const double d = j + 0.5;
            const double expected = 120 + 60 * (1 - normalCdf(d / 14.0));
            const double actual = red(vertical ? 5 : i, vertical ? i : 5);
            QVERIFY2(std::abs(actual - expected) <= 1.5,
                     qPrintable(QStringLiteral("distance %1: %2, expected %3").arg(j).arg(actual).arg(expected)));
            // The dark side mirrors the bright one: what is added there is taken away here, about
            // 60 − 29.1 = 30.9 at j = 0. Values stay between 30 and 150, so clipping never hides
            // an error.
            const double dark = red(vertical ? 5 : length / 2 - 1 - j, vertical ? length / 2 - 1 - j : 5);
            QVERIFY(std::abs(dark - (60 - (expected - 120))) <= 1.5);
        }
    }

    void midDetailZeroAppliesTheCubeAlone()
    {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(qRgb(60, 60, 60));
        for (int y = 0; y < 64; ++y)
            for (int x = 32; x < 64; ++x)
                image.setPixel(x, y, qRgb(120, 120, 120));
        // The same 60 to 120 step as in the mask test, but compared exactly: even a faint mask, or
        // a rounding slip in the identity cube, would fail.
        const QImage graded = identityCube().apply(image);
        QCOMPARE(graded, image);
    }
};

RAVESK_TEST_MAIN(TestLUTApply)
#include "tst_lut_apply.moc"
