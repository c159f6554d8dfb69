/*
 * Checks the parts of the metadata export that the formats have in common, from the choice of
 * items to the files on disk. Table-driven tests pin the frame counts, base names and FCPXML
 * times; others compare whole documents with literal text, or written files with what text() and
 * cdlDocument() return. The last test closes the loop outside the program: it exports grades, has
 * ociobakelut load them through a small config and compares the result with the same grade baked
 * directly. The tests share only the two constant grades and the helpers above the class, so they
 * depend on no order among themselves.
 */
#include "ExportFixtures.h"
#include "OcioTools.h"
#include "TestMain.h"
#include "Tools.h"

#include "media/CDLParser.h"
#include "media/LUTCube.h"
#include "model/Library.h"
#include "model/LibraryStore.h"
#include "reports/ExportError.h"
#include "reports/MetadataExporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// What every metadata export shares: the formats, the items built from the
// library, frame rates and counts, the FCPXML time texts, the writing of the
// files, and the CCC and per-clip CDL documents as OpenColorIO reads them.

using namespace ravesk;
using namespace ravesk::test;

// Qt Test stores data columns by meta-type; the fps and duration columns of frameCounts() hold
// optionals.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// An unreadable file yields a marker instead of nothing, so that a comparison with an empty export
// cannot pass by accident and a failure shows the cause.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Bakes with OpenColorIO's ociobakelut into a 9-point cube; none when the
// tool refuses (an unknown identifier, a file it cannot read).
std::optional<LUTCube> ocioBake(const QString &folder, const QStringList &arguments)
{
    // The qualifier is needed: inside this namespace the two-argument function of the same name
    // hides the one from the test tools.
    return test::ocioBake(folder, arguments, 9);
}

// An OpenColorIO config whose colour space "graded" is the correction `id`
// of an exchange file, the way a grading system references a CCC.
QString configFor(const QString &folder, const QString &file, const QString &id)
{
    // The hash of file and id goes into the name, so that configs for different corrections can
    // lie side by side in one folder.
    const QString path = folder + QStringLiteral("/config-%1.ocio").arg(qHash(file + id));
    QFile config(path);
    if (!config.open(QIODevice::WriteOnly))
        return {};
    QString quotedId = id;
    // The id stands in a double-quoted YAML string. Backslashes are doubled first; the other way
    // round, the backslash put before a quote would be doubled too and the quote would end the
    // string. An id a"b is written a\"b.
    quotedId.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    // "raw" has no transform, so a bake from raw to graded applies the correction and nothing
    // else. The three texts are filled in by a single arg() call, which does not search inserted
    // text again: a "%2" within a path or id stays as it is.
    config.write(QStringLiteral("ocio_profile_version: 2\n"
                                "search_path: \"%1\"\n"
                                "roles:\n  default: raw\n"
                                "file_rules:\n  - !<Rule> {name: Default, colorspace: default}\n"
                                "displays:\n  d:\n    - !<View> {name: v, colorspace: raw}\n"
                                "colorspaces:\n"
                                "  - !<ColorSpace>\n    name: raw\n"
                                "  - !<ColorSpace>\n    name: graded\n"
                                "    from_scene_reference: !<FileTransform> {src: \"%2\", cccid: \"%3\"}\n")
                     .arg(folder, file, quotedId)
                     .toUtf8());
    // The file is closed when config goes out of scope on return, so its content is on disk before
    // the caller hands the path to the tool.
    return path;
}

