#include "engine/ASCMHL.h"
#include "SourceTree.h"
#include "engine/EngineError.h"
#include "engine/MHLParser.h"
#include "engine/MHLVerifier.h"
#include "model/Enums.h"

#include "CardTree.h"
#include "HandHistory.h"
#include "LoopVolume.h"
#include "TestEnvironment.h"
#include "TestMain.h"
#include "Tools.h"

#include "platform/DirectIo.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ravesk;
using ravesk::test::CardTree;

namespace {

using ravesk::test::HandListed;

// A generation as another tool might write it, one hash element per path.
QByteArray manifest(const QList<HandListed> &listed)
{
    return ravesk::test::handManifest(listed);
}

// Writes hand-made generations as a whole history of `root`, numbered from 1.
void seal(const QString &root, const QList<QByteArray> &generations)
{
    QList<QPair<QString, QByteArray>> named;
    for (int i = 0; i < generations.size(); ++i)
        named.append({QStringLiteral("%1_x.mhl").arg(i + 1, 4, 10, QLatin1Char('0')), generations[i]});
    QVERIFY(ravesk::test::writeHandHistory(root, named));
}

// The checksum of a file by an independent tool.
QString toolHash(const QString &tool, const QString &path)
{
    const auto r = ravesk::test::runTool(tool, {path});
    return QString::fromUtf8(r.out).section(QLatin1Char(' '), 0, 0).trimmed();
}

// The checksums of "abc" in every format, from xxhsum, md5sum, sha1sum and
// the C4 identifier's definition.
const QString kMd5Abc = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
const QString kSha1Abc = QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d");
const QString kXxh64Abc = QStringLiteral("44bc2cf5ad770999");
const QString kXxh3Abc = QStringLiteral("78af5f94892f3950");
const QString kXxh128Abc = QStringLiteral("06b05ab6733a618578af5f94892f3950");
const QString kC4Abc = QStringLiteral("c45S4rnaTNWonxss1u8LzsaJdEph1AJhWUF4sh2waXKMsutyfAxg4ybUeuXVWS9HdNcEypmeXn8FZGonD4w1rj9DZp");

constexpr qint64 kVerifyBlock = 64 << 10; // the block of the read-ahead tests

QString scenarioRoot(const QString &scenario, const QString &destination)
{
    return ravesk::test::fixturesDir() + QStringLiteral("/ascmhl/scenarios/") + scenario
           + QLatin1Char('/') + destination + QStringLiteral("/A002R2EC");
}

// Waits for a check running on another thread. One stuck on the FIFO at
// `fifo` is released by opening the FIFO's other end until it comes back
// (it may open it more than once); the answer is then false.
template<typename T>
bool finishesWithoutBlocking(std::future<T> &future, const QByteArray &fifo)
{
    if (future.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
        return true;
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return false;
}

} // namespace

class TestMhlVerifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parser_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("items"); // "path|algorithm|hash"

