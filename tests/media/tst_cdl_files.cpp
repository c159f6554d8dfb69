/*
 * Checks the text written for CDL colour corrections and the reading of such text back into
 * corrections. The writing tests compare exact strings, down to indentation and line breaks, while
 * the round trip sends written text through CDLParser::read and compares numbers within a
 * tolerance. The lenient-reading test starts from hand-written XML, some of it broken, and states
 * what must survive. Functions ending in _data fill a table, and Qt Test runs the function of the
 * same name once per row.
 */
#include "TestMain.h"

#include "media/CDLFiles.h"
#include "media/CDLParser.h"

#include <QtTest>

using namespace ravesk;

// Lets CDL values sit in a test table and come back through QFETCH; the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(ravesk::CDL)

namespace {

// The three channels of each triple differ, so a swapped channel shows, and no value has more than
// four decimals, so six-decimal text loses nothing.
CDL sample()
{
    CDL cdl;
    cdl.slope = {1.2, 1.0, 0.95};
    cdl.offset = {-0.0125, 0.0, 0.02};
    cdl.power = {1.0, 0.9, 1.1};
    cdl.saturation = 0.85;
    return cdl;
}

// Exact text expected for sample(), so the two must change together. The indent belongs to the
// node, but no line break follows the closing tag: the documents test adds it.
const char sampleNode[] = "  <ColorCorrection id=\"A001C003\">\n"
                          "    <SOPNode>\n"
                          "      <Slope>1.200000 1.000000 0.950000</Slope>\n"
                          "      <Offset>-0.012500 0.000000 0.020000</Offset>\n"
                          "      <Power>1.000000 0.900000 1.100000</Power>\n"
                          "    </SOPNode>\n"
                          "    <SatNode>\n"
                          "      <Saturation>0.850000</Saturation>\n"
                          "    </SatNode>\n"
                          "  </ColorCorrection>";

// Offset and power keep their defaults, so a row states only what the reader should have changed.
CDL withSlope(std::array<double, 3> slope, double saturation = 1)
{
    CDL cdl;
    cdl.slope = slope;
    cdl.saturation = saturation;
    return cdl;
}

} // namespace

class TestCDLFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nodeText()
    {
        QCOMPARE(CDLFiles::node(QStringLiteral("A001C003"), sample()), QString::fromLatin1(sampleNode));
        QCOMPARE(CDLFiles::fmt({1, 1, 1}), QStringLiteral("1.000000 1.000000 1.000000"));
    }

    void identifierEscaping_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("attribute");
        QTest::newRow("markup") << QStringLiteral("A&B<1>") << QStringLiteral("A&amp;B&lt;1&gt;");
        QTest::newRow("double quote") << QStringLiteral("say \"hi\"") << QStringLiteral("say &quot;hi&quot;");
        // An apostrophe can stay as it is because the attribute is delimited by double quotes.
        QTest::newRow("apostrophe kept") << QStringLiteral("l'aube") << QStringLiteral("l'aube");
        // The ampersand is escaped even where it already begins an entity, so that undoing one
        // level on reading returns the original five characters.
        QTest::newRow("already escaped") << QStringLiteral("&amp;") << QStringLiteral("&amp;amp;");
    }

    void identifierEscaping()
    {
        QFETCH(QString, id);
        QFETCH(QString, attribute);
        const QString node = CDLFiles::node(id, CDL{});
        // The match runs through the closing quote and the line break, so extra characters after
        // the expected identifier fail too.
        QVERIFY2(node.startsWith(QStringLiteral("  <ColorCorrection id=\"") + attribute + QStringLiteral("\">\n")),
                 qPrintable(node.section(u'\n', 0, 0)));
        // And the reader gives the identifier back as it was.
        const QList<CDLCorrection> read = CDLParser::read(CDLFiles::cccDocument({{id, CDL{}}}).toUtf8());
        // QCOMPARE leaves the function when it fails, so first() is not reached on an empty list.
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().id, id);
    }

    void numbersIgnoreTheLocale()
    {
        // The tests run in the French locale, whose decimal mark is a comma.
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
        QCOMPARE(CDLFiles::fmt(0.85), QStringLiteral("0.850000"));
        QCOMPARE(CDLFiles::fmt(-0.0125), QStringLiteral("-0.012500"));
        // Above one thousand, where a locale-aware format could add a group separator as well as
        // the comma.
        QCOMPARE(CDLFiles::fmt(1234.5), QStringLiteral("1234.500000"));
    }

    void documents()
    {
        const QString header = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        // An empty list still gives a complete document with its root element.
        QCOMPARE(CDLFiles::cccDocument({}),
                 header + QStringLiteral("<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.01\">\n"
                                         "</ColorCorrectionCollection>\n"));
        const QString second = CDLFiles::node(QStringLiteral("B"), CDL{});
        QCOMPARE(CDLFiles::cccDocument({{QStringLiteral("A001C003"), sample()}, {QStringLiteral("B"), CDL{}}}),
                 header + QStringLiteral("<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.01\">\n")
                     + QString::fromLatin1(sampleNode) + u'\n' + second + u'\n'
                     + QStringLiteral("</ColorCorrectionCollection>\n"));
        QCOMPARE(CDLFiles::cdlDocument(QStringLiteral("A001C003"), sample()),
                 header + QStringLiteral("<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.01\">\n  <ColorDecision>\n")
                     + QString::fromLatin1(sampleNode)
                     + QStringLiteral("\n  </ColorDecision>\n</ColorDecisionList>\n"));
    }

    void roundTrip()
    {
        // The second correction has a value longer than six decimals and a saturation of 0, which
        // must come back as 0 and not as the default 1.
        const QList<CDLCorrection> written{{QStringLiteral("A001C003"), sample()},
                                           {QStringLiteral("B002_C010"), withSlope({0.333333333, 2, 1}, 0)}};
        // The last text is a bare node without a surrounding document, which the reader must
        // accept too. It and the decision list hold only the first correction, hence the loop over
        // what was read.
        for (const QString &document : {CDLFiles::cccDocument(written),
                                        CDLFiles::cdlDocument(written.first().id, written.first().cdl),
                                        CDLFiles::node(written.first().id, written.first().cdl)}) {
            const QList<CDLCorrection> read = CDLParser::read(document.toUtf8());
            QVERIFY(!read.isEmpty());
            for (int i = 0; i < read.size(); ++i) {
                QCOMPARE(read[i].id, written[i].id);
                for (int c = 0; c < 3; ++c) {
                    // Half a unit of the sixth decimal, the most that rounding can cost:
                    // 0.333333333 is written as 0.333333, about 3.3e-7 away.
                    QVERIFY(std::abs(read[i].cdl.slope[c] - written[i].cdl.slope[c]) <= 5e-7);
                    QVERIFY(std::abs(read[i].cdl.offset[c] - written[i].cdl.offset[c]) <= 5e-7);
                    QVERIFY(std::abs(read[i].cdl.power[c] - written[i].cdl.power[c]) <= 5e-7);
                }
                QVERIFY(std::abs(read[i].cdl.saturation - written[i].cdl.saturation) <= 5e-7);
            }
        }
    }

    void readsLeniently_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("ids");
        // Compared only when something was read; in rows expecting no identifiers it is a filler.
        QTest::addColumn<CDL>("first");

        // A missing id is replaced by a name made from the position, here CC2, while an id that is
        // present but empty stays empty.
        QTest::newRow("collection, second without id")
            << QByteArray("<ColorCorrectionCollection><ColorCorrection id=\"a\"/>"
                          "<ColorCorrection><SOPNode><Slope>2 2 2</Slope></SOPNode></ColorCorrection>"
                          "<ColorCorrection id=\"\"/></ColorCorrectionCollection>")
            << QStringList{QStringLiteral("a"), QStringLiteral("CC2"), QString()} << CDL{};
        // A triple of the wrong length is ignored as a whole, not cut to three, and the offset
        // beside it still counts. The values are also found without a SOPNode around them.
        QTest::newRow("four slopes leave the identity")
            << QByteArray("<ColorCorrection id=\"x\"><Slope>2 2 2 2</Slope><Offset>0.1 0.1 0.1</Offset></ColorCorrection>")
            << QStringList{QStringLiteral("x")} << [] { CDL c; c.offset = {0.1, 0.1, 0.1}; return c; }();
        QTest::newRow("first of two saturations")
            << QByteArray("<ColorCorrection id=\"x\"><SatNode><Saturation>0.5 0.7</Saturation></SatNode></ColorCorrection>")
            << QStringList{QStringLiteral("x")} << withSlope({1, 1, 1}, 0.5);
        // Numbers are counted after the unreadable piece is dropped: three remain, so the slope is
        // taken.
        QTest::newRow("unreadable pieces dropped, whitespace of all kinds")
            << QByteArray("<ColorCorrection id=\"x\"><Slope>\n\t1.5 abc 1.5\n 1.5 </Slope></ColorCorrection>")
            << QStringList{QStringLiteral("x")} << withSlope({1.5, 1.5, 1.5});
        // Dropping nan leaves two slopes and dropping inf leaves no saturation, so both keep their
        // defaults.
        QTest::newRow("nan is not a number")
            << QByteArray("<ColorCorrection id=\"x\"><Slope>nan 1.5 1.5</Slope><Saturation>inf</Saturation></ColorCorrection>")
            << QStringList{QStringLiteral("x")} << CDL{};
        QTest::newRow("values outside a correction ignored")
            << QByteArray("<ColorDecisionList><Slope>3 3 3</Slope><ColorDecision><ColorCorrection id=\"x\"/>"
                          "</ColorDecision></ColorDecisionList>")
            << QStringList{QStringLiteral("x")} << CDL{};
        QTest::newRow("prefixed names are not recognised")
            << QByteArray("<cdl:ColorCorrectionCollection xmlns:cdl=\"urn:ASC:CDL:v1.01\"><cdl:ColorCorrection id=\"x\">"
                          "<cdl:Slope>2 2 2</cdl:Slope></cdl:ColorCorrection></cdl:ColorCorrectionCollection>")
            << QStringList{} << CDL{};
        QTest::newRow("names are case-sensitive")
            << QByteArray("<colorcorrection id=\"x\"><slope>2 2 2</slope></colorcorrection>") << QStringList{} << CDL{};
        // The first correction was closed before the text breaks off, so it is kept; the second
        // never reached its end tag and is left out.
        QTest::newRow("malformed XML keeps what was complete")
            << QByteArray("<ColorCorrectionCollection><ColorCorrection id=\"ok\"><Slope>2 2 2</Slope></ColorCorrection>"
                          "<ColorCorrection id=\"cut\"><Slope>3 3 3</Slo")
            << QStringList{QStringLiteral("ok")} << withSlope({2, 2, 2});
        QTest::newRow("not XML at all") << QByteArray("LUT_3D_SIZE 2\n0 0 0\n") << QStringList{} << CDL{};
        // The reference stands in the id attribute, where XML does not allow an external entity;
        // the result is no correction at all, not one with an empty id.
        QTest::newRow("external entity is not fetched")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<ColorCorrection id=\"&x;\"><Slope>2 2 2</Slope></ColorCorrection>")
            << QStringList{} << CDL{};
    }

    void readsLeniently()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, ids);
        QFETCH(CDL, first);
        const QList<CDLCorrection> read = CDLParser::read(xml);
        QStringList readIds;
        for (const CDLCorrection &c : read)
            readIds << c.id;
        // Comparing the whole list checks number, order and names at once.
        QCOMPARE(readIds, ids);
        if (!read.isEmpty())
            QCOMPARE(read.first().cdl, first);
    }
};

RAVESK_TEST_MAIN(TestCDLFiles)
#include "tst_cdl_files.moc"