// Two grades that differ from the identity in slope, offset, power and saturation, one saturation
// below 1 and one above. No value has more than four decimals, so the six decimals of the exports
// hold them exactly.
const CDL warm = cdlOf({1.2, 0.9, 1.1}, {0.05, -0.02, 0.01}, {0.9, 1.1, 1.3}, 0.8);
const CDL night = cdlOf({0.8, 1.0, 1.25}, {0, 0.03, -0.0125}, {1.2, 1, 0.85}, 1.15);

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data runs before its namesake and
// fills the table, for whose rows the namesake is then called one by one.
class TestExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatsByRawValue()
    {
        QStringList raws;
        // Each raw value must lead back to its format. Collecting them as well pins the complete
        // list and its order, so a format that is added, renamed or moved fails the comparison
        // below.
        for (ExportFormat format : allExportFormats()) {
            raws << rawValue(format);
            QCOMPARE(exportFormat(rawValue(format)), format);
        }
        QCOMPARE(raws, (QStringList{"ale", "fcpxml", "resolveCSV", "edl", "ccc", "cdlFiles"}));
        // The lookup is exact: another case, a shortened name or an empty text finds no format
        // instead of a default.
        QCOMPARE(exportFormat(u"ALE"), std::nullopt);
        QCOMPARE(exportFormat(u"csv"), std::nullopt);
        QCOMPARE(exportFormat(u""), std::nullopt);
    }

    // The table separates two numbers: clipRate is the whole rate that timecodes count in, while
    // frames are counted at the true rate and never come out below one.
    void frameCounts_data()
    {
        QTest::addColumn<std::optional<double>>("fps");
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<int>("clipRate");
        QTest::addColumn<qint64>("frames");
        const std::optional<double> none;
        QTest::newRow("no rate, no duration: 25, one frame") << none << none << 25 << qint64(1);
        QTest::newRow("25 fps, 2 s") << std::optional(25.0) << std::optional(2.0) << 25 << qint64(50);
        // 10 s at 24000/1001 make 239.76 frames, rounded to 240. The whole rate gives 240 as well,
        // so only longer clips tell the two apart.
        QTest::newRow("23.976, 10 s") << std::optional(23.976) << std::optional(10.0) << 24 << qint64(240);
        // At the rounded rate ten minutes would count 14,400 frames, 14 more
        // than the media holds.
        QTest::newRow("23.976, 10 min") << std::optional(23.976) << std::optional(600.0) << 24 << qint64(14386);
        QTest::newRow("23.98 is 24000/1001 too") << std::optional(23.98) << std::optional(600.0) << 24 << qint64(14386);
        // 3600 × 30000/1001 = 107892.1, so 107,892 frames; at a rate of 30 it would be 108,000.
        QTest::newRow("29.97, 1 h") << std::optional(29.97) << std::optional(3600.0) << 30 << qint64(107892);
        QTest::newRow("59.94, 1 min") << std::optional(59.94) << std::optional(60.0) << 60 << qint64(3596);
        QTest::newRow("24, 10 min") << std::optional(24.0) << std::optional(600.0) << 24 << qint64(14400);
        QTest::newRow("half a frame rounds up") << std::optional(25.0) << std::optional(0.02) << 25 << qint64(1);
        // A rate that would round to zero is raised to 1, and the frames follow it: 10 s give 10
        // frames, not the 4 that 0.4 would give.
        QTest::newRow("rate 0.4") << std::optional(0.4) << std::optional(10.0) << 1 << qint64(10);
        // Only the whole rate is rounded, to 3. The frames still use 2.5: 4 s × 2.5 = 10, where
        // the rounded rate would give 12.
        QTest::newRow("rate 2.5 rounds away from zero") << std::optional(2.5) << std::optional(4.0) << 3 << qint64(10);
        // From here on the duration gives no usable count: zero, negative, not a number, infinite
        // or, at 25 × 1e300, far beyond qint64. Each such clip counts as one frame.
        QTest::newRow("zero duration") << std::optional(25.0) << std::optional(0.0) << 25 << qint64(1);
        QTest::newRow("negative duration") << std::optional(25.0) << std::optional(-3.0) << 25 << qint64(1);
        QTest::newRow("duration not a number") << std::optional(25.0) << std::optional(qQNaN()) << 25 << qint64(1);
        QTest::newRow("endless duration") << std::optional(25.0) << std::optional(qInf()) << 25 << qint64(1);
        QTest::newRow("duration past 64 bits") << std::optional(25.0) << std::optional(1e300) << 25 << qint64(1);
        // Treated like a missing rate: 25 takes its place, and 2 s give 50 frames.
        QTest::newRow("rate not a number") << std::optional(qQNaN()) << std::optional(2.0) << 25 << qint64(50);
    }

    void frameCounts()
    {
        QFETCH(std::optional<double>, fps);
        QFETCH(std::optional<double>, duration);
        QFETCH(int, clipRate);
        QFETCH(qint64, frames);
        // Filled in directly, since ItemBuilder's fps() and duration() take plain doubles and
        // could not pass on an empty value from the table.
        ExportItem item;
        item.clip.fps = fps;
        item.clip.duration = duration;
        QCOMPARE(item.clipRate(), clipRate);
        QCOMPARE(item.durationFrames(), frames);
    }

    // The name is cut at its last dot, unless that dot is the first character, where the cut would
    // leave nothing. The result serves as the correction id in the CCC and as the name of a
    // per-clip CDL file.
    void baseNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("baseName");
        QTest::newRow("movie") << "A001C002.mov" << "A001C002";
        QTest::newRow("two dots") << "A001.C002.mov" << "A001.C002";
        QTest::newRow("no dot") << "A001C002" << "A001C002";
        QTest::newRow("leading dot kept") << ".mov" << ".mov";
        QTest::newRow("accents") << "Été_1.MXF" << "Été_1";
    }

    void baseNames()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, baseName);
        QCOMPARE(ExportItem::baseName(fileName), baseName);
    }

    void firstCopyIsWhereItLies()
    {
        // A clip whose copy had to be stored under a conflict name on the
        // first destination points the editor at that file, not at the
        // older file standing at its own path.
        CardOffload card;
        // One folder ends with a slash and the other does not. The paths expected below have a
        // single slash at the joint, so the trailing one must not be doubled.
        card.destinationPaths = {QStringLiteral("/disk1/Film/A001/"), QStringLiteral("/disk2/Film/A001")};
        OffloadedFile displaced;
        displaced.relativePath = QStringLiteral("CLIP/C0001.MP4");
        // Only destination 0 gets a different path; on destination 1 the file keeps its relative
        // path, which the last check relies on.
        displaced.setPathOn(0, QStringLiteral("CLIP/C0001_VN2.MP4"));
        displaced.status = FileStatus::verified;
        displaced.hash = QStringLiteral("0a1b");
        // Both files are proven on both destinations, so the stored path is the only thing in
        // which their records differ in kind.
        for (int d : {0, 1})
            displaced.prove({d, ProofHow::readBack, ProofWhy::none, displaced.hash, std::nullopt});
        OffloadedFile plain;
        plain.relativePath = QStringLiteral("CLIP/C0002.MP4");
        plain.status = FileStatus::verified;
        plain.hash = QStringLiteral("2c3d");
        for (int d : {0, 1})
            plain.prove({d, ProofHow::readBack, ProofWhy::none, plain.hash, std::nullopt});
        card.files = {displaced, plain};
        Clip clip;
        // The relative path is what links a clip to its file record, so changing it alone switches
        // the same clip from the displaced file to the plain one.
        clip.relativePath = displaced.relativePath;
        QCOMPARE(ExportItem({clip, card, std::nullopt}).copyPath(), QStringLiteral("/disk1/Film/A001/CLIP/C0001_VN2.MP4"));
        clip.relativePath = plain.relativePath;
        QCOMPARE(ExportItem({clip, card, std::nullopt}).copyPath(), QStringLiteral("/disk1/Film/A001/CLIP/C0002.MP4"));
        // The map is per destination and keyed by the original relative path: the first disk
        // reports the conflict name, the second has nothing displaced.
        QCOMPARE(card.displacedCopies(0).value(displaced.relativePath), QStringLiteral("CLIP/C0001_VN2.MP4"));
        QVERIFY(card.displacedCopies(1).isEmpty());
    }

    // Times are written as a multiple of the frame duration over a fixed denominator and are not
    // reduced: 50 frames at 25 stay 50/25s instead of 2s.
    void rationalTimes_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QString>("frameDuration");
        QTest::addColumn<QString>("time");
        QTest::newRow("25") << 25.0 << qint64(50) << "1/25s" << "50/25s";
        QTest::newRow("nothing reduced, zero") << 25.0 << qint64(0) << "1/25s" << "0/25s";
        QTest::newRow("24") << 24.0 << qint64(86400) << "1/24s" << "86400/24s";
        // One frame lasts 1001/24000 s, so 240 frames are 240 × 1001 = 240240 over 24000. The rate
        // is recognised as 24000/1001, not taken as the decimal 23.976.
        QTest::newRow("23.976") << 23.976 << qint64(240) << "1001/24000s" << "240240/24000s";
        QTest::newRow("23.98") << 23.98 << qint64(1) << "1001/24000s" << "1001/24000s";
        QTest::newRow("29.97") << 29.97 << qint64(30) << "1001/30000s" << "30030/30000s";
        QTest::newRow("59.94") << 59.94 << qint64(60) << "1001/60000s" << "60060/60000s";
        // A rate this close to a whole number counts as that number, so 25.005 is written as 25.
        QTest::newRow("within 0.01 of whole") << 25.005 << qint64(25) << "1/25s" << "25/25s";
        // No rate of zero frames per second: such clips are written at 1.
        QTest::newRow("rate 0.4") << 0.4 << qint64(3) << "1/1s" << "3/1s";
        // Unlike clipRate(), which takes 25 for a rate that is not a number, the time texts use 1.
        QTest::newRow("rate not a number") << qQNaN() << qint64(3) << "1/1s" << "3/1s";
        // The frame count itself still fits in qint64, whose limit is about 9.22e18, but 9e18 ×
        // 1001 = 9.009e21 does not. The digits must come out exact, so neither a wrapped integer
        // nor a rounded double will do.
        QTest::newRow("past 64 bits once multiplied")
            << 29.97 << qint64(9'000'000'000'000'000'000) << "1001/30000s" << "9009000000000000000000/30000s";
    }

    void rationalTimes()
    {
        QFETCH(double, fps);
        QFETCH(qint64, frames);
        QFETCH(QString, frameDuration);
        QFETCH(QString, time);
        QCOMPARE(MetadataExporter::frameDuration(fps), frameDuration);
        QCOMPARE(MetadataExporter::rational(frames, fps), time);
    }

    // Items follow the references, carry a copy of their card and the clip's
    // effective look; a clip whose card was deleted is in no export.
    void itemsFromTheLibrary()
    {
        LibraryStore store;
        // A copy to edit: the project reference below points into it, and the store sees nothing
        // of the changes until setLibrary().
        Library library = store.library();
        Project &project = library.projects.first();
        const Look day = lookOf(QStringLiteral("Jour ext"), warm);
        project.looks = {day};
        ShootDay shootDay;
        CardOffload card;
        card.roll = QStringLiteral("A001");
        card.destinationPaths = {QStringLiteral("/media/RAID/A001")};
        Clip withLook;
        withLook.fileName = QStringLiteral("A001C001.mov");
        // This clip gets its grade through the id of a project look, the next one from values of
        // its own, the third has none: the three cases an item's look is resolved from.
        withLook.lookID = day.id;
        Clip ownGrade;
        ownGrade.fileName = QStringLiteral("A001C002.mov");
        ownGrade.cdl = night;
        Clip plain;
        plain.fileName = QStringLiteral("A001C003.mov");
        // Built from the inside out, because each list takes copies: a clip changed after this
        // line would no longer reach the card, nor a card changed after the next line the day.
        card.clips = {withLook, ownGrade, plain};
        shootDay.cards = {card};
        project.days = {shootDay};
        store.setLibrary(library);

        // An id that no card of the library has, standing for a card that was removed after the
        // clip was selected.
        const QUuid deleted = QUuid::createUuid();
        // Deliberately not in card order, with the dead reference in second place: the result must
        // follow this list and close the gap, giving clips 3, 1 and 2.
        const QList<ClipRef> refs{{card.id, plain}, {deleted, withLook}, {card.id, withLook}, {card.id, ownGrade}};
        const QList<ExportItem> items = MetadataExporter::items(refs, store);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].clip.fileName, QStringLiteral("A001C003.mov"));
        QCOMPARE(items[0].look, std::nullopt);
        // Without a look, cdl() still answers with the default grade, so the CDL writers need no
        // special case.
        QCOMPARE(items[0].cdl(), CDL());
        QCOMPARE(items[1].clip.fileName, QStringLiteral("A001C001.mov"));
        QCOMPARE(items[1].card.roll, QStringLiteral("A001"));
        QCOMPARE(items[1].card.destinationPaths, card.destinationPaths);
        QVERIFY(items[1].look);
        QCOMPARE(items[1].look->name, QStringLiteral("Jour ext"));
        QCOMPARE(items[1].cdl(), warm);
        // A grade set on the clip itself also arrives as a look, although the project has no look
        // for it.
        QVERIFY(items[2].look);
        QCOMPARE(items[2].cdl(), night);

        // A list of dead references alone gives an empty list, not an error.
        QVERIFY(MetadataExporter::items({{deleted, plain}}, store).isEmpty());
    }

    // The CDL preview shows the first clip's document, so without clips there is nothing to show.
    // The other formats still produce their frame, and for the CCC that is a complete, empty
    // collection.
    void textsWithoutItems()
    {
        Project project;
        QCOMPARE(MetadataExporter::text(ExportFormat::cdlFiles, {}, project), QString());
        QCOMPARE(MetadataExporter::text(ExportFormat::ccc, {}, project),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.01\">\n"
                                "</ColorCorrectionCollection>\n"));
        for (ExportFormat format : {ExportFormat::ale, ExportFormat::fcpxml, ExportFormat::resolveCSV, ExportFormat::edl})
            QVERIFY2(!MetadataExporter::text(format, {}, project).isEmpty(), qPrintable(rawValue(format)));
    }

    // The CCC holds one correction per item named after the clip, an item
    // without look carrying the identity; the preview of the per-clip files is
    // the first clip's document.
    void cccAndPreviewTexts()
    {
        // The second name has an ampersand, which must be escaped in the id, and no look, which
        // must produce the identity.
        const QList<ExportItem> items{ItemBuilder(QStringLiteral("A001C001.mov")).look(lookOf("Jour", warm)),
                                      ItemBuilder(QStringLiteral("B&1.mxf"))};
        // Compared as a whole, so indentation, line ends, the six decimals and the order of the
        // elements are all fixed. The ids are the file names without extension: "B&1.mxf" becomes
        // B&amp;1.
        const QString expected = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.01\">\n"
            "  <ColorCorrection id=\"A001C001\">\n"
            "    <SOPNode>\n"
            "      <Slope>1.200000 0.900000 1.100000</Slope>\n"
            "      <Offset>0.050000 -0.020000 0.010000</Offset>\n"
            "      <Power>0.900000 1.100000 1.300000</Power>\n"
            "    </SOPNode>\n"
            "    <SatNode>\n"
            "      <Saturation>0.800000</Saturation>\n"
            "    </SatNode>\n"
            "  </ColorCorrection>\n"
            "  <ColorCorrection id=\"B&amp;1\">\n"
            "    <SOPNode>\n"
            "      <Slope>1.000000 1.000000 1.000000</Slope>\n"
            "      <Offset>0.000000 0.000000 0.000000</Offset>\n"
            "      <Power>1.000000 1.000000 1.000000</Power>\n"
            "    </SOPNode>\n"
            "    <SatNode>\n"
            "      <Saturation>1.000000</Saturation>\n"
            "    </SatNode>\n"
            "  </ColorCorrection>\n"
            "</ColorCorrectionCollection>\n");
        QCOMPARE(MetadataExporter::text(ExportFormat::ccc, items, Project()), expected);

        // The same two items go in, yet only the first one's correction comes out, now wrapped in
        // a decision list.
        QCOMPARE(MetadataExporter::text(ExportFormat::cdlFiles, items, Project()),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.01\">\n"
                                "  <ColorDecision>\n"
                                "  <ColorCorrection id=\"A001C001\">\n"
                                "    <SOPNode>\n"
                                "      <Slope>1.200000 0.900000 1.100000</Slope>\n"
                                "      <Offset>0.050000 -0.020000 0.010000</Offset>\n"
                                "      <Power>0.900000 1.100000 1.300000</Power>\n"
                                "    </SOPNode>\n"
                                "    <SatNode>\n"
                                "      <Saturation>0.800000</Saturation>\n"
                                "    </SatNode>\n"
                                "  </ColorCorrection>\n"
                                "  </ColorDecision>\n"
                                "</ColorDecisionList>\n"));
    }

    // Each file holds exactly the text (the Resolve CSV behind a byte-order
    // mark), replaces an earlier file of the name and leaves no temporary
    // file behind.
    void writesFiles()
    {
        QTemporaryDir dir;
        Project project;
        project.name = QStringLiteral("Été 2025");
        // The first comment holds an accented letter and quotes, so both the UTF-8 encoding and
        // the quoting pass through the file; the second item has neither rate nor duration.
        const QList<ExportItem> items{ItemBuilder(QStringLiteral("A001C001.mov")).fps(25).duration(2).comment("é\"1\""),
                                      ItemBuilder(QStringLiteral("A001C002.mov")).look(lookOf("Nuit", night))};
        for (ExportFormat format : {ExportFormat::ale, ExportFormat::fcpxml, ExportFormat::resolveCSV,
                                    ExportFormat::edl, ExportFormat::ccc}) {
            const QString path = dir.filePath(QStringLiteral("export.") + rawValue(format));
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Far longer than any of these exports, so an old file that was overwritten without
            // being cut off would leave a tail of x and fail the comparison.
            old.write(QByteArray(100000, 'x'));
            old.close();
            QCOMPARE(MetadataExporter::write(format, items, project, path), QList<QString>{path});
            QByteArray expected = MetadataExporter::text(format, items, project).toUtf8();
            // Only this format starts with the three bytes of the UTF-8 byte-order mark. text()
            // leaves them out, so they are added here to the expected bytes.
            if (format == ExportFormat::resolveCSV)
                expected.prepend("\xEF\xBB\xBF");
            QCOMPARE(readAll(path), expected);
        }
        // One file for each of the five formats. Hidden files are listed too, since a forgotten
        // temporary file could be one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
    }

    void writeFailureIsThrown()
    {
        QTemporaryDir dir;
        // The folder "absent" is never created, so the file cannot be opened for writing.
        const QString path = dir.filePath(QStringLiteral("absent/export.ale"));
        try {
            MetadataExporter::write(ExportFormat::ale, {}, Project(), path);
            // Reached only when write() returns normally; without it, a silent failure would pass
            // the test.
            QFAIL("an export into a missing folder was reported written");
        } catch (const ExportError &error) {
            QCOMPARE(error.path(), path);
            // The message has to name the file itself, as it may be all that the user gets to see.
            QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        }
        QVERIFY(!QFile::exists(path));
    }

    // One ".cdl" per clip; a file that cannot be written stops the export
    // with its error, keeping the files already written.
    void writesOneCDLPerClip()
    {
        QTemporaryDir dir;
        const QList<ExportItem> items{ItemBuilder(QStringLiteral("A001C001.mov")).look(lookOf("Jour", warm)),
                                      ItemBuilder(QStringLiteral("A001C002.mov")),
                                      ItemBuilder(QStringLiteral("A001C001.mxf")).look(lookOf("Nuit", night))};
        // For this format the last argument is a folder, and the file names come from the clips.
        // The returned list has one path per item, in item order.
        const QList<QString> written = MetadataExporter::write(ExportFormat::cdlFiles, items, Project(), dir.path());
        // The third clip shares the first one's name and replaces its file.
        QCOMPARE(written, (QList<QString>{dir.filePath("A001C001.cdl"), dir.filePath("A001C002.cdl"),
                                          dir.filePath("A001C001.cdl")}));
        // Three paths were returned but only two files exist, because A001C001.mov and
        // A001C001.mxf have the same base name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // The later item wins: the file holds the third clip's grade, not the first one's.
        QCOMPARE(readAll(dir.filePath("A001C001.cdl")), MetadataExporter::cdlDocument(items[2]).toUtf8());
        QCOMPARE(readAll(dir.filePath("A001C002.cdl")), MetadataExporter::cdlDocument(items[1]).toUtf8());

        QVERIFY(MetadataExporter::write(ExportFormat::cdlFiles, {}, Project(), dir.path()).isEmpty());

        QTemporaryDir blocked;
        // A folder in the file's place makes the write fail for every user, whereas removed write
        // permission would not stop root.
        QVERIFY(QDir(blocked.path()).mkdir(QStringLiteral("B.cdl"))); // a folder where the second file goes
        const QList<ExportItem> three{ItemBuilder(QStringLiteral("A.mov")), ItemBuilder(QStringLiteral("B.mov")),
                                      ItemBuilder(QStringLiteral("C.mov"))};
        // The files are written in item order and the first failure ends the export: A is already
        // there and stays, the folder B is untouched, and C is never started.
        QVERIFY_THROWS_EXCEPTION(ExportError,
                                 MetadataExporter::write(ExportFormat::cdlFiles, three, Project(), blocked.path()));
        QVERIFY(QFile::exists(blocked.filePath("A.cdl")));
        QVERIFY(QFileInfo(blocked.filePath("B.cdl")).isDir());
        QVERIFY(!QFile::exists(blocked.filePath("C.cdl")));
    }

    // A grading system that references the exported CCC or a per-clip CDL by
    // the clip's name gets the clip's grade, and the identity for a clip
    // without look, as OpenColorIO applies them.
    void exportsLoadInOpenColorIO()
    {
        if (!hasTool(QStringLiteral("ociobakelut")))
            QSKIP("ociobakelut (Debian package opencolorio-tools) is not installed: scripts/install-deps installs it");
        QTemporaryDir dir;
        // The cases are a plain grade, the identity, and a name with an ampersand and a space,
        // which must survive XML escaping and still be found by its plain form.
        const QList<ExportItem> items{ItemBuilder(QStringLiteral("A001C001.mov")).look(lookOf("Jour", warm)),
                                      ItemBuilder(QStringLiteral("A001C002.mov")),
                                      ItemBuilder(QStringLiteral("B&1 nuit.mxf")).look(lookOf("Nuit", night))};
        const QString ccc = dir.filePath(QStringLiteral("jour.ccc"));
        MetadataExporter::write(ExportFormat::ccc, items, Project(), ccc);
        const QString cdlFolder = dir.filePath(QStringLiteral("cdl"));
        QVERIFY(QDir().mkpath(cdlFolder));
        // The three base names differ, so each path in this list belongs to the item at the same
        // index, on which the loop below relies.
        const QList<QString> cdls = MetadataExporter::write(ExportFormat::cdlFiles, items, Project(), cdlFolder);

        for (qsizetype i = 0; i < items.size(); ++i) {
            const ExportItem &item = items[i];
            // The reference: the same grade passed to the tool as values, without any exported
            // file in between. Whatever differs below therefore comes from the export or from
            // finding the correction in it.
            const auto direct = ocioBake(dir.path(), test::ocioCdlArguments(item.cdl()));
            QVERIFY(direct);
            // Each clip is looked up by name both in the shared collection and in its own file.
            for (const QString &file : {ccc, cdls[i]}) {
                const QString config = configFor(dir.path(), file, item.baseName());
                const auto viaFile = ocioBake(dir.path(), {QStringLiteral("--iconfig"), config, QStringLiteral("--inputspace"),
                                                           QStringLiteral("raw"), QStringLiteral("--outputspace"),
                                                           QStringLiteral("graded")});
                QVERIFY2(viaFile, qPrintable(file + u' ' + item.baseName()));
                const double worst = test::largestDifference(*direct, *viaFile);
                // The grades lose nothing in six decimals, so the small tolerance is left for the
                // bakes themselves. The message gives file, clip and largest difference.
                QVERIFY2(worst <= 1e-5, qPrintable(file + u' ' + item.baseName() + u' ' + QString::number(worst)));
            }
        }
        // The names are real: a clip that is not in the collection is refused.
        const QString config = configFor(dir.path(), ccc, QStringLiteral("A001C003"));
        QVERIFY(!ocioBake(dir.path(), {QStringLiteral("--iconfig"), config, QStringLiteral("--inputspace"),
                                       QStringLiteral("raw"), QStringLiteral("--outputspace"), QStringLiteral("graded")}));
    }
};

// The class with Q_OBJECT is declared in a source file, so its generated meta-object code has to
// be included below, after the class definition.
RAVESK_TEST_MAIN(TestExport)
#include "tst_export.moc"
