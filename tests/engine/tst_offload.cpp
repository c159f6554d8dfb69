#include "AscMhlTool.h"
#include "HandHistory.h"
#include "OffloadTestSupport.h"
#include "TestEnvironment.h"
#include "TestMain.h"

#include "engine/ASCMHL.h"
#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "engine/MHLParser.h"
#include "engine/MHLVerifier.h"
#include "engine/OffloadEngine.h"
#include "engine/ProgressBox.h"
#include "engine/Renamer.h"
#include "model/Poste.h"
#include "platform/DiskSpace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ravesk;
using namespace ravesk::test;

Q_DECLARE_METATYPE(ravesk::HashAlgorithm)
Q_DECLARE_METATYPE(ravesk::VerifyMode)
Q_DECLARE_METATYPE(ravesk::ConflictPolicy)
Q_DECLARE_METATYPE(ravesk::FileStatus)

namespace {

QString toolDigest(HashAlgorithm a, const QString &path)
{
    const QString tool = a == HashAlgorithm::xxh64 ? QStringLiteral("xxhsum")
        : a == HashAlgorithm::md5                   ? QStringLiteral("md5sum")
                                                    : QStringLiteral("sha1sum");
    QStringList args;
    if (a == HashAlgorithm::xxh64)
        args << QStringLiteral("-H64");
    const ToolResult r = runTool(tool, args << path);
    return QString::fromLatin1(r.out.left(r.out.indexOf(' ')));
}

// The camera's own history of a folder of the card, vouching for `clips`
// (paths inside that folder).
void sealFolderOfCard(const CardTree &card, const QString &folder, const QStringList &clips)
{
    QList<ASCMHL::Entry> own;
    for (const QString &clip : clips) {
        const QString path = card.path(folder + QLatin1Char('/') + clip);
        own.append({clip, QFileInfo(path).size(), std::nullopt, toolDigest(HashAlgorithm::xxh64, path)});
    }
    ASCMHL::writeGeneration(card.path(folder), own, HashAlgorithm::xxh64, MHLCreator{}, {},
                            QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));
}

QList<OffloadPhase> phasesOf(const QList<OffloadProgress> &reports)
{
    QList<OffloadPhase> out;
    for (const OffloadProgress &p : reports)
        if (out.isEmpty() || out.last() != p.phase)
            out << p.phase;
    return out;
}

} // namespace

class TestOffload : public QObject
{
    Q_OBJECT

    // Another card refused whole: nothing recorded, one error, nothing of
    // the record withdrawn or moved aside, the disks' files as `before`.
    static void refusedWhole(const OffloadOutcome &out, const QStringList &disks, const QList<QStringList> &before)
    {
        QCOMPARE(out.files.size(), 0);
        QCOMPARE(out.errors.size(), 1);
        QVERIFY(out.changedOnCard.isEmpty());
        QVERIFY(out.movedAside.isEmpty());
        for (int k = 0; k < disks.size(); ++k)
            QCOMPARE(filesWithSizes(disks.at(k)), before.at(k));
    }

    // The card put in at `first`'s place, its clips in CLIP/ as `card` says:
    // "other sizes" (the same names, its own bytes, sizes and times), "other
    // names…", "same sizes and times" (other bytes only); else the first
    // card's clips as they are.
    static bool putInItsPlace(CardTree &second, const CardTree &first, const QStringList &names, const QString &card)
    {
        for (int i = 0; i < names.size(); ++i) {
            const QString path = QStringLiteral("CLIP/") + names.at(i);
            const QDateTime time = QFileInfo(first.path(path)).lastModified();
            if (card == QLatin1String("other sizes"))
                second.addFile(path, 5000 + i, quint32(40 + i));
            else if (card.startsWith(QLatin1String("other names")))
                second.addFile(QStringLiteral("CLIP/D010") + QString::number(i) + QStringLiteral(".MP4"), 5000 + i,
                               quint32(40 + i));
            else if (card == QLatin1String("same sizes and times"))
                second.addFile(path, QFileInfo(first.path(path)).size(), quint32(40 + i));
            else if (card.startsWith(QLatin1String("same sizes, other times")))
                second.addFile(path, QFileInfo(first.path(path)).size(), quint32(40 + i));
            else
                second.addFile(path, first.read(path));
            if (card.startsWith(QLatin1String("same sizes, other times"))) {
                if (!setModified(second.path(path), time.addSecs(60)))
                    return false;
                continue;
            }
            if ((card == QLatin1String("same sizes and times") || !card.startsWith(QLatin1String("other")))
                && !setModified(second.path(path), time))
                return false;
        }
        return true;
    }

private Q_SLOTS:
    // The main road: every file on every destination, byte for byte, each
    // record proven, nothing temporary left behind.
    void copiesEveryFileToEveryDestination_data()
    {
        QTest::addColumn<HashAlgorithm>("algorithm");
        QTest::addColumn<VerifyMode>("mode");
        QTest::addColumn<int>("destinations");
        QTest::addColumn<qint64>("bufferSize");
        QTest::newRow("xxh64 read-back x2") << HashAlgorithm::xxh64 << VerifyMode::readBack << 2 << qint64(65536);
        QTest::newRow("md5 read-back x3, odd blocks") << HashAlgorithm::md5 << VerifyMode::readBack << 3 << qint64(1000);
        QTest::newRow("sha1 source only x2") << HashAlgorithm::sha1 << VerifyMode::sourceOnly << 2 << qint64(4096);
        QTest::newRow("xxh64 one destination") << HashAlgorithm::xxh64 << VerifyMode::readBack << 1 << qint64(4096);
    }

    void copiesEveryFileToEveryDestination()
    {
        QFETCH(HashAlgorithm, algorithm);
        QFETCH(VerifyMode, mode);
        QFETCH(int, destinations);
        QFETCH(qint64, bufferSize);
        CardTree card, dests;
        const QMap<QString, qint64> files{{QStringLiteral("CLIP/A001C001.MOV"), 300000},
                                          {QStringLiteral("CLIP/A001C002.MOV"), 4096},
                                          {QStringLiteral("CLIP/empty.xml"), 0},
                                          {QStringLiteral("root.txt"), 33}};
        quint32 seed = 1;
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            card.addFile(it.key(), it.value(), seed++);
        QStringList targets;
        for (int k = 0; k < destinations; ++k)
            targets << dests.path(QStringLiteral("D%1/day").arg(k));

        OffloadRequest request = requestFor(card.root(), targets);
        request.algorithm = algorithm;
        request.verifyMode = mode;
        request.bufferSize = bufferSize;
        QList<OffloadProgress> reports;
        OffloadEngine engine;
        const OffloadOutcome out = engine.run(request, [&](const OffloadProgress &p) { reports << p; });

        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QCOMPARE(out.files.size(), files.size());
        QCOMPARE(out.totalBytes, 304129);
        QList<int> all;
        for (int k = 0; k < destinations; ++k)
            all << k;
        for (const OffloadedFile &f : out.files) {
            QCOMPARE(f.status, FileStatus::verified);
            QCOMPARE(f.verifiedDestinations, all);
            QCOMPARE(f.hash, toolDigest(algorithm, card.path(f.relativePath)));
            for (const QString &t : targets) {
                QCOMPARE(CardTree(t).read(f.relativePath), card.read(f.relativePath));
                QCOMPARE(QFileInfo(t + QLatin1Char('/') + f.relativePath).lastModified(),
                         QFileInfo(card.path(f.relativePath)).lastModified());
            }
        }
        QVERIFY(leftovers(dests.root()).isEmpty());
        const OffloadProgress last = reports.last();
        QCOMPARE(last.phase, OffloadPhase::done);
        QCOMPARE(last.doneFiles, files.size());
        QCOMPARE(last.fraction, 1.0);
        QCOMPARE(last.fileStates, QList<uint8_t>(files.size(), rawValue(TaskCode::done)));
        QCOMPARE(last.verifiedBytes,
                 QList<qint64>(destinations, mode == VerifyMode::readBack ? 304129 : 0));
        QCOMPARE(phasesOf(reports).contains(OffloadPhase::verifying), mode == VerifyMode::readBack);
    }

    void scanOrderIgnoreAndLinks()
    {
        CardTree card;
        for (const char *name : {"A10.mov", "A2.mov", "a1.mov", ".hidden.mov", ".DS_Store", "._A001.mov",
                                 ".Spotlight-V100/store.db", "CLIP/.A001.MOV.vnpart", "x.MOV"})
            card.addFile(QString::fromLatin1(name), 3, 1);
        QVERIFY(QFile::link(card.path(QStringLiteral("A2.mov")), card.path(QStringLiteral("lien.mov"))));
        QVERIFY(QFile::link(card.path(QStringLiteral("CLIP")), card.path(QStringLiteral("dossierlien"))));
        QVERIFY(QFile::link(card.path(QStringLiteral("A2.mov")), card.path(QStringLiteral("CLIP/lienclip.mov"))));
        QCOMPARE(::mkfifo(QFile::encodeName(card.path(QStringLiteral("CLIP/tube"))).constData(), 0600), 0);
        OffloadRequest request = requestFor(card.root(), {});
        request.ignore = Poste::ignorePatterns();
        request.ignore << QStringLiteral("*.mov"); // letter case counts: x.MOV stays
        request.ignore.removeLast();
        QStringList warnings, errors;
        QStringList names;
        for (const auto &e : OffloadEngine::scan(request, warnings, errors))
            names << e.relative;
        QCOMPARE(names, (QStringList{QStringLiteral(".hidden.mov"), QStringLiteral("a1.mov"),
                                     QStringLiteral("A2.mov"), QStringLiteral("A10.mov"),
                                     QStringLiteral("x.MOV")}));
        warnings.sort();
        // Both kinds of item left out are named by their path on the card.
        QCOMPARE(warnings, (QStringList{QStringLiteral("Lien symbolique ignoré : CLIP/lienclip.mov"),
                                        QStringLiteral("Lien symbolique ignoré : dossierlien"),
                                        QStringLiteral("Lien symbolique ignoré : lien.mov"),
                                        QStringLiteral("Élément spécial ignoré (ni fichier ni dossier) : CLIP/tube")}));
        QVERIFY(errors.isEmpty());
        QVERIFY(!OffloadEngine::matches(QStringLiteral("A.MOV"), {QStringLiteral("*.mov")}));
        QVERIFY(OffloadEngine::matches(QStringLiteral(".x.vnpart"), {QStringLiteral("*.vnpart")}));
        QVERIFY(!OffloadEngine::matches(QStringLiteral("x"), {}));
    }