        QTest::newRow("hash before its path, path as written")
            << QByteArray("<hashlist><hashes><hash><md5> ABC\n</md5><path> a/b.mov </path></hash>"
                          "</hashes></hashlist>")
            << QStringList{" a/b.mov |md5|abc"};
        QTest::newRow("a C4 identifier keeps its case")
            << QByteArray("<hashlist><hash><path>p</path><c4> c4AbC </c4><xxh3>AB</xxh3></hash></hashlist>")
            << QStringList{"p|c4|c4AbC", "p|xxh3|ab"};
        QTest::newRow("carriage return by reference")
            << QByteArray("<hashlist><hash><path>a&#13;b\tc</path><md5>aa</md5></hash></hashlist>")
            << QStringList{"a\rb\tc|md5|aa"};
        QTest::newRow("several values, document order")
            << QByteArray("<hashlist><hash><path>p</path><md5>AA</md5><xxh128>BB</xxh128>"
                          "<xxh64>CC</xxh64></hash></hashlist>")
            << QStringList{"p|md5|aa", "p|xxh128|bb", "p|xxh64|cc"};
        QTest::newRow("hash without path")
            << QByteArray("<hashlist><hash><md5>aa</md5></hash><hash><path>q</path><sha1>bb</sha1>"
                          "</hash></hashlist>")
            << QStringList{"q|sha1|bb"};
        QTest::newRow("failed check is not a checksum")
            << QByteArray("<hashlist><hash><path>s</path><xxh64 action=\"failed\">ff</xxh64></hash>"
                          "<hash><path>t</path><md5 action=\"verified\">aa</md5>"
                          "<xxh64 action=\"failed\">ff</xxh64></hash></hashlist>")
            << QStringList{"t|md5|aa"};
        QTest::newRow("folder and root hashes ignored")
            << QByteArray("<hashlist><processinfo><roothash><content><xxh64>11</xxh64></content>"
                          "</roothash></processinfo><hashes><directoryhash><path>Clips</path>"
                          "<content><xxh64>22</xxh64></content></directoryhash>"
                          "<hash><path>Clips/a</path><xxh64>33</xxh64></hash></hashes></hashlist>")
            << QStringList{"Clips/a|xxh64|33"};
        QTest::newRow("escaped path")
            << QByteArray("<hashlist><hash><path>a &amp; &lt;b&gt; &quot;c&quot;</path><md5>aa</md5>"
                          "</hash></hashlist>")
            << QStringList{"a & <b> \"c\"|md5|aa"};
        QTest::newRow("broken document keeps what came before")
            << QByteArray("<hashlist><hash><path>ok</path><md5>aa</md5></hash><hash><path>x</pa")
            << QStringList{"ok|md5|aa"};
        QTest::newRow("prefixed names are not ours")
            << QByteArray("<m:hashlist xmlns:m=\"urn:ASC:MHL:v2.0\"><m:hash><m:path>p</m:path>"
                          "<m:md5>aa</m:md5></m:hash></m:hashlist>")
            << QStringList{};
    }

    void parser()
    {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, items);
        QBuffer buffer(&document);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QStringList got;
        for (const auto &item : MHLParser::parse(&buffer))
            got << item.path + QLatin1Char('|') + item.algorithm + QLatin1Char('|') + item.hash;
        QCOMPARE(got, items);
    }

    // The histories written by the format's reference tool: every file is
    // identical, except the sidecar that scenario 04 recorded as failed on
    // the file server (it changed after the first sealing).
    void referenceScenarios_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<int>("generations");
        QTest::addColumn<QStringList>("mismatched");

        QTest::newRow("01 travel") << scenarioRoot("scenario_01", "travel_01") << 1 << QStringList{};
        QTest::newRow("02 travel") << scenarioRoot("scenario_02", "travel_01") << 1 << QStringList{};
        QTest::newRow("02 server") << scenarioRoot("scenario_02", "file_server") << 2 << QStringList{};
        QTest::newRow("03 travel") << scenarioRoot("scenario_03", "travel_01") << 1 << QStringList{};
        QTest::newRow("03 server") << scenarioRoot("scenario_03", "file_server") << 2 << QStringList{};
        QTest::newRow("04 travel") << scenarioRoot("scenario_04", "travel_01") << 1 << QStringList{};
        QTest::newRow("04 server") << scenarioRoot("scenario_04", "file_server") << 2
                                   << QStringList{"Sidecar.txt"};
    }

    void referenceScenarios()
    {
        QFETCH(QString, root);
        QFETCH(int, generations);
        QFETCH(QStringList, mismatched);
        QVERIFY2(QDir(root).exists(), qPrintable(root));

        const MHLCheckResult r = MHLVerifier::verify(root, 1 << 20);
        QCOMPARE(r.generations, generations);
        QCOMPARE(r.total, 3);
        QCOMPARE(r.ok, 3 - int(mismatched.size()));
        QCOMPARE(r.mismatched, mismatched);
        QCOMPARE(r.missing, QStringList{});
        QCOMPARE(r.extra, QStringList{});
        // Only a file whose recorded checksum changed from one generation
        // to the next is flagged.
        for (const QString &e : r.errors)
            QVERIFY2(e.startsWith(QStringLiteral("Empreinte changée d'une génération à l'autre : ")), qPrintable(e));
        QVERIFY(r.errors.size() <= mismatched.size());
        QCOMPARE(r.algorithmUsed, QStringLiteral("xxHash64"));
    }

    // A folder sealed by the writer, then damaged in every way the check
    // reports, for each algorithm.
    void sealedFolderRoundTrip_data()
    {
        QTest::addColumn<HashAlgorithm>("algorithm");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("name");
        QTest::newRow("xxh64") << HashAlgorithm::xxh64 << "xxhsum" << "xxHash64";
        QTest::newRow("md5") << HashAlgorithm::md5 << "md5sum" << "MD5";
        QTest::newRow("sha1") << HashAlgorithm::sha1 << "sha1sum" << "SHA-1";
    }

    void sealedFolderRoundTrip()
    {
        QFETCH(HashAlgorithm, algorithm);
        QFETCH(QString, tool);
        QFETCH(QString, name);

        CardTree card;
        const QStringList files{"A001/C001 & <x>.mov", "A001/Été \"2\".mov", "A001/vide.txt",
                                "notes.txt", ".caché"};
        QList<ASCMHL::Entry> entries;
        for (int i = 0; i < files.size(); ++i) {
            const QString path = card.addFile(files[i], i == 2 ? 0 : 70000 + 4099 * i, quint32(i + 1));
            entries.append({files[i], QFileInfo(path).size(), std::nullopt, toolHash(tool, path)});
        }
        const QString generation = ASCMHL::writeGeneration(card.root(), entries, algorithm, MHLCreator{},
                                                           {}, QDateTime::currentDateTimeUtc());
        const auto lint = ravesk::test::runTool(
            "xmllint", {"--noout", "--schema",
                        ravesk::test::fixturesDir() + "/ascmhl/xsd/ASCMHL.xsd", generation});
        QVERIFY2(lint.exitCode == 0, lint.err.constData());

        MHLCheckResult r = MHLVerifier::verify(card.root(), 4096);
        QCOMPARE(r.total, 5);
        QCOMPARE(r.ok, 5);
        QCOMPARE(r.algorithmUsed, name);
        QVERIFY(r.mismatched.isEmpty() && r.missing.isEmpty() && r.extra.isEmpty());

        // One byte changed, one file gone, files nobody sealed.
        QByteArray changed = card.read(files[0]);
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
        card.addFile(files[0], changed);
        QVERIFY(QFile::remove(card.path(files[3])));
        card.addFile("A001/C002.mov", 10);
        card.addFile(".DS_Store", 5);
        card.addFile("A001/C003.mov.vnpart", 5);
        card.addFile(".Trashes/501/old.mov", 5);
        card.addFile("ascmhl/extra-notes.txt", 5);

        r = MHLVerifier::verify(card.root(), 4096);
        QCOMPARE(r.total, 5);
        QCOMPARE(r.ok, 3);
        QCOMPARE(r.mismatched, QStringList{files[0]});
        QCOMPARE(r.missing, QStringList{files[3]});
        QCOMPARE(r.extra, QStringList{"A001/C002.mov"});
        QCOMPARE(r.ok + r.mismatched.size() + r.missing.size(), r.total);
    }

    // Which recorded value is the reference when generations and elements
    // disagree, in whichever format each is: every format is computed.
    void precedence_data()
    {
        QTest::addColumn<QList<QByteArray>>("generations"); // in order
        QTest::addColumn<int>("ok");
        QTest::addColumn<QStringList>("mismatched");
        QTest::addColumn<QString>("algorithm");

        const QString bad = QStringLiteral("00000000000000000000000000000000");
        QTest::newRow("later generation wins")
            << QList<QByteArray>{manifest({{"f", {{"md5", bad}}}}), manifest({{"f", {{"md5", kMd5Abc}}}})}
            << 1 << QStringList{} << "MD5";
        QTest::newRow("later generation wins, even when wrong")
            << QList<QByteArray>{manifest({{"f", {{"md5", kMd5Abc}}}}), manifest({{"f", {{"md5", bad}}}})}
            << 0 << QStringList{"f"} << "MD5";
        // One generation that gives a path two values vouches for neither,
        // whichever a reader happens to take: in one hash element, or in
        // two for the same path.
        QTest::newRow("two values in one element")
            << QList<QByteArray>{manifest({{"f", {{"md5", bad}, {"md5", kMd5Abc}}}})} << 1 << QStringList{} << "MD5";
        QTest::newRow("one path listed twice")
            << QList<QByteArray>{manifest({{"f", {{"md5", bad}}}, {"f", {{"md5", kMd5Abc}}}})} << 1 << QStringList{}
            << "MD5";
        QTest::newRow("one path listed twice, same value")
            << QList<QByteArray>{manifest({{"f", {{"md5", kMd5Abc}}}, {"f", {{"md5", kMd5Abc}}}})} << 1
            << QStringList{} << "MD5";
        QTest::newRow("upper-case digest")
            << QList<QByteArray>{manifest({{"f", {{"md5", kMd5Abc.toUpper()}}}})} << 1 << QStringList{} << "MD5";
        QTest::newRow("sha1") << QList<QByteArray>{manifest({{"f", {{"sha1", kSha1Abc}}}})} << 1 << QStringList{} << "SHA-1";
        QTest::newRow("xxh64") << QList<QByteArray>{manifest({{"f", {{"xxh64", kXxh64Abc}}}})} << 1 << QStringList{}
                               << "xxHash64";
        QTest::newRow("xxh3") << QList<QByteArray>{manifest({{"f", {{"xxh3", kXxh3Abc}}}})} << 1 << QStringList{} << "XXH3";
        QTest::newRow("xxh3, wrong")
            << QList<QByteArray>{manifest({{"f", {{"xxh3", kXxh64Abc}}}})} << 0 << QStringList{"f"} << "XXH3";
        QTest::newRow("xxh128") << QList<QByteArray>{manifest({{"f", {{"xxh128", kXxh128Abc.toUpper()}}}})} << 1
                                << QStringList{} << "XXH128";
        QTest::newRow("xxh128, wrong")
            << QList<QByteArray>{manifest({{"f", {{"xxh128", "abcd"}}}})} << 0 << QStringList{"f"} << "XXH128";
        QTest::newRow("c4") << QList<QByteArray>{manifest({{"f", {{"c4", kC4Abc}}}})} << 1 << QStringList{} << "C4";
        // A C4 identifier is base 58: its case is part of it.
        QTest::newRow("c4, another case")
            << QList<QByteArray>{manifest({{"f", {{"c4", kC4Abc.toLower()}}}})} << 0 << QStringList{"f"} << "C4";
        // A history continued in another format (a card's own, sealed again
        // by the station) still holds the file to its first format: the
        // later value cannot excuse bytes the first no longer matches (the
        // reference tool refuses such a copy, exit 11).
        QTest::newRow("md5 then only c4: held to the md5")
            << QList<QByteArray>{manifest({{"f", {{"md5", bad}}}}), manifest({{"f", {{"c4", kC4Abc}}}})}
            << 0 << QStringList{"f"} << "MD5";
        QTest::newRow("xxh3 then md5: held to the xxh3")
            << QList<QByteArray>{manifest({{"f", {{"xxh3", "ab"}}}}), manifest({{"f", {{"md5", kMd5Abc}}}})}
            << 0 << QStringList{"f"} << "XXH3";
        QTest::newRow("xxh64 then sha1, same bytes")
            << QList<QByteArray>{manifest({{"f", {{"xxh64", kXxh64Abc}}}}), manifest({{"f", {{"sha1", kSha1Abc}}}})}
            << 1 << QStringList{} << "xxHash64";
        // A check that failed records what the file read then: the file must
        // still be compared with its original checksum.
        QTest::newRow("failed check never replaces the original")
            << QList<QByteArray>{manifest({{"f", {{"md5", bad}}}}),
                                 manifest({{"f", {{"md5", kMd5Abc, "failed"}}}})}
            << 0 << QStringList{"f"} << "MD5";
        QTest::newRow("verified check replaces")
            << QList<QByteArray>{manifest({{"f", {{"md5", bad}}}}),
                                 manifest({{"f", {{"md5", kMd5Abc, "verified"}}}})}
            << 1 << QStringList{} << "MD5";
    }

    void precedence()
    {
        QFETCH(QList<QByteArray>, generations);
        QFETCH(int, ok);
        QFETCH(QStringList, mismatched);
        QFETCH(QString, algorithm);

        CardTree card;
        card.addFile("f", QByteArray("abc"));
        seal(card.root(), generations);
        const MHLCheckResult r = MHLVerifier::verify(card.root(), 1024);
        // A later generation that records another value in the same format
        // (a new original, a failed or a verified check) is flagged: the
        // history no longer vouches for one set of bytes.
        static const QStringList changing{QStringLiteral("later generation wins"),
                                          QStringLiteral("later generation wins, even when wrong"),
                                          QStringLiteral("failed check never replaces the original"),
                                          QStringLiteral("verified check replaces")};
        static const QStringList twice{QStringLiteral("two values in one element"),
                                       QStringLiteral("one path listed twice")};
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const bool changed = changing.contains(tag) || twice.contains(tag);
        QCOMPARE(r.errors.size(), changed ? 1 : 0);
        if (changed)
            QVERIFY2(r.errors.first().startsWith(twice.contains(tag)
                                                     ? QStringLiteral("Deux empreintes pour un même fichier : f (")
                                                     : QStringLiteral("Empreinte changée d'une génération à l'autre : f (")),
                     qPrintable(r.errors.first()));
        // Such a file is no proof of its bytes, whatever it reads.
        QCOMPARE(MHLVerifier::vouch(r, QStringLiteral("f")),
                 changed || ok == 0 ? MHLVerifier::Vouch::contradicts : MHLVerifier::Vouch::vouches);
        QCOMPARE(r.total, 1);
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.mismatched, mismatched);
        QCOMPARE(r.algorithmUsed, algorithm);
        QCOMPARE(displayName(r.formats.value(QStringLiteral("f"))), algorithm);
        QCOMPARE(r.clean(), ok == 1 && !changed);
        QCOMPARE(r.extra, QStringList{}); // listed, whatever its format
    }

    // Which files of the folder are generations and in which order: the
    // same rule as the writer's. Generation 10000 comes after 9999 (names
    // would put it first), so its value is the one verified. Other names
    // are not read at all; a FIFO named like a generation must not block.
    void generationFiles()
    {
        CardTree card;
        card.addFile("f", QByteArray("abc"));
        QVERIFY(ravesk::test::writeHandHistory(
            card.root(), {{"9999_x.mhl", manifest({{"f", {{"md5", "00"}}}})},
                          {"10000_x.mhl", manifest({{"f", {{"md5", kMd5Abc}}}})}}));
        card.addFile("ascmhl/b.mhl", manifest({{"f", {{"md5", "11"}}}}));
        card.addFile("ascmhl/0003.MHL", manifest({{"f", {{"md5", "22"}}}}));
        card.addFile("ascmhl/+003_x.mhl", manifest({{"f", {{"md5", "33"}}}}));
        const QByteArray fifo = QFile::encodeName(card.path("ascmhl/e.mhl"));
        QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);
        auto future = std::async(std::launch::async, [&] { return MHLVerifier::verify(card.root(), 1024); });
        QVERIFY2(finishesWithoutBlocking(future, fifo),
                 "the check blocked on a FIFO named like a generation");
        const MHLCheckResult r = future.get();
        QCOMPARE(r.generations, 2);
        // 10000 read after 9999: its value, which changed, is flagged.
        QCOMPARE(r.errors, QStringList{QStringLiteral("Empreinte changée d'une génération à l'autre : f (ascmhl/10000_x.mhl)")});
        QCOMPARE(r.ok, 1);
        QCOMPARE(r.total, 1);
    }

    // A history is checked against its chain, as the format's tools check
    // it: a manifest changed by hand, a manifest or the chain gone, a
    // generation the chain does not record, each named; never clean.
    void historyAgainstItsChain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("ok");
        QTest::newRow("whole") << "" << "" << 2;
        QTest::newRow("a checksum changed by hand") << "edit" << "Manifeste modifié : ascmhl/0001_x.mhl" << 1;
        QTest::newRow("a space added by hand") << "space" << "Manifeste modifié : ascmhl/0001_x.mhl" << 2;
        QTest::newRow("chain gone") << "unchain" << "Chaîne absente : ascmhl/ascmhl_chain.xml" << 2;
        QTest::newRow("chain not XML") << "garble" << "Chaîne illisible : ascmhl/ascmhl_chain.xml" << 2;
        QTest::newRow("manifest gone") << "remove" << "Manifeste manquant : ascmhl/0001_x.mhl" << 1;
        QTest::newRow("manifest the chain lacks") << "stranger" << "Manifeste absent de la chaîne : ascmhl/0003_y.mhl" << 2;
        QTest::newRow("chain naming a file elsewhere") << "climb" << "Chemin refusé dans ascmhl/ascmhl_chain.xml" << 2;
    }

    void historyAgainstItsChain()
    {
        QFETCH(QString, damage);
        QFETCH(QString, said);
        QFETCH(int, ok);
        CardTree card;
        card.addFile("a", QByteArray("abc"));
        card.addFile("b", QByteArray("abc"));
        seal(card.root(), {manifest({{"a", {{"md5", kMd5Abc}}}}), manifest({{"b", {{"md5", kMd5Abc}}}})});
        const QString first = QStringLiteral("ascmhl/0001_x.mhl");
        if (damage == QLatin1String("edit"))
            card.addFile(first, card.read(first).replace(kMd5Abc.toUtf8(), QByteArray(32, '0')));
        else if (damage == QLatin1String("space"))
            card.addFile(first, card.read(first) + ' ');
        else if (damage == QLatin1String("unchain"))
            QVERIFY(QFile::remove(card.path("ascmhl/ascmhl_chain.xml")));
        else if (damage == QLatin1String("garble"))
            card.addFile("ascmhl/ascmhl_chain.xml", QByteArray("<ascmhldirectory><hashlist>"));
        else if (damage == QLatin1String("remove"))
            QVERIFY(QFile::remove(card.path(first)));
        else if (damage == QLatin1String("stranger"))
            card.addFile("ascmhl/0003_y.mhl", manifest({{"c", {{"md5", kMd5Abc}}}}));
        else if (damage == QLatin1String("climb"))
            card.addFile("ascmhl/ascmhl_chain.xml",
                         card.read("ascmhl/ascmhl_chain.xml").replace("0001_x.mhl", "../0001_x.mhl"));

        const MHLCheckResult r = MHLVerifier::verify(card.root(), 1024);
        QCOMPARE(r.ok, ok);
        if (said.isEmpty()) {
            QCOMPARE(r.errors, QStringList{});
            QVERIFY(r.clean());
            return;
        }
        QVERIFY(!r.clean());
        QVERIFY2(std::any_of(r.errors.cbegin(), r.errors.cend(), [&](const QString &e) { return e.startsWith(said); }),
                 qPrintable(r.errors.join(QLatin1Char('\n'))));
    }

    // A check that could not read a file never counts it, and a check that
    // read nothing is not a success.
    void nothingCheckedIsNotClean()
    {
        CardTree card;
        seal(card.root(), {manifest({})});
        MHLCheckResult r = MHLVerifier::verify(card.root(), 1024);
        QCOMPARE(r.total, 0);
        QVERIFY(r.errors.isEmpty() && r.mismatched.isEmpty() && r.missing.isEmpty());
        QVERIFY(!r.clean());

        CardTree listed;
        listed.addDir("dossier");
        seal(listed.root(), {manifest({{"dossier", {{"md5", kMd5Abc}}}})});
        r = MHLVerifier::verify(listed.root(), 1024);
        QCOMPARE(r.total, 1);
        QCOMPARE(r.ok, 0);
        QCOMPARE(r.unreadable, QStringList{"dossier"});
        QCOMPARE(r.mismatched, QStringList{});
        QVERIFY(!r.clean());
    }

    void noGeneration_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("no folder") << QStringList{"f"};
        QTest::newRow("empty folder") << QStringList{"ascmhl/ascmhl_chain.xml"};
        QTest::newRow("upper-case extension") << QStringList{"ascmhl/0001_x.MHL"};
    }

    void noGeneration()
    {
        QFETCH(QStringList, files);
        CardTree card;
        for (const QString &f : files)
            card.addFile(f, manifest({{"f", {{"md5", kMd5Abc}}}}));
        int reports = 0;
        // A chain alone is no generation.
        try {
            MHLVerifier::verify(card.root(), 1024, [&](int, int, const QString &) { ++reports; });
            QFAIL("a folder without generations must throw");
        } catch (const EngineError &e) {
            // The folder verified is a copy: said so, not "source".
            QCOMPARE(e.kind(), EngineError::Kind::copy);
            QCOMPARE(e.message(), QStringLiteral("Lecture de la copie impossible : aucun dossier "
                                                 "ascmhl avec des .mhl dans ")
                                      + card.root());
        }
        QCOMPARE(reports, 0);
    }

    void progressReports()
    {
        CardTree card;
        card.addFile("b", QByteArray("abc"));
        card.addFile("a", QByteArray("abc"));
        seal(card.root(), {manifest({{"b", {{"md5", kMd5Abc}}}, {"a", {{"md5", kMd5Abc}}}, {"z", {{"xxh3", "1"}}}})});
        QStringList calls;
        MHLVerifier::verify(card.root(), 1024, [&](int i, int n, const QString &p) {
            calls << QStringLiteral("%1/%2 %3").arg(i).arg(n).arg(p);
        });
        QCOMPARE(calls, (QStringList{"0/3 a", "1/3 b", "2/3 z", "3/3 "}));

        CardTree empty;
        seal(empty.root(), {manifest({})});
        calls.clear();
        MHLVerifier::verify(empty.root(), 1024, [&](int i, int n, const QString &p) {
            calls << QStringLiteral("%1/%2 %3").arg(i).arg(n).arg(p);
        });
        QCOMPARE(calls, QStringList{"0/0 "});
    }

    // Paths of a manifest are outside input. None of these may read a file
    // outside the root: each outside file holds exactly the recorded bytes,
    // so reading it would count as identical.
    // A path that leaves the folder by its name (absolute, or with "..") is
    // an error of the history naming its manifest; one that leaves it through
    // a link is there but not verifiable, and says why; a dangling link is
    // missing.
    void pathsLeavingTheRoot_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("parent") << "../outside.txt" << true;
        QTest::newRow("parent inside") << "sub/../../outside.txt" << true;
        QTest::newRow("parent staying inside") << "sub/../sub/inside.txt" << true;
        QTest::newRow("parent after a dot") << "./../outside.txt" << true;
        QTest::newRow("absolute") << "@OUTSIDE@/outside.txt" << true;
        QTest::newRow("absolute, also inside") << "/sub/inside.txt" << true;
        QTest::newRow("through a folder link") << "lien/outside.txt" << false;
        QTest::newRow("file link") << "lien-fichier.txt" << false;
        QTest::newRow("dangling link") << "lien-mort.txt" << false;
    }

    void pathsLeavingTheRoot()
    {
        QFETCH(QString, listed);
        CardTree base;
        const QString outsideDir = base.addDir("dehors");
        base.addFile("dehors/outside.txt", QByteArray("abc"));
        base.addFile("outside.txt", QByteArray("abc"));
        const QString root = base.addDir("carte");
        base.addFile("carte/sub/inside.txt", QByteArray("abc"));
        QVERIFY(QFile::link(outsideDir, root + "/lien"));
        QVERIFY(QFile::link(outsideDir + "/outside.txt", root + "/lien-fichier.txt"));
        QVERIFY(QFile::link(root + "/nulle-part", root + "/lien-mort.txt"));
        listed.replace("@OUTSIDE@", outsideDir);
        seal(root, {manifest({{listed, {{"md5", kMd5Abc}}}})});

        QFETCH(bool, refused);
        const MHLCheckResult r = MHLVerifier::verify(root, 1024);
        QCOMPARE(r.ok, 0);
        QCOMPARE(r.extra, QStringList{"sub/inside.txt"}); // links are never reported
        QVERIFY(!r.clean());
        if (refused) {
            QCOMPARE(r.total, 0);
            QCOMPARE(r.missing, QStringList{});
            QCOMPARE(r.errors.size(), 1);
            QVERIFY2(r.errors[0].contains(QStringLiteral("ascmhl/0001_x.mhl")) && r.errors[0].contains(listed),
                     qPrintable(r.errors[0]));
        } else if (listed == QLatin1String("lien-mort.txt")) {
            QCOMPARE(r.total, 1);
            QCOMPARE(r.missing, QStringList{listed});
            QCOMPARE(r.errors, QStringList{});
        } else {
            QCOMPARE(r.total, 1);
            QCOMPARE(r.missing, QStringList{});
            QCOMPARE(r.unverifiable.keys(), QStringList{listed});
            QVERIFY2(r.unverifiable.value(listed).contains(QStringLiteral("un lien mène hors du dossier (vers ")
                                                            + QFileInfo(outsideDir).canonicalFilePath()),
                     qPrintable(r.unverifiable.value(listed)));
            QCOMPARE(r.errors, QStringList{});
        }
    }

    // "A/./one.txt", "A//one.txt" and "./A/one.txt" name one file: one entry,
    // verified once, and never an extra file (listed twice with two values,
    // it would vouch for neither: see precedence()).
    void pathsAreNormalised()
    {
        CardTree card;
        card.addFile("A/one.txt", QByteArray("abc"));
        card.addFile("A/two.txt", QByteArray("abc"));
        seal(card.root(), {manifest({{"A/./one.txt", {{"md5", kMd5Abc}}},
                                     {"A//one.txt", {{"md5", kMd5Abc}}},
                                     {"./A/two.txt", {{"md5", kMd5Abc}}},
                                     {"A/two.txt/", {{"xxh128", kXxh128Abc}}}})});
        const MHLCheckResult r = MHLVerifier::verify(card.root(), 1024);
        QCOMPARE(r.total, 2);
        QCOMPARE(r.ok, 2);
        QCOMPARE(r.mismatched, QStringList{});
        QCOMPARE(r.extra, QStringList{});
        QVERIFY(r.clean());
    }

    // A manifest that is not well-formed (cut short, or not XML at all) is an
    // error naming it; what it listed before the fault still counts, and the
    // files it lost show as outside the manifests. Never a clean result.
    void unreadableManifestIsAnError_data()
    {
        QTest::addColumn<int>("cutAt");
        QTest::addColumn<bool>("zeros"); // the size kept, zeros from there: blocks a failing disk lost
        QTest::newRow("cut after 900 bytes") << 900 << false;
        QTest::newRow("cut in the first hash") << 700 << false;
        QTest::newRow("empty file") << 0 << false;
        QTest::newRow("zeros after 900 bytes") << 900 << true;
    }

    void unreadableManifestIsAnError()
    {
        QFETCH(int, cutAt);
        QFETCH(bool, zeros);
        CardTree card;
        QList<ASCMHL::Entry> entries;
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("CLIPS/C%1.MOV").arg(i);
            const QString path = card.addFile(name, 1000 + i, quint32(i + 1));
            entries.append({name, QFileInfo(path).size(), std::nullopt, toolHash("md5sum", path)});
        }
        const QString generation = ASCMHL::writeGeneration(card.root(), entries, HashAlgorithm::md5, MHLCreator{},
                                                           {}, QDateTime::currentDateTimeUtc());
        QByteArray bytes = card.read("ascmhl/" + QFileInfo(generation).fileName());
        QVERIFY(bytes.size() > 1200);
        if (zeros)
            bytes.replace(cutAt, bytes.size() - cutAt, QByteArray(bytes.size() - cutAt, '\0'));
        else
            bytes.truncate(cutAt);
        card.addFile("ascmhl/" + QFileInfo(generation).fileName(), bytes);

        const MHLCheckResult r = MHLVerifier::verify(card.root(), 4096);
        const QString name = QStringLiteral("ascmhl/") + QFileInfo(generation).fileName();
        QCOMPARE(r.errors.size(), 2);
        QVERIFY2(r.errors[0].startsWith(QStringLiteral("Manifeste illisible : ") + name), qPrintable(r.errors[0]));
        QVERIFY2(r.errors[1].startsWith(QStringLiteral("Manifeste modifié : ") + name), qPrintable(r.errors[1]));
        QVERIFY(!r.clean());
        QCOMPARE(r.ok, r.total);
        QVERIFY(r.total < 6);
        QCOMPARE(r.total + r.extra.size(), 6);
    }

    // Nested histories, as the format's scenario 05 holds them: a folder's
    // history references the histories of two card folders; their files are
    // verified through them, never reported as outside the manifests.
    void nestedHistories()
    {
        const QString scenario = ravesk::test::fixturesDir() + QStringLiteral("/ascmhl/nested/scenario_05");
        QVERIFY2(QFileInfo(scenario).isDir(), qPrintable(scenario));
        CardTree copy;
        const QString reels = ravesk::test::copyInto(copy, scenario + QStringLiteral("/file_server/Reels"), QStringLiteral("Reels"));
        QVERIFY(!reels.isEmpty());

        MHLCheckResult r = MHLVerifier::verify(reels, 1 << 20);
        QCOMPARE(r.errors, QStringList{});
        QCOMPARE(r.extra, QStringList{});
        QCOMPARE(r.total, 7);
        QCOMPARE(r.ok, 7);
        QCOMPARE(r.generations, 5);
        QVERIFY(r.clean());

        // A file of a card changed, one removed, one added: each named by its
        // path from the top folder.
        copy.addFile(QStringLiteral("Reels/A003R2EC/Clips/A003C011_141024_R2EC.mov"), QByteArray("autre"));
        QVERIFY(QFile::remove(copy.path(QStringLiteral("Reels/A002R2EC/Sidecar.txt"))));
        copy.addFile(QStringLiteral("Reels/A002R2EC/Clips/nouveau.mov"), QByteArray("x"));
        r = MHLVerifier::verify(reels, 1 << 20);
        QCOMPARE(r.mismatched, QStringList{"A003R2EC/Clips/A003C011_141024_R2EC.mov"});
        QCOMPARE(r.missing, QStringList{"A002R2EC/Sidecar.txt"});
        QCOMPARE(r.extra, QStringList{"A002R2EC/Clips/nouveau.mov"});

        // A referenced history that is gone is an error, and its files are
        // outside every manifest.
        QVERIFY(QDir(copy.path(QStringLiteral("Reels/A003R2EC/ascmhl"))).removeRecursively());
        r = MHLVerifier::verify(reels, 1 << 20);
        QCOMPARE(r.errors, QStringList{"Historique référencé introuvable : A003R2EC/ascmhl"});
        QCOMPARE(r.extra.size(), 4);

        // Each card of the travel drive is a history of its own.
        for (const QString &card : {QStringLiteral("A002R2EC"), QStringLiteral("A003R2EC")}) {
            const MHLCheckResult c = MHLVerifier::verify(scenario + QStringLiteral("/travel_01/Reels/") + card, 1 << 20);
            QCOMPARE(c.total, 3);
            QCOMPARE(c.ok, 3);
            QVERIFY(c.clean() && c.extra.isEmpty());
        }
    }

    // A folder below the root that holds a history no generation references
    // (a card sealed alone after its day was): found by the walk, its files
    // verified through it, its manifests checked against its own chain.
    void childHistoryNoGenerationReferences()
    {
        CardTree copy;
        const QString day = ravesk::test::copyInto(
            copy, ravesk::test::fixturesDir() + QStringLiteral("/ascmhl/reference_tool/Day"), QStringLiteral("Day"));
        QVERIFY(!day.isEmpty());
        MHLCheckResult r = MHLVerifier::verify(day, 1024);
        QCOMPARE(r.errors, QStringList{});
        QCOMPARE(r.extra, QStringList{});
        QCOMPARE(r.generations, 2);
        QCOMPARE(r.total, 3);
        QCOMPARE(r.ok, 3);
        QCOMPARE(r.algorithmUsed, QStringLiteral("MD5, xxHash64"));

        copy.addFile(QStringLiteral("Day/A001/Clips/C2.mov"), QByteArray("autre"));
        const QString generation = QDir(copy.path(QStringLiteral("Day/A001/ascmhl"))).entryList({QStringLiteral("*.mhl")}).value(0);
        const QString manifest = QStringLiteral("Day/A001/ascmhl/") + generation;
        copy.addFile(manifest, copy.read(manifest).replace("<hostname>", "<hostname>x"));
        r = MHLVerifier::verify(day, 1024);
        QCOMPARE(r.mismatched, QStringList{"A001/Clips/C2.mov"});
        QCOMPARE(r.errors, QStringList{QStringLiteral("Manifeste modifié : A001/ascmhl/") + generation
                                       + QStringLiteral(" (son identifiant C4 n’est plus celui que la chaîne a enregistré)")});

        // An "ascmhl" folder that holds nothing is no history: an error too.
        copy.addDir(QStringLiteral("Day/A002/ascmhl"));
        r = MHLVerifier::verify(day, 1024);
        QVERIFY2(r.errors.contains(QStringLiteral("Historique sans génération ni chaîne : A002/ascmhl")),
                 qPrintable(r.errors.join(QLatin1Char('\n'))));
    }

    void linkInsideTheRootIsFollowed()
    {
        CardTree card;
        card.addFile("vrai.mov", QByteArray("abc"));
        QVERIFY(QFile::link(card.path("vrai.mov"), card.path("alias.mov")));
        seal(card.root(), {manifest({{"alias.mov", {{"md5", kMd5Abc}}}})});
        const MHLCheckResult r = MHLVerifier::verify(card.root(), 1024);
        QCOMPARE(r.ok, 1);
        QCOMPARE(r.extra, QStringList{"vrai.mov"});
    }

    // Only regular files are read: a FIFO would block the check for ever, a
    // device would never end. Both are unreadable, and the check finishes.
    void specialFilesAreNotRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("device") << "device";
        QTest::newRow("folder") << "folder";
    }

    void specialFilesAreNotRead()
    {
        QFETCH(QString, kind);
        CardTree card;
        const QByteArray special = QFile::encodeName(card.path("special"));
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(special.constData(), 0644), 0);
        } else if (kind == "device") {
            if (::mknod(special.constData(), S_IFCHR | 0644, makedev(1, 3)) != 0)
                QSKIP("creating a device node needs root with CAP_MKNOD");
        } else {
            card.addDir("special");
        }
        seal(card.root(), {manifest({{"special", {{"md5", kMd5Abc}}}})});

        auto future = std::async(std::launch::async,
                                 [&] { return MHLVerifier::verify(card.root(), 1 << 20); });
        QVERIFY2(finishesWithoutBlocking(future, special), "the check blocked on a special file");
        const MHLCheckResult r = future.get();
        QCOMPARE(r.unreadable, QStringList{"special"});
        QCOMPARE(r.mismatched, QStringList{});
        QCOMPARE(r.ok + r.mismatched.size() + r.unreadable.size() + r.missing.size(), r.total);
        QCOMPARE(r.extra, QStringList{});
    }

    void extraFilesWalk()
    {
        CardTree card;
        card.addFile("a.mov", QByteArray("abc"));
        seal(card.root(), {manifest({{"a.mov", {{"md5", kMd5Abc}}}, {"u.mov", {{"xxh128", kXxh128Abc}}}})});
        card.addFile("u.mov", QByteArray("abc"));         // listed with XXH128
        card.addFile(".caché", 3);                        // hidden, reported
        card.addFile("._a.mov", 3);                       // ignored by the station
        card.addFile(".Spotlight-V100/Store/x", 3);       // ignored folder, not entered
        card.addFile(".DS_Store", 3);                     // ignored by the history's default list
        card.addFile("sous/z.mov", 3);
        const MHLCheckResult r = MHLVerifier::verify(card.root(), 1024);
        QCOMPARE(r.ok, 2);
        QCOMPARE(r.extra, (QStringList{".caché", "sous/z.mov"}));
        QVERIFY(r.errors.isEmpty());
    }

    // The history's ignore patterns (its latest generation's) say which
    // files are not content, with the format's rules; they never keep a
    // listed file from being verified.
    void ignorePatterns_data()
    {
        QTest::addColumn<QStringList>("patterns");
        QTest::addColumn<QStringList>("extra");
        const QStringList none;
        QTest::newRow("no list: the default one")
            << QStringList{"@none"} << QStringList{"A/a.XML", "DCIM/1/b.jpg", "keep/x.tmp", "x.tmp"};
        QTest::newRow("a name at any depth") << QStringList{"*.XML", "DCIM"} << QStringList{"keep/x.tmp", "x.tmp"};
        QTest::newRow("anchored at the root") << QStringList{"/x.tmp", "A/*.XML"} << QStringList{"DCIM/1/b.jpg", "keep/x.tmp"};
        QTest::newRow("inside a folder") << QStringList{"1/", "*.tmp", "!keep/x.tmp"} << QStringList{"A/a.XML", "keep/x.tmp"};
        QTest::newRow("any depth of folders") << QStringList{"**/1/**", "**/*.tmp"} << QStringList{"A/a.XML"};
        QTest::newRow("comment and blank") << QStringList{"# DCIM", "", "\\#x"} << QStringList{"A/a.XML", "DCIM/1/b.jpg", "keep/x.tmp", "x.tmp"};
    }

    void ignorePatterns()
    {
        QFETCH(QStringList, patterns);
        QFETCH(QStringList, extra);
        CardTree card;
        card.addFile("listed.tmp", QByteArray("abc"));
        ravesk::test::HandExtras extras;
        if (patterns != QStringList{"@none"})
            extras.ignore = patterns;
        // An earlier generation's list is not the one in force.
        seal(card.root(), {ravesk::test::handManifest({}, {QStringList{"*"}, {}}),
                           ravesk::test::handManifest({{"listed.tmp", {{"md5", kMd5Abc}}}}, extras)});
        for (const QString &f : QStringList{"A/a.XML", "DCIM/1/b.jpg", "keep/x.tmp", "x.tmp"})
            card.addFile(f, 1);
        const MHLCheckResult r = MHLVerifier::verify(card.root(), 1024);
        QStringList found = r.extra;
        found.sort();
        QCOMPARE(found, extra);
        QCOMPARE(r.ok, 1);
    }

    // The history the reference tool wrote with "-i *.XML -i DCIM": what
    // its patterns cover is no extra file, anything else is.
    void ignorePatternsTheToolWrote()
    {
        CardTree copy;
        const QString root = ravesk::test::copyInto(
            copy, ravesk::test::fixturesDir() + QStringLiteral("/ascmhl/reference_tool/ignore"), QStringLiteral("copie"));
        QVERIFY(!root.isEmpty());
        copy.addFile(QStringLiteral("copie/DCIM/101/b.jpg"), 3);
        copy.addFile(QStringLiteral("copie/Clips/B.XML"), 3);
        copy.addFile(QStringLiteral("copie/Clips/B.mov"), 3);
        const MHLCheckResult r = MHLVerifier::verify(root, 1024);
        QCOMPARE(r.ok, 1);
        QCOMPARE(r.extra, QStringList{"Clips/B.mov"});
        QVERIFY(r.clean());
    }

    // Names are taken as written: a name that begins or ends with a space,
    // or holds a tab or a carriage return, is the file of that name.
    void pathsAsWritten()
    {
        CardTree card;
        const QStringList names{" leading.txt", "trailing.txt ", "tab\tin.txt", "cr\rin.txt", "A/ inside /b.txt"};
        QList<HandListed> listed;
        for (const QString &name : names) {
            card.addFile(name, QByteArray("abc"));
            listed.append({name, {{"md5", kMd5Abc}}});
        }
        seal(card.root(), {manifest(listed)});
        const MHLCheckResult r = MHLVerifier::verify(card.root(), 1024);
        QCOMPARE(r.ok, int(names.size()));
        QCOMPARE(r.missing, QStringList{});
        QCOMPARE(r.extra, QStringList{});
        QVERIFY(r.clean());
    }

    // The histories the format's reference tool wrote in XXH128, XXH3 and C4
    // (fixtures made with it): verified as written, and a changed file found.
    void formatsTheToolWrote_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("algorithm");
        QTest::newRow("xxh128") << "xxh128" << "XXH128";
        QTest::newRow("xxh3") << "xxh3" << "XXH3";
        QTest::newRow("c4") << "c4" << "C4";
    }

    void formatsTheToolWrote()
    {
        QFETCH(QString, folder);
        QFETCH(QString, algorithm);
        CardTree copy;
        const QString root = ravesk::test::copyInto(
            copy, ravesk::test::fixturesDir() + QStringLiteral("/ascmhl/reference_tool/") + folder, QStringLiteral("copie"));
        QVERIFY(!root.isEmpty());
        MHLCheckResult r = MHLVerifier::verify(root, 1024);
        QCOMPARE(r.total, 2);
        QCOMPARE(r.ok, 2);
        QCOMPARE(r.algorithmUsed, algorithm);
        QVERIFY(r.clean() && r.extra.isEmpty());

        copy.addFile(QStringLiteral("copie/ Sidecar.txt"), QByteArray("notes!"));
        r = MHLVerifier::verify(root, 1024);
        QCOMPARE(r.mismatched, QStringList{" Sidecar.txt"});
        QCOMPARE(r.ok, 1);
        QVERIFY(!r.clean());
    }

    // The folders a history records (the reference tool records each one,
    // an empty one included) are part of what it vouches for: one gone is
    // missing for that tool (it exits 10), so the check is not clean either.
    void foldersTheToolRecorded_data()
    {
        QTest::addColumn<bool>("emptyFolderThere");
        QTest::newRow("empty folder there") << true;
        QTest::newRow("empty folder gone") << false;
    }

    void foldersTheToolRecorded()
    {
        QFETCH(bool, emptyFolderThere);
        CardTree copy;
        const QString root = ravesk::test::copyInto(
            copy, ravesk::test::fixturesDir() + QStringLiteral("/ascmhl/reference_tool/emptyfolder"),
            QStringLiteral("copie"));
        QVERIFY(!root.isEmpty());
        QDir(root).rmdir(QStringLiteral("Audio"));
        if (emptyFolderThere)
            QVERIFY(QDir(root).mkdir(QStringLiteral("Audio")));
        const MHLCheckResult r = MHLVerifier::verify(root, 1024);
        QCOMPARE(r.total, 3);
        QCOMPARE(r.ok, 3);
        QCOMPARE(r.errors, emptyFolderThere ? QStringList{}
                                            : QStringList{QStringLiteral("Dossier manquant : Audio (un historique "
                                                                         "l'enregistre)")});
        QCOMPARE(r.clean(), emptyFolderThere);
        // The reference tool, where it is, says the same of the same folder.
        const QString tool = qEnvironmentVariable("RAVESK_ASCMHL");
        if (!tool.isEmpty()) {
            const auto verified = ravesk::test::runTool(tool, {QStringLiteral("debug"), QStringLiteral("verify"), root});
            QCOMPARE(verified.exitCode, emptyFolderThere ? 0 : 10);
        }
    }

    // The files are read ahead while the one before is hashed, in blocks
    // that take turns in a few buffers: each file still gets its own
    // verdict, whatever its size against the block, with one byte changed
    // anywhere in it or a file gone among them, through the cache bypass or
    // the buffered fallback.
    void readAheadKeepsEachVerdict_data()
    {
        QTest::addColumn<QString>("spoilt");  // the file with one byte changed
        QTest::addColumn<qint64>("at");       // which byte; negative from the end
        QTest::addColumn<QString>("removed");
        QTest::addColumn<bool>("buffered");   // as on a file system that refuses O_DIRECT
        QTest::addColumn<bool>("twoLanes");   // a second thread hashing the later files
        QTest::newRow("intact") << "" << qint64(0) << "" << false << false;
        QTest::newRow("first byte of a file shorter than a block") << "A/01 court.mov" << qint64(0) << "" << false << false;
        QTest::newRow("last byte of an exact multiple") << "A/04 multiple.mov" << qint64(-1) << "" << false << false;
        QTest::newRow("first byte past a block") << "A/05 débord.mov" << qint64(kVerifyBlock) << "" << false << false;
        QTest::newRow("last byte before the tail") << "A/06 queue.mov" << qint64(3 * kVerifyBlock - 1) << "" << false << false;
        QTest::newRow("last byte of the last file") << "B/07 dernier.mov" << qint64(-1) << "" << false << false;
        QTest::newRow("a file gone between two") << "" << qint64(0) << "A/03 bloc.mov" << false << false;
        QTest::newRow("buffered, intact") << "" << qint64(0) << "" << true << false;
        QTest::newRow("buffered, last byte of the tail") << "A/06 queue.mov" << qint64(-1) << "" << true << false;
        QTest::newRow("two lanes, intact") << "" << qint64(0) << "" << false << true;
        QTest::newRow("two lanes, first byte past a block") << "A/05 débord.mov" << qint64(kVerifyBlock) << "" << false << true;
        QTest::newRow("two lanes, last byte of the last file") << "B/07 dernier.mov" << qint64(-1) << "" << false << true;
        QTest::newRow("two lanes, a file gone between two") << "" << qint64(0) << "A/03 bloc.mov" << false << true;
        QTest::newRow("two lanes, buffered, last byte of the tail") << "A/06 queue.mov" << qint64(-1) << "" << true << true;
    }

    void readAheadKeepsEachVerdict()
    {
        QFETCH(QString, spoilt);
        QFETCH(qint64, at);
        QFETCH(QString, removed);
        QFETCH(bool, buffered);
        QFETCH(bool, twoLanes);
        const QList<QPair<QString, qint64>> files{
            {"A/00 vide.mov", 0},
            {"A/01 court.mov", 100},
            {"A/02 page.mov", 4096},
            {"A/03 bloc.mov", kVerifyBlock},
            {"A/04 multiple.mov", 4 * kVerifyBlock},
            {"A/05 débord.mov", kVerifyBlock + 1},
            {"A/06 queue.mov", 3 * kVerifyBlock + 17},
            {"B/07 dernier.mov", 70000},
        };
        CardTree card;
        QList<ASCMHL::Entry> entries;
        for (int i = 0; i < files.size(); ++i) {
            const QString path = card.addFile(files[i].first, files[i].second, quint32(i + 3));
            entries.append({files[i].first, files[i].second, std::nullopt, toolHash("md5sum", path)});
        }
        ASCMHL::writeGeneration(card.root(), entries, HashAlgorithm::md5, MHLCreator{}, {},
                                QDateTime::currentDateTimeUtc());
        if (!spoilt.isEmpty()) {
            QByteArray bytes = card.read(spoilt);
            const qsizetype i = at < 0 ? bytes.size() + at : at;
            bytes[i] = char(bytes[i] ^ 0x20);
            card.addFile(spoilt, bytes);
        }
        if (!removed.isEmpty())
            QVERIFY(QFile::remove(card.path(removed)));

        DirectIo::refuseForTesting(buffered);
        MHLVerifier::secondLaneForTesting(twoLanes);
        const auto restore = qScopeGuard([] {
            DirectIo::refuseForTesting(false);
            MHLVerifier::secondLaneForTesting(false);
        });
        QStringList calls;
        const MHLCheckResult r = MHLVerifier::verify(card.root(), kVerifyBlock, [&](int i, int n, const QString &p) {
            calls << QStringLiteral("%1/%2 %3").arg(i).arg(n).arg(p);
        });
        QStringList expectedCalls;
        for (int i = 0; i < files.size(); ++i)
            expectedCalls << QStringLiteral("%1/8 %2").arg(i).arg(files[i].first);
        expectedCalls << QStringLiteral("8/8 ");
        QCOMPARE(calls, expectedCalls);
        QCOMPARE(r.total, 8);
        QCOMPARE(r.mismatched, spoilt.isEmpty() ? QStringList{} : QStringList{spoilt});
        QCOMPARE(r.missing, removed.isEmpty() ? QStringList{} : QStringList{removed});
        QCOMPARE(r.ok, 8 - int(r.mismatched.size()) - int(r.missing.size()));
    }

    // A stop asked for while a file is hashed and the next ones are read
    // ahead ends the check before the next file, as one raised between two
    // files does; so does an exception thrown by the progress callback.
    void stopWhileReadingAhead_data()
    {
        QTest::addColumn<bool>("throwFromProgress");
        QTest::addColumn<bool>("twoLanes");
        QTest::newRow("stop flag") << false << false;
        QTest::newRow("progress throws") << true << false;
        QTest::newRow("two lanes, stop flag") << false << true;
        QTest::newRow("two lanes, progress throws") << true << true;
    }

    void stopWhileReadingAhead()
    {
        QFETCH(bool, throwFromProgress);
        QFETCH(bool, twoLanes);
        MHLVerifier::secondLaneForTesting(twoLanes);
        const auto restore = qScopeGuard([] { MHLVerifier::secondLaneForTesting(false); });
        CardTree card;
        QList<ASCMHL::Entry> entries;
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("C%1.mov").arg(i);
            const QString path = card.addFile(name, 6 * kVerifyBlock + 5, quint32(i + 1));
            entries.append({name, 6 * kVerifyBlock + 5, std::nullopt, toolHash("md5sum", path)});
        }
        ASCMHL::writeGeneration(card.root(), entries, HashAlgorithm::md5, MHLCreator{}, {},
                                QDateTime::currentDateTimeUtc());
        std::atomic<bool> stop{false};
        QStringList calls;
        try {
            MHLVerifier::verify(
                card.root(), kVerifyBlock,
                [&](int i, int, const QString &p) {
                    calls << p;
                    if (i == 1 && throwFromProgress)
                        throw EngineError::cancelled();
                    if (i == 1)
                        stop = true;
                },
                &stop);
            QFAIL("the check was not stopped");
        } catch (const EngineError &e) {
            QCOMPARE(e.kind(), EngineError::Kind::cancelled);
        }
        QCOMPARE(calls, (QStringList{"C0.mov", "C1.mov"}));
    }

    // On a real device: a byte changed under the cache (which still holds
    // the old bytes) is found, and a read error in the middle of a file
    // makes that file unreadable while the files read ahead around it keep
    // their verdict.
    void faultsOnTheDevice_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("buffered");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<bool>("twoLanes");
        QTest::newRow("byte changed on the device") << "spoil" << false << "b.mov" << false;
        QTest::newRow("buffered, byte changed on the device") << "spoil" << true << "b.mov" << false;
        QTest::newRow("read error mid-file") << "cut" << false << "b.mov" << false;
        QTest::newRow("two lanes, byte changed on the device") << "spoil" << false << "b.mov" << true;
        QTest::newRow("two lanes, read error mid-file") << "cut" << false << "b.mov" << true;
    }

    void faultsOnTheDevice()
    {
        QFETCH(QString, fault);
        QFETCH(bool, buffered);
        QFETCH(QString, reported);
        QFETCH(bool, twoLanes);
        if (!ravesk::test::isRoot())
            QSKIP("needs root: a loop-mounted ext4 image");
        QTemporaryDir dir(QStringLiteral("/tmp/ravesk-verify-XXXXXX"));
        ravesk::test::LoopVolume disk(dir.path(), QStringLiteral("disk"), 48);
        QVERIFY(disk.isValid());
        // b.mov, written last, lies after the others on the device, so that
        // cutting the device in its middle leaves them whole.
        CardTree card(disk.root());
        QList<ASCMHL::Entry> entries;
        for (const auto &[name, size] : QList<QPair<QString, qint64>>{{"a.mov", 3 << 20}, {"c.mov", (2 << 20) + 7}, {"b.mov", 4 << 20}}) {
            const QString path = card.addFile(name, size, quint32(size));
            entries.append({name, size, std::nullopt, toolHash("md5sum", path)});
        }
        ASCMHL::writeGeneration(card.root(), entries, HashAlgorithm::md5, MHLCreator{}, {},
                                QDateTime::currentDateTimeUtc());
        ::sync();
        const QString victim = card.path("b.mov");
        if (fault == QLatin1String("spoil")) {
            QVERIFY(disk.spoilOnDevice(victim, (3 << 20) + 5, 1));
        } else {
            const qint64 cut = disk.physicalOffset(victim, 2 << 20);
            QVERIFY(cut > 0);
            for (const char *other : {"a.mov", "c.mov"}) {
                const QString path = card.path(QString::fromLatin1(other));
                QVERIFY(disk.physicalOffset(path, QFileInfo(path).size() - 1) < cut);
            }
            QVERIFY(disk.shrink(cut));
        }

        DirectIo::refuseForTesting(buffered);
        MHLVerifier::secondLaneForTesting(twoLanes);
        const auto restore = qScopeGuard([] {
            DirectIo::refuseForTesting(false);
            MHLVerifier::secondLaneForTesting(false);
        });
        const qint64 before = disk.bytesRead();
        const MHLCheckResult r = MHLVerifier::verify(card.root(), 1 << 20);
        // A read error is not a difference: the file is unreadable.
        QCOMPARE(fault == QLatin1String("cut") ? r.unreadable : r.mismatched, QStringList{reported});
        QCOMPARE(r.ok, 2);
        if (fault == QLatin1String("spoil")) {
            // Every byte from the device, once.
            const qint64 read = disk.bytesRead() - before;
            QVERIFY2(read >= (9 << 20) + 7 && read <= (10 << 20), qPrintable(QString::number(read)));
        }
    }
};

RAVESK_TEST_MAIN(TestMhlVerifier)
#include "tst_mhlverifier.moc"
