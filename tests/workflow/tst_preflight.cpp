#include "CardTree.h"
#include "MountScratch.h"
#include "TestEnvironment.h"
#include "TestMain.h"

#include "model/Fmt.h"
#include "workflow/PathRules.h"
#include "workflow/Preflight.h"
#include "platform/FakeDisks.h"
#include "platform/SystemDisks.h"

#include <QDir>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include <sys/mount.h>

using namespace ravesk;

namespace {

// The checks as the station runs them: the disks read off the main thread,
// the lines made once they have answered.
QList<PreflightItem> checksOf(const QUrl &source, const QString &sourceName, std::optional<qint64> bytes,
                              const QString &roll, const Project &project, const Preflight::Context &context,
                              std::shared_ptr<const Disks> disks, Preflight::Earlier *earlier = nullptr)
{
    QObject receiver;
    std::optional<QList<PreflightItem>> got;
    // The source's files are listed where earlier cards of its name may be
    // compared with it, as the station does.
    const std::optional<QStringList> listing = context.previousOffloads.isEmpty() && context.unfinishedOffloads.isEmpty()
                                                   ? std::nullopt
                                                   : std::optional<QStringList>(QStringList{".DS_Store"});
    Preflight::read(source, project, std::move(disks), &receiver, [&](const Preflight::Facts &facts) {
        got = Preflight::check(sourceName, bytes, roll, project, context, facts);
        if (earlier)
            *earlier = Preflight::earlierOf(context, facts);
    }, 10000, listing);
    for (int waited = 0; !got && waited < 20000; waited += 10)
        QTest::qWait(10);
    return got.value_or(QList<PreflightItem>{});
}

// The record an offload keeps of the card file `path` under `root`: its
// size and time, the time to the second as the library keeps it.
OffloadedFile fileOf(const QString &root, const QString &path)
{
    const QFileInfo info(root + QLatin1Char('/') + path);
    OffloadedFile f;
    f.relativePath = path;
    f.size = info.size();
    const qint64 ms = info.lastModified().toUTC().toMSecsSinceEpoch();
    f.modified = QDateTime::fromMSecsSinceEpoch(ms - ms % 1000, Qt::UTC);
    f.status = FileStatus::verified;
    return f;
}

DestinationConfig dest(const QString &label, const QString &path, bool enabled = true)
{
    DestinationConfig d;
    d.label = label;
    d.path = path;
    d.enabled = enabled;
    return d;
}

QString levelName(PreflightItem::Level l)
{
    switch (l) {
    case PreflightItem::Level::ok: return QStringLiteral("ok");
    case PreflightItem::Level::info: return QStringLiteral("info");
    case PreflightItem::Level::warning: return QStringLiteral("warning");
    case PreflightItem::Level::error: return QStringLiteral("error");
    }
    return {};
}

QStringList render(const QList<PreflightItem> &items)
{
    QStringList out;
    for (const PreflightItem &i : items)
        out.append(levelName(i.level) + QStringLiteral(": ") + i.text);
    return out;
}

} // namespace

class TestPreflight : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void checks_data();
    void checks();
    void earlierOffloadsAndRolls();
    void oneFolderHoldsOneCard_data();
    void oneFolderHoldsOneCard();
    void namesakeTellsByItsFiles_data();
    void namesakeTellsByItsFiles();
    void roomForTheCopy_data();
    void roomForTheCopy();
    void fewInodesOnARealDisk();
    void unwritableDestination();
    void realDisks();
    void destinationsKnownOnTheirDisk();
    void destName_data();
    void destName();

private:
    test::CardTree m_tree;
    QString m_root;
};

void TestPreflight::initTestCase()
{
    QVERIFY(m_tree.isValid());
    m_root = m_tree.root();
    // Disks: /card (the camera card), /raid, /raid2, /shuttle (exFAT), /fat.
    for (const char *d : {"card/DCIM", "raid/Prod", "raid/Backup", "raid2/Prod", "shuttle/Prod", "fat/Prod"})
        m_tree.addDir(QString::fromLatin1(d));
}

