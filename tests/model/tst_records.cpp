// Reading and writing the records of the library file: the JSON forms, the
// lenient reading of bad values, lists and records, the strict records that
// drop out whole, equality and hashing, and the values derived from records.

#include "TestMain.h"
#include "SeparateDrives.h"

#include "model/CardOffload.h"
#include "model/Clip.h"
#include "model/DestinationConfig.h"
#include "model/JsonCoding.h"
#include "model/Library.h"
#include "model/Look.h"
#include "model/MediaSupport.h"
#include "model/OffloadedFile.h"
#include "model/Project.h"
#include "model/ReportOptions.h"
#include "model/TaskRecord.h"
#include "model/WorkflowOptions.h"
#include "model/WorkflowPreset.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace ravesk;
using ravesk::test::drivesNamed;

namespace {

// Decodes a record from JSON text exactly as the library file is read.
template<typename T>
std::optional<T> fromText(const QByteArray &text)
{
    // The document is a local and gone once this returns, so a decoded record has to own its texts
    // and must not point into the JSON bytes.
    const std::optional<json::Document> document = json::Document::parse(text);
    // Text that is not JSON is a mistake in the test itself and ends the run. A record that
    // refuses well-formed JSON comes back as nullopt, which callers can test.
    if (!document)
        qFatal("test JSON does not parse: %s", text.constData());
    return T::decode(document->root());
}

template<typename T>
T mustDecode(const QByteArray &text)
{
    // For inputs that have to decode. QCOMPARE and QVERIFY leave with a bare return, which a
    // function returning a value cannot use, hence qFatal, which prints the offending text and
    // ends the run.
    const std::optional<T> record = fromText<T>(text);
    if (!record)
        qFatal("record did not decode: %s", text.constData());
    return *record;
}

template<typename T>
QStringList keysOf(const T &record)
{
    // QJsonObject gives its keys sorted, so expected lists are written in alphabetical order,
    // whatever order toJson inserts them in.
    return record.toJson().keys();
}

// The result is dereferenced unchecked: the text must have a zone and no fraction, as in
// 2024-05-17T08:30:00Z.
QDateTime utc(const char *iso)
{
    return *json::parseInstant(QString::fromLatin1(iso));
}

// Everything a reader can see of a value, as one text.
QString dump(const json::Value &value)
{
    // Walks the value recursively and closes each item with a comma, so {"a":[1,true]} becomes
    // {a:[1,1,],}. Two readings of a document are compared through this text instead of member by
    // member.
    if (value.isArray()) {
        QString out = QStringLiteral("[");
        for (qsizetype i = 0; i < value.size(); ++i)
            out += dump(value.at(i)) + u',';
        return out + u']';
    }
    if (value.isObject()) {
        const json::Object object = value.toObject();
        QString out = QStringLiteral("{");
        for (qsizetype i = 0; i < object.size(); ++i)
            out += object.keyAt(i).toString() + u':' + dump(object.valueAt(i)) + u',';
        return out + u'}';
    }
    if (value.isString())
        return u'"' + value.toString() + u'"';
    // Seventeen significant digits are enough to tell any two doubles apart, so equal texts mean
    // equal numbers.
    if (value.isNumber())
        return QString::number(value.toReal(), 'g', 17);
    // Booleans print as 0 or 1, and what is left prints as null.
    return value.isBool() ? QString::number(value.toBool()) : QStringLiteral("null");
}

// A document large enough to be read on several threads, whose large array
// elements stand at several depths: alone in a list, in a run with a small
// one among them, beside small ones, inside a nested list and an object. Their
// texts hold escapes, and brackets, commas and quotes that are no part of the
// structure.
QByteArray largeDocumentText()
{
    // Builds one object of seven members, a count largeElementsReadAgain relies on. The number n
    // sets the run of dashes and the repetitions, so the misleading brackets fall at different
    // offsets from one element to the next.
    const auto element = [](int n) -> QByteArray {
        QByteArray text = "{\"n\": " + QByteArray::number(n) + ", \"texte\": \"caf\\u00e9 \\\"" + QByteArray::number(n)
                          + "\\\"\", \"signes\": \"{[, " + QByteArray(n % 90, '-') + "]} ,\\\\\", \"clair\": \""
                          + QByteArray("[, ]} {").repeated(12 + n % 7) + "\", \"liste\": [";
        // Three thousand products make the element large. Every third one gets ".5", so integers
        // and reals mix: for n = 2 the list begins 0.5, 2, 4, 6.5.
        for (int i = 0; i < 3000; ++i)
            text += (i ? ", " : "") + QByteArray::number(i * n) + (i % 3 ? "" : ".5");
        return text + "], \"après\": \"" + QByteArray("[, ]} {").repeated(12 + n % 5) + "\", \"vide\": {}}";
    };
    // Three members hold the shapes: "seul" one large element alone, "suite" five of them with a
    // small object before the fourth, "grands" a long list filled below. The numbers 1001 to 1005
    // let a test find one element of "suite" by its text.
    QByteArray text = "{\"seul\": [" + element(1) + "], \"suite\": [" + element(1001) + ", " + element(1002) + ", "
                      + element(1003) + ", {\"petit\": [1]}, " + element(1004) + ", " + element(1005)
                      + "], \"grands\": [";
    int n = 2;
    // The text has to pass json::spreadTextBytes by a quarter, because the tests assert that the
    // document spreads. Each pass adds a large element followed by a number and an empty list.
    while (text.size() < 5 * json::spreadTextBytes / 4)
        text += element(n++) + ", 7, [], ";
    // The loop leaves a trailing comma, which the nested list added here makes valid again. The
    // last two large elements sit one level deeper, in a list inside the list and in an object.
    text += "[[" + element(n) + "], \"x\"], {\"dans\": [" + element(n + 1) + "]}], \"fin\": true}";
    return text;
}

// A complete task record with every key the strict reading asks for; %1 takes the jobs, already
// joined with commas, or nothing for an empty list.
const char *kTask = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
    "cardID":"7F9619FF-8B86-D011-B42D-00C04FC964FF","title":"A001","sourceName":"A001",
    "sourcePath":"/media/A001","isVolumeRoot":true,"destinations":["/d1","/d2"],
    "requiredCopies":2,"created":"2024-05-17T08:30:00Z","safeToFormat":false,"jobs":[%1]})";

// A complete job without its optional members. %1 comes straight after the last value, so an
// addition must bring its own leading comma, as in ,"averageSpeed":null.
const char *kJob = R"({"kind":"backup","title":"Sauvegarde","destinations":["RAID"],
    "state":"complete","progress":1,"detail":"ok","errors":[],"done":3,"total":3%1})";

QByteArray task(const QString &jobs)
{
    // Goes through QString because QByteArray has no arg().
    return QString::fromUtf8(kTask).arg(jobs).toUtf8();
}

QString job(const QString &extra = {})
{
    return QString::fromUtf8(kJob).arg(extra);
}

} // namespace

// The slots share no fixture. What reaches beyond a single slot is process-wide: the clock given
// to setClock and the BRAW flag of MediaSupport, and the slots that set them put them back
// themselves.
class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void documents_data();
    void documents();
    void instants_data();
    void instants();
    void instantsDropTheFraction();
    void identifiers_data();
    void identifiers();
    void integers_data();
    void integers();
    void reals_data();
    void reals();
    void nonFiniteNeverEntersARecord();
    void nonFiniteFailsTheEncoding();
    void enumerationsFallBack_data();
    void enumerationsFallBack();
    void enumerationTables();
    void softLists();
    void wholeReadMaps();
    void largeElementsReadAgain();
    void largeElementsCheckedWhenRead_data();
    void largeElementsCheckedWhenRead();
    void sharedTextsReadTheSame();
    void nestedRecordsAndNonObjects();
    void emptyObjectsGiveTheDefaults();
    void optionalsAreLeftOut();
    void storedPathsOfConflictCopies();
    void proofsDecideTheCopies_data();
    void proofsDecideTheCopies();
    void proveHoldsACopyAgainstTheCard();
    void disksOfADestination();
    void copiesCountDistinctDisks_data();
    void copiesCountDistinctDisks();
    void cardDisksKeepTheirPlaces();
    void strictTaskRecords();
    void strictJobSnapshots();
    void strictOutputsInLenientOptions();
    void strictRawSettings();
    void cdlAndPrimariesLists_data();
    void cdlAndPrimariesLists();
    void looks();
    void equalityAndHashing();
    void clipPlayable_data();
    void clipPlayable();
    void clipResolution_data();
    void clipResolution();
    void rawSummary_data();
    void rawSummary();
    void cardDuration();
    void qtValuesReadAndWriteAlike();
};

void TestRecords::documents_data()
{
    // The texts are bytes and not QString, since the parser reads UTF-8 bytes and some rows need
    // an exact control character in them.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("object") << QByteArray(R"( {"a": [1, -2.5e-3, true, false, null, "x"]} )") << true;
    QTest::newRow("escapes") << QByteArray(R"(["\"\\\/\b\f\n\r\t\u00e9\ud83c\udfac"])") << true;
    QTest::newRow("nesting kept") << QByteArray(100, '[') + QByteArray(100, ']') << true;
    // Beyond the depth read, a value is skipped whole (no field takes it),
    // never read by recursion: the text stays JSON or not as its brackets say.
    QTest::newRow("nesting beyond the depth read") << QByteArray(100000, '[') + QByteArray(100000, ']') << true;
    // One closing bracket short: the skipped part still has its brackets matched, so a hundred
    // thousand openings with 99999 closings is refused.
    QTest::newRow("nesting beyond, unclosed") << QByteArray(100000, '[') + QByteArray(99999, ']') << false;
    // The ] that follows { cannot close it. The skipping has to compare the kinds of brackets, not
    // just keep a depth.
    QTest::newRow("nesting beyond, brackets crossed")
        << QByteArray(1000, '[') + "{]" + QByteArray(999, ']') << false;
    // A bracket inside quotes does not count: a thousand openings meet a thousand closings and the
    // quoted one is text. Counting it would close the lists one step early and leave a bracket
    // over.
    QTest::newRow("nesting beyond, bracket in a text")
        << QByteArray(1000, '[') + "\"]\"" + QByteArray(1000, ']') << true;
    // Escapes are checked in the skipped part too, so \x makes the whole text invalid although
    // nothing would read it.
    QTest::newRow("nesting beyond, broken text")
        << QByteArray(1000, '[') + "\"\\x\"" + QByteArray(1000, ']') << false;
    QTest::newRow("unknown escape") << QByteArray(R"(["\x"])") << false;
    QTest::newRow("short unicode escape") << QByteArray(R"(["\u00e"])") << false;
    QTest::newRow("unterminated text") << QByteArray(R"(["abc)") << false;
    // Not a raw literal, unlike its neighbours: \t has to become a real tab byte, which JSON
    // forbids inside a text.
    QTest::newRow("raw control character") << QByteArray("[\"a\tb\"]") << false;
    QTest::newRow("leading zero") << QByteArray("[01]") << false;
    QTest::newRow("bare point") << QByteArray("[1.]") << false;
    QTest::newRow("lone minus") << QByteArray("[-]") << false;
    QTest::newRow("broken literal") << QByteArray("[tru]") << false;
    QTest::newRow("trailing comma") << QByteArray("[1,]") << false;
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})") << false;
    QTest::newRow("key not text") << QByteArray("{1:2}") << false;
    // A document has exactly one root; anything but white space after it refuses the text.
    QTest::newRow("two roots") << QByteArray("{} {}") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestRecords::documents()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    // Compares acceptance alone. What the accepted values hold is covered by the tests that decode
    // records.
    QCOMPARE(json::Document::parse(text).has_value(), valid);
}

