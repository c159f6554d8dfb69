#include "GuiTestMain.h"
#include "SeparateDrives.h"

#include "OffloadFixture.h"
#include "Tools.h"
#include "WholeApp.h"

#include "workflow/CardReview.h"

#include "app/ActivityPill.h"
#include "app/ActivityPillModel.h"
#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/MainWindowModel.h"
#include "app/QuitAlert.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "app/StatusBar.h"
#include "app/StatusBarModel.h"
#include "ui/VN.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryScope.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/PickerFake.h"
#include "model/SmartFolder.h"
#include "reports/ReportBuilder.h"
#include "screens/jobs/FileListModel.h"
#include "screens/library/ClipListModel.h"
#include "screens/library/InspectorRules.h"
#include "screens/library/ListColumns.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"
#include "platform/Preferences.h"
#include "screens/InstallScreens.h"
#include "screens/library/LibraryOutline.h"
#include "screens/library/LibraryOutlineModel.h"
#include "screens/offload/OffloadSheet.h"
#include "reports/ReportBuilder.h"
#include "workflow/StationModel.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <atomic>
#include <thread>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Remembers the quit question; answers when the test says so.
class HeldQuitAlert final : public QuitAlert
{
public:
    std::function<void(bool)> pending;
    void ask(int, std::function<void(bool)> answer) override { pending = std::move(answer); }
};

// Every row of the outline under `parent`, depth first.
void rows(const QAbstractItemModel &model, const QModelIndex &parent, QList<QModelIndex> &out)
{
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        out.append(i);
        rows(model, i, out);
    }
}

QList<QModelIndex> cardRows(const LibraryOutlineModel &model)
{
    QList<QModelIndex> all;
    rows(model, {}, all);
    QList<QModelIndex> cards;
    for (const QModelIndex &i : std::as_const(all))
        if (i.data(LibraryOutlineModel::CardRole).isValid())
            cards.append(i);
    return cards;
}

QStringList clipNames(const QList<ClipRef> &refs)
{
    QStringList names;
    for (const ClipRef &r : refs)
        names.append(r.clip.fileName);
    names.sort();
    return names;
}

} // namespace

// The whole application, offscreen, after offloads that did not end well:
// what the library, the status bar, the activity pill and the sidebar say
// must be what the saved verdicts are.
class TestOffloadTruth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void failedOffloadIsNotShownSafe();
    void copiesOnOneDiskAreOneCopy();
    void stoppedOffloadKeepsWhatWasSecured_data();
    void stoppedOffloadKeepsWhatWasSecured();
    void unsavedLibraryStaysShown();
    void cardOffloadedAgainAsksFirst();
    void damageFoundByReverificationIsShown();

private:
    void build();
    WorkflowRun *startCard();
    LibraryOutlineModel &outline() const;

    OffloadApp m_app;
    std::shared_ptr<std::atomic<bool>> m_hold; // the engine waits in its progress while set
    std::shared_ptr<std::atomic<bool>> m_held; // ... and says it is waiting
    QString m_readOnly;                        // a support folder mounted read-only by the test
};

void TestOffloadTruth::initTestCase()
{
    RaveskApp::prepareApplication();
    installScreens();
}

void TestOffloadTruth::init()
{
    m_app.begin();
    QFile::remove(AppLog::journalPath());
    // Blocks of 1 MiB: each file of the card is copied on its own.
    m_app.prefs->prefs.setValue(QStringLiteral("bufferMB"), 1);
    m_app.cards->addFile(QStringLiteral("A007/CLIP/C0001.MP4"), 1'500'000, 1);
    m_app.cards->addFile(QStringLiteral("A007/CLIP/C0002.MP4"), 1'200'000, 2);
    m_app.cards->addFile(QStringLiteral("A007/CLIP/C0003.MP4"), 1'300'000, 3);
    m_app.confirmation.answer = true;
    m_app.confirmation.asked.clear();
    m_hold = std::make_shared<std::atomic<bool>>(false);
    m_held = std::make_shared<std::atomic<bool>>(false);
    build();
}

