#include "TestMain.h"
#include "WorkflowFixture.h"

#include "model/Fmt.h"
#include "model/PickerFake.h"
#include "model/ToastCenter.h"
#include "platform/FakeVolumeBackend.h"
#include "workflow/StationModel.h"
#include "workflow/VolumeMonitor.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// One second of countdown in these tests: long enough that a loaded machine,
// once a card's checks are back, still finds it counting down.
constexpr int kSecondMs = 500;

bool hasLevel(const QList<PreflightItem> &checks, PreflightItem::Level level)
{
    return std::any_of(checks.cbegin(), checks.cend(), [level](const PreflightItem &i) { return i.level == level; });
}

} // namespace

class TestStation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void mountedCardCountsDownAndStarts();
    void cardsPresentAtStartAreNotArmed();
    void noCountdown_data();
    void noCountdown();
    void countdownDelayIsAtLeastOneSecond_data();
    void countdownDelayIsAtLeastOneSecond();
    void laterCardsWaitInLine();
    void removedArmedCardIsDisarmed();
    void unfinishedCardAsksBeforeASecondOne();
    void anotherCardOfTheNameOfAnUnfinishedOne();
    void errorAtTheEndOfTheCountdownHoldsTheCard();
    void holdAndResume();
    void proposals_data();
    void proposals();
    void cameraLetterPerFamily_data();
    void cameraLetterPerFamily();
    void editsHoldTheCardAndStartAsGiven();
    void foldersAndAvailableSources();
    void destinationDisksAreNeverArmed();

private:
    // A card folder with a Sony layout, mounted on the fake backend.
    QString makeCard(const QString &name, qint64 bytes = 3000);
    void mount(const QString &name);
    // The card put in, once the library knows a card of its name: asked
    // about at once, declined.
    void putInAndAsked(ScriptedConfirmation &confirm, const QString &name);
    void mountVolume(const MountedVolume &volume);
    void settle();
    void setProduction(const std::function<void(Project &)> &change);
    void addLibraryCard(const QString &camera, const QString &roll, const QString &kind = {},
                        CardStatus status = CardStatus::verified);
    void finishRuns();

    std::unique_ptr<CardTree> m_cards;
    std::unique_ptr<CardTree> m_disks;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<ToastCenter> m_toasts;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<WorkflowCenter> m_center;
    std::shared_ptr<FakeDisks> m_probe;
    std::unique_ptr<FakeVolumeBackend> m_backend;
    std::unique_ptr<VolumeMonitor> m_monitor;
    std::unique_ptr<StationModel> m_station;
    int m_armedCalls = 0;
};

void TestStation::init()
{
    wipeSupportFolder();
    m_cards = std::make_unique<CardTree>();
    m_disks = std::make_unique<CardTree>();
    m_disks->addDir(QStringLiteral("RAID"));
    m_disks->addDir(QStringLiteral("Navette"));

    makeCenter(m_store, m_log, m_center,
               {.toasts = &m_toasts, .saveDelayMs = 50, .storeWritesJournal = true, .gatePollMs = 20});
    m_probe = separateDisks({m_disks->path("RAID"), m_disks->path("Navette")});
    m_center->setDisks(m_probe);

    setProduction([this](Project &p) {
        p.name = QStringLiteral("Film");
        p.requiredCopies = 2;
        p.autoStart = true;
        p.autoStartDelay = 1;
        p.destinations = {destination(QStringLiteral("RAID"), m_disks->path("RAID")),
                          destination(QStringLiteral("Navette"), m_disks->path("Navette"))};
    });

    m_backend = std::make_unique<FakeVolumeBackend>();
    m_monitor = std::make_unique<VolumeMonitor>(m_backend.get());
    m_station = std::make_unique<StationModel>(m_store.get(), m_center.get(), m_monitor.get(), m_log.get());
    m_station->setSecondMs(kSecondMs);
    m_armedCalls = 0;
    m_station->setOnArmed([this] { ++m_armedCalls; });
}

void TestStation::cleanup()
{
    finishRuns();
    Pick::setPicker(nullptr);
    m_station.reset();
    m_monitor.reset();
    m_backend.reset();
    m_center.reset();
    m_store.reset();
}

