/*
 * Bakes the same colour transform twice, once with LookBaker and once with ociobakelut, and
 * requires the two tables to agree within 1e-5. Each comparison writes its inputs to a temporary
 * directory, runs the tool through ocioBake() and hands both cubes to test::largestDifference.
 * Both sides use the same number of points, so entries are compared one for one. initTestCase()
 * runs first and skips the whole class when the tool is absent.
 */
#include "OcioTools.h"
#include "TestMain.h"
#include "Tools.h"
#include "TypedText.h"

#include "media/CDLFiles.h"
#include "media/LUTCube.h"
#include "media/LUTError.h"
#include "media/LookBaker.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks the colour core against OpenColorIO's command-line tools, which
// share no code with Ravesk: CDL bakes, .cube files and CDL exchange files.

using namespace ravesk;

// Lets a whole CDL be one column of the test data.
Q_DECLARE_METATYPE(ravesk::CDL)

namespace {

const QString bakeTool = QStringLiteral("ociobakelut");

CDL makeCDL(std::array<double, 3> slope, std::array<double, 3> offset, std::array<double, 3> power, double sat)
{
    CDL cdl;
    cdl.slope = slope;
    cdl.offset = offset;
    cdl.power = power;
    cdl.saturation = sat;
    return cdl;
}

// 17 significant digits are enough to give any double back exactly, so the tool starts from the
// same numbers as Ravesk and rounding in the configuration adds no difference.
QString yamlList(const std::array<double, 3> &v)
{
    return QStringLiteral("[%1, %2, %3]")
        .arg(QString::number(v[0], 'g', 17), QString::number(v[1], 'g', 17), QString::number(v[2], 'g', 17));
}

// Bakes with ociobakelut; a refusal fails the test through the exception.
LUTCube ocioBake(const QTemporaryDir &dir, const QStringList &arguments, int size)
{
    std::optional<LUTCube> cube = test::ocioBake(dir.path(), arguments, size);
    // The helper returns a value, so QVERIFY cannot be used in it. Throwing also lets
    // exchangeFilesLoadByIdentifier() expect a refusal.
    if (!cube)
        throw LUTError::invalid(QStringLiteral("ociobakelut a refusé : ") + arguments.join(u' '));
    return *cube;
}


} // namespace

