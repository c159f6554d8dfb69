/*
 * Feeds synthetic pictures with known levels to ScopeModel::update() and checks the waveform,
 * parade, vectorscope and histogram it then offers. QtTest runs each _data() function first and
 * calls the function of the same name once per row. The helpers before the class build frames and
 * expected RGBA pictures, and turn a mismatch into a short text, so an empty string means success.
 * Each row gets a new model, and only keys() sends several updates through the same one.
 */
#include "TestMain.h"

#include "media/ScopeModel.h"

#include <QColorSpace>
#include <QSignalSpy>
#include <QtTest>

#include <array>
#include <cstring>

using namespace ravesk;

namespace {

using Rgb = std::array<int, 3>;

QImage flatFrame(QSize size, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    // A new QImage holds uninitialised pixels; fill() sets them all and converts the colour to the
    // given format.
    QImage frame(size, format);
    frame.fill(colour);
    return frame;
}

QImage clearImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    // Zero in all four bytes, colour included, is what difference() demands of the cells a test
    // leaves untouched.
    std::memset(image.bits(), 0, size_t(image.sizeInBytes()));
    return image;
}

void setRgba(QImage &image, int x, int y, int r, int g, int b, int a)
{
    // RGBA8888 stores red, green, blue, alpha in this byte order on every platform, so bytes are
    // written and not a QRgb. Nothing checks the bounds: x and y must lie inside the picture.
    uchar *pixel = image.scanLine(y) + 4 * x;
    pixel[0] = uchar(r);
    pixel[1] = uchar(g);
    pixel[2] = uchar(b);
    pixel[3] = uchar(a);
}

QString rgbaAt(const QImage &image, int x, int y)
{
    const uchar *pixel = image.constScanLine(y) + 4 * x;
    return QStringLiteral("(%1, %2, %3, %4)").arg(pixel[0]).arg(pixel[1]).arg(pixel[2]).arg(pixel[3]);
}

int alphaAt(const QImage &image, int x, int y)
{
    return image.constScanLine(y)[4 * x + 3];
}

// Empty when both pictures hold the same bytes, else where they first differ.
QString difference(const QImage &actual, const QImage &expected)
{
    // These checks come before the byte comparison because it needs a picture with four bytes per
    // pixel and the expected size; otherwise it could read out of bounds.
    if (actual.isNull())
        return QStringLiteral("no picture");
    if (actual.format() != QImage::Format_RGBA8888)
        return QStringLiteral("format %1").arg(int(actual.format()));
    if (actual.size() != expected.size())
        return QStringLiteral("size %1 × %2").arg(actual.width()).arg(actual.height());
    if (actual.bytesPerLine() != 4 * actual.width())
        return QStringLiteral("%1 bytes per row").arg(actual.bytesPerLine());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            // All four bytes count, so a cell with alpha 0 but leftover colour is reported too.
            if (std::memcmp(actual.constScanLine(y) + 4 * x, expected.constScanLine(y) + 4 * x, 4) != 0)
                return QStringLiteral("column %1, row %2: %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(rgbaAt(actual, x, y), rgbaAt(expected, x, y));
        }
    }
    return {};
}

// The rows of a waveform column that some sample reached.
QList<int> litRows(const QImage &waveform, int column)
{
    // Rows are collected from top to bottom; comparing the list with a one-element list demands a
    // single level in the column.
    QList<int> rows;
    for (int y = 0; y < waveform.height(); ++y) {
        if (alphaAt(waveform, column, y) != 0)
            rows.append(y);
    }
    return rows;
}

// Three vertical stripes (black, grey 128, white) meeting at the given
// columns of the frame.
QImage stripedFrame(QSize size, int firstEdge, int secondEdge)
{
    QImage frame(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        // Format_RGB32 keeps one QRgb per pixel, which makes this cast valid.
        auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
        // A pixel at firstEdge is already grey and one at secondEdge already white: edges 213 and
        // 427 in a width of 640 give stripes of 213, 214 and 213 pixels.
        for (int x = 0; x < size.width(); ++x)
            line[x] = x < firstEdge ? qRgb(0, 0, 0) : x < secondEdge ? qRgb(128, 128, 128) : qRgb(255, 255, 255);
    }
    return frame;
}

} // namespace

class TestScopeModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The columns must match the order and types of the << operands and of the QFETCH lines in
    // flatFrames(). Rows count from the top, so 0 is the brightest level and 127 the darkest.
    void flatFrames_data()
    {
        QTest::addColumn<QImage>("frame");
        QTest::addColumn<int>("waveRow");
        QTest::addColumn<Rgb>("paradeRows");
        QTest::addColumn<QPoint>("vectorCell");
        QTest::addColumn<Rgb>("bins");

        const QSize hd(1920, 1080);
        // Expected rows are 127 minus level × 127 / 255 rounded down, and bins are level × 63 /
        // 255 rounded down: grey 128 gives 127 - 63 = 64 and bin 31. Neutral colours share cell
        // (63, 63), since 0.5 × 127 = 63.5 is rounded down.
        QTest::newRow("white") << flatFrame(hd, Qt::white) << 0 << Rgb{0, 0, 0} << QPoint(63, 63)
                               << Rgb{63, 63, 63};
        QTest::newRow("black at analysis size") << flatFrame({240, 135}, Qt::black, QImage::Format_RGBA8888)
                                                << 127 << Rgb{127, 127, 127} << QPoint(63, 63) << Rgb{0, 0, 0};
        QTest::newRow("grey 128, odd size, RGB888")
            << flatFrame({721, 405}, QColor(128, 128, 128), QImage::Format_RGB888) << 64 << Rgb{64, 64, 64}
            << QPoint(63, 63) << Rgb{31, 31, 31};
        QTest::newRow("grey 64, grayscale") << flatFrame({100, 100}, QColor(64, 64, 64), QImage::Format_Grayscale8)
                                            << 96 << Rgb{96, 96, 96} << QPoint(63, 63) << Rgb{15, 15, 15};
        QTest::newRow("white, one pixel") << flatFrame({1, 1}, Qt::white) << 0 << Rgb{0, 0, 0} << QPoint(63, 63)
                                          << Rgb{63, 63, 63};
        // With BT.709 weights red has luma 0.2126, and 0.2126 × 127 is just over 27, hence row
        // 100. Cb is about -0.115 and Cr 0.5, so x = (0.5 - 0.115) × 127 gives 48 and y = (0.5 -
        // 0.5) × 127 gives 0: x grows with Cb, y shrinks as Cr grows.
        QTest::newRow("red") << flatFrame({1280, 720}, QColor(255, 0, 0)) << 100 << Rgb{0, 127, 127}
                             << QPoint(48, 0) << Rgb{63, 0, 0};
        QTest::newRow("green") << flatFrame({1280, 720}, QColor(0, 255, 0)) << 37 << Rgb{127, 0, 127}
                               << QPoint(14, 121) << Rgb{0, 63, 0};
        QTest::newRow("blue") << flatFrame({1280, 720}, QColor(0, 0, 255)) << 118 << Rgb{127, 127, 0}
                              << QPoint(127, 69) << Rgb{0, 0, 63};
        QTest::newRow("red, 16 bits per channel")
            << flatFrame({3840, 2160}, QColor(255, 0, 0), QImage::Format_RGBA64) << 100 << Rgb{0, 127, 127}
            << QPoint(48, 0) << Rgb{63, 0, 0};
        // Luma is 200 × 0.2126 + 50 × 0.7152 + 10 × 0.0722, about 79, and 79 × 127 / 255 rounds
        // down to 39, hence row 88. Red 200 belongs in bin 49 (49.4 rounded down); dividing by 4
        // would give 50.
        QTest::newRow("orange") << flatFrame({1920, 1080}, QColor(200, 50, 10)) << 88 << Rgb{28, 103, 123}
                                << QPoint(44, 25) << Rgb{49, 12, 2};
        QImage wide = flatFrame({1920, 1080}, QColor(200, 50, 10));
        // setColorSpace() attaches the tag and leaves the pixel values alone, so the untagged
        // orange's numbers still apply.
        wide.setColorSpace(QColorSpace::ProPhotoRgb);
        QTest::newRow("orange tagged ProPhoto is read unconverted")
            << wide << 88 << Rgb{28, 103, 123} << QPoint(44, 25) << Rgb{49, 12, 2};
        // The colour channels are 255 and only alpha is 0. Ignoring alpha would give row 0 and bin
        // 63 in place of 127 and 0.
        QTest::newRow("transparent white reads as black")
            << flatFrame({640, 360}, QColor(255, 255, 255, 0), QImage::Format_ARGB32) << 127
            << Rgb{127, 127, 127} << QPoint(63, 63) << Rgb{0, 0, 0};
        QTest::newRow("transparent white at analysis size reads as black")
            << flatFrame({240, 135}, QColor(255, 255, 255, 0), QImage::Format_RGBA8888) << 127
            << Rgb{127, 127, 127} << QPoint(63, 63) << Rgb{0, 0, 0};
    }

    // One colour everywhere: every scope shows a single line or cell, fully
    // opaque, and every histogram channel a single bin holding everything.
    void flatFrames()
    {
        QFETCH(QImage, frame);
        QFETCH(int, waveRow);
        QFETCH(Rgb, paradeRows);
        QFETCH(QPoint, vectorCell);
        QFETCH(Rgb, bins);

        ScopeModel model;
        model.update(frame, 1.0);

        // Each column brings 135 samples to one cell, well past the 15 that make it opaque, hence
        // alpha 255.
        QImage wave = clearImage(240, 128);
        for (int x = 0; x < 240; ++x)
            setRgba(wave, x, waveRow, 191, 255, 114, 255);
        QCOMPARE(difference(model.waveform(), wave), QString());

        QImage parade = clearImage(240, 128);
        // Red, green and blue stand side by side, 80 columns each, so green covers columns 80 to
        // 159.
        for (int c = 0; c < 3; ++c) {
            for (int x = 0; x < 80; ++x)
                setRgba(parade, 80 * c + x, paradeRows[size_t(c)], c == 0 ? 255 : 0, c == 1 ? 255 : 0,
                        c == 2 ? 255 : 0, 255);
        }
        QCOMPARE(difference(model.parade(), parade), QString());

        QImage vector = clearImage(128, 128);
        setRgba(vector, vectorCell.x(), vectorCell.y(), 140, 216, 255, 255);
        QCOMPARE(difference(model.vectorscope(), vector), QString());

        const QList<QList<double>> histogram = model.histogram();
        QCOMPARE(histogram.size(), 3);
        for (int c = 0; c < 3; ++c) {
            QList<double> expected(64, 0.0);
            expected[bins[size_t(c)]] = 1.0;
            QCOMPARE(histogram[c], expected);
        }
    }

    void opacity_data()
    {
        QTest::addColumn<Rgb>("whiteSamples");
        QTest::addColumn<Rgb>("waveAlpha");
        QTest::addColumn<int>("paradeAlpha");

        // Waveform values are 255 × log2(1 + n) / 4 rounded down: n = 1 gives 63, n = 2 gives 101,
        // n = 14 gives 249 and n = 15 exactly 255.
        QTest::newRow("one sample") << Rgb{1, 0, 0} << Rgb{63, 0, 0} << 60;
        QTest::newRow("one per column adds up") << Rgb{1, 1, 1} << Rgb{63, 63, 63} << 180;
        QTest::newRow("two, none, one") << Rgb{2, 0, 1} << Rgb{101, 0, 63} << 180;
        // Ten samples meet in the shared parade column, and 10 × 60 = 600 is limited to 255, while
        // the waveform keeps the columns apart.
        QTest::newRow("three and seven") << Rgb{3, 7, 0} << Rgb{127, 191, 0} << 255;
        QTest::newRow("fourteen is not yet opaque") << Rgb{14, 0, 0} << Rgb{249, 0, 0} << 255;
        QTest::newRow("fifteen is opaque") << Rgb{15, 0, 0} << Rgb{255, 0, 0} << 255;
        QTest::newRow("a whole column") << Rgb{0, 0, 135} << Rgb{0, 0, 255} << 255;
    }

    // The opacity of a cell follows its count: logarithmic on the waveform
    // and the vectorscope, 60 per sample on the parade, where three frame
    // columns share one picture column.
    void opacity()
    {
        QFETCH(Rgb, whiteSamples);
        QFETCH(Rgb, waveAlpha);
        QFETCH(int, paradeAlpha);

        // At 240 × 135 each pixel is one sample, so the counts set below arrive unblended. The
        // black background stays out of row 0, where the white samples are counted.
        QImage frame = flatFrame({240, 135}, Qt::black);
        for (int x = 0; x < 3; ++x) {
            for (int y = 0; y < whiteSamples[size_t(x)]; ++y)
                frame.setPixel(x, y, qRgb(255, 255, 255));
        }
        // A lone red pixel far from the columns above.
        frame.setPixel(239, 134, qRgb(255, 0, 0));

        ScopeModel model;
        model.update(frame, 1.0);

        for (int x = 0; x < 3; ++x)
            QCOMPARE(alphaAt(model.waveform(), x, 0), waveAlpha[size_t(x)]);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(alphaAt(model.parade(), 80 * c, 0), paradeAlpha);
            // Byte c is the channel's own primary. It must be 255 even where alpha is 60, so the
            // colour is not multiplied by alpha.
            QCOMPARE(int(model.parade().constScanLine(0)[4 * 80 * c + c]), paradeAlpha > 0 ? 255 : 0);
        }
        // White and black both fall on the neutral cell, which leaves the red pixel alone in this
        // one. A single sample has alpha 63 here, as on the waveform.
        QCOMPARE(rgbaAt(model.vectorscope(), 48, 0), QStringLiteral("(140, 216, 255, 63)"));
    }

    void twoColours_data()
    {
        QTest::addColumn<Rgb>("top");
        QTest::addColumn<Rgb>("bottom");
        QTest::addColumn<int>("topRows");
        QTest::addColumn<Rgb>("topBins");
        QTest::addColumn<Rgb>("bottomBins");

        QTest::newRow("orange over azure") << Rgb{200, 50, 10} << Rgb{20, 100, 240} << 45 << Rgb{49, 12, 2}
                                           << Rgb{4, 24, 59};
        // Green 100 and 101 give 24.7 and 24.95 when scaled by 63 / 255, so bin 24 must hold both
        // shares.
        QTest::newRow("greens sharing a bin") << Rgb{255, 100, 0} << Rgb{0, 101, 255} << 90 << Rgb{63, 24, 0}
                                              << Rgb{0, 24, 63};
        // 85 × 63 / 255 is exactly 21 while 84 gives 20.75, so these neighbouring levels part.
        QTest::newRow("either side of a bin edge") << Rgb{85, 85, 85} << Rgb{84, 84, 84} << 1 << Rgb{21, 21, 21}
                                                   << Rgb{20, 20, 20};
    }

    // Each colour's share of the frame lands in its own bins, and every
    // channel's shares add up to the whole frame.
    void twoColours()
    {
        QFETCH(Rgb, top);
        QFETCH(Rgb, bottom);
        QFETCH(int, topRows);
        QFETCH(Rgb, topBins);
        QFETCH(Rgb, bottomBins);

        // Building the frame at 240 × 135 keeps resampling from mixing the colours at their
        // border, so the shares are whole multiples of 1 / 135.
        QImage frame(240, 135, QImage::Format_RGB32);
        for (int y = 0; y < 135; ++y) {
            const Rgb &colour = y < topRows ? top : bottom;
            auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
            std::fill(line, line + 240, qRgb(colour[0], colour[1], colour[2]));
        }

        ScopeModel model;
        model.update(frame, 1.0);

        const double topShare = topRows / 135.0;
        for (int c = 0; c < 3; ++c) {
            const QList<double> shares = model.histogram()[c];
            QCOMPARE(shares.size(), 64);
            QList<double> expected(64, 0.0);
            // Adding matters when both colours share a bin: with 90 top rows, green's bin 24
            // receives 2/3 and then 1/3, where assignment would leave 1/3.
            expected[topBins[size_t(c)]] += topShare;
            expected[bottomBins[size_t(c)]] += 1.0 - topShare;
            double sum = 0;
            for (int k = 0; k < 64; ++k) {
                // Shares such as 1/3 carry rounding errors, hence a tolerance far below the
                // smallest share used, 1 / 135.
                QVERIFY2(qAbs(shares[k] - expected[k]) < 1e-12,
                         qPrintable(QStringLiteral("channel %1, bin %2: %3, expected %4")
                                        .arg(c)
                                        .arg(k)
                                        .arg(shares[k])
                                        .arg(expected[k])));
                sum += shares[k];
            }
            QVERIFY(qAbs(sum - 1.0) < 1e-12);
        }
    }

    void reduction_data()
    {
        QTest::addColumn<QImage>("frame");
        QTest::addColumn<int>("firstEdge");
        QTest::addColumn<int>("secondEdge");

        // The edges are the stripe positions scaled to 240 columns and rounded: 213 × 240 / 640 =
        // 79.9 gives 80, and 26 × 240 / 77 = 81.04 gives 81.
        QTest::newRow("4:3") << stripedFrame({640, 480}, 213, 427) << 80 << 160;
        QTest::newRow("odd width and height") << stripedFrame({321, 77}, 107, 214) << 80 << 160;
        // The width is stretched from 77 to 240 while the height shrinks from 1001 to 135.
        QTest::newRow("narrow and tall") << stripedFrame({77, 1001}, 26, 52) << 81 << 162;
        QTest::newRow("UHD, uneven stripes") << stripedFrame({3840, 2160}, 960, 3200) << 60 << 200;
    }

    // Any frame is squeezed to 240 × 135: the waveform columns follow the
    // frame's columns from left to right whatever its shape, every column
    // receives samples, and the whole reduced frame is counted once.
    void reduction()
    {
        QFETCH(QImage, frame);
        QFETCH(int, firstEdge);
        QFETCH(int, secondEdge);

        ScopeModel model;
        model.update(frame, 1.0);
        const QImage &wave = model.waveform();
        QCOMPARE(wave.size(), QSize(240, 128));

        for (int x = 0; x < 240; ++x) {
            const QList<int> rows = litRows(wave, x);
            QVERIFY2(!rows.isEmpty(), qPrintable(QStringLiteral("column %1 is empty").arg(x)));
            // Columns where two stripes meet may hold both levels or a blend.
            if (qAbs(x - firstEdge) <= 1 || qAbs(x - secondEdge) <= 1)
                continue;
            // Black, grey 128 and white belong at the same rows as in flatFrames().
            const int expected = x < firstEdge ? 127 : x < secondEdge ? 64 : 0;
            QStringList lit;
            for (int row : rows)
                lit << QString::number(row);
            QVERIFY2(rows == QList<int>{expected}, qPrintable(QStringLiteral("column %1 lit at rows %2, expected %3")
                                                                  .arg(x)
                                                                  .arg(lit.join(u','))
                                                                  .arg(expected)));
            // An opaque cell shows that at least 15 samples arrived, not just one.
            QCOMPARE(alphaAt(wave, x, expected), 255);
        }

        const QList<double> red = model.histogram()[0];
        double sum = 0;
        for (double share : red)
            sum += share;
        QVERIFY(qAbs(sum - 1.0) < 1e-12);
        // Black, grey and white in proportion to the stripes' widths, less the
        // few blended columns where two stripes meet.
        const auto checkShare = [](double share, int columns, int edges) {
            // Each column holds 1/240 of the samples, so share × 240 is a number of columns.
            // Blended columns leave the pure bin, so the count may fall short by three per edge
            // but exceed the stripe by half a column at most: 80 columns with one edge allow 77 to
            // 80.5.
            const double counted = share * 240;
            return counted <= columns + 0.5 && counted >= columns - 3 * edges;
        };
        QVERIFY2(checkShare(red[0], firstEdge, 1), qPrintable(QString::number(red[0] * 240)));
        // Grey 128 falls in bin 31. The middle stripe can lose columns on both sides, so it counts
        // two edges.
        QVERIFY2(checkShare(red[31], secondEdge - firstEdge, 2), qPrintable(QString::number(red[31] * 240)));
        QVERIFY2(checkShare(red[63], 240 - secondEdge, 1), qPrintable(QString::number(red[63] * 240)));
    }

    void keys_data()
    {
        // Each step: the frame given ('-' none, 'e' empty, 'w' white, 'k'
        // black), its key, then the waveform row shown afterwards (-1: no
        // picture) and whether that step analysed.
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QList<double>>("keys");
        QTest::addColumn<QList<int>>("shownRows");
        QTest::addColumn<QList<bool>>("analysed");

        // The second frame is black but repeats key 1, so white stays: the key decides, not the
        // picture.
        QTest::newRow("the same key twice analyses once")
            << "wkk" << QList<double>{1, 1, 2} << QList<int>{0, 0, 127} << QList<bool>{true, false, true};
        // Step 1 has key 2 but no frame, and must not store the key. Key 1 is therefore still
        // current in step 2 and skipped, and key 2 is new in step 3.
        QTest::newRow("no frame keeps the pictures and the key")
            << "w-kk" << QList<double>{1, 2, 1, 2} << QList<int>{0, 0, 0, 127}
            << QList<bool>{true, false, false, true};
        // Here step 1 does store key 2, so the black frame with key 2 is skipped and key 3 is the
        // next one analysed.
        QTest::newRow("an empty frame takes the key, keeps the pictures")
            << "wekk" << QList<double>{1, 2, 2, 3} << QList<int>{0, 0, 0, 127}
            << QList<bool>{true, false, false, true};
        QTest::newRow("nothing shown before a frame is analysed")
            << "-ew" << QList<double>{1, 2, 3} << QList<int>{-1, -1, 0} << QList<bool>{false, false, true};
        // A new model acts as if key -1 had been analysed, so a first frame with that key shows
        // nothing.
        QTest::newRow("the initial key counts as analysed")
            << "ww" << QList<double>{-1, 0} << QList<int>{-1, 0} << QList<bool>{false, true};
        // Only the latest key is compared, so 5 is analysed again after 4.
        QTest::newRow("going back to an earlier position")
            << "wkw" << QList<double>{5, 4, 5} << QList<int>{0, 127, 0} << QList<bool>{true, true, true};
    }

    // Every analysis publishes the four scopes once each, in the order the
    // panel reads them; a skipped update publishes nothing.
    void keys()
    {
        QFETCH(QString, frames);
        QFETCH(QList<double>, keys);
        QFETCH(QList<int>, shownRows);
        QFETCH(QList<bool>, analysed);

        ScopeModel model;
        // Before the first analysis each channel is an empty list, not 64 zeros, so a reader must
        // check the size before it indexes a bin.
        QCOMPARE(model.histogram(), (QList<QList<double>>{{}, {}, {}}));
        QStringList published;
        // The receiver lives in the emitting thread, so the lambdas run directly and the names are
        // in the list, in order of emission, when update() returns.
        connect(&model, &ScopeModel::waveformChanged, this, [&] { published << "waveform"; });
        connect(&model, &ScopeModel::paradeChanged, this, [&] { published << "parade"; });
        connect(&model, &ScopeModel::vectorscopeChanged, this, [&] { published << "vectorscope"; });
        connect(&model, &ScopeModel::histogramChanged, this, [&] { published << "histogram"; });

        const QImage white = flatFrame({1920, 1080}, Qt::white);
        const QImage black = flatFrame({1920, 1080}, Qt::black);
        // The other three lists are indexed by the position in frames, so all four must have the
        // same length.
        for (qsizetype i = 0; i < frames.size(); ++i) {
            published.clear();
            switch (frames[i].toLatin1()) {
            case '-': model.update(std::nullopt, keys[i]); break;
            case 'e': model.update(QImage(), keys[i]); break;
            case 'w': model.update(white, keys[i]); break;
            default: model.update(black, keys[i]); break;
            }
            const QString step = QStringLiteral("step %1").arg(i);
            QVERIFY2(published == (analysed[i] ? QStringList{"waveform", "parade", "vectorscope", "histogram"}
                                                : QStringList{}),
                     qPrintable(step + ": " + published.join(u',')));
            if (shownRows[i] < 0) {
                QVERIFY2(model.waveform().isNull() && model.parade().isNull() && model.vectorscope().isNull(),
                         qPrintable(step));
                QCOMPARE(model.histogram(), (QList<QList<double>>{{}, {}, {}}));
            } else {
                QCOMPARE(litRows(model.waveform(), 0), QList<int>{shownRows[i]});
                // White puts the whole green channel in bin 63 and black puts it in bin 0.
                QCOMPARE(model.histogram()[1][shownRows[i] == 0 ? 63 : 0], 1.0);
            }
        }
        // What the panel reads through the property system is what was published.
        QCOMPARE(model.property("waveform").value<QImage>(), model.waveform());
        // value() gives an empty list if the property is missing or has another type, and every
        // row ends with a picture shown, so such a change fails here.
        QCOMPARE(model.property("histogram").value<QList<QList<double>>>(), model.histogram());
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
RAVESK_TEST_MAIN(TestScopeModel)
#include "tst_scopemodel.moc"