QString TestStation::makeCard(const QString &name, qint64 bytes)
{
    m_cards->addFile(name + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001.MP4"), bytes, 1);
    return m_cards->path(name);
}

void TestStation::mount(const QString &name)
{
    const QString root = m_cards->exists(name) ? m_cards->path(name) : makeCard(name);
    mountVolume(FakeVolumeBackend::card(root, name, 1'000'000, 997'000));
    settle();
}

// Mounted, and listed once its folder has told its camera family (a new card
// is announced then).
void TestStation::mountVolume(const MountedVolume &volume)
{
    m_backend->addVolume(volume);
    const QUrl url = QUrl::fromLocalFile(volume.mountPoint);
    const auto listed = [&] {
        return std::any_of(m_monitor->volumes().cbegin(), m_monitor->volumes().cend(),
                           [&](const VolumeInfo &v) { return v.url == url && !v.cameraKindPending; });
    };
    // Looked at without sleeping: as little of a countdown as possible goes
    // by unseen.
    QElapsedTimer waited;
    waited.start();
    while (!listed() && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    QVERIFY(listed());
}

void TestStation::putInAndAsked(ScriptedConfirmation &confirm, const QString &name)
{
    confirm.asked.clear();
    confirm.answer = false;
    mount(name);
    QTRY_COMPARE_WITH_TIMEOUT(confirm.asked.size(), 1, 10000);
}

// The armed card's checks have come back from its disks.
void TestStation::settle()
{
    QTRY_VERIFY(!m_station->armed() || !m_station->armed()->checking);
}

void TestStation::setProduction(const std::function<void(Project &)> &change)
{
    Project p = m_store->project();
    change(p);
    m_store->setProject(p);
}

void TestStation::addLibraryCard(const QString &camera, const QString &roll, const QString &kind, CardStatus status)
{
    const std::optional<ShootDay> day = m_store->currentDay();
    const QUuid dayID = day ? day->id : m_store->newDay(QDateTime::currentDateTimeUtc());
    CardOffload card;
    card.camera = camera;
    card.roll = roll;
    card.volumeName = roll;
    card.cameraKind = kind;
    card.status = status;
    m_store->addCard(card, dayID);
}

void TestStation::finishRuns()
{
    if (!m_center)
        return;
    for (WorkflowRun *run : m_center->runs())
        QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);
}

void TestStation::mountedCardCountsDownAndStarts()
{
    QSignalSpy armedChanged(m_station.get(), &StationModel::armedChanged);
    mount(QStringLiteral("CARD"));

    QVERIFY(m_station->armed());
    const StationModel::Armed armed = *m_station->armed();
    QCOMPARE(armed.source.name, QStringLiteral("CARD"));
    QCOMPARE(armed.source.kind, std::optional<QString>(QStringLiteral("Sony")));
    QCOMPARE(armed.source.usedBytes, std::optional<qint64>(3000));
    QVERIFY(armed.source.isVolumeRoot);
    QCOMPARE(armed.camera, QStringLiteral("A"));
    QCOMPARE(armed.roll, QStringLiteral("A001"));
    QVERIFY(!armed.held);
    QVERIFY(m_station->countingDown());
    QVERIFY(!hasLevel(armed.checks, PreflightItem::Level::warning));
    QCOMPARE(m_armedCalls, 1);
    QCOMPARE(armedChanged.size(), 3); // armed, its roll found on the disks, then its checks
    QCOMPARE(journal(QStringLiteral("INFO")).value(0), QStringLiteral("CARD · Sony · 3 Ko"));
    QCOMPARE(m_toasts->toasts().value(0).title, QStringLiteral("Carte détectée"));
    QVERIFY(m_center->runs().isEmpty());

    // The offload starts when the countdown ends, not before.
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 1, 10000);
    QVERIFY(QDateTime::currentDateTimeUtc() >= armed.deadline);
    QVERIFY(!m_station->armed());
    QVERIFY(!m_station->countingDown());
    WorkflowRun *run = m_center->runs().at(0);
    QCOMPARE(run->title, QStringLiteral("A001"));
    QCOMPARE(run->sourceName, QStringLiteral("CARD"));
    QVERIFY(run->isVolumeRoot);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);
    const std::optional<CardOffload> card = m_store->card(run->cardID);
    QVERIFY(card);
    QCOMPARE(card->status, CardStatus::verified);
    QCOMPARE(card->camera, QStringLiteral("A"));
    QCOMPARE(card->cameraKind, QStringLiteral("Sony"));
    QVERIFY(QFile::exists(run->destinations.at(1).toLocalFile() + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0001.MP4")));
}

void TestStation::cardsPresentAtStartAreNotArmed()
{
    m_station.reset();
    m_monitor.reset();
    m_backend->addVolume(FakeVolumeBackend::card(makeCard(QStringLiteral("OLD")), QStringLiteral("OLD")));
    // A new monitor and station: OLD was in its reader before they existed.
    m_monitor = std::make_unique<VolumeMonitor>(m_backend.get());
    m_station = std::make_unique<StationModel>(m_store.get(), m_center.get(), m_monitor.get(), m_log.get());
    QVERIFY(!m_station->armed());
    QCOMPARE(m_station->availableSources().size(), 1);
    QCOMPARE(m_station->availableSources().at(0).name, QStringLiteral("OLD"));
    QVERIFY(journal(QStringLiteral("INFO")).isEmpty());
}

void TestStation::noCountdown_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("warned"); // the journal says why the automatic start is held
    QTest::addColumn<QString>("point"); // and names the check that holds it
    QTest::newRow("automatic start off") << "autoStartOff" << false << QString();
    QTest::newRow("a warning") << "warning" << true
                               << "2 destination(s) pour 3 copies requises : la carte ne sera pas déclarée prête à formater.";
    QTest::newRow("an error") << "error" << true << "Navette : introuvable (";
    QTest::newRow("armed by hand") << "byHand" << false << QString();
}

void TestStation::noCountdown()
{
    QFETCH(QString, situation);
    QFETCH(bool, warned);
    QFETCH(QString, point);
    if (situation == QLatin1String("autoStartOff"))
        setProduction([](Project &p) { p.autoStart = false; });
    if (situation == QLatin1String("warning"))
        setProduction([](Project &p) { p.requiredCopies = 3; }); // two destinations for three copies
    if (situation == QLatin1String("error"))
        QVERIFY(QDir(m_disks->path("Navette")).removeRecursively());

    if (situation == QLatin1String("byHand")) {
        m_station.reset();
        m_monitor.reset();
        m_backend.reset(new FakeVolumeBackend({FakeVolumeBackend::card(makeCard("CARD"), "CARD", 10'000, 5'000)}));
        m_monitor = std::make_unique<VolumeMonitor>(m_backend.get());
        m_station = std::make_unique<StationModel>(m_store.get(), m_center.get(), m_monitor.get(), m_log.get());
        m_station->setSecondMs(kSecondMs);
        QVERIFY(!m_station->armed());
        const QList<SourceItem> offered = m_station->availableSources();
        QCOMPARE(offered.size(), 1);
        m_station->arm(offered.at(0), false);
        settle();
    } else {
        mount(QStringLiteral("CARD"));
    }

    QVERIFY(m_station->armed());
    QVERIFY(m_station->armed()->held);
    QVERIFY(!m_station->countingDown());
    QTest::qWait(4 * kSecondMs);
    QVERIFY(m_center->runs().isEmpty());
    QVERIFY(m_station->armed());
    const QStringList held = journal(QStringLiteral("WARN"))
                                 .filter(QStringLiteral("CARD : démarrage automatique suspendu, le contrôle signale un point à vérifier : "));
    QCOMPARE(held.size(), warned ? 1 : 0);
    if (warned)
        QVERIFY2(held.first().contains(point), qPrintable(held.first()));
}

void TestStation::countdownDelayIsAtLeastOneSecond_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("seconds");
    QTest::newRow("negative") << -4 << 1;
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("three") << 3 << 3;
}

void TestStation::countdownDelayIsAtLeastOneSecond()
{
    QFETCH(int, delay);
    QFETCH(int, seconds);
    m_station->setSecondMs(1000);
    setProduction([delay](Project &p) {
        p.autoStart = false;
        p.autoStartDelay = delay;
    });
    mount(QStringLiteral("CARD"));
    QVERIFY(m_station->armed());
    const QDateTime before = QDateTime::currentDateTimeUtc();
    m_station->resume();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QVERIFY(m_station->countingDown());
    QVERIFY(m_station->armed()->deadline >= before.addSecs(seconds));
    QVERIFY(m_station->armed()->deadline <= after.addSecs(seconds));
    m_station->hold();
}

void TestStation::laterCardsWaitInLine()
{
    setProduction([](Project &p) { p.autoStart = false; });
    mount(QStringLiteral("A"));
    const QUuid first = m_station->armed()->id;
    QSignalSpy waitingChanged(m_station.get(), &StationModel::waitingChanged);
    mount(QStringLiteral("B"));
    mount(QStringLiteral("C"));
    mount(QStringLiteral("D"));
    QCOMPARE(m_station->armed()->id, first);
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("A"));
    QCOMPARE(m_armedCalls, 1);
    QCOMPARE(m_station->waiting().size(), 3);
    QCOMPARE(waitingChanged.size(), 3);

    // B taken out and put back is not queued twice; C leaves before its turn.
    QVERIFY(m_backend->removeVolume(m_cards->path("B")));
    mount(QStringLiteral("B"));
    QCOMPARE(m_station->waiting().size(), 3);
    QCOMPARE(m_station->waiting().at(0).name, QStringLiteral("B"));
    QVERIFY(m_backend->removeVolume(m_cards->path("C")));
    QCOMPARE(m_station->waiting().size(), 3); // still in line until its turn

    // The automatic start in force when its turn comes applies.
    setProduction([](Project &p) { p.autoStart = true; });
    m_station->removeArmed();
    settle();
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("B"));
    QVERIFY(!m_station->armed()->held);
    QVERIFY(m_station->countingDown());
    QCOMPARE(m_armedCalls, 2);

    // B starts; C is gone, so D is next.
    setProduction([](Project &p) { p.autoStart = false; });
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 1, 10000);
    QVERIFY(m_station->armed());
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("D"));
    QVERIFY(m_station->armed()->held);
    QVERIFY(m_station->waiting().isEmpty());

    m_station->removeArmed();
    settle();
    QVERIFY(!m_station->armed());
}

