/*
 * Checks the FCPXML that MetadataExporter writes, and with it which copy of a clip the export
 * links to. Small documents are compared as whole texts built from head and metadata(); large or
 * awkward ones are written to a temporary folder and read back by xmllint, and those tests are
 * skipped where the tool is absent. The tests of copies build cards with proofs for two
 * destinations, export them first from the records alone, then again after checkCopies() has
 * compared them with real files. The same items also go through the Resolve CSV and the CCC export
 * where the rule is shared.
 */
#include "ExportFixtures.h"
#include "TestMain.h"
#include "TypedText.h"
#include "Tools.h"

#include "reports/MetadataExporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The FCPXML 1.10 export: exact text for the cases that matter, ratings, and
// a large document with every character XML cares about checked by xmllint.

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Leaves the resources element open, so each expected text that starts with it has to close it,
// even when there are no clips.
const QString head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n"
                                    "<fcpxml version=\"1.10\">\n  <resources>\n");

// The values go in as they are, without XML escaping, so a caller has to pass text that needs
// none. An empty value still gets its md line. Giving arg() all five at once fills the places in
// one pass, so a "%1" inside a value would not be replaced in turn.
QString metadata(const QString &scene, const QString &shot, const QString &take, const QString &reel,
                 const QString &camera)
{
    return QStringLiteral("          <metadata>\n"
                          "            <md key=\"com.apple.proapps.studio.scene\" value=\"%1\"/>\n"
                          "            <md key=\"com.apple.proapps.studio.shot\" value=\"%2\"/>\n"
                          "            <md key=\"com.apple.proapps.studio.take\" value=\"%3\"/>\n"
                          "            <md key=\"com.apple.proapps.studio.reel\" value=\"%4\"/>\n"
                          "            <md key=\"com.apple.proapps.studio.cameraName\" value=\"%5\"/>\n"
                          "          </metadata>\n")
        .arg(scene, shot, take, reel, camera);
}

Project named(const QString &name)
{
    Project project;
    project.name = name;
    return project;
}

} // namespace