// Each row: destinations as "label=folder" (a leading "-" disables one), the
// required copies, the bytes on the card (-1: unknown), the roll, and the
// lines expected. Folders are below the test root; volumes are the first
// component.
void TestPreflight::checks_data()
{
    QTest::addColumn<QStringList>("destinations");
    QTest::addColumn<int>("required");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("roll");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a missing destination folder")
        << QStringList{"RAID=raid/Prod", "Navette=shuttle2/Prod"} << 2 << qint64(1000) << "A001" << "card"
        << QStringList{"ok: 2 destinations, 2 copies requises.", "error: Navette : introuvable (ROOT/shuttle2/Prod)."};
    QTest::newRow("fewer destinations than copies")
        << QStringList{"RAID=raid/Prod", "RAID2=raid2/Prod"} << 3 << qint64(-1) << "A001" << "card"
        << QStringList{"warning: 2 destination(s) pour 3 copies requises : la carte ne sera pas déclarée prête à formater."};
    QTest::newRow("no active destination, a disabled missing one is skipped")
        << QStringList{"-Old=gone/Prod"} << 2 << qint64(-1) << "A001" << "card"
        << QStringList{"error: Aucune destination active."};
    QTest::newRow("missing source is the only line")
        << QStringList() << 2 << qint64(-1) << "" << "ejected"
        << QStringList{"error: Source introuvable : « A001 » a été éjectée ou débranchée. Rebranchez-la."};
    QTest::newRow("blank roll")
        << QStringList{"RAID=raid/Prod", "RAID2=raid2/Prod"} << 2 << qint64(-1) << "   " << "card"
        << QStringList{"ok: 2 destinations, 2 copies requises.", "error: Le nom de bobine est vide."};
    QTest::newRow("same disk twice: only the second is warned")
        << QStringList{"RAID=raid/Prod", "Backup=raid/Backup"} << 2 << qint64(-1) << "A001" << "card"
        << QStringList{"ok: 2 destinations, 2 copies requises.",
                       "warning: Backup partage son disque avec une autre destination."};
    QTest::newRow("RAID and RAID2 are two disks")
        << QStringList{"RAID=raid/Prod", "RAID2=raid2/Prod"} << 2 << qint64(-1) << "A001" << "card"
        << QStringList{"ok: 2 destinations, 2 copies requises."};
    QTest::newRow("destination on the card, which lacks room")
        << QStringList{"Carte=card/DCIM", "RAID=raid/Prod"} << 2 << qint64(6000) << "A001" << "card"
        << QStringList{"ok: 2 destinations, 2 copies requises.", "error: Carte est sur la source.",
                       "error: Carte : " + Fmt::byteCount(5000) + " libres pour " + Fmt::byteCount(6000) + "."};
    QTest::newRow("source folder inside a destination's disk")
        << QStringList{"RAID=raid/Prod", "RAID2=raid2/Prod"} << 2 << qint64(-1) << "A001" << "raid/Prod"
        << QStringList{"ok: 2 destinations, 2 copies requises.", "error: RAID est sur la source."};
    QTest::newRow("free space exactly enough, one byte short")
        << QStringList{"RAID=raid/Prod", "RAID2=raid2/Prod"} << 2 << qint64(1'000'001) << "A001" << "card"
        << QStringList{"ok: 2 destinations, 2 copies requises.",
                       "error: RAID2 : " + Fmt::byteCount(1'000'000) + " libres pour " + Fmt::byteCount(1'000'001) + "."};
    QTest::newRow("a folder source of unknown size never lacks room")
        << QStringList{"Carte=card/DCIM", "RAID2=raid2/Prod"} << 2 << qint64(-1) << "A001" << "card"
        << QStringList{"ok: 2 destinations, 2 copies requises.", "error: Carte est sur la source."};
    QTest::newRow("exFAT and FAT disks are described")
        << QStringList{"=shuttle/Prod", "FAT=fat/Prod"} << 2 << qint64(-1) << "A001" << "card"
        << QStringList{"ok: 2 destinations, 2 copies requises.",
                       "info: Prod est en ExFAT : dates de modification arrondies, MHL valable.",
                       "info: FAT est en MS-DOS (FAT) : dates de modification arrondies, MHL valable."};
}

void TestPreflight::checks()
{
    QFETCH(QStringList, destinations);
    QFETCH(int, required);
    QFETCH(qint64, bytes);
    QFETCH(QString, roll);
    QFETCH(QString, source);
    QFETCH(QStringList, expected);

    auto disks = std::make_shared<FakeDisks>();
    for (const char *volume : {"card", "raid", "raid2", "shuttle", "fat"})
        disks->addDrive(m_root + "/" + QString::fromLatin1(volume), QString::fromLatin1(volume));
    for (const auto &[volume, type] : {std::pair("shuttle", "exfat"), std::pair("fat", "vfat")}) {
        DiskIdentity d = disks->identify(m_root + "/" + QString::fromLatin1(volume));
        d.fileSystemType = QString::fromLatin1(type);
        disks->place(m_root + "/" + QString::fromLatin1(volume), d);
    }
    for (const auto &[volume, free] : {std::pair("card", 5000), std::pair("raid", 10'000'000), std::pair("raid2", 1'000'000),
                                       std::pair("shuttle", 10'000'000), std::pair("fat", 10'000'000)})
        disks->setFree(m_root + "/" + QString::fromLatin1(volume), free);

    Project project;
    project.requiredCopies = required;
    for (QString d : destinations) {
        const bool enabled = !d.startsWith(QLatin1Char('-'));
        if (!enabled)
            d.remove(0, 1);
        const QString label = d.section(QLatin1Char('='), 0, 0);
        project.destinations.append(dest(label, m_root + "/" + d.section(QLatin1Char('='), 1), enabled));
    }
    const QUrl src = QUrl::fromLocalFile(m_root + "/" + source);
    const auto items = checksOf(src, QStringLiteral("A001"), bytes < 0 ? std::nullopt : std::optional<qint64>(bytes),
                                roll, project, {}, disks);
    QStringList want;
    for (const QString &e : expected)
        want.append(QString(e).replace(QStringLiteral("ROOT"), m_root));
    QCOMPARE(render(items), want);
}

void TestPreflight::earlierOffloadsAndRolls()
{
    const auto disks = std::make_shared<FakeDisks>();
    for (const char *volume : {"card", "raid", "raid2"})
        disks->addDrive(m_root + "/" + QString::fromLatin1(volume), QString::fromLatin1(volume));
    Project project;
    project.destinations = {dest("RAID", m_root + "/raid/Prod"), dest("RAID2", m_root + "/raid2/Prod")};

    CardOffload first;
    first.roll = "A001";
    first.volumeName = "CARD";
    first.status = CardStatus::verified;
    first.finished = QDateTime(QDate(2026, 3, 4), QTime(9, 15), Qt::LocalTime);
    CardOffload second = first;
    second.roll = "A007";
    second.finished = QDateTime(QDate(2026, 3, 4), QTime(17, 42), Qt::LocalTime);
    CardOffload incomplete = first;
    incomplete.roll = "A008";
    incomplete.status = CardStatus::incomplete;

    Preflight::Context ctx;
    ctx.previousOffloads = {first, second};
    ctx.allCards = {first, second, incomplete};
    ctx.sourceBusy = true;

    // The card in hand holds the files of the second.
    m_tree.addFile("again/CLIP/C0001.MP4", 1000, 3);
    second.files = {fileOf(m_root + "/again", "CLIP/C0001.MP4")};
    ctx.previousOffloads = {first, second};
    ctx.allCards = {first, second, incomplete};
    const QUrl src = QUrl::fromLocalFile(m_root + "/again");
    QStringList lines = render(checksOf(src, "CARD", std::nullopt, "A007", project, ctx, disks));
    QCOMPARE(lines, (QStringList{"ok: 2 destinations, 2 copies requises.",
                                 "warning: « CARD » a déjà été déchargée (bobine A007, 17:42).",
                                 "warning: La bobine A007 existe déjà dans le projet.",
                                 "error: Cette source est déjà en cours de déchargement."}));

    // The roll is compared as passed: " A001" is not "A001", and a card that
    // did not end verified does not count.
    ctx = {};
    ctx.allCards = {first, incomplete};
    lines = render(checksOf(src, "CARD", std::nullopt, " A001", project, ctx, disks));
    QCOMPARE(lines, QStringList{"ok: 2 destinations, 2 copies requises."});
    lines = render(checksOf(src, "CARD", std::nullopt, "A008", project, ctx, disks));
    QCOMPARE(lines, QStringList{"ok: 2 destinations, 2 copies requises."});
}