// A card taken out while armed is disarmed at once, with a notice: nothing
// can start from it, and the next card in line takes its place.
void TestStation::removedArmedCardIsDisarmed()
{
    mount(QStringLiteral("FX6_B"));
    QVERIFY(m_station->armed());
    QVERIFY(m_station->countingDown());
    mount(QStringLiteral("A002"));
    QCOMPARE(m_station->waiting().size(), 1);

    QSignalSpy armedChanged(m_station.get(), &StationModel::armedChanged);
    QVERIFY(m_backend->removeVolume(m_cards->path("FX6_B")));
    QVERIFY(!armedChanged.isEmpty());
    QVERIFY(m_station->armed());
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("A002"));
    QVERIFY(m_toasts->toasts().constLast().title == QStringLiteral("Carte retirée"));
    QVERIFY2(journal(QStringLiteral("WARN")).contains(QStringLiteral(
                 "FX6_B a été retirée avant son déchargement : elle n'est plus prête. Réinsérez-la pour la décharger.")),
             qPrintable(journalLines().join('\n')));

    // The last one out: nothing is armed, no countdown runs, no run starts.
    QVERIFY(m_backend->removeVolume(m_cards->path("A002")));
    QVERIFY(!m_station->armed());
    QVERIFY(!m_station->countingDown());
    QTest::qWait(3 * kSecondMs);
    QVERIFY(m_center->runs().isEmpty());
    m_station->start(); // a late "Démarrer" has nothing to start
    QVERIFY(m_center->runs().isEmpty());

    // A card still in its reader stays armed when another volume leaves.
    mount(QStringLiteral("A003"));
    mountVolume(FakeVolumeBackend::card(m_cards->path("FX6_B"), QStringLiteral("FX6_B"), 1'000'000, 997'000));
    QVERIFY(m_backend->removeVolume(m_cards->path("FX6_B")));
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("A003"));
}