class TestLUTOCIO : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A QSKIP in initTestCase() skips every test function of the class, not just this one.
        if (!test::hasTool(bakeTool))
            QSKIP("ociobakelut (Debian package opencolorio-tools) is not installed: scripts/install-deps installs it");
    }

    void cdlBakeMatchesOpenColorIO_data()
    {
        QTest::addColumn<CDL>("cdl");
        QTest::newRow("grade with saturation") << makeCDL({1.2, 0.9, 1.1}, {0.05, -0.02, 0.01}, {0.9, 1.1, 1.3}, 0.8);
        // In red, black gives -0.15 and white 1.8 - 0.15 = 1.65, so the clamp after slope and
        // offset works at both ends. Saturation 1.3 can then push channels outside 0 to 1 again,
        // where the second clamp acts.
        QTest::newRow("both clamps at work") << makeCDL({1.8, 1.4, 0.6}, {-0.15, 0.1, -0.05}, {0.6, 1.0, 2.2}, 1.3);
        // At saturation 1 the channels do not mix, so an error here points to slope, offset or
        // power.
        QTest::newRow("separable, saturation 1") << makeCDL({1.05, 1.0, 0.97}, {0.01, 0, -0.01}, {1.0, 0.95, 1.0}, 1.0);
        // At saturation 0 the three channels all become the luma, so this row checks the weights
        // alone.
        QTest::newRow("saturation 0") << makeCDL({1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 0.0);
    }

    // A look with a CDL only, baked by Ravesk on 33 points, against the same
    // CDL baked by OpenColorIO in its clamping ASC style.
    void cdlBakeMatchesOpenColorIO()
    {
        QFETCH(CDL, cdl);
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config.ocio"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // "raw" has no transform and serves as the reference, while "graded" is reached from it
        // through the CDL. Converting raw to graded is therefore the CDL and nothing else. The asc
        // style clamps; a style without clamping would differ wherever the grade leaves 0 to 1.
        file.write(QStringLiteral("ocio_profile_version: 2\n"
                                  "roles:\n  default: raw\n"
                                  "file_rules:\n  - !<Rule> {name: Default, colorspace: default}\n"
                                  "displays:\n  d:\n    - !<View> {name: v, colorspace: raw}\n"
                                  "colorspaces:\n"
                                  "  - !<ColorSpace>\n    name: raw\n"
                                  "  - !<ColorSpace>\n    name: graded\n"
                                  "    from_scene_reference: !<CDLTransform> {slope: %1, offset: %2, power: %3, "
                                  "sat: %4, style: asc}\n")
                       .arg(yamlList(cdl.slope), yamlList(cdl.offset), yamlList(cdl.power),
                            QString::number(cdl.saturation, 'g', 17))
                       .toUtf8());
        // The tool is another process, so the configuration must be flushed to disk before it
        // starts.
        file.close();

        Look look;
        look.name = QStringLiteral("CDL seul");
        // The primaries keep their defaults and no LUT path is set, so the CDL is the only thing
        // baked.
        look.cdl = cdl;
        const std::optional<LUTCube> ours = LookBaker::cube(look);
        QVERIFY(ours);
        // The tool is asked for 33 points below; another size here would make the tables
        // impossible to compare entry by entry.
        QCOMPARE(ours->dimension, 33);
        const LUTCube theirs = ocioBake(dir, {QStringLiteral("--iconfig"), config, QStringLiteral("--inputspace"),
                                              QStringLiteral("raw"), QStringLiteral("--outputspace"),
                                              QStringLiteral("graded")},
                                        33);
        const double worst = test::largestDifference(*ours, theirs);
        // Logged even on success, so a slow drift towards the limit can be seen.
        qInfo("largest difference from OpenColorIO: %.3g", worst);
        QVERIFY2(worst <= 1e-5, qPrintable(QString::number(worst)));
    }

    // OpenColorIO reads a .cube written by Ravesk and gives back its values.
    void writtenCubeReadsBackInOpenColorIO()
    {
        QTemporaryDir dir;
        // The primaries are already baked into the values, so OpenColorIO needs no equivalent of
        // them: this test is about the file, not the grading formulas.
        Primaries primaries = Primaries::identity();
        primaries.temp = 900;
        primaries.contrast = 1.2;
        primaries.hue = 56;
        primaries.gamma = {0.1, 0, -0.05, 0.02};
        const CDL cdl = makeCDL({1.1, 0.95, 1.0}, {0.02, 0, -0.01}, {1, 1.1, 0.9}, 0.9);
        for (int size : {17, 33}) {
            const LUTCube cube = LookBaker::bake(cdl, primaries, std::nullopt, QStringLiteral("Jour"), size);
            const QString path = dir.filePath(QStringLiteral("jour%1.cube").arg(size));
            // The accented title checks that text outside ASCII in the header does not stop the
            // tool from reading the rows.
            LookBaker::writeCube(cube, QStringLiteral("Jour 1 \u00e9t\u00e9"), path);
            // Asking for the size of the file places the tool's samples on the lattice points, so
            // interpolation adds no error of its own.
            const LUTCube theirs = ocioBake(dir, {QStringLiteral("--lut"), path}, size);
            const double worst = test::largestDifference(cube, theirs);
            qInfo("size %d: largest difference after OpenColorIO: %.3g", size, worst);
            QVERIFY2(worst <= 1e-5, qPrintable(QString::number(worst)));
        }
    }

    void cubeTitleStaysOnOneLine_data()
    {
        QTest::addColumn<QString>("typed");
        for (const test::TypedCharacter &c : test::typedCharacters())
            QTest::newRow(c.name) << c.text;
    }

    // A look name typed with a line break or a control character still
    // gives one title line: OpenColorIO reads the cube's values back, and
    // cutting the file at every kind of line break gives the title, the size
    // and one line per entry.
    void cubeTitleStaysOnOneLine()
    {
        QFETCH(QString, typed);
        QTemporaryDir dir;
        const CDL cdl = makeCDL({1.1, 0.95, 1.0}, {0.02, 0, -0.01}, {1, 1.1, 0.9}, 0.9);
        const LUTCube cube = LookBaker::bake(cdl, Primaries::identity(), std::nullopt, QStringLiteral("Jour"), 5);
        const QString path = dir.filePath(QStringLiteral("jour.cube"));
        // The typed character lands between the two words, and the title expected below has a
        // single space in its place, whichever character it was.
        LookBaker::writeCube(cube, QStringLiteral("Jour") + typed + QStringLiteral("nuit"), path);
        const LUTCube theirs = ocioBake(dir, {QStringLiteral("--lut"), path}, 5);
        QVERIFY(test::largestDifference(cube, theirs) <= 1e-5);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList lines = test::readerLines(QString::fromUtf8(file.readAll()));
        // Empty pieces, such as the one after the final newline, must not count as lines.
        lines.removeAll(QString());
        // The title, the size and 125 rows: 127 lines. A break left in the title would make it
        // 128.
        QCOMPARE(lines.size(), 2 + 5 * 5 * 5);
        QCOMPARE(lines[0], QStringLiteral("TITLE \"Jour nuit\""));
        QCOMPARE(lines[1], QStringLiteral("LUT_3D_SIZE 5"));
    }

    // The CC, CCC and CDL documents load in OpenColorIO by their identifiers
    // and carry the same values as the CDL given to it directly.
    void exchangeFilesLoadByIdentifier()
    {
        QTemporaryDir dir;
        // The second and third identifiers hold &, <, > and an apostrophe, which have a meaning in
        // XML. They must be escaped in the document and still match the plain text given on the
        // command line.
        const QList<CDLCorrection> corrections{
            {QStringLiteral("A001C003"), makeCDL({1.2, 0.9, 1.1}, {0.05, -0.02, 0.01}, {0.9, 1.1, 1.3}, 0.8)},
            {QStringLiteral("B&1 <nuit>"), makeCDL({0.8, 1.0, 1.25}, {0, 0.03, -0.0125}, {1.2, 1, 0.85}, 1.15)},
            {QStringLiteral("l'aube"), makeCDL({1, 1.1, 1}, {0.1, 0, 0}, {1, 1, 1}, 0.5)},
        };
        // The file closes when the lambda returns, so the tool sees the complete document.
        const auto write = [&](const QString &name, const QString &text) {
            const QString path = dir.filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write");
            file.write(text.toUtf8());
            return path;
        };
        const QString ccc = write(QStringLiteral("jour.ccc"), CDLFiles::cccDocument(corrections));
        for (const CDLCorrection &correction : corrections) {
            // The reference is the CDL passed as arguments, without any file. Both bakes come from
            // OpenColorIO, so a difference can only come from the document Ravesk wrote.
            const LUTCube direct = ocioBake(dir, test::ocioCdlArguments(correction.cdl), 9);
            const LUTCube fromCCC = ocioBake(dir, {QStringLiteral("--cccid"), correction.id, QStringLiteral("--lut"), ccc}, 9);
            const double worst = test::largestDifference(direct, fromCCC);
            QVERIFY2(worst <= 1e-5, qPrintable(correction.id + u' ' + QString::number(worst)));
        }
        // A correction of another name is not there: the identifiers are real.
        QVERIFY_THROWS_EXCEPTION(LUTError,
                                 ocioBake(dir, {QStringLiteral("--cccid"), QStringLiteral("A001C004"),
                                                QStringLiteral("--lut"), ccc}, 2));

        const CDLCorrection &first = corrections.first();
        const LUTCube direct = ocioBake(dir, test::ocioCdlArguments(first.cdl), 9);
        // A .cc document holds a single correction, so it is loaded without naming an identifier;
        // the .cdl document below is addressed by one.
        const QString cc = write(QStringLiteral("A001C003.cc"), CDLFiles::node(first.id, first.cdl));
        QVERIFY(test::largestDifference(direct, ocioBake(dir, {QStringLiteral("--lut"), cc}, 9)) <= 1e-5);
        const QString cdlFile = write(QStringLiteral("A001C003.cdl"), CDLFiles::cdlDocument(first.id, first.cdl));
        QVERIFY(test::largestDifference(direct, ocioBake(dir, {QStringLiteral("--cccid"), first.id, QStringLiteral("--lut"),
                                                         cdlFile}, 9))
                <= 1e-5);
    }
};

RAVESK_TEST_MAIN(TestLUTOCIO)
#include "tst_lut_ocio.moc"
