// ASC MHL as a peer on set reads it: the format's reference tool (an outside
// program, found as AscMhlTool.h says) reads what the engine sealed, and the
// folder verifier reads what the tool wrote. Every folder the tool or the
// verifier writes in is a private copy. Where the tool is not found, the test
// skips with a line saying how to provide it, and fails under CI.

#include "engine/MHLVerifier.h"
#include "SourceTree.h"
#include "engine/OffloadEngine.h"
#include "engine/OffloadRequest.h"
#include "model/Enums.h"

#include "AscMhlTool.h"
#include "CardTree.h"
#include "TestMain.h"
#include "Tools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace ravesk;
using ravesk::test::CardTree;

Q_DECLARE_METATYPE(ravesk::HashAlgorithm)

namespace {

const ravesk::test::AscMhlTool &theTool()
{
    static const ravesk::test::AscMhlTool found;
    return found;
}

ravesk::test::ToolResult tool(const QStringList &arguments)
{
    return theTool().run(arguments);
}

ravesk::test::ToolResult debugTool(const QStringList &arguments)
{
    return theTool().debug(arguments);
}

// What the tool reports about each file of a folder.
struct ToolVerdicts
{
    QStringList ok;
    QStringList mismatched;
    QStringList missing;
    QStringList added;
    QString text; // everything it printed, for the failure messages
};

// Reads the tool's report: "verification (<algorithm>) of file <path>: OK",
// "ERROR: hash mismatch for <path> old …", "found new file <path>", and the
// paths listed under "ERROR: <n> missing file(s):".
ToolVerdicts readVerdicts(const ravesk::test::ToolResult &r)
{
    ToolVerdicts v;
    v.text = QString::fromUtf8(r.out) + QString::fromUtf8(r.err);
    static const QRegularExpression okLine(QStringLiteral("^verification \\(\\w+\\) of file (.+): OK$"));
    static const QRegularExpression mismatchLine(QStringLiteral("^ERROR: hash mismatch\\s+for (.+) old \\w+: "));
    static const QRegularExpression newLine(QStringLiteral("^found new file (.+)$"));
    static const QRegularExpression missingHead(QStringLiteral("^ERROR: \\d+ missing file\\(s\\):$"));
    bool inMissing = false;
    for (const QString &line : v.text.split(QLatin1Char('\n'))) {
        if (inMissing && line.startsWith(QLatin1String("  "))) {
            v.missing << line.trimmed();
            continue;
        }
        inMissing = false;
        if (const auto m = okLine.match(line); m.hasMatch())
            v.ok << m.captured(1);
        else if (const auto m = mismatchLine.match(line); m.hasMatch())
            v.mismatched << m.captured(1);
        else if (const auto m = newLine.match(line); m.hasMatch())
            v.added << m.captured(1);
        else if (missingHead.match(line).hasMatch())
            inMissing = true;
    }
    for (QStringList *list : {&v.ok, &v.mismatched, &v.missing, &v.added})
        list->sort();
    return v;
}

// The regular files under a folder, "ascmhl" folders left out, sorted.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    const QDir dir(root);
    std::function<void(const QString &)> walk = [&](const QString &folder) {
        for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (info.fileName() == QLatin1String("ascmhl"))
                continue;
            if (info.isDir())
                walk(info.filePath());
            else if (info.isFile())
                files << dir.relativeFilePath(info.filePath());
        }
    };
    walk(root);
    files.sort();
    return files;
}

} // namespace