// A card whose offload ended short is held as soon as it is put back in,
// and the station asks: its copy can be taken up on the same card of the
// library ("Reprendre", beside "Décharger encore"); a card the library holds
// without its copies' folders can only be offloaded again, and the question
// says how to finish the first.
void TestStation::unfinishedCardAsksBeforeASecondOne()
{
    ScriptedConfirmation confirm;
    m_station->setConfirmation(&confirm);

    // The first offload falls short: a file stands where the copy on
    // "Navette" needs its folder.
    mount(QStringLiteral("CARD"));
    QTRY_VERIFY_WITH_TIMEOUT(m_station->armed(), 10000);
    m_station->hold();
    const QList<QUrl> targets =
        m_center->targetFolders(m_station->armed()->camera, m_station->armed()->roll, QStringLiteral("CARD"));
    QCOMPARE(targets.size(), 2);
    const QString blocker = targets.at(1).toLocalFile();
    QVERIFY(QDir().mkpath(QFileInfo(blocker).path()));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_station->start();
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 1, 10000);
    WorkflowRun *run = m_center->runs().first();
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);
    QVERIFY(!run->safeToFormat());
    QVERIFY(m_store->card(run->cardID)->status != CardStatus::verified);
    QVERIFY(confirm.asked.isEmpty());

    // Taken out and put back: held at once and asked, before any countdown.
    QVERIFY(QFile::remove(blocker));
    QVERIFY(m_backend->removeVolume(m_cards->path("CARD")));
    confirm.answer = false;
    mount(QStringLiteral("CARD"));
    QTRY_COMPARE_WITH_TIMEOUT(confirm.asked.size(), 1, 10000);
    QVERIFY(m_station->armed() && m_station->armed()->held);
    QVERIFY(!m_station->countingDown());
    QCOMPARE(confirm.asked.first().title, QStringLiteral("« CARD » a une copie incomplète"));
    QCOMPARE(confirm.asked.first().acceptLabel, QStringLiteral("Reprendre"));
    QCOMPARE(confirm.asked.first().otherLabel, QStringLiteral("Décharger encore"));
    QVERIFY2(confirm.asked.first().text.contains(QStringLiteral("après le dernier fichier sécurisé")),
             qPrintable(confirm.asked.first().text));
    // Asked again at "Démarrer"; "Reprendre": the same run and the same
    // card, nothing armed any more.
    confirm.answer = true;
    m_station->start();
    QTRY_COMPARE_WITH_TIMEOUT(confirm.asked.size(), 2, 10000);
    QVERIFY(!m_station->armed());
    QCOMPARE(m_center->runs().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);
    QVERIFY(run->safeToFormat());
    QCOMPARE(m_store->allCards().size(), 1);
    QCOMPARE(m_store->card(run->cardID)->status, CardStatus::verified);

    // The same card to review though its copy ended (a copy found different
    // later, say): this session's run has nothing to take up, and the
    // question says so, without a restart that did not happen.
    m_store->updateCard(run->cardID, [](CardOffload &c) {
        c.status = CardStatus::incomplete;
        c.errors = {QStringLiteral("Copie 2 : différente de la carte")};
    });
    QVERIFY(m_backend->removeVolume(m_cards->path("CARD")));
    putInAndAsked(confirm, QStringLiteral("CARD"));
    QCOMPARE(confirm.asked.first().title, QStringLiteral("« CARD » est à revoir"));
    QCOMPARE(confirm.asked.first().acceptLabel, QStringLiteral("Reprendre"));
    QCOMPARE(confirm.asked.first().otherLabel, QStringLiteral("Décharger encore"));
    QVERIFY2(confirm.asked.first().text.contains(QStringLiteral("la vue Tâches dit pourquoi"))
                 && !confirm.asked.first().text.contains(QStringLiteral("redémarré")),
             qPrintable(confirm.asked.first().text));
    QCOMPARE(m_center->runs().size(), 1);
    QCOMPARE(m_store->allCards().size(), 1);
    QVERIFY(m_backend->removeVolume(m_cards->path("CARD")));
    QTRY_VERIFY(!m_station->armed());

    // A card the library holds without the folders of its copies: asked
    // too, offered a second card only, with how to finish the first.
    const std::optional<ShootDay> day = m_store->currentDay();
    QVERIFY(day);
    CardOffload earlier;
    earlier.camera = QStringLiteral("B");
    earlier.roll = QStringLiteral("B001");
    earlier.volumeName = QStringLiteral("OLD");
    earlier.status = CardStatus::incomplete;
    m_store->addCard(earlier, day->id);
    putInAndAsked(confirm, QStringLiteral("OLD"));
    QCOMPARE(confirm.asked.first().acceptLabel, QStringLiteral("Décharger encore"));
    QVERIFY(confirm.asked.first().otherLabel.isEmpty());
    QVERIFY2(confirm.asked.first().text.contains(QStringLiteral("la première lui laisse sa place (clic droit sur sa bobine › Remplacer par"))
                 && confirm.asked.first().text.contains(QStringLiteral("ne peut pas être repris")),
             qPrintable(confirm.asked.first().text));
    // Declined: nothing starts; the card waits, held, for the user.
    QVERIFY(m_station->armed());
    QVERIFY(m_station->armed()->held);
    QCOMPARE(m_center->runs().size(), 1);
    m_station->setConfirmation(nullptr);
}