// A naming template that sends several cards into one folder: a card is
// never copied into a folder that holds another card's copy (its clips would
// take other names there, and a history it holds would vouch for the other
// card's files); the card whose copy it finishes there is no other card.
void TestPreflight::oneFolderHoldsOneCard_data()
{
    QTest::addColumn<QString>("target");  // the folder the card would go to, below raid/Prod
    QTest::addColumn<QString>("held");    // the folder card A001 was copied to, below raid/Prod
    QTest::addColumn<bool>("takingUp");   // it finishes the copy of the card already there
    // A001 bears the card's name, its copy cut by a kill that left no file
    // record: nothing tells the card from it, yet the card goes as a roll
    // of its own.
    QTest::addColumn<bool>("killedNamesake");
    // A001 is this very card, verified with the files it holds now: offloaded
    // again, it is a record of its own.
    QTest::addColumn<bool>("sameCard");
    QTest::addColumn<QString>("proposed"); // the end of the refusal's line; empty: not refused
    const QString oneForAll = "Le modèle de dossier y envoie chaque carte : ajoutez-y {bobine} pour que chacune ait le sien.";
    QTest::newRow("another card's folder") << "J01" << "J01" << false << false << false << oneForAll;
    QTest::newRow("another card in the roll's folder") << "J01/A002" << "J01/A002" << false << false << false
                                                       << "Dossier libre suivant : %1/Prod/J01/A004 (bobine A004).";
    QTest::newRow("a folder of its own") << "J01/A002" << "J01" << false << false << false << "";
    QTest::newRow("its own unfinished copy") << "J01" << "J01" << true << false << false << "";
    QTest::newRow("a killed copy of its name, not taken up") << "J01" << "J01" << false << true << false << oneForAll;
    QTest::newRow("a killed copy of its name, taken up") << "J01" << "J01" << true << true << false << "";
    QTest::newRow("the card offloaded again into its verified copy's folder")
        << "J01/A002" << "J01/A002" << false << false << true << "Dossier libre suivant : %1/Prod/J01/A004 (bobine A004).";
    QTest::newRow("the card offloaded again into a folder of its own") << "J01/A002" << "J01" << false << false << true << "";
}

void TestPreflight::oneFolderHoldsOneCard()
{
    QFETCH(QString, target);
    QFETCH(QString, held);
    QFETCH(bool, takingUp);
    QFETCH(bool, killedNamesake);
    QFETCH(bool, sameCard);
    QFETCH(QString, proposed);
    test::CardTree card;
    QVERIFY(card.isValid());
    card.addFile("DCIM/100/C0001.MP4", 4000, 1);
    const auto disks = std::make_shared<FakeDisks>();
    for (const char *volume : {"raid", "raid2"})
        disks->addDrive(m_root + "/" + QString::fromLatin1(volume), QString::fromLatin1(volume));
    disks->addDrive(card.root(), "card");
    Project project;
    project.destinations = {dest("RAID", m_root + "/raid/Prod"), dest("RAID2", m_root + "/raid2/Prod")};

    CardOffload there;
    there.roll = "A001";
    there.volumeName = "CARD";
    there.status = killedNamesake ? CardStatus::interrupted : takingUp ? CardStatus::incomplete : CardStatus::verified;
    if (killedNamesake)
        there.volumeName = "OTHER";
    there.destinationPaths = {m_root + "/raid/Prod/" + held, m_root + "/raid2/Prod/" + held};
    // A003 is taken by a card elsewhere: the next free folder is A004's.
    CardOffload third;
    third.roll = "A003";
    third.destinationPaths = {m_root + "/raid/Prod/Ailleurs/A003"};
    if (sameCard) {
        there.volumeName = "OTHER";
        there.files = {fileOf(card.root(), "DCIM/100/C0001.MP4")};
        there.started = there.finished = QDateTime(QDate(2026, 3, 4), QTime(21, 23), Qt::LocalTime);
    }
    Preflight::Context ctx;
    ctx.allCards = {there, third};
    if (sameCard)
        ctx.previousOffloads = {there};
    if (killedNamesake)
        ctx.unfinishedOffloads = {there};
    if (takingUp)
        ctx.resumed = there;
    ctx.targets = {m_root + "/raid/Prod/" + target, m_root + "/raid2/Prod/" + target};
    // The template of the row: the roll's own folder below J01, or J01 for every card.
    const bool byRoll = target.endsWith("A002");
    const QString root = m_root;
    ctx.foldersOf = [root, byRoll](const QString &roll) {
        const QString below = byRoll ? "/Prod/J01/" + roll : QStringLiteral("/Prod/J01");
        return QStringList{root + "/raid" + below, root + "/raid2" + below};
    };
    const QStringList lines =
        render(checksOf(QUrl::fromLocalFile(card.root()), "OTHER", std::nullopt, "A002", project, ctx, disks));
    QStringList want{"ok: 2 destinations, 2 copies requises."};
    if (!proposed.isEmpty())
        for (const QString &disk : {QStringLiteral("raid"), QStringLiteral("raid2")})
            want.append("error: Le dossier " + m_root + "/" + disk + "/Prod/" + held
                        + " tient déjà la copie de la bobine A001"
                        + (sameCard ? ", faite de cette carte : une nouvelle copie ne s'y fait pas. "
                                    : " : une autre carte ne s'y copie pas. ")
                        + (proposed.contains("%1") ? proposed.arg(m_root + "/" + disk) : proposed));
    if (sameCard)
        want.append("warning: « OTHER » a déjà été déchargée (bobine A001, 21:23).");
    QCOMPARE(lines, want);
}

