/*
 * Checks the ASC MHL manifests by sealing temporary folders and examining what lands on disk:
 * manifest text, file names, chain blocks, file modes and refusals. Most tests call
 * ASCMHL::writeGeneration directly with hand-made entries; a few run a whole offload through
 * OffloadEngine, and some read the result back with MHLVerifier. The helpers before the class
 * supply outside judgement: xmllint applies the schemas, and xxhsum or md5sum give checksums not
 * computed by the code under test. Expected dates carry +01:00 in winter and +02:00 in summer, so
 * the run needs a local zone with those offsets, except where a test switches to UTC itself.
 */
#include "engine/ASCMHL.h"
#include "SourceTree.h"
#include "engine/EngineError.h"
#include "engine/MHLCreator.h"
#include "engine/MHLVerifier.h"
#include "engine/OffloadEngine.h"
#include "engine/OffloadRequest.h"
#include "model/Poste.h"
#include "model/Enums.h"
#include "platform/HostName.h"

#include "CardTree.h"
#include "HandHistory.h"
#include "TestMain.h"
#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QTest>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace ravesk;
using ravesk::test::CardTree;

// Both types are used as data columns, and QTest stores its rows as QVariant, so they must be
// declared as metatypes for addColumn and QFETCH to compile.
Q_DECLARE_METATYPE(ravesk::MHLCreator)
Q_DECLARE_METATYPE(ravesk::HashAlgorithm)

namespace {

QString xsdDir()
{
    return ravesk::test::fixturesDir() + QStringLiteral("/ascmhl/xsd");
}

QString scenariosDir()
{
    return ravesk::test::fixturesDir() + QStringLiteral("/ascmhl/scenarios");
}

// Validates a document with xmllint against one of the format's schemas;
// returns xmllint's complaint, empty when the document is valid.
QString schemaErrors(const QString &path, const QString &schema)
{
    // Both streams are captured, but only the exit code decides: xmllint ends with 0 for a valid
    // document, and anything it printed on the error stream is then ignored.
    const auto r = ravesk::test::runTool(
        QStringLiteral("xmllint"),
        {QStringLiteral("--noout"), QStringLiteral("--schema"), xsdDir() + QLatin1Char('/') + schema,
         path});
    // A tool that did not start must give a non-empty text, because callers read an empty string
    // as "valid".
    if (!r.started())
        return QStringLiteral("xmllint could not be started");
    return r.exitCode == 0 ? QString() : QString::fromUtf8(r.err);
}

// Checks a generation and the chain lying beside it, each against its own schema. QVERIFY2 returns
// only from this helper: a failure marks the running test as failed, but the caller goes on with
// its next line.
void requireValid(const QString &generation)
{
    const QString chain = QFileInfo(generation).absolutePath() + QStringLiteral("/ascmhl_chain.xml");
    const QString g = schemaErrors(generation, QStringLiteral("ASCMHL.xsd"));
    QVERIFY2(g.isEmpty(), qPrintable(g));
    const QString c = schemaErrors(chain, QStringLiteral("ASCMHLDirectory.xsd"));
    QVERIFY2(c.isEmpty(), qPrintable(c));
}

// A file that cannot be opened reads as an empty string, so a missing manifest shows up as a
// failed comparison in the caller and not as an error here.
QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The raw bytes, for identifiers and before/after comparisons. A missing file and an empty one
// both give an empty array, so a test that must tell them apart also compares the folder listing.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// (sequence number, file name, c4) of every block of a chain file.
struct ChainBlock
{
    QString sequence;
    QString path;
    QString c4;
};

// Reads the blocks in file order with a pattern that fixes the layout exactly: indentation, line
// ends and element order. A block laid out in another way is skipped without a word, which is why
// callers check the number of blocks or compare the whole list. The captured text is raw, with no
// XML entities decoded.
QList<ChainBlock> chainBlocks(const QString &chainPath)
{
    static const QRegularExpression block(QStringLiteral(
        "  <hashlist sequencenr=\"([^\"]*)\">\n    <path>([^<]*)</path>\n    <c4>([^<]*)</c4>\n"
        "  </hashlist>\n"));
    QList<ChainBlock> out;
    auto it = block.globalMatch(readText(chainPath));
    while (it.hasNext()) {
        const auto m = it.next();
        out.append({m.captured(1), m.captured(2), m.captured(3)});
    }
    return out;
}

void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// A creator with every field filled. The values mix accents, a dash and an apostrophe, which go
// out unchanged, with the ampersand, quotes and angle brackets, which must be escaped both in
// element text (author) and in an attribute (role).
MHLCreator fullCreator()
{
    MHLCreator c;
    c.author = QStringLiteral("Zoé Lefèvre & \"Fils\"");
    c.email = QStringLiteral("zoe@example.fr");
    c.phone = QStringLiteral("+33 6 12 34 56 78");
    c.role = QStringLiteral("DIT <chef>");
    c.location = QStringLiteral("Plateau n°2, Épinay");
    c.comment = QStringLiteral("Carte A001 — l'après-midi");
    return c;
}

// The usual sealing instant. At 13:40:05 UTC it gives "134005Z" in file names, and
// "14:40:05+01:00" inside the document, where dates are written in local time.
const QDateTime kWinter = QDateTime(QDate(2026, 12, 14), QTime(13, 40, 5), Qt::UTC);

// The checksum of a file by an independent tool (xxhsum, md5sum).
QString toolHashOf(const QString &tool, const QString &path)
{
    const auto r = ravesk::test::runTool(tool, {path});
    // These tools print the checksum, then spaces, then the path, so the first field before a
    // space is the checksum. No output gives an empty string, which then matches no real hash.
    return QString::fromUtf8(r.out).section(QLatin1Char(' '), 0, 0).trimmed();
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the rows for the
// test of the same name, which runs once per row and fetches its columns by name, so a column
// renamed in one must be renamed in the other.
class TestAscMhl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The host name is fixed first because the exact-text test expects "poste-dit.local" in the
    // document, whatever machine runs it. A failed check in initTestCase stops the whole class, so
    // a station without xmllint or the schemas reports one clear cause instead of a failure in
    // each test.
    void initTestCase()
    {
        setHostName(QStringLiteral("poste-dit.local"));
        QVERIFY2(ravesk::test::hasTool(QStringLiteral("xmllint")), "xmllint is needed");
        QVERIFY(QFileInfo(xsdDir() + QStringLiteral("/ASCMHL.xsd")).isFile());
    }

    void c4KnownValues_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("id");
        QTest::newRow("media-hash-list")
            << QByteArray("media-hash-list")
            << QStringLiteral("c456LycWwpMMS7VDZEKvYv2L1uJS6s4qAFnaJdnQiy5JVbBFZMA8aLDS6SPaJjLqxXH4q"
                              "ZdnbuktopMt9frtC2qL1R");
        QTest::newRow("empty")
            << QByteArray()
            << QStringLiteral("c459dsjfscH38cYeXXYogktxf4Cd9ibshE3BHUo6a58hBXmRQdZrAkZzsWcbWtDg5oQ"
                              "stpDuni4Hirj75GEmTc1sFT");
    }