void TestRecords::instants_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: unreadable

    QTest::newRow("utc") << "2024-05-17T08:30:00Z" << "2024-05-17T08:30:00Z";
    // 10:30 at two hours ahead of UTC is 08:30 UTC. The offset is applied and then forgotten, so
    // the instant is written back with Z.
    QTest::newRow("offset") << "2024-05-17T10:30:00+02:00" << "2024-05-17T08:30:00Z";
    // Two and a half hours behind UTC: 06:00 becomes 08:30, which also checks that the minutes of
    // an offset carry its sign.
    QTest::newRow("negative offset") << "2024-05-17T06:00:00-02:30" << "2024-05-17T08:30:00Z";
    QTest::newRow("leap day") << "2024-02-29T23:59:59Z" << "2024-02-29T23:59:59Z";
    // Fractions are refused on reading and cut off on writing, so the program's own files never
    // contain one.
    QTest::newRow("fraction") << "2024-05-17T08:30:00.250Z" << "";
    QTest::newRow("date only") << "2024-05-17" << "";
    QTest::newRow("no zone") << "2024-05-17T08:30:00" << "";
    QTest::newRow("not a leap year") << "2023-02-29T00:00:00Z" << "";
    // Refused, not taken as midnight of the following day.
    QTest::newRow("hour 24") << "2024-05-17T24:00:00Z" << "";
    QTest::newRow("space for T") << "2024-05-17 08:30:00Z" << "";
    QTest::newRow("empty") << "" << "";
}

void TestRecords::instants()
{
    // Each text is tried three ways: by parseInstant, as an optional field and as a field that
    // must have a value.
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const std::optional<QDateTime> parsed = json::parseInstant(text);
    QCOMPARE(parsed.has_value(), !expected.isEmpty());
    if (parsed)
        QCOMPARE(json::instantText(*parsed), expected);

    // As a field: an unreadable start leaves the card without one; an
    // unreadable creation date of a production takes the moment of reading.
    FakeClock clock(utc("2030-01-01T00:00:00Z"));
    // With a fixed clock the fallback "now" is a known value. The clock is a local, so it is
    // removed right after the two decodes and before the comparisons, which can leave the function
    // early.
    setClock(&clock);
    // Lets Qt do the quoting. A QJsonDocument holds an array or an object but no bare text, so the
    // text is wrapped in an array and the two brackets are cut off: ["x"] becomes "x".
    const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    const QByteArray value = quoted.mid(1, quoted.size() - 2);
    const CardOffload card = mustDecode<CardOffload>("{\"started\":" + value + "}");
    const Project project = mustDecode<Project>("{\"created\":" + value + "}");
    setClock(nullptr);
    // The same bad text has two outcomes: the optional start is absent, while the creation date
    // becomes the clock's 2030-01-01.
    QCOMPARE(card.started.has_value(), !expected.isEmpty());
    QCOMPARE(json::instantText(project.created),
             expected.isEmpty() ? QStringLiteral("2030-01-01T00:00:00Z") : expected);
}

void TestRecords::instantsDropTheFraction()
{
    // Written in UTC whatever the time spec, the fraction cut off (never
    // rounded up), before and after the epoch.
    const QDateTime paris(QDate(2024, 5, 17), QTime(10, 30, 0, 999), Qt::LocalTime);
    // Expects local time to be two hours ahead of UTC on that day, as in Paris in May. The 999
    // milliseconds must not turn into 08:30:01.
    QCOMPARE(json::instantText(paris), QStringLiteral("2024-05-17T08:30:00Z"));
    // One millisecond before the epoch lies in second 23:59:59. Cutting toward zero instead of
    // downward would give 1970-01-01T00:00:00Z.
    QCOMPARE(json::instantText(QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)),
             QStringLiteral("1969-12-31T23:59:59Z"));

    CardOffload card;
    // This is 08:30:00.750 and the end, 90.5 seconds later, 08:31:31.250. Cut to whole seconds
    // they are 08:30:00 and 08:31:31, so the duration read back is 91 and not 90.5.
    card.started = QDateTime::fromMSecsSinceEpoch(1'715'934'600'750, Qt::UTC);
    card.finished = card.started->addMSecs(90'500);
    QCOMPARE(card.duration(), 90.5);
    const CardOffload back = mustDecode<CardOffload>(QJsonDocument(card.toJson()).toJson());
    QCOMPARE(back.duration(), 91.0); // whole seconds once written and read back
}

void TestRecords::identifiers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");

    QTest::newRow("upper") << "6F9619FF-8B86-D011-B42D-00C04FC964FF" << true;
    QTest::newRow("lower") << "6f9619ff-8b86-d011-b42d-00c04fc964ff" << true;
    QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000" << true;
    // The form QUuid::toString() gives by default is refused: identifiers in the file have no
    // braces.
    QTest::newRow("braces") << "{6F9619FF-8B86-D011-B42D-00C04FC964FF}" << false;
    QTest::newRow("no hyphens") << "6F9619FF8B86D011B42D00C04FC964FF" << false;
    // Same length and same number of hyphens as a valid identifier, so checking those two alone
    // would let it through.
    QTest::newRow("misplaced hyphen") << "6F9619F-F8B86-D011-B42D-00C04FC964FF" << false;
    QTest::newRow("not hex") << "6G9619FF-8B86-D011-B42D-00C04FC964FF" << false;
    QTest::newRow("text") << "production" << false;
}

void TestRecords::identifiers()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);

    const std::optional<QUuid> id = json::parseUuid(text);
    QCOMPARE(id.has_value(), readable);
    // The written form is upper case without braces, so the lower-case row comes back in capitals.
    if (id)
        QCOMPARE(json::uuidText(*id), text.toUpper());

    // An unreadable optional identifier is absent; an unreadable identity
    // becomes a new random one.
    const QByteArray quoted = "\"" + text.toUtf8() + "\"";
    // The two fields treat a bad identifier differently: currentProjectID is optional and stays
    // empty, whereas a destination cannot be without an id and draws one.
    const Library library = mustDecode<Library>("{\"currentProjectID\":" + quoted + "}");
    QCOMPARE(library.currentProjectID.has_value(), readable);
    const DestinationConfig d = mustDecode<DestinationConfig>("{\"id\":" + quoted + "}");
    // When the text is unreadable the id is random, and its text cannot reasonably equal the
    // input. Equality therefore has to go along with readability.
    QCOMPARE(json::uuidText(d.id) == text.toUpper(), readable);
    // The nil identifier is readable and kept as null; in the other rows a null id would mean that
    // neither the text nor a new identifier was taken.
    QVERIFY(!d.id.isNull() || text.startsWith(u"00000000"));
}

void TestRecords::integers_data()
{
    // One number goes into two fields of different width in the same record, so a row shows what
    // an int and a 64-bit field each make of it.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("rating");    // Clip::rating, default 0
    QTest::addColumn<qint64>("size");   // Clip::size, default 0

    QTest::newRow("integer") << QByteArray("4") << 4 << qint64(4);
    // Out of both fields' ranges: refused, the defaults kept.
    QTest::newRow("negative") << QByteArray("-3") << 0 << qint64(0);
    QTest::newRow("fraction") << QByteArray("2.5") << 0 << qint64(0);
    // A real without a fractional part counts as an integer, 2.5 does not: it is refused and not
    // rounded.
    QTest::newRow("whole real") << QByteArray("2.0") << 2 << qint64(2);
    QTest::newRow("text") << QByteArray("\"2\"") << 0 << qint64(0);
    QTest::newRow("boolean") << QByteArray("true") << 0 << qint64(0);
    QTest::newRow("null") << QByteArray("null") << 0 << qint64(0);
    // Above 2147483647 the rating keeps its default, and it must not wrap to a negative number.
    // The size has room for it.
    QTest::newRow("beyond int") << QByteArray("3000000000") << 0 << qint64(3'000'000'000);
    // This is 2 to the 53rd plus 1, the first integer a double cannot hold. Read through a double
    // it would come out as 9007199254740992.
    QTest::newRow("beyond double precision")
        << QByteArray("9007199254740993") << 0 << qint64(9'007'199'254'740'993);
    QTest::newRow("largest size")
        << QByteArray("9223372036854775807") << 0 << std::numeric_limits<qint64>::max();
    // One above the largest 64-bit value: refused, neither clamped to the maximum nor turned
    // negative.
    QTest::newRow("beyond 64 bits") << QByteArray("9223372036854775808") << 0 << qint64(0);
}

void TestRecords::integers()
{
    QFETCH(QByteArray, json);
    QFETCH(int, rating);
    QFETCH(qint64, size);

    // The number goes into the text unquoted, so the quoted row is the one that reads as a JSON
    // text.
    const Clip clip = mustDecode<Clip>("{\"rating\":" + json + ",\"size\":" + json + "}");
    QCOMPARE(clip.rating, rating);
    QCOMPARE(clip.size, size);

    // Sizes come back exactly as written.
    const Clip back = mustDecode<Clip>(QJsonDocument(clip.toJson()).toJson());
    QCOMPARE(back.size, size);
}

void TestRecords::reals_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("present");
    QTest::addColumn<double>("value");

    QTest::newRow("real") << QByteArray("23.976") << true << 23.976;
    QTest::newRow("integer") << QByteArray("25") << true << 25.0;
    QTest::newRow("exponent") << QByteArray("2.5e1") << true << 25.0;
    QTest::newRow("text") << QByteArray("\"25\"") << false << 0.0;
    // Valid JSON but beyond the largest double, about 1.8e308. It reads as unreadable and not as
    // infinity, which could not be written back.
    QTest::newRow("overflow") << QByteArray("1e400") << false << 0.0;
    QTest::newRow("negative overflow") << QByteArray("-1e400") << false << 0.0;
}

void TestRecords::reals()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, present);
    QFETCH(double, value);

    const Clip clip = mustDecode<Clip>("{\"fps\":" + json + "}");
    // The same value meets an optional and a field with a default: when unreadable, fps is absent
    // and saturation is 1.0.
    QCOMPARE(clip.fps.has_value(), present);
    if (present)
        QCOMPARE(*clip.fps, value);

    const CDL cdl = mustDecode<CDL>("{\"saturation\":" + json + "}");
    QCOMPARE(cdl.saturation, present ? value : 1.0);
}

void TestRecords::nonFiniteNeverEntersARecord()
{
    // A QJsonValue built by a caller can hold values the file never can: they
    // take the field's default like any unreadable value.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // JSON text has no notation for these two values, so the test goes through fromJson with Qt's
    // own types and not through text.
    const double inf = std::numeric_limits<double>::infinity();

    QJsonObject clip{{"fps", nan}, {"duration", inf}, {"primaries", QJsonObject{{"pivot", -inf}}}};
    const std::optional<Clip> c = Clip::fromJson(clip);
    QVERIFY(c);
    QVERIFY(!c->fps);
    QVERIFY(!c->duration);
    QVERIFY(c->primaries);
    // The infinite pivot falls back by itself; the primaries around it are still there.
    QCOMPARE(c->primaries->pivot, 0.435);

    // In a list the bad number is dropped like any bad element. Four entries lose one, the three
    // left fill the slope, and 1.2 moves to the second place.
    const std::optional<CDL> cdl
        = CDL::fromJson(QJsonObject{{"slope", QJsonArray{1.1, nan, 1.2, 1.3}}, {"saturation", inf}});
    QVERIFY(cdl);
    QCOMPARE(cdl->slope, (std::array<double, 3>{1.1, 1.2, 1.3}));
    QCOMPARE(cdl->saturation, 1.0);

    // A text in place of the ISO costs the whole raw record, as strictRawSettings shows, but a
    // non-finite optional is merely absent and the ISO is kept.
    QJsonObject raw{{"iso", 800}, {"exposure", nan}};
    const std::optional<Clip> withRaw = Clip::fromJson(QJsonObject{{"raw", raw}});
    QVERIFY(withRaw && withRaw->raw);
    QCOMPARE(withRaw->raw->iso, 800);
    QVERIFY(!withRaw->raw->exposure); // the optional's default: absent

    QCOMPARE(json::finiteOr(nan, 2.0), 2.0);
    QCOMPARE(json::finiteOr(-inf, 2.0), 2.0);
    QCOMPARE(json::finiteOr(0.5, 2.0), 0.5);
}