// A card of a name offloaded before is that card only when it holds the
// files offloaded then: the same paths on the card, sizes and times (to the
// second, as the library keeps them). Otherwise it is another card of that
// name, to offload as a roll of its own.
void TestPreflight::namesakeTellsByItsFiles_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("files");      // what the card is to the verified cards of its name
    QTest::addColumn<int>("unfinished"); // and to the unfinished one
    QTest::addColumn<QString>("said");

    const int same = int(Preflight::Earlier::Files::same);
    const int other = int(Preflight::Earlier::Files::other);
    const int unread = int(Preflight::Earlier::Files::unread);
    const int none = int(Preflight::Earlier::Files::none);
    const QString again = "warning: « Untitled » a déjà été déchargée (bobine A001, 21:23).";
    const QString namesake = "warning: « Untitled » porte le nom d'une carte déjà déchargée (bobine A001, 21:23), mais "
                             "pas les mêmes fichiers : c'est une autre carte, à décharger comme une nouvelle bobine.";
    // The earlier card verified: `files` is what the card is to it.
    QTest::newRow("the same files") << "verified" << "" << same << none << again;
    QTest::newRow("copies renamed, the card's names kept") << "verified" << "renamed" << same << none << again;
    QTest::newRow("ignored files aside") << "verified" << "ignored" << same << none << again;
    QTest::newRow("other bytes, same names and sizes") << "verified" << "touched" << other << none << namesake;
    QTest::newRow("a file of another size") << "verified" << "grown" << other << none << namesake;
    QTest::newRow("a clip more on the card") << "verified" << "more" << other << none << namesake;
    QTest::newRow("a clip fewer on the card") << "verified" << "fewer" << other << none << namesake;
    QTest::newRow("an earlier card without files") << "verified" << "empty" << other << none << namesake;
    QTest::newRow("files not listed")
        << "verified" << "unlisted" << unread << none
        << "warning: « Untitled » porte le nom d'une carte déjà déchargée (bobine A001, 21:23) ; ses fichiers n'ont "
           "pas pu être lus pour les comparer.";
    // The earlier card's copy unfinished: `files` is what the card is to it
    // (the question to take it up is asked apart, without a line here).
    const QString unfinishedNamesake = "warning: « Untitled » porte le nom d'une carte à la copie inachevée (bobine "
                                       "A001, 21:23), mais pas ses fichiers : c'est une autre carte, à décharger "
                                       "comme une nouvelle bobine.";
    QTest::newRow("unfinished: the same files") << "unfinished" << "" << none << same << "";
    QTest::newRow("unfinished: a clip more, the copy stopped before it") << "unfinished" << "more" << none << same << "";
    QTest::newRow("unfinished: no file recorded") << "unfinished" << "empty" << none << same << "";
    // One file of the record still there as it was tells the card: the
    // others changed on it since, and taking the copy up copies them again.
    QTest::newRow("unfinished: one clip rewritten, the other as recorded")
        << "unfinished" << "touched" << none << same << "";
    QTest::newRow("unfinished: a file of another size") << "unfinished" << "grown" << none << same << "";
    QTest::newRow("unfinished: a clip fewer on the card") << "unfinished" << "fewer" << none << same << "";
    QTest::newRow("unfinished: every clip another") << "unfinished" << "replaced" << none << other << unfinishedNamesake;
    QTest::newRow("unfinished: files not listed") << "unfinished" << "unlisted" << none << unread << "";
    // Unfinished, then offloaded whole (A002, an hour later): nothing to
    // take up; the card is the verified one.
    QTest::newRow("unfinished, verified since")
        << "verified since" << "" << same << none << "warning: « Untitled » a déjà été déchargée (bobine A002, 22:23).";
    // The card whose copy is unfinished, another card of that name verified
    // since: that one is not this card, and no line says so.
    QTest::newRow("unfinished, another card verified since, the card unchanged")
        << "another since" << "" << other << same << "";
    // The card changed since and offloaded whole since: the verified one is
    // the card, one line for it.
    QTest::newRow("unfinished, the card changed and verified since") << "verified since" << "touched" << other << none
        << "warning: « Untitled » porte le nom d'une carte déjà déchargée (bobine A002, 22:23), mais pas les mêmes "
           "fichiers : c'est une autre carte, à décharger comme une nouvelle bobine.";
}