class TestAscMhlPeer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QString why = theTool().missing();
        if (why.isEmpty()) {
            const QString version = theTool().version(&why);
            if (why.isEmpty())
                qInfo().noquote()
                    << QStringLiteral("ASC MHL reference tool: %1, version %2").arg(theTool().command(), version);
        }
        if (why.isEmpty())
            return;
        // Under CI a peer check that cannot run is a failure, not a pass.
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }

    // A destination sealed twice by the engine (nested folders, accented and
    // spaced names, an empty and a hidden file): the tool finds nothing new
    // or missing, and verifies every hash.
    void theToolReadsWhatTheEngineSealed()
    {
        CardTree card;
        card.addFile(QStringLiteral("CLIPS/A001C001_250320.mov"), 300000, 1);
        card.addFile(QStringLiteral("CLIPS/Sous dossier/Été à l'ombre.mov"), 120001, 2);
        card.addFile(QStringLiteral("Son/Prise 2 — côté cour.wav"), 77777, 3);
        card.addFile(QStringLiteral("Métadonnées/niveau 1/niveau 2/réglages.xml"), 513, 4);
        card.addFile(QStringLiteral("vide.txt"), QByteArray());
        card.addFile(QStringLiteral(".caché"), 99, 5);
        CardTree disk;
        const QString destination = disk.addDir(QStringLiteral("RAID/Jour 1/A001 Carte"));

        OffloadRequest request;
        request.sourceRoot = card.root();
        request.destinations = {destination};
        request.writeMHL = true;
        request.algorithm = HashAlgorithm::xxh64;
        OffloadOutcome out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QCOMPARE(out.mhlFiles.size(), 1);

        // A second offload of the card, now with one more clip: a second
        // generation of the same destination.
        card.addFile(QStringLiteral("CLIPS/A001C002_250320.mov"), 4321, 6);
        request.skip = out.files;
        out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QCOMPARE(out.mhlFiles.size(), 1);
        QCOMPARE(QDir(destination + QStringLiteral("/ascmhl")).entryList({QStringLiteral("*.mhl")}).size(), 2);

        const QStringList files = filesUnder(destination);
        QCOMPARE(files.size(), 7);

        const auto diff = tool({QStringLiteral("diff"), QStringLiteral("-v"), destination});
        const ToolVerdicts d = readVerdicts(diff);
        QVERIFY2(diff.exitCode == 0, qPrintable(d.text));
        QCOMPARE(d.added, QStringList{});
        QCOMPARE(d.missing, QStringList{});

        const auto verify = debugTool({QStringLiteral("verify"), QStringLiteral("-v"), destination});
        const ToolVerdicts v = readVerdicts(verify);
        QVERIFY2(verify.exitCode == 0, qPrintable(v.text));
        QCOMPARE(v.ok, files);
        QCOMPARE(v.mismatched, QStringList{});
        QCOMPARE(v.missing, QStringList{});
        QCOMPARE(v.added, QStringList{});

        const auto info = tool({QStringLiteral("info"), destination});
        QVERIFY2(info.exitCode == 0, info.err.constData());
    }

    // Histories the tool wrote, then a folder changed under them: the
    // verifier agrees with the tool file by file, for each algorithm.
    void theVerifierAgreesWithTheTool_data()
    {
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<QString>("name");
        QTest::newRow("xxh64") << "xxh64" << "xxHash64";
        QTest::newRow("md5") << "md5" << "MD5";
        QTest::newRow("sha1") << "sha1" << "SHA-1";
    }

    void theVerifierAgreesWithTheTool()
    {
        QFETCH(QString, algorithm);
        QFETCH(QString, name);
        CardTree folder;
        folder.addFile(QStringLiteral("Clips/A002C006.mov"), 50000, 1);
        folder.addFile(QStringLiteral("Clips/A002C007.mov"), 60000, 2);
        folder.addFile(QStringLiteral("Clips/Été 2/Plan à changer.mov"), 7000, 3);
        folder.addFile(QStringLiteral("Sidecar.txt"), QByteArray("notes\n"));
        folder.addFile(QStringLiteral("Son/à retirer.wav"), 1234, 4);
        folder.addFile(QStringLiteral("vide.txt"), QByteArray());
        const auto created = tool({QStringLiteral("create"), QStringLiteral("-h"), algorithm, folder.root()});
        QVERIFY2(created.exitCode == 0, created.err.constData());

        // Nothing changed: both find every file identical.
        MHLCheckResult r = MHLVerifier::verify(folder.root(), 1 << 16);
        QCOMPARE(r.total, 6);
        QCOMPARE(r.ok, 6);
        QCOMPARE(r.algorithmUsed, name);
        QVERIFY(r.clean() && r.extra.isEmpty());

        // One changed, one removed, one added.
        folder.addFile(QStringLiteral("Clips/Été 2/Plan à changer.mov"), 7000, 30);
        QVERIFY(QFile::remove(folder.path(QStringLiteral("Son/à retirer.wav"))));
        folder.addFile(QStringLiteral("Clips/A002C008 ajouté.mov"), 900, 5);

        const auto verify = debugTool({QStringLiteral("verify"), QStringLiteral("-v"), folder.root()});
        const ToolVerdicts v = readVerdicts(verify);
        QVERIFY2(verify.exitCode != 0, qPrintable(v.text));
        QCOMPARE(v.mismatched, QStringList{"Clips/Été 2/Plan à changer.mov"});
        QCOMPARE(v.missing, QStringList{"Son/à retirer.wav"});
        QCOMPARE(v.added, QStringList{"Clips/A002C008 ajouté.mov"});
        QCOMPARE(v.ok.size(), 4);

        r = MHLVerifier::verify(folder.root(), 1 << 16);
        QCOMPARE(r.errors, QStringList{});
        QCOMPARE(r.mismatched, v.mismatched);
        QCOMPARE(r.missing, v.missing);
        QStringList extra = r.extra;
        extra.sort();
        QCOMPARE(extra, v.added);
        QCOMPARE(r.ok, int(v.ok.size()));
        QCOMPARE(r.total, int(v.ok.size() + v.mismatched.size() + v.missing.size()));
    }

    // The format's own histories, nested ones included, read by both: the
    // verifier finds what the tool finds, before and after damage.
    void theFormatsScenariosReadAlike_data()
    {
        QTest::addColumn<QString>("folder"); // under the fixtures' ascmhl
        QTest::newRow("01 travel") << "scenarios/scenario_01/travel_01/A002R2EC";
        QTest::newRow("03 server") << "scenarios/scenario_03/file_server/A002R2EC";
        QTest::newRow("05 nested server") << "nested/scenario_05/file_server/Reels";
    }

    void theFormatsScenariosReadAlike()
    {
        QFETCH(QString, folder);
        CardTree copy;
        const QString root = ravesk::test::copyInto(
            copy, ravesk::test::fixturesDir() + QStringLiteral("/ascmhl/") + folder, QStringLiteral("copie"));
        QVERIFY2(!root.isEmpty(), qPrintable(folder));

        const auto check = [&](const char *when) {
            const auto verify = debugTool({QStringLiteral("verify"), QStringLiteral("-v"), root});
            const ToolVerdicts v = readVerdicts(verify);
            const MHLCheckResult r = MHLVerifier::verify(root, 1 << 16);
            QStringList extra = r.extra;
            extra.sort();
            const QString context = QString::fromLatin1(when) + QStringLiteral(":\n") + v.text;
            QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(QLatin1Char('\n'))));
            QVERIFY2(r.mismatched == v.mismatched, qPrintable(context));
            QVERIFY2(r.missing == v.missing, qPrintable(context));
            QVERIFY2(extra == v.added, qPrintable(context));
            QVERIFY2(r.ok == int(v.ok.size()), qPrintable(context));
        };
        check("as written");
        if (QTest::currentTestFailed())
            return;

        // The first clip found changed, the sidecar gone, a stranger added.
        const QStringList files = filesUnder(root);
        const QString clip = *std::find_if(files.begin(), files.end(),
                                           [](const QString &f) { return f.endsWith(QLatin1String(".mov")); });
        copy.addFile(QStringLiteral("copie/") + clip, QByteArray("autre contenu"));
        const QString sidecar = *std::find_if(files.begin(), files.end(),
                                              [](const QString &f) { return f.endsWith(QLatin1String("Sidecar.txt")); });
        QVERIFY(QFile::remove(root + QLatin1Char('/') + sidecar));
        copy.addFile(QStringLiteral("copie/Clips/inconnu.mov"), QByteArray("x"));
        check("damaged");
    }
};

RAVESK_TEST_MAIN(TestAscMhlPeer)
#include "tst_ascmhl_peer.moc"