void TestRecords::nonFiniteFailsTheEncoding()
{
    // Builds the shortest path to a clip through project, day and card. The error has to come up
    // through all these levels instead of leaving a damaged number in the file.
    Library library;
    library.projects.append(Project{});
    library.projects[0].days.append(ShootDay{});
    CardOffload card;
    Clip clip;
    clip.primaries = Primaries{};
    // One component out of one list is enough. Encoding throws, whereas decoding would have put a
    // default in its place.
    clip.primaries->gain[2] = std::numeric_limits<double>::infinity();
    card.clips.append(clip);
    library.projects[0].days[0].cards.append(card);

    // Both ways of writing throw, the bytes of the library file and the Qt object of a single
    // clip.
    QVERIFY_THROWS_EXCEPTION(LibraryEncodingError, library.toFileData());
    QVERIFY_THROWS_EXCEPTION(LibraryEncodingError, clip.toJson());

    // The card was copied into the library, so the value is mended there and not in the local
    // clip. That the same library then encodes shows the infinity was the sole obstacle.
    library.projects[0].days[0].cards[0].clips[0].primaries->gain[2] = 1;
    QVERIFY(!library.toFileData().isEmpty());
}

void TestRecords::enumerationsFallBack_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // raw value read

    // Raw values match exactly: letter case, display names and numbers are no case.
    QTest::newRow("card status ok") << QByteArray(R"({"status":"running"})") << "running";
    // The fallback for a status is incomplete, a value with which readyToFormat refuses the card.
    // An unreadable status can thus never make a card look finished.
    QTest::newRow("card status unknown") << QByteArray(R"({"status":"done"})") << "incomplete";
    QTest::newRow("card status case") << QByteArray(R"({"status":"Verified"})") << "incomplete";
    QTest::newRow("card status missing") << QByteArray("{}") << "incomplete";
    // Case matters here too: MD5 is no raw value, so the default algorithm xxh64 is taken.
    QTest::newRow("card algorithm case") << QByteArray(R"({"algorithm":"MD5"})") << "xxh64";
    QTest::newRow("card algorithm ok") << QByteArray(R"({"algorithm":"sha1"})") << "sha1";
}

void TestRecords::enumerationsFallBack()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);

    const CardOffload card = mustDecode<CardOffload>(json);
    // A row holds one of the two keys or neither; the row without keys is read as a status.
    const QString read = json.contains("algorithm") ? rawValue(card.algorithm) : rawValue(card.status);
    QCOMPARE(read, expected);
}

void TestRecords::enumerationTables()
{
    // Every case reads back from its raw value; other texts are no case.
    for (FileStatus s : allCases<FileStatus>())
        QCOMPARE(enumFromRaw<FileStatus>(rawValue(s)), s);
    for (JobKind k : allCases<JobKind>())
        QCOMPARE(enumFromRaw<JobKind>(rawValue(k)), k);
    // The display form with a capital is not accepted in place of the raw value.
    QVERIFY(!enumFromRaw<FileStatus>(u"Verified"));
    QVERIFY(!enumFromRaw<ReportFormat>(u"HTML"));

    // With five cases and three secured ones, the two left over are failed and mismatch. A new
    // status must be given its place in isSecured and here.
    QCOMPARE(allCases<FileStatus>().size(), 5);
    QList<FileStatus> secured;
    for (FileStatus s : allCases<FileStatus>())
        if (isSecured(s))
            secured.append(s);
    // The comparison includes the order, which is that of allCases.
    QCOMPARE(secured, (QList<FileStatus>{FileStatus::verified, FileStatus::alreadyPresent,
                                         FileStatus::conflictKept}));
    QList<JobState> active;
    for (JobState s : allCases<JobState>())
        if (isActive(s))
            active.append(s);
    // Waiting and suspended count as active along with running, although no work is going on in
    // them.
    QCOMPARE(active, (QList<JobState>{JobState::waiting, JobState::running, JobState::suspended}));

    QCOMPARE(rawValue(TranscodePreset::h264_720), QStringLiteral("h264_720"));
    QCOMPARE(displayName(TranscodePreset::h264_720), QStringLiteral("H.264 · 720p (dailies légers)"));
    QCOMPARE(displayName(ConflictPolicy::keepBoth),
             QStringLiteral("Identique : ignorer · différent : garder les deux"));
    QCOMPARE(displayName(JobKind::backup), QStringLiteral("Sauvegarde (copie + vérif.)"));
    QCOMPARE(displayName(ReportScope::project), QStringLiteral("toute la production"));
    QCOMPARE(displayName(ReportFormat::all), QStringLiteral("PDF + HTML + CSV"));

    // Neither value fits its field: HTML differs in case from the raw value and "no" is a text
    // where a boolean belongs. Both options keep their defaults, PDF and landscape.
    const ReportOptions options = mustDecode<ReportOptions>(R"({"format":"HTML","landscape":"no"})");
    QCOMPARE(options.format, ReportFormat::pdf);
    QVERIFY(options.landscape);
    // A number is no raw value, and an unreadable status falls to failed, which isSecured does not
    // accept.
    const OffloadedFile file = mustDecode<OffloadedFile>(R"({"status":3})");
    QCOMPARE(file.status, FileStatus::failed);
    const Clip clip = mustDecode<Clip>(R"({"flag":"Circled"})");
    QCOMPARE(clip.flag, ClipFlag::none);
}

void TestRecords::softLists()
{
    // Bad elements are dropped, the others kept in file order.
    const Library library = mustDecode<Library>(
        R"({"projects":["texte",3,{"name":"Un"},null,{"name":"Deux"}]})");
    // Five elements, two of them objects. The text, the number and the null vanish without leaving
    // an empty production behind.
    QCOMPARE(library.projects.size(), 2);
    QCOMPARE(library.projects[0].name, QStringLiteral("Un"));
    QCOMPARE(library.projects[1].name, QStringLiteral("Deux"));

    // A missing list, a null or an object give an empty list; the rest reads.
    for (const char *days : {R"("days":null,)", R"("days":{"a":1},)", ""}) {
        // Each fragment brings its own trailing comma, so the empty one also gives valid JSON. The
        // name after it proves that reading goes on past the bad list.
        const Project p = mustDecode<Project>(QByteArray("{") + days + R"("name":"Film"})");
        QVERIFY(p.days.isEmpty());
        QCOMPARE(p.name, QStringLiteral("Film"));
    }

    // "un" is a text and 1.5 has a fraction, so 0 and 2 remain. The hash is needed: without a
    // checksum no listed copy counts, and the list would be empty for another reason.
    const OffloadedFile f = mustDecode<OffloadedFile>(R"({"hash":"ab","verifiedDestinations":[0,"un",2,1.5]})");
    QCOMPARE(f.verifiedDestinations, (QList<int>{0, 2}));
    QVERIFY(mustDecode<OffloadedFile>(R"({"hash":"ab","verifiedDestinations":1})").verifiedDestinations.isEmpty());

    // A card keeps every readable file and its counts as written (no recount);
    // a count out of its range is refused.
    const CardOffload card = mustDecode<CardOffload>(
        R"({"files":[{"relativePath":"a.mov"},"b.mov",{"relativePath":"c.mov"}],
            "fileCount":3,"totalBytes":-5,"errors":["un",2,"trois"]})");
    // The bare "b.mov" is dropped, so two files remain while the count still says 3. A later
    // recount, not the reading, would bring them together.
    QCOMPARE(card.files.size(), 2);
    QCOMPARE(card.files[1].relativePath, QStringLiteral("c.mov"));
    QCOMPARE(card.fileCount, 3);
    // A negative total is out of range and gives 0, not the absolute value.
    QCOMPARE(card.totalBytes, qint64(0));
    QCOMPARE(card.errors, (QStringList{"un", "trois"}));

    // Clip files are a soft list; an empty object in a list is a full default
    // record with a new identifier at every reading.
    const Clip clip = mustDecode<Clip>(R"({"files":["a.R3D",7,"b.R3D"]})");
    QCOMPARE(clip.files, (QStringList{"a.R3D", "b.R3D"}));
    // The element is an object, if an empty one, so it is kept, unlike the texts and numbers
    // above. Its id is drawn at each reading, so two readings of one file differ.
    const QByteArray withEmptyDestination = R"({"destinations":[{}]})";
    const Project first = mustDecode<Project>(withEmptyDestination);
    const Project second = mustDecode<Project>(withEmptyDestination);
    QCOMPARE(first.destinations.size(), 1);
    QVERIFY(first.destinations[0].id != second.destinations[0].id);
}

void TestRecords::wholeReadMaps()
{
    // One value that is not text empties that map; the other map is untouched.
    const Clip clip = mustDecode<Clip>(
        R"({"cameraMetadata":{"lens":"32mm","iso":800},"customFields":{"Filtre":"ND.6"}})");
    // The ISO is a number where a text belongs, and the valid lens entry goes with it: a map is
    // taken whole or not at all.
    QVERIFY(clip.cameraMetadata.isEmpty());
    QCOMPARE(clip.customFields.value(QStringLiteral("Filtre")), QStringLiteral("ND.6"));

    const Clip other = mustDecode<Clip>(R"({"customFields":{"a":"1","b":null},"cameraMetadata":{"lens":"32mm"}})");
    // Null counts as a value that is not text, so "a" is lost with "b", and cameraMetadata after
    // it still reads.
    QVERIFY(other.customFields.isEmpty());
    QCOMPARE(other.cameraMetadata.size(), 1);

    // A preset's custom fields are read whole, unlike the production's names.
    const WorkflowPreset preset = mustDecode<WorkflowPreset>(R"({"customFields":["Objectif","Filtre",3]})");
    // The same list is read in two ways: the 3 empties the preset's fields, while the production
    // drops that element and keeps the two names.
    QVERIFY(preset.customFields.isEmpty());
    const Project project = mustDecode<Project>(R"({"customFieldNames":["Objectif","Filtre",3]})");
    QCOMPARE(project.customFieldNames, (QStringList{"Objectif", "Filtre"}));

    // Map keys with quotes and accents survive a round trip.
    Clip written;
    // The quote, the line feed and the tab need escapes in JSON, in the key as much as in the
    // value.
    written.customFields.insert(QStringLiteral("Clé \"spéciale\"\n"), QStringLiteral("valeur\t1"));
    QCOMPARE(mustDecode<Clip>(QJsonDocument(written.toJson()).toJson()).customFields,
             written.customFields);
}

void TestRecords::nestedRecordsAndNonObjects()
{
    // A record that is not an object fails, and only that field or element is lost.
    QVERIFY(!fromText<Clip>("[]"));
    QVERIFY(!fromText<Project>("\"projet\""));
    QVERIFY(!fromText<Library>("null"));
    // fromFileData has both kinds of failure: bytes that are no JSON and JSON whose root is no
    // object. Either gives nothing, not an empty library that could be mistaken for the user's.
    QVERIFY(!Library::fromFileData("not json"));
    QVERIFY(!Library::fromFileData("[1,2]"));
    QVERIFY(!Library::fromFileData(R"({"projects":[]} trailing)"));
    // White space around the object is accepted, a word after it is not.
    QVERIFY(Library::fromFileData(" {\"projects\":[]}\n"));

    // The text in place of the workflow gives default options and leaves the copies beside it
    // readable.
    const Project p = mustDecode<Project>(R"({"workflow":"rapide","requiredCopies":3})");
    QCOMPARE(p.workflow, WorkflowOptions());
    QCOMPARE(p.requiredCopies, 3);
    const Project q = mustDecode<Project>(R"({"workflow":[1],"autoStartDelay":0})");
    QCOMPARE(q.workflow, WorkflowOptions());
    QCOMPARE(q.autoStartDelay, 5); // out of range: the default

    const WorkflowOptions w = mustDecode<WorkflowOptions>(
        R"({"report":"pdf","conflict":"overwrite","transcodePreset":"prores","verifySource":"yes",
            "transcodeLookID":"pas-un-uuid","writeMHL":false})");
    // Each key but the last holds something its field cannot take and falls back by itself.
    // "prores" is close to a raw value but no match, and prores422 is the default. The false after
    // them is read, so the bad ones did not stop the record.
    QCOMPARE(w.report, ReportOptions());
    QCOMPARE(w.conflict, ConflictPolicy::keepBoth);
    QCOMPARE(w.transcodePreset, TranscodePreset::prores422);
    QVERIFY(w.verifySource);
    QVERIFY(!w.transcodeLookID);
    QVERIFY(!w.writeMHL);

    // Unknown keys are ignored; texts are taken as they are.
    const CardOffload card = mustDecode<CardOffload>(R"({"camera":"","future":{"x":1}})");
    // An empty text is a value and is kept; the default "A" applies when the key is missing.
    QCOMPARE(card.camera, QString());
    QCOMPARE(mustDecode<CardOffload>("{}").camera, QStringLiteral("A"));

    // Escapes and non-ASCII text in the file.
    const Clip clip = mustDecode<Clip>(R"({"comment":"\u00c9t\u00e9 \ud83c\udfac \"ok\"\\n","scene":"Été"})");
    // The surrogate pair joins into one character. The doubled backslash before n is an escaped
    // backslash, so the comment ends in a backslash and the letter n, not in a line feed.
    QCOMPARE(clip.comment, QStringLiteral("Été 🎬 \"ok\"\\n"));
    QCOMPARE(clip.scene, QStringLiteral("Été"));
}