    void renaming_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("roll");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        const QString p = QStringLiteral("CLIP/C0001.MP4");
        QTest::newRow("roll and index") << QStringLiteral("{bobine}_{index}") << QStringLiteral("A001") << p << 3 << QStringLiteral("CLIP/A001_003.MP4");
        QTest::newRow("slash and colon") << QStringLiteral("{bobine}:{camera}") << QStringLiteral("A/B") << p << 1 << QStringLiteral("CLIP/A-B-C.MP4");
        QTest::newRow("blank template") << QStringLiteral(" \t ") << QStringLiteral("A") << p << 1 << p;
        QTest::newRow("empty result") << QStringLiteral("{bobine}") << QString() << p << 1 << p;
        QTest::newRow("not media") << QStringLiteral("{bobine}") << QStringLiteral("A") << QStringLiteral("CLIP/C0001.XML") << 1 << QStringLiteral("CLIP/C0001.XML");
        QTest::newRow("tokens in turn") << QStringLiteral("{original}-{bobine}") << QStringLiteral("{camera}") << p << 1 << QStringLiteral("CLIP/C0001-C.MP4");
        QTest::newRow("date") << QStringLiteral("{date}_{index}") << QString() << QStringLiteral("x.mov") << 1000 << QStringLiteral("20270315_1000.mov");
    }

    void renaming()
    {
        QFETCH(QString, templ);
        QFETCH(QString, roll);
        QFETCH(QString, path);
        QFETCH(int, index);
        QFETCH(QString, expected);
        const QDateTime date(QDate(2027, 3, 15), QTime(23, 30), Qt::UTC); // 00:30 in Paris
        QCOMPARE(Renamer::destination(path, templ, roll, QStringLiteral("C"), index, date.addSecs(-3600 * 2)), expected);
    }

    // Two media files whose names coincide: the first in order takes it.
    void renamingCollisionsKeepTheOriginalName()
    {
        CardTree card, dest;
        card.addFile(QStringLiteral("A/C1.MP4"), 10, 1);
        card.addFile(QStringLiteral("A/C2.MP4"), 11, 2);
        card.addFile(QStringLiteral("A/C1.XML"), 12, 3);
        OffloadRequest request = requestFor(card.root(), {dest.path(QStringLiteral("d"))});
        request.renameTemplate = QStringLiteral("{bobine}");
        request.roll = QStringLiteral("R1");
        OffloadEngine engine;
        const OffloadOutcome out = engine.run(request);
        QVERIFY(out.errors.isEmpty());
        QStringList got;
        for (const auto &f : out.files)
            got << f.relativePath + QLatin1Char('<') + f.sourceRelativePath.value_or(QString());
        QCOMPARE(got, (QStringList{QStringLiteral("A/R1.MP4<A/C1.MP4"), QStringLiteral("A/C1.XML<"),
                                   QStringLiteral("A/C2.MP4<")}));
        QCOMPARE(dest.read(QStringLiteral("d/A/R1.MP4")), card.read(QStringLiteral("A/C1.MP4")));
    }

    void relativeComparesWholeComponents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("expected"); // "<none>" for absent
        QTest::newRow("under") << "/Volumes/A/B/x" << "/Volumes/A" << "B/x";
        QTest::newRow("sibling sharing a prefix") << "/Volumes/AB/x" << "/Volumes/A" << "<none>";
        QTest::newRow("the root itself") << "/Volumes/A" << "/Volumes/A/" << "";
        QTest::newRow("root with trailing slash") << "/Volumes/A/x" << "/Volumes/A/" << "x";
        QTest::newRow("dots cleaned") << "/Volumes/A/./B/../x" << "/Volumes/A" << "x";
        QTest::newRow("filesystem root") << "/x/y" << "/" << "x/y";
        QTest::newRow("outside") << "/Volumes" << "/Volumes/A" << "<none>";
    }

    void relativeComparesWholeComponents()
    {
        QFETCH(QString, path);
        QFETCH(QString, root);
        QFETCH(QString, expected);
        QCOMPARE(OffloadEngine::relative(path, root).value_or(QStringLiteral("<none>")), expected);
    }

    void conflicts_data()
    {
        QTest::addColumn<ConflictPolicy>("policy");
        QTest::addColumn<QString>("occupant");  // at CLIP/A001.MOV on the second destination
        QTest::addColumn<bool>("vn2Taken");
        QTest::addColumn<FileStatus>("status");
        QTest::addColumn<QString>("placedName"); // on the second destination
        QTest::newRow("keepBoth identical") << ConflictPolicy::keepBoth << "identical" << false << FileStatus::alreadyPresent << "A001.MOV";
        QTest::newRow("keepBoth different") << ConflictPolicy::keepBoth << "different" << false << FileStatus::conflictKept << "A001_VN2.MOV";
        QTest::newRow("keepBoth different, _VN2 taken") << ConflictPolicy::keepBoth << "different" << true << FileStatus::conflictKept << "A001_VN3.MOV";
        QTest::newRow("keepBoth link to an identical file") << ConflictPolicy::keepBoth << "link" << false << FileStatus::conflictKept << "A001_VN2.MOV";
        QTest::newRow("keepBoth folder in the way") << ConflictPolicy::keepBoth << "folder" << false << FileStatus::conflictKept << "A001_VN2.MOV";
        QTest::newRow("fail identical") << ConflictPolicy::fail << "identical" << false << FileStatus::failed << "";
        QTest::newRow("fail different") << ConflictPolicy::fail << "different" << false << FileStatus::failed << "";
        QTest::newRow("fail dangling link") << ConflictPolicy::fail << "dangling" << false << FileStatus::failed << "";
    }

    void conflicts()
    {
        QFETCH(ConflictPolicy, policy);
        QFETCH(QString, occupant);
        QFETCH(bool, vn2Taken);
        QFETCH(FileStatus, status);
        QFETCH(QString, placedName);
        CardTree card, d1, d2, elsewhere;
        const QByteArray clip = patternBytes(20000, 4);
        card.addFile(QStringLiteral("CLIP/A001.MOV"), clip);
        const QString target = d2.path(QStringLiteral("CLIP/A001.MOV"));
        if (occupant == QLatin1String("identical"))
            d2.addFile(QStringLiteral("CLIP/A001.MOV"), clip);
        else if (occupant == QLatin1String("different"))
            d2.addFile(QStringLiteral("CLIP/A001.MOV"), QByteArray("other"));
        else if (occupant == QLatin1String("link") || occupant == QLatin1String("dangling")) {
            d2.addDir(QStringLiteral("CLIP"));
            const QString pointee = elsewhere.addFile(QStringLiteral("same.mov"), clip);
            QVERIFY(QFile::link(occupant == QLatin1String("link") ? pointee : elsewhere.path(QStringLiteral("none")), target));
        } else if (occupant == QLatin1String("folder"))
            d2.addDir(QStringLiteral("CLIP/A001.MOV"));
        if (vn2Taken)
            d2.addFile(QStringLiteral("CLIP/A001_VN2.MOV"), QByteArray("older conflict"));
        const QDateTime old = QFileInfo(target).lastModified();

        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.conflict = policy;
        OffloadEngine engine;
        const OffloadOutcome out = engine.run(request);
        QCOMPARE(out.files.size(), 1);
        const OffloadedFile f = out.files.first();
        QCOMPARE(f.status, status);
        QVERIFY(leftovers(d1.root()).isEmpty() && leftovers(d2.root()).isEmpty());
        if (status == FileStatus::failed) {
            QCOMPARE(out.errors, QStringList{QStringLiteral("CLIP/A001.MOV : Écriture impossible : ") + target
                                             + QStringLiteral(" existe déjà (politique : échec si un fichier existe)")});
            QVERIFY(!d1.exists(QStringLiteral("CLIP/A001.MOV")));
            QVERIFY(f.hash.isEmpty());
            return;
        }
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        // A copy stored beside what stands at the card's path counts there
        // for nothing: only the card's own path holds a copy.
        const bool beside = placedName != QLatin1String("A001.MOV");
        QCOMPARE(f.verifiedDestinations, beside ? QList<int>{0} : (QList<int>{0, 1}));
        if (beside)
            QCOMPARE(f.proofOn(1)->why, ProofWhy::differs);
        QCOMPARE(d1.read(QStringLiteral("CLIP/A001.MOV")), clip);
        QCOMPARE(d2.read(QStringLiteral("CLIP/") + placedName), clip);
        if (occupant == QLatin1String("identical")) {
            QVERIFY(QFileInfo(target).lastModified() != old || old == QFileInfo(card.path(QStringLiteral("CLIP/A001.MOV"))).lastModified());
            QCOMPARE(QFileInfo(target).lastModified(), QFileInfo(card.path(QStringLiteral("CLIP/A001.MOV"))).lastModified());
            QVERIFY(out.warnings.isEmpty());
        }
        if (occupant == QLatin1String("different"))
            QCOMPARE(d2.read(QStringLiteral("CLIP/A001.MOV")), QByteArray("other"));
        if (occupant == QLatin1String("link")) {
            QVERIFY(QFileInfo(target).isSymLink());
            QCOMPARE(elsewhere.read(QStringLiteral("same.mov")), clip);
        }
        if (status == FileStatus::conflictKept) {
            const QString note = QStringLiteral("un fichier différent portait déjà ce nom ; la copie est rangée sous ") + placedName;
            QCOMPARE(f.note, std::optional<QString>(note));
            QCOMPARE(out.warnings, QStringList{QStringLiteral("CLIP/A001.MOV : ") + note});
            // The record says where the copy lies on the second destination.
            QCOMPARE(f.pathOn(1), QStringLiteral("CLIP/") + placedName);
        }
        QCOMPARE(f.pathOn(0), QStringLiteral("CLIP/A001.MOV"));
        if (status != FileStatus::conflictKept)
            QVERIFY(f.storedPaths.isEmpty());
    }

    // A folder of the card that stands on a destination as a link (to the
    // same folder on the other destination, or to an empty one elsewhere) is
    // never written through: the copy would lie on whatever disk the link
    // leads to, and without read-back the copy-time checksum would count it
    // on this destination. Those files prove nothing there, in either mode;
    // the other files of the card are copied as usual.
    void aLinkInPlaceOfACardsFolderIsNotWrittenThrough_data()
    {
        QTest::addColumn<VerifyMode>("mode");
        QTest::addColumn<QString>("pointee");
        QTest::newRow("read-back, the other destination's folder") << VerifyMode::readBack << "other";
        QTest::newRow("source only, the other destination's folder") << VerifyMode::sourceOnly << "other";
        QTest::newRow("source only, an empty folder elsewhere") << VerifyMode::sourceOnly << "elsewhere";
    }

    void aLinkInPlaceOfACardsFolderIsNotWrittenThrough()
    {
        QFETCH(VerifyMode, mode);
        QFETCH(QString, pointee);
        CardTree card, d1, d2, elsewhere;
        card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 40000, 1);
        card.addFile(QStringLiteral("PRIVATE/M4ROOT/MEDIAPRO.XML"), 300, 2);
        card.addFile(QStringLiteral("DCIM/100MSDCF/DSC0001.JPG"), 5000, 3);
        const QString target = pointee == QLatin1String("other") ? d1.addDir(QStringLiteral("PRIVATE"))
                                                                 : elsewhere.addDir(QStringLiteral("PRIVATE"));
        QVERIFY(QFile::link(target, d2.path(QStringLiteral("PRIVATE"))));
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.verifyMode = mode;
        const OffloadOutcome out = OffloadEngine().run(request);
        QCOMPARE(out.files.size(), 3);
        for (const OffloadedFile &f : out.files) {
            if (f.relativePath.startsWith(QLatin1String("PRIVATE/"))) {
                QVERIFY2(!isSecured(f.status), qPrintable(f.relativePath));
                QVERIFY2(!f.verifiedDestinations.contains(1), qPrintable(f.relativePath));
            } else {
                QCOMPARE(f.status, FileStatus::verified);
                QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1}));
                QCOMPARE(d1.read(f.relativePath), card.read(f.relativePath));
                QCOMPARE(d2.read(f.relativePath), card.read(f.relativePath));
            }
        }
        // Said once for the folder, and for each file that could not go there.
        const QString said = d2.path(QStringLiteral("PRIVATE"))
                             + QStringLiteral(" : un lien symbolique tient la place de ce dossier de la carte ; rien n'est écrit à travers");
        QCOMPARE(out.errors, (QStringList{QStringLiteral("PRIVATE : dossier de la carte non créé sur ") + d2.root()
                                              + QStringLiteral(" — ") + said,
                                          QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4 : Écriture impossible : ") + said,
                                          QStringLiteral("PRIVATE/M4ROOT/MEDIAPRO.XML : Écriture impossible : ") + said}));
        // Nothing of the card was put where the link leads.
        QVERIFY(QDir(elsewhere.path(QStringLiteral("PRIVATE"))).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(leftovers(d1.root()).isEmpty() && leftovers(elsewhere.root()).isEmpty());
    }

    // The second destination's history folder is a link to the first's: its
    // generation is never written there through the link, where it would
    // go on from another folder's history. That destination is not sealed,
    // and says why; the first keeps its one generation.
    void aLinkInPlaceOfTheHistoryFolderIsNotWrittenThrough()
    {
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("CLIP/C0001.MP4"), 40000, 1);
        const QString history = d1.addDir(QStringLiteral("ascmhl"));
        QVERIFY(QFile::link(history, d2.path(QStringLiteral("ascmhl"))));
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.writeMHL = true;
        const OffloadOutcome out = OffloadEngine().run(request);
        QCOMPARE(out.files.size(), 1);
        QCOMPARE(out.files.first().verifiedDestinations, (QList<int>{0, 1}));
        QCOMPARE(out.errors, QStringList{QStringLiteral("MHL non écrit sur ") + d2.root() + QStringLiteral(" : ")
                                         + d2.path(QStringLiteral("ascmhl"))
                                         + QStringLiteral(" : un lien symbolique tient la place du dossier de "
                                                          "l'historique ; rien n'est écrit à travers")});
        QCOMPARE(QDir(history).entryList({QStringLiteral("*.mhl")}, QDir::Files).size(), 1);
        QCOMPARE(out.mhlFiles.size(), 1);
        QVERIFY(QFileInfo(d2.path(QStringLiteral("ascmhl"))).isSymLink());
    }

    // A failure on one destination fails the file as a whole: its temporary
    // files are removed everywhere and nothing of it is placed; the next
    // file is copied normally.
    void oneBadDestinationFailsTheFileEverywhere()
    {
        CardTree card, d1, d2, d3;
        card.addFile(QStringLiteral("A.MOV"), 50000, 1);
        card.addFile(QStringLiteral("B.MOV"), 500, 2);
        d2.addDir(QStringLiteral(".A.MOV.vnpart/blocker")); // a stale temporary that cannot be removed
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root(), d3.root()});
        OffloadEngine engine;
        const OffloadOutcome out = engine.run(request);
        QCOMPARE(out.files.size(), 2);
        QCOMPARE(out.files.at(0).status, FileStatus::failed);
        QVERIFY(out.files.at(0).note.has_value());
        QCOMPARE(out.files.at(1).status, FileStatus::verified);
        QCOMPARE(out.errors.size(), 1);
        QVERIFY(out.errors.first().startsWith(QStringLiteral("A.MOV : ")));
        for (CardTree *d : {&d1, &d3}) {
            QVERIFY(!d->exists(QStringLiteral("A.MOV")));
            QVERIFY(leftovers(d->root()).isEmpty());
            QCOMPARE(d->read(QStringLiteral("B.MOV")), card.read(QStringLiteral("B.MOV")));
        }
    }

    void staleTemporaryFileIsReplaced()
    {
        CardTree card, dest;
        card.addFile(QStringLiteral("CLIP/A.MOV"), 9000, 1);
        dest.addFile(QStringLiteral("CLIP/.A.MOV.vnpart"), QByteArray(100000, 'x'));
        OffloadEngine engine;
        const OffloadOutcome out = engine.run(requestFor(card.root(), {dest.root()}));
        QVERIFY(out.errors.isEmpty());
        QCOMPARE(dest.read(QStringLiteral("CLIP/A.MOV")), card.read(QStringLiteral("CLIP/A.MOV")));
        QVERIFY(leftovers(dest.root()).isEmpty());
    }

    // A file cut or grown after the inventory: its copies would hold other
    // bytes than the size the library and the manifest record. Alone or in
    // a batch, it fails and leaves nothing behind.
    void sizeChangedAfterTheInventory_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("changedTo");
        QTest::addColumn<qint64>("bufferSize");
        QTest::newRow("cut, alone") << qint64(300000) << qint64(120000) << qint64(64 * 1024);
        QTest::newRow("grown, alone") << qint64(300000) << qint64(450000) << qint64(64 * 1024);
        QTest::newRow("cut, in a batch") << qint64(30000) << qint64(100) << qint64(1 << 20);
        QTest::newRow("grown, in a batch") << qint64(30000) << qint64(90000) << qint64(1 << 20);
    }
    void sizeChangedAfterTheInventory()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, changedTo);
        QFETCH(qint64, bufferSize);
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("A.MOV"), size, 1);
        card.addFile(QStringLiteral("B.MOV"), size, 2);
        card.addFile(QStringLiteral("C.MOV"), size, 3);
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.bufferSize = bufferSize;
        request.writeMHL = true;
        bool changed = false;
        // The first report after the inventory comes before any copy.
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) {
            if (p.totalFiles > 0 && !changed) {
                changed = true;
                QFile f(card.path(QStringLiteral("B.MOV")));
                if (f.open(QIODevice::ReadWrite))
                    f.resize(changedTo);
            }
        });
        QVERIFY(changed);
        QCOMPARE(out.files.size(), 3);
        QCOMPARE(out.files.at(1).status, FileStatus::failed);
        QVERIFY2(out.files.at(1).note.value_or(QString()).startsWith(QStringLiteral("la taille du fichier a changé pendant la copie")),
                 qPrintable(out.files.at(1).note.value_or(QString())));
        QCOMPARE(out.errors.size(), 1);
        QVERIFY(out.errors.first().startsWith(QStringLiteral("B.MOV : la taille du fichier a changé pendant la copie")));
        QCOMPARE(out.files.at(0).status, FileStatus::verified);
        QCOMPARE(out.files.at(2).status, FileStatus::verified);
        QVERIFY(!out.allVerified());
        for (const CardTree *d : {&d1, &d2}) {
            QVERIFY(!QFileInfo::exists(d->path(QStringLiteral("B.MOV"))));
            QVERIFY(leftovers(d->root()).isEmpty());
        }
    }

    // Names of up to 255 bytes, the most a file system takes: the hidden
    // temporary of such a name is shortened, each name keeps a temporary of
    // its own, and a relaunch finds and replaces the one an interrupted run
    // left.
    void longestNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("248 bytes") << QString(244, QLatin1Char('a')) + QStringLiteral(".MOV");
        QTest::newRow("255 bytes") << QString(251, QLatin1Char('b')) + QStringLiteral(".MOV");
        QTest::newRow("255 bytes, accented") << QString(125, QChar(0xE9)) + QStringLiteral("x.MOV");
    }
    void longestNames()
    {
        QFETCH(QString, name);
        QVERIFY(name.toUtf8().size() >= 248 && name.toUtf8().size() <= 255);
        const QString sibling = name.left(name.size() - 5) + QStringLiteral("y.MOV");
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("CLIP/") + name, 200000, 1);
        card.addFile(QStringLiteral("CLIP/") + sibling, 200000, 2);
        const QString tmp = OffloadEngine::temporaryName(d1.root() + QStringLiteral("/CLIP/") + name);
        const QString tmpName = tmp.mid(tmp.lastIndexOf(QLatin1Char('/')) + 1);
        QVERIFY(tmpName.toUtf8().size() <= 255);
        QVERIFY(tmpName.startsWith(QLatin1Char('.')) && tmpName.endsWith(QStringLiteral(".vnpart")));
        QVERIFY(QString::fromUtf8(tmpName.toUtf8()) == tmpName); // whole characters
        QVERIFY(tmp != OffloadEngine::temporaryName(d1.root() + QStringLiteral("/CLIP/") + sibling));
        d1.addFile(QStringLiteral("CLIP/") + tmpName, QByteArray(70000, 'x')); // left by an interrupted run

        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.writeMHL = true;
        const OffloadOutcome out = OffloadEngine().run(request);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QVERIFY(out.allVerified());
        for (const CardTree *d : {&d1, &d2}) {
            QCOMPARE(d->read(QStringLiteral("CLIP/") + name), card.read(QStringLiteral("CLIP/") + name));
            QCOMPARE(d->read(QStringLiteral("CLIP/") + sibling), card.read(QStringLiteral("CLIP/") + sibling));
            QVERIFY(leftovers(d->root()).isEmpty());
        }
    }

    void readBackCatchesABadCopy_data()
    {
        QTest::addColumn<int>("files"); // several small files travel in a batch
        QTest::newRow("alone") << 1;
        QTest::newRow("in a batch") << 5;
    }

    // A copy spoiled after it was written is caught by the read-back on
    // that destination only, for that file only.
    void readBackCatchesABadCopy()
    {
        QFETCH(int, files);
        CardTree card, d1, d2;
        for (int i = 0; i < files; ++i)
            card.addFile(QStringLiteral("A%1.MOV").arg(i), 10000 + i, quint32(i + 1));
        const int spoiled = files / 2;
        const QString name = QStringLiteral("A%1.MOV").arg(spoiled);
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.writeMHL = true;
        const QString bad = d2.path(name);
        OffloadEngine engine;
        const OffloadOutcome out = engine.run(request, [&](const OffloadProgress &p) {
            if (p.phase == OffloadPhase::verifying) {
                QFile f(bad);
                if (f.open(QIODevice::ReadWrite)) {
                    f.seek(5000);
                    f.write("!");
                }
            }
        });
        QCOMPARE(out.files.size(), files);
        for (int i = 0; i < files; ++i) {
            QCOMPARE(out.files.at(i).status, i == spoiled ? FileStatus::mismatch : FileStatus::verified);
            QCOMPARE(out.files.at(i).verifiedDestinations, i == spoiled ? QList<int>{0} : (QList<int>{0, 1}));
        }
        const OffloadedFile f = out.files.at(spoiled);
        const QString copy = FileHasher::hash(bad, HashAlgorithm::xxh64, 4096);
        const QString note = bad + QStringLiteral(" : Copie corrompue : empreinte de la copie ") + copy
                             + QStringLiteral(" au lieu de ") + f.hash;
        QCOMPARE(f.note, std::optional<QString>(note));
        QCOMPARE(out.errors, QStringList{name + QStringLiteral(" : ") + note});
        // The good destination is sealed with every file, the other without
        // the bad copy.
        QCOMPARE(out.mhlFiles.size(), files > 1 ? 2 : 1);
        QVERIFY(out.mhlFiles.first().startsWith(d1.root()));
    }

    // The source re-read compares with the checksum taken while copying; it
    // runs beside the read-back of the copies.
    void sourceReReadCatchesAChangedCard()
    {
        CardTree card, dest;
        card.addFile(QStringLiteral("A.MOV"), 7000, 1);
        card.addFile(QStringLiteral("B.MOV"), 7000, 2);
        OffloadRequest request = requestFor(card.root(), {dest.root()});
        request.verifySource = true;
        OffloadEngine engine;
        QList<OffloadProgress> reports;
        const OffloadOutcome out = engine.run(request, [&](const OffloadProgress &p) {
            // The card changes once the copies are written, before they
            // are read back and the card read again.
            if (p.phase == OffloadPhase::verifying && reports.last().phase != OffloadPhase::verifying)
                card.addFile(QStringLiteral("B.MOV"), 7000, 99);
            reports << p;
        });
        QCOMPARE(out.files.size(), 2);
        QCOMPARE(out.files.at(0).sourceVerified, std::optional<bool>(true));
        QCOMPARE(out.files.at(1).sourceVerified, std::optional<bool>(false));
        // Listed again, the card holds another B.MOV: its copies count for nothing.
        QCOMPARE(out.files.at(1).status, FileStatus::mismatch);
        QCOMPARE(out.files.at(1).verifiedDestinations, QList<int>{});
        QCOMPARE(out.errors, QStringList{QStringLiteral("B.MOV : la source relue ne donne plus le même checksum (lecture instable ou carte modifiée).")});
        QCOMPARE(reports.last().phase, OffloadPhase::failed);
        QCOMPARE(reports.last().sourceVerifiedBytes, 14000);
    }

    // A relaunch trusts an earlier record only while its copies are still
    // where it says, regular files that read back with its checksum.
    void relaunchChecksItsSkipList_data()
    {
        QTest::addColumn<QString>("damage"); // done to the earlier copy of A.MOV on the second destination
        QTest::addColumn<FileStatus>("earlierStatus");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("copies intact") << "" << FileStatus::verified << true;
        QTest::newRow("copy removed") << "remove" << FileStatus::verified << false;
        QTest::newRow("copy truncated") << "truncate" << FileStatus::verified << false;
        QTest::newRow("copy overwritten, same size") << "overwrite" << FileStatus::verified << false;
        QTest::newRow("copy replaced by a link") << "link" << FileStatus::verified << false;
        QTest::newRow("earlier attempt failed") << "" << FileStatus::failed << false;
        QTest::newRow("earlier attempt mismatched") << "" << FileStatus::mismatch << false;
        // The card itself changed between the attempts: its copies hold
        // the old bytes, whatever they still prove of those.
        QTest::newRow("card file rewritten, same size, new time") << "card" << FileStatus::verified << false;
        QTest::newRow("card file rewritten, same size and time") << "card, time kept" << FileStatus::verified
                                                                 << false;
    }

    void relaunchChecksItsSkipList()
    {
        QFETCH(QString, damage);
        QFETCH(FileStatus, earlierStatus);
        QFETCH(bool, skipped);
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("A.MOV"), 12000, 1);
        card.addFile(QStringLiteral("B.MOV"), 100, 2);
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        const OffloadOutcome first = OffloadEngine().run(request);
        QVERIFY(first.errors.isEmpty());
        OffloadedFile earlier = first.files.first();
        earlier.status = earlierStatus;
        earlier.note = QStringLiteral("marque de la première tentative");
        const QString copy = d2.path(QStringLiteral("A.MOV"));
        if (damage == QLatin1String("remove"))
            QVERIFY(QFile::remove(copy));
        else if (damage == QLatin1String("truncate"))
            QVERIFY(QFile::resize(copy, 100));
        else if (damage == QLatin1String("overwrite")) {
            QFile f(copy);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(4096));
            QCOMPARE(f.write(QByteArray(4096, 'x')), 4096);
        }
        else if (damage == QLatin1String("link")) {
            const QString keep = d2.path(QStringLiteral("kept.mov"));
            QVERIFY(QFile::rename(copy, keep));
            QVERIFY(QFile::link(keep, copy));
            QFile::remove(keep);
            d2.addFile(QStringLiteral("kept.mov"), card.read(QStringLiteral("A.MOV")));
        } else if (damage.startsWith(QLatin1String("card"))) {
            const QString onCard = card.path(QStringLiteral("A.MOV"));
            const QDateTime before = QFileInfo(onCard).lastModified();
            QFile f(onCard);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(2000));
            QCOMPARE(f.write(QByteArray(5000, 'n')), 5000);
            QVERIFY(f.setFileTime(damage.endsWith(QLatin1String("kept")) ? before : before.addSecs(30),
                                  QFileDevice::FileModificationTime));
        }

        request.skip = {earlier};
        QList<OffloadProgress> reports;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) { reports << p; });
        QCOMPARE(out.files.size(), 2);
        // What the relaunch says it kept, and what it copied again because
        // the card changed (not because a copy did).
        QCOMPARE(out.skippedFiles, skipped ? 1 : 0);
        QCOMPARE(out.copiedAgainChanged, damage.startsWith(QLatin1String("card")) ? 1 : 0);
        if (skipped) {
            // The record stands, its copies read back again by this run.
            const OffloadedFile &kept = out.files.first();
            QCOMPARE(kept.note, earlier.note);
            QCOMPARE(kept.verifiedDestinations, (QList<int>{0, 1}));
            for (int k = 0; k < 2; ++k)
                QCOMPARE(kept.proofOn(k)->how, ProofHow::readBack);
            QCOMPARE(reports.last().fileStates.first(), rawValue(TaskCode::skipped));
        } else {
            QVERIFY(out.files.first().note != earlier.note);
            QVERIFY(isSecured(out.files.first().status));
            QCOMPARE(reports.last().fileStates.first(), rawValue(TaskCode::done));
            // A copy of ours that no longer holds the card goes aside, under
            // a name that says so, and the card's name gets the card's
            // bytes; a link standing in its place holds no bytes and goes
            // (what it pointed at stays), else the card could never be
            // ready on that disk.
            QCOMPARE(d2.read(QStringLiteral("A.MOV")), card.read(QStringLiteral("A.MOV")));
            QCOMPARE(out.files.first().verifiedDestinations, (QList<int>{0, 1}));
            if (damage == QLatin1String("link")) {
                QVERIFY(!QFileInfo(d2.path(QStringLiteral("A.MOV"))).isSymLink());
                QVERIFY(!d2.exists(QStringLiteral("A_VN2.MOV")));
                QCOMPARE(d2.read(QStringLiteral("kept.mov")), card.read(QStringLiteral("A.MOV")));
            }
            QCOMPARE(d1.read(QStringLiteral("A.MOV")), card.read(QStringLiteral("A.MOV")));
            QCOMPARE(out.files.first().hash, toolDigest(HashAlgorithm::xxh64, card.path(QStringLiteral("A.MOV"))));
            if (damage == QLatin1String("overwrite") || damage == QLatin1String("truncate"))
                QVERIFY(d2.exists(QStringLiteral("A.MOV.endommagee")));
            QVERIFY(!d2.exists(QStringLiteral("A.MOV.endommagee")) || damage == QLatin1String("overwrite")
                    || damage == QLatin1String("truncate"));
        }
    }

    // A take-up (a relaunch, a "Reprendre") reads the card in hand against
    // the card's record before anything else: another card at the card's
    // place (same names, other bytes) is refused whole, nothing copied,
    // moved aside or withdrawn; the card itself with a clip rewritten goes
    // on, the clip copied again.
    void takeUpReadsTheCardAgainstItsRecord_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("provenNothing");
        QTest::newRow("another card, same names, its own sizes and times") << "other sizes" << true << false;
        QTest::newRow("another card, other clip names") << "other names" << true << false;
        QTest::newRow("another card, same names, sizes and times") << "same sizes and times" << true << false;
        // Proofs withdrawn (a re-verification that could not vouch for the
        // copies): the checksums read from the card still tell it.
        QTest::newRow("another card, same names, sizes and times, nothing of it proven")
            << "same sizes and times" << true << true;
        // Its own history unreadable: what the engine notes of it is not
        // the record's.
        QTest::newRow("another card, other clip names, its history unreadable")
            << "other names, broken history" << true << false;
        // Its clips all of other times, so that only the files of its own
        // history, of the recorded sizes and times but unreadable as a
        // history, could tell it: those are read like any other.
        QTest::newRow("another card, same names and sizes, other times, its history unreadable at the recorded times")
            << "same sizes, other times, broken history kept in place" << true << false;
        QTest::newRow("the card, one clip rewritten with a new time") << "rewritten" << false << false;
        QTest::newRow("the card, one clip rewritten, time kept") << "rewritten, time kept" << false << false;
        QTest::newRow("the card, nothing of it proven") << "itself" << false << true;
    }

    void takeUpReadsTheCardAgainstItsRecord()
    {
        QFETCH(QString, card);
        QFETCH(bool, refused);
        QFETCH(bool, provenNothing);
        CardTree first, d1, d2;
        first.addFile(QStringLiteral("CLIP/C0001.MP4"), 12000, 1);
        first.addFile(QStringLiteral("CLIP/C0002.MP4"), 9000, 2);
        first.addFile(QStringLiteral("CLIP/C0003.MP4"), 7000, 3);
        const bool historyKept = card.endsWith(QLatin1String("kept in place"));
        QStringList historyFiles;
        if (historyKept) {
            sealFolderOfCard(first, QStringLiteral("CLIP"), {QStringLiteral("C0001.MP4"), QStringLiteral("C0003.MP4")});
            for (const QString &name : QDir(first.path(QStringLiteral("CLIP/ascmhl"))).entryList(QDir::Files))
                historyFiles.append(QStringLiteral("CLIP/ascmhl/") + name);
            QVERIFY(historyFiles.size() >= 2);
        }
        OffloadRequest request = requestFor(first.root(), {d1.root(), d2.root()});
        OffloadOutcome earlier = OffloadEngine().run(request);
        QVERIFY(earlier.errors.isEmpty());
        // The first attempt failed on C0002: secured nowhere.
        earlier.files[1].status = FileStatus::failed;
        earlier.files[1].hash.clear();
        QVERIFY(QFile::remove(d1.path(QStringLiteral("CLIP/C0002.MP4"))));
        QVERIFY(QFile::remove(d2.path(QStringLiteral("CLIP/C0002.MP4"))));
        if (provenNothing)
            for (OffloadedFile &f : earlier.files)
                f.status = FileStatus::failed;
        CardTree second;
        const QStringList names{"C0001.MP4", "C0002.MP4", "C0003.MP4"};
        QVERIFY(putInItsPlace(second, first, names, card));
        // The other card's history files where the card's were, of their
        // sizes and times, their bytes no history.
        for (const QString &path : std::as_const(historyFiles)) {
            second.addFile(path, QByteArray(QFileInfo(first.path(path)).size(), 'z'));
            QVERIFY(setModified(second.path(path), QFileInfo(first.path(path)).lastModified()));
        }
        if (card.endsWith(QLatin1String("broken history"))) {
            second.addFile(QStringLiteral("PRIVATE/ascmhl/0001_PRIVATE_2026-01-01_000000Z.mhl"), QByteArray(300, 'x'));
            second.addFile(QStringLiteral("PRIVATE/ascmhl/ascmhl_chain.xml"), QByteArray(100, 'y'));
        }
        if (card.startsWith(QLatin1String("rewritten"))) {
            const QString path = second.path(QStringLiteral("CLIP/C0001.MP4"));
            const QDateTime before = QFileInfo(path).lastModified();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(100));
            QCOMPARE(f.write(QByteArray(500, 'r')), 500);
            QVERIFY(f.setFileTime(card.endsWith(QLatin1String("kept")) ? before : before.addSecs(60),
                                  QFileDevice::FileModificationTime));
        }
        const QStringList before1 = filesWithSizes(d1.root()), before2 = filesWithSizes(d2.root());

        request.sourceRoot = second.root();
        request.skip = earlier.files;
        request.takesUpCard = true;
        const OffloadOutcome out = OffloadEngine().run(request);
        QCOMPARE(out.anotherCard, refused);
        if (refused) {
            refusedWhole(out, {d1.root(), d2.root()}, {before1, before2});
            return;
        }
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join('\n')));
        QCOMPARE(out.copiedAgainChanged, card.startsWith(QLatin1String("rewritten")) ? 1 : 0);
        for (const CardTree *d : {&d1, &d2})
            for (const QString &n : names)
                QCOMPARE(d->read(QStringLiteral("CLIP/") + n), second.read(QStringLiteral("CLIP/") + n));
    }

    // A take-up of a record that kept no file of its own (a stop before any
    // was recorded, a refusal before the copy) reads the card in hand
    // against what the card left in its folders: the folder's own history,
    // the card's history copied there, another record of the card in them.
    // Another card (same names, other bytes; other names) is refused whole,
    // nothing copied, moved aside or withdrawn; the card itself, even with a
    // clip rewritten since, goes on.
    void takeUpOfNoFileReadsTheCardAgainstItsFolders_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("refused");
        for (const char *left : {"sealed", "card's history", "another record"}) {
            const QString l = QString::fromLatin1(left);
            QTest::newRow(qPrintable(l + ": another card, same names")) << l << "other sizes" << true;
            QTest::newRow(qPrintable(l + ": another card, same names, sizes and times"))
                << l << "same sizes and times" << true;
            QTest::newRow(qPrintable(l + ": the card")) << l << "itself" << false;
            QTest::newRow(qPrintable(l + ": the card, one clip rewritten")) << l << "rewritten" << false;
        }
        QTest::newRow("sealed: another card, other names") << "sealed" << "other names" << true;
        // Nothing there tells: a record of no file is contradicted by nothing.
        QTest::newRow("nothing left: another card, same names") << "nothing" << "other sizes" << false;
    }

    void takeUpOfNoFileReadsTheCardAgainstItsFolders()
    {
        QFETCH(QString, left);
        QFETCH(QString, card);
        QFETCH(bool, refused);
        const QStringList names{"C0001.MP4", "C0002.MP4", "C0003.MP4"};
        const QString historyName = QStringLiteral("CLIP/ascmhl/0001_CLIP_2026-01-01_000000Z.mhl");
        // The first card; where the case is its history, with a history of
        // its own in its clips' folder (which then holds their checksums).
        CardTree first, d1, d2;
        QList<test::HandListed> listed;
        for (int i = 0; i < names.size(); ++i) {
            const QString path = first.addFile(QStringLiteral("CLIP/") + names.at(i), 9000 + 1000 * i, quint32(1 + i));
            listed.append({names.at(i), {{"xxh64", FileHasher::hash(path, HashFormat::xxh64, 65536)}}});
        }
        if (left == QLatin1String("card's history"))
            QVERIFY(test::writeHandHistory(first.path("CLIP"), {{historyName.mid(12), test::handManifest(listed)}}));
        OffloadRequest request = requestFor(first.root(), {d1.root(), d2.root()});
        request.writeMHL = left == QLatin1String("sealed");
        const OffloadOutcome earlier = OffloadEngine().run(request);
        QVERIFY2(earlier.errors.isEmpty(), qPrintable(earlier.errors.join('\n')));
        // What the folders keep of the first card: the copy's own history,
        // only the card's history (a stop right after it was placed), or
        // the files another record of the card holds.
        for (const CardTree *d : {&d1, &d2}) {
            for (const QString &n : names)
                QVERIFY(QFile::remove(d->path(QStringLiteral("CLIP/") + n)));

        }
        if (left == QLatin1String("another record"))
            for (const OffloadedFile &f : earlier.files)
                if (!f.relativePath.contains(QLatin1String("ascmhl")))
                    request.leftBefore.append({f.relativePath, f.size, HashFormat::xxh64, f.hash});

        CardTree second;
        QVERIFY(putInItsPlace(second, first, names, card));
        if (card == QLatin1String("itself") || card == QLatin1String("rewritten"))
            for (const QString &h : QDir(first.path("CLIP/ascmhl")).entryList(QDir::Files))
                second.addFile(QStringLiteral("CLIP/ascmhl/") + h, first.read(QStringLiteral("CLIP/ascmhl/") + h));
        if (card == QLatin1String("rewritten")) {
            const QString path = second.path(QStringLiteral("CLIP/C0001.MP4"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(100));
            QCOMPARE(f.write(QByteArray(500, 'r')), 500);
        }
        const QStringList before1 = filesWithSizes(d1.root()), before2 = filesWithSizes(d2.root());

        request.sourceRoot = second.root();
        request.skip = {};
        request.takesUpCard = true;
        const OffloadOutcome out = OffloadEngine().run(request);
        QCOMPARE(out.anotherCard, refused);
        if (refused) {
            refusedWhole(out, {d1.root(), d2.root()}, {before1, before2});
            return;
        }
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join('\n')));
        for (const CardTree *d : {&d1, &d2})
            for (const QString &n : names)
                if (second.exists(QStringLiteral("CLIP/") + n))
                    QCOMPARE(d->read(QStringLiteral("CLIP/") + n), second.read(QStringLiteral("CLIP/") + n));
    }

    // A take-up after a kill: the library kept no file record, and what lies
    // at the card's paths in its own folders is read, not passed over. A
    // copy there that is not the card's bytes is set aside (".endommagee")
    // and the card's bytes take its path; never a "_VN2" beside it, which
    // would leave the card to review for good. Another card's file in those
    // folders (its own record holds it) is left where it is.
    void takeUpAfterAKillPutsTheCardAtItsPaths_data()
    {
        QTest::addColumn<QString>("standing");
        QTest::addColumn<bool>("others");
        QTest::newRow("a copy written wrong") << "flipped" << false;
        QTest::newRow("a copy cut short") << "short" << false;
        QTest::newRow("the card's bytes") << "same" << false;
        QTest::newRow("a link to the copy on the other disk") << "link to d1" << false;
        QTest::newRow("a link to the card's file") << "link to card" << false;
        QTest::newRow("another card's file, in its record") << "flipped" << true;
    }

    void takeUpAfterAKillPutsTheCardAtItsPaths()
    {
        QFETCH(QString, standing);
        QFETCH(bool, others);
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("CLIP/C0001.MP4"), 300000, 1);
        card.addFile(QStringLiteral("CLIP/C0002.MP4"), 2000, 2);
        const QByteArray bytes = card.read(QStringLiteral("CLIP/C0001.MP4"));
        QByteArray there = bytes;
        if (standing == QLatin1String("flipped"))
            there[1000] = char(there.at(1000) ^ 0x40);
        else if (standing == QLatin1String("short"))
            there.truncate(4096);
        d1.addFile(QStringLiteral("CLIP/C0001.MP4"), bytes);
        d2.addFile(QStringLiteral("CLIP/C0001.MP4"), there);
        const bool link = standing.startsWith(QLatin1String("link"));
        if (link) {
            // A link is no copy: where it stands, the card's bytes are on one disk.
            const QString target = (standing.endsWith(QLatin1String("d1")) ? d1 : card).path(QStringLiteral("CLIP/C0001.MP4"));
            QVERIFY(QFile::remove(d2.path(QStringLiteral("CLIP/C0001.MP4"))));
            QVERIFY(QFile::link(target, d2.path(QStringLiteral("CLIP/C0001.MP4"))));
        }
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.takesUpCard = true;
        if (others)
            request.othersFiles = {QStringLiteral("CLIP/C0001.MP4")};
        const OffloadOutcome out = OffloadEngine().run(request);
        QCOMPARE(out.files.size(), 2);
        if (others) {
            QCOMPARE(d2.read(QStringLiteral("CLIP/C0001.MP4")), there);
            QCOMPARE(d2.read(QStringLiteral("CLIP/C0001_VN2.MP4")), bytes);
            return;
        }
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join('\n')));
        QVERIFY(out.allVerified());
        for (const OffloadedFile &f : out.files)
            QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1}));
        QCOMPARE(d1.read(QStringLiteral("CLIP/C0001.MP4")), bytes);
        QCOMPARE(d2.read(QStringLiteral("CLIP/C0001.MP4")), bytes);
        QVERIFY(!d2.exists(QStringLiteral("CLIP/C0001_VN2.MP4")));
        QVERIFY(!d1.exists(QStringLiteral("CLIP/C0001.MP4.endommagee")));
        QVERIFY(!QFileInfo(d2.path(QStringLiteral("CLIP/C0001.MP4"))).isSymLink());
        if (link) {
            // Nothing of anyone's was there to set aside; what it pointed at is untouched.
            QVERIFY(out.movedAside.isEmpty());
            QCOMPARE(card.read(QStringLiteral("CLIP/C0001.MP4")), bytes);
        } else if (standing == QLatin1String("same")) {
            QVERIFY(!d2.exists(QStringLiteral("CLIP/C0001.MP4.endommagee")));
        } else {
            QCOMPARE(d2.read(QStringLiteral("CLIP/C0001.MP4.endommagee")), there);
            QCOMPARE(out.movedAside.size(), 1);
        }
    }

    // A take-up of a record that kept nothing (killed before any file
    // record or history) takes whatever card stands in its place, as nothing
    // tells it apart. What the killed attempt left at paths that card does
    // not have is no copy of it: it goes aside and the sealed history lists
    // it where it lies, so that a reader of the folder finds nothing the
    // history does not know. Another record's file stays where it is.
    void takeUpOfNoFileSetsAsideWhatTheCardDoesNotHave_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QStringList>("aside");  // CLIP/ names on both disks that go aside
        QTest::addColumn<QStringList>("staying"); // CLIP/ names left as they were
        QTest::newRow("another card, other names")
            << "other names" << QStringList{"C0001.MP4", "C0002.MP4", "C0003.MP4"} << QStringList{};
        QTest::newRow("the card, a clip deleted on it since")
            << "deleted" << QStringList{"C0003.MP4"} << QStringList{};
        QTest::newRow("already aside by an attempt stopped before it sealed")
            << "already aside" << QStringList{"C0001.MP4.ancienne"} << QStringList{};
        QTest::newRow("another record's file in the folder")
            << "another record's" << QStringList{"C0002.MP4", "C0003.MP4"} << QStringList{"C0001.MP4"};
        QTest::newRow("another card, beside a folder the card does not have")
            << "beside another folder" << QStringList{"C0001.MP4", "C0002.MP4", "C0003.MP4"} << QStringList{};
    }

    void takeUpOfNoFileSetsAsideWhatTheCardDoesNotHave()
    {
        QFETCH(QString, card);
        QFETCH(QStringList, aside);
        QFETCH(QStringList, staying);
        const QStringList names{"C0001.MP4", "C0002.MP4", "C0003.MP4"};
        CardTree first, d1, d2;
        for (int i = 0; i < names.size(); ++i)
            first.addFile(QStringLiteral("CLIP/") + names.at(i), 9000 + 1000 * i, quint32(1 + i));
        // The killed attempt: copies at the card's paths, no record, no history.
        OffloadRequest request = requestFor(first.root(), {d1.root(), d2.root()});
        request.writeMHL = false;
        QVERIFY(OffloadEngine().run(request).allVerified());
        if (card == QLatin1String("already aside"))
            for (const CardTree *d : {&d1, &d2})
                QVERIFY(QFile::rename(d->path("CLIP/C0001.MP4"), d->path("CLIP/C0001.MP4.ancienne")));

        CardTree second;
        // Something of the production's beside the card's folders (proxies).
        const bool beside = card == QLatin1String("beside another folder");
        if (beside)
            for (CardTree *d : {&d1, &d2})
                d->addFile(QStringLiteral("Proxys/P001.mov"), QByteArray(3000, 'p'));
        if (card == QLatin1String("other names") || card == QLatin1String("another record's") || beside) {
            QVERIFY(putInItsPlace(second, first, names, QStringLiteral("other names")));
        } else {
            QVERIFY(putInItsPlace(second, first, names, QStringLiteral("itself")));
            if (card == QLatin1String("deleted"))
                QVERIFY(QFile::remove(second.path("CLIP/C0003.MP4")));
            else
                QVERIFY(QFile::remove(second.path("CLIP/C0001.MP4")));
        }
        QHash<QString, QByteArray> before;
        for (const QString &n : names + QStringList{QStringLiteral("C0001.MP4.ancienne")})
            if (d2.exists(QStringLiteral("CLIP/") + n))
                before.insert(n, d2.read(QStringLiteral("CLIP/") + n));

        request.sourceRoot = second.root();
        request.writeMHL = true;
        request.takesUpCard = true;
        if (card == QLatin1String("another record's"))
            request.othersFiles = {QStringLiteral("CLIP/C0001.MP4")};
        const OffloadOutcome out = OffloadEngine().run(request);
        QVERIFY(!out.anotherCard);
        QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join('\n')));
        QVERIFY(out.allVerified());
        const AscMhlTool tool;
        for (const CardTree *d : {&d1, &d2}) {
            for (const QString &n : QDir(second.path("CLIP")).entryList(QDir::Files))
                QCOMPARE(d->read(QStringLiteral("CLIP/") + n), second.read(QStringLiteral("CLIP/") + n));
            for (const QString &n : aside) {
                const QString lies = n.endsWith(QLatin1String(".ancienne")) ? n : n + QStringLiteral(".ancienne");
                if (n != lies)
                    QVERIFY2(!d->exists(QStringLiteral("CLIP/") + n), qPrintable(n));
                QCOMPARE(d->read(QStringLiteral("CLIP/") + lies), before.value(n));
            }
            for (const QString &n : staying)
                QCOMPARE(d->read(QStringLiteral("CLIP/") + n), before.value(n));
            if (beside)
                QCOMPARE(d->read(QStringLiteral("Proxys/P001.mov")), QByteArray(3000, 'p'));
            const MHLCheckResult r = MHLVerifier::verify(d->root(), 1 << 16);
            QVERIFY2(r.clean(), qPrintable(d->root() + QLatin1Char('\n') + r.errors.join(QLatin1Char('\n'))));
            if (card != QLatin1String("another record's") && !beside && tool.found())
                QVERIFY2(tool.refusalOf({d->root()}).isEmpty(), qPrintable(tool.refusalOf({d->root()})));
        }
        QCOMPARE(out.movedAside.size(), card == QLatin1String("already aside") ? 0 : 2 * int(aside.size()));
    }

    // An earlier record vouches only for what it proves: the card's file as
    // it was then, on every destination, where its copy was put. Otherwise
    // the file is copied again and the run cannot end on a copy that is not
    // there.
    void relaunchTrustsOnlyWhatTheRecordProves_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("conflict copy removed, a same-size file at the name") << "conflict";
        QTest::newRow("record silent about one destination") << "unlisted";
        QTest::newRow("card file of another size") << "resized";
        QTest::newRow("record without checksum") << "unhashed";
    }

    void relaunchTrustsOnlyWhatTheRecordProves()
    {
        QFETCH(QString, change);
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("A.MOV"), 12000, 1);
        card.addFile(QStringLiteral("B.MOV"), 100, 2);
        if (change == QLatin1String("conflict"))
            d2.addFile(QStringLiteral("A.MOV"), 12000, 50); // same size, other bytes
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        const OffloadOutcome first = OffloadEngine().run(request);
        QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.join(QLatin1Char('\n'))));
        OffloadedFile earlier = first.files.first();
        earlier.note = QStringLiteral("(première tentative) ") + earlier.note.value_or(QString());
        if (change == QLatin1String("conflict")) {
            QCOMPARE(earlier.status, FileStatus::conflictKept);
            QVERIFY(QFile::remove(d2.path(QStringLiteral("A_VN2.MOV"))));
        } else if (change == QLatin1String("unlisted")) {
            earlier.verifiedDestinations = {0};
        } else if (change == QLatin1String("resized")) {
            card.addFile(QStringLiteral("A.MOV"), 12001, 3);
        } else {
            earlier.hash.clear();
        }

        request.skip = {earlier};
        QList<OffloadProgress> reports;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) { reports << p; });
        QCOMPARE(out.files.size(), 2);
        const OffloadedFile again = out.files.first();
        QVERIFY(again.note != earlier.note);
        QCOMPARE(reports.last().fileStates.first(), rawValue(TaskCode::done));
        // A copy beside another file of that name counts nowhere.
        QCOMPARE(again.verifiedDestinations, change == QLatin1String("conflict") ? QList<int>{0} : (QList<int>{0, 1}));
        QCOMPARE(again.hash, toolDigest(HashAlgorithm::xxh64, card.path(QStringLiteral("A.MOV"))));
        for (int k = 0; k < 2; ++k)
            QCOMPARE(CardTree(request.destinations.at(k)).read(again.pathOn(k)), card.read(QStringLiteral("A.MOV")));
    }

    // A history the card holds in one of its folders (as cameras write one)
    // is content like any file: after any sequence of attempts, each of its
    // files counts on a destination only where the card's own bytes stand
    // at the card's own path there.
    void aHistoryInAFolderOfTheCardIsContent_data()
    {
        QTest::addColumn<QString>("between"); // what happens between the two attempts
        QTest::addColumn<QList<int>>("chainOn"); // destinations the chain then counts on
        // Found by the shoot-day oracle: the chain counted on both, stored
        // as "ascmhl_chain.xml.carte" beside the destination's generations.
        QTest::newRow("its chain failed on one destination") << "blocked" << QList<int>{0, 1};
        QTest::newRow("its chain damaged on one destination") << "damaged" << QList<int>{0, 1};
        QTest::newRow("another chain of it stands on one destination") << "other" << QList<int>{0};
    }

    void aHistoryInAFolderOfTheCardIsContent()
    {
        QFETCH(QString, between);
        QFETCH(QList<int>, chainOn);
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"), 30000, 1);
        card.addFile(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0002.MP4"), 20000, 2);
        card.addFile(QStringLiteral("DCIM/notes.txt"), QByteArray("plan\n"));
        sealFolderOfCard(card, QStringLiteral("PRIVATE"),
                         {QStringLiteral("M4ROOT/CLIP/C0001.MP4"), QStringLiteral("M4ROOT/CLIP/C0002.MP4")});
        const QString chain = QStringLiteral("PRIVATE/ascmhl/ascmhl_chain.xml");
        QVERIFY(card.exists(chain));
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.writeMHL = true;
        if (between == QLatin1String("blocked"))
            QVERIFY(QDir().mkpath(d2.path(QStringLiteral("PRIVATE/ascmhl/.ascmhl_chain.xml.vnpart/x"))));
        if (between == QLatin1String("other"))
            d2.addFile(chain, QByteArray("<ascmhldirectory/>\n"));
        const OffloadOutcome first = OffloadEngine().run(request);
        if (between == QLatin1String("blocked")) {
            QVERIFY(!first.errors.isEmpty());
            QVERIFY(QDir(d2.path(QStringLiteral("PRIVATE/ascmhl/.ascmhl_chain.xml.vnpart"))).removeRecursively());
        } else if (between == QLatin1String("damaged")) {
            QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.join(QLatin1Char('\n'))));
            QFile f(d2.path(chain));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(10));
            QVERIFY(f.putChar('#'));
        }

        request.skip = first.files;
        const OffloadOutcome again = OffloadEngine().run(request);
        for (const OffloadedFile &f : again.files) {
            const QString path = f.sourceRelativePath.value_or(f.relativePath);
            if (path == chain)
                QCOMPARE(f.verifiedDestinations, chainOn);
            else
                QVERIFY2(f.verifiedDestinations == (QList<int>{0, 1}), qPrintable(path));
            for (int k : f.verifiedDestinations) {
                QCOMPARE(f.pathOn(k), path);
                QVERIFY2(CardTree(request.destinations.at(k)).read(path) == card.read(path),
                         qPrintable(path + QStringLiteral(" on ") + QString::number(k)));
            }
        }
        // What the second attempt found in the way on a copy of its own went
        // aside under a name that says so.
        if (between == QLatin1String("damaged"))
            QVERIFY(d2.exists(chain + QStringLiteral(".endommagee")));
    }

    // A card whose history at its root holds what a sealing of this
    // station cut short left there (the card was once a copy): the record
    // and the temporary files bear the names each destination's sealing
    // takes for its own, and would remove or replace once counted. Such a
    // file counts nowhere and the card is not secured; every other file,
    // the card's history among them, is copied and counts where the card's
    // bytes stand at its path, and each destination's history is whole.
    void leftoversOfASealingInTheCardsHistory_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a generation's temporary") << ".ravesk-mhl-Ab12Cd" << QByteArray("<?xml");
        QTest::newRow("the chain's temporary") << ".ascmhl_chain.xml.Zz9Yy8" << QByteArray("<?xml");
        QTest::newRow("the record's temporary") << ".ravesk-sealing-Qw3Er4" << QByteArray("{");
        QTest::newRow("a record with nothing under way") << ".ravesk-sealing" << QByteArray(R"({"generations":[]})");
    }

    void leftoversOfASealingInTheCardsHistory()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("CLIP/C0001.MP4"), 30000, 1);
        ASCMHL::writeGeneration(card.root(),
                                {{QStringLiteral("CLIP/C0001.MP4"), 30000, std::nullopt,
                                  toolDigest(HashAlgorithm::xxh64, card.path(QStringLiteral("CLIP/C0001.MP4")))}},
                                HashAlgorithm::xxh64, MHLCreator{}, {}, QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));
        const QString leftover = QStringLiteral("ascmhl/") + name;
        card.addFile(leftover, bytes);
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.writeMHL = true;
        const OffloadOutcome out = OffloadEngine().run(request);

        QStringList counted;
        for (const OffloadedFile &f : out.files) {
            if (f.relativePath == leftover) {
                QVERIFY(!isSecured(f.status));
                QVERIFY(f.verifiedDestinations.isEmpty());
                continue;
            }
            QVERIFY2(f.verifiedDestinations == (QList<int>{0, 1}), qPrintable(f.relativePath));
            counted.append(f.relativePath);
            // The chain goes on with the copy's own generation.
            if (f.relativePath == QStringLiteral("ascmhl/ascmhl_chain.xml"))
                continue;
            for (int k : f.verifiedDestinations)
                QVERIFY2(CardTree(request.destinations.at(k)).read(f.relativePath) == card.read(f.relativePath),
                         qPrintable(f.relativePath + QStringLiteral(" on ") + QString::number(k)));
        }
        QCOMPARE(counted.size(), 3); // the clip, the card's generation and its chain
        QVERIFY2(out.errors.size() == 1 && out.errors.first().startsWith(leftover + QStringLiteral(" : ")),
                 qPrintable(out.errors.join(QLatin1Char('\n'))));
        QCOMPARE(out.mhlFiles.size(), 2);
        for (const QString &copy : request.destinations) {
            const MHLCheckResult r = MHLVerifier::verify(copy, 1 << 16);
            QVERIFY2(r.clean(), qPrintable(copy + QLatin1Char('\n') + r.errors.join(QLatin1Char('\n'))));
        }
    }

    // The card is listed again before the verdict: a file that appeared,
    // went or was rewritten while the copy ran is named, the run fails, and
    // the copies of a rewritten file no longer count (they hold what the card
    // held before).
    void cardChangedDuringTheCopy_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("line");
        QTest::newRow("file added") << "add" << "CLIP/C0009.MP4 : apparu pendant la copie";
        QTest::newRow("file rewritten, same size") << "rewrite"
                                                   << "CLIP/C0001.MP4 : modifié sur la carte pendant la copie";
        QTest::newRow("file removed") << "remove" << "CLIP/C0002.MP4 : disparu de la carte pendant la copie";
        QTest::newRow("card pulled") << "pull"
                                     << "Carte retirée pendant la copie : ce qui a été copié ne compte qu'une fois "
                                        "la carte relue (Relancer).";
    }

    void cardChangedDuringTheCopy()
    {
        QFETCH(QString, change);
        QFETCH(QString, line);
        CardTree card, d1, d2;
        // Large enough to travel alone: the change comes while the third is copied.
        for (int i = 1; i <= 3; ++i)
            card.addFile(QStringLiteral("CLIP/C000%1.MP4").arg(i), 3 << 20, quint32(i));
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.writeMHL = true;
        bool changed = false;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) {
            if (changed || p.phase != OffloadPhase::copying || p.doneFiles != 2)
                return;
            changed = true;
            if (change == QLatin1String("add")) {
                card.addFile(QStringLiteral("CLIP/C0009.MP4"), 1000, 9);
            } else if (change == QLatin1String("rewrite")) {
                const QString path = card.addFile(QStringLiteral("CLIP/C0001.MP4"), 3 << 20, 77);
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(10), QFileDevice::FileModificationTime));
            } else if (change == QLatin1String("pull")) {
                QVERIFY(QDir(card.root()).removeRecursively());
            } else {
                QVERIFY(QFile::remove(card.path(QStringLiteral("CLIP/C0002.MP4"))));
            }
        });
        QVERIFY(changed);
        QVERIFY2(out.errors.contains(line), qPrintable(out.errors.join(QLatin1Char('\n'))));
        QCOMPARE(out.files.size(), 3);
        // What each destination's history lists.
        QList<QByteArray> sealed;
        for (const QString &generation : out.mhlFiles) {
            QFile g(generation);
            QVERIFY(g.open(QIODevice::ReadOnly));
            sealed << g.readAll();
        }
        const bool pulled = change == QLatin1String("pull");
        for (const OffloadedFile &f : out.files) {
            if (pulled && f.status == FileStatus::failed)
                continue; // never read: the card was gone
            const bool stale = pulled || (change != QLatin1String("add") && line.startsWith(f.relativePath + QStringLiteral(" :")));
            // The file's status, its proofs and the histories say one thing.
            QCOMPARE(f.verifiedDestinations, stale ? QList<int>{} : (QList<int>{0, 1}));
            QCOMPARE(isSecured(f.status), !stale);
            if (stale)
                QCOMPARE(f.proofOn(0)->why, pulled ? ProofWhy::cardRemoved : ProofWhy::cardChanged);
            for (const QByteArray &text : std::as_const(sealed))
                QCOMPARE(text.contains(f.relativePath.toUtf8()), !stale);
        }
        if (pulled)
            QVERIFY(std::any_of(out.files.cbegin(), out.files.cend(),
                                [](const OffloadedFile &f) { return f.proofOn(0).has_value(); }));
    }

    // A file of the history the card holds, rewritten on the card once the
    // card is listed: its copy would be a generation (or a chain) that no
    // reader takes for whole, in the history each copy is proven by, and
    // would spoil that history for every card sealed there before. It is
    // caught before anything is placed; every destination's history stays
    // whole, for our verifier and the reference tool.
    void aCardsHistoryRewrittenWhileReadStaysOutOfTheCopies_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("again"); // the destinations hold the card's history already
        QTest::addColumn<QString>("folder"); // the card's folder that holds the history
        QTest::newRow("a generation, first copy") << "generation" << false << "";
        QTest::newRow("a generation, copied again") << "generation" << true << "";
        QTest::newRow("the chain, first copy") << "chain" << false << "";
        QTest::newRow("the chain, copied again") << "chain" << true << "";
        QTest::newRow("a generation in a folder of the card, copied again") << "generation" << true << "DOCS";
    }

    void aCardsHistoryRewrittenWhileReadStaysOutOfTheCopies()
    {
        QFETCH(QString, file);
        QFETCH(bool, again);
        QFETCH(QString, folder);
        CardTree card, d1, d2;
        // Large enough to travel alone: the history (after them) is read once the change is made.
        for (int i = 1; i <= 2; ++i)
            card.addFile(QStringLiteral("CLIP/C000%1.MP4").arg(i), 3 << 20, quint32(i));
        const QString in = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        const QString sealed = folder.isEmpty() ? QStringLiteral("CLIP/C0001.MP4") : QStringLiteral("plan.bin");
        if (!folder.isEmpty())
            card.addFile(in + sealed, 5000, 5);
        const QString generation = ASCMHL::writeGeneration(
            card.path(folder),
            {{sealed, QFileInfo(card.path(in + sealed)).size(), std::nullopt,
              toolDigest(HashAlgorithm::xxh64, card.path(in + sealed))}},
            HashAlgorithm::xxh64, MHLCreator{}, {}, QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));
        const QString rewritten = in
                                  + (file == QLatin1String("generation")
                                         ? QStringLiteral("ascmhl/") + QFileInfo(generation).fileName()
                                         : QStringLiteral("ascmhl/ascmhl_chain.xml"));
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.writeMHL = true;
        if (again) {
            const OffloadOutcome first = OffloadEngine().run(request);
            QVERIFY2(first.errors.isEmpty(), qPrintable(first.errors.join(QLatin1Char('\n'))));
            for (const QString &copy : request.destinations)
                QVERIFY(QFile::remove(copy + QStringLiteral("/CLIP/C0002.MP4"))); // something to copy again
        }
        bool changed = false;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) {
            if (changed || p.phase != OffloadPhase::copying || p.doneFiles != 1)
                return;
            changed = true;
            // As a writer leaves it: other bytes of the same length, a new time.
            const qint64 size = QFileInfo(card.path(rewritten)).size();
            card.addFile(rewritten, QByteArray(size, 'x'));
            QFile f(card.path(rewritten));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(10), QFileDevice::FileModificationTime));
        });
        QVERIFY(changed);
        const auto record = std::find_if(out.files.cbegin(), out.files.cend(),
                                         [&](const OffloadedFile &f) { return f.relativePath == rewritten; });
        QVERIFY(record != out.files.cend());
        QVERIFY(!isSecured(record->status));
        QVERIFY(record->verifiedDestinations.isEmpty());
        const AscMhlTool tool;
        for (const QString &copy : request.destinations) {
            // Nothing of it went into the copy's history folder under any name.
            const QStringList names = QDir(copy + QLatin1Char('/') + in + QStringLiteral("ascmhl")).entryList(QDir::Files);
            for (const QString &name : names)
                QVERIFY2(CardTree(copy).read(in + QStringLiteral("ascmhl/") + name) != card.read(rewritten),
                         qPrintable(name));
            // The history sealed there before (a first copy left without
            // the card's whole history has none that is whole yet).
            if (!again)
                continue;
            const MHLCheckResult r = MHLVerifier::verify(copy, 1 << 16);
            QVERIFY2(r.errors.isEmpty(), qPrintable(copy + QLatin1Char('\n') + r.errors.join(QLatin1Char('\n'))));
            if (tool.found())
                QVERIFY2(tool.refusalOf({copy}).isEmpty(), qPrintable(tool.refusalOf({copy})));
        }
    }

    // Skipped files count as copied and read back on each copy proven again,
    // once each: no counter passes the card.
    void everythingSkippedStillCountsTheWork()
    {
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("A.MOV"), 3000, 1);
        card.addFile(QStringLiteral("B.MOV"), 2000, 2);
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.skip = OffloadEngine().run(request).files;
        request.writeMHL = true;
        QList<OffloadProgress> reports;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) { reports << p; });
        QVERIFY(out.errors.isEmpty());
        QCOMPARE(out.files.size(), request.skip.size());
        for (int i = 0; i < out.files.size(); ++i) {
            QCOMPARE(out.files.at(i).hash, request.skip.at(i).hash);
            QCOMPARE(out.files.at(i).verifiedDestinations, (QList<int>{0, 1}));
            QCOMPARE(out.files.at(i).proofOn(1)->how, ProofHow::readBack);
        }
        QCOMPARE(reports.last().phase, OffloadPhase::done);
        QCOMPARE(reports.last().sourceBytesDone, 5000);
        QCOMPARE(reports.last().verifiedBytes, (QList<qint64>{5000, 5000}));
        QCOMPARE(reports.last().fraction, 1.0);
        QCOMPARE(out.mhlFiles.size(), 2);
        QVERIFY(!phasesOf(reports).contains(OffloadPhase::copying));
    }

    // Destinations that are the card itself under another name are refused
    // before anything is created.
    void refusesDestinationsInsideTheSource_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the source itself") << "same";
        QTest::newRow("a folder inside") << "inside";
        QTest::newRow("through a link") << "link";
        QTest::newRow("through a link to the root") << "linkroot";
        QTest::newRow("through dot-dot") << "dotdot";
    }

    void refusesDestinationsInsideTheSource()
    {
        QFETCH(QString, how);
        CardTree card, other;
        card.addFile(QStringLiteral("A.MOV"), 100, 1);
        QString dest;
        if (how == QLatin1String("same"))
            dest = card.root();
        else if (how == QLatin1String("inside"))
            dest = card.path(QStringLiteral("copies/jour1"));
        else if (how == QLatin1String("link")) {
            QVERIFY(QFile::link(card.root(), other.path(QStringLiteral("carte"))));
            dest = other.path(QStringLiteral("carte/copies"));
        } else if (how == QLatin1String("linkroot")) {
            QVERIFY(QFile::link(card.root(), other.path(QStringLiteral("carte"))));
            dest = other.path(QStringLiteral("carte"));
        } else {
            dest = other.root() + QStringLiteral("/../") + QFileInfo(card.root()).fileName() + QStringLiteral("/x");
        }
        const OffloadOutcome out = OffloadEngine().run(requestFor(card.root(), {other.path(QStringLiteral("ok")), dest}));
        QCOMPARE(out.errors.size(), 1);
        QVERIFY2(out.errors.first().endsWith(QStringLiteral(" est à l'intérieur de la source : refusé.")), qPrintable(out.errors.first()));
        QVERIFY(out.files.isEmpty());
        QVERIFY(!card.exists(QStringLiteral("copies")));
        QVERIFY(!card.exists(QStringLiteral("x")));
    }

    void refusesTwoNamesOfOneFolder_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("folders still to create") << false;
        QTest::newRow("existing folder") << true;
    }

    // The second name is refused, the first is kept.
    void refusesTwoNamesOfOneFolder()
    {
        QFETCH(bool, exists);
        CardTree card, dests;
        card.addFile(QStringLiteral("A.MOV"), 100, 1);
        dests.addDir(exists ? QStringLiteral("disque/jour") : QStringLiteral("disque"));
        QVERIFY(QFile::link(dests.path(QStringLiteral("disque")), dests.path(QStringLiteral("alias"))));
        const OffloadOutcome out = OffloadEngine().run(requestFor(
            card.root(), {dests.path(QStringLiteral("disque/jour")), dests.path(QStringLiteral("alias/jour"))}));
        QCOMPARE(out.errors, QStringList{QStringLiteral("La destination ") + dests.path(QStringLiteral("alias/jour"))
                                         + QStringLiteral(" désigne le même dossier qu'une autre destination : refusé.")});
        QVERIFY(out.files.isEmpty());
    }

    void earlyEnds_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing source") << "missing" << "Inventaire impossible : Lecture de la source impossible : %1 introuvable";
        QTest::newRow("source is a file") << "file" << "Inventaire impossible : Lecture de la source impossible : %1 introuvable — n'est pas un dossier";
        QTest::newRow("empty source") << "empty" << "La source ne contient aucun fichier à décharger.";
        QTest::newRow("only ignored files") << "ignored" << "La source ne contient aucun fichier à décharger.";
        QTest::newRow("no destination") << "nodest" << "Aucune destination : rien n'est copié.";
    }

    void earlyEnds()
    {
        QFETCH(QString, source);
        QFETCH(QString, error);
        CardTree card, dest;
        QString root = card.path(QStringLiteral("card"));
        if (source == QLatin1String("file"))
            root = card.addFile(QStringLiteral("card"), 10, 1);
        else if (source == QLatin1String("empty"))
            card.addDir(QStringLiteral("card"));
        else if (source == QLatin1String("ignored"))
            card.addFile(QStringLiteral("card/.DS_Store"), 10, 1);
        else if (source == QLatin1String("nodest"))
            card.addFile(QStringLiteral("card/A.MOV"), 10, 1);
        OffloadRequest request = requestFor(root, {dest.path(QStringLiteral("d"))});
        if (source == QLatin1String("nodest"))
            request.destinations.clear();
        request.ignore = Poste::ignorePatterns();
        QList<OffloadProgress> reports;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) { reports << p; });
        QCOMPARE(out.errors, QStringList{QString(error).replace(QStringLiteral("%1"), root)});
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().phase, OffloadPhase::scanning);
        QVERIFY(!dest.exists(QStringLiteral("d")));
    }

    // A name Linux stores as bytes that are not UTF-8 cannot be recorded as
    // it is: the file is an error naming it, never a copy under another name.
    void namesThatAreNotUtf8AreErrors()
    {
        CardTree card, dest;
        card.addFile(QStringLiteral("good.mov"), 100, 1);
        const QByteArray bad = QFile::encodeName(card.root()) + "/caf\xe9.mov";
        {
            QFile f(QString::fromLocal8Bit(bad));
            Q_UNUSED(f);
        }
        FILE *raw = ::fopen(bad.constData(), "w");
        QVERIFY(raw);
        ::fputs("data", raw);
        ::fclose(raw);
        OffloadRequest request = requestFor(card.root(), {dest.path(QStringLiteral("d"))});
        QList<OffloadProgress> reports;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) { reports << p; });
        QCOMPARE(out.files.size(), 1);
        QCOMPARE(out.files.first().relativePath, QStringLiteral("good.mov"));
        QCOMPARE(out.errors.size(), 1);
        QVERIFY(out.errors.first().contains(QStringLiteral("UTF-8")));
        QVERIFY(out.errors.first().contains(card.root() + QStringLiteral("/caf")));
        QCOMPARE(QDir(dest.path(QStringLiteral("d"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("good.mov")});
        QCOMPARE(reports.last().phase, OffloadPhase::failed);
        ::unlink(bad.constData());
    }

    // An unreadable folder is no longer passed over in silence: the run
    // names it, copies the rest and cannot end done. Run as an unprivileged
    // user in a child process, since root reads every folder.
    void unreadableItemsAreErrors()
    {
        QTemporaryDir base(QStringLiteral("/tmp/ravesk-unreadable-XXXXXX"));
        QVERIFY(base.isValid());
        CardTree card(base.filePath(QStringLiteral("card")));
        card.addFile(QStringLiteral("ok/A.MOV"), 100, 1);
        card.addFile(QStringLiteral("locked/B.MOV"), 100, 2);
        const QString dest = base.filePath(QStringLiteral("dest"));
        for (const QString &p : {base.path(), card.root(), card.path(QStringLiteral("ok")), card.path(QStringLiteral("ok/A.MOV")), card.path(QStringLiteral("locked/B.MOV"))})
            ::chmod(QFile::encodeName(p).constData(), 0777);
        ::chmod(QFile::encodeName(card.path(QStringLiteral("locked"))).constData(), 0);

        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        const bool root = isRoot();
        const pid_t child = root ? ::fork() : 0;
        if (child == 0) {
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            const OffloadOutcome out = OffloadEngine().run(requestFor(card.root(), {dest}));
            QByteArray text = out.errors.join(QLatin1Char('\n')).toUtf8() + "\n#"
                + QByteArray::number(out.files.size());
            ::write(pipeFds[1], text.constData(), size_t(text.size()));
            if (root)
                ::_exit(0);
        }
        ::close(pipeFds[1]);
        QByteArray answer;
        char buf[4096];
        for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
            answer.append(buf, n);
        ::close(pipeFds[0]);
        if (child > 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
            QCOMPARE(WEXITSTATUS(status), 0);
        }
        ::chmod(QFile::encodeName(card.path(QStringLiteral("locked"))).constData(), 0755);
        const QString text = QString::fromUtf8(answer);
        QVERIFY2(text.startsWith(QStringLiteral("Élément illisible dans la source, non copié : ")
                                 + card.path(QStringLiteral("locked"))), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("#1")), qPrintable(text));
    }

    // Cancelled between two blocks: the file has no record, nothing is left
    // half-written, nothing is sealed; the file it stopped in did not fail,
    // it was not copied (waiting, as the file never reached).
    // A card sealed at its root: whenever its copy is cut short, no copy
    // holds that history ahead of the files and folders it vouches for.
    void aCopyCutShortHoldsNoHistoryAheadOfTheCard()
    {
        CardTree card;
        QList<ASCMHL::Entry> listed;
        for (int i = 1; i <= 3; ++i) {
            const QString clip = QStringLiteral("PRIVATE/M4ROOT/CLIP/C000%1.MP4").arg(i);
            card.addFile(clip, 120000, quint32(i));
            listed.append({clip, 120000, std::nullopt, toolDigest(HashAlgorithm::xxh64, card.path(clip))});
        }
        card.addDir(QStringLiteral("PRIVATE/M4ROOT/SUB/EMPTY"));
        ASCMHL::writeGeneration(card.root(), listed, HashAlgorithm::xxh64, MHLCreator{}, {},
                                QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC));
        int reports = 0;
        for (int cut = 1;; ++cut) {
            CardTree d1, d2;
            OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
            request.bufferSize = 16384;
            request.writeMHL = true;
            OffloadEngine engine;
            int seen = 0;
            const OffloadOutcome out = engine.run(request, [&](const OffloadProgress &) {
                if (++seen == cut)
                    engine.cancel();
            });
            for (const CardTree *d : {&d1, &d2}) {
                if (!d->exists(QStringLiteral("ascmhl/ascmhl_chain.xml")))
                    continue;
                const MHLCheckResult there = MHLVerifier::verify(d->root(), 1 << 16);
                QVERIFY2(there.missing.isEmpty(), qPrintable(QStringLiteral("cut at report %1: the history vouches for %2")
                                                                 .arg(cut)
                                                                 .arg(there.missing.join(QStringLiteral(", ")))));
                QVERIFY2(QFileInfo(d->path(QStringLiteral("PRIVATE/M4ROOT/SUB/EMPTY"))).isDir(),
                         qPrintable(QStringLiteral("cut at report %1: the card's empty folder is missing").arg(cut)));
            }
            if (!out.cancelled) {
                QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(QLatin1Char('\n'))));
                break;
            }
            reports = cut;
        }
        QVERIFY(reports > 3); // cut before, between and after the files
    }

    void cancellationDuringAFile()
    {
        SteppingClock stepping;
        ClockGuard guard(&stepping);
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("A.MOV"), 5000, 1);
        card.addFile(QStringLiteral("B.MOV"), 200000, 2);
        card.addFile(QStringLiteral("C.MOV"), 5000, 3);
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.bufferSize = 4096;
        request.writeMHL = true;
        OffloadEngine engine;
        QList<OffloadProgress> reports;
        const OffloadOutcome out = engine.run(request, [&](const OffloadProgress &p) {
            reports << p;
            if (p.currentFile == QLatin1String("B.MOV") && p.sourceBytesDone > 5000 + 50000)
                engine.cancel();
        });
        QVERIFY(out.cancelled);
        QCOMPARE(out.files.size(), 1);
        QVERIFY(out.mhlFiles.isEmpty());
        QCOMPARE(reports.last().phase, OffloadPhase::cancelled);
        QCOMPARE(reports.last().fileStates, (QList<uint8_t>{rawValue(TaskCode::done), rawValue(TaskCode::waiting), rawValue(TaskCode::waiting)}));
        QVERIFY(leftovers(d1.root()).isEmpty() && leftovers(d2.root()).isEmpty());
        QVERIFY(!d1.exists(QStringLiteral("B.MOV")) && !d1.exists(QStringLiteral("ascmhl")));
    }

    // A cancellation that comes once every copy is proven, as the
    // destinations are about to be sealed, still ends the run: no
    // destination is sealed after it, and the copies keep the proofs their
    // read-back gave.
    void cancellationBeforeTheSealing()
    {
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("A.MOV"), 5000, 1);
        card.addFile(QStringLiteral("B.MOV"), 7000, 2);
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.writeMHL = true;
        OffloadEngine engine;
        QList<OffloadProgress> reports;
        const OffloadOutcome out = engine.run(request, [&](const OffloadProgress &p) {
            reports << p;
            if (p.phase == OffloadPhase::sealing)
                engine.cancel();
        });
        QVERIFY(out.cancelled);
        QVERIFY(out.mhlFiles.isEmpty());
        QVERIFY(!d1.exists(QStringLiteral("ascmhl")) && !d2.exists(QStringLiteral("ascmhl")));
        QCOMPARE(reports.last().phase, OffloadPhase::cancelled);
        QCOMPARE(out.files.size(), 2);
        for (const OffloadedFile &f : out.files) {
            QCOMPARE(f.status, FileStatus::verified);
            QCOMPARE(f.verifiedDestinations, (QList<int>{0, 1}));
        }
        QVERIFY(out.notReached.isEmpty());
        QVERIFY(leftovers(d1.root()).isEmpty() && leftovers(d2.root()).isEmpty());
    }

    // Without read-back the source is re-read once the copy loop is over:
    // a cancellation then leaves the file secured, its source unproven. With
    // read-back, the source is re-read beside it and a cancellation leaves the
    // file without a verdict, as during the read-back.
    void cancellationDuringTheSourceReRead_data()
    {
        QTest::addColumn<VerifyMode>("mode");
        QTest::newRow("after the copy loop") << VerifyMode::sourceOnly;
        QTest::newRow("beside the read-back") << VerifyMode::readBack;
    }
    void cancellationDuringTheSourceReRead()
    {
        QFETCH(VerifyMode, mode);
        CardTree card, dest;
        card.addFile(QStringLiteral("A.MOV"), 5000, 1);
        OffloadRequest request = requestFor(card.root(), {dest.root()});
        request.verifySource = true;
        request.verifyMode = mode;
        OffloadEngine engine;
        int rereadReports = 0;
        const OffloadOutcome out = engine.run(request, [&](const OffloadProgress &p) {
            // The second report of the re-read names the file about to be
            // hashed; beside the read-back, the first one comes before both.
            if (mode == VerifyMode::sourceOnly ? p.phase == OffloadPhase::verifyingSource && ++rereadReports == 2
                                               : p.phase == OffloadPhase::verifying)
                engine.cancel();
        });
        QVERIFY(out.cancelled);
        if (mode == VerifyMode::sourceOnly) {
            QCOMPARE(out.files.first().sourceVerified, std::optional<bool>(false));
            QCOMPARE(out.errors, QStringList{QStringLiteral("A.MOV : source illisible à la vérification — Arrêté par l'opérateur.")});
        } else {
            QVERIFY(out.files.isEmpty());
            QVERIFY(out.errors.isEmpty());
        }
        QVERIFY(leftovers(dest.root()).isEmpty());
    }

    // The card read again gives other bytes for a file than those read to
    // copy it (a card rewritten in place, its size and time kept, or a
    // reader that does not give the same bytes twice): its copies, read
    // back whole, hold bytes the card does not give. None of them counts,
    // the file is not secured, and no history vouches for it; the other
    // files are secured and sealed.
    void cardGivesOtherBytesWhenReadAgain_data()
    {
        QTest::addColumn<VerifyMode>("mode");
        QTest::newRow("after the copy loop") << VerifyMode::sourceOnly;
        QTest::newRow("beside the read-back") << VerifyMode::readBack;
    }
    void cardGivesOtherBytesWhenReadAgain()
    {
        QFETCH(VerifyMode, mode);
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("A.MOV"), 5000, 1);
        card.addFile(QStringLiteral("B.MOV"), 6000, 2);
        OffloadRequest request = requestFor(card.root(), {d1.root(), d2.root()});
        request.verifySource = true;
        request.verifyMode = mode;
        request.writeMHL = true;
        request.bufferSize = 4096; // each file travels alone
        const QByteArray path = QFile::encodeName(card.path(QStringLiteral("A.MOV")));
        bool changed = false;
        const OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) {
            // Once A.MOV is copied, before the card is read again.
            const bool due = mode == VerifyMode::sourceOnly
                                 ? p.phase == OffloadPhase::verifyingSource
                                 : p.phase == OffloadPhase::verifying && p.currentFile == QStringLiteral("A.MOV");
            if (changed || !due)
                return;
            changed = true;
            struct stat st {};
            ::stat(path.constData(), &st);
            QFile f(QString::fromUtf8(path));
            f.open(QIODevice::ReadWrite);
            f.seek(100);
            f.write("rewritten");
            f.close();
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(AT_FDCWD, path.constData(), times, 0);
        });
        QVERIFY(changed);

        const auto a = std::find_if(out.files.cbegin(), out.files.cend(),
                                    [](const OffloadedFile &f) { return f.relativePath == QStringLiteral("A.MOV"); });
        const auto b = std::find_if(out.files.cbegin(), out.files.cend(),
                                    [](const OffloadedFile &f) { return f.relativePath == QStringLiteral("B.MOV"); });
        QVERIFY(a != out.files.cend() && b != out.files.cend());
        QCOMPARE(a->verifiedDestinations, QList<int>{});
        QVERIFY(!isSecured(a->status));
        QCOMPARE(a->sourceVerified, std::optional<bool>(false));
        QCOMPARE(b->verifiedDestinations, (QList<int>{0, 1}));
        QCOMPARE(out.errors, QStringList{QStringLiteral("A.MOV : la source relue ne donne plus le même checksum "
                                                        "(lecture instable ou carte modifiée).")});
        QCOMPARE(out.mhlFiles.size(), 2);
        for (const QString &generation : out.mhlFiles) {
            QFile g(generation);
            QVERIFY(g.open(QIODevice::ReadOnly));
            QStringList listed;
            for (const MHLParser::Item &item : MHLParser::parse(&g))
                listed.append(item.path);
            QCOMPARE(listed, QStringList{QStringLiteral("B.MOV")});
        }
    }

    // A suspension lets the file under way finish and holds before the next.
    void suspensionBetweenFiles_data()
    {
        QTest::addColumn<bool>("cancelWhileSuspended");
        QTest::addColumn<bool>("batch"); // small files, written several at a time
        QTest::newRow("resumed") << false << false;
        QTest::newRow("cancelled while suspended") << true << false;
        QTest::newRow("resumed, batch") << false << true;
        QTest::newRow("cancelled while suspended, batch") << true << true;
    }

    // A suspension takes effect once the files under way are finished (in
    // a batch, every file already taken). No file is lost, repeated or left
    // half-placed, and a cancellation while suspended ends the run.
    void suspensionBetweenFiles()
    {
        QFETCH(bool, cancelWhileSuspended);
        QFETCH(bool, batch);
        CardTree card, dest;
        const int count = batch ? 300 : 2;
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << (batch ? QStringLiteral("F%1/S%2.JPG").arg(i / 100).arg(i, 3, 10, QLatin1Char('0'))
                            : QStringLiteral("%1.MOV").arg(QChar(u'A' + i)));
            card.addFile(names.last(), batch ? 4096 + i * 97 : 5000, quint32(i + 1));
        }
        // Files of a block or more travel alone.
        OffloadRequest request = requestFor(card.root(), {dest.root()});
        request.bufferSize = batch ? 1 << 20 : 4096;
        OffloadEngine engine;
        QList<OffloadProgress> reports;
        std::unique_ptr<SuspensionHelper> helper;
        const OffloadOutcome out = engine.run(request, [&](const OffloadProgress &p) {
            reports << p;
            const bool now = batch ? p.sourceBytesDone > 20 * 4096 : p.currentFile == QLatin1String("A.MOV");
            if (p.phase == OffloadPhase::copying && now && !helper)
                helper = std::make_unique<SuspensionHelper>(engine, cancelWhileSuspended);
            if (helper)
                helper->report(p);
        });
        QVERIFY(helper);
        helper.reset();
        const QList<OffloadPhase> phases = phasesOf(reports);
        const qsizetype s = phases.indexOf(OffloadPhase::suspended);
        QVERIFY(s > 0);
        QVERIFY(leftovers(dest.root()).isEmpty());
        for (int i = 0; i < out.files.size(); ++i) {
            QCOMPARE(out.files.at(i).relativePath, names.at(i)); // in order, none repeated or skipped
            QCOMPARE(out.files.at(i).status, FileStatus::verified);
            QCOMPARE(dest.read(names.at(i)), card.read(names.at(i)));
        }
        if (cancelWhileSuspended) {
            QVERIFY(out.cancelled);
            QVERIFY(out.files.size() > 0 && out.files.size() < count);
            QCOMPARE(phases.last(), OffloadPhase::cancelled);
            for (int i = int(out.files.size()); i < count; ++i)
                QVERIFY2(!dest.exists(names.at(i)), qPrintable(names.at(i))); // nothing placed unrecorded
        } else {
            QCOMPARE(out.files.size(), count);
            QCOMPARE(phases.at(s + 1), OffloadPhase::copying);
            QCOMPARE(phases.last(), OffloadPhase::done);
        }
    }

    // A destination that does not exist yet is measured on the volume of its
    // nearest existing parent.
    void freeSpaceOfAFolderToBe()
    {
        CardTree tree;
        const QString future = tree.path(QStringLiteral("not/yet/there"));
        QCOMPARE(DiskSpace::nearestExisting(future), tree.root());
        QVERIFY(DiskSpace::free(future).has_value());
        QCOMPARE(DiskSpace::nearestExisting(QStringLiteral("/no-such-volume/x")), QStringLiteral("/"));
    }

    // Warnings alone leave the run done; a manifest that cannot be written
    // makes it fail.
    void verdictOfTheRun()
    {
        CardTree card, d1, d2;
        card.addFile(QStringLiteral("A.MOV"), 100, 1);
        QVERIFY(QFile::link(card.path(QStringLiteral("A.MOV")), card.path(QStringLiteral("L.MOV"))));
        d2.addFile(QStringLiteral("ascmhl"), QByteArray("in the way"));
        OffloadRequest request = requestFor(card.root(), {d1.root()});
        request.writeMHL = true;
        QList<OffloadProgress> reports;
        OffloadOutcome out = OffloadEngine().run(request, [&](const OffloadProgress &p) { reports << p; });
        QCOMPARE(out.warnings, QStringList{QStringLiteral("Lien symbolique ignoré : L.MOV")});
        QVERIFY(out.errors.isEmpty());
        QCOMPARE(reports.last().phase, OffloadPhase::done);
        QCOMPARE(reports.last().currentFile, QString());

        request.destinations = {d2.root()};
        reports.clear();
        out = OffloadEngine().run(request, [&](const OffloadProgress &p) { reports << p; });
        QCOMPARE(out.errors.size(), 1);
        QVERIFY(out.errors.first().startsWith(QStringLiteral("MHL non écrit sur ") + d2.root() + QStringLiteral(" : ")));
        QCOMPARE(reports.last().phase, OffloadPhase::failed);
    }
};

RAVESK_TEST_MAIN(TestOffload)
#include "tst_offload.moc"
