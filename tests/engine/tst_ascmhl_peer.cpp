// ASC MHL as a peer on set reads it: the format's reference tool (an outside
// program, found as AscMhlTool.h says) reads what the engine sealed, and the
// folder verifier reads what the tool wrote. Every folder the tool or the
// verifier writes in is a private copy. Where the tool is not found, the test
// skips with a line saying how to provide it, and fails under CI.

#include "engine/ASCMHL.h"
#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "engine/MHLHistory.h"
#include "engine/MHLVerifier.h"
#include "SourceTree.h"
#include "engine/OffloadEngine.h"
#include "engine/OffloadProgress.h"
#include "engine/OffloadRequest.h"
#include "model/Enums.h"

#include "AscMhlTool.h"
#include "CardTree.h"
#include "TestMain.h"
#include "Tools.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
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

// Seals `folder` with the tool, as a camera or another station did.
bool sealByTool(const QString &folder, const QStringList &options = {})
{
    const auto created = tool(QStringList{QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64")}
                              + options + QStringList{folder});
    if (created.exitCode != 0)
        qWarning().noquote() << QString::fromUtf8(created.out + created.err);
    return created.exitCode == 0;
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

// For as long as it lives, the system refuses every write that would make a
// file longer than `bytes` (EFBIG), as a disk refusing writes would.
struct WriteLimit
{
    explicit WriteLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before);
        handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~WriteLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
    }
    WriteLimit(const WriteLimit &) = delete;
    WriteLimit &operator=(const WriteLimit &) = delete;
    rlimit before{};
    void (*handler)(int) = SIG_DFL;
};

// Offloads `card` to `destination` with sealing, as the station does.
// A card to one destination, sealed, in xxh64.
OffloadRequest sealedRequest(const QString &card, const QString &destination)
{
    OffloadRequest request;
    request.sourceRoot = card;
    request.destinations = {destination};
    request.writeMHL = true;
    request.algorithm = HashAlgorithm::xxh64;
    return request;
}

OffloadOutcome offload(const QString &card, const QString &destination)
{
    return OffloadEngine().run(sealedRequest(card, destination));
}

// What the verifier and the tool's "debug verify" say of a folder, side by
// side, file by file, and whether each takes the history for whole.
struct BothVerdicts
{
    MHLCheckResult ours;
    ToolVerdicts tool;
    int toolExit = 0;
};

BothVerdicts verifyBoth(const QString &root)
{
    const auto verify = debugTool({QStringLiteral("verify"), QStringLiteral("-v"), root});
    BothVerdicts both{MHLVerifier::verify(root, 1 << 16), readVerdicts(verify), verify.exitCode};
    both.ours.extra.sort();
    return both;
}