void TestPreflight::namesakeTellsByItsFiles()
{
    QFETCH(QString, earlier);
    QFETCH(QString, change);
    QFETCH(int, files);
    QFETCH(int, unfinished);
    QFETCH(QString, said);
    test::CardTree card;
    QVERIFY(card.isValid());
    const QStringList paths{"DCIM/100/C0001.MP4", "DCIM/100/C0002.MP4"};
    for (qsizetype i = 0; i < paths.size(); ++i)
        card.addFile(paths.at(i), 4000 + i, quint32(i + 1));
    CardOffload first;
    first.roll = "A001";
    first.volumeName = "Untitled";
    first.status = earlier == "verified" ? CardStatus::verified : CardStatus::incomplete;
    first.started = first.finished = QDateTime(QDate(2026, 3, 4), QTime(21, 23), Qt::LocalTime);
    for (const QString &p : paths)
        first.files.append(fileOf(card.root(), p));
    // Offloaded whole since, from the card as it is now.
    CardOffload since = first;
    since.roll = "A002";
    since.status = CardStatus::verified;
    since.started = since.finished = first.finished->addSecs(3600);

    const QString path = card.root() + "/" + paths.at(0);
    if (change == "renamed") {
        first.files[0].sourceRelativePath = first.files[0].relativePath;
        first.files[0].relativePath = "A001C001.MP4";
    } else if (change == "ignored") {
        card.addFile("DCIM/.DS_Store", 10, 9);
    } else if (change == "touched") {
        // Another card's clip: same name and size, other bytes and time.
        card.addFile(paths.at(0), 4000, 77);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    } else if (change == "replaced") {
        // Another card of the camera: its clips of the same names, their
        // own sizes and times.
        for (qsizetype i = 0; i < paths.size(); ++i)
            card.addFile(paths.at(i), 5000 + i, quint32(70 + i));
        for (const QString &p : paths) {
            QFile f(card.root() + "/" + p);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        }
    } else if (change == "grown") {
        const QDateTime time = QFileInfo(path).lastModified();
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("x");
        QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
    } else if (change == "more") {
        card.addFile("DCIM/100/C0003.MP4", 10, 4);
    } else if (change == "fewer") {
        QVERIFY(QFile::remove(path));
    } else if (change == "empty") {
        first.files.clear();
    }

    const auto disks = std::make_shared<FakeDisks>();
    disks->addDrive(card.root(), "card");
    disks->addDrive(m_root + "/raid", "raid");
    disks->addDrive(m_root + "/raid2", "raid2");
    Project project;
    project.destinations = {dest("RAID", m_root + "/raid/Prod"), dest("RAID2", m_root + "/raid2/Prod")};
    Preflight::Context ctx;
    if (earlier == "verified")
        ctx.previousOffloads = {first};
    else
        ctx.unfinishedOffloads = {first};
    if (earlier == "verified since")
        ctx.previousOffloads = {since};
    if (earlier == "another since") {
        // Another card's files, offloaded whole since.
        since.files = {fileOf(card.root(), paths.at(0))};
        since.files[0].size += 1;
        ctx.previousOffloads = {since};
    }
    ctx.allCards = ctx.previousOffloads + ctx.unfinishedOffloads;
    QList<PreflightItem> items;
    Preflight::Earlier found;
    if (change == "unlisted") {
        QObject receiver;
        bool done = false;
        Preflight::read(QUrl::fromLocalFile(card.root()), project, disks, &receiver, [&](const Preflight::Facts &facts) {
            items = Preflight::check("Untitled", std::nullopt, "A003", project, ctx, facts);
            found = Preflight::earlierOf(ctx, facts);
            done = true;
        });
        QTRY_VERIFY(done);
    } else {
        items = checksOf(QUrl::fromLocalFile(card.root()), "Untitled", std::nullopt, "A003", project, ctx, disks, &found);
    }
    QCOMPARE(int(found.files), files);
    QCOMPARE(found.card.has_value(), files != int(Preflight::Earlier::Files::none));
    if (found.card)
        QCOMPARE(found.card->roll, earlier.endsWith(" since") ? QStringLiteral("A002") : QStringLiteral("A001"));
    QCOMPARE(int(found.unfinishedFiles), unfinished);
    QCOMPARE(found.unfinished.has_value(), unfinished != int(Preflight::Earlier::Files::none));
    if (found.unfinished)
        QCOMPARE(found.unfinished->roll, QStringLiteral("A001"));
    QStringList expected{"ok: 2 destinations, 2 copies requises."};
    if (!said.isEmpty())
        expected.append(said);
    QCOMPARE(render(items), expected);
}