// A card named like one whose copy is unfinished, with other files (another
// camera's card, formatted under the same name): it is not that card, and
// "Reprendre" would mix its clips into the first card's folders. It is held
// as another card and offloaded as a roll of its own; the first card, put
// back, is still the one to take up.
void TestStation::anotherCardOfTheNameOfAnUnfinishedOne()
{
    ScriptedConfirmation confirm;
    m_station->setConfirmation(&confirm);

    // The first card's offload falls short, its files listed: a folder on
    // "Navette" stands where the copy of C0002 goes.
    makeCard(QStringLiteral("CARD"));
    m_cards->addFile(QStringLiteral("CARD/PRIVATE/M4ROOT/CLIP/C0002.MP4"), 2000, 3);
    mount(QStringLiteral("CARD"));
    QTRY_VERIFY_WITH_TIMEOUT(m_station->armed(), 10000);
    m_station->hold();
    const QString blocker =
        m_center->targetFolders(m_station->armed()->camera, m_station->armed()->roll, QStringLiteral("CARD"))
            .at(1)
            .toLocalFile()
        + QStringLiteral("/PRIVATE/M4ROOT/CLIP/C0002.MP4");
    QVERIFY(QDir().mkpath(blocker + QStringLiteral("/dossier")));
    m_station->start();
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 1, 10000);
    WorkflowRun *first = m_center->runs().first();
    QTRY_VERIFY_WITH_TIMEOUT(!first->isActive(), 30000);
    const CardStatus firstStatus = m_store->card(first->cardID)->status;
    QVERIFY(firstStatus != CardStatus::verified);
    QVERIFY(!m_store->card(first->cardID)->files.isEmpty());
    QVERIFY(QDir(blocker).removeRecursively());
    QVERIFY(m_backend->removeVolume(m_cards->path("CARD")));
    QTRY_VERIFY(!m_station->armed());

    // Another card under that name: its clip of the same name and size,
    // other bytes, recorded an hour later.
    const QString root = m_cards->path("CARD");
    QVERIFY(QDir().rename(root, root + QStringLiteral(".first")));
    for (const auto &[clip, bytes] : {std::pair{"C0001", 3000}, std::pair{"C0002", 2000}}) {
        QFile file(m_cards->addFile(QStringLiteral("CARD/PRIVATE/M4ROOT/CLIP/%1.MP4").arg(QLatin1String(clip)), bytes, 7));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(3600), QFileDevice::FileModificationTime));
    }
    confirm.answer = true;
    mount(QStringLiteral("CARD"));
    QTRY_VERIFY_WITH_TIMEOUT(m_station->armed() && !m_station->armed()->checking, 10000);
    // Held by what the checks say, not asked to take the first card's copy up.
    QVERIFY(m_station->armed()->held);
    QVERIFY(!m_station->countingDown());
    QVERIFY2(confirm.asked.isEmpty(), qPrintable(confirm.asked.value(0).title));
    QStringList said;
    for (const PreflightItem &i : m_station->armed()->checks)
        said.append(i.text);
    QVERIFY2(said.contains(QStringLiteral("« CARD » porte le nom d'une carte à la copie inachevée (bobine A001, ")
                           + Fmt::time(m_store->card(first->cardID)->finished)
                           + QStringLiteral("), mais pas ses fichiers : c'est une autre carte, à décharger comme une "
                                            "nouvelle bobine.")),
             qPrintable(said.join(QLatin1Char('\n'))));
    QCOMPARE(m_station->armed()->roll, QStringLiteral("A002"));

    // "Démarrer": a roll of its own, asked as such, never "Reprendre".
    m_station->start();
    QTRY_COMPARE_WITH_TIMEOUT(confirm.asked.size(), 1, 10000);
    const Confirmation::Question q = confirm.asked.first();
    QCOMPARE(q.title, QStringLiteral("« CARD » : une autre carte du même nom"));
    QVERIFY2(q.text.startsWith(QStringLiteral("Une carte « CARD » a une copie inachevée, arrêtée le ")), qPrintable(q.text));
    QVERIFY2(q.text.endsWith(QStringLiteral("Elle sera déchargée comme une nouvelle bobine, A002.")), qPrintable(q.text));
    QCOMPARE(q.acceptLabel, QStringLiteral("Décharger en A002"));
    QVERIFY(q.otherLabel.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 2, 10000);
    WorkflowRun *second = m_center->runs().at(0) == first ? m_center->runs().at(1) : m_center->runs().at(0);
    QTRY_VERIFY_WITH_TIMEOUT(!second->isActive(), 30000);
    QVERIFY(second->safeToFormat());
    QCOMPARE(m_store->card(second->cardID)->roll, QStringLiteral("A002"));
    QCOMPARE(m_store->card(first->cardID)->status, firstStatus);
    QCOMPARE(m_store->allCards().size(), 2);

    // The first card put back: its copy is the one to take up.
    QVERIFY(m_backend->removeVolume(root));
    QTRY_VERIFY(!m_station->armed());
    QVERIFY(QDir(root).removeRecursively());
    QVERIFY(QDir().rename(root + QStringLiteral(".first"), root));
    putInAndAsked(confirm, QStringLiteral("CARD"));
    QCOMPARE(confirm.asked.first().title, QStringLiteral("« CARD » est à revoir"));
    QCOMPARE(confirm.asked.first().acceptLabel, QStringLiteral("Reprendre"));
    QCOMPARE(m_center->runs().size(), 2);
    m_station->setConfirmation(nullptr);
}

