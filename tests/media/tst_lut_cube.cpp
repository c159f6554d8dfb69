/*
 * Exercises .cube lookup tables from both ends: LookBaker bakes a grade into a lattice, writes it
 * as text and samples it, while LUTCube::load turns text back into a lattice or throws a LUTError.
 * The reading tests put bytes into a temporary directory with writeFile(), then load them directly
 * or through loadError(), which turns the exception into a message and a kind. Rows run with red
 * fastest and become four floats, the last an alpha of 1, so several checks index entries() by
 * hand. The closing tests cover table layout, interpolation and how a look's grade and LUT
 * combine.
 */
#include "TestMain.h"

#include "media/LUTCube.h"
#include "media/LUTError.h"
#include "media/LookBaker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ravesk;

// Lets Colour be a QTest column and be fetched with QFETCH; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(ravesk::Colour)

namespace {

// With a default CDL and identity primaries each entry equals its own lattice coordinates, so
// expected values can be written down without computing a grade.
LUTCube identityCube(int n)
{
    return LookBaker::bake(CDL{}, Primaries::identity(), std::nullopt, QStringLiteral("identité"), n);
}

// Returns the full path. The QFile closes on return, so the bytes are on disk before the caller
// loads them. qFatal is used because QVERIFY can only leave a function that returns void.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    return path;
}

// The eight corners of a size-2 cube, red fastest. Each row is exactly 6 bytes with its newline,
// which the left() and mid() calls of the refusal rows count on.
QByteArray size2Rows()
{
    return "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
}

// Runs load() and returns the message of the LUTError it throws (empty when it succeeds).
QString loadError(const QString &path, LUTError::Kind *kind = nullptr)
{
    // kind is written only when load() throws. Callers therefore preset it to the value they do
    // not expect, so that a match proves it was set here.
    try {
        LUTCube::load(path);
    } catch (const LUTError &error) {
        if (kind)
            *kind = error.kind();
        return error.message();
    }
    return {};
}

} // namespace