// These defaults are part of the file format: a library that lacks a key takes them, so changing
// one changes how existing files read.
void TestRecords::emptyObjectsGiveTheDefaults()
{
    const Project p = mustDecode<Project>("{}");
    QCOMPARE(p.name, QStringLiteral("Nouveau projet"));
    QCOMPARE(p.namingTemplate, QStringLiteral("{projet}/{date}_{jour}/{camera}/{bobine}"));
    QCOMPARE(p.requiredCopies, 2);
    QVERIFY(p.autoStart);
    QCOMPARE(p.autoStartDelay, 5);
    QCOMPARE(p.algorithm, HashAlgorithm::xxh64);
    QCOMPARE(p.verifyMode, VerifyMode::readBack);
    QVERIFY(!p.currentDayID && !p.presetID);

    const DestinationConfig d = mustDecode<DestinationConfig>("{}");
    QVERIFY(d.label.isEmpty() && d.path.isEmpty());
    QCOMPARE(d.colorIndex, 0);
    QVERIFY(d.enabled);
    // The id is the one default that is not a constant: it is drawn at reading, so two empty
    // objects never compare equal.
    QVERIFY(!d.id.isNull());

    QCOMPARE(mustDecode<ShootDay>("{}").number, 1);

    const OffloadedFile f = mustDecode<OffloadedFile>("{}");
    QCOMPARE(f.status, FileStatus::failed);
    // The optional members of a file record, and its lists of proofs and stored paths when empty,
    // leave no key behind.
    QCOMPARE(keysOf(f), (QStringList{"hash", "relativePath", "size", "status", "verifiedDestinations"}));

    QCOMPARE(mustDecode<WorkflowOptions>("{}"), WorkflowOptions());
    // Fifteen keys are written with default options and transcodeLookID is not among them. A new
    // option that is always written changes this number.
    QCOMPARE(keysOf(WorkflowOptions()).size(), 15);
    QVERIFY(!keysOf(WorkflowOptions()).contains(QStringLiteral("transcodeLookID")));

    const ReportOptions r = mustDecode<ReportOptions>("{}");
    QCOMPARE(r, ReportOptions());
    QCOMPARE(r.format, ReportFormat::pdf);
    QCOMPARE(r.scope, ReportScope::day);
    QVERIFY(r.thumbnails && r.checksums && r.userFields && r.looks && r.landscape);
    QVERIFY(!r.fileList && !r.onlyCircled && !r.openAfter);

    // The 3 is a text, so the preset keeps its default of two copies; numbers are not parsed out
    // of texts.
    const WorkflowPreset preset = mustDecode<WorkflowPreset>(R"({"requiredCopies":"3"})");
    QCOMPARE(preset.name, QStringLiteral("Préréglage"));
    QCOMPARE(preset.requiredCopies, 2);
    QCOMPARE(preset.options, WorkflowOptions());
}

void TestRecords::optionalsAreLeftOut()
{
    // An absent value is shown by a missing key and not by null, so the names listed here must not
    // appear in a fresh clip.
    const QStringList clipKeys = keysOf(Clip());
    for (const char *key : {"duration", "codec", "width", "height", "fps", "timecode", "recorded",
                            "audioChannels", "thumbnail", "lookID", "cdl", "raw", "primaries"})
        QVERIFY2(!clipKeys.contains(QLatin1String(key)), key);
    // Of 32 fields, the 13 listed above are optional and empty, which leaves 19 keys. A new field
    // of Clip means raising the 32, and an optional one joins the list as well.
    QCOMPARE(clipKeys.size(), 32 - 13);
    QCOMPARE(Clip().segments, 1);
    QVERIFY(!Clip().metadataRead);

    // A card still being copied has a start and no end; the two optionals are written
    // independently of each other.
    CardOffload running;
    running.started = utc("2024-05-17T08:30:00Z");
    QVERIFY(keysOf(running).contains(QStringLiteral("started")));
    QVERIFY(!keysOf(running).contains(QStringLiteral("finished")));

    const QStringList projectKeys = keysOf(Project());
    QVERIFY(!projectKeys.contains(QStringLiteral("currentDayID")));
    QVERIFY(!projectKeys.contains(QStringLiteral("presetID")));
    QVERIFY(projectKeys.contains(QStringLiteral("workflowPresets")));

    // Null and missing optionals read alike and are not written back.
    const OffloadedFile f = mustDecode<OffloadedFile>(R"({"sourceVerified":null,"note":7})");
    // Null, and a number where a text belongs, both leave the optional empty, and writing the
    // record again removes the key.
    QVERIFY(!f.sourceVerified && !f.note);
    QVERIFY(!keysOf(f).contains(QStringLiteral("sourceVerified")));
}

// A destination keeps the file systems its folder was picked on and last
// received a verified copy on; a library written before has neither, and
// neither is written back while unknown.
void TestRecords::disksOfADestination()
{
    // Without either identity knownDisk() gives nothing, and the exact list of keys shows that
    // neither unknown is written as null or as an empty object.
    const DestinationConfig old = mustDecode<DestinationConfig>(R"({"label":"NAV","path":"/srv/NAV"})");
    QVERIFY(!old.chosenOn && !old.lastCopyOn && !old.knownDisk());
    QCOMPARE(keysOf(old), (QStringList{"colorIndex", "enabled", "id", "label", "path"}));

    // As earlier versions kept them: a file system's number, folder and UUID.
    const DestinationConfig d = mustDecode<DestinationConfig>(
        R"({"path":"/srv/NAV","chosenOn":{"device":"7:3","mountRoot":"/srv/NAV","uuid":"0d1c-77"},)"
        R"("lastCopyOn":{"device":"8:17","mountRoot":"/srv/NAV","uuid":""},"future":1})");
    // Both identities are in the earlier form. The uuid text gets the prefix "uuid:" when it
    // becomes fileSystem, and an empty one stays empty instead of turning into a bare prefix.
    QVERIFY(d.chosenOn && d.lastCopyOn);
    QCOMPARE(d.chosenOn->device, QStringLiteral("7:3"));
    QCOMPARE(d.chosenOn->mountRoot, QStringLiteral("/srv/NAV"));
    QCOMPARE(d.chosenOn->fileSystem, QStringLiteral("uuid:0d1c-77"));
    QVERIFY(!d.chosenOn->isKnown()); // no drive was ever named
    QCOMPARE(d.lastCopyOn->device, QStringLiteral("8:17"));
    QCOMPARE(d.lastCopyOn->fileSystem, QString());
    QCOMPARE(d.knownDisk(), d.lastCopyOn); // the latest known wins
    QVERIFY(d.lastCopyOn->sameFileSystem(*d.chosenOn)); // by folder, neither UUID being known on both
    // An identity read from the earlier form is written in the present one. Reading that gives the
    // same record, so converting a library loses nothing.
    QCOMPARE(mustDecode<DestinationConfig>(QJsonDocument(d.toJson()).toJson()), d);

    // As this version keeps them: the whole record.
    DestinationConfig now = d;
    // Sets the members the earlier form has no keys for, so that the round trip after it covers
    // them as well.
    now.lastCopyOn->store = DiskIdentity::Store::disk;
    now.lastCopyOn->why.clear();
    now.lastCopyOn->fileSystemType = QStringLiteral("ext4");
    now.lastCopyOn->drives = {DriveName{{"wwid:naa.1"}, {"blk:8:16#4"}}};
    QCOMPARE(mustDecode<DestinationConfig>(QJsonDocument(now.toJson()).toJson()), now);

    // Unreadable identities read as unknown.
    const DestinationConfig bad = mustDecode<DestinationConfig>(R"({"chosenOn":"7:3","lastCopyOn":{}})");
    // A text, and an object that says nothing, both count as unknown; an empty object must not
    // become an identity that seems known.
    QVERIFY(!bad.chosenOn && !bad.lastCopyOn);
}

namespace {

// A card of two clips: C0001 in one file, C0002 spanned over two segments;
// `holders` lists, per file, the destinations holding a verified copy.
CardOffload cardOn(const QStringList &folders, const QList<QStringList> &disks, const QList<QList<int>> &holders)
{
    // Arguments go by position: entry i of `disks` belongs to entry i of `folders`, and the
    // numbers in `holders` are indexes into `folders`.
    CardOffload card;
    card.status = CardStatus::verified;
    card.destinationPaths = folders;
    // The list may be shorter than the folders. Destinations past its end, or given no names, have
    // a disk that is not known.
    for (const QStringList &d : disks)
        card.destinationDisks.append(drivesNamed(d));
    const QStringList paths{"C0001.MP4", "C0002/S01.MP4", "C0002/S02.MP4"};
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i >= holders.size())
            break; // a segment never copied: not on the card at all
        OffloadedFile f;
        f.relativePath = paths.at(i);
        f.status = FileStatus::verified;
        // The hash comes before the proofs, because prove() holds the checksum it is given against
        // it; the other way round no copy would count.
        f.hash = QStringLiteral("0123456789abcdef");
        for (int d : holders.at(i))
            f.prove({d, ProofHow::readBack, ProofWhy::none, f.hash, std::nullopt});
        card.files.append(f);
    }
    Clip one;
    // A clip names its files by relative path. These must match the records above, since that is
    // how the copies of a clip are found.
    one.files = {paths.at(0)};
    Clip spanned;
    spanned.files = {paths.at(1), paths.at(2)};
    card.clips = {one, spanned};
    // Comes last: the copies of each clip are worked out from the files, their proofs, the folders
    // and the disks, which must all be in place.
    card.recountClips();
    return card;
}

} // namespace