    void c4KnownValues()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, id);
        QCOMPARE(ASCMHL::c4(bytes), id);
    }

    // The identifiers that the format's reference tool wrote in the sample
    // chains are those of the generation files beside them.
    void c4MatchesSampleChains()
    {
        // Collects one chain path for each scenario/destination pair of folders, without checking
        // that the file exists. A missing chain is caught below, where it yields no blocks.
        const QStringList chains = [] {
            QStringList out;
            QDir dir(scenariosDir());
            for (const QString &scenario : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                for (const QString &dest :
                     QDir(dir.filePath(scenario)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                    out << dir.filePath(scenario + QLatin1Char('/') + dest
                                        + QStringLiteral("/A002R2EC/ascmhl/ascmhl_chain.xml"));
            return out;
        }();
        // The lower bounds here and on the count of checked blocks keep the test from passing on
        // nothing: with the sample folder missing or empty, the loops would run zero times and no
        // comparison would fail.
        QVERIFY(chains.size() >= 7);
        int checked = 0;
        for (const QString &chain : chains) {
            const auto blocks = chainBlocks(chain);
            QVERIFY2(!blocks.isEmpty(), qPrintable(chain));
            for (const auto &b : blocks) {
                const QString gen = QFileInfo(chain).absolutePath() + QLatin1Char('/') + b.path;
                // The identifier is computed over the bytes as stored. A generation named by the
                // chain but absent would read as empty and give the identifier of no bytes, which
                // does not match the recorded one.
                QCOMPARE(ASCMHL::c4(readBytes(gen)), b.c4);
                ++checked;
            }
        }
        QVERIFY(checked >= 10);
    }

    // The class in the pattern leaves out 0, capital I, capital O and small l: 9 digits, 24
    // capitals and 25 small letters make 58. A 512-bit digest fits in 88 such characters, but
    // about one digest in five is small enough to need only 87 or fewer, so 300 different inputs
    // also exercise the padding to full width.
    void c4ShapeOfSmallAndLargeDigests()
    {
        // Whatever the digest, the identifier has 90 characters from the
        // base-58 alphabet, behind "c4".
        static const QRegularExpression shape(
            QStringLiteral("\\Ac4[1-9A-HJ-NP-Za-km-z]{88}\\z"));
        for (int i = 0; i < 300; ++i) {
            const QString id = ASCMHL::c4(QByteArray::number(i));
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        }
    }

    // The rule the rows describe: letters and digits of any script, combining marks, "-" and "_"
    // stay, and each other character becomes one underscore. Runs are not merged: in the "symbols"
    // row the ">" and the quote that follows it give two underscores between c and d.
    void sanitize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "A002R2EC" << "A002R2EC";
        QTest::newRow("spaces and dots") << "Jour 1.Carte A" << "Jour_1_Carte_A";
        QTest::newRow("symbols") << "a&b<c>\"d'e/f:g" << "a_b_c__d_e_f_g";
        QTest::newRow("dash underscore kept") << "A-001_b" << "A-001_b";
        QTest::newRow("accents kept") << "Équipe_Été" << "Équipe_Été";
        QTest::newRow("other scripts") << "カード١٢" << "カード١٢";
        QTest::newRow("decomposed accents kept")
            << QStringLiteral("Se\u0301quence") << QStringLiteral("Se\u0301quence");
        QTest::newRow("emoji") << "carte🎬" << "carte_";
        // Replacement goes by character as the reader sees it, not by code point. The thumb with
        // its skin tone is two code points and the flag is two more, yet the result has two
        // underscores, not four.
        QTest::newRow("composed emoji, one character") << "carte👍🏽🇫🇷" << "carte__";
        // An empty name gets a fixed word, so the part of the file name between the number and the
        // date is not left empty.
        QTest::newRow("empty") << "" << "racine";
    }

    void sanitize()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(ASCMHL::sanitize(name), expected);
    }

    void fileStamp()
    {
        // Always in UTC, whatever the zone the date carries.
        QCOMPARE(ASCMHL::fileStamp(kWinter), QStringLiteral("2026-12-14_134005Z"));
        // The same instant carried in local time must give the same stamp, so a generation's name
        // does not depend on the zone of the date passed in.
        QCOMPARE(ASCMHL::fileStamp(kWinter.toLocalTime()), QStringLiteral("2026-12-14_134005Z"));
        // Tokyo is nine hours ahead of UTC: half past midnight on 1 July is 15:30 on 30 June, so
        // the day and the month change along with the hour.
        QCOMPARE(ASCMHL::fileStamp(QDateTime(QDate(2027, 7, 1), QTime(0, 30, 0),
                                             QTimeZone("Asia/Tokyo"))),
                 QStringLiteral("2027-06-30_153000Z"));
    }

    // The whole document, byte for byte, with every optional line present
    // and every value that needs escaping.
    void generationTextIsExact()
    {
        CardTree dest;
        // The folder is named with a space on purpose: the name goes through sanitize for the file
        // name, hence "Carte_A001" in the path expected below.
        const QString root = dest.addDir(QStringLiteral("Carte A001"));
        // The first entry has a date and a name to escape. The second has no date, so its path
        // element must carry no lastmodificationdate attribute, while its size of 0 must still be
        // written.
        const QList<ASCMHL::Entry> entries{
            {QStringLiteral("Clips/A001 & \"B\" <1>.mov"), 1234,
             QDateTime(QDate(2026, 7, 3), QTime(8, 0, 0), Qt::UTC), QStringLiteral("00ff00ff00ff00ff")},
            {QStringLiteral("Caméra/l'été.txt"), 0, std::nullopt, QStringLiteral("0123456789abcdef")},
        };
        // Only two patterns are passed in. The expected text has four, because writeGeneration
        // adds "ascmhl" and "ascmhl/" after the caller's own.
        const QString path = ASCMHL::writeGeneration(
            root, entries, HashAlgorithm::xxh64, fullCreator(),
            {QStringLiteral(".DS_Store"), QStringLiteral("*&<x>")}, kWinter);
        QCOMPARE(path, root + QStringLiteral("/ascmhl/0001_Carte_A001_2026-12-14_134005Z.mhl"));

        // The tool's version is the project's, as CMakeLists.txt declares it.
        const QString version = ravesk::test::projectVersion();
        // Without this check an empty version would merely show up as a puzzling difference in the
        // long text compared below.
        QVERIFY2(!version.isEmpty(), "no project version in CMakeLists.txt");
        // Two offsets appear in one document: the file's date of 3 July, 08:00 UTC, becomes
        // 10:00+02:00, while the creation date in December has +01:00. The offset is thus the one
        // in force at each date, not that of the sealing. Apostrophes stay as they are in element
        // text.
        const QString expected = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\">\n"
            "  <creatorinfo>\n"
            "    <creationdate>2026-12-14T14:40:05+01:00</creationdate>\n"
            "    <hostname>poste-dit.local</hostname>\n"
            "    <tool version=\"") + version + QStringLiteral("\">Ravesk</tool>\n"
            "    <author email=\"zoe@example.fr\" phone=\"+33 6 12 34 56 78\" role=\"DIT &lt;chef&gt;\">"
            "Zoé Lefèvre &amp; &quot;Fils&quot;</author>\n"
            "    <location>Plateau n°2, Épinay</location>\n"
            "    <comment>Carte A001 — l'après-midi</comment>\n"
            "  </creatorinfo>\n"
            "  <processinfo>\n"
            "    <process>transfer</process>\n"
            "    <ignore>\n"
            "      <pattern>.DS_Store</pattern>\n"
            "      <pattern>*&amp;&lt;x&gt;</pattern>\n"
            "      <pattern>ascmhl</pattern>\n"
            "      <pattern>ascmhl/</pattern>\n"
            "    </ignore>\n"
            "  </processinfo>\n"
            "  <hashes>\n"
            "    <hash>\n"
            "      <path size=\"1234\" lastmodificationdate=\"2026-07-03T10:00:00+02:00\">"
            "Clips/A001 &amp; &quot;B&quot; &lt;1&gt;.mov</path>\n"
            "      <xxh64 action=\"original\" hashdate=\"2026-12-14T14:40:05+01:00\">00ff00ff00ff00ff</xxh64>\n"
            "    </hash>\n"
            "    <hash>\n"
            "      <path size=\"0\">Caméra/l'été.txt</path>\n"
            "      <xxh64 action=\"original\" hashdate=\"2026-12-14T14:40:05+01:00\">0123456789abcdef</xxh64>\n"
            "    </hash>\n"
            "  </hashes>\n"
            "</hashlist>\n");
        QCOMPARE(readText(path), expected);
        requireValid(path);

        const QString chain = root + QStringLiteral("/ascmhl/ascmhl_chain.xml");
        // The identifier is computed from the manifest read back from disk, so the chain is held
        // to the bytes really stored and not to a text kept in memory.
        const QString expectedChain =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n"
                           "  <hashlist sequencenr=\"1\">\n"
                           "    <path>0001_Carte_A001_2026-12-14_134005Z.mhl</path>\n"
                           "    <c4>")
            + ASCMHL::c4(readBytes(path))
            + QStringLiteral("</c4>\n"
                             "  </hashlist>\n"
                             "</ascmhldirectory>\n");
        QCOMPARE(readText(chain), expectedChain);
    }

    // Optional creator lines and the e-mail the schema would refuse; every
    // variant must still be a valid manifest.
    void creatorVariants_data()
    {
        QTest::addColumn<MHLCreator>("creator");
        QTest::addColumn<QString>("authorLine");   // empty: no author line
        QTest::addColumn<bool>("hasLocation");
        QTest::addColumn<bool>("hasComment");

        MHLCreator none;
        QTest::newRow("all empty") << none << QString() << false << false;

        // E-mail, phone and role exist only as attributes of the author element. With no author
        // name there is no element to carry them, so all three are dropped.
        MHLCreator noAuthor;
        noAuthor.email = QStringLiteral("a@b.fr");
        noAuthor.phone = QStringLiteral("01");
        noAuthor.role = QStringLiteral("DIT");
        QTest::newRow("details without author") << noAuthor << QString() << false << false;

        MHLCreator authorOnly;
        authorOnly.author = QStringLiteral("Ana");
        authorOnly.comment = QStringLiteral("c");
        QTest::newRow("author only") << authorOnly << QStringLiteral("    <author>Ana</author>")
                                     << false << true;

        // Each address breaks the expected shape in one way or more: no "@", no dot after it,
        // nothing before it, nothing between it and the dot, nothing after the last dot, or a
        // space. Only the e-mail attribute is to be dropped: role, author and location must
        // remain, as the expected line shows.
        const QStringList badEmails{QStringLiteral("ana"), QStringLiteral("ana@poste"),
                                    QStringLiteral("@b.fr"), QStringLiteral("ana@.fr"),
                                    QStringLiteral("ana@b."), QStringLiteral("ana @poste")};
        for (const QString &bad : badEmails) {
            MHLCreator c;
            c.author = QStringLiteral("Ana");
            c.email = bad;
            c.role = QStringLiteral("DIT");
            c.location = QStringLiteral("Lyon");
            QTest::newRow(qPrintable(QStringLiteral("bad e-mail ") + bad))
                << c << QStringLiteral("    <author role=\"DIT\">Ana</author>") << true << false;
        }

        // The counterpart of the rows above: dots and a plus sign before the "@" and several
        // labels after it are accepted, so the filter must not be stricter than the schema needs.
        MHLCreator odd;
        odd.author = QStringLiteral("Ana");
        odd.email = QStringLiteral("ana.b+x@sub.example.co.uk");
        QTest::newRow("good e-mail")
            << odd << QStringLiteral("    <author email=\"ana.b+x@sub.example.co.uk\">Ana</author>")
            << false << false;

        QTest::newRow("everything") << fullCreator()
                                    << QStringLiteral("    <author email=\"zoe@example.fr\" phone=\"+33 6 12 34 56 78\" "
                                                      "role=\"DIT &lt;chef&gt;\">Zoé Lefèvre &amp; "
                                                      "&quot;Fils&quot;</author>")
                                    << true << true;
    }

    void creatorVariants()
    {
        QFETCH(MHLCreator, creator);
        QFETCH(QString, authorLine);
        QFETCH(bool, hasLocation);
        QFETCH(bool, hasComment);

        CardTree dest;
        // No ignore patterns are passed, so the pattern lines checked further down can only be
        // those writeGeneration adds itself.
        const QString path = ASCMHL::writeGeneration(
            dest.root(), {{QStringLiteral("a.mov"), 1, std::nullopt, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")}},
            HashAlgorithm::md5, creator, {}, kWinter);
        // The document is checked line by line. Comparing the whole author line, indentation
        // included, also proves that no dropped field leaves an empty attribute behind.
        const QStringList lines = readText(path).split(QLatin1Char('\n'));
        const QStringList authors = lines.filter(QStringLiteral("<author"));
        if (authorLine.isEmpty())
            QVERIFY(authors.isEmpty());
        else
            QCOMPARE(authors, QStringList{authorLine});
        QCOMPARE(!lines.filter(QStringLiteral("<location>")).isEmpty(), hasLocation);
        QCOMPARE(!lines.filter(QStringLiteral("<comment>")).isEmpty(), hasComment);
        QCOMPARE(lines.filter(QStringLiteral("<pattern>")),
                 (QStringList{QStringLiteral("      <pattern>ascmhl</pattern>"),
                              QStringLiteral("      <pattern>ascmhl/</pattern>")}));
        requireValid(path);
    }

    // Each algorithm gives its own element, and every hashdate is the
    // creation date of the document.
    // Tools of the format take the latest generation's ignore list as the
    // whole list and compare it with what the folder holds: after two
    // sealings, every file of the destination is either listed or ignored
    // by that list, our own manifests and chain included, so a "diff" finds
    // nothing new and a next "create" adds nothing of ours.
    void sealedDestinationHoldsNothingUnlisted()
    {
        // The folder is checked as a reader of the format would do it: the latest manifest is
        // parsed for its patterns and its paths, then the destination is walked, and whatever is
        // neither ignored nor listed is collected.
        CardTree card, dest;
        card.addFile(QStringLiteral("Clips/A002C006.mov"), 5000, 1);
        card.addFile(QStringLiteral("Sidecar.txt"), 40, 2);
        OffloadRequest request;
        request.sourceRoot = card.root();
        request.destinations = {dest.root()};
        request.verifySource = false;
        request.ignore = Poste::ignorePatterns();
        // The second run seals a folder that already holds the first manifest and the chain, which
        // is the case where our own files could turn up as new. Each run must report exactly one
        // manifest for its single destination.
        for (int i = 0; i < 2; ++i) {
            const OffloadOutcome out = OffloadEngine().run(request);
            QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
            QCOMPARE(out.mhlFiles.size(), 1);
        }
        // Sorting by name is enough to find the latest here: with two generations, both numbers
        // have four digits, so text order and number order agree.
        QStringList generations = QDir(dest.path(QStringLiteral("ascmhl"))).entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name);
        QCOMPARE(generations.size(), 2);
        const QString latest = dest.path(QStringLiteral("ascmhl/") + generations.last());
        requireValid(latest);

        QStringList patterns, listed;
        QFile f(latest);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        while (!xml.atEnd()) {
            // Only opening tags matter. readElementText then moves the reader to the matching end
            // tag, so the loop resumes after the element.
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("pattern"))
                patterns << xml.readElementText();
            else if (xml.name() == QLatin1String("path"))
                listed << xml.readElementText();
        }
        // The loop also ends on a parse error, which would leave the two lists cut short, so the
        // error is checked before they are used.
        QVERIFY(!xml.hasError());
        QVERIFY(patterns.contains(QStringLiteral("ascmhl")) && patterns.contains(QStringLiteral("ascmhl/")));

        // The format's rule: a pattern ending in "/" matches folders, any
        // other matches files and folders, each by name.
        const auto ignored = [&](const QString &name, bool folder) {
            for (const QString &p : std::as_const(patterns)) {
                const bool folderOnly = p.endsWith(QLatin1Char('/'));
                if (folderOnly && !folder)
                    continue;
                // The trailing slash only says "folder" and is no part of the name: "ascmhl/" is
                // compared as "ascmhl". With no flags, fnmatch lets a star match a leading dot as
                // well.
                const QByteArray glob = (folderOnly ? p.chopped(1) : p).toUtf8();
                if (::fnmatch(glob.constData(), name.toUtf8().constData(), 0) == 0)
                    return true;
            }
            return false;
        };
        QStringList unlisted;
        // A std::function, and not a plain auto lambda, because the lambda calls itself by name
        // for each subfolder. Paths are built relative to the destination root with "/" so that
        // they compare directly with those in the manifest.
        const std::function<void(const QString &)> walk = [&](const QString &relative) {
            const QDir dir(relative.isEmpty() ? dest.root() : dest.path(relative));
            // Hidden and System entries are asked for so that dot files, temporary files and
            // special files count as unlisted too, instead of being passed over.
            for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
                const QString path = relative.isEmpty() ? info.fileName() : relative + QLatin1Char('/') + info.fileName();
                // The test comes before the descent: an ignored folder is skipped with all it
                // contains, so our own ascmhl folder is not walked.
                if (ignored(info.fileName(), info.isDir()))
                    continue;
                if (info.isDir())
                    walk(path);
                else if (!listed.contains(path))
                    unlisted << path;
            }
        };
        walk(QString());
        QCOMPARE(unlisted, QStringList());
        // Guards against a hollow success: an empty destination, or a pattern that ignored the
        // clips, would also leave nothing unlisted.
        QVERIFY(listed.contains(QStringLiteral("Clips/A002C006.mov")));
    }

    // The hashes have the length of their algorithm, 16, 32 and 40 hexadecimal digits. The files
    // are not on disk, so each value must reach the document just as it was passed in.
    void algorithmsAndDates_data()
    {
        QTest::addColumn<HashAlgorithm>("algorithm");
        QTest::addColumn<QString>("hash");
        QTest::newRow("xxh64") << HashAlgorithm::xxh64 << "ef46db3751d8e999";
        QTest::newRow("md5") << HashAlgorithm::md5 << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("sha1") << HashAlgorithm::sha1 << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    }

    void algorithmsAndDates()
    {
        QFETCH(HashAlgorithm, algorithm);
        QFETCH(QString, hash);
        CardTree dest;
        // 22:15:09 UTC on 21 June is 00:15:09 on the 22nd at +02:00, so the expected dates also
        // prove that the day follows the local zone.
        const QDateTime summer(QDate(2027, 6, 21), QTime(22, 15, 9), Qt::UTC);
        // The three ways a date can arrive: a valid one, none at all, and a null QDateTime. The
        // last two must both leave the attribute out, hence the single lastmodificationdate
        // expected below.
        const QList<ASCMHL::Entry> entries{
            {QStringLiteral("un.mov"), 0, summer, hash},
            {QStringLiteral("deux.mov"), 0, std::nullopt, hash},
            {QStringLiteral("trois.mov"), 0, QDateTime(), hash},
        };
        const QString path = ASCMHL::writeGeneration(dest.root(), entries, algorithm, MHLCreator{},
                                                     {QStringLiteral("*.tmp")}, summer);
        const QString text = readText(path);
        QCOMPARE(text.count(QStringLiteral("<creationdate>2027-06-22T00:15:09+02:00</creationdate>")), 1);
        // The element is named after the algorithm's raw value, so the same search text serves
        // each row.
        const QString element = rawValue(algorithm);
        QCOMPARE(text.count(QStringLiteral("<%1 action=\"original\" hashdate=\"2027-06-22T00:15:09+02:00\">%2</%1>")
                                .arg(element, hash)),
                 3);
        // Counting the bare attribute name as well shows that no further hashdate exists with
        // another value: the three full matches above are all there are.
        QCOMPARE(text.count(QStringLiteral("hashdate=")), 3);
        QCOMPARE(text.count(QStringLiteral("lastmodificationdate=\"2027-06-22T00:15:09+02:00\"")), 1);
        QCOMPARE(text.count(QStringLiteral("lastmodificationdate=")), 1);
        requireValid(path);
    }

    void utcStationWritesZ()
    {
        // The zone belongs to the whole process, so it is saved and put back. This is done before
        // the first check, since a failed check returns at once and would leave the following
        // tests running in UTC with wrong offsets.
        const QByteArray savedTz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        tzset();
        CardTree dest;
        const QString path = ASCMHL::writeGeneration(
            dest.root(), {{QStringLiteral("a"), 3, kWinter, QStringLiteral("0123456789abcdef")}},
            HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter);
        qputenv("TZ", savedTz);
        tzset();
        const QString text = readText(path);
        QVERIFY(text.contains(QStringLiteral("<creationdate>2026-12-14T13:40:05Z</creationdate>")));
        QVERIFY(text.contains(QStringLiteral("lastmodificationdate=\"2026-12-14T13:40:05Z\"")));
        requireValid(path);
    }

    // Which names are generations, and the numbering that follows from
    // them: one rule (at least four digits, then "_" and more or nothing,
    // then ".mhl"), in number order. The chain keeps what it recorded and
    // adds the new generation.
    void numbering_data()
    {
        QTest::addColumn<QStringList>("generations"); // a whole history, in chain order
        QTest::addColumn<QStringList>("others");      // other files of the folder
        QTest::addColumn<QString>("expectedPrefix");
        QTest::addColumn<QStringList>("chainSequences");

        QTest::newRow("first") << QStringList{} << QStringList{} << "0001_" << QStringList{"1"};
        // The next number is the highest plus one, not the count plus one: after 1 and 7 comes 8,
        // and the gap is not filled.
        QTest::newRow("gap kept") << QStringList{"0001_x.mhl", "0007_y.mhl"} << QStringList{} << "0008_"
                                  << QStringList{"1", "7", "8"};
        // Each name misses the rule in its own way: no digits, too few digits, a sign or a dot in
        // front, an extension in capitals, missing or followed by more, text straight after the
        // digits, or an underscore with nothing behind it. None may raise the number, so the
        // sealing still starts at 0001.
        QTest::newRow("not generations")
            << QStringList{}
            << QStringList{"notes.mhl", "abcd_x.mhl", "0003_x.MHL", "0004_x.mhl.bak", "12.mhl", "0005",
                           "+003_x.mhl", "0010whatever.mhl", "0011_.mhl", "._0012_x.mhl"}
            << "0001_" << QStringList{"1"};
        QTest::newRow("four digits alone") << QStringList{"0002.mhl"} << QStringList{} << "0003_"
                                           << QStringList{"2", "3"};
        // As text, "10000_x.mhl" sorts before "9999_x.mhl". Taking the last name in text order
        // would give 10000 a second time; number order gives 10001.
        QTest::newRow("past 9999") << QStringList{"9999_x.mhl", "10000_x.mhl"} << QStringList{} << "10001_"
                                   << QStringList{"9999", "10000", "10001"};
    }

    void numbering()
    {
        QFETCH(QStringList, generations);
        QFETCH(QStringList, others);
        QFETCH(QString, expectedPrefix);
        QFETCH(QStringList, chainSequences);

        CardTree dest;
        const QString folder = dest.addDir(QStringLiteral("ascmhl"));
        QList<QPair<QString, QByteArray>> written;
        // Each manifest gets its own file name as hash value, so that the contents, and with them
        // the identifiers in the chain, differ from one generation to the next.
        for (const QString &name : generations)
            written.append({name, ravesk::test::handManifest({{QStringLiteral("a"), {{QStringLiteral("xxh64"), name}}}})});
        // With no earlier generation, no history is written at all: the folder is then there
        // without a chain, and the sealing must treat that as a first one.
        if (!written.isEmpty())
            QVERIFY(ravesk::test::writeHandHistory(dest.root(), written));
        for (const QString &name : others)
            touch(folder + QLatin1Char('/') + name);
        const QString path = ASCMHL::writeGeneration(
            dest.root(), {{QStringLiteral("a"), 1, std::nullopt, QStringLiteral("0123456789abcdef")}},
            HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter);
        QVERIFY2(QFileInfo(path).fileName().startsWith(expectedPrefix), qPrintable(path));

        QStringList sequences;
        QStringList names;
        for (const auto &b : chainBlocks(folder + QStringLiteral("/ascmhl_chain.xml"))) {
            sequences << b.sequence;
            names << b.path;
            // This covers the earlier generations as well as the new one: each block must still
            // match the file it names after the chain has been rewritten.
            QCOMPARE(b.c4, ASCMHL::c4(readBytes(folder + QLatin1Char('/') + b.path)));
        }
        QCOMPARE(sequences, chainSequences);
        QCOMPARE(names.last(), QFileInfo(path).fileName());
        requireValid(path);
    }

    void rootNameInFileName_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("expectedName");
        // The dot and the space after "01" are replaced one by one, hence the double underscore.
        QTest::newRow("spaces dots") << "Jour 01. Carte&A" << "0001_Jour_01__Carte_A_2026-12-14_134005Z.mhl";
        QTest::newRow("accents") << "Séquence été" << "0001_Séquence_été_2026-12-14_134005Z.mhl";
    }

    void rootNameInFileName()
    {
        QFETCH(QString, folderName);
        QFETCH(QString, expectedName);
        CardTree dest;
        const QString root = dest.addDir(folderName);
        const QString path = ASCMHL::writeGeneration(
            root, {{QStringLiteral("a&b.mov"), 1, std::nullopt, QStringLiteral("0123456789abcdef")}},
            HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter);
        QCOMPARE(QFileInfo(path).fileName(), expectedName);
        requireValid(path);
    }

    // Manifests are read by other accounts and machines, as the copies are:
    // each generation and the chain get the mode a plain creation gives
    // (0666 less the umask), on the disk itself.
    void manifestModesFollowTheUmask_data()
    {
        // The expected mode is 0666 with the mask's bits cleared: 027 removes write from the group
        // and everything from others, which leaves 0640.
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("027") << 027 << 0640;
        QTest::newRow("002") << 002 << 0664;
    }

    void manifestModesFollowTheUmask()
    {
        QFETCH(int, mask);
        QFETCH(int, mode);
        // The umask is shared by the whole process. It is restored before any check below, because
        // a failed check returns early and later tests would then create files with the wrong
        // mode.
        const mode_t before = ::umask(mode_t(mask));
        CardTree dest;
        const QList<ASCMHL::Entry> entries{
            {QStringLiteral("a.mov"), 10, std::nullopt, QStringLiteral("0123456789abcdef")}};
        QStringList written;
        written << ASCMHL::writeGeneration(dest.root(), entries, HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter);
        // A second sealing rewrites the existing chain, so the chain's mode is checked after a
        // replacement and not only after its creation.
        written << ASCMHL::writeGeneration(dest.root(), entries, HashAlgorithm::xxh64, MHLCreator{}, {},
                                           kWinter.addSecs(60));
        written << dest.path(QStringLiteral("ascmhl/ascmhl_chain.xml"));
        // A control file created under the same mask. If its mode differs from the expected one,
        // the environment is to blame and not the manifests.
        const QString copy = dest.addFile(QStringLiteral("copie.mov"), 10);
        ::umask(before);
        struct stat copied {};
        QCOMPARE(::stat(QFile::encodeName(copy).constData(), &copied), 0);
        QCOMPARE(int(copied.st_mode & 07777), mode);
        for (const QString &path : std::as_const(written)) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY2(int(st.st_mode & 07777) == mode,
                     qPrintable(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName()).arg(st.st_mode & 07777, 4, 8)));
        }
        // Nothing hidden is left beside them.
        QCOMPARE(QDir(dest.path(QStringLiteral("ascmhl"))).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    // The chain keeps the identifier it recorded for each earlier
    // generation, byte for byte, and adds one block per sealing. A file
    // sealed again with the checksum the history holds for it is written
    // "verified"; a new file "original"; one whose checksum changed
    // "failed", as other tools write it: the history never vouches for the
    // new bytes as an original.
    void successiveSealings()
    {
        CardTree dest;
        const QString a = QStringLiteral("0123456789abcdef");
        // Both files start with the same checksum. The second sealing repeats it for a.mov,
        // changes it for b.mov and introduces c.mov, which gives one file for each of the three
        // actions.
        const QString first = ASCMHL::writeGeneration(
            dest.root(), {{QStringLiteral("a.mov"), 10, std::nullopt, a}, {QStringLiteral("b.mov"), 10, std::nullopt, a}},
            HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter);
        const QString chain = dest.path(QStringLiteral("ascmhl/ascmhl_chain.xml"));
        const QString chainBefore = readText(chain);
        const QString second = ASCMHL::writeGeneration(
            dest.root(),
            {{QStringLiteral("a.mov"), 10, std::nullopt, a},
             {QStringLiteral("b.mov"), 10, std::nullopt, QStringLiteral("fedcba9876543210")},
             {QStringLiteral("c.mov"), 10, std::nullopt, a}},
            HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter.addSecs(60));
        requireValid(first);
        requireValid(second);

        const QString chainAfter = readText(chain);
        // The old chain without its closing tag must be the exact beginning of the new one: the
        // earlier block is kept untouched and the new one is inserted before the end tag.
        const QString kept = chainBefore.chopped(QStringLiteral("</ascmhldirectory>\n").size());
        QVERIFY2(chainAfter.startsWith(kept), qPrintable(chainAfter));
        const auto blocks = chainBlocks(chain);
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(blocks[1].path, QFileInfo(second).fileName());
        QCOMPARE(blocks[1].c4, ASCMHL::c4(readBytes(second)));

        const QString text = readText(second);
        // Pairs each path with the action of the xxh64 element on the line after it. The matches
        // come in document order, so the comparison also shows that entries are written in the
        // order given.
        static const QRegularExpression hash(QStringLiteral("<path[^>]*>([^<]*)</path>\\n\\s*<xxh64 action=\"(\\w+)\""));
        QStringList actions;
        for (auto it = hash.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            actions << m.captured(1) + QLatin1Char('=') + m.captured(2);
        }
        QCOMPARE(actions, (QStringList{"a.mov=verified", "b.mov=failed", "c.mov=original"}));
    }

    // A history that is no longer whole is never sealed over: the sealing
    // refuses, names what is wrong, and leaves every file as it was. The
    // chain would otherwise take a changed manifest's identifier as its own.
    void sealingOverABrokenHistoryRefuses_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");
        // The messages are matched on a part only: they stop at "0001_" because the rest of the
        // file name depends on the folder and the date.
        QTest::newRow("manifest changed") << "change" << "Manifeste modifié : ascmhl/0001_";
        QTest::newRow("chain gone") << "unchain" << "Chaîne absente : ascmhl/ascmhl_chain.xml";
        QTest::newRow("chain not XML") << "garble" << "Chaîne illisible : ascmhl/ascmhl_chain.xml";
        QTest::newRow("manifest gone") << "remove" << "Manifeste manquant : ascmhl/0001_";
        QTest::newRow("generation the chain lacks") << "stranger" << "Manifeste absent de la chaîne : ascmhl/0002_autre.mhl";
        QTest::newRow("manifest not well-formed") << "cut" << "Manifeste illisible : ascmhl/0001_";
    }

    void sealingOverABrokenHistoryRefuses()
    {
        QFETCH(QString, damage);
        QFETCH(QString, said);
        CardTree dest;
        const QList<ASCMHL::Entry> entries{
            {QStringLiteral("a.mov"), 10, std::nullopt, QStringLiteral("0123456789abcdef")}};
        const QString first = ASCMHL::writeGeneration(dest.root(), entries, HashAlgorithm::xxh64,
                                                      MHLCreator{}, {}, kWinter);
        const QString folder = dest.path(QStringLiteral("ascmhl"));
        const QString chain = folder + QStringLiteral("/ascmhl_chain.xml");
        QByteArray bytes = readBytes(first);
        // One hexadecimal digit is changed, so the manifest stays well-formed and of the same
        // length. Only the identifier recorded in the chain can reveal it.
        if (damage == QLatin1String("change")) {
            bytes.replace("0123456789abcdef", "0123456789abcdee");
            dest.addFile(QStringLiteral("ascmhl/") + QFileInfo(first).fileName(), bytes);
        } else if (damage == QLatin1String("unchain")) {
            QVERIFY(QFile::remove(chain));
        } else if (damage == QLatin1String("garble")) {
            dest.addFile(QStringLiteral("ascmhl/ascmhl_chain.xml"), QByteArray("<ascmhldirectory><hashlist>"));
        } else if (damage == QLatin1String("remove")) {
            QVERIFY(QFile::remove(first));
        } else if (damage == QLatin1String("stranger")) {
            // A byte copy of the first manifest under the next number: its content is sound and
            // its name follows the rule, so the only thing wrong is that no block of the chain
            // names it.
            dest.addFile(QStringLiteral("ascmhl/0002_autre.mhl"), bytes);
        } else if (damage == QLatin1String("cut")) {
            // Half a manifest also differs from its recorded identifier, but the row expects the
            // message about an unreadable manifest to be given.
            dest.addFile(QStringLiteral("ascmhl/") + QFileInfo(first).fileName(), bytes.left(bytes.size() / 2));
        }
        // The state is recorded after the damage and before the attempt, so the checks at the end
        // compare against the broken history and not the sound one.
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        const QByteArray chainBefore = readBytes(chain);

        try {
            ASCMHL::writeGeneration(dest.root(), entries, HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter.addSecs(60));
            QFAIL("a sealing over a broken history must refuse");
        } catch (const EngineError &e) {
            QCOMPARE(e.kind(), EngineError::Kind::history);
            QVERIFY2(e.message().contains(said), qPrintable(e.message()));
        }
        // The listing is what shows that a removed chain was not recreated: with the chain gone,
        // reading it gives empty bytes both before and after. Hidden files are included so that a
        // leftover temporary file would be noticed.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);
        QCOMPARE(readBytes(chain), chainBefore);
    }

    // Names the way they are: a space at either end, a tab, a carriage
    // return (written as a reference, or a parser would read a line feed)
    // stay as they are, and read back as the same file. A name no XML
    // document can hold is refused and nothing is written.
    void namesInManifests_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("sealed");
        QTest::newRow("leading space") << " leading.txt" << true;
        QTest::newRow("trailing space") << "trailing.txt " << true;
        QTest::newRow("tab") << "tab\tin.txt" << true;
        QTest::newRow("carriage return") << "cr\rin.txt" << true;
        QTest::newRow("line feed") << "lf\nin.txt" << true;
        // XML 1.0 has no way to write these characters, not even as a numeric reference. Tab, line
        // feed and carriage return are the only control characters below U+0020 that it allows.
        QTest::newRow("U+0001") << QStringLiteral("a\u0001b.txt") << false;
        QTest::newRow("escape") << QStringLiteral("a\u001B[31m.txt") << false;
        QTest::newRow("U+FFFE") << QStringLiteral("a\uFFFEb.txt") << false;
    }

    void namesInManifests()
    {
        QFETCH(QString, name);
        QFETCH(bool, sealed);
        CardTree dest;
        dest.addFile(name, QByteArray("abc"));
        const QList<ASCMHL::Entry> entries{{name, 3, std::nullopt, QStringLiteral("44bc2cf5ad770999")}};
        if (!sealed) {
            try {
                ASCMHL::writeGeneration(dest.root(), entries, HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter);
                QFAIL("a name no manifest can hold must be refused");
            } catch (const EngineError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("nom impossible à inscrire dans un manifeste")),
                         qPrintable(e.message()));
            }
            // The ascmhl folder may or may not have been created by then. A missing folder lists
            // nothing, so this holds in both cases: no manifest was written.
            QCOMPARE(QDir(dest.path(QStringLiteral("ascmhl"))).entryList({QStringLiteral("*.mhl")}).size(), 0);
            return;
        }
        const QString path = ASCMHL::writeGeneration(dest.root(), entries, HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter);
        requireValid(path);
        // The round trip is what proves the name: if a space were trimmed or a carriage return
        // read back as a line feed, the verifier would not find the file under the listed name and
        // the real one would count as extra.
        const MHLCheckResult r = MHLVerifier::verify(dest.root(), 1024);
        QCOMPARE(r.ok, 1);
        QCOMPARE(r.extra, QStringList{});
        QVERIFY(r.clean());
    }

    // A card with a name no manifest can hold: the offload names it and
    // does not copy it (the card is not secured), and the rest is sealed
    // into a history every reader can read, the next sealings too.
    void aNameNoManifestCanHoldIsNotCopied_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("said");
        // In the message the forbidden character is shown as U+FFFD, and its code point is spelled
        // out, so the text can be displayed and stored without carrying the control character.
        QTest::newRow("U+0001") << QStringLiteral("CLIP/a\u0001b.MP4")
                                << QStringLiteral("Nom invalide (caractère de contrôle U+0001), non copié : CLIP/a\uFFFDb.MP4");
        QTest::newRow("escape") << QStringLiteral("CLIP/\u001B[31m.MP4")
                                << QStringLiteral("Nom invalide (caractère de contrôle U+001B), non copié : CLIP/\uFFFD[31m.MP4");
        // The bad character is in a folder's name: the folder is reported once, by its own path,
        // and no message follows for the file inside.
        QTest::newRow("a folder") << QStringLiteral("DOS\u0007SIER/C0002.MP4")
                                  << QStringLiteral("Nom invalide (caractère de contrôle U+0007), non copié : DOS\uFFFDSIER");
    }

    void aNameNoManifestCanHoldIsNotCopied()
    {
        QFETCH(QString, name);
        QFETCH(QString, said);
        CardTree card, dest;
        card.addFile(QStringLiteral("CLIP/C0001.MP4"), 5000, 1);
        card.addFile(name, 700, 2);
        OffloadRequest request;
        request.sourceRoot = card.root();
        request.destinations = {dest.root()};
        request.writeMHL = true;
        // The second run has to read the first manifest before it can add its own, so it would
        // fail on a history that a bad name had spoiled. It must report the same single error, as
        // the name is still on the card.
        for (int i = 0; i < 2; ++i) {
            const OffloadOutcome out = OffloadEngine().run(request);
            QCOMPARE(out.errors, QStringList{said});
            QCOMPARE(out.files.size(), 1);
            QCOMPARE(out.mhlFiles.size(), 1);
            requireValid(out.mhlFiles.first());
        }
        QVERIFY(!dest.exists(name));
        QVERIFY(MHLVerifier::verify(dest.root(), 1024).clean());
    }

    // A card that holds a folder sealed by another tool: that history is the
    // card's, copied as it is and never written to (its generation and its
    // chain stay the card's bytes); what lies in its folder is its to vouch
    // for, so the destination's generation lists none of it. A file the
    // card's history does not list is new to it on the copy as on the card.
    void nestedHistoryOnTheCard()
    {
        CardTree card, dest;
        card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 4000, 1);
        card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002.MP4"), 3000, 2);
        card.addFile(QStringLiteral("DCIM/100/IMG_0001.JPG"), 500, 3);
        const QString c0001 = card.path(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"));
        const QString c0002 = card.path(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002.MP4"));
        // The history sits in PRIVATE, so its paths are relative to that folder and not to the
        // card. The checksums come from md5sum and xxhsum, which keeps the later verification from
        // comparing our hashing with itself. C0001 has two hashes and C0002 one.
        QVERIFY(ravesk::test::writeHandHistory(
            card.path(QStringLiteral("PRIVATE")),
            {{QStringLiteral("0001_PRIVATE_x.mhl"),
              ravesk::test::handManifest({{QStringLiteral("M4ROOT/CLIP/C0001.MP4"),
                                           {{QStringLiteral("md5"), toolHashOf(QStringLiteral("md5sum"), c0001)},
                                            {QStringLiteral("xxh64"), toolHashOf(QStringLiteral("xxhsum"), c0001)}}},
                                          {QStringLiteral("M4ROOT/CLIP/C0002.MP4"),
                                           {{QStringLiteral("xxh64"), toolHashOf(QStringLiteral("xxhsum"), c0002)}}}})}}));
        card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0003.MP4"), 2000, 4); // not in its history

        OffloadRequest request;
        request.sourceRoot = card.root();
        request.destinations = {dest.root()};
        request.writeMHL = true;
        request.algorithm = HashAlgorithm::xxh64;
        const OffloadOutcome out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QCOMPARE(out.mhlFiles.size(), 1);
        requireValid(out.mhlFiles.first());
        // The value is a list of destination indexes: 0 is the only destination of the request. It
        // must hold for each copied file, those covered by the card's own history included.
        for (const OffloadedFile &f : out.files)
            QVERIFY2(f.verifiedDestinations == QList<int>{0}, qPrintable(f.relativePath));

        const QDir child(dest.path(QStringLiteral("PRIVATE/ascmhl")));
        // A second generation here would mean that the sealing had written into the card's
        // history.
        QCOMPARE(child.entryList({QStringLiteral("*.mhl")}, QDir::Files, QDir::Name),
                 QStringList{QStringLiteral("0001_PRIVATE_x.mhl")});
        for (const QString &name : {QStringLiteral("PRIVATE/ascmhl/0001_PRIVATE_x.mhl"),
                                    QStringLiteral("PRIVATE/ascmhl/ascmhl_chain.xml")})
            QCOMPARE(dest.read(name), card.read(name));

        const QString rootText = readText(out.mhlFiles.first());
        // Only path elements with a size attribute are searched, which is the form of the hash
        // entries. The file outside PRIVATE must be listed in the same manifest, so an empty list
        // would not pass.
        QVERIFY2(!rootText.contains(QRegularExpression(QStringLiteral("<path size=[^>]*>PRIVATE/"))), qPrintable(rootText));
        QVERIFY(rootText.contains(QStringLiteral(">DCIM/100/IMG_0001.JPG</path>")));
        QVERIFY(!rootText.contains(QStringLiteral("<references>")));

        // The verifier joins both histories. The three good files are C0001 and C0002 through the
        // history in PRIVATE and the JPG through the root's; the two generations are one from
        // each. C0003 is listed by neither, so it is reported as extra without being an error.
        const MHLCheckResult r = MHLVerifier::verify(dest.root(), 1 << 16);
        QCOMPARE(r.errors, QStringList{});
        QCOMPARE(r.extra, QStringList{QStringLiteral("PRIVATE/M4ROOT/CLIP/C0003.MP4")});
        QCOMPARE(r.total, 3);
        QCOMPARE(r.ok, 3);
        QCOMPARE(r.generations, 2);
        QCOMPARE(r.childHistories, QStringList{QStringLiteral("PRIVATE/")});
    }

    // Files that lie only in a folder holding a history of its own: the
    // destination's generation lists none of them and references nothing
    // (both elements are optional); the folder's history is left as it was.
    void onlyAChildHistoryGetsFiles()
    {
        CardTree dest;
        dest.addFile(QStringLiteral("A001/Clips/C1.mov"), QByteArray("abc"));
        // The child history holds one generation that lists no file. It still claims its folder,
        // so C1.mov goes unlisted at the root as well and comes back as extra at the end.
        QVERIFY(ravesk::test::writeHandHistory(dest.path(QStringLiteral("A001")),
                                               {{QStringLiteral("0001_A001_x.mhl"), ravesk::test::handManifest({})}}));
        const QByteArray childChain = dest.read(QStringLiteral("A001/ascmhl/ascmhl_chain.xml"));
        const QString path = ASCMHL::writeGeneration(
            dest.root(), {{QStringLiteral("A001/Clips/C1.mov"), 3, std::nullopt, QStringLiteral("44bc2cf5ad770999")}},
            HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter);
        requireValid(path);
        const QString text = readText(path);
        QVERIFY2(!text.contains(QStringLiteral("<hashes>")) && !text.contains(QStringLiteral("<references>")),
                 qPrintable(text));
        QCOMPARE(dest.read(QStringLiteral("A001/ascmhl/ascmhl_chain.xml")), childChain);
        const MHLCheckResult r = MHLVerifier::verify(dest.root(), 1024);
        QCOMPARE(r.errors, QStringList{});
        QCOMPARE(r.extra, QStringList{QStringLiteral("A001/Clips/C1.mov")});
    }

    // What the history's latest generation ignored stays ignored: its list
    // comes first in the new generation, then the station's, then ours.
    void ignoreListCarriedForward()
    {
        CardTree copy;
        // The sealing writes into the folder, so it works on a copy and the shared fixture keeps
        // its contents for the next run.
        const QString root = ravesk::test::copyInto(
            copy, ravesk::test::fixturesDir() + QStringLiteral("/ascmhl/reference_tool/ignore"), QStringLiteral("copie"));
        QVERIFY(!root.isEmpty());
        // The checksum is taken by xxhsum from the real file, so it agrees with what the history
        // recorded and the entry must come out as "verified". DCIM is passed in although the
        // history already ignores it.
        const QString path = ASCMHL::writeGeneration(
            root, {{QStringLiteral("Clips/A.mov"), 4, std::nullopt, toolHashOf(QStringLiteral("xxhsum"), root + QStringLiteral("/Clips/A.mov"))}},
            HashAlgorithm::xxh64, MHLCreator{}, {QStringLiteral("*.vnpart"), QStringLiteral("DCIM")}, kWinter);
        requireValid(path);
        QStringList patterns;
        static const QRegularExpression pattern(QStringLiteral("<pattern>([^<]*)</pattern>"));
        for (auto it = pattern.globalMatch(readText(path)); it.hasNext();)
            patterns << it.next().captured(1);
        // The order tells where each pattern came from. The caller passes "*.vnpart" before
        // "DCIM", yet DCIM comes first, so it is the history's own and was not added a second
        // time. The same goes for the two ascmhl patterns, which stay in their old place.
        QCOMPARE(patterns, (QStringList{".DS_Store", "ascmhl", "ascmhl/", "*.XML", "DCIM", "*.vnpart"}));
        QVERIFY2(readText(path).contains(QStringLiteral("<xxh64 action=\"verified\"")), qPrintable(readText(path)));
    }

    // Sealings of one folder at the same instant, at the same time: each
    // generation survives under its own number and the chain lists them all.
    void concurrentSealingsAllSurvive()
    {
        CardTree dest;
        constexpr int kCount = 8;
        std::vector<std::thread> threads;
        // Both vectors have their full size before the threads start, and each thread writes only
        // its own slot, so they need no lock.
        std::vector<QString> paths(kCount);
        std::vector<QString> errors(kCount);
        for (int i = 0; i < kCount; ++i) {
            // The index is captured by value: by reference, a thread could read it after the loop
            // had moved on.
            threads.emplace_back([&, i] {
                try {
                    const QList<ASCMHL::Entry> entries{
                        {QStringLiteral("f%1.mov").arg(i), i, std::nullopt,
                         QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'))}};
                    // All threads use the same date and folder, so the names can differ only by
                    // their number. Two sealings that took the same number would collide.
                    paths[i] = ASCMHL::writeGeneration(dest.root(), entries, HashAlgorithm::xxh64,
                                                       MHLCreator{}, {}, kWinter);
                } catch (const std::exception &e) {
                    // An exception that leaves a thread function ends the whole program. The text
                    // is kept instead, and checked once all threads are done.
                    errors[i] = QString::fromUtf8(e.what());
                }
            });
        }
        // Joined before any check: a failed check returns from the test, and destroying a thread
        // that is still joinable would end the program.
        for (auto &t : threads)
            t.join();
        for (const QString &e : errors)
            QVERIFY2(e.isEmpty(), qPrintable(e));

        QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), kCount);
        for (int i = 0; i < kCount; ++i) {
            // Each manifest must still hold the file its own thread sealed, which shows that no
            // thread overwrote the generation of another.
            QVERIFY(readText(paths[i]).contains(QStringLiteral(">f%1.mov<").arg(i)));
            requireValid(paths[i]);
        }
        const QString folder = dest.path(QStringLiteral("ascmhl"));
        const auto blocks = chainBlocks(folder + QStringLiteral("/ascmhl_chain.xml"));
        QCOMPARE(blocks.size(), kCount);
        // The numbers must run from 1 to 8 without gap or repeat, in chain order. Which thread got
        // which number does not matter.
        for (int i = 0; i < kCount; ++i) {
            QCOMPARE(blocks[i].sequence, QString::number(i + 1));
            QCOMPARE(blocks[i].c4, ASCMHL::c4(readBytes(folder + QLatin1Char('/') + blocks[i].path)));
        }
        // No temporary file is left behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), kCount + 1);
    }

    void folderCannotBeCreated()
    {
        CardTree dest;
        // The root passed in is a plain file of three bytes, so no ascmhl folder can be made under
        // it. The error must name that path, and the file must keep its size.
        const QString blocker = dest.addFile(QStringLiteral("occupé"), 3);
        try {
            ASCMHL::writeGeneration(blocker, {{QStringLiteral("a"), 1, std::nullopt, QStringLiteral("00")}},
                                    HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter);
            QFAIL("a root that is a file must throw");
        } catch (const std::runtime_error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(blocker), e.what());
        }
        QCOMPARE(dest.read(QStringLiteral("occupé")).size(), 3);
    }

    // A generation that cannot be read back refuses the sealing before
    // anything is written: the chain keeps its contents and no generation
    // is added. A FIFO must not block the sealing.
    void unreadableGenerationKeepsChain_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("folder") << false;
        QTest::newRow("fifo") << true;
    }

    void unreadableGenerationKeepsChain()
    {
        QFETCH(bool, fifo);
        CardTree dest;
        const QString root = dest.addDir(QStringLiteral("Carte"));
        const QList<ASCMHL::Entry> entries{
            {QStringLiteral("a"), 1, std::nullopt, QStringLiteral("0123456789abcdef")}};
        requireValid(ASCMHL::writeGeneration(root, entries, HashAlgorithm::xxh64, MHLCreator{}, {}, kWinter));
        const QString chain = root + QStringLiteral("/ascmhl/ascmhl_chain.xml");
        const QByteArray chainBefore = readBytes(chain);
        // The name follows the numbering rule, so the sealing takes it for a generation, although
        // it is a folder or a FIFO and cannot be read as a manifest.
        const QString odd = root + QStringLiteral("/ascmhl/0002_dossier.mhl");
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(odd).constData(), 0644), 0);
        else
            QVERIFY(QDir().mkdir(odd));
        // Opening a FIFO for reading waits until a writer appears. The sealing runs in its own
        // thread so that such a wait ends in a failed test after 20 seconds and not in a run that
        // hangs.
        auto sealing = std::async(std::launch::async, [&] {
            ASCMHL::writeGeneration(root, entries, HashAlgorithm::xxh64, MHLCreator{}, {},
                                    kWinter.addSecs(1));
        });
        if (sealing.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Opening the write end releases a reader stuck in its open, and closing it gives that
            // reader an end of file. This has to come before the wait, which would otherwise last
            // for good. The non-blocking flag makes the open fail at once when nobody is reading.
            const int fd = ::open(QFile::encodeName(odd).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            sealing.wait();
            QFAIL("the sealing blocked on a FIFO named like a generation");
        }
        // The future carries the exception out of the other thread, and get() throws it again
        // here.
        QVERIFY_THROWS_EXCEPTION(EngineError, sealing.get());
        QCOMPARE(readBytes(chain), chainBefore);
        // The filter keeps regular files only, so neither the folder nor the FIFO is counted. The
        // one left is the first generation.
        QCOMPARE(QDir(root + QStringLiteral("/ascmhl")).entryList({QStringLiteral("*.mhl")}, QDir::Files).size(), 1);
    }
};

// The class has Q_OBJECT and is defined in a .cpp file, so the generated moc code must be included
// after it in this same file.
RAVESK_TEST_MAIN(TestAscMhl)
#include "tst_ascmhl.moc"