void TestStation::errorAtTheEndOfTheCountdownHoldsTheCard()
{
    setProduction([](Project &p) { p.autoStartDelay = 3; });
    mount(QStringLiteral("CARD"));
    QVERIFY(m_station->countingDown());
    // The card is pulled out while the countdown runs.
    const QString root = m_cards->path("CARD");
    QVERIFY(QDir().rename(root, root + QStringLiteral(".parti")));

    QTRY_VERIFY_WITH_TIMEOUT(m_station->armed()->held, 10000);
    QVERIFY(!m_station->countingDown());
    QVERIFY(m_center->runs().isEmpty());
    QVERIFY(hasLevel(m_station->armed()->checks, PreflightItem::Level::error));
    QVERIFY(m_station->armed()->checks.at(0).text.startsWith(QStringLiteral("Source introuvable")));

    // Nothing resumes over an error; starting by hand checks again and holds.
    m_station->resume();
    QVERIFY(m_station->armed()->held);
    QVERIFY(!m_station->countingDown());
    m_station->start();
    settle();
    QVERIFY(m_station->armed()->held);
    QVERIFY(m_center->runs().isEmpty());

    // Back in its reader: a check that passes lets it start.
    QVERIFY(QDir().rename(root + QStringLiteral(".parti"), root));
    m_station->recheck();
    settle();
    QVERIFY(!hasLevel(m_station->armed()->checks, PreflightItem::Level::error));
    QVERIFY(m_station->armed()->held); // rechecking leaves the countdown alone
    m_station->start();
    settle();
    QVERIFY(!m_station->armed());
    QCOMPARE(m_center->runs().size(), 1);
}

void TestStation::holdAndResume()
{
    setProduction([](Project &p) { p.autoStartDelay = 2; });
    mount(QStringLiteral("CARD"));
    const StationModel::Armed first = *m_station->armed();
    m_station->hold();
    QVERIFY(m_station->armed()->held);
    QVERIFY(!m_station->countingDown());
    QTest::qWait(3 * kSecondMs);
    QVERIFY(m_center->runs().isEmpty());

    // A full new delay from the moment of resuming.
    m_station->resume();
    QVERIFY(!m_station->armed()->held);
    QVERIFY(m_station->countingDown());
    QVERIFY(m_station->armed()->deadline > first.deadline);
    QCOMPARE(m_station->armed()->id, first.id);
    QTRY_COMPARE_WITH_TIMEOUT(m_center->runs().size(), 1, 10000);
    QVERIFY(!m_station->armed());
}

void TestStation::proposals_data()
{
    QTest::addColumn<QStringList>("library");  // "camera:roll[:family[:running|failed]]" in library order
    QTest::addColumn<QStringList>("onDisk");   // rolls whose target folders already exist
    QTest::addColumn<QStringList>("queued");   // rolls in the offload queue
    QTest::addColumn<QString>("cardName");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("roll");

    QTest::newRow("empty production") << QStringList{} << QStringList{} << QStringList{} << "CARD" << "A" << "A001";
    QTest::newRow("roll in the card's name")
        << QStringList{"A:A001"} << QStringList{} << QStringList{} << "C027_XXXX" << "C" << "C027";
    QTest::newRow("lower-case name is no roll")
        << QStringList{} << QStringList{} << QStringList{} << "c027_xxxx" << "A" << "A001";
    QTest::newRow("after the last roll")
        << QStringList{"A:A001", "A:A002", "A:A004", "A:A003"} << QStringList{} << QStringList{} << "CARD" << "A" << "A005";
    QTest::newRow("target folder taken")
        << QStringList{"A:A001", "A:A002", "A:A003", "A:A004"} << QStringList{"A005"} << QStringList{} << "CARD"
        << "A" << "A006";
    QTest::newRow("camera of the last card")
        << QStringList{"A:A007", "B:B002"} << QStringList{} << QStringList{} << "CARD" << "B" << "B003";
    // The cards mounted here are Sony cards.
    QTest::newRow("a Sony card after an ARRI A001")
        << QStringList{"A:A001:ARRI"} << QStringList{} << QStringList{} << "CARD" << "B" << "B001";
    QTest::newRow("a Sony card after Sony and ARRI cards")
        << QStringList{"B:B001:Sony", "A:A001:ARRI", "A:A002:ARRI"} << QStringList{} << QStringList{} << "CARD" << "B"
        << "B002";
    QTest::newRow("roll queued") << QStringList{} << QStringList{} << QStringList{"A001", "A002"} << "CARD" << "A"
                                 << "A003";
    QTest::newRow("two-letter camera")
        << QStringList{"AB:AB001", "AB:AB002"} << QStringList{"AB001", "AB002"} << QStringList{} << "CARD" << "AB"
        << "AB003";
    // Two cards of one name put in together: the roll their name gives
    // goes to the first, copying now (or in line), never to both.
    QTest::newRow("roll in the card's name, copying now")
        << QStringList{"A:A001::running"} << QStringList{} << QStringList{} << "A001" << "A" << "A002";
    QTest::newRow("roll in the card's name, in line")
        << QStringList{} << QStringList{} << QStringList{"A001"} << "A001" << "A" << "A002";
    // Nor to a card put back in whose copy is finished (or another card of
    // its name): offloaded again, it is a second card of the library. A
    // copy left unfinished keeps the roll for its take-up.
    QTest::newRow("roll in the card's name, offloaded already")
        << QStringList{"A:A001"} << QStringList{} << QStringList{} << "A001" << "A" << "A002";
    QTest::newRow("roll in the card's name, its copy unfinished")
        << QStringList{"A:A001::failed"} << QStringList{} << QStringList{} << "A001" << "A" << "A001";
    QTest::newRow("beyond three digits") << QStringList{"A:A999"} << QStringList{} << QStringList{} << "CARD" << "A"
                                         << "A1000";
}