void TestRecords::copiesCountDistinctDisks_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QList<QStringList>>("disks");
    QTest::addColumn<QList<QList<int>>>("holders");
    // The first count is for C0001. The second is for C0002 and is set by its segment with the
    // fewest copies. Both must reach two for readyForTwo.
    QTest::addColumn<int>("firstCopies");
    QTest::addColumn<int>("spannedCopies");
    QTest::addColumn<bool>("readyForTwo");

    const QStringList two{"/media/RAID/J01", "/media/NAV/J01"};
    // All three files on both destinations, so what varies in the rows using it is the folders and
    // the disks.
    const QList<QList<int>> everywhere{{0, 1}, {0, 1}, {0, 1}};
    QTest::newRow("two disks") << two << QList<QStringList>{{"disk:a"}, {"disk:b"}} << everywhere << 2 << 2 << true;
    QTest::newRow("one disk under both") << two << QList<QStringList>{{"disk:a"}, {"disk:a"}} << everywhere << 1 << 1
                                         << false;
    // The two sets have disk:b in common. Its failure would harm both copies, so they count as
    // one.
    QTest::newRow("disk sets that meet") << two << QList<QStringList>{{"disk:a", "disk:b"}, {"disk:b", "disk:c"}}
                                         << everywhere << 1 << 1 << false;
    // Disks the station cannot tell apart (a library written before disks
    // were recorded, a disk never named) are one copy, for safety.
    QTest::newRow("disks unknown") << two << QList<QStringList>{} << everywhere << 1 << 1 << false;
    // Only the first folder has an entry; the second is unknown and may be the same disk, so it
    // adds nothing.
    QTest::newRow("one disk unknown") << two << QList<QStringList>{{"disk:a"}} << everywhere << 1 << 1 << false;
    QTest::newRow("one folder twice") << QStringList{"/media/RAID/J01", "/media/RAID/J01"}
                                      << QList<QStringList>{{"disk:a"}, {"disk:b"}} << everywhere << 1 << 1 << false;
    QTest::newRow("one folder spelled two ways")
        << QStringList{"/media/RAID/J01", "/media/RAID//J01/"} << QList<QStringList>{{"disk:a"}, {"disk:b"}}
        << everywhere << 1 << 1 << false;
    // Folders 0 and 2 are both on disk:a. C0001 is on those two and has one copy; C0002 is on the
    // NAV folder as well and has two. The lower count decides, so the card is not ready for two.
    QTest::newRow("third copy on the first disk")
        << QStringList{"/media/RAID/J01", "/media/NAV/J01", "/media/RAID/extra"}
        << QList<QStringList>{{"disk:a"}, {"disk:b"}, {"disk:a"}} << QList<QList<int>>{{0, 2}, {0, 1, 2}, {0, 1, 2}}
        << 1 << 2 << false;
    // The last segment is on the first destination alone. The clip has one copy, although its
    // other segment has two.
    QTest::newRow("one segment short") << two << QList<QStringList>{{"disk:a"}, {"disk:b"}}
                                       << QList<QList<int>>{{0, 1}, {0, 1}, {0}} << 2 << 1 << false;
    // With two lists for three files, cardOn leaves S02 out of the card. C0002 names a file the
    // card does not have, so it has no copy at all, while C0001 keeps its two.
    QTest::newRow("segment never copied") << two << QList<QStringList>{{"disk:a"}, {"disk:b"}}
                                          << QList<QList<int>>{{0, 1}, {0, 1}} << 2 << 0 << false;
    // Only the folders holding the file are grouped: two disks that each
    // meet a third folder's disks stay two copies when that folder holds none.
    const QStringList three{"/media/RAID/J01", "/media/BOTH/J01", "/media/NAV/J01"};
    // The middle folder shares a drive with each of the others, which have none in common.
    const QList<QStringList> chained{{"disk:a"}, {"disk:a", "disk:c"}, {"disk:c"}};
    QTest::newRow("apart but for a folder holding none")
        << three << chained << QList<QList<int>>{{0, 2}, {0, 2}, {0, 2}} << 2 << 2 << true;
    // The count is the largest set of holders whose disks are pairwise
    // apart: a holder that cannot be told from the others (a volume over both
    // drives, a disk never named, a FUSE folder) neither adds a copy nor
    // joins two disks that are apart into one.
    const QList<QList<int>> allThree{{0, 1, 2}, {0, 1, 2}, {0, 1, 2}};
    // C0001 is on all three folders. The middle one meets both others, but folders 0 and 2 are
    // apart, so the largest set has two members.
    QTest::newRow("apart past a folder on both their drives")
        << three << chained << QList<QList<int>>{{0, 1, 2}, {0, 2}, {0, 1, 2}} << 2 << 2 << true;
    QTest::newRow("apart past a disk never named")
        << three << QList<QStringList>{{"disk:a"}, {}, {"disk:c"}} << allThree << 2 << 2 << true;
    // The order of the destinations must not matter: starting from the unknown disk and adding
    // what is apart from it would stop at one.
    QTest::newRow("a disk never named, listed first")
        << three << QList<QStringList>{{}, {"disk:a"}, {"disk:c"}} << allThree << 2 << 2 << true;
    // The same trap with known names: a set that begins with the volume over both drives stays at
    // one, while the two single drives make two.
    QTest::newRow("a volume over two drives, then each drive")
        << three << QList<QStringList>{{"disk:a", "disk:c"}, {"disk:a"}, {"disk:c"}} << allThree << 2 << 2 << true;
    // C0001 counts the drives a, b and c and passes over the unnamed one, which makes three. S02
    // is missing on b, so a and c give C0002 two.
    QTest::newRow("three apart, one never named among them")
        << QStringList{"/media/A/J01", "/media/FUSE/J01", "/media/B/J01", "/media/C/J01"}
        << QList<QStringList>{{"disk:a"}, {}, {"disk:b"}, {"disk:c"}}
        << QList<QList<int>>{{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 3}} << 3 << 2 << true;
    // A pairwise rule, not a chain: a apart from b, b from c, but a and c
    // on one drive make two copies, never three.
    QTest::newRow("apart two by two, not all three")
        << three << QList<QStringList>{{"disk:a"}, {"disk:b"}, {"disk:a", "disk:d"}} << allThree << 2 << 2 << true;
    QTest::newRow("no two apart") << three << QList<QStringList>{{}, {}, {}} << allThree << 1 << 1 << false;
    // 7 and -1 point at no folder and the repeated 1 is one destination. C0001 has one copy; the
    // segments of C0002 have two and one, so the clip has one.
    QTest::newRow("index the card has no folder for")
        << two << QList<QStringList>{{"disk:a"}, {"disk:b"}} << QList<QList<int>>{{0, 7}, {0, 1, 1}, {-1, 1}} << 1
        << 1 << false;
}

void TestRecords::copiesCountDistinctDisks()
{
    QFETCH(QStringList, folders);
    QFETCH(QList<QStringList>, disks);
    QFETCH(QList<QList<int>>, holders);
    QFETCH(int, firstCopies);
    QFETCH(int, spannedCopies);
    QFETCH(bool, readyForTwo);

    const CardOffload card = cardOn(folders, disks, holders);
    QCOMPARE(card.clips.at(0).verifiedCopies, firstCopies);
    QCOMPARE(card.clips.at(1).verifiedCopies, spannedCopies);
    // readyToFormat has to agree with the counts of the clips: the weakest clip decides for the
    // card.
    QCOMPARE(card.readyToFormat(2), readyForTwo);
    // C0001 has at least one copy in each row, so readiness for a single copy hangs on C0002,
    // which is at zero in the row with the missing segment.
    QCOMPARE(card.readyToFormat(1), spannedCopies > 0);

    // The library file says of each file what the card counts: a reader
    // that knows no proofs counts one copy per listed destination; read
    // back, the proofs give the card as it was.
    const QJsonObject written = card.toJson();
    const QJsonArray files = written.value(QLatin1String("files")).toArray();
    QCOMPARE(files.size(), card.files.size());
    // With two folders on one disk the written list has one entry, though two proofs exist. Its
    // length is the count of copies and not the number of folders.
    for (qsizetype i = 0; i < card.files.size(); ++i)
        QCOMPARE(int(files.at(i).toObject().value(QLatin1String("verifiedDestinations")).toArray().size()),
                 card.copiesOf(card.files.at(i)));
    // If decoding failed, the empty card would stand in and the comparison would fail, with no
    // empty optional dereferenced.
    QCOMPARE(CardOffload::fromJson(written).value_or(CardOffload()).files, card.files);

    // Two separate vetoes, tried on copies: a card not marked verified, and one mismatched file on
    // a verified card. Either one rules out formatting even when a single copy is asked for.
    CardOffload notVerified = card;
    notVerified.status = CardStatus::incomplete;
    QVERIFY(!notVerified.readyToFormat(1));
    CardOffload mismatch = card;
    mismatch.files.last().status = FileStatus::mismatch;
    QVERIFY(!mismatch.readyToFormat(1));
}

void TestRecords::cardDisksKeepTheirPlaces()
{
    // Disks follow their destinations by position: an unreadable entry is
    // unknown, the next ones stay with their folders; none are written when
    // none are known.
    const CardOffload read = mustDecode<CardOffload>(
        R"({"destinationPaths":["/a","/b","/c"],"destinationDisks":[["wwid:a"],7,["wwid:c",3]]})");
    // The 7 keeps its place as an unknown disk. If it were dropped, as in the soft lists, wwid:c
    // would move to /b and vouch for the wrong folder.
    QCOMPARE(read.destinationDisks.size(), 3);
    QCOMPARE(read.diskOf(0), DiskIdentity::fromNames({"wwid:a"}));
    QVERIFY(read.diskOf(1).isEmpty());
    // Inside an entry the bad name is dropped and the good one kept, so the third disk is still
    // known by wwid:c.
    QCOMPARE(read.diskOf(2).drives, (QList<DriveName>{DriveName{{"wwid:c"}, {}}}));
    // An index past the end asks for an unknown disk and is no error.
    QVERIFY(read.diskOf(5).isEmpty());
    QCOMPARE(mustDecode<CardOffload>(QJsonDocument(read.toJson()).toJson()), read);

    CardOffload old;
    old.destinationPaths = {"/a"};
    QVERIFY(!old.toJson().contains("destinationDisks"));
    // Setting place 2 in an empty list fills places 0 and 1 with unknown disks.
    old.setDiskOf(2, drivesNamed({"z"}));
    QCOMPARE(old.destinationDisks.size(), 3);
    QVERIFY(old.diskOf(0).isEmpty() && old.diskOf(1).isEmpty());
    // Once one disk is known the list is written with its unknown places, otherwise the positions
    // would be lost on reading.
    QVERIFY(old.toJson().contains("destinationDisks"));
    QCOMPARE(mustDecode<CardOffload>(QJsonDocument(old.toJson()).toJson()), old);
}

void TestRecords::proofsDecideTheCopies_data()
{
    // The hash, the old list and the proofs are combined differently from row to row. `counted` is
    // what verifiedDestinations holds after reading, which need not be what the text says.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("counted");
    QTest::addColumn<QStringList>("hows"); // each proof's way, by destination

    // A library written before proofs were kept: its listed copies were
    // counted, and still are, as recorded; a file with no checksum never was
    // proven by anything.
    QTest::newRow("older file") << QByteArray(R"({"hash":"ab","status":"verified","verifiedDestinations":[0,1]})")
                                << QList<int>{0, 1} << QStringList{"recorded", "recorded"};
    // Without a checksum the listed copies have nothing to be compared with. They are kept as
    // failed proofs, so the destinations are still known, but none counts.
    QTest::newRow("older file without checksum")
        << QByteArray(R"({"status":"verified","verifiedDestinations":[0,1]})") << QList<int>{}
        << QStringList{"failed", "failed"};
    // Proofs are what counts, whatever the list says.
    QTest::newRow("proofs over the list")
        << QByteArray(R"({"hash":"ab","verifiedDestinations":[0,1],"proofs":[{"destination":0,"how":"copied"},)"
                      R"({"destination":1,"how":"failed","why":"differs","checksum":"cd"}]})")
        << QList<int>{0} << QStringList{"copied", "failed"};
    // The way says reverified but the checksum cd is not the file's ab, so the proof is turned
    // into a failed one on reading.
    QTest::newRow("another checksum proves nothing")
        << QByteArray(R"({"hash":"ab","proofs":[{"destination":0,"how":"reverified","checksum":"cd"}]})")
        << QList<int>{} << QStringList{"failed"};
    // An unknown way falls to the one that counts nothing, so a word this program does not know
    // cannot add a copy.
    QTest::newRow("a way not known reads as failed")
        << QByteArray(R"({"hash":"ab","proofs":[{"destination":0,"how":"teleported"}]})") << QList<int>{}
        << QStringList{"failed"};
    // One proof names no destination and the other a negative one; neither leaves even a failed
    // entry.
    QTest::newRow("a proof of no destination is dropped")
        << QByteArray(R"({"hash":"ab","proofs":[{"how":"copied"},{"destination":-1,"how":"copied"}]})")
        << QList<int>{} << QStringList{};
    // The key is there, so the old list is not used in its place: the listed destination 0 does
    // not count.
    QTest::newRow("proofs that are no list prove nothing")
        << QByteArray(R"({"hash":"ab","verifiedDestinations":[0],"proofs":3})") << QList<int>{} << QStringList{};
}