// The room a copy takes on a destination: the card's bytes and the files
// and folders it makes (inodes), beside what the copies under way into the
// same destination still have to write; a card whose unfinished copy proved
// files there needs room only for the rest. Each row: the card's bytes and
// files (-1: not listed), RAID's free bytes and inodes (-1: no limit), the
// copies under way ("folder|roll|bytes|files", folders below the test
// root), the bytes and files the unfinished copy proved on RAID, how many of
// those the card now holds with another time, and the lines after the
// destination count.
void TestPreflight::roomForTheCopy_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("files");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<qint64>("freeFiles");
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<qint64>("provenBytes");
    QTest::addColumn<int>("provenFiles");
    QTest::addColumn<int>("changed");
    QTest::addColumn<QStringList>("expected");

    const auto b = [](qint64 n) { return Fmt::byteCount(n); };
    // At least one inode per file.
    QTest::newRow("80 files against 53 free inodes")
        << qint64(1000) << 80 << qint64(10'000'000) << qint64(53) << QStringList() << qint64(0) << 0 << 0
        << QStringList{"error: RAID : 53 inodes libres pour 80 fichiers à copier : la table des inodes sera pleine avant la fin de la copie."};
    QTest::newRow("inodes just enough") << qint64(1000) << 80 << qint64(10'000'000) << qint64(80) << QStringList()
                                        << qint64(0) << 0 << 0 << QStringList();
    QTest::newRow("no inode limit") << qint64(1000) << 80 << qint64(10'000'000) << qint64(-1) << QStringList()
                                    << qint64(0) << 0 << 0 << QStringList();
    QTest::newRow("card not listed: inodes not judged") << qint64(1000) << -1 << qint64(10'000'000) << qint64(5)
                                                        << QStringList() << qint64(0) << 0 << 0 << QStringList();
    QTest::newRow("a copy under way into the same destination")
        << qint64(1'000'000) << 80 << qint64(1'500'000) << qint64(-1) << QStringList{"raid/Prod/J01/B001|B001|800000|10"}
        << qint64(0) << 0 << 0
        << QStringList{"error: RAID : " + b(1'500'000) + " libres pour " + b(1'800'000) + " (dont " + b(800'000)
                       + " que la copie de B001 en cours doit encore écrire)."};
    QTest::newRow("a copy under way takes inodes too")
        << qint64(1000) << 80 << qint64(10'000'000) << qint64(100) << QStringList{"raid/Prod/J01/B001|B001|0|30"}
        << qint64(0) << 0 << 0
        << QStringList{"error: RAID : 100 inodes libres pour 110 fichiers à copier (dont 30 que la copie de "
                       "B001 en cours doit encore écrire) : la table des inodes sera pleine avant la fin de la copie."};
    QTest::newRow("a copy under way into another destination")
        << qint64(1'000'000) << 80 << qint64(1'500'000) << qint64(-1) << QStringList{"raid2/Prod/J01/B001|B001|800000|10"}
        << qint64(0) << 0 << 0 << QStringList();
    QTest::newRow("re-inserted card: only what is left, said when a new copy would not fit")
        << qint64(1'000'000) << 80 << qint64(300'000) << qint64(20) << QStringList() << qint64(800'000) << 70 << 0
        << QStringList{"warning: RAID : assez de place pour reprendre la copie inachevée (" + b(200'000)
                       + " restant à copier), pas pour décharger la carte à nouveau (" + b(300'000) + " libres pour "
                       + b(1'000'000) + ")."};
    QTest::newRow("re-inserted card still short")
        << qint64(1'000'000) << 80 << qint64(100'000) << qint64(-1) << QStringList() << qint64(800'000) << 70 << 0
        << QStringList{"error: RAID : " + b(100'000) + " libres pour " + b(200'000) + " (" + b(800'000)
                       + " de la carte y sont déjà vérifiés)."};
    // Only the files still on the card as recorded take no room again: a
    // card changed since (or another card of its name) is counted whole,
    // and so is a card that could not be listed to tell.
    QTest::newRow("re-inserted card whose files changed since")
        << qint64(1'000'000) << 80 << qint64(300'000) << qint64(-1) << QStringList() << qint64(800'000) << 70 << 70
        << QStringList{"error: RAID : " + b(300'000) + " libres pour " + b(1'000'000) + "."};
    QTest::newRow("re-inserted card, some files changed since")
        << qint64(1'000'000) << 80 << qint64(300'000) << qint64(-1) << QStringList() << qint64(800'000) << 70 << 35
        << QStringList{"error: RAID : " + b(300'000) + " libres pour " + b(600'000) + " (" + b(400'000)
                       + " de la carte y sont déjà vérifiés)."};
    QTest::newRow("re-inserted card not listed")
        << qint64(1'000'000) << -1 << qint64(300'000) << qint64(-1) << QStringList() << qint64(800'000) << 70 << 0
        << QStringList{"error: RAID : " + b(300'000) + " libres pour " + b(1'000'000) + "."};
}

void TestPreflight::roomForTheCopy()
{
    QFETCH(qint64, bytes);
    QFETCH(int, files);
    QFETCH(qint64, free);
    QFETCH(qint64, freeFiles);
    QFETCH(QStringList, running);
    QFETCH(qint64, provenBytes);
    QFETCH(int, provenFiles);
    QFETCH(int, changed);
    QFETCH(QStringList, expected);

    FakeDisks disks;
    for (const char *volume : {"card", "raid", "raid2"})
        disks.addDrive(m_root + "/" + QString::fromLatin1(volume), QString::fromLatin1(volume));
    Project project;
    project.requiredCopies = 1;
    project.destinations = {dest("RAID", m_root + "/raid/Prod")};

    Preflight::Facts facts;
    facts.sourceExists = true;
    facts.source = disks.identify(m_root + "/card");
    Preflight::Folder raid;
    raid.path = PathRules::standardized(m_root + "/raid/Prod");
    raid.answered = raid.exists = raid.writable = true;
    raid.disk = disks.identify(raid.path);
    raid.free = free;
    if (freeFiles >= 0)
        raid.freeFiles = freeFiles;
    facts.destinations = {raid};
    // The card's files: the unfinished copy's first, as it recorded them
    // unless changed since, then the others.
    const QDateTime shot = QDateTime(QDate(2026, 3, 2), QTime(14, 30), Qt::UTC);
    const auto sizeOf = [&](int i) {
        return i < provenFiles ? provenBytes / provenFiles : (bytes - provenBytes) / (files - provenFiles);
    };
    if (files >= 0) {
        QList<Preflight::SourceFile> listed;
        for (int i = 0; i < files; ++i)
            listed.append({QStringLiteral("DCIM/100CANON/IMG_%1.CR3").arg(i, 4, 10, QLatin1Char('0')), sizeOf(i),
                           i < changed ? shot.addSecs(60) : shot});
        facts.sourceFiles = listed;
    }

    Preflight::Context context;
    for (const QString &r : running) {
        const QStringList p = r.split(QLatin1Char('|'));
        context.running.append({m_root + "/" + p[0], p[1], p[2].toLongLong(), p[3].toLongLong()});
    }
    if (provenBytes > 0) {
        // The unfinished copy: its folders on RAID and on a disk that is gone.
        CardOffload card;
        card.roll = QStringLiteral("A001");
        card.destinationPaths = {QStringLiteral("/media/OLD/A001"), m_root + "/raid/Prod/J01/A001"};
        for (int i = 0; i < provenFiles + 5; ++i) {
            OffloadedFile f;
            f.relativePath = QStringLiteral("DCIM/100CANON/IMG_%1.CR3").arg(i, 4, 10, QLatin1Char('0'));
            f.size = i < provenFiles ? provenBytes / provenFiles : 1'000'000;
            f.modified = shot;
            f.hash = QStringLiteral("ab");
            if (i < provenFiles)
                f.prove({1, ProofHow::readBack, ProofWhy::none, QStringLiteral("ab"), std::nullopt});
            else
                f.prove({0, ProofHow::readBack, ProofWhy::none, QStringLiteral("ab"), std::nullopt});
            card.files.append(f);
        }
        context.resumed = card;
    }
    const QList<PreflightItem> items = Preflight::check(QStringLiteral("A001"), bytes, QStringLiteral("A001"), project,
                                                        context, facts);
    QCOMPARE(render(items), QStringList{"ok: 1 destinations, 1 copies requises."} + expected);
}

// A disk that can hold only a few more files, on this station: a tmpfs with
// few inodes. The checks list the card once they see it, though no earlier
// card of its name asked for the listing, and refuse the copy.
void TestPreflight::fewInodesOnARealDisk()
{
    if (!test::isRoot())
        QSKIP("needs root: tmpfs");
    test::MountScratch scratch(QStringLiteral("ravesk-preflight-inodes"));
    QVERIFY(scratch.isValid());
    const QString disk = scratch.folder(QStringLiteral("RAID"));
    QCOMPARE(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=4m,nr_inodes=60"), 0);
    const auto unmount = qScopeGuard([&] { scratch.unmountAll(); });
    QVERIFY(QDir().mkpath(disk + QStringLiteral("/Prod")));
    const QString card = m_tree.addDir(QStringLiteral("inodecard/DCIM/100CANON"));
    for (int i = 0; i < 80; ++i)
        m_tree.addFile(QStringLiteral("inodecard/DCIM/100CANON/IMG_%1.CR3").arg(i, 4, 10, QLatin1Char('0')), qint64(10));
    Project project;
    project.requiredCopies = 1;
    project.destinations = {dest("RAID", disk + QStringLiteral("/Prod"))};
    const QStringList lines = render(checksOf(QUrl::fromLocalFile(m_root + "/inodecard"), "CARD", qint64(800), "A001",
                                              project, {}, std::make_shared<SystemDisks>()));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("error: RAID : ")) && lines.at(1).contains(QStringLiteral(" inodes libres pour 80 fichiers")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    Q_UNUSED(card);
}

void TestPreflight::unwritableDestination()
{
    if (test::isRoot())
        QSKIP("root writes everywhere: a read-only folder cannot be refused to it");
    const QString folder = m_tree.addDir("locked/Prod");
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto disks = std::make_shared<FakeDisks>();
    for (const char *volume : {"card", "locked", "raid"})
        disks->addDrive(m_root + "/" + QString::fromLatin1(volume), QString::fromLatin1(volume));
    Project project;
    project.destinations = {dest("Verrou", folder), dest("RAID", m_root + "/raid/Prod")};
    const auto lines = render(checksOf(QUrl::fromLocalFile(m_root + "/card"), "CARD", std::nullopt, "A001", project,
                                       {}, disks));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(lines, (QStringList{"ok: 2 destinations, 2 copies requises.", "error: Verrou : écriture refusée."}));
}

// On this station's own disks: a disk that is not mounted leaves its mount
// point, an empty folder of the system disk, that must never pass for the
// disk; and one disk seen through two bind mounts is still one disk.
void TestPreflight::realDisks()
{
    if (!test::isRoot())
        QSKIP("needs root: tmpfs and bind mounts");
    test::MountScratch scratch(QStringLiteral("ravesk-preflight"));
    QVERIFY(scratch.isValid());
    const QString bare = scratch.folder(QStringLiteral("RAID"));
    const QString disk = scratch.folder(QStringLiteral("DISK"));
    QCOMPARE(::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=4m"), 0);
    QVERIFY(QDir().mkpath(disk + QStringLiteral("/one")) && QDir().mkpath(disk + QStringLiteral("/two")));
    for (const QString &b : {scratch.folder(QStringLiteral("B1")), scratch.folder(QStringLiteral("B2"))})
        QCOMPARE(::mount(QFile::encodeName(disk).constData(), QFile::encodeName(b).constData(), nullptr, MS_BIND, nullptr), 0);

    Project project;
    project.requiredCopies = 2;
    project.destinations = {dest("RAID", bare), dest("Un", scratch.root() + QStringLiteral("/B1/one")),
                            dest("Deux", scratch.root() + QStringLiteral("/B2/two"))};
    const auto lines = render(checksOf(QUrl::fromLocalFile(m_root + "/card"), "CARD", std::nullopt, "A001", project,
                                       {}, std::make_shared<SystemDisks>()));
    QCOMPARE(lines, (QStringList{"ok: 3 destinations, 2 copies requises.",
                                 "error: Le disque de « RAID » n'est pas monté.",
                                 "warning: Deux partage son disque avec une autre destination."}));
    scratch.unmountAll();
}

// On this station's own disks, outside the folders where desktops mount
// disks. A destination that knows its disk, and whose disk is gone, leaves
// its folder on the system disk or on the disk above: refused. One picked on
// the system disk on purpose, and one of an older library that knows no disk,
// are not.
void TestPreflight::destinationsKnownOnTheirDisk()
{
    if (!test::isRoot())
        QSKIP("needs root: loop-mounted ext4 images and tmpfs");
    QTemporaryDir place(QDir::tempPath() + QStringLiteral("/ravesk-disks-XXXXXX"));
    QVERIFY(place.isValid());
    const QString root = QFileInfo(place.path()).canonicalFilePath();
    const SystemDisks station;
    const DiskIdentity here = station.identify(root);
    QVERIFY(here.sameFileSystem(station.identify(QStringLiteral("/"))));

    const QString content = root + QStringLiteral("/content");
    QVERIFY(QDir().mkpath(content + QStringLiteral("/Prod")));
    const QString nav = root + QStringLiteral("/NAV");
    const QString data = root + QStringLiteral("/DATA");
    const QString raid = data + QStringLiteral("/raid");
    const QString system = root + QStringLiteral("/SYS/Prod");
    const QString old = root + QStringLiteral("/OLD/Prod");
    for (const QString &f : {nav, data, system, old})
        QVERIFY(QDir().mkpath(f));
    QList<QString> mounted;
    const auto unmountAll = qScopeGuard([&] {
        for (auto it = mounted.crbegin(); it != mounted.crend(); ++it)
            test::runTool(QStringLiteral("umount"), {QStringLiteral("-l"), *it});
    });
    const auto mountImage = [&](const QString &label, const QString &at) {
        const QString image = test::MountScratch::makeExt4Image(root + QLatin1Char('/') + label + QStringLiteral(".img"),
                                                               label, content);
        if (image.isEmpty() || !test::MountScratch::mount({QStringLiteral("-o"), QStringLiteral("loop"), image, at}))
            return false;
        mounted.append(at);
        return true;
    };
    QVERIFY(mountImage(QStringLiteral("NAV"), nav));
    QCOMPARE(::mount("tmpfs", QFile::encodeName(data).constData(), "tmpfs", 0, "size=4m"), 0);
    mounted.append(data);
    QVERIFY(QDir().mkpath(raid));
    QVERIFY(mountImage(QStringLiteral("RAID"), raid));

    // Picked while their disks were there; OLD comes from an older library.
    const auto picked = [&station](const QString &label, const QString &path) {
        DestinationConfig d = dest(label, path);
        d.chosenOn = station.identify(path);
        return d;
    };
    Project project;
    project.requiredCopies = 2;
    project.destinations = {picked("NAV", nav), picked("RAID", raid), picked("SYS", system), dest("OLD", old)};
    QVERIFY(project.destinations.at(0).chosenOn
            && !project.destinations.at(0).chosenOn->sameFileSystem(station.identify(QStringLiteral("/"))));
    const auto probe = std::make_shared<SystemDisks>();
    // The card, a disk of its own.
    const QString cardPoint = root + QStringLiteral("/CARD");
    QVERIFY(QDir().mkpath(cardPoint));
    QCOMPARE(::mount("tmpfs", QFile::encodeName(cardPoint).constData(), "tmpfs", 0, "size=1m"), 0);
    mounted.append(cardPoint);
    const QUrl card = QUrl::fromLocalFile(cardPoint);
    // The images of NAV and RAID lie on the system disk, as SYS and OLD do:
    // four folders, one drive.
    QCOMPARE(render(checksOf(card, "CARD", std::nullopt, "A001", project, {}, probe)),
             (QStringList{"ok: 4 destinations, 2 copies requises.",
                          "warning: RAID partage son disque avec une autre destination.",
                          "warning: SYS partage son disque avec une autre destination.",
                          "warning: OLD partage son disque avec une autre destination."}));

    // The disks go; their empty folders stay.
    for (const QString &at : {raid, nav})
        QCOMPARE(test::runTool(QStringLiteral("umount"), {at}).exitCode, 0);
    mounted.removeAll(raid);
    mounted.removeAll(nav);
    QVERIFY(QFileInfo(nav).isDir() && QFileInfo(raid).isDir());
    QCOMPARE(render(checksOf(card, "CARD", std::nullopt, "A001", project, {}, probe)),
             (QStringList{"ok: 4 destinations, 2 copies requises.",
                          "error: Le disque de « NAV » n'est pas monté : son dossier est sur le disque système.",
                          "error: Le disque de « RAID » n'est pas monté : son dossier est sur le disque monté sur "
                              + data + ".",
                          "warning: OLD partage son disque avec une autre destination."}));

    // Known by its last verified copy rather than by the picker: the same.
    project.destinations[0].lastCopyOn = project.destinations[0].chosenOn;
    project.destinations[0].chosenOn.reset();
    QVERIFY(render(checksOf(card, "CARD", std::nullopt, "A001", project, {}, probe))
                .contains("error: Le disque de « NAV » n'est pas monté : son dossier est sur le disque système."));

    // Plugged in again at its folder: allowed again.
    QVERIFY(test::MountScratch::mount({QStringLiteral("-o"), QStringLiteral("loop"), root + QStringLiteral("/NAV.img"), nav}));
    mounted.append(nav);
    QCOMPARE(render(checksOf(card, "CARD", std::nullopt, "A001", project, {}, probe)).mid(1, 1),
             QStringList{"error: Le disque de « RAID » n'est pas monté : son dossier est sur le disque monté sur "
                         + data + "."});
}

void TestPreflight::destName_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("below a labelled destination") << "/Volumes/RAID/Prod/J01/A001" << "Principal";
    QTest::newRow("a neighbour whose name extends the first is not it") << "/Volumes/RAID2/Prod/A001" << "Secours";
    QTest::newRow("a disabled destination still names its folders") << "/Volumes/Old/x" << "Old";
    QTest::newRow("no destination holds it") << "/Volumes/Other/Prod/A001" << "A001";
    QTest::newRow("the destination root itself") << "/Volumes/RAID/" << "Principal";
    // A destination set inside another names its own folders.
    QTest::newRow("a destination below another") << "/Volumes/RAID/Navette/Prod/A001" << "Navette";
    QTest::newRow("beside the one below") << "/Volumes/RAID/Prod/A001" << "Principal";
}

void TestPreflight::destName()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    Project project;
    project.destinations = {dest("Principal", "/Volumes/RAID"), dest("Secours", "/Volumes/RAID2"),
                            dest("", "/Volumes/Old", false), dest("Navette", "/Volumes/RAID/Navette")};
    QCOMPARE(Preflight::destName(QUrl::fromLocalFile(folder), project), expected);
}

RAVESK_TEST_MAIN(TestPreflight)
#include "tst_preflight.moc"