// The file verdicts agree, and both find the folder as its history says
// (nothing changed, missing or new) or neither.
QString disagreement(const BothVerdicts &b)
{
    QStringList why;
    if (b.ours.mismatched != b.tool.mismatched)
        why << QStringLiteral("mismatched: %1 / %2").arg(b.ours.mismatched.join(u','), b.tool.mismatched.join(u','));
    if (b.ours.missing != b.tool.missing)
        why << QStringLiteral("missing: %1 / %2").arg(b.ours.missing.join(u','), b.tool.missing.join(u','));
    if (b.ours.extra != b.tool.added)
        why << QStringLiteral("extra: %1 / %2").arg(b.ours.extra.join(u','), b.tool.added.join(u','));
    if (b.ours.ok != int(b.tool.ok.size()))
        why << QStringLiteral("ok: %1 / %2").arg(b.ours.ok).arg(b.tool.ok.size());
    // The tool's exit counts new files too.
    const bool whole = b.ours.clean() && b.ours.extra.isEmpty();
    if (whole != (b.toolExit == 0))
        why << QStringLiteral("whole: %1 / exit %2 (%3)").arg(whole).arg(b.toolExit).arg(b.ours.errors.join(u';'));
    return why.isEmpty() ? QString() : why.join(QLatin1Char('\n')) + QStringLiteral("\n") + b.tool.text;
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

    // A card file changed since the destination was sealed, its new bytes
    // copied over the old ones: the second sealing records it as a failed
    // check, never as a new original, and both readers flag it.
    void aChangedFileIsRecordedAsFailed()
    {
        CardTree card, disk;
        card.addFile(QStringLiteral("x.xml"), QByteArray("<a>1</a>\n"));
        card.addFile(QStringLiteral("y.bin"), 5000, 2);
        const QString destination = disk.addDir(QStringLiteral("D"));
        OffloadOutcome out = offload(card.root(), destination);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        card.addFile(QStringLiteral("x.xml"), QByteArray("<a>2</a>\n"));
        CardTree(destination).addFile(QStringLiteral("x.xml"), QByteArray("<a>2</a>\n"));
        out = offload(card.root(), destination);
        QCOMPARE(out.mhlFiles.size(), 1);
        QFile generation(out.mhlFiles.first());
        QVERIFY(generation.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(generation.readAll());
        const QRegularExpression failed(QStringLiteral("<path[^>]*>x\\.xml</path>\\s*<xxh64 action=\"failed\""));
        QVERIFY2(failed.match(text).hasMatch(), qPrintable(text));

        const BothVerdicts both = verifyBoth(destination);
        QCOMPARE(both.tool.mismatched, QStringList{QStringLiteral("x.xml")});
        QVERIFY(both.toolExit != 0);
        QCOMPARE(both.ours.mismatched, QStringList{QStringLiteral("x.xml")});
        QVERIFY(!both.ours.clean());
        QVERIFY2(both.ours.errors.join(u';').contains(QStringLiteral("x.xml")), qPrintable(both.ours.errors.join(u';')));
    }

    // A relaunch over a card whose file changed since its copy was sealed
    // (or two files that swapped their bytes): the earlier copy goes aside
    // and the card's bytes take its name, and the sealing records both
    // moves, so that both readers find each set of bytes where it lies and
    // take the folder for whole. A second change of the same file cannot be
    // recorded so (readers follow a name through one rename only): both
    // then refuse the folder, and the verdicts still agree. So when an
    // earlier relaunch made those moves (or only the first one) and was
    // killed before it sealed: the next one records them as if it had made
    // them. One that sealed the move aside alone left the copy set aside as
    // a file of its own: the card's bytes the next one finds at the name
    // are new there.
    void aRelaunchOverAChangedFileReadsWhole_data()
    {
        QTest::addColumn<bool>("swapped");
        QTest::addColumn<QString>("killed"); // where a relaunch before this one was killed
        QTest::newRow("one file rewritten") << false << "";
        QTest::newRow("two files swapped") << true << "";
        QTest::newRow("one file rewritten, a relaunch killed before it sealed") << false << "before sealing";
        QTest::newRow("two files swapped, a relaunch killed before it sealed") << true << "before sealing";
        QTest::newRow("two files swapped, a relaunch killed between its moves") << true << "between its moves";
        // The relaunch before this one moved the copy aside and put the
        // card's bytes at its name, then found the card changing under it:
        // it sealed the move, not the file, and kept no proof of it.
        QTest::newRow("one file rewritten, a relaunch sealed its move aside only") << false << "sealed the move only";
    }

    void aRelaunchOverAChangedFileReadsWhole()
    {
        QFETCH(bool, swapped);
        QFETCH(QString, killed);
        CardTree card, disk;
        card.addFile(QStringLiteral("C/x.mov"), 5000, 1);
        card.addFile(QStringLiteral("C/y.mov"), 5000, 2);
        const QString destination = disk.addDir(QStringLiteral("D"));
        OffloadRequest request = sealedRequest(card.root(), destination);
        OffloadOutcome out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));

        const auto relaunch = [&] {
            request.skip = out.files;
            out = OffloadEngine().run(request);
        };
        if (swapped) {
            QFile x(card.root() + QStringLiteral("/C/x.mov")), y(card.root() + QStringLiteral("/C/y.mov"));
            QVERIFY(x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly));
            const QByteArray a = x.readAll(), b = y.readAll();
            x.close();
            y.close();
            card.addFile(QStringLiteral("C/x.mov"), b);
            card.addFile(QStringLiteral("C/y.mov"), a);
        } else {
            card.addFile(QStringLiteral("C/x.mov"), 5000, 3);
        }
        if (killed == QLatin1String("sealed the move only")) {
            const QString copy = destination + QStringLiteral("/C/x.mov");
            QVERIFY(QFile::rename(copy, copy + QStringLiteral(".ancienne")));
            QVERIFY(QFile::copy(card.path(QStringLiteral("C/x.mov")), copy));
            OffloadedFile &x = *std::find_if(out.files.begin(), out.files.end(), [](const OffloadedFile &f) {
                return f.relativePath == QLatin1String("C/x.mov");
            });
            ASCMHL::Entry aside{QStringLiteral("C/x.mov.ancienne"), x.size, x.modified, x.hash, QStringLiteral("C/x.mov")};
            ASCMHL::writeGeneration(destination, {aside}, HashAlgorithm::xxh64, {}, {}, QDateTime::currentDateTimeUtc());
            x = OffloadedFile{};
            x.relativePath = QStringLiteral("C/x.mov");
            x.status = FileStatus::failed;
            request.takesUpCard = true;
        } else if (!killed.isEmpty()) {
            // What the killed relaunch left: each changed copy aside, the
            // card's bytes at its name (or nothing yet), and no generation
            // recording either.
            for (const QString &name : {QStringLiteral("C/x.mov"), QStringLiteral("C/y.mov")}) {
                if (name.startsWith(QStringLiteral("C/y")) && !swapped)
                    continue;
                const QString copy = destination + QLatin1Char('/') + name;
                QVERIFY(QFile::rename(copy, copy + QStringLiteral(".ancienne")));
                if (killed == QLatin1String("before sealing"))
                    QVERIFY(QFile::copy(card.path(name), copy));
            }
        }
        relaunch();
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QVERIFY(QFile::exists(destination + QStringLiteral("/C/x.mov.ancienne")));
        if (killed != QLatin1String("sealed the move only"))
            QCOMPARE(out.movedAside.size(), swapped ? 2 : 1);
        BothVerdicts both = verifyBoth(destination);
        QVERIFY2(both.toolExit == 0, qPrintable(both.tool.text));
        QVERIFY2(both.ours.clean() && both.ours.extra.isEmpty(), qPrintable(both.ours.errors.join(u';')));
        QVERIFY2(disagreement(both).isEmpty(), qPrintable(disagreement(both)));

        // The same file changed once more, relaunched again.
        card.addFile(QStringLiteral("C/x.mov"), 5000, 4);
        relaunch();
        both = verifyBoth(destination);
        QVERIFY(both.toolExit != 0);
        QVERIFY(!both.ours.clean());
        QCOMPARE(MHLVerifier::vouch(both.ours, QStringLiteral("C/x.mov")),
                 MHLVerifier::Vouch::contradicts);
    }

    // A card sealed at its root by another tool in xxh64, whose clip changed
    // before the station copied it in another format: the station's first
    // generation knows the clip's copy only in its own format. The clip
    // changes again and a relaunch sets that copy aside: readers follow a
    // rename with every value the earlier name holds, the other tool's
    // xxh64 included, which the copy set aside never had. So the move is
    // sealed as a file of its own there, never as the earlier name's bytes,
    // and neither reader finds a set-aside copy other than its history says.
    void aCopySetAsideIsSealedAsReadersReadIt_data()
    {
        QTest::addColumn<int>("algorithm");
        QTest::newRow("the station in sha1") << int(HashAlgorithm::sha1);
        QTest::newRow("the station in md5") << int(HashAlgorithm::md5);
    }

    void aCopySetAsideIsSealedAsReadersReadIt()
    {
        QFETCH(int, algorithm);
        CardTree card, disk;
        card.addFile(QStringLiteral("C/x.mov"), 5000, 1);
        card.addFile(QStringLiteral("C/y.mov"), 5000, 2);
        const auto created = tool({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64"), card.root()});
        QVERIFY2(created.exitCode == 0, created.err.constData());
        card.addFile(QStringLiteral("C/x.mov"), 5000, 3);
        const QString destination = disk.addDir(QStringLiteral("D"));
        OffloadRequest request = sealedRequest(card.root(), destination);
        request.algorithm = HashAlgorithm(algorithm);
        OffloadOutcome out = OffloadEngine().run(request);
        QCOMPARE(out.mhlFiles.size(), 1);

        card.addFile(QStringLiteral("C/x.mov"), 5000, 4);
        request.skip = out.files;
        out = OffloadEngine().run(request);
        QCOMPARE(out.movedAside.size(), 1);
        QVERIFY(QFile::exists(destination + QStringLiteral("/C/x.mov.ancienne")));
        const BothVerdicts both = verifyBoth(destination);
        QVERIFY2(!both.tool.mismatched.contains(QStringLiteral("C/x.mov.ancienne")), qPrintable(both.tool.text));
        QVERIFY2(!both.ours.mismatched.contains(QStringLiteral("C/x.mov.ancienne")),
                 qPrintable(both.ours.errors.join(u';')));
        QVERIFY2(disagreement(both).isEmpty(), qPrintable(disagreement(both)));
    }

    // A copy the read-back found damaged, then moved aside by a relaunch
    // killed before it sealed (after putting the card's bytes at the name,
    // or between its two moves): the next relaunch records the move, once,
    // so both readers take the folder for whole and no later run repeats it.
    void aDamagedCopyLeftAsideIsRecorded_data()
    {
        QTest::addColumn<bool>("placed"); // the killed relaunch put the card's bytes at the name
        QTest::newRow("killed before it sealed") << true;
        QTest::newRow("killed between its moves") << false;
    }

    void aDamagedCopyLeftAsideIsRecorded()
    {
        QFETCH(bool, placed);
        CardTree card, disk;
        card.addFile(QStringLiteral("C/x.mov"), 5000, 1);
        const QString destination = disk.addDir(QStringLiteral("D"));
        OffloadRequest request = sealedRequest(card.root(), destination);
        OffloadOutcome out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));

        // The copy of x.mov as a read-back found it: other bytes, recorded
        // as such; then what the killed relaunch left.
        const QString copy = destination + QStringLiteral("/C/x.mov");
        CardTree(destination).addFile(QStringLiteral("C/x.mov"), 5000, 7);
        const QString damaged = FileHasher::hash(copy, request.algorithm, 1 << 16);
        for (OffloadedFile &f : out.files)
            if (f.relativePath == QLatin1String("C/x.mov")) {
                f.prove({0, ProofHow::failed, ProofWhy::differs, damaged, QDateTime::currentDateTimeUtc()});
                f.status = FileStatus::mismatch;
            }
        QVERIFY(QFile::rename(copy, copy + QStringLiteral(".endommagee")));
        if (placed)
            QVERIFY(QFile::copy(card.path(QStringLiteral("C/x.mov")), copy));

        request.skip = out.files;
        out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QCOMPARE(out.movedAside.size(), 1);
        BothVerdicts both = verifyBoth(destination);
        QVERIFY2(both.toolExit == 0, qPrintable(both.tool.text));
        QVERIFY2(both.ours.clean() && both.ours.extra.isEmpty(), qPrintable(both.ours.errors.join(u';')));

        request.skip = out.files;
        out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QVERIFY(out.movedAside.isEmpty());
        both = verifyBoth(destination);
        QVERIFY2(both.toolExit == 0, qPrintable(both.tool.text));
        QVERIFY2(both.ours.clean(), qPrintable(both.ours.errors.join(u';')));
    }

    // "Relancer" on a card that holds its own history (in a folder, or at
    // its root): everything the first attempt secured is skipped, no file
    // goes aside, and the destination stays whole for both readers. The
    // card's root history is copied after the files it vouches for, its
    // chain after its generations: a first attempt that failed on the chain,
    // or a copy killed between them, leaves the card's generations there
    // without it, and the next attempt goes on with that history. A sealing
    // of ours stopped after its generation is mended before the card's
    // history is placed, whether the card is relaunched or offloaded again
    // by an application that lost the earlier records.
    void aRelaunchKeepsTheCardsHistoryWhole_data()
    {
        QTest::addColumn<QString>("sealed"); // the card's folder the tool sealed
        QTest::addColumn<QString>("before"); // what the destination holds before the first attempt
        QTest::newRow("history in a folder of the card") << "PRIVATE" << "";
        QTest::newRow("history at the card's root") << "" << "";
        QTest::newRow("history at the card's root, its chain failing at the first attempt")
            << "" << "chain blocked";
        QTest::newRow("history at the card's root, its generation left without its chain by a copy killed")
            << "" << "generation left";
        QTest::newRow("history at the card's root, the first sealing stopped after its generation")
            << "" << "sealing stopped";
        QTest::newRow("history at the card's root, the first sealing stopped after its generation, offloaded again")
            << "" << "sealing stopped, no record";
    }

    void aRelaunchKeepsTheCardsHistoryWhole()
    {
        QFETCH(QString, sealed);
        QFETCH(QString, before);
        CardTree card, disk;
        card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 70000, 1);
        card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002.MP4"), 30000, 2);
        card.addFile(QStringLiteral("DCIM/100/notes.txt"), QByteArray("plan\n"));
        const QString sealedRoot = sealed.isEmpty() ? card.root() : card.path(sealed);
        const auto created = tool({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64"), sealedRoot});
        QVERIFY2(created.exitCode == 0, created.err.constData());
        const QString destination = disk.addDir(QStringLiteral("A001"));
        const QString generation =
            QStringLiteral("ascmhl/") + QDir(card.path(QStringLiteral("ascmhl"))).entryList({QStringLiteral("*.mhl")}).value(0);
        // The folder the chain's temporary copy would take: the chain fails there.
        const QString blocker = disk.path(QStringLiteral("A001/ascmhl/.ascmhl_chain.xml.vnpart"));
        if (before == QLatin1String("chain blocked"))
            QVERIFY(QDir().mkpath(blocker + QStringLiteral("/x")));
        if (before == QLatin1String("generation left"))
            disk.addFile(QStringLiteral("A001/") + generation, card.read(generation));

        OffloadRequest request;
        request.sourceRoot = card.root();
        request.destinations = {destination};
        request.writeMHL = true;
        if (before.startsWith(QLatin1String("sealing stopped")))
            ASCMHL::stopSealingForTesting(ASCMHL::SealingStop::afterGeneration);
        const OffloadOutcome first = OffloadEngine().run(request);
        ASCMHL::stopSealingForTesting(ASCMHL::SealingStop::none);
        if (before.startsWith(QLatin1String("sealing stopped"))) {
            QVERIFY(!first.errors.isEmpty());
        } else if (before == QLatin1String("chain blocked")) {
            QVERIFY(!first.errors.isEmpty());
            QCOMPARE(disk.read(QStringLiteral("A001/") + generation), card.read(generation));
            QVERIFY(!disk.exists(QStringLiteral("A001/ascmhl/ascmhl_chain.xml")));
            QVERIFY(QDir(blocker).removeRecursively());
        } else {
            QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.join(QLatin1Char('\n'))));
        }
        // Offloaded again by an application whose earlier record was lost
        // with it: nothing is skipped.
        if (!before.endsWith(QLatin1String("no record")))
            request.skip = first.files;
        const OffloadOutcome again = OffloadEngine().run(request);
        QVERIFY2(again.errors.isEmpty(), qPrintable(again.errors.join(QLatin1Char('\n'))));
        QCOMPARE(again.files.size(), first.files.size());
        for (const OffloadedFile &f : again.files)
            QVERIFY2(f.verifiedDestinations == QList<int>{0}, qPrintable(f.relativePath));
        QDirIterator it(destination, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            QVERIFY2(!it.next().endsWith(QLatin1String(".endommagee")), qPrintable(it.filePath()));
        const BothVerdicts both = verifyBoth(destination);
        QVERIFY2(both.toolExit == 0, qPrintable(both.tool.text));
        QVERIFY2(both.ours.clean(), qPrintable(both.ours.errors.join(u';')));
        // The card's history in a folder is the card's, byte for byte; at
        // the root, the card's generations stand at their own path and the
        // destination's history goes on from them.
        if (!sealed.isEmpty())
            QCOMPARE(CardTree(destination).read(sealed + QStringLiteral("/ascmhl/ascmhl_chain.xml")),
                     card.read(sealed + QStringLiteral("/ascmhl/ascmhl_chain.xml")));
        else
            QCOMPARE(CardTree(destination).read(generation), card.read(generation));
    }

    // A card's history at its root goes on as each destination's own only
    // whole: on a disk where one of its generations cannot be placed (a
    // folder stands at its temporary name) or is not read from the card as
    // its chain records it (rewritten while read), neither its chain nor a
    // sealing of ours lands there, since a chain listing a generation that
    // is not beside it is refused by every reader for good, and a
    // generation of ours would take a number of the card's. A relaunch
    // then places the history whole and seals after it, the other disks
    // alike.
    void aCardsHistoryGoesOnWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("disks");
        QTest::addColumn<int>("faulty"); // the disk the fault is on (a blocked generation)
        QTest::addColumn<QString>("folder"); // the card's folder that holds the history
        QTest::newRow("a generation cannot be placed on one disk") << "blocked" << 2 << 1 << "";
        QTest::newRow("a generation cannot be placed on the first of three disks") << "blocked" << 3 << 0 << "";
        QTest::newRow("a generation cannot be placed on the middle of three disks") << "blocked" << 3 << 1 << "";
        QTest::newRow("a generation rewritten while read, first copy") << "generation rewritten" << 2 << -1 << "";
        QTest::newRow("the chain rewritten while read, first copy") << "chain rewritten" << 2 << -1 << "";
        QTest::newRow("a generation of a history in a folder cannot be placed on one disk")
            << "blocked" << 2 << 1 << "PRIVATE";
    }

    void aCardsHistoryGoesOnWholeOrNotAtAll()
    {
        QFETCH(QString, fault);
        QFETCH(int, disks);
        QFETCH(int, faulty);
        QFETCH(QString, folder);
        CardTree card, disk;
        const QString in = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        // Large enough to travel alone: the history (after them) is read once a change is made.
        card.addFile(in + QStringLiteral("CLIP/C0001.MP4"), 3 << 20, 1);
        QVERIFY(sealByTool(card.path(folder)));
        card.addFile(in + QStringLiteral("CLIP/C0002.MP4"), 3 << 20, 2);
        QVERIFY(sealByTool(card.path(folder)));
        const QString history = in + QStringLiteral("ascmhl/");
        const QStringList generations = QDir(card.path(history)).entryList({QStringLiteral("*.mhl")});
        QCOMPARE(generations.size(), 2);
        const QString rewritten = history + (fault == QLatin1String("chain rewritten")
                                                 ? QStringLiteral("ascmhl_chain.xml")
                                                 : generations.last());
        const QByteArray original = card.read(rewritten);

        OffloadRequest request;
        request.sourceRoot = card.root();
        request.writeMHL = true;
        for (int k = 0; k < disks; ++k)
            request.destinations.append(disk.addDir(QStringLiteral("D%1/A001").arg(k + 1)));
        // The folder the generation's temporary copy would take there.
        const QString blocker = request.destinations.value(faulty) + QLatin1Char('/') + history + QLatin1Char('.')
                                + generations.last() + QStringLiteral(".vnpart");
        if (fault == QLatin1String("blocked"))
            QVERIFY(QDir().mkpath(blocker + QStringLiteral("/x")));
        bool changed = false;
        const OffloadOutcome first = OffloadEngine().run(request, [&](const OffloadProgress &p) {
            if (!fault.endsWith(QLatin1String("rewritten")) || changed || p.phase != OffloadPhase::copying
                || p.doneFiles != 1)
                return;
            changed = true;
            // As a writer leaves it: other bytes of the same length.
            card.addFile(rewritten, QByteArray(original.size(), 'x'));
        });
        QVERIFY(!first.errors.isEmpty());
        for (const QString &copy : std::as_const(request.destinations)) {
            // No history there that the card's chain is ahead of.
            const MHLHistory there(copy + QLatin1Char('/') + folder);
            if (there.readChain().present)
                QVERIFY2(there.read().problems.isEmpty(), qPrintable(copy + u'\n' + there.read().problems.join(u'\n')));
            // Nothing of ours took a number of the card's.
            for (const MHLHistory::Generation &g : there.generations())
                QVERIFY2(generations.contains(g.name), qPrintable(copy + u' ' + g.name));
        }

        // The disk freed, or the card's file as its history records it again.
        if (fault == QLatin1String("blocked"))
            QVERIFY(QDir(blocker).removeRecursively());
        else
            card.addFile(rewritten, original);
        request.skip = first.files;
        const OffloadOutcome again = OffloadEngine().run(request);
        QVERIFY2(again.errors.isEmpty(), qPrintable(again.errors.join(QLatin1Char('\n'))));
        QList<int> every;
        for (int k = 0; k < disks; ++k)
            every.append(k);
        for (const OffloadedFile &f : again.files)
            QVERIFY2(f.verifiedDestinations == every, qPrintable(f.relativePath));
        for (const QString &copy : std::as_const(request.destinations)) {
            // The card's generations at their own path, ours sealed after them.
            for (const QString &g : generations)
                QCOMPARE(CardTree(copy).read(history + g), card.read(history + g));
            if (folder.isEmpty())
                QCOMPARE(MHLHistory(copy).generations().size(), generations.size() + 1);
            const BothVerdicts both = verifyBoth(copy);
            QVERIFY2(both.toolExit == 0, qPrintable(copy + u'\n' + both.tool.text));
            QVERIFY2(both.ours.clean(), qPrintable(both.ours.errors.join(u';')));
        }
    }

    // A card sealed at its root whose clip was renamed or deleted before its
    // first copy: the card's history, which goes on as the destination's,
    // lists a name the card no longer has. A rename is recorded as one (the
    // bytes the history knew under the old name, now under the new one),
    // so that both readers take the copy for whole; a deletion leaves a name
    // no copy can hold, and the copy is not called secured.
    void aClipGoneFromACardSealedAtItsRoot_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("refusedFirst");
        QTest::addColumn<QString>("sealed"); // the card's folder that holds its history
        QTest::newRow("renamed") << "renamed" << false << "";
        QTest::newRow("renamed into another folder") << "moved" << false << "";
        QTest::newRow("renamed, relaunched after an attempt that ran out of room") << "renamed" << true << "";
        QTest::newRow("renamed, another clip of the same bytes kept") << "renamed, twin kept" << false << "";
        QTest::newRow("deleted") << "deleted" << false << "";
        // A history in a folder of the card is copied as it is, never
        // written to: a rename cannot be recorded there.
        QTest::newRow("renamed, the history in a folder of the card") << "renamed" << false << "PRIVATE";
    }

    void aClipGoneFromACardSealedAtItsRoot()
    {
        QFETCH(QString, change);
        QFETCH(bool, refusedFirst);
        QFETCH(QString, sealed);
        CardTree card, disk;
        const QString clip = QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4");
        card.addFile(clip, 70000, 1);
        card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002.MP4"), 30000, 2);
        if (change.endsWith(QLatin1String("twin kept")))
            card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0003.MP4"), card.read(clip));
        QVERIFY(sealByTool(sealed.isEmpty() ? card.root() : card.path(sealed)));
        const bool unrecordable = change == QLatin1String("deleted") || !sealed.isEmpty();
        QString renamedTo;
        if (change == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(card.path(clip)));
        } else {
            renamedTo = change == QLatin1String("moved") ? QStringLiteral("DCIM/C0001.MP4")
                                                         : QStringLiteral("PRIVATE/M4ROOT/CLIP/R14_C0001.MP4");
            QVERIFY(QDir().mkpath(QFileInfo(card.path(renamedTo)).path()));
            QVERIFY(QFile::rename(card.path(clip), card.path(renamedTo)));
        }

        OffloadRequest request;
        request.sourceRoot = card.root();
        request.writeMHL = true;
        request.destinations = {disk.addDir(QStringLiteral("D1/A001")), disk.addDir(QStringLiteral("D2/A001"))};
        if (refusedFirst) {
            const WriteLimit full(4096);
            const OffloadOutcome first = OffloadEngine().run(request);
            QVERIFY(!first.errors.isEmpty());
            request.skip = first.files;
        }
        const OffloadOutcome outcome = OffloadEngine().run(request);
        for (const QString &copy : std::as_const(request.destinations)) {
            const BothVerdicts both = verifyBoth(copy);
            QVERIFY2(disagreement(both).isEmpty(), qPrintable(copy + u'\n' + disagreement(both)));
            if (unrecordable) {
                // Neither reader takes that copy for whole, and the job says so.
                QCOMPARE(both.tool.missing, QStringList{clip});
                QVERIFY(std::any_of(outcome.errors.cbegin(), outcome.errors.cend(), [&](const QString &e) {
                    return e.startsWith(QStringLiteral("MHL de ") + copy) && e.contains(clip);
                }));
                continue;
            }
            QVERIFY2(both.toolExit == 0, qPrintable(copy + u'\n' + both.tool.text));
            QVERIFY2(both.ours.clean(), qPrintable(both.ours.errors.join(u';')));
            QCOMPARE(CardTree(copy).read(renamedTo), card.read(renamedTo));
        }
        if (!unrecordable)
            QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join(QLatin1Char('\n'))));
    }

    // A take-up after a clip left the card: the record keeps it where its
    // copies were proven, and copies of ours set aside earlier lie beside
    // it. A destination whose history no longer lists them (removed, as a
    // DIT cleaning a disk might) gets a new one that must still account for
    // every file of the card's folder, or no reader takes it for whole.
    void aTakeUpSealsWhatItsRecordKeepsOffTheCard_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("aside"); // what an earlier attempt left on D3, "" for nothing
        QTest::addColumn<bool>("historyRemoved");
        QTest::addColumn<bool>("copyDamaged"); // D3's copy of the gone clip no longer its recorded bytes
        QTest::newRow("deleted") << "deleted" << "" << true << false;
        QTest::newRow("renamed") << "renamed" << "" << true << false;
        QTest::newRow("renamed, an older copy set aside") << "renamed" << "C0001.MP4.ancienne" << true << false;
        QTest::newRow("deleted, a damaged copy set aside twice") << "deleted" << "C0001.MP4.endommagee-2" << true
                                                                 << false;
        QTest::newRow("deleted, histories kept") << "deleted" << "" << false << false;
        QTest::newRow("deleted, its copy damaged since") << "deleted" << "" << true << true;
    }

    void aTakeUpSealsWhatItsRecordKeepsOffTheCard()
    {
        QFETCH(QString, change);
        QFETCH(QString, aside);
        QFETCH(bool, historyRemoved);
        QFETCH(bool, copyDamaged);
        CardTree card, disk;
        const QString gone = QStringLiteral("CLIP/C0001.MP4");
        card.addFile(gone, 70000, 1);
        card.addFile(QStringLiteral("CLIP/C0002.MP4"), 30000, 2);
        OffloadRequest request;
        request.sourceRoot = card.root();
        request.writeMHL = true;
        for (int k = 1; k <= 3; ++k)
            request.destinations.append(disk.addDir(QStringLiteral("D%1/A001").arg(k)));
        const OffloadOutcome first = OffloadEngine().run(request);
        QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.join(QLatin1Char('\n'))));

        if (change == QLatin1String("deleted"))
            QVERIFY(QFile::remove(card.path(gone)));
        else
            QVERIFY(QFile::rename(card.path(gone), card.path(QStringLiteral("CLIP/R14_C0001.MP4"))));
        const QString d3 = request.destinations.at(2);
        CardTree third(d3);
        if (!aside.isEmpty()) {
            third.addFile(QStringLiteral("CLIP/C0001.MP4.ancienne"), 5000, 3);
            if (aside != QLatin1String("C0001.MP4.ancienne")) {
                third.addFile(QStringLiteral("CLIP/C0001.MP4.endommagee"), 5000, 4);
                third.addFile(QStringLiteral("CLIP/") + aside, 5000, 5);
            }
        }
        if (copyDamaged)
            third.addFile(gone, 70000, 6);
        if (historyRemoved)
            QVERIFY(QDir(d3 + QStringLiteral("/ascmhl")).removeRecursively());

        request.skip = first.files;
        request.takesUpCard = true;
        const OffloadOutcome outcome = OffloadEngine().run(request);
        if (copyDamaged) {
            // Never listed with bytes that are not the ones its record proved.
            QVERIFY(std::any_of(outcome.errors.cbegin(), outcome.errors.cend(), [&](const QString &e) {
                return e.startsWith(QStringLiteral("MHL de ") + d3) && e.contains(gone);
            }));
            QCOMPARE(verifyBoth(d3).tool.added, QStringList{gone});
            return;
        }
        QVERIFY2(outcome.errors.isEmpty(), qPrintable(outcome.errors.join(QLatin1Char('\n'))));
        for (const QString &copy : std::as_const(request.destinations)) {
            const BothVerdicts both = verifyBoth(copy);
            QVERIFY2(both.toolExit == 0, qPrintable(copy + u'\n' + both.tool.text));
            QVERIFY2(both.ours.clean() && both.ours.extra.isEmpty(),
                     qPrintable(copy + u'\n' + both.ours.errors.join(u';') + u';' + both.ours.extra.join(u';')));
        }
        // The clip the card lost is still at its name on every disk.
        QCOMPARE(CardTree(d3).read(gone), CardTree(request.destinations.at(0)).read(gone));
    }

    // What the engine seals where the card is not plain: the tool and the
    // verifier agree on the destination, and each says the history is whole.
    void theToolReadsWhatTheEngineSealsFromOddCards_data()
    {
        QTest::addColumn<QString>("card");
        QTest::newRow("a folder sealed by another tool") << "nested";
        QTest::newRow("a child sealed alone, its day sealed after") << "unreferenced";
        QTest::newRow("names with spaces, tab, carriage return") << "names";
        QTest::newRow("a name with a control character") << "control";
        QTest::newRow("the same card sealed twice") << "twice";
        QTest::newRow("a card sealed at its root with empty folders") << "folders";
        QTest::newRow("a rename the tool recorded") << "renamed";
        QTest::newRow("a card sealed at its root, into a folder already sealed") << "into sealed";
        QTest::newRow("a card whose history lost its chain") << "broken chain";
        QTest::newRow("a card whose manifest was edited") << "edited manifest";
        QTest::newRow("a card holding its history, transferred twice") << "second transfer";
        QTest::newRow("a first sealing refused, a child history elsewhere") << "refused";
    }

    void theToolReadsWhatTheEngineSealsFromOddCards()
    {
        QFETCH(QString, card);
        CardTree source, disk;
        QString root = disk.addDir(QStringLiteral("Jour"));
        QStringList expectedErrors;
        if (card == QLatin1String("nested")) {
            // The card's PRIVATE folder was sealed by the tool; a file was
            // added to it since.
            source.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 40000, 1);
            source.addFile(QStringLiteral("DCIM/100/IMG_0001.JPG"), 900, 2);
            const auto created = tool({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("md5"),
                                       source.path(QStringLiteral("PRIVATE"))});
            QVERIFY2(created.exitCode == 0, created.err.constData());
            source.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002.MP4"), 30000, 3);
        } else if (card == QLatin1String("unreferenced")) {
            // A001 sealed into Jour/A001 first, then a second card into Jour.
            CardTree first;
            disk.addDir(QStringLiteral("Jour/A001"));
            first.addFile(QStringLiteral("CLIP/C0001.MP4"), 20000, 4);
            first.addFile(QStringLiteral("CLIP/C0002.MP4"), 10000, 5);
            const OffloadOutcome out = offload(first.root(), disk.path(QStringLiteral("Jour/A001")));
            QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
            source.addFile(QStringLiteral("A002/CLIP/C0001.MP4"), 15000, 6);
        } else if (card == QLatin1String("names")) {
            for (const QString &name : {QStringLiteral(" leading.txt"), QStringLiteral("trailing.txt "),
                                        QStringLiteral("tab\tin.txt"), QStringLiteral("cr\rin.txt")})
                source.addFile(name, 100, 7);
        } else if (card == QLatin1String("control")) {
            // The tool cannot seal such a name either.
            source.addFile(QStringLiteral("CLIP/C0001.MP4"), 20000, 8);
            source.addFile(QStringLiteral("CLIP/bad\u0001name.MP4"), 100, 9);
            CardTree probe;
            probe.addFile(QStringLiteral("bad\u0001name.MP4"), 100, 9);
            const auto refused = tool({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64"), probe.root()});
            QVERIFY2(refused.exitCode != 0, refused.out.constData());
            expectedErrors << QStringLiteral("Nom invalide (caractère de contrôle U+0001), non copié : CLIP/bad\uFFFDname.MP4");
        } else if (card == QLatin1String("twice")) {
            source.addFile(QStringLiteral("CLIP/C0001.MP4"), 20000, 10);
            const OffloadOutcome out = offload(source.root(), root);
            QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
            source.addFile(QStringLiteral("CLIP/C0002.MP4"), 10000, 11);
        } else if (card == QLatin1String("folders")) {
            // The tool records the card's folders: one left out of a copy is
            // a missing item for it.
            source.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 20000, 13);
            source.addDir(QStringLiteral("PRIVATE/SUB/empty"));
            source.addDir(QStringLiteral("DCIM"));
            QVERIFY(sealByTool(source.root()));
        } else if (card == QLatin1String("renamed")) {
            source.addFile(QStringLiteral("A/one.bin"), 3000, 14);
            source.addFile(QStringLiteral("A/two.bin"), 4000, 15);
            QVERIFY(sealByTool(source.root()));
            QVERIFY(QFile::rename(source.path(QStringLiteral("A/two.bin")), source.path(QStringLiteral("A/two_renamed.bin"))));
            QVERIFY(sealByTool(source.root(), {QStringLiteral("-dr")}));
            QVERIFY(source.read(QStringLiteral("ascmhl/") + QDir(source.path(QStringLiteral("ascmhl")))
                                    .entryList({QStringLiteral("0002_*.mhl")}).value(0))
                        .contains("<previousPath>A/two.bin</previousPath>"));
            // The card itself, as the tool left it.
            const BothVerdicts card = verifyBoth(source.root());
            const QString why = disagreement(card);
            QVERIFY2(why.isEmpty(), qPrintable(why));
            QCOMPARE(card.ours.missing, QStringList{});
        } else if (card == QLatin1String("into sealed") || card == QLatin1String("broken chain")
                   || card == QLatin1String("edited manifest")) {
            // Another card first, sealed into the same folder.
            CardTree first;
            first.addFile(QStringLiteral("A001/CLIP/C0001.MP4"), 20000, 16);
            const OffloadOutcome out = offload(first.root(), root);
            QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
            source.addFile(QStringLiteral("A002/CLIP/C0001.MP4"), 15000, 17);
            source.addFile(QStringLiteral("A002/CLIP/C0002.MP4"), 5000, 18);
            QVERIFY(sealByTool(source.root()));
            if (card == QLatin1String("broken chain")) {
                QVERIFY(QFile::remove(source.path(QStringLiteral("ascmhl/ascmhl_chain.xml"))));
                expectedErrors << QStringLiteral("ascmhl : historique ASC MHL de la carte endommagé (Chaîne absente : "
                                                 "ascmhl/ascmhl_chain.xml (les manifestes ne peuvent être contrôlés))"
                                                 " — il n'est pas copié ; le reste de la carte est copié et scellé.");
            } else if (card == QLatin1String("edited manifest")) {
                const QString name = QStringLiteral("ascmhl/")
                                     + QDir(source.path(QStringLiteral("ascmhl"))).entryList({QStringLiteral("0001_*.mhl")}).value(0);
                QByteArray bytes = source.read(name);
                bytes.replace("<hashes>", "<hashes> ");
                source.addFile(name, bytes);
                expectedErrors << QStringLiteral("ascmhl : historique ASC MHL de la carte endommagé (Manifeste modifié : ")
                                      + name
                                      + QStringLiteral(" (son identifiant C4 n’est plus celui que la chaîne a enregistré))"
                                                       " — il n'est pas copié ; le reste de la carte est copié et scellé.");
            }
        } else if (card == QLatin1String("second transfer")) {
            source.addFile(QStringLiteral("CLIP/C0001.MP4"), 20000, 19);
            QVERIFY(sealByTool(source.root()));
            const OffloadOutcome out = offload(source.root(), root);
            QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        } else if (card == QLatin1String("refused")) {
            // A child history written earlier into a folder of the day, its
            // manifest changed by hand since: content of its folder, which
            // no sealing at the day's root reads as its own or refuses on.
            CardTree first;
            first.addFile(QStringLiteral("CLIP/C0001.MP4"), 20000, 20);
            disk.addDir(QStringLiteral("Jour/A001"));
            QVERIFY(offload(first.root(), disk.path(QStringLiteral("Jour/A001"))).errors.isEmpty());
            const QString child = QStringLiteral("Jour/A001/ascmhl/")
                                  + QDir(disk.path(QStringLiteral("Jour/A001/ascmhl"))).entryList({QStringLiteral("0001_*.mhl")}).value(0);
            QByteArray bytes = disk.read(child);
            bytes.replace("<hashes>", "<hashes> ");
            disk.addFile(child, bytes);
            source.addFile(QStringLiteral("A002/CLIP/C0002.MP4"), 15000, 21);
            // The disk refuses the first sealing of the day's root (nothing
            // may be written past a few bytes): no history folder is left
            // there, which other tools would refuse as a history without
            // its chain.
            {
                const WriteLimit refused(16);
                try {
                    ASCMHL::writeGeneration(root, {{QStringLiteral("A002/CLIP/C0002.MP4"), 15000, std::nullopt,
                                                    QStringLiteral("0123456789abcdef")}},
                                            HashAlgorithm::xxh64, MHLCreator{}, {}, QDateTime::currentDateTimeUtc());
                    QFAIL("sealed although the disk refused every write");
                } catch (const std::exception &) {
                }
            }
            QVERIFY2(!QFileInfo::exists(root + QStringLiteral("/ascmhl")), "a history folder was left");
            const auto before = tool({QStringLiteral("diff"), root});
            QVERIFY2(!QByteArray(before.out + before.err).contains("Missing ASC MHL chain"),
                     QByteArray(before.out + before.err).constData());
            // Where the disk takes it, the same card is sealed at the root;
            // the child history is left byte for byte as it was, and both
            // readers flag it, not the root's.
            const OffloadOutcome out = offload(source.root(), root);
            QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
            QCOMPARE(out.mhlFiles.size(), 1);
            QVERIFY(QFileInfo::exists(root + QStringLiteral("/ascmhl/ascmhl_chain.xml")));
            QCOMPARE(disk.read(child), bytes);
            const MHLCheckResult ours = MHLVerifier::verify(root, 1 << 16);
            QVERIFY2(ours.errors.size() == 1 && ours.errors.first().startsWith(QStringLiteral("Manifeste modifié : A001/ascmhl/")),
                     qPrintable(ours.errors.join(QLatin1Char('\n'))));
            const auto diff = tool({QStringLiteral("diff"), root});
            QVERIFY2(diff.exitCode != 0 && !QByteArray(diff.out + diff.err).contains("Missing ASC MHL chain"),
                     QByteArray(diff.out + diff.err).constData());
            return;
        }
        const OffloadOutcome out = offload(source.root(), root);
        QCOMPARE(out.errors, expectedErrors);
        QCOMPARE(out.mhlFiles.size(), 1);
        // No history file is kept under a conflict name, and none is said to be.
        QVERIFY2(out.warnings.isEmpty(), qPrintable(out.warnings.join(QLatin1Char('\n'))));
        const QStringList kept = QDir(root + QStringLiteral("/ascmhl")).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(!kept.join(u' ').contains(QStringLiteral("_VN")), qPrintable(kept.join(u' ')));

        const BothVerdicts both = verifyBoth(root);
        const QString why = disagreement(both);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY2(both.ours.clean(), qPrintable(both.ours.errors.join(QLatin1Char('\n'))));
        // The card's own history is copied as it is: a file it does not
        // list is new to both readers, on the copy as on the card.
        const QStringList unlisted = card == QLatin1String("nested")
                                         ? QStringList{QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002.MP4")}
                                         : QStringList{};
        QCOMPARE(both.ours.extra, unlisted);
        QCOMPARE(both.ours.ok + int(unlisted.size()), int(filesUnder(root).size()));
        const auto diff = tool({QStringLiteral("diff"), root});
        QVERIFY2(diff.exitCode == (unlisted.isEmpty() ? 0 : 21), QByteArray(diff.out + diff.err).constData());
        const auto info = tool({QStringLiteral("info"), QStringLiteral("-v"), root});
        QVERIFY2(info.exitCode == 0, info.err.constData());

        if (card == QLatin1String("folders")) {
            // Every folder of the card, dated as on the card.
            for (const QString &folder : {QStringLiteral("PRIVATE/SUB/empty"), QStringLiteral("DCIM"),
                                          QStringLiteral("PRIVATE/SUB"), QStringLiteral("PRIVATE/M4ROOT/CLIP")}) {
                QVERIFY2(QFileInfo(root + QLatin1Char('/') + folder).isDir(), qPrintable(folder));
                QCOMPARE(QFileInfo(root + QLatin1Char('/') + folder).lastModified(),
                         QFileInfo(source.path(folder)).lastModified());
            }
        } else if (card == QLatin1String("into sealed")) {
            // The card's own history is kept beside the folder's, under names
            // no reader takes for a history, and its files count.
            for (const QString &name : QDir(source.path(QStringLiteral("ascmhl"))).entryList(QDir::Files)) {
                QCOMPARE(disk.read(QStringLiteral("Jour/ascmhl/") + name + QStringLiteral(".carte")),
                         source.read(QStringLiteral("ascmhl/") + name));
                const auto record = std::find_if(out.files.cbegin(), out.files.cend(), [&](const OffloadedFile &f) {
                    return f.relativePath == QStringLiteral("ascmhl/") + name;
                });
                QVERIFY(record != out.files.cend());
                QVERIFY(record->verifiedDestinations.contains(0));
                QCOMPARE(record->pathOn(0), QStringLiteral("ascmhl/") + name + QStringLiteral(".carte"));
            }
        } else if (card == QLatin1String("broken chain") || card == QLatin1String("edited manifest")) {
            // The card's history is named, not copied; its other files are.
            int unproven = 0;
            for (const OffloadedFile &f : out.files) {
                if (f.relativePath.startsWith(QLatin1String("ascmhl/"))) {
                    ++unproven;
                    QCOMPARE(f.status, FileStatus::failed);
                    QVERIFY2(f.note && f.note->startsWith(QStringLiteral("historique ASC MHL de la carte endommagé")),
                             qPrintable(f.note.value_or(QString())));
                } else {
                    QVERIFY2(f.status == FileStatus::verified, qPrintable(f.relativePath));
                }
            }
            QVERIFY(unproven >= 1);
        }

        if (card == QLatin1String("nested") || card == QLatin1String("unreferenced")) {
            const QString child = card == QLatin1String("nested") ? QStringLiteral("PRIVATE") : QStringLiteral("A001");
            QVERIFY2(QString::fromUtf8(info.out).contains(QStringLiteral("Child History at ") + root + QLatin1Char('/') + child),
                     info.out.constData());
            // The tool adds a generation to the child history: both still
            // find the destination whole, its chain file no content.
            disk.addFile(QStringLiteral("Jour/") + child + QStringLiteral("/ajout.txt"), 10, 12);
            const auto more = tool({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64"),
                                    root + QLatin1Char('/') + child});
            QVERIFY2(more.exitCode == 0, more.err.constData());
            const BothVerdicts after = verifyBoth(root);
            const QString whyAfter = disagreement(after);
            QVERIFY2(whyAfter.isEmpty(), qPrintable(whyAfter));
            QVERIFY(after.ours.clean());
        }
    }

    // Histories the tool wrote, then changed by hand or left without their
    // chain: the tool refuses them, and the verifier names what changed.
    void aBrokenHistoryIsRefusedByBoth_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("toolExit");
        QTest::addColumn<QString>("said"); // the start of one of the verifier's errors
        QTest::newRow("chain gone") << "unchain" << 32 << "Chaîne absente : ascmhl/ascmhl_chain.xml";
        QTest::newRow("a checksum changed by hand") << "edit" << 31 << "Manifeste modifié : ascmhl/0001_";
        QTest::newRow("manifest gone") << "remove" << 33 << "Manifeste manquant : ascmhl/0001_";
        QTest::newRow("a child's manifest changed by hand") << "child" << 31 << "Manifeste modifié : A001/ascmhl/0001_";
    }

    void aBrokenHistoryIsRefusedByBoth()
    {
        QFETCH(QString, damage);
        QFETCH(int, toolExit);
        QFETCH(QString, said);
        CardTree folder;
        folder.addFile(QStringLiteral("A001/Clips/C1.mov"), 5000, 1);
        folder.addFile(QStringLiteral("Sidecar.txt"), 50, 2);
        if (damage == QLatin1String("child")) {
            const auto child = tool({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64"),
                                     folder.path(QStringLiteral("A001"))});
            QVERIFY2(child.exitCode == 0, child.err.constData());
        }
        const auto created = tool({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64"), folder.root()});
        QVERIFY2(created.exitCode == 0, created.err.constData());
        const QString history = damage == QLatin1String("child") ? QStringLiteral("A001/ascmhl") : QStringLiteral("ascmhl");
        const QString first = history + QLatin1Char('/')
                              + QDir(folder.path(history)).entryList({QStringLiteral("0001_*.mhl")}).value(0);
        if (damage == QLatin1String("unchain")) {
            QVERIFY(QFile::remove(folder.path(QStringLiteral("ascmhl/ascmhl_chain.xml"))));
        } else if (damage == QLatin1String("remove")) {
            QVERIFY(QFile::remove(folder.path(first)));
        } else {
            static const QRegularExpression value(QStringLiteral(">([0-9a-f]{16})</xxh64>"));
            QByteArray bytes = folder.read(first);
            const QString old = value.match(QString::fromUtf8(bytes)).captured(1);
            QVERIFY(!old.isEmpty());
            bytes.replace(old.toUtf8(), QByteArray(16, '0'));
            folder.addFile(first, bytes);
        }
        const auto diff = tool({QStringLiteral("diff"), folder.root()});
        QVERIFY2(diff.exitCode == toolExit, QByteArray(diff.out + diff.err).constData());

        const MHLCheckResult r = MHLVerifier::verify(folder.root(), 1 << 16);
        QVERIFY(!r.clean());
        QVERIFY2(std::any_of(r.errors.cbegin(), r.errors.cend(), [&](const QString &e) { return e.startsWith(said); }),
                 qPrintable(r.errors.join(QLatin1Char('\n'))));

        // Sealing over it is refused too, naming the same manifest; the tool
        // still refuses the history afterwards.
        const QString sealed = damage == QLatin1String("child") ? QStringLiteral("A001/Clips/C1.mov")
                                                                : QStringLiteral("Sidecar.txt");
        // A history in a folder below is not the writer's (it is content of
        // the folder it was copied with): the root is sealed, and lists
        // nothing that history holds.
        try {
            ASCMHL::writeGeneration(folder.root(), {{sealed, 50, std::nullopt, QStringLiteral("00")}},
                                    HashAlgorithm::xxh64, MHLCreator{}, {}, QDateTime::currentDateTimeUtc());
            QVERIFY2(damage == QLatin1String("child"), "sealed over a broken history");
        } catch (const EngineError &e) {
            QVERIFY(damage != QLatin1String("child"));
            QVERIFY2(e.message().contains(said), qPrintable(e.message()));
        }
        QCOMPARE(tool({QStringLiteral("diff"), folder.root()}).exitCode, toolExit);
    }

    // A history the tool wrote with ignore patterns: what they cover is no
    // new file for either, anything else is.
    void ignorePatternsReadAlike()
    {
        CardTree folder;
        folder.addFile(QStringLiteral("Clips/A.mov"), 700, 1);
        folder.addFile(QStringLiteral("Clips/A.XML"), 70, 2);
        folder.addFile(QStringLiteral("DCIM/100/a.jpg"), 70, 3);
        const auto created = tool({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64"),
                                   QStringLiteral("-i"), QStringLiteral("*.XML"), QStringLiteral("-i"),
                                   QStringLiteral("DCIM"), folder.root()});
        QVERIFY2(created.exitCode == 0, created.err.constData());
        folder.addFile(QStringLiteral("DCIM/101/b.jpg"), 7, 4);
        folder.addFile(QStringLiteral("Clips/sub/B.XML"), 7, 5);
        folder.addFile(QStringLiteral("Clips/B.mov"), 7, 6);
        const BothVerdicts both = verifyBoth(folder.root());
        const QString why = disagreement(both);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QCOMPARE(both.ours.extra, QStringList{"Clips/B.mov"});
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
        QTest::newRow("xxh128") << "xxh128" << "XXH128";
        QTest::newRow("xxh3") << "xxh3" << "XXH3";
        QTest::newRow("c4") << "c4" << "C4";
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