void TestRecords::proofsDecideTheCopies()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, counted);
    QFETCH(QStringList, hows);
    const OffloadedFile f = mustDecode<OffloadedFile>(text);
    // The list is derived from the proofs once they are read, so it is compared after decoding and
    // not with the text.
    QCOMPARE(f.verifiedDestinations, counted);
    QStringList read;
    for (const CopyProof &p : f.proofs)
        read.append(rawValue(p.how));
    QCOMPARE(read, hows);
    // What is written reads back the same.
    QCOMPARE(mustDecode<OffloadedFile>(QJsonDocument(f.toJson()).toJson()), f);
}

void TestRecords::proveHoldsACopyAgainstTheCard()
{
    // Starts with a hash and no proofs; the steps that follow build on each other, so their order
    // matters.
    OffloadedFile f;
    f.hash = QStringLiteral("00ff00ff00ff00ff");
    // The checksum read is the card's (whatever its letter case): counted.
    f.prove({1, ProofHow::copied, ProofWhy::none, QStringLiteral("00FF00FF00FF00FF"), std::nullopt});
    QCOMPARE(f.verifiedDestinations, QList<int>{1});
    // Read again, another checksum: the copy no longer counts, whatever the
    // job called it, and what was read is kept.
    f.prove({1, ProofHow::reverified, ProofWhy::none, QStringLiteral("11ff00ff00ff00ff"), std::nullopt});
    QVERIFY(f.verifiedDestinations.isEmpty());
    // The caller passed reverified with no reason. prove() itself replaced both with failed and
    // differs after comparing the checksums.
    QCOMPARE(f.proofOn(1)->how, ProofHow::failed);
    QCOMPARE(f.proofOn(1)->why, ProofWhy::differs);
    QCOMPARE(f.proofOn(1)->checksum, QStringLiteral("11ff00ff00ff00ff"));
    // Nothing read proves nothing; a later proof of the card's bytes counts
    // again; proofs stay one per destination, in its order.
    f.prove({0, ProofHow::readBack, ProofWhy::none, {}, std::nullopt});
    // The third proof for destination 1 replaces the failed one instead of being added to it.
    f.prove({1, ProofHow::readBack, ProofWhy::none, f.hash, std::nullopt});
    QCOMPARE(f.verifiedDestinations, QList<int>{1});
    // Four calls leave two proofs, one per destination. Destination 0 was proven after destination
    // 1 and still comes first.
    QCOMPARE(f.proofs.size(), 2);
    QCOMPARE(f.proofs.at(0).destination, 0);
    // An empty checksum shows nothing about the bytes, so the readBack passed in became failed.
    QCOMPARE(f.proofs.at(0).how, ProofHow::failed);
}

void TestRecords::storedPathsOfConflictCopies()
{
    // A file stored under another name on one destination keeps that name
    // through the library file; the other destinations read relativePath.
    OffloadedFile f;
    f.relativePath = QStringLiteral("A001/C001.mov");
    f.status = FileStatus::conflictKept;
    // The destination is the key: copy 1 has its own name and pathOn gives relativePath for the
    // others.
    f.setPathOn(1, QStringLiteral("A001/C001_VN2.mov"));
    f.setPathOn(0, f.relativePath); // at its path: nothing recorded
    // Two calls, one entry: a copy at its normal path is not recorded, so records that differ in
    // nothing also compare equal.
    QCOMPARE(f.storedPaths.size(), 1);
    const QByteArray text = QJsonDocument(f.toJson()).toJson(QJsonDocument::Compact);
    const OffloadedFile back = mustDecode<OffloadedFile>(text);
    QCOMPARE(back, f);
    QCOMPARE(back.pathOn(0), QStringLiteral("A001/C001.mov"));
    QCOMPARE(back.pathOn(1), QStringLiteral("A001/C001_VN2.mov"));
    // Destination 2 was never mentioned, and its copy is looked for at the file's normal path.
    QCOMPARE(back.pathOn(2), QStringLiteral("A001/C001.mov"));
    QVERIFY(qHash(back) == qHash(f));
    // The other name is the one difference, so it has to take part in the comparison.
    OffloadedFile moved = f;
    moved.setPathOn(1, QStringLiteral("A001/C001_VN3.mov"));
    QVERIFY(moved != f);

    // A file written before the key existed, or with an unreadable value,
    // reads every copy at its path.
    for (const char *old : {R"({"relativePath":"a.mov"})", R"({"relativePath":"a.mov","storedPaths":{"0":3}})",
                            R"({"relativePath":"a.mov","storedPaths":["b.mov"]})"}) {
        const OffloadedFile o = mustDecode<OffloadedFile>(old);
        // A number in place of a name, or a list in place of the map, leaves no stored name, and
        // the key is not written back.
        QVERIFY(o.storedPaths.isEmpty());
        QCOMPARE(o.pathOn(0), QStringLiteral("a.mov"));
        QVERIFY(!keysOf(o).contains(QStringLiteral("storedPaths")));
    }
}

void TestRecords::strictTaskRecords()
{
    // A record with a missing key, or one bad job, drops out whole; the
    // records around it stay.
    QByteArray withoutCopies = task(job());
    // Cuts the key together with its comma, so the text stays valid JSON and the record is refused
    // for the missing key.
    withoutCopies.replace("\"requiredCopies\":2,", "");
    // The first job is good and the second has its progress as a text. One bad job takes the whole
    // task with it, unlike a bad file in a card.
    QByteArray badJob = task(job() + "," + job().replace("\"progress\":1", "\"progress\":\"1\""));
    const QByteArray good = task(job());
    const Project p = mustDecode<Project>("{\"tasks\":[" + good + "," + withoutCopies + "," + badJob
                                          + "," + good + "]}");
    // Four records, two good ones around two bad. Nothing is left in the place of the bad ones,
    // and the lenient list of the production keeps the rest.
    QCOMPARE(p.tasks.size(), 2);
    QCOMPARE(p.tasks[0], p.tasks[1]);
    QCOMPARE(p.tasks[0].jobs.size(), 1);
    QCOMPARE(p.tasks[0].destinations, (QStringList{"/d1", "/d2"}));

    // Each line changes one value of a good record: a number for a boolean, a fraction in the
    // date, a number among the folders. If a replacement found nothing, the good text would decode
    // and the check would fail.
    QVERIFY(!fromText<TaskRecord>(task("").replace("\"isVolumeRoot\":true", "\"isVolumeRoot\":1")));
    QVERIFY(!fromText<TaskRecord>(task("").replace(":00Z\"", ":00.5Z\"")));
    QVERIFY(!fromText<TaskRecord>(task("").replace("[\"/d1\",\"/d2\"]", "[\"/d1\",2]")));
    // An empty list of jobs is allowed, so the refusals above come from the changed values.
    QVERIFY(fromText<TaskRecord>(task("")));

    // Round trip, and inequality on a job's detail.
    const TaskRecord t = p.tasks[0];
    QCOMPARE(mustDecode<TaskRecord>(QJsonDocument(t.toJson()).toJson()), t);
    TaskRecord other = t;
    // One text deep in a nested job is enough for two tasks to differ.
    other.jobs[0].detail = QStringLiteral("autre");
    QVERIFY(other != t);
}

void TestRecords::strictJobSnapshots()
{
    // kind and state are plain texts.
    const JobSnapshot odd = mustDecode<JobSnapshot>(
        job().replace("\"backup\"", "\"futur\"").replace("\"complete\"", "\"Complete\"").toUtf8());
    // Both texts come through unchanged, although "futur" is no known kind and "Complete" differs
    // from the raw value in case. They are kept as written and not replaced by a default.
    QCOMPARE(odd.kind, QStringLiteral("futur"));
    QCOMPARE(odd.state, QStringLiteral("Complete"));

    const JobSnapshot plain = mustDecode<JobSnapshot>(job().toUtf8());
    QVERIFY(!plain.averageSpeed && !plain.started && !plain.finished);
    // The nine keys in kJob and no others: the three empty optionals are left out.
    QCOMPARE(keysOf(plain).size(), 9);

    // Null is accepted for an optional of a strict record and reads as absent; a value of the
    // wrong type refuses the record instead of being passed over.
    QVERIFY(!mustDecode<JobSnapshot>(job(",\"averageSpeed\":null").toUtf8()).averageSpeed);
    QCOMPARE(mustDecode<JobSnapshot>(job(",\"averageSpeed\":1.5e8").toUtf8()).averageSpeed, 1.5e8);
    QVERIFY(!fromText<JobSnapshot>(job(",\"averageSpeed\":\"rapide\"").toUtf8()));
    // A date without a time is no instant. In a card it would leave the start empty, here it costs
    // the whole snapshot.
    QVERIFY(!fromText<JobSnapshot>(job(",\"started\":\"2024-05-17\"").toUtf8()));
    QVERIFY(fromText<JobSnapshot>(job(",\"started\":\"2024-05-17T08:30:00Z\"").toUtf8())->started);
    // The number of files done must be whole, so 3.5 refuses the record.
    QVERIFY(!fromText<JobSnapshot>(job().replace("\"done\":3", "\"done\":3.5").toUtf8()));
}