void TestOffloadTruth::build()
{
    m_app.build();
    filmProduction(m_app.env->store(), *m_app.disks, 30);
    changeProduction(m_app.env->store(), [](Project &p) { p.workflow.extractMetadata = false; });
    m_app.env->workflows().setEngineRunner([hold = m_hold, held = m_held](OffloadEngine &engine,
                                                                          const OffloadRequest &request,
                                                                          const WorkflowCenter::ProgressFn &progress) {
        return engine.run(request, [&](const OffloadProgress &p) {
            progress(p);
            if (p.doneFiles >= 1 && *hold) {
                *held = true;
                while (*hold)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    });
    QVERIFY(m_app.show());
    QVERIFY(m_app.closeSheet());
}

void TestOffloadTruth::cleanup()
{
    *m_hold = false;
    if (!m_readOnly.isEmpty()) {
        unmountWhenFree(m_readOnly);
        m_readOnly.clear();
    }
    m_app.window.reset();
    if (m_app.env) {
        QTRY_VERIFY_WITH_TIMEOUT(m_app.env->workflows().runningCount() == 0, 20000);
    }
    m_app.end();
}

WorkflowRun *TestOffloadTruth::startCard()
{
    return m_app.env->workflows().start(QUrl::fromLocalFile(m_app.cards->path(QStringLiteral("A007"))),
                                        QStringLiteral("A007"), QStringLiteral("A"), QStringLiteral("A007"), true,
                                        std::nullopt);
}

LibraryOutlineModel &TestOffloadTruth::outline() const
{
    return m_app.window->findChild<LibraryOutline *>()->model();
}

void TestOffloadTruth::failedOffloadIsNotShownSafe()
{
    // The second file cannot be written on "Navette" (its temporary name is
    // taken by a folder): RAID gets it, Navette does not, the file fails.
    const QList<QUrl> targets =
        m_app.env->workflows().targetFolders(QStringLiteral("A"), QStringLiteral("A007"), QStringLiteral("A007"));
    QCOMPARE(targets.size(), 2);
    QVERIFY(QDir().mkpath(targets.at(1).toLocalFile() + QStringLiteral("/CLIP/.C0002.MP4.vnpart/x")));

    WorkflowRun *run = startCard();
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    LibraryStore &store = m_app.env->store();
    const CardOffload card = *store.card(run->cardID);
    QCOMPARE(card.status, CardStatus::incomplete);
    QVERIFY(!run->safeToFormat());

    // Every clip is listed, the failed one with the copies it really has.
    const QList<ClipRef> all = store.clipRefs(LibraryScope::all());
    QCOMPARE(clipNames(all), (QStringList{"C0001.MP4", "C0002.MP4", "C0003.MP4"}));
    for (const ClipRef &r : all)
        QCOMPARE(r.clip.verifiedCopies, r.clip.fileName == QLatin1String("C0002.MP4") ? 0 : 2);
    // "Copies insuffisantes" finds it.
    QCOMPARE(clipNames(store.clipRefs(LibraryScope::smart(SmartFolder::underCopies))),
             QStringList{QStringLiteral("C0002.MP4")});

    // The status bar says a card is to be reviewed, in coral; never "vérifiées".
    StatusBarModel &bar = m_app.window->model().statusBar();
    QTRY_COMPARE(bar.texts().count, QStringLiteral("3 clips"));
    QCOMPARE(bar.texts().copies, StatusBarTexts::Copies::review);
    QCOMPARE(bar.texts().copiesText, QStringLiteral("1 carte à revoir · 1 sous 2 copies"));
    QCOMPARE(StatusBar::copiesColor(bar.texts().copies), VN::coral);
    QVERIFY(m_app.window->root()->statusBar()->accessibleDescription().contains(QStringLiteral("1 carte à revoir")));

    // The card's row in the sidebar tells its verdict.
    QTRY_COMPARE(cardRows(outline()).size(), 1);
    const QModelIndex row = cardRows(outline()).first();
    QCOMPARE(row.data(LibraryOutlineModel::VerdictRole).toString(), QStringLiteral("À revoir"));
    QVERIFY(row.data(Qt::AccessibleTextRole).toString().endsWith(QStringLiteral("· À revoir")));
}

// RAID and Navette are two folders of one disk: every file is proven twice,
// but on one disk. No reader calls a clip or the card safe.
void TestOffloadTruth::copiesOnOneDiskAreOneCopy()
{
    m_app.probe->remove(m_app.disks->path("RAID"));
    m_app.probe->remove(m_app.disks->path("Navette"));
    m_app.probe->addDrive(m_app.disks->path(QString()), QStringLiteral("one"));
    WorkflowRun *run = startCard();
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    LibraryStore &store = m_app.env->store();
    const CardOffload card = *store.card(run->cardID);
    QVERIFY(!run->safeToFormat());
    QVERIFY(!card.readyToFormat(2));
    QCOMPARE(card.status, CardStatus::incomplete);
    QVERIFY(CardReview::lines(card, 2, CardReview::destinationNames(card, store.project()))
                .contains(QStringLiteral("2 copies sur un seul disque : RAID et Navette")));
    // The jobs view says why under the copy's job, though no file failed.
    QVERIFY2(run->backup()->errors().contains(QStringLiteral("2 copies sur un seul disque : RAID et Navette")),
             qPrintable(run->backup()->errors().join('\n')));
    for (const OffloadedFile &f : card.files)
        QCOMPARE(f.verifiedDestinations.size(), 2); // two folders...
    QCOMPARE(compareDisks(card.diskOf(0), card.diskOf(1)).relation,
             DiskComparison::Relation::same); // ...on one disk, as recorded

    // Every clip holds one copy, and "Copies insuffisantes" finds them all.
    const QList<ClipRef> all = store.clipRefs(LibraryScope::all());
    QCOMPARE(all.size(), 3);
    for (const ClipRef &r : all)
        QCOMPARE(r.clip.verifiedCopies, 1);
    QCOMPARE(clipNames(store.clipRefs(LibraryScope::smart(SmartFolder::underCopies))),
             (QStringList{"C0001.MP4", "C0002.MP4", "C0003.MP4"}));

    // The browser's Copies column: one verified of the two required, in
    // amber, as the inspector says it (not "1/1", the one copy the two
    // folders make).
    ClipListModel list(store);
    list.setGroupBy(QStringLiteral("none"));
    list.setRefs(all);
    QCOMPARE(list.rowCount(), 3);
    const QModelIndex copies = list.index(0, ListColumns::copies);
    QCOMPARE(copies.data().toString(), QStringLiteral("1/2"));
    QCOMPARE(InspectorRules::securityRows(all, 2, std::nullopt).value(0).value, QStringLiteral("1 / 2"));
    QCOMPARE(copies.data(Qt::ForegroundRole).value<QColor>(), QColor(VN::amber));

    // The status bar, the sidebar, the jobs screen's files, the day report.
    StatusBarModel &bar = m_app.window->model().statusBar();
    QTRY_COMPARE(bar.texts().count, QStringLiteral("3 clips"));
    QCOMPARE(bar.texts().copies, StatusBarTexts::Copies::review);
    QCOMPARE(bar.texts().copiesText, QStringLiteral("1 carte à revoir · 3 sous 2 copies"));
    QTRY_COMPARE(cardRows(outline()).size(), 1);
    QCOMPARE(cardRows(outline()).first().data(LibraryOutlineModel::VerdictRole).toString(), QStringLiteral("À revoir"));
    // The jobs screen's list of the card's files.
    FileListModel files;
    files.showHistory(card, 2);
    QCOMPARE(files.rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        QCOMPARE(files.index(r).data(FileListModel::LabelRole).toString(), QStringLiteral("Copies insuffisantes"));
    const std::optional<ShootDay> day = store.currentDay();
    QVERIFY(day);
    QVERIFY(!ReportBuilder::isCardReady(card, store.project()));
    const QString page = ReportBuilder::html(store.project(), *day);
    QVERIFY(!page.contains(QStringLiteral("PRÊTE À FORMATER")));
    QVERIFY(!page.contains(QStringLiteral("Toutes les cartes du jour sont vérifiées")));
}

void TestOffloadTruth::stoppedOffloadKeepsWhatWasSecured_data()
{
    QTest::addColumn<bool>("signal");
    QTest::newRow("SIGTERM") << true;
    QTest::newRow("Quitter quand même") << false;
}

void TestOffloadTruth::stoppedOffloadKeepsWhatWasSecured()
{
    QFETCH(bool, signal);
    HeldQuitAlert alert;
    AppDelegate delegate(*m_app.env, alert);
    int terminated = 0;
    delegate.setTerminate([&] { ++terminated; });

    // The engine stops after its first file is proved on both disks.
    *m_hold = true;
    WorkflowRun *run = startCard();
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(m_held->load(), 20000);
    QVERIFY(run->isActive());
    // The engine's progress reaches the run through the event loop: the
    // card's count of files is known once it has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(run->backup()->snapshot() && run->backup()->snapshot()->totalFiles == 3, 20000);

    if (signal) {
        delegate.terminateNow();
    } else {
        delegate.requestQuit();
        QVERIFY(alert.pending);
        std::exchange(alert.pending, {})(true);
    }
    QCOMPARE(terminated, 1);

    // On disk: the card interrupted with the file already secured and its clip.
    const std::optional<CardOffload> saved = savedCard(run->cardID);
    QVERIFY(saved);
    QCOMPARE(saved->status, CardStatus::interrupted);
    QCOMPARE(saved->files.size(), 1);
    const OffloadedFile &file = saved->files.first();
    QCOMPARE(file.relativePath, QStringLiteral("CLIP/C0001.MP4"));
    QCOMPARE(file.status, FileStatus::verified);
    QVERIFY(!file.hash.isEmpty());
    QCOMPARE(file.verifiedDestinations, (QList<int>{0, 1}));
    QCOMPARE(saved->clips.size(), 1);
    QCOMPARE(saved->clips.first().verifiedCopies, 2);
    QCOMPARE(saved->errors, QStringList{LibraryStore::interruptedText()});
    QVERIFY(saved->finished);
    // The journal says it, with what is kept.
    const QStringList warnings = journal(QStringLiteral("WARN"));
    QVERIFY2(warnings.contains(QStringLiteral("A007 : interrompu par la fermeture de Ravesk ; 1 fichier(s) sur 3 "
                                              "déjà sécurisé(s) restent valides, le reste est à relancer.")),
             qPrintable(warnings.join(QLatin1Char('\n'))));

    // The next launch only shows it: nothing more to repair.
    LibraryStore next;
    const std::optional<CardOffload> reread = next.card(run->cardID);
    QVERIFY(reread);
    QCOMPARE(reread->status, CardStatus::interrupted);
    QCOMPARE(reread->errors, QStringList{LibraryStore::interruptedText()});
    QVERIFY(next.interruptedAtLoad().isEmpty());
    QCOMPARE(reread->files, saved->files);
}

void TestOffloadTruth::unsavedLibraryStaysShown()
{
    if (::geteuid() != 0)
        QSKIP("a read-only support folder needs root (a bind mount)");
    LibraryStore &store = m_app.env->store();
    store.setSaveDelayMs(10);
    store.setSaveRetryDelayMs(200);
    // A card whose clips all have their two copies.
    CardOffload card;
    card.roll = QStringLiteral("A001");
    card.volumeName = QStringLiteral("A001");
    card.status = CardStatus::verified;
    card.destinationPaths = {m_app.disks->path("RAID") + QStringLiteral("/A001"),
                             m_app.disks->path("Navette") + QStringLiteral("/A001")};
    onSeparateDrives(card);
    OffloadedFile file;
    file.relativePath = QStringLiteral("CLIP/C0001.MP4");
    file.status = FileStatus::verified;
    file.verifiedDestinations = {0, 1};
    card.files = {file};
    Clip clip;
    clip.fileName = QStringLiteral("C0001.MP4");
    clip.relativePath = QStringLiteral("CLIP/C0001.MP4");
    clip.files = {clip.relativePath};
    clip.verifiedCopies = 2;
    card.clips = {clip};
    store.addCard(card, store.newDay(QDateTime::currentDateTime()));
    QVERIFY(store.saveNow());

    StatusBarModel &bar = m_app.window->model().statusBar();
    ActivityPillModel &pill = m_app.window->model().pill();
    QTRY_COMPARE(bar.texts().copiesText, QStringLiteral("Tout est en 2 copies vérifiées"));
    QCOMPARE(pill.state().form, ActivityPillState::Form::idle);

    // The support folder becomes read-only: the next save fails.
    const QString support = AppPaths::support();
    QCOMPARE(runTool(QStringLiteral("mount"), {QStringLiteral("--bind"), support, support}).exitCode, 0);
    m_readOnly = support;
    QVERIFY(runTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), support})
                .exitCode
            == 0);
    store.updateClip(card.id, clip.id, [](Clip &c) { c.rating = 3; });
    QTRY_VERIFY(store.saveFailure().has_value());

    // Lasting, where the operator looks: the pill first of all, and the
    // status bar, in coral; the copies are no longer called verified.
    QTRY_COMPARE(pill.state().form, ActivityPillState::Form::unsaved);
    QCOMPARE(pill.state().title, QStringLiteral("Bibliothèque non enregistrée"));
    QCOMPARE(pill.state().dot, ActivityPillState::Tone::coral);
    QVERIFY(pill.state().tooltip.startsWith(QStringLiteral("La bibliothèque n’a pas pu être enregistrée : ")));
    auto *pillView = m_app.window->findChild<ActivityPill *>();
    QVERIFY(pillView);
    QCOMPARE(pillView->accessibleName(), QStringLiteral("Bibliothèque non enregistrée"));
    QTRY_VERIFY(bar.texts().saveFailed);
    QVERIFY(bar.texts().lastSave.startsWith(QStringLiteral("Bibliothèque non enregistrée depuis ")));
    QCOMPARE(bar.texts().copies, StatusBarTexts::Copies::unsaved);
    QVERIFY(!bar.texts().copiesText.contains(QStringLiteral("vérifiées")));
    QCOMPARE(StatusBar::copiesColor(bar.texts().copies), VN::coral);
    // It lasts: the pill's own refresh does not drop it.
    QTest::qWait(600);
    QCOMPARE(pill.state().form, ActivityPillState::Form::unsaved);
    // Clicking it opens the journal, which says why.
    pill.activate();
    QVERIFY(m_app.env->nav().journalShown());
    m_app.env->nav().setJournalShown(false);

    // Writable again, and nothing else happens: the failed save is tried
    // again on its own, the file gets what was only in memory, and the
    // warnings go.
    QVERIFY(unmountWhenFree(support));
    m_readOnly.clear();
    const auto savedRating = [&]() -> std::optional<int> {
        const std::optional<CardOffload> saved = savedCard(card.id);
        if (!saved || saved->clips.isEmpty())
            return std::nullopt;
        return saved->clips.first().rating;
    };
    QCOMPARE(savedRating(), std::optional<int>(0));
    QTRY_COMPARE_WITH_TIMEOUT(savedRating(), std::optional<int>(3), 3000);
    // The journal's file gets the lines of the read-only time too, in order.
    const auto journalSaysSaveFailed = [] {
        const QStringList errors = journal(QStringLiteral("ERROR"));
        return std::any_of(errors.cbegin(), errors.cend(), [](const QString &line) {
            return line.startsWith(QStringLiteral("La bibliothèque n’a pas pu être enregistrée"));
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(journalSaysSaveFailed(), 4 * AppLog::retryDelayMs);
    QTRY_VERIFY(!store.saveFailure());
    QTRY_COMPARE(pill.state().form, ActivityPillState::Form::idle);
    QTRY_COMPARE(bar.texts().copiesText, QStringLiteral("Tout est en 2 copies vérifiées"));
    QVERIFY(!bar.texts().saveFailed);
    QVERIFY(bar.texts().lastSave.startsWith(QStringLiteral("Enregistré ")));
    QVERIFY(!store.savePending());

    // A change still saves as usual.
    store.updateClip(card.id, clip.id, [](Clip &c) { c.rating = 4; });
    QTRY_COMPARE(savedRating(), std::optional<int>(4));
}

void TestOffloadTruth::cardOffloadedAgainAsksFirst()
{
    LibraryStore &store = m_app.env->store();
    StationModel &station = m_app.env->station();
    // A007 was offloaded and verified this morning.
    CardOffload earlier;
    earlier.camera = QStringLiteral("A");
    earlier.roll = QStringLiteral("A007");
    earlier.volumeName = QStringLiteral("A007");
    earlier.status = CardStatus::verified;
    earlier.started = QDateTime(QDate(2026, 3, 4), QTime(9, 40));
    earlier.finished = QDateTime(QDate(2026, 3, 4), QTime(9, 42));
    // Of the very files the card holds: a name alone says nothing.
    for (const QString &name : {QStringLiteral("C0001.MP4"), QStringLiteral("C0002.MP4"), QStringLiteral("C0003.MP4")}) {
        const QFileInfo info(m_app.cards->path(QStringLiteral("A007/CLIP/") + name));
        OffloadedFile f;
        f.relativePath = QStringLiteral("CLIP/") + name;
        f.size = info.size();
        f.modified = info.lastModified();
        f.status = FileStatus::verified;
        earlier.files.append(f);
    }
    store.addCard(earlier, store.newDay(QDateTime::currentDateTime()));

    // Put in again: armed, held, the sheet open.
    m_app.station->backend.addVolume(
        FakeVolumeBackend::card(m_app.cards->path(QStringLiteral("A007")), QStringLiteral("A007"), 1 << 24, 4'000'000));
    QTRY_VERIFY(station.armed().has_value());
    m_app.settle();
    QVERIFY(station.armed()->held);
    OffloadSheet *sheet = shownOffloadSheet(*m_app.window);
    QVERIFY(sheet);
    QPushButton *hold = nullptr;
    QPushButton *resume = nullptr;
    for (QPushButton *b : sheet->findChildren<QPushButton *>()) {
        if (b->text() == QStringLiteral("Suspendre"))
            hold = b;
        if (b->text() == QStringLiteral("Relancer le décompte"))
            resume = b;
    }
    QVERIFY(hold && resume);
    const QRect holdPlace = hold->geometry();
    // The place of "Suspendre" keeps its button, which a held card makes
    // inert: a click there starts no countdown.
    QVERIFY(hold->isVisible());
    QVERIFY(!hold->isEnabled());
    QVERIFY(resume->isVisible());
    QVERIFY(!hold->geometry().intersects(resume->geometry()));
    QTest::mouseClick(hold, Qt::LeftButton);
    QVERIFY(station.armed()->held);
    QVERIFY(!station.countingDown());

    // Even a countdown restarted by hand ends in the question.
    resume->click();
    QVERIFY(station.countingDown());
    QVERIFY(hold->isEnabled());
    QVERIFY(!resume->isEnabled());
    QCOMPARE(hold->geometry(), holdPlace);
    m_app.confirmation.answer = false;
    station.setSecondMs(1);
    station.resume();
    QTRY_COMPARE(m_app.confirmation.asked.size(), 1);
    QVERIFY(m_app.env->workflows().runs().isEmpty());
    QVERIFY(station.armed());
    QVERIFY(station.armed()->held);
    const Confirmation::Question q = m_app.confirmation.asked.first();
    QCOMPARE(q.title, QStringLiteral("« A007 » a déjà été déchargée"));
    QVERIFY2(q.text.startsWith(QStringLiteral("Elle a été déchargée le mercredi 4 mars 2026 à 09:42, bobine A007.")),
             qPrintable(q.text));
    QCOMPARE(q.acceptLabel, QStringLiteral("Décharger encore"));

    // "Démarrer", answered yes: the second offload runs.
    m_app.confirmation.answer = true;
    QPushButton *start = nullptr;
    for (QPushButton *b : sheet->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Démarrer"))
            start = b;
    QVERIFY(start);
    start->click();
    QTRY_COMPARE(m_app.confirmation.asked.size(), 2);
    QTRY_COMPARE(m_app.env->workflows().runs().size(), 1);
    WorkflowRun *run = m_app.env->workflows().runs().first();
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);

    // Two cards in the sidebar: the card offloaded again is a roll of its
    // own, its camera's next free one (the roll its name gives is the first
    // card's).
    QTRY_COMPARE(cardRows(outline()).size(), 2);
    QStringList titles;
    for (const QModelIndex &i : cardRows(outline()))
        titles.append(i.data().toString());
    titles.sort();
    QCOMPARE(titles, (QStringList{QStringLiteral("A007"), QStringLiteral("A008")}));
}

void TestOffloadTruth::damageFoundByReverificationIsShown()
{
    // RAID and Navette are two disks (the fixture's).
    WorkflowRun *run = startCard();
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    QVERIFY(run->safeToFormat());
    LibraryStore &store = m_app.env->store();
    const QUuid id = run->cardID;
    QVERIFY(store.card(id)->readyToFormat(2));
    StatusBarModel &bar = m_app.window->model().statusBar();
    QTRY_COMPARE(bar.texts().count, QStringLiteral("3 clips"));
    QVERIFY(bar.texts().copies != StatusBarTexts::Copies::review);

    // 4 KiB of C0002.MP4 change on Navette; the copies are read again.
    {
        QFile f(store.card(id)->destinationPaths.at(1) + QStringLiteral("/CLIP/C0002.MP4"));
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(65536));
        QCOMPARE(f.write(QByteArray(4096, 'x')), 4096);
    }
    WorkflowCenter &center = m_app.env->workflows();
    center.schedule(id, true, std::nullopt, {}, {});
    WorkflowRun *check = center.runs().first();
    QVERIFY(check != run);
    QTRY_VERIFY_WITH_TIMEOUT(!check->isActive(), 20000);
    QCOMPARE(check->firstJob(JobKind::reverify)->detail(), QStringLiteral("copie 2 : 1 fichier(s) différent(s)"));

    // The card is to be reviewed, with the finding; the clip counts one copy.
    const CardOffload card = *store.card(id);
    QCOMPARE(card.status, CardStatus::incomplete);
    QCOMPARE(card.errors, QStringList{});
    const QString finding = QStringLiteral("CLIP/C0002.MP4 : copie 2 (Navette) différente de la carte");
    QCOMPARE(CardReview::lines(card, 2, CardReview::destinationNames(card, store.project())), QStringList{finding});
    QVERIFY(!card.readyToFormat(2));
    const QList<ClipRef> all = store.clipRefs(LibraryScope::all());
    QCOMPARE(all.size(), 3);
    for (const ClipRef &r : all)
        QCOMPARE(r.clip.verifiedCopies, r.clip.fileName == QLatin1String("C0002.MP4") ? 1 : 2);
    QCOMPARE(clipNames(store.clipRefs(LibraryScope::smart(SmartFolder::underCopies))),
             QStringList{QStringLiteral("C0002.MP4")});
    QVERIFY(journal(QStringLiteral("ERROR"))
                .contains(QStringLiteral("A007 : à revoir — 1 fichier(s) perdent une copie vérifiée. Ne pas formater.")));

    // The offload's own run no longer calls the card ready (jobs screen
    // badge and row, the offload sheet's banner).
    QVERIFY(!run->safeToFormat());

    // The status bar, the sidebar and the day's report say it.
    QTRY_COMPARE(bar.texts().copies, StatusBarTexts::Copies::review);
    QCOMPARE(bar.texts().copiesText, QStringLiteral("1 carte à revoir · 1 sous 2 copies"));
    QTRY_COMPARE(cardRows(outline()).size(), 1);
    QTRY_COMPARE(cardRows(outline()).first().data(LibraryOutlineModel::VerdictRole).toString(), QStringLiteral("À revoir"));
    const Project project = store.project();
    const auto day = std::find_if(project.days.cbegin(), project.days.cend(), [&](const ShootDay &d) {
        return std::any_of(d.cards.cbegin(), d.cards.cend(), [&](const CardOffload &c) { return c.id == id; });
    });
    QVERIFY(day != project.days.cend());
    QVERIFY(!ReportBuilder::isCardReady(card, project));
    const QString page = ReportBuilder::html(project, *day);
    QVERIFY(!page.contains(QStringLiteral("PRÊTE À FORMATER")));
    QVERIFY(page.contains(QStringLiteral("À REVOIR")));
    QVERIFY(page.contains(finding.toHtmlEscaped()));

    // The library file holds it.
    QTRY_VERIFY_WITH_TIMEOUT(!store.savePending(), 5000);
    const std::optional<CardOffload> saved = savedCard(id);
    QVERIFY(saved);
    QCOMPARE(saved->status, CardStatus::incomplete);
    QCOMPARE(saved->errors, card.errors);
    for (qsizetype i = 0; i < card.files.size(); ++i)
        QCOMPARE(saved->files.at(i).proofs, card.files.at(i).proofs);
    for (const Clip &c : saved->clips)
        QCOMPARE(c.verifiedCopies, c.fileName == QLatin1String("C0002.MP4") ? 1 : 2);
}

RAVESK_TEST_GUI_MAIN(TestOffloadTruth)
#include "tst_offloadtruth.moc"