void TestStation::proposals()
{
    QFETCH(QStringList, library);
    QFETCH(QStringList, onDisk);
    QFETCH(QStringList, queued);
    QFETCH(QString, cardName);
    QFETCH(QString, camera);
    QFETCH(QString, roll);

    for (const QString &c : library)
        addLibraryCard(c.section(QLatin1Char(':'), 0, 0), c.section(QLatin1Char(':'), 1, 1),
                       c.section(QLatin1Char(':'), 2, 2),
                       c.section(QLatin1Char(':'), 3) == QLatin1String("running")  ? CardStatus::running
                       : c.section(QLatin1Char(':'), 3) == QLatin1String("failed") ? CardStatus::failed
                                                                                  : CardStatus::verified);
    for (const QString &r : onDisk) {
        const QList<QUrl> folders = m_center->targetFolders(camera, r, cardName);
        QCOMPARE(folders.size(), 2);
        QVERIFY(QDir().mkpath(folders.at(1).toLocalFile())); // on one destination is enough
    }
    for (const QString &r : queued)
        m_center->enqueue(StationModel::folderItem(QUrl::fromLocalFile(makeCard(r))), QStringLiteral("A"), r,
                          QStringLiteral("Film"));

    setProduction([](Project &p) { p.autoStart = false; });
    mount(cardName);
    QVERIFY(m_station->armed());
    QCOMPARE(m_station->armed()->camera, camera);
    QCOMPARE(m_station->armed()->roll, roll);
}

// The letter of a card that names no roll: its family's, a free one for a
// family not seen yet, the last card's for a card of no known family. Each
// card "letter:family" in library order.
void TestStation::cameraLetterPerFamily_data()
{
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QString>("kind"); // the new card's family; "-" none
    QTest::addColumn<QString>("camera");

    QTest::newRow("no card") << QStringList{} << "Sony" << "A";
    QTest::newRow("its family's letter") << QStringList{"B:Sony", "A:ARRI"} << "Sony" << "B";
    QTest::newRow("its family's last letter") << QStringList{"B:Sony", "C:Sony", "A:ARRI"} << "Sony" << "C";
    QTest::newRow("a new family after ARRI A") << QStringList{"A:ARRI"} << "Sony" << "B";
    QTest::newRow("a new family, A and B taken") << QStringList{"A:ARRI", "B:Canon / Pana"} << "Sony" << "C";
    QTest::newRow("a new family, C free but B used") << QStringList{"B:", "A:ARRI"} << "Sony" << "C";
    QTest::newRow("a new family after cards of no family") << QStringList{"A:", "B:"} << "Sony" << "B";
    QTest::newRow("no family: the last card's") << QStringList{"B:Sony", "A:ARRI"} << "-" << "A";
    QTest::newRow("a folder: the last card's") << QStringList{"B:Sony", "A:ARRI"} << "Dossier" << "A";
}

void TestStation::cameraLetterPerFamily()
{
    QFETCH(QStringList, cards);
    QFETCH(QString, kind);
    QFETCH(QString, camera);
    QList<CardOffload> list;
    for (const QString &c : cards) {
        CardOffload card;
        card.camera = c.section(QLatin1Char(':'), 0, 0);
        card.cameraKind = c.section(QLatin1Char(':'), 1);
        list.append(card);
    }
    QCOMPARE(StationModel::cameraFor(list, kind == QLatin1String("-") ? std::nullopt : std::optional<QString>(kind)),
             camera);
}

void TestStation::editsHoldTheCardAndStartAsGiven()
{
    addLibraryCard(QStringLiteral("B"), QStringLiteral("B004"));
    mount(QStringLiteral("C027_XXXX"));
    QVERIFY(m_station->countingDown());
    // A roll read from the card's name stays whatever the camera.
    m_station->setCamera(QStringLiteral("B"));
    QCOMPARE(m_station->armed()->camera, QStringLiteral("B"));
    QCOMPARE(m_station->armed()->roll, QStringLiteral("C027"));
    QVERIFY(m_station->armed()->held);
    QVERIFY(!m_station->countingDown());
    m_station->removeArmed();
    settle();

    mount(QStringLiteral("CARD"));
    QCOMPARE(m_station->armed()->roll, QStringLiteral("B005"));
    QVERIFY(m_station->countingDown());
    m_station->setCamera(QStringLiteral("D"));
    settle(); // the roll is looked for on the disks
    QCOMPARE(m_station->armed()->roll, QStringLiteral("D001"));
    QVERIFY(!m_station->countingDown());
    m_station->resume();
    QVERIFY(m_station->countingDown());
    m_station->setRoll(QStringLiteral("  D009 "));
    QVERIFY(m_station->armed()->held);
    QVERIFY(!m_station->countingDown());
    QCOMPARE(m_station->armed()->roll, QStringLiteral("  D009 "));

    m_station->start();
    settle();
    QCOMPARE(m_center->runs().size(), 1);
    QCOMPARE(m_center->runs().at(0)->title, QStringLiteral("D009"));
    finishRuns();
    const std::optional<CardOffload> card = m_store->card(m_center->runs().at(0)->cardID);
    QCOMPARE(card->roll, QStringLiteral("D009"));
    QCOMPARE(card->camera, QStringLiteral("D"));
}