void TestRecords::strictOutputsInLenientOptions()
{
    const QByteArray spec = R"({"id":"%1","preset":"h264_720","burnIn":false,"folder":"DAILIES"})";
    // Makes the text of an output whose identifier ends in n, so n must be a single digit. `drop`
    // removes one member and has to include its leading comma to leave valid JSON.
    const auto output = [&spec](int n, const char *drop = nullptr) {
        QByteArray s = QByteArray(spec).replace(
            "%1", QByteArray(QByteArray("00000000-0000-0000-0000-00000000000") + QByteArray::number(n)));
        if (drop)
            s.replace(drop, "");
        return s;
    };
    const WorkflowOptions w = mustDecode<WorkflowOptions>(
        "{\"extraTranscodes\":[" + output(1) + "," + output(2, ",\"folder\":\"DAILIES\"") + ","
        + output(3) + "," + output(4, ",\"burnIn\":false") + "],"
        + R"("extraReports":[{"id":"00000000-0000-0000-0000-000000000009","options":{}},{"options":{}}]})");
    // Output 2 lacks its folder and output 4 its burn-in, so 1 and 3 remain in their order. A
    // strict record is dropped alone; the options around it stay lenient.
    QCOMPARE(w.extraTranscodes.size(), 2);
    QCOMPARE(w.extraTranscodes[0].id.toString(), QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    QCOMPARE(w.extraTranscodes[1].id.toString(), QStringLiteral("{00000000-0000-0000-0000-000000000003}"));
    QVERIFY(!w.extraTranscodes[0].lookID);
    QCOMPARE(w.extraTranscodes[0].preset, TranscodePreset::h264_720);
    // The second report has options but no identifier and is dropped.
    QCOMPARE(w.extraReports.size(), 1);
    QCOMPARE(w.extraReports[0].options, ReportOptions()); // lenient inside the strict record

    // The preset is strict here: H264 is no raw value and refuses the output, where the main
    // transcodePreset would fall back to its default.
    QVERIFY(!fromText<TranscodeSpec>(output(1).replace("h264_720", "H264")));
    // The text has one opening brace, so the replacement puts a lookID at the front. A number
    // there refuses the output and null does not.
    QVERIFY(!fromText<TranscodeSpec>(output(1).replace("{", "{\"lookID\":5,")));
    QVERIFY(fromText<TranscodeSpec>(output(1).replace("{", "{\"lookID\":null,")));

    // One output's identifier is enough to make two options differ.
    WorkflowOptions other = w;
    QCOMPARE(other, w);
    // Equal options must hash alike, including the nested outputs, or they could not serve as
    // keys.
    QCOMPARE(qHash(other), qHash(w));
    other.extraTranscodes[1].id = QUuid::createUuid();
    QVERIFY(other != w);
}

void TestRecords::strictRawSettings()
{
    // The ISO is a text, so the raw settings are dropped whole, the valid kelvin included, while
    // the clip keeps its comment.
    const Clip bad = mustDecode<Clip>(R"({"raw":{"iso":"800","kelvin":5600},"comment":"ok"})");
    QVERIFY(!bad.raw);
    QCOMPARE(bad.comment, QStringLiteral("ok"));

    // Null in a strict record is an absent optional, so the other two settings are kept.
    const Clip good = mustDecode<Clip>(R"({"raw":{"iso":800,"kelvin":null,"exposure":-1}})");
    QVERIFY(good.raw);
    QCOMPARE(good.raw->iso, 800);
    QVERIFY(!good.raw->kelvin);
    QCOMPARE(good.raw->exposure, -1.0);
    // The tint is a whole number; 1.5 is refused and the raw settings go with it.
    QVERIFY(!mustDecode<Clip>(R"({"raw":{"tint":1.5}})").raw);
    // The kelvin read as null is not written back.
    QCOMPARE(keysOf(*good.raw), (QStringList{"exposure", "iso"}));
}

void TestRecords::cdlAndPrimariesLists_data()
{
    // Elements that are no numbers are dropped first, then exactly three must be left. The row
    // with a text has four entries, loses one and is accepted; two or four numbers give the
    // neutral list instead of being filled up or cut.
    QTest::addColumn<QByteArray>("slope");
    QTest::addColumn<QList<double>>("expected");

    QTest::newRow("three") << QByteArray("[1.1,0.9,1]") << QList<double>{1.1, 0.9, 1};
    QTest::newRow("two") << QByteArray("[1.1,0.9]") << QList<double>{1, 1, 1};
    QTest::newRow("four") << QByteArray("[1.1,0.9,1,1.2]") << QList<double>{1, 1, 1};
    QTest::newRow("three and a text") << QByteArray("[1.1,\"x\",0.9,1]") << QList<double>{1.1, 0.9, 1};
    QTest::newRow("not a list") << QByteArray("1.1") << QList<double>{1, 1, 1};
    QTest::newRow("null") << QByteArray("null") << QList<double>{1, 1, 1};
}

void TestRecords::cdlAndPrimariesLists()
{
    QFETCH(QByteArray, slope);
    QFETCH(QList<double>, expected);

    // Slope and power share the neutral value 1, so one expected list serves both. The offset is
    // not in the text and stays at 0.
    const CDL cdl = mustDecode<CDL>("{\"slope\":" + slope + ",\"power\":" + slope + "}");
    QCOMPARE(QList<double>(cdl.slope.begin(), cdl.slope.end()), expected);
    QCOMPARE(QList<double>(cdl.power.begin(), cdl.power.end()), expected);
    QCOMPARE(cdl.offset, (std::array<double, 3>{0, 0, 0}));

    // Primaries hold lists of four, with their own neutral values.
    const Primaries p = mustDecode<Primaries>(
        R"({"gain":[1.1,1.2,1.3],"lift":[0.1,0.2,0.3,0.4],"pivot":"0.5"})");
    // Three values where four belong give the neutral gain as a whole; the lift beside it has four
    // and is taken.
    QCOMPARE(p.gain, (std::array<double, 4>{1, 1, 1, 1}));
    QCOMPARE(p.lift, (std::array<double, 4>{0.1, 0.2, 0.3, 0.4}));
    QCOMPARE(p.pivot, 0.435);
    QCOMPARE(mustDecode<Primaries>("{}"), Primaries::identity());
    QCOMPARE(mustDecode<CDL>("{}"), CDL());
}

void TestRecords::looks()
{
    // The created date of a look without one is the moment of reading, so the clock is fixed
    // during the two decodes and removed before anything is compared.
    FakeClock clock(utc("2024-05-17T08:30:00Z"));
    setClock(&clock);
    const Look read = mustDecode<Look>(R"({"cdl":"neutre","primaries":[]})");
    const Look again = mustDecode<Look>("{}");
    setClock(nullptr);

    // Two defaults exist on purpose of context: a look read without a name is "Look", one made in
    // the program is "Nouveau look".
    QCOMPARE(read.name, QStringLiteral("Look"));
    QCOMPARE(Look().name, QStringLiteral("Nouveau look"));
    // A text for the CDL and a list for the primaries are no objects, and both fall to their
    // neutral values.
    QCOMPARE(read.cdl, CDL());
    QCOMPARE(read.primaries, Primaries::identity());
    QCOMPARE(read.created, utc("2024-05-17T08:30:00Z"));
    QVERIFY(read.id != again.id); // a look without identifier gets a new one each time

    Look withLut = read;
    // The optional holds an empty text, which is different from holding nothing.
    withLut.lutPath = QString();
    QVERIFY(withLut != read); // absent and empty differ
    // Five keys without a LUT path, six with one, even when the path is empty. The round trip
    // below keeps that difference.
    QCOMPARE(keysOf(read).size(), 5);
    QCOMPARE(keysOf(withLut).size(), 6);
    QCOMPARE(mustDecode<Look>(QJsonDocument(withLut.toJson()).toJson()), withLut);
}

void TestRecords::equalityAndHashing()
{
    Clip clip;
    clip.fileName = QStringLiteral("A001C003.mov");
    clip.cdl = CDL{};
    clip.customFields = {{"a", "1"}, {"b", "2"}};
    Clip copy = clip;
    QCOMPARE(copy, clip);
    // The seed is passed to both calls, since hashes made with different seeds need not match.
    QCOMPARE(qHash(copy, 7), qHash(clip, 7));
    copy.comment = QStringLiteral("flou");
    QVERIFY(copy != clip);

    Clip sameFiles = clip;
    // The copy has the same content under another identifier, and identity is part of equality.
    sameFiles.id = QUuid::createUuid();
    QVERIFY(sameFiles != clip);

    // The same map built in another order compares and hashes alike.
    Clip reordered = clip;
    // The map is emptied and filled in the opposite order; the insertion order must affect neither
    // the comparison nor the hash.
    reordered.customFields.clear();
    reordered.customFields.insert(QStringLiteral("b"), QStringLiteral("2"));
    reordered.customFields.insert(QStringLiteral("a"), QStringLiteral("1"));
    QCOMPARE(reordered, clip);
    QCOMPARE(qHash(reordered), qHash(clip));

    OffloadedFile f;
    f.verifiedDestinations = {0, 1};
    OffloadedFile g = f;
    // Unlike a map, this list is compared in order, so the same destinations turned round make
    // another record.
    g.verifiedDestinations = {1, 0};
    QVERIFY(f != g);
    g = f;
    g.note = QStringLiteral("conflit");
    QVERIFY(f != g);

    DestinationConfig d1;
    d1.path = QStringLiteral("/media/RAID");
    DestinationConfig d2 = d1;
    // Same path, another identifier: two destinations on one folder are still two records.
    d2.id = QUuid::createUuid();
    QVERIFY(d1 != d2);

    WorkflowPreset p1;
    WorkflowPreset p2 = p1;
    // The two presets are copies of each other, so their hashes must agree; the change to the
    // creation date comes afterwards.
    QCOMPARE(qHash(p1), qHash(p2));
    p2.created = p1.created.addSecs(1);
    QVERIFY(p1 != p2);

    ReportOptions r1;
    ReportOptions r2;
    r2.openAfter = true;
    QVERIFY(r1 != r2);
}

void TestRecords::clipPlayable_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("brawLoaded");
    QTest::addColumn<bool>("playable");
    QTest::addColumn<bool>("rawPlayable");

    // Extensions are compared without regard to case, as the capital BRAW further down shows too.
    QTest::newRow("upper-case MOV") << "A001/A001C003.MOV" << false << true << false;
    QTest::newRow("mxf") << "clip.mxf" << false << true << false;
    QTest::newRow("braw without SDK") << "A001_0001.braw" << false << false << false;
    QTest::newRow("braw with SDK") << "A001_0001.BRAW" << true << true << true;
    // The flag is on here, to show that it opens BRAW files alone and not the other raw formats.
    QTest::newRow("r3d") << "A001.RDC/A001_001.R3D" << true << false << false;
    QTest::newRow("no extension") << "CLIP/A001" << false << false << false;
    // The extension comes from the file name. Searching the whole path for the last dot would find
    // the one in the folder and take the clip for a MOV.
    QTest::newRow("dot in folder only") << "A001.mov/clip" << false << false << false;
    QTest::newRow("dng") << "SEQ/f_0001.dng" << false << false << false;
}

void TestRecords::clipPlayable()
{
    QFETCH(QString, path);
    QFETCH(bool, brawLoaded);
    QFETCH(bool, playable);
    QFETCH(bool, rawPlayable);

    // A process-wide flag, set for each row before the clip is asked and put back to false at the
    // end, the state the other tests expect.
    MediaSupport::setBrawAvailable(brawLoaded);
    Clip clip;
    clip.relativePath = path;
    QCOMPARE(clip.isPlayable(), playable);
    QCOMPARE(clip.isRawPlayable(), rawPlayable);
    MediaSupport::setBrawAvailable(false);
}

void TestRecords::clipResolution_data()
{
    QTest::addColumn<int>("width");  // -1: absent
    QTest::addColumn<int>("height"); // -1: absent
    QTest::addColumn<QString>("expected"); // empty: absent

    QTest::newRow("hd") << 1920 << 1080 << QStringLiteral("1920×1080");
    // Zero is treated differently in the two fields: a width of 0 gives no resolution, a height of
    // 0 is shown as it is.
    QTest::newRow("zero height") << 1920 << 0 << QStringLiteral("1920×0");
    QTest::newRow("zero width") << 0 << 1080 << QString();
    QTest::newRow("no height") << 1920 << -1 << QString();
    QTest::newRow("no width") << -1 << 1080 << QString();
}

void TestRecords::clipResolution()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, expected);

    // A fresh clip has neither dimension; -1 in the table means that the field is left that way.
    Clip clip;
    if (width >= 0)
        clip.width = width;
    if (height >= 0)
        clip.height = height;
    // An absent resolution is compared as an empty text, since the table column cannot hold an
    // optional.
    QCOMPARE(clip.resolution().value_or(QString()), expected);
}

void TestRecords::rawSummary_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    // The parts come in a fixed order, ISO, kelvin, tint, exposure, and absent ones leave no
    // separator behind.
    QTest::newRow("iso and exposure") << QByteArray(R"({"iso":800,"exposure":0.5})")
                                      << QStringLiteral("ISO 800 · +0.5 IL");
    QTest::newRow("negative exposure") << QByteArray(R"({"exposure":-1})") << QStringLiteral("-1.0 IL");
    // Zero is a value and is shown with a plus sign; the exposure is left out when it is absent.
    QTest::newRow("zero exposure") << QByteArray(R"({"exposure":0})") << QStringLiteral("+0.0 IL");
    // The exposure has a sign in front when positive, the tint does not, as the row with all four
    // shows.
    QTest::newRow("kelvin and tint") << QByteArray(R"({"kelvin":5600,"tint":-3})")
                                     << QStringLiteral("5600 K · teinte -3");
    // 1.25 is exact in binary, halfway between two tenths, and comes out as +1.2.
    QTest::newRow("all") << QByteArray(R"({"iso":1600,"kelvin":3200,"tint":2,"exposure":1.25})")
                         << QStringLiteral("ISO 1600 · 3200 K · teinte 2 · +1.2 IL");
    QTest::newRow("none") << QByteArray("{}") << QString();
}

void TestRecords::rawSummary()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(mustDecode<RawSettings>(json).summary(), expected);
}

void TestRecords::cardDuration()
{
    CardOffload card;
    // Both ends are needed: no duration with neither, nor with a start alone.
    QVERIFY(!card.duration());
    card.started = utc("2024-05-17T08:30:00Z");
    QVERIFY(!card.duration());
    card.finished = utc("2024-05-17T08:32:05Z");
    // Two minutes and five seconds are 125 seconds.
    QCOMPARE(card.duration(), 125.0);
    card.finished = utc("2024-05-17T08:29:00Z");
    // An end before the start, as after a clock was set back, gives a negative duration; it is not
    // clamped to zero.
    QCOMPARE(card.duration(), -60.0);
}