class TestLUTCube : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesTheExactText()
    {
        // Fixes the output byte for byte: title, size, six decimals per value, red fastest, and a
        // newline after the last row.
        const QByteArray text = LookBaker::cubeText(identityCube(2), QStringLiteral("Jour 1"));
        QCOMPARE(text,
                 QByteArray("TITLE \"Jour 1\"\nLUT_3D_SIZE 2\n"
                            "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n"
                            "0.000000 1.000000 0.000000\n1.000000 1.000000 0.000000\n"
                            "0.000000 0.000000 1.000000\n1.000000 0.000000 1.000000\n"
                            "0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n"));
    }

    void roundTripThroughAFile()
    {
        QTemporaryDir dir;
        CDL cdl;
        // A grade with fractional slopes, a negative offset and reduced saturation gives values
        // that do not fall on round decimals, unlike the identity cube.
        cdl.slope = {1.1, 0.95, 1.02};
        cdl.offset = {-0.0125, 0.01, 0};
        cdl.saturation = 0.85;
        const LUTCube baked = LookBaker::bake(cdl, Primaries::identity(), std::nullopt, QStringLiteral("Nuit"), 17);
        const QString path = dir.filePath(QStringLiteral("nuit américaine.cube"));
        LookBaker::writeCube(baked, QStringLiteral("Nuit"), path);

        const LUTCube read = LUTCube::load(path);
        QCOMPARE(read.path, path);
        // The name comes from the file name without its extension, not from the title "Nuit"
        // written inside the file.
        QCOMPARE(read.name, QStringLiteral("nuit américaine"));
        QCOMPARE(read.dimension, 17);
        QCOMPARE(read.midDetail, 0.0);
        QCOMPARE(read.entryCount(), baked.entryCount());
        // Four floats per entry, alpha included. The text keeps six decimals, so a value may come
        // back off by up to half a millionth, hence a tolerance rather than equality.
        for (qsizetype i = 0; i < read.entryCount() * 4; ++i)
            QVERIFY2(std::abs(read.entries()[i] - baked.entries()[i]) <= 1e-6, qPrintable(QString::number(i)));
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("nuit américaine.cube")});
    }

    void writeFailureIsThrownWithTheFileMessage()
    {
        QTemporaryDir dir;
        // Neither "absent" nor "sub" exists, so the file cannot be created; writeCube() must
        // report that rather than make the directories.
        const QString path = dir.filePath(QStringLiteral("absent/sub/look.cube"));
        try {
            LookBaker::writeCube(identityCube(2), QStringLiteral("x"), path);
            QFAIL("no error");
        } catch (const LUTError &error) {
            QCOMPARE(error.kind(), LUTError::Kind::file);
            QVERIFY(error.message().contains(path));
        }
        QVERIFY(!QFile::exists(path));
    }

    void readsTolerantly_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("dimension");

        QTest::newRow("plain") << ("LUT_3D_SIZE 2\n" + size2Rows()) << 2;
        // Keywords match in either case. The domain lines hold three numbers, as a data row does,
        // but must not be counted as rows.
        QTest::newRow("lower-case keywords, title, domain")
            << ("title \"a b\"\nlut_3d_size 2\ndomain_min 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_3D_INPUT_RANGE 0 1\n"
                + size2Rows())
            << 2;
        QByteArray crlf = "LUT_3D_SIZE 2\n" + size2Rows();
        crlf.replace("\n", "\r\n");
        QTest::newRow("CR LF") << crlf << 2;
        // The replacement puts a tab-indented comment after each data row and two spaces before
        // the next one, so indentation and interleaved comments are both tried.
        QTest::newRow("comments, blank and indented lines")
            << ("# made by hand\n\n   LUT_3D_SIZE   2  \n" + QByteArray(size2Rows()).replace("\n", "\n\t# x\n  "))
            << 2;
        // Only the first three tokens of a row count; what follows is ignored even when it is no
        // number, as in "1 1 1 x".
        QTest::newRow("extra numbers on data lines")
            << QByteArray("LUT_3D_SIZE 2\n0 0 0 9\n1 0 0 9 9\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1 x\n") << 2;
        QTest::newRow("later size wins") << ("LUT_3D_SIZE 5\nLUT_3D_SIZE 2\n" + size2Rows()) << 2;
        // Rows are cut at U+2028, U+2029, U+0085, vertical tab and form feed too, and the last row
        // ends with the file. The literal is split after \x85 because a hexadecimal escape would
        // otherwise swallow the digit that follows.
        QTest::newRow("unicode line separators")
            << QByteArray("LUT_3D_SIZE 2\u2028" "0 0 0\u20291 0 0\xc2\x85" "0 1 0\v1 1 0\f0 0 1\n1 0 1\n0 1 1\n1 1 1")
            << 2;
        // The last row, "1E0 .1e1 1.", reads as 1 1 1: a bare leading or trailing point is
        // accepted.
        QTest::newRow("exponents and signs")
            << QByteArray("LUT_3D_SIZE 2\n0e0 -0 +0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1E0 .1e1 1.\n") << 2;
        // "foo bar baz" has three tokens like a data row, but since they are not numbers it adds
        // nothing to the count.
        QTest::newRow("unreadable lines skipped")
            << ("LUT_3D_SIZE 2\nfoo bar\nfoo bar baz\n" + size2Rows()) << 2;
    }

    void readsTolerantly()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, dimension);
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("look.cube"), text);
        const LUTCube cube = LUTCube::load(path);
        QCOMPARE(cube.dimension, dimension);
        // Eight entries of four 4-byte floats, 16 bytes each.
        QCOMPARE(cube.data.size(), 8 * 16);
        // The eight corners in file order, alpha 1.
        QCOMPARE(cube.entries()[4], 1.0f);
        QCOMPARE(cube.entries()[3], 1.0f);
        // Floats 28 to 30 are the colour of the last entry (7 * 4 = 28), the row 1 1 1. Float 8,
        // checked last, is the red of the third row, 0 1 0, which would be 1 if red did not vary
        // fastest.
        QCOMPARE(cube.entries()[28], 1.0f);
        QCOMPARE(cube.entries()[29], 1.0f);
        QCOMPARE(cube.entries()[30], 1.0f);
        QCOMPARE(cube.entries()[8], 0.0f);
    }

    // The message reports the size as read, 0 when none could be read, and the number of rows
    // accepted. Each expected text thus also shows how far the reading got.
    void refusesInvalidFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");

        // "LUT_3D_SIZE 2" and its newline take 14 bytes and a row takes 6, so the cut at 56 bytes
        // leaves seven whole rows.
        QTest::newRow("seven rows") << QByteArray("LUT_3D_SIZE 2\n" + size2Rows()).left(14 + 6 * 7)
                                    << QStringLiteral("Fichier .cube illisible (taille 2, 7 valeurs).");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("Fichier .cube illisible (taille 0, 0 valeurs).");
        QTest::newRow("no size") << size2Rows() << QStringLiteral("Fichier .cube illisible (taille 0, 8 valeurs).");
        // The row count agrees with the size here, 1 * 1 * 1 = 1, yet the file is refused: a
        // lattice needs two points per axis to interpolate between.
        QTest::newRow("size 1") << QByteArray("LUT_3D_SIZE 1\n0 0 0\n")
                                << QStringLiteral("Fichier .cube illisible (taille 1, 1 valeurs).");
        // "2.0" is not taken as an integer, so the size stays 0 while the eight rows are still
        // counted.
        QTest::newRow("size not an integer") << ("LUT_3D_SIZE 2.0\n" + size2Rows())
                                             << QStringLiteral("Fichier .cube illisible (taille 0, 8 valeurs).");
        // A 1D keyword refuses the file with its own message, even when a complete 3D table
        // follows, or comes before it as in the next row.
        QTest::newRow("1D") << ("LUT_1D_SIZE 2\nLUT_3D_SIZE 2\n" + size2Rows())
                            << QStringLiteral("LUT 1D non prise en charge : utilisez une LUT 3D (.cube).");
        QTest::newRow("1D after the data") << ("LUT_3D_SIZE 2\n" + size2Rows() + "LUT_1D_SIZE 2\n")
                                           << QStringLiteral("LUT 1D non prise en charge : utilisez une LUT 3D (.cube).");
        // Values that are not numbers drop their row, so the count is short.
        QTest::newRow("nan and inf") << QByteArray("LUT_3D_SIZE 2\nnan 0 0\n1 inf 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n"
                                                   "0 1 1\n1 1 -infinity\n")
                                     << QStringLiteral("Fichier .cube illisible (taille 2, 5 valeurs).");
        // 1e999 exceeds the range of a double. mid(6) drops the good first row, so the bad one
        // takes its place and seven of eight remain.
        QTest::newRow("overflowing value") << QByteArray("LUT_3D_SIZE 2\n1e999 0 0\n" + size2Rows().mid(6))
                                           << QStringLiteral("Fichier .cube illisible (taille 2, 7 valeurs).");
        // C-style hexadecimal is not accepted as a number, so the row is dropped.
        QTest::newRow("hexadecimal") << QByteArray("LUT_3D_SIZE 2\n0x1 0 0\n" + size2Rows().mid(6))
                                     << QStringLiteral("Fichier .cube illisible (taille 2, 7 valeurs).");
        // Sizes whose lattice could never be held: refused, not allocated.
        QTest::newRow("huge size") << ("LUT_3D_SIZE 3000000\n" + size2Rows())
                                   << QStringLiteral("Fichier .cube illisible (taille 3000000, 8 valeurs).");
        // Twenty digits do not fit a 64-bit integer, so the size counts as unread and is reported
        // as 0.
        QTest::newRow("size past 64 bits") << ("LUT_3D_SIZE 99999999999999999999\n" + size2Rows())
                                           << QStringLiteral("Fichier .cube illisible (taille 0, 8 valeurs).");
        // The size itself fits in 64 bits and appears in the message, but its square,
        // 9223372037000250000, is already past the largest signed 64-bit value,
        // 9223372036854775807. Multiplying before checking the range would overflow.
        QTest::newRow("size whose cube overflows") << ("LUT_3D_SIZE 3037000500\n" + size2Rows())
                                                   << QStringLiteral("Fichier .cube illisible (taille 3037000500, 8 valeurs).");
        QTest::newRow("negative size") << ("LUT_3D_SIZE -2\n" + size2Rows())
                                       << QStringLiteral("Fichier .cube illisible (taille -2, 8 valeurs).");
    }

    void refusesInvalidFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // Starts as the other kind, so the last comparison fails unless loadError() really caught
        // an error.
        LUTError::Kind kind = LUTError::Kind::file;
        QCOMPARE(loadError(writeFile(dir, QStringLiteral("bad.cube"), text), &kind), message);
        QCOMPARE(kind, LUTError::Kind::invalid);
    }

    void refusesAHugeTableWithoutHoldingIt()
    {
        // More rows than the largest lattice allowed: reading stops there.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("huge.cube"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("LUT_3D_SIZE 257\n");
        // 65536 rows per write keeps the memory used by the test small while the file grows large.
        const QByteArray block = QByteArray("0 0 0\n").repeated(1 << 16);
        // The cast on the first factor makes the whole product 64-bit.
        const qint64 limit = qint64(LUTCube::maxDimension) * LUTCube::maxDimension * LUTCube::maxDimension;
        // The <= makes the total exceed the limit, by up to one block, so there is at least one
        // row too many.
        for (qint64 written = 0; written <= limit; written += 1 << 16)
            file.write(block);
        file.close();
        // The count is limit + 1, not the number of rows written: reading gives up at the first
        // row past the limit.
        QCOMPARE(loadError(path),
                 QStringLiteral("Fichier .cube illisible (taille 257, %1 valeurs).").arg(limit + 1));
    }

    // The table is complete and its size agrees, but a comment of 3 MiB without a line end
    // follows. The file is refused all the same, so the message shows a size and a count that
    // match.
    void refusesAnEndlessLine()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("line.cube"),
                                       "LUT_3D_SIZE 2\n" + size2Rows() + "# " + QByteArray(3 << 20, 'x'));
        QCOMPARE(loadError(path), QStringLiteral("Fichier .cube illisible (taille 2, 8 valeurs)."));
    }

    void fileErrors()
    {
        QTemporaryDir dir;
        LUTError::Kind kind = LUTError::Kind::invalid;
        QVERIFY(!loadError(dir.filePath(QStringLiteral("absent.cube")), &kind).isEmpty());
        QCOMPARE(kind, LUTError::Kind::file);

        kind = LUTError::Kind::invalid;
        // 0xE9 is é in Latin-1 but not valid UTF-8 here. Bad encoding counts as a file error, not
        // as an invalid cube, even when it touches only the title.
        const QString latin1 = writeFile(dir, QStringLiteral("latin1.cube"), "TITLE \"\xe9t\xe9\"\nLUT_3D_SIZE 2\n" + size2Rows());
        QVERIFY(loadError(latin1, &kind).contains(QStringLiteral("UTF-8")));
        QCOMPARE(kind, LUTError::Kind::file);

        kind = LUTError::Kind::invalid;
        // 0xC3 opens a two-byte UTF-8 sequence that the end of the file cuts short. It comes after
        // a complete table, so the decoder must also be checked once the input ends.
        const QString cut = writeFile(dir, QStringLiteral("cut.cube"), "LUT_3D_SIZE 2\n" + size2Rows() + "\xc3");
        QVERIFY(loadError(cut, &kind).contains(QStringLiteral("UTF-8")));
        QCOMPARE(kind, LUTError::Kind::file);
    }

    void bakedCubeLayout()
    {
        CDL cdl;
        cdl.slope = {1.2, 1.0, 0.8};
        cdl.offset = {0.05, 0, 0.02};
        Primaries primaries = Primaries::identity();
        primaries.contrast = 1.2;
        primaries.midDetail = 40;
        const LUTCube cube = LookBaker::bake(cdl, primaries, std::nullopt, QStringLiteral("Jour"), 33);
        // A baked cube has no file, so its path is "baked:" followed by the name.
        QCOMPARE(cube.path, QStringLiteral("baked:Jour"));
        QCOMPARE(cube.name, QStringLiteral("Jour"));
        QCOMPARE(cube.dimension, 33);
        // 33 * 33 * 33 = 35937 entries, and 16 bytes each make 574992.
        QCOMPARE(cube.entryCount(), 35937);
        QCOMPARE(cube.data.size(), 574992);
        // Mid detail is carried beside the table as a field of the cube.
        QCOMPARE(cube.midDetail, 40.0);

        // Entry (5, 17, 29) lies at 5 + 33 * (17 + 33 * 29) = 32147, so its floats start at
        // 128588.
        const auto entry = [&](int r, int g, int b) {
            const float *e = cube.entries() + (r + 33 * (g + 33 * b)) * 4;
            return std::array<float, 4>{e[0], e[1], e[2], e[3]};
        };
        // Works out the entry independently of the lattice: coordinates are index / 32, the CDL
        // acts first, then the primaries. The results are compared as floats without a tolerance,
        // so the narrowing from double must come last.
        const auto expected = [&](int r, int g, int b) {
            const Colour c = apply(primaries, apply(cdl, Colour{r / 32.0, g / 32.0, b / 32.0}));
            return std::array<float, 4>{float(c.red), float(c.green), float(c.blue), 1.0f};
        };
        QCOMPARE(entry(0, 0, 0), expected(0, 0, 0));
        QCOMPARE(entry(32, 32, 32), expected(32, 32, 32));
        // Red varies fastest.
        QCOMPARE(entry(5, 17, 29), expected(5, 17, 29));
        // The same three indices in another order: swapped axes would show, which the grey corners
        // above cannot reveal.
        QCOMPARE(entry(29, 5, 17), expected(29, 5, 17));
    }

    void samplingInterpolates_data()
    {
        QTest::addColumn<Colour>("input");
        QTest::addColumn<Colour>("expected");
        QTest::newRow("lattice point") << Colour{0.25, 0.5, 0.75} << Colour{0.25, 0.5, 0.75};
        // Interpolating an identity lattice linearly gives the input back at any point, whatever
        // the size, so the expected colour is the input itself.
        QTest::newRow("between points") << Colour{0.123, 0.456, 0.789} << Colour{0.123, 0.456, 0.789};
        QTest::newRow("corners") << Colour{1, 0, 1} << Colour{1, 0, 1};
        // Inputs are clamped to the lattice: 1.5 becomes 1 and -0.2 becomes 0, without
        // extrapolation.
        QTest::newRow("outside takes the edges") << Colour{1.5, -0.2, 0.3} << Colour{1, 0, 0.3};
        // NaN fails ordinary comparisons, so its outcome depends on how the clamp is written; this
        // row pins it to the upper edge.
        QTest::newRow("not a number counts as 1") << Colour{std::nan(""), 0.2, 0.3} << Colour{1, 0.2, 0.3};
    }

    void samplingInterpolates()
    {
        QFETCH(Colour, input);
        QFETCH(Colour, expected);
        for (int n : {2, 17, 33}) {
            const Colour out = LookBaker::sample(identityCube(n), input.red, input.green, input.blue);
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::abs(out[c] - expected[c]) < 1e-6, qPrintable(QStringLiteral("n=%1 c=%2").arg(n).arg(c)));
        }
    }

    void samplingIsTrilinear()
    {
        // A lattice holding a product r·g·b is reproduced exactly by trilinear
        // interpolation between the corners of a size-2 cube.
        LUTCube cube = identityCube(2);
        float *d = reinterpret_cast<float *>(cube.data.data());
        // Bits 0, 1 and 2 of i are the red, green and blue coordinates, so the product is 1 only
        // for i = 7. Green and blue keep their identity values.
        for (int i = 0; i < 8; ++i)
            d[i * 4 + 0] = (i & 1) * ((i >> 1) & 1) * ((i >> 2) & 1);
        // At the centre each of the eight corners weighs 1/8, and only one holds a 1: 0.125.
        // Averaging along a single diagonal would give 0.5.
        const Colour out = LookBaker::sample(cube, 0.5, 0.5, 0.5);
        QCOMPARE(out.red, 0.125);
    }

    void lookCubes()
    {
        QTemporaryDir dir;
        const QString lutPath = writeFile(dir, QStringLiteral("show.cube"), "LUT_3D_SIZE 2\n" + size2Rows());
        const LUTCube file = LUTCube::load(lutPath);

        // With no grade and no LUT there is nothing to apply, so no cube is made.
        Look neutral;
        QVERIFY(!LookBaker::cube(neutral));

        Look withLut;
        withLut.lutPath = lutPath;
        // With a neutral grade the result equals the loaded LUT, size 2 included.
        QCOMPARE(LookBaker::cube(withLut), std::optional<LUTCube>(file));

        // A missing LUT: the grade alone, and nothing for a neutral look.
        Look missing;
        missing.lutPath = dir.filePath(QStringLiteral("gone.cube"));
        QVERIFY(!LookBaker::cube(missing));
        missing.cdl.slope = {1.1, 1, 1};
        const std::optional<LUTCube> alone = LookBaker::cube(missing);
        QVERIFY(alone);
        // Same grade with no LUT path at all: a path that leads nowhere must give the same data.
        Look sameWithoutLut = missing;
        sameWithoutLut.lutPath.reset();
        QCOMPARE(alone->data, LookBaker::cube(sameWithoutLut)->data);
        QCOMPARE(alone->dimension, 33);

        // The look's LUT acts after the grade: an inverting LUT turns the
        // graded black (offset 0.1) into 0.9.
        const QString invert = writeFile(dir, QStringLiteral("invert.cube"),
                                         "LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n");
        Look graded;
        graded.name = QStringLiteral("Inversé");
        // Black gives 0 * 1 + 0.1 = 0.1, and the inverting LUT returns 1 - 0.1 = 0.9. In the other
        // order, inverting first and adding the offset after, black would come out far higher.
        graded.cdl.offset = {0.1, 0.1, 0.1};
        graded.lutPath = invert;
        graded.primaries.midDetail = 25;
        const std::optional<LUTCube> cube = LookBaker::cube(graded);
        QVERIFY(cube);
        // Name and mid detail come from the look, not from the LUT file it refers to.
        QCOMPARE(cube->name, QStringLiteral("Inversé"));
        QCOMPARE(cube->midDetail, 25.0);
        QVERIFY(std::abs(cube->entries()[0] - 0.9f) < 1e-6);
    }
};

RAVESK_TEST_MAIN(TestLUTCube)
#include "tst_lut_cube.moc"