void TestStation::foldersAndAvailableSources()
{
    PickerFake picker;
    Pick::setPicker(&picker);
    setProduction([](Project &p) { p.autoStart = false; });
    MountedVolume disk; // listed, never offered
    disk.mountPoint = m_disks->root();
    disk.name = QStringLiteral("Disque");
    disk.internalDisk = true;
    disk.browsable = true;
    m_backend->addVolume(disk);
    mount(QStringLiteral("CARD"));
    mount(QStringLiteral("AUTRE"));
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("CARD"));

    // Cancelled: nothing changes.
    m_station->addFolder();
    QCOMPARE(picker.requests.value(0).message, QStringLiteral("Dossier à décharger"));
    QVERIFY(m_station->folders().isEmpty());
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("CARD"));

    // A folder replaces the armed card at once, held; the card is not put back in line.
    const QString folder = makeCard(QStringLiteral("Rushes"));
    picker.folderAnswers = {folder, folder + QStringLiteral("/")};
    m_station->addFolder();
    const StationModel::Armed armed = *m_station->armed();
    QCOMPARE(armed.source, StationModel::folderItem(QUrl::fromLocalFile(folder)));
    QCOMPARE(armed.source.kind, std::optional<QString>(QStringLiteral("Dossier")));
    QCOMPARE(armed.source.usedBytes, std::nullopt);
    QVERIFY(!armed.source.isVolumeRoot);
    QVERIFY(armed.held);
    QCOMPARE(m_station->waiting().size(), 1);
    m_station->addFolder(); // the same folder again
    QCOMPARE(m_station->folders(), QList<QUrl>{QUrl::fromLocalFile(folder)});

    // Offered: the mounted sources, then the folders, without the armed one
    // or a source being offloaded.
    auto offered = [this] {
        QStringList names;
        for (const SourceItem &s : m_station->availableSources())
            names.append(s.name);
        return names;
    };
    QCOMPARE(offered(), (QStringList{"AUTRE", "CARD"}));
    m_station->arm(m_station->availableSources().at(1), false);
    settle();
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("CARD"));
    QCOMPARE(offered(), (QStringList{"AUTRE", "Rushes"}));
    // The copy runs slowly while the sources are looked at.
    SlowEngine slow;
    *slow.delayMs = 200;
    m_center->setEngineRunner(slow.runner());
    m_station->start();
    settle();
    QCOMPARE(m_center->runs().size(), 1);
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("AUTRE")); // next in line
    QCOMPARE(offered(), (QStringList{"Rushes"}));
    *slow.delayMs = 0;
    finishRuns();
    QCOMPARE(offered(), (QStringList{"CARD", "Rushes"}));
}

// The production's own copy disks come and go like cards: they are never
// armed nor put in line, only offered by hand, named as destinations.
void TestStation::destinationDisksAreNeverArmed()
{
    mountVolume(FakeVolumeBackend::card(m_disks->path("RAID"), QStringLiteral("RAID_A"), 1'000'000, 900'000));
    QVERIFY(!m_station->armed());
    QCOMPARE(m_armedCalls, 0);
    QVERIFY(m_toasts->toasts().isEmpty());

    // A disk that holds a destination below its root, while a card is armed.
    mount(QStringLiteral("CARD"));
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("CARD"));
    mountVolume(FakeVolumeBackend::card(m_disks->root(), QStringLiteral("DOCK"), 1'000'000, 900'000));
    QVERIFY(m_station->waiting().isEmpty());
    QCOMPARE(m_toasts->toasts().size(), 1); // "Carte détectée" for CARD alone

    QMap<QString, bool> offered;
    for (const SourceItem &s : m_station->availableSources())
        offered.insert(s.name, s.isDestination);
    QCOMPARE(offered, (QMap<QString, bool>{{QStringLiteral("DOCK"), true}, {QStringLiteral("RAID_A"), true}}));

    // Chosen by hand, it is armed, held like any choice made by hand.
    m_station->removeArmed();
    settle();
    SourceItem raid;
    for (const SourceItem &s : m_station->availableSources())
        if (s.name == QStringLiteral("RAID_A"))
            raid = s;
    m_station->arm(raid, false);
    settle();
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("RAID_A"));
    QVERIFY(m_station->armed()->held);

    // A disabled destination's disk is a card like any other.
    m_station->removeArmed();
    settle();
    setProduction([](Project &p) { p.destinations[0].enabled = false; });
    QVERIFY(m_backend->removeVolume(m_disks->path("RAID")));
    mountVolume(FakeVolumeBackend::card(m_disks->path("RAID"), QStringLiteral("RAID_A"), 1'000'000, 900'000));
    QCOMPARE(m_station->armed()->source.name, QStringLiteral("RAID_A"));
    QVERIFY(!m_station->armed()->source.isDestination);
}

RAVESK_TEST_MAIN(TestStation)
#include "tst_station.moc"