class TestExportFCPXML : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noItems()
    {
        // Without clips the resources and the event are still written, just empty, and the "&" of
        // the production's name is escaped in the attribute.
        QCOMPARE(MetadataExporter::fcpxml({}, named(QStringLiteral("Nuit & jour"))),
                 head + QStringLiteral("  </resources>\n  <library>\n    <event name=\"Nuit &amp; jour\">\n"
                                       "    </event>\n  </library>\n</fcpxml>\n"));
    }

    // Formats in order of first use (23.976 and 23.98 apart, a clip with
    // nothing known sharing the 25 fps HD one), NTSC times over 1001, names
    // and notes escaped, sources as file URLs, keywords, ratings, metadata.
    void golden()
    {
        // Each clip carries a different mix: the first has every kind of value, the second a card
        // of its own and a folder ending in a slash, the third no rate, size or timecode, and the
        // fourth a rating of 3 without a flag, which must give no rating element.
        const QList<ExportItem> items{
            ItemBuilder(QStringLiteral("A&B.mov"))
                .fps(25).size(1920, 1080).timecode(QStringLiteral("01:00:00:00")).duration(2).audio(2)
                .logging(QStringLiteral("12"), QStringLiteral("3"), QStringLiteral("2"))
                .comment(QStringLiteral("Bon <jeu> & \"fin\"")).flag(ClipFlag::circled).rating(2)
                .look(lookOf(QStringLiteral("Jour"), CDL()))
                .destination(QStringLiteral("/media/RAID/J01/A001")),
            ItemBuilder(QStringLiteral("A001C002.mov"))
                .fps(23.976).size(3840, 2160).timecode(QStringLiteral("01:00:00:00")).duration(10).audio(0)
                .flag(ClipFlag::rejected).rating(3).card(QStringLiteral("B"), QStringLiteral("B002"))
                .destination(QStringLiteral("/media/RAID/Jour 1/été/")),
            ItemBuilder(QStringLiteral("C003.braw")).rating(4).destination(QStringLiteral("/media/RAID/J01/A001")),
            ItemBuilder(QStringLiteral("D004.mov")).fps(23.98).size(3840, 2160).rating(3)
                .logging(QString(), QStringLiteral("1"), QString()).destination(QStringLiteral("/media/RAID/J01/A001")),
        };
        // Times are frame counts times the frame duration. One hour at 25 is 90000 frames, so
        // 90000/25s. At 23.976 the timecode counts 24 a second: 86400 frames of 1001/24000 s give
        // 86486400/24000s, and ten seconds, 240 frames, give 240240/24000s. The clip with nothing
        // known starts at 0 and lasts one frame, 1/25s. Formats r2 and r3 print the same numbers
        // but stay two entries, as their clips' rates differ. Keywords leave out empty logging
        // fields, while the metadata block keeps them as empty values.
        const QString expected = head
            + QStringLiteral(
                "    <format id=\"r1\" frameDuration=\"1/25s\" width=\"1920\" height=\"1080\"/>\n"
                "    <format id=\"r2\" frameDuration=\"1001/24000s\" width=\"3840\" height=\"2160\"/>\n"
                "    <format id=\"r3\" frameDuration=\"1001/24000s\" width=\"3840\" height=\"2160\"/>\n"
                "    <asset id=\"a1\" name=\"A&amp;B\" start=\"90000/25s\" duration=\"50/25s\" hasVideo=\"1\" hasAudio=\"1\" format=\"r1\">\n"
                "      <media-rep kind=\"original-media\" src=\"file:///media/RAID/J01/A001/CLIP/A&amp;B.mov\"/>\n"
                "    </asset>\n"
                "    <asset id=\"a2\" name=\"A001C002\" start=\"86486400/24000s\" duration=\"240240/24000s\" hasVideo=\"1\" hasAudio=\"0\" format=\"r2\">\n"
                "      <media-rep kind=\"original-media\" src=\"file:///media/RAID/Jour%201/%C3%A9t%C3%A9/CLIP/A001C002.mov\"/>\n"
                "    </asset>\n"
                "    <asset id=\"a3\" name=\"C003\" start=\"0/25s\" duration=\"1/25s\" hasVideo=\"1\" hasAudio=\"0\" format=\"r1\">\n"
                "      <media-rep kind=\"original-media\" src=\"file:///media/RAID/J01/A001/CLIP/C003.braw\"/>\n"
                "    </asset>\n"
                "    <asset id=\"a4\" name=\"D004\" start=\"0/24000s\" duration=\"1001/24000s\" hasVideo=\"1\" hasAudio=\"0\" format=\"r3\">\n"
                "      <media-rep kind=\"original-media\" src=\"file:///media/RAID/J01/A001/CLIP/D004.mov\"/>\n"
                "    </asset>\n"
                "  </resources>\n  <library>\n    <event name=\"Été &lt;2025&gt;\">\n"
                "        <asset-clip ref=\"a1\" name=\"A&amp;B\" start=\"90000/25s\" duration=\"50/25s\" format=\"r1\" tcFormat=\"NDF\">\n"
                "          <note>Bon &lt;jeu&gt; &amp; &quot;fin&quot;</note>\n"
                "          <keyword start=\"90000/25s\" duration=\"50/25s\" value=\"Bobine A001, Caméra A, Séq 12, Plan 3, Prise 2, Look Jour\"/>\n"
                "          <rating start=\"90000/25s\" duration=\"50/25s\" value=\"favorite\"/>\n")
            + metadata("12", "3", "2", "A001", "A")
            + QStringLiteral(
                "        </asset-clip>\n"
                "        <asset-clip ref=\"a2\" name=\"A001C002\" start=\"86486400/24000s\" duration=\"240240/24000s\" format=\"r2\" tcFormat=\"NDF\">\n"
                "          <keyword start=\"86486400/24000s\" duration=\"240240/24000s\" value=\"Bobine B002, Caméra B\"/>\n"
                "          <rating start=\"86486400/24000s\" duration=\"240240/24000s\" value=\"reject\"/>\n")
            + metadata("", "", "", "B002", "B")
            + QStringLiteral(
                "        </asset-clip>\n"
                "        <asset-clip ref=\"a3\" name=\"C003\" start=\"0/25s\" duration=\"1/25s\" format=\"r1\" tcFormat=\"NDF\">\n"
                "          <keyword start=\"0/25s\" duration=\"1/25s\" value=\"Bobine A001, Caméra A\"/>\n"
                "          <rating start=\"0/25s\" duration=\"1/25s\" value=\"favorite\"/>\n")
            + metadata("", "", "", "A001", "A")
            + QStringLiteral(
                "        </asset-clip>\n"
                "        <asset-clip ref=\"a4\" name=\"D004\" start=\"0/24000s\" duration=\"1001/24000s\" format=\"r3\" tcFormat=\"NDF\">\n"
                "          <keyword start=\"0/24000s\" duration=\"1001/24000s\" value=\"Bobine A001, Caméra A, Plan 1\"/>\n")
            + metadata("", "1", "", "A001", "A")
            + QStringLiteral("        </asset-clip>\n    </event>\n  </library>\n</fcpxml>\n");
        // Compared as one string, so the order of elements, the indentation and the last line
        // break all count: a change to the layout in the exporter has to be made in the text above
        // too.
        QCOMPARE(MetadataExporter::fcpxml(items, named(QStringLiteral("Été <2025>"))), expected);
    }

    // The flag travels as an int, which ratings() turns back into a ClipFlag. An empty value
    // stands for no rating element at all. The rows fix the order of precedence: a rating of 5
    // beats the rejected flag, but 3 doesn't, and a circled clip is a favorite even at 2.
    void ratings_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<int>("rating");
        QTest::addColumn<QString>("value");
        QTest::newRow("circled, rated 2") << int(ClipFlag::circled) << 2 << "favorite";
        QTest::newRow("unflagged, rated 4") << int(ClipFlag::none) << 4 << "favorite";
        QTest::newRow("rejected, rated 5: the rating wins") << int(ClipFlag::rejected) << 5 << "favorite";
        QTest::newRow("rejected, rated 3") << int(ClipFlag::rejected) << 3 << "reject";
        QTest::newRow("unflagged, rated 3") << int(ClipFlag::none) << 3 << "";
    }

    void ratings()
    {
        QFETCH(int, flag);
        QFETCH(int, rating);
        QFETCH(QString, value);
        // The clip has no rate or length, so its rating spans the single frame at 25 fps that the
        // expected text shows. It does need a destination, since a clip without a copy to link
        // would be left out of the document and no row could find its rating.
        const QString text = MetadataExporter::fcpxml(
            {ItemBuilder(QStringLiteral("A.mov")).flag(ClipFlag(flag)).rating(rating).destination(QStringLiteral("/media/RAID"))},
            Project());
        // The space after the name makes the search match the opening of the element itself. With
        // no such element indexOf() gives -1, which is what the row with an empty value expects.
        const qsizetype at = text.indexOf(QStringLiteral("<rating "));
        if (value.isEmpty()) {
            QCOMPARE(at, -1);
        } else {
            QVERIFY(at > 0);
            // Cuts at the end of the line, so the whole element is compared, up to its closing
            // slash.
            QCOMPARE(text.mid(at).section(u'\n', 0, 0),
                     QStringLiteral("<rating start=\"0/25s\" duration=\"1/25s\" value=\"%1\"/>").arg(value));
        }
    }

    // A clip is linked only to a copy the library proves (every file of the
    // clip secured, its proof on that destination proving), on the first
    // destination that holds every file of it; a card whose copy failed, a
    // clip with a file never copied, a copy a later job found different, a
    // card without destinations leave the clip out of the FCPXML (and
    // without a folder in the Resolve CSV), and the export names those
    // clips. When the export looks at the disk, a proven copy gone from it
    // gives way to the next proven copy that is whole there.
    void linksOnlyProvenCopies()
    {
        // Real folders, removed with their content when this object goes out of scope. The records
        // below name files in them, but a file exists only once touch() has written it, which
        // keeps what is recorded apart from what is there.
        QTemporaryDir disk;
        const QString raid = disk.filePath(QStringLiteral("RAID"));
        const QString shuttle = disk.filePath(QStringLiteral("NAVETTE"));
        QVERIFY(QDir().mkpath(raid + QStringLiteral("/CLIP")) && QDir().mkpath(shuttle + QStringLiteral("/CLIP")));
        const auto touch = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
        };
        // The numbers in on and differs are indexes into the card's destinationPaths: 0 is raid, 1
        // is shuttle. Those in on get a proof with the file's own hash. Those in differs get one
        // from a later reading with another hash, "ff00" against "00ff", so that the copy no
        // longer counts as proven.
        const auto record = [](const QString &path, FileStatus status, QList<int> on, QList<int> differs = {}) {
            OffloadedFile f;
            f.relativePath = path;
            f.status = status;
            f.hash = QStringLiteral("00ff");
            for (int d : on)
                f.prove({d, ProofHow::readBack, ProofWhy::none, f.hash, std::nullopt});
            for (int d : differs)
                f.prove({d, ProofHow::reverified, ProofWhy::none, QStringLiteral("ff00"), std::nullopt});
            return f;
        };
        // Replaces the card's destinations, raid first, and that order decides which copy is
        // linked when both are proven. clipFiles lists the files that make up the clip; the items
        // that leave it empty are still expected to be linked through the one record of their
        // card.
        const auto item = [&](const QString &name, QList<OffloadedFile> files, QStringList clipFiles = {}) {
            ExportItem i = ItemBuilder(name);
            i.card.destinationPaths = {raid, shuttle};
            i.card.files = files;
            i.clip.files = clipFiles;
            return i;
        };
        // A003 failed and has no proof. A004 names two files, but its card has a record of one, so
        // the clip isn't whole anywhere although that file is proven on both disks. A005 comes
        // without records or destinations. These three are out before the disk is looked at; A006
        // and A008 drop out only after.
        const QList<ExportItem> items{
            item(QStringLiteral("A001.mov"), {record(QStringLiteral("CLIP/A001.mov"), FileStatus::verified, {0, 1})}),
            // Not proven on the first disk: linked to the second.
            item(QStringLiteral("A002.mov"), {record(QStringLiteral("CLIP/A002.mov"), FileStatus::verified, {1})}),
            item(QStringLiteral("A003.mov"), {record(QStringLiteral("CLIP/A003.mov"), FileStatus::failed, {})}),
            item(QStringLiteral("A004.mov"),
                 {record(QStringLiteral("CLIP/A004.mov"), FileStatus::verified, {0, 1})},
                 {QStringLiteral("CLIP/A004.mov"), QStringLiteral("CLIP/A004_2.mov")}),
            ItemBuilder(QStringLiteral("A005.mov")),
            item(QStringLiteral("A006.mov"), {record(QStringLiteral("CLIP/A006.mov"), FileStatus::verified, {0})}),
            // Proven on both, gone from the first disk: the second is linked.
            item(QStringLiteral("A007.mov"), {record(QStringLiteral("CLIP/A007.mov"), FileStatus::verified, {0, 1})}),
            // Two segments proven on the first disk, one of them gone from it.
            item(QStringLiteral("A008.mov"),
                 {record(QStringLiteral("CLIP/A008.mov"), FileStatus::verified, {0}),
                  record(QStringLiteral("CLIP/A008_2.mov"), FileStatus::verified, {0})},
                 {QStringLiteral("CLIP/A008.mov"), QStringLiteral("CLIP/A008_2.mov")}),
            // A later reading found the first copy different: the second only.
            item(QStringLiteral("A009.mov"), {record(QStringLiteral("CLIP/A009.mov"), FileStatus::verified, {1}, {0})}),
        };
        // A007 is written to shuttle alone and A008 without its second segment. A009 is written to
        // both disks, so when shuttle is chosen for it the reason must be the differing proof on
        // raid and not a missing file.
        for (const QString &path : {raid + QStringLiteral("/CLIP/A001.mov"), shuttle + QStringLiteral("/CLIP/A002.mov"),
                                    shuttle + QStringLiteral("/CLIP/A007.mov"), raid + QStringLiteral("/CLIP/A008.mov"),
                                    raid + QStringLiteral("/CLIP/A009.mov"), shuttle + QStringLiteral("/CLIP/A009.mov")})
            QVERIFY(touch(path));
        // A006's copy is recorded, but not on the disk any more.

        const QString text = MetadataExporter::fcpxml(items, named(QStringLiteral("P")));
        // Nine clips less A003, A004 and A005. Records alone decide here, so A006, A007 and A008
        // are still linked to copies whose files are partly or wholly gone.
        QCOMPARE(text.count(QStringLiteral("<asset-clip ")), 6);
        QVERIFY(text.contains(QStringLiteral("src=\"file://") + raid + QStringLiteral("/CLIP/A001.mov\"")));
        QVERIFY(text.contains(QStringLiteral("src=\"file://") + shuttle + QStringLiteral("/CLIP/A002.mov\"")));
        QVERIFY(text.contains(QStringLiteral("src=\"file://") + shuttle + QStringLiteral("/CLIP/A009.mov\"")));
        QVERIFY(!text.contains(QStringLiteral("src=\"\"")));
        // Names come without their extension and in the order of the items.
        QCOMPARE(MetadataExporter::unlinked(ExportFormat::fcpxml, items),
                 (QStringList{QStringLiteral("A003"), QStringLiteral("A004"), QStringLiteral("A005")}));
        // The same clips give an empty list for ALE, so leaving clips out depends on the format
        // and not on the clips alone.
        QCOMPARE(MetadataExporter::unlinked(ExportFormat::ale, items), QStringList());

        // What is on the disk, as the export sheet writes it.
        const QList<ExportItem> checked = MetadataExporter::checkCopies(items);
        // checkCopies() hands back items to export in place of the first ones; items itself is
        // const and stays as it was. A006 has no file left, and A008 has one segment of two on the
        // only disk that proves it, so both join the three already out. A007 stays, as shuttle
        // still has it whole.
        const QStringList left = MetadataExporter::unlinked(ExportFormat::fcpxml, checked);
        QCOMPARE(left, (QStringList{QStringLiteral("A003"), QStringLiteral("A004"), QStringLiteral("A005"),
                                    QStringLiteral("A006"), QStringLiteral("A008")}));
        QCOMPARE(MetadataExporter::unlinkedText(ExportFormat::fcpxml, left),
                 QStringLiteral("5 clips laissés hors de l'export, sans copie vérifiée sur disque : A003, A004, A005, "
                                "A006, A008"));
        // Four of the nine remain: A001, A002, A007 and A009. A007 was proven on both disks, so
        // the test also makes sure that its path on raid appears nowhere.
        const QString linked = MetadataExporter::fcpxml(checked, named(QStringLiteral("P")));
        QCOMPARE(linked.count(QStringLiteral("<asset-clip ")), 4);
        QVERIFY(linked.contains(QStringLiteral("src=\"file://") + shuttle + QStringLiteral("/CLIP/A007.mov\"")));
        QVERIFY(!linked.contains(raid + QStringLiteral("/CLIP/A007.mov")));
        // The CSV gives the folder of the copy and not the file, and keeps the extension in the
        // name. A clip without a usable copy keeps its row with an empty folder, where the FCPXML
        // drops the clip.
        const QString csv = MetadataExporter::resolveCSV(checked, Project());
        QVERIFY(csv.contains(QStringLiteral("\"A001.mov\",\"") + raid + QStringLiteral("/CLIP\"")));
        QVERIFY(csv.contains(QStringLiteral("\"A007.mov\",\"") + shuttle + QStringLiteral("/CLIP\"")));
        QVERIFY(csv.contains(QStringLiteral("\"A006.mov\",\"\"")));
        // One clip takes the singular, and the wording follows the format: the CSV's clip is
        // without a media folder, not left out of the export.
        QCOMPARE(MetadataExporter::unlinkedText(ExportFormat::resolveCSV, {QStringLiteral("A006")}),
                 QStringLiteral("1 clip sans dossier de média, sans copie vérifiée sur disque : A006"));
    }

    // xmllint finds the document well formed, with names, notes, keywords,
    // sources and the production holding every character XML escapes.
    void wellFormed()
    {
        // QSKIP leaves the test at once and reports it as skipped, so a machine without the tool
        // shows neither a pass nor a failure.
        if (!hasTool(QStringLiteral("xmllint")))
            QSKIP("xmllint (Debian package libxml2-utils) is not installed");
        // The awkward clip goes in last, after 500 others, which makes it asset a501 in the query
        // below.
        QList<ExportItem> items = variedItems(500, 3);
        items.append(ItemBuilder(QStringLiteral("<A&B> \"1\" l'été.mov"))
                         .comment(QStringLiteral("<note> & \"quoted\" 'single'\nnext"))
                         .logging(QStringLiteral("<1>"), QStringLiteral("&"), QStringLiteral("\""))
                         .card(QStringLiteral("C&D"), QStringLiteral("<R>"))
                         .destination(QStringLiteral("/media/A&B <x>/\"q\"/%/#"))
                         .look(lookOf(QStringLiteral("L&<>\""), CDL())));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export.fcpxml"));
        // Writes through the same call as a real export, so the bytes in the file, encoding
        // included, are what xmllint judges.
        MetadataExporter::write(ExportFormat::fcpxml, items, named(QStringLiteral("A&B <\"c\">")), path);
        // With --noout the tool parses and prints nothing but errors; the exit code tells whether
        // the document is well formed.
        const ToolResult lint = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
        QVERIFY2(lint.exitCode == 0, lint.err.constData());
        // Reading it through libxml2 gives back the names as they were.
        const ToolResult name = runTool(QStringLiteral("xmllint"),
                                        {QStringLiteral("--xpath"), QStringLiteral("string(//asset[@id='a501']/@name)"), path});
        // The parser undoes the escaping, so the value has to equal the file name without its
        // extension. trimmed() drops the line break that the tool prints after a result.
        QCOMPARE(QString::fromUtf8(name.out).trimmed(), QStringLiteral("<A&B> \"1\" l'été"));
        const ToolResult clips = runTool(QStringLiteral("xmllint"),
                                         {QStringLiteral("--xpath"), QStringLiteral("count(//event/asset-clip)"), path});
        // All 500 varied clips and the added one have a link, so none was left out on the way.
        QCOMPARE(clips.out.trimmed(), QByteArray("501"));
    }

    void typedTextStaysWellFormed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("inXml");
        // Two strings for each character: the one typed, and the one expected when libxml2 reads
        // the value back.
        for (const TypedCharacter &c : typedCharacters())
            QTest::newRow(c.name) << c.text << c.inXml;
    }

    // A control character typed into any value (production, clip name,
    // comment, roll, camera, logging, look, the folder of the copy) leaves the
    // FCPXML document and the CCC collection well formed, and libxml2 reads
    // each value back with the character or, where XML allows none, a space.
    void typedTextStaysWellFormed()
    {
        if (!hasTool(QStringLiteral("xmllint")))
            QSKIP("xmllint (Debian package libxml2-utils) is not installed");
        QFETCH(QString, typed);
        QFETCH(QString, inXml);
        // Puts the typed character between two plain pieces. The pairs used below have to match
        // those that typedEverywhere() gives the first clip.
        const auto with = [&](const char *a, const char *b) { return around(a, typed, b); };
        const QList<ExportItem> items{
            typedEverywhere(typed)
                .destination(with("/media/RAID", "J01")),
            ItemBuilder(QStringLiteral("A001C003.mov")).destination(QStringLiteral("/media/RAID/J01")),
        };
        QTemporaryDir dir;
        const QString fcpxml = dir.filePath(QStringLiteral("export.fcpxml"));
        const QString ccc = dir.filePath(QStringLiteral("export.ccc"));
        const Project project = named(with("Nuit", "jour"));
        MetadataExporter::write(ExportFormat::fcpxml, items, project, fcpxml);
        MetadataExporter::write(ExportFormat::ccc, items, project, ccc);
        // Both documents are parsed before anything is queried, so a malformed one fails with the
        // parser's own message rather than as a wrong value.
        for (const QString &path : {fcpxml, ccc}) {
            const ToolResult lint = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
            QVERIFY2(lint.exitCode == 0, lint.err.constData());
        }

        const auto read = [](const QString &path, const QString &xpath) {
            // normalize-space() turns the selected node into text and makes one space of any run
            // of spaces, tabs and line breaks. A line break kept in a note would thus also be read
            // as a space.
            const ToolResult result = runTool(QStringLiteral("xmllint"),
                                              {QStringLiteral("--xpath"), QStringLiteral("normalize-space(%1)").arg(xpath), path});
            // Takes off just the one line break that the tool adds. trimmed() could also remove
            // white space that belongs to the value.
            return QString::fromUtf8(result.out).chopped(result.out.endsWith('\n') ? 1 : 0);
        };
        const QString md = QStringLiteral("//asset-clip[@ref='a1']/metadata/md[@key='com.apple.proapps.studio.%1']/@value");
        // Each query is paired with the value as it was typed. The keyword value joins six parts
        // that each hold the character, so one bad part is enough to fail it. The last pair reads
        // the second clip, which has nothing typed into it and has to come through unchanged.
        const std::pair<QString, QString> values[] = {
            {QStringLiteral("//event/@name"), with("Nuit", "jour")},
            {QStringLiteral("//asset[@id='a1']/@name"), with("A001", "C002")},
            {QStringLiteral("//asset-clip[@ref='a1']/@name"), with("A001", "C002")},
            {QStringLiteral("//asset-clip[@ref='a1']/note"), with("deux", "lignes")},
            {QStringLiteral("//asset-clip[@ref='a1']/keyword/@value"),
             QStringList{with("Bobine R", "1"), with("Caméra Cam", "A"), with("Séq 1", "2"), with("Plan 3", "4"),
                         with("Prise 5", "6"), with("Look Jour", "nuit")}
                 .join(QStringLiteral(", "))},
            {md.arg(QStringLiteral("scene")), with("1", "2")},
            {md.arg(QStringLiteral("reel")), with("R", "1")},
            {md.arg(QStringLiteral("cameraName")), with("Cam", "A")},
            {QStringLiteral("//asset-clip[@ref='a2']/@name"), QStringLiteral("A001C003")},
        };
        for (const auto &[xpath, value] : values) {
            // A copy, since the pair is const. Every place that holds the typed character gets its
            // XML form, so the six of the keyword list are all replaced.
            QString expected = value;
            expected.replace(typed, inXml);
            QCOMPARE(read(fcpxml, xpath), expected);
        }
        // Matching on local-name() finds the element whatever namespace the collection declares; a
        // bare name in XPath matches only elements without one. The id carries the clip's name, so
        // it follows the same replacement rule as the values above.
        QCOMPARE(read(ccc, QStringLiteral("//*[local-name()='ColorCorrection'][1]/@id")),
                 with("A001", "C002").replace(typed, inXml));
        // The copy's folder reaches the source as a file URL, percent-encoded.
        QVERIFY(read(fcpxml, QStringLiteral("//asset[@id='a1']/media-rep/@src"))
                    .startsWith(QStringLiteral("file:///media/RAID%")));
    }
};

RAVESK_TEST_MAIN(TestExportFCPXML)
#include "tst_export_fcpxml.moc"