void TestRecords::qtValuesReadAndWriteAlike()
{
    // fromJson/toJson on Qt's types give what the file coding gives.
    Clip clip;
    clip.size = 9'007'199'254'740'993;
    clip.fps = 23.976;
    clip.recorded = utc("2024-05-17T08:30:00Z");
    clip.raw = RawSettings{800, 5600, -3, 0.5};
    const QJsonObject object = clip.toJson();
    QCOMPARE(object.value(QStringLiteral("id")).toString(), json::uuidText(clip.id));
    QCOMPARE(object.value(QStringLiteral("recorded")).toString(), QStringLiteral("2024-05-17T08:30:00Z"));
    QCOMPARE(object.value(QStringLiteral("size")).toInteger(), clip.size);
    // Compares the whole clip, so each member set above, the raw settings included, has to survive
    // the Qt types.
    QCOMPARE(Clip::fromJson(object), clip);
    // A text or an array is refused here as it is in the file.
    QVERIFY(!Clip::fromJson(QJsonValue(QStringLiteral("clip"))));
    QVERIFY(!Clip::fromJson(QJsonArray{}));
}

void TestRecords::largeElementsReadAgain()
{
    // Each large element reads as in a document read on one thread, again
    // after being let go, and from several threads at once.
    const QByteArray text = largeDocumentText();

    // The same bytes are parsed twice. The document read on one thread is the reference for the
    // one spread over several.
    const std::optional<json::Document> spread = json::Document::parse(text);
    const std::optional<json::Document> single = json::Document::parse(text, json::Threads::One);
    QVERIFY(spread && single);
    // Without this the two documents could be read the same way and their agreement would show
    // nothing.
    QVERIFY(spread->spreads());
    const QString expected = dump(single->root());
    QCOMPARE(dump(spread->root()), expected);

    const json::Value grands = spread->root().toObject().value(QLatin1StringView("grands"));
    const json::Value oneThread = single->root().toObject().value(QLatin1StringView("grands"));
    QCOMPARE(grands.size(), oneThread.size());
    for (qsizetype i = 0; i < grands.size(); ++i) {
        const QString before = dump(grands.at(i));
        // Lets the parsed element go. The next at(i) has to build it again from the text, which
        // must therefore still be there unchanged.
        grands.at(i).release();
        QCOMPARE(dump(grands.at(i)), before);
        QCOMPARE(before, dump(oneThread.at(i)));
    }
    // A large element read by one thread while another lets it go still reads.
    std::vector<QString> seen(size_t(4 * grands.size()));
    // The index runs over four rounds, so each element is asked for four times, possibly at the
    // same moment. Each call writes to its own slot of `seen`, so the results need no lock.
    json::runInParallel(qsizetype(seen.size()), [&](qsizetype i) {
        const json::Value value = grands.at(i % grands.size());
        seen[size_t(i)] = dump(value);
    });
    for (size_t i = 0; i < seen.size(); ++i)
        QCOMPARE(seen[i], dump(oneThread.at(qsizetype(i) % oneThread.size())));
    QCOMPARE(dump(spread->root()), expected);

    // Bytes changed under the reader after the check (a mapped file rewritten
    // in place): a large element read then holds only nulls.
    {
        QByteArray bytes(text.constData(), text.size()); // its own copy, changed below
        const std::optional<json::Document> mapped =
            json::Document::parse(QByteArray::fromRawData(bytes.constData(), bytes.size()));
        QVERIFY(mapped);
        // fromRawData made the document look at these very bytes without sharing ownership, so
        // data() does not detach and the blanks reach the document.
        std::memset(bytes.data(), ' ', size_t(bytes.size()));
        const json::Value seul = mapped->root().toObject().valueAt(0);
        // The kind of the element and its number of members are known from the first check. That
        // is why it is still an object of seven, though its values can no longer be read.
        QVERIFY(seul.at(0).isObject());
        const json::Object changed = seul.at(0).toObject();
        QCOMPARE(changed.size(), 7);
        for (qsizetype i = 0; i < changed.size(); ++i)
            QVERIFY(changed.valueAt(i).isNull());
        // The change is noticed by the document that reads the blanked bytes; the other one has
        // the untouched text.
        QVERIFY(mapped->textChanged());
        QVERIFY(!spread->textChanged());
    }

    // A text that breaks inside a large element, first or later in a run, is
    // no document.
    QByteArray broken = text;
    // Four bytes for four: the length stays the same and two commas in a row appear inside a list
    // of numbers.
    broken.replace(broken.lastIndexOf("2999"), 4, "2,,9");
    QVERIFY(!json::Document::parse(broken));
    broken = text;
    broken.replace("\"n\": 1003", "\"n\": 10 03");
    // Makes sure the replacement found its place, since an unchanged text would be valid.
    QVERIFY(broken != text);
    QVERIFY(!json::Document::parse(broken));
}

void TestRecords::largeElementsCheckedWhenRead_data()
{
    // Replaced in a large element that follows another in its list (found
    // by its brackets alone when checked as it is read).
    QTest::addColumn<QByteArray>("from");
    // The replacement may have another length, so the later elements can move. `valid` says
    // whether the result is still JSON.
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("valid");

    // An empty `from` leaves the text as it is, the counterpart to the broken rows.
    QTest::newRow("JSON") << QByteArray() << QByteArray() << true;
    // The first match lies in the list of numbers: the tenth multiple of 1003 is 10030, and its
    // comma is doubled.
    QTest::newRow("two commas") << QByteArray("0, ") << QByteArray("0,, ") << false;
    QTest::newRow("space in a number") << QByteArray("1003") << QByteArray("10 03") << false;
    // The list is closed by the wrong bracket. The number of brackets is unchanged, so the kinds
    // must be compared.
    QTest::newRow("list closed as an object") << QByteArray("], \"après\"") << QByteArray("}, \"après\"") << false;
    QTest::newRow("unknown escape") << QByteArray("\\u00e9") << QByteArray("\\x00e9") << false;
    QTest::newRow("raw control character") << QByteArray("{[, ") << QByteArray("{[\t, ") << false;
    // Takes away the opening quote, so the brackets of that text suddenly stand in the structure.
    QTest::newRow("text not closed") << QByteArray("\"clair\": \"") << QByteArray("\"clair\": ") << false;
    // Two backslashes and a quote become one backslash and a quote. The quote is now escaped and
    // the text runs on past its end.
    QTest::newRow("quote escaped instead of backslash") << QByteArray(" ,\\\\\"") << QByteArray(" ,\\\"") << false;
    QTest::newRow("member without value") << QByteArray("\"vide\": {}") << QByteArray("\"vide\": }") << false;
    // A hundred thousand commas and no brackets: an element can be found by its brackets and still
    // be no JSON.
    QTest::newRow("commas alone") << QByteArray(", \"vide\": {}") << QByteArray(100000, ',') << false;
    // The comma goes with the member, so the object stays valid with six members. Fewer members
    // alone must not be taken for damage.
    QTest::newRow("one member less") << QByteArray(", \"vide\": {}") << QByteArray("") << true;
    QTest::newRow("commas further in") << QByteArray("\"n\": 1003, ")
                                       << QByteArray("\"n\": {\"a\": [1, {}, []], \"b\": \",\"}, ") << true;
}

void TestRecords::largeElementsCheckedWhenRead()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, valid);
    QByteArray text = largeDocumentText();
    if (!from.isEmpty()) {
        // The search starts at element 1003, the third in "suite", so the damage lies in a large
        // element that has others before it.
        const qsizetype at = text.indexOf(from, text.indexOf("\"n\": 1003"));
        QVERIFY(at > 0);
        text.replace(at, from.size(), to);
    }
    // The reading on one thread settles what is valid; the two ways of checking after it must
    // agree with it.
    const std::optional<json::Document> single = json::Document::parse(text, json::Threads::One);
    QCOMPARE(single.has_value(), valid);
    QCOMPARE(json::Document::parse(text).has_value(), valid);

    // Checked as read: a document may come for a text that is not JSON, but
    // once read, or even unread, it says whether the whole text was.
    for (const bool readFirst : {true, false}) {
        const std::optional<json::Document> lazy =
            json::Document::parse(text, json::Threads::Auto, json::Check::WhenRead);
        // Checking later does not forbid refusing at once, but a text refused here must really be
        // invalid.
        if (!lazy) {
            QVERIFY(!valid);
            continue;
        }
        QVERIFY(lazy->spreads());
        if (readFirst) {
            const QString read = dump(lazy->root());
            // Guarded by `valid` because there is no reference document otherwise. Reading a
            // broken text must merely come to an end.
            if (valid)
                QCOMPARE(read, dump(single->root()));
        }
        // In the second round nothing was read before, so this call has to go through the unread
        // elements itself.
        QCOMPARE(lazy->wholeTextRead(), valid);
        // Comes after wholeTextRead, which has completed the check by then. An element that was
        // never JSON is reported the same way as bytes changed later.
        QCOMPARE(lazy->textChanged(), !valid);
    }
}

void TestRecords::sharedTextsReadTheSame()
{
    // Clips whose texts repeat, differ slightly, collide in any table of
    // fixed size (thousands of distinct ones), carry escapes and accents,
    // and whose maps repeat or differ by one value or are unreadable.
    QByteArray text = "[";
    for (int i = 0; i < 3000; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Three kinds of maps in turn: the same for all, one that differs by its ISO, and one that
        // is unreadable because the ISO is a number. Sharing must not hand the map of one clip to
        // the next.
        const QByteArray map = i % 3 == 0   ? QByteArray(R"({"lens":"32 mm","iso":"800"})")
                               : i % 3 == 1 ? R"({"lens":"32 mm","iso":")" + n + R"("})"
                                            : QByteArray(R"({"lens":"32 mm","iso":800})");
        // Odd clips spell the accent as an escape and even ones as UTF-8. Both must read as the
        // same text, however the sharing finds its matches.
        text += QByteArray(i ? "," : "") + R"({"fileName":"A001_C)" + n + R"(.mov","codec":"ProRes","comment":")"
                + QByteArray(i % 2 ? R"(caf\u00e9)" : "café") + R"(","scene":")" + QByteArray::number(i % 7)
                + R"(","files":["Clip/)" + n + R"(.mov","Clip/)" + n + R"(.wav"],"cameraMetadata":)" + map
                + R"(,"customFields":{"Objectif":")" + QByteArray::number(i % 5) + R"("}})";
    }
    text += "]";
    const std::optional<json::Document> document = json::Document::parse(text);
    QVERIFY(document);
    // Read before any sharing is switched on, as the reference.
    const QList<Clip> plain = json::softListOf<Clip>(document->root());
    QList<Clip> shared;
    {
        // Sharing lasts as long as this object, so it needs a name and a block of its own: an
        // unnamed temporary would be gone before the list is read.
        const json::SharedTexts sharing;
        shared = json::softListOf<Clip>(document->root());
    }
    QCOMPARE(shared.size(), 3000);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // The texts hold no identifiers, so the two readings drew different ones. The id is copied
        // over so that the comparison covers the rest.
        shared[i].id = plain[i].id; // drawn at random where the text has none
        QCOMPARE(shared[i], plain[i]);
    }
    QCOMPARE(shared[4].comment, QStringLiteral("café"));
    QCOMPARE(shared[5].comment, QStringLiteral("café"));
    // The remainder by three tells the map: clip 3 has the common one with 800, clip 4 its own
    // number, and clip 5 the unreadable one, which is empty.
    QCOMPARE(shared[3].cameraMetadata.value(QStringLiteral("iso")), QStringLiteral("800"));
    QCOMPARE(shared[4].cameraMetadata.value(QStringLiteral("iso")), QStringLiteral("4"));
    QVERIFY(shared[5].cameraMetadata.isEmpty());
    QCOMPARE(shared[2999].files, (QStringList{"Clip/2999.mov", "Clip/2999.wav"}));
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below, after the class.
RAVESK_TEST_MAIN(TestRecords)
#include "tst_records.moc"
