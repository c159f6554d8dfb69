/*
 * Tests OffloadSheetModel, the model that prepares a card for offload, in two ways. Its static
 * functions are fed hand-built values and their texts, orders and fallbacks compared. The other
 * tests go through an application environment with fake volumes: a mounted card is armed by the
 * station, edits go in through the model, and the outcome is read back from the model, the
 * station, the store and the workflow runs. One-off settings lie over the production held in the
 * store, so many checks read both sides. Preflight checks answer later, so a test lets the
 * application settle before it counts update signals or reads the checks.
 */
#include "GuiTestMain.h"

#include "OffloadFixture.h"

#include "app/AppEnvironment.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/PickerFake.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"
#include "screens/offload/OffloadSheetModel.h"
#include "workflow/StationModel.h"
#include "workflow/VolumeMonitor.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QSignalSpy>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

using Activity = OffloadSheetModel::Activity;
using Level = PreflightItem::Level;

namespace {

// One second of countdown in these tests: long enough that a loaded machine
// goes through a card's checks and edits before its countdown ends.
constexpr int kSecondMs = 500;

// Fills in the level and the text and leaves the other fields at their defaults, which is enough
// for sorting and for finding errors.
PreflightItem item(Level level, const QString &text)
{
    PreflightItem i;
    i.level = level;
    i.text = text;
    return i;
}

} // namespace

class TestOffloadSheetModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this pair around each test function and, for the data-driven ones, around each
    // row, so no armed card, preset or setting passes from one case to the next.
    void init();
    void cleanup();

    void activities();
    void summaries_data();
    void summaries();
    void sourceTextsAndInputs();
    void checksMostSevereFirst();
    void emptyBannerTellsTheLastOffload_data();
    void emptyBannerTellsTheLastOffload();

    void mountedCardThroughTheSheetEndsVerified();
    void optionEditsWriteOneOffSettingsAndRecheckOnce();
    void typedRollIsCheckedOnceTypingSettles();
    void autoStartWritesTheProduction();
    void oneOffOfAnotherProductionIsIgnored();
    void presetsApplySaveDelete();
    void queueLabelAndRemoval();
    void destinationRowsAndRenameExample();
    void folderPreviewFollowsTheCardTheSheetSpeaksOf();
    void extraOutputsFollowTheirIdentifier();
    void sheetSwitchesAfterClosing();

private:
    // Declared before the model so that it is destroyed after it: the model is given addresses of
    // objects that belong to this environment.
    OffloadApp m_app;
    std::unique_ptr<OffloadSheetModel> m_model;
};

// The order matters: the environment must exist before its station and store can be set up, and
// the production is in the store before the model is built on it.
void TestOffloadSheetModel::init()
{
    m_app.begin();
    m_app.build();
    // Set before a card is mounted, so that the first countdown already runs on the short second.
    m_app.env->station().setSecondMs(kSecondMs);
    filmProduction(m_app.env->store(), *m_app.disks, 3);
    m_model = std::make_unique<OffloadSheetModel>(&m_app.env->store(), &m_app.env->nav(), &m_app.env->station(),
                                                  &m_app.env->workflows());
}

// Takes things down in the reverse order of init(), with a wait in between for the copies a test
// may have started.
void TestOffloadSheetModel::cleanup()
{
    // The model goes first, while the store, navigation, station and workflows it was given still
    // exist.
    m_model.reset();
    // A run still copying uses the fake disks and the store, so end() has to wait until the
    // running count is zero, for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(m_app.env->workflows().runningCount() == 0, 20000);
    m_app.end();
}

void TestOffloadSheetModel::activities()
{
    // Fixes the number of activities as well as their order, which the list of titles below spells
    // out.
    QCOMPARE(OffloadSheetModel::activities().size(), 6);
    QStringList titles;
    for (Activity a : OffloadSheetModel::activities()) {
        titles.append(OffloadSheetModel::title(a));
        // The raw value must lead back to the same activity; two activities sharing one raw value
        // would fail here.
        QCOMPARE(OffloadSheetModel::activityFromRaw(OffloadSheetModel::rawValue(a)), a);
    }
    QCOMPARE(titles, (QStringList{QStringLiteral("Sauvegarde"), QStringLiteral("Vérification source"),
                                  QStringLiteral("Métadonnées et vignettes"), QStringLiteral("Transcodage"),
                                  QStringLiteral("Rapport"), QStringLiteral("Éjection")}));
    // A text that is no raw value gives an empty result, not a default activity, and the
    // all-lowercase spelling does not match.
    QVERIFY(!OffloadSheetModel::activityFromRaw(u"sourceverify"));
    QVERIFY(!OffloadSheetModel::activityFromRaw(u""));
    // An activity without a note gives an empty string, so a caller can test for emptiness before
    // showing it.
    QCOMPARE(OffloadSheetModel::note(Activity::backup), QString());
    QVERIFY(OffloadSheetModel::note(Activity::eject).startsWith(QStringLiteral("La carte n'est éjectée")));
}

// Each row gives an activity, a function that changes a project, and the line expected for it. The
// activity travels as an int and is cast back in summaries().
void TestOffloadSheetModel::summaries_data()
{
    QTest::addColumn<int>("activity");
    QTest::addColumn<std::function<void(Project &)>>("change");
    QTest::addColumn<QString>("expected");

    // Returns a function that appends the disabled destinations first and the enabled ones after
    // them. The inner lambda copies both counts, because it runs long after this call has
    // returned.
    const auto dests = [](int enabled, int disabled) {
        return [=](Project &p) {
            for (int i = 0; i < enabled + disabled; ++i) {
                DestinationConfig d;
                d.path = QStringLiteral("/d%1").arg(i);
                // With one enabled and one disabled, i = 0 gives a disabled /d0 and i = 1 an
                // enabled /d1.
                d.enabled = i >= disabled;
                p.destinations.append(d);
            }
        };
    };
    // Zero takes the singular, as French does. The other three parts come from the defaults of a
    // new Project.
    QTest::newRow("no destination") << int(Activity::backup) << std::function<void(Project &)>(dests(0, 0))
                                    << QStringLiteral("0 destination · xxHash64 · Relecture des copies · ASC MHL");
    // Two destinations are configured but the line says 1: disabled ones are not counted.
    QTest::newRow("one of two") << int(Activity::backup) << std::function<void(Project &)>(dests(1, 1))
                                << QStringLiteral("1 destination · xxHash64 · Relecture des copies · ASC MHL");
    // Turning the MHL off removes its part together with the separator, and checking the source
    // alone replaces the text about rereading the copies.
    QTest::newRow("three, source only, no MHL")
        << int(Activity::backup) << std::function<void(Project &)>([=](Project &p) {
               dests(3, 0)(p);
               p.algorithm = HashAlgorithm::sha1;
               p.verifyMode = VerifyMode::sourceOnly;
               p.workflow.writeMHL = false;
           })
        << QStringLiteral("3 destinations · SHA-1 · Checksum source seul");
    // With no extra output there is no count in front; the line starts with the preset of the main
    // output.
    QTest::newRow("proxy, main only") << int(Activity::transcode) << std::function<void(Project &)>([](Project &) {})
                                      << QStringLiteral("ProRes 422 · taille d'origine · incrustations");
    // The count is the main output plus the extras, here 1 + 1 = 2, while the rest of the line
    // describes the main output. With burn-in off its part disappears, and the look's name closes
    // the line.
    QTest::newRow("proxy, extra and look") << int(Activity::transcode)
                                           << std::function<void(Project &)>([](Project &p) {
                                                  Look look;
                                                  look.name = QStringLiteral("Nuit");
                                                  p.looks = {look};
                                                  p.workflow.transcodeLookID = look.id;
                                                  p.workflow.transcodePreset = TranscodePreset::h264_720;
                                                  p.workflow.transcodeBurnIn = false;
                                                  p.workflow.extraTranscodes = {TranscodeSpec()};
                                              })
                                           << QStringLiteral("2 sorties · H.264 · 720p (dailies légers) · Nuit");
    // The look's identifier matches nothing in the project, so the line leaves the look out
    // instead of showing an empty part.
    QTest::newRow("proxy, deleted look") << int(Activity::transcode)
                                         << std::function<void(Project &)>([](Project &p) {
                                                p.workflow.transcodeLookID = QUuid::createUuid();
                                                p.workflow.transcodePreset = TranscodePreset::hevc_1080;
                                            })
                                         << QStringLiteral("HEVC · 1080p · incrustations");
    QTest::newRow("report, day") << int(Activity::report) << std::function<void(Project &)>([](Project &) {})
                                 << QStringLiteral("PDF · journée en cours");
    // The main report plus two extra ones make 3; format and scope are those of the main report.
    QTest::newRow("report, all, three") << int(Activity::report)
                                        << std::function<void(Project &)>([](Project &p) {
                                               p.workflow.report.format = ReportFormat::all;
                                               p.workflow.report.scope = ReportScope::project;
                                               p.workflow.extraReports = {ReportSpec(), ReportSpec()};
                                           })
                                        << QStringLiteral("3 rapports · PDF + HTML + CSV · toute la production");
    QTest::newRow("source verify") << int(Activity::sourceVerify) << std::function<void(Project &)>([](Project &) {})
                                   << QStringLiteral("relit la carte après copie : détecte une lecture source instable");
    QTest::newRow("metadata") << int(Activity::metadata) << std::function<void(Project &)>([](Project &) {})
                              << QStringLiteral("codec, TC, durée, vignettes ; pour les fichiers lisibles par FFmpeg");
    QTest::newRow("eject") << int(Activity::eject) << std::function<void(Project &)>([](Project &) {})
                           << QStringLiteral("éjecte la carte quand elle est sûre");
}

// Compares the summary line of one activity with the row's text, on a project that the row's
// function has just changed.
void TestOffloadSheetModel::summaries()
{
    QFETCH(int, activity);
    QFETCH(std::function<void(Project &)>, change);
    QFETCH(QString, expected);
    Project p;
    // Starts from no destination, so the count in the line depends on the row alone.
    p.destinations.clear();
    change(p);
    QCOMPARE(OffloadSheetModel::summary(Activity(activity), p), expected);
}

// Checks the short texts shown for a source, the clean-up of typed input and the line of a queued
// card, all through static functions, so no card is mounted.
void TestOffloadSheetModel::sourceTextsAndInputs()
{
    SourceItem card;
    card.isVolumeRoot = true;
    card.usedBytes = 2'360'000'000;
    card.kindPending = true; // its folder has not answered yet
    // A pending kind comes before everything else: the card is already marked as a volume root,
    // yet it is not called "Carte" until the answer is in.
    QCOMPARE(OffloadSheetModel::kindLabel(card), QStringLiteral("…"));
    card.kindPending = false;
    QCOMPARE(OffloadSheetModel::kindLabel(card), QStringLiteral("Carte"));
    // Sizes are in decimal units with two decimals and a French comma: 2 360 000 000 bytes divided
    // by 10^9 give 2,36 Go.
    QCOMPARE(OffloadSheetModel::sizeText(card), QStringLiteral("2,36 Go"));
    card.kind = QStringLiteral("Sony");
    // A known kind replaces the general "Carte".
    QCOMPARE(OffloadSheetModel::kindLabel(card), QStringLiteral("Sony"));
    // An unknown size shows a dash; showing zero would make the card look empty.
    card.usedBytes.reset();
    QCOMPARE(OffloadSheetModel::sizeText(card), QStringLiteral("—"));

    // A disk of the production's destinations: its room, as the checks say
    // it (an empty 2.5 GB disk holds some 150 MB of its own file system).
    SourceItem disk;
    disk.isVolumeRoot = true;
    disk.isDestination = true;
    disk.totalBytes = 2'500'000'000;
    disk.usedBytes = 153'100'000;
    QCOMPARE(OffloadSheetModel::kindLabel(disk), QStringLiteral("Destination"));
    // For a destination the text gives the free room, not the used one: 2 500 000 000 - 153 100
    // 000 = 2 346 900 000 bytes, rounded to 2,35 Go.
    QCOMPARE(OffloadSheetModel::sizeText(disk), QStringLiteral("2,35 Go libres"));

    SourceItem folder;
    folder.kind = QStringLiteral("Dossier");
    // Away from a volume root, the kind is shown as it is.
    QCOMPARE(OffloadSheetModel::kindLabel(folder), QStringLiteral("Dossier"));
    folder.isVolumeRoot = true; // "Dossier" never names a family
    QCOMPARE(OffloadSheetModel::kindLabel(folder), QStringLiteral("Carte"));

    SourceItem copyDisk; // a disk of the production's destinations, offered by hand
    copyDisk.isVolumeRoot = true;
    copyDisk.isDestination = true;
    // Being a destination decides the label even when neither kind nor sizes are known.
    QCOMPARE(OffloadSheetModel::kindLabel(copyDisk), QStringLiteral("Destination"));

    // Camera input is put in capitals and cut to two characters.
    QCOMPARE(OffloadSheetModel::cameraInput(QStringLiteral("abc")), QStringLiteral("AB"));
    QCOMPARE(OffloadSheetModel::cameraInput(QString()), QString());
    // A roll is put in capitals too, but keeps its spaces and is not cut at two characters.
    QCOMPARE(OffloadSheetModel::rollInput(QStringLiteral("a001 bis")), QStringLiteral("A001 BIS"));

    QueuedOffload q;
    q.settingsLabel = QStringLiteral("Doc");
    QCOMPARE(OffloadSheetModel::queuedLine(q), QStringLiteral("Doc"));
    q.problem = QStringLiteral("Destination absente");
    // A problem takes the place of the settings label; the two are not joined.
    QCOMPARE(OffloadSheetModel::queuedLine(q), QStringLiteral("Destination absente"));
}

// Checks how the list of checks is ordered and shortened, and which level counts as an error.
void TestOffloadSheetModel::checksMostSevereFirst()
{
    // Levels are deliberately mixed, and items of the same level are numbered, so the result shows
    // both the order by severity and whether the original order is kept within a level.
    const QList<PreflightItem> checks = {item(Level::ok, QStringLiteral("ok1")),
                                         item(Level::warning, QStringLiteral("w1")),
                                         item(Level::ok, QStringLiteral("ok2")),
                                         item(Level::info, QStringLiteral("i1")),
                                         item(Level::error, QStringLiteral("e1")),
                                         item(Level::ok, QStringLiteral("ok3")),
                                         item(Level::warning, QStringLiteral("w2")),
                                         item(Level::ok, QStringLiteral("ok4"))};
    QStringList shown;
    for (const PreflightItem &i : OffloadSheetModel::shownChecks(checks))
        shown.append(i.text);
    // Errors come first, then warnings, then information, each in its original order. These fill
    // four rows, so one passed check, the first, makes five and ok2 to ok4 are left out.
    QCOMPARE(shown, (QStringList{QStringLiteral("e1"), QStringLiteral("w1"), QStringLiteral("w2"),
                                 QStringLiteral("i1"), QStringLiteral("ok1")}));

    QList<PreflightItem> sevenChecks = checks;
    // Index 3 is i1. Three rows now go to e1, w1 and w2, which leaves two of the five for ok1 and
    // ok2.
    sevenChecks.removeAt(3); // no information: the first two passed checks close the list
    shown.clear();
    for (const PreflightItem &i : OffloadSheetModel::shownChecks(sevenChecks))
        shown.append(i.text);
    QCOMPARE(shown, (QStringList{QStringLiteral("e1"), QStringLiteral("w1"), QStringLiteral("w2"),
                                 QStringLiteral("ok1"), QStringLiteral("ok2")}));
    QVERIFY(OffloadSheetModel::hasError(checks));
    // The first two items are ok1 and w1: a warning alone is not an error.
    QVERIFY(!OffloadSheetModel::hasError(sevenChecks.mid(0, 2)));
}

// Each row gives a card status and the run's safe flag, with the title and hint they must produce
// for a card named A002_CARD.
void TestOffloadSheetModel::emptyBannerTellsTheLastOffload_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("hint");
    // Shared by the incomplete and the failed card: both must not be formatted, and their copy can
    // be taken up again from the jobs view.
    const QString review = QStringLiteral("Ne la formatez pas : la vue Tâches dit ce qui manque, et « Relancer » y "
                                          "reprend la copie après le dernier fichier sécurisé.");
    // Shared by the stopped and the interrupted card, which are simply offered for another
    // offload.
    const QString again = QStringLiteral("Choisissez-la à gauche pour la décharger à nouveau, ou insérez une autre carte.");
    // The plain literals can fill QString columns because QTestData converts a const char pointer
    // to a QString.
    QTest::newRow("copying") << int(CardStatus::running) << false << "A002_CARD en cours de déchargement"
                             << "La copie se suit dans la vue Tâches. La carte suivante se prépare dès qu'elle est "
                                "insérée.";
    QTest::newRow("ready") << int(CardStatus::verified) << true << "A002_CARD déchargée · Vérifiée · prête à formater"
                           << "Éjectez-la et insérez la carte suivante, ou choisissez une source à gauche.";
    // The verdict is the run's, never made again from the status.
    QTest::newRow("verified, short of copies")
        << int(CardStatus::verified) << false << "A002_CARD déchargée · Vérifiée · pas prête à formater"
        << "Ne la formatez pas : la vue Tâches dit ce qui manque. Insérez la carte suivante ou choisissez une "
           "source à gauche.";
    QTest::newRow("to review") << int(CardStatus::incomplete) << false << "A002_CARD : copie incomplète · À revoir" << review;
    QTest::newRow("failed") << int(CardStatus::failed) << false << "A002_CARD non déchargée · Échec" << review;
    QTest::newRow("stopped") << int(CardStatus::cancelled) << false << "A002_CARD non déchargée · Arrêtée" << again;
    QTest::newRow("interrupted") << int(CardStatus::interrupted) << false << "A002_CARD non déchargée · Interrompue"
                                 << again;
}

// The banner is built from two sources: the run gives the card's name and the safe flag, the
// library's card gives the status. Neither object needs to be known to the application.
void TestOffloadSheetModel::emptyBannerTellsTheLastOffload()
{
    QFETCH(int, status);
    QFETCH(bool, safe);
    WorkflowRun run;
    run.sourceName = QStringLiteral("A002_CARD");
    // Set by hand and apart from the status, so a row can pair a verified card with a run that is
    // not safe to format.
    run.setSafeToFormat(safe);
    CardOffload card;
    card.status = CardStatus(status);
    const OffloadSheetModel::EmptyBanner banner = OffloadSheetModel::emptyBanner(&run, card);
    // QTEST compares with the column of that name in the current row.
    QTEST(banner.title, "title");
    QTEST(banner.hint, "hint");
    // Before any offload, or once its card has left the library: the invitation.
    QCOMPARE(OffloadSheetModel::emptyBanner(&run, std::nullopt).title, QStringLiteral("Aucune source préparée"));
    // Either part missing is enough for the invitation: the line above leaves out the card, this
    // one the run.
    QCOMPARE(OffloadSheetModel::emptyBanner(nullptr, card).hint,
             QStringLiteral("Choisissez une carte à gauche. Les réglages ci-dessous s'appliquent à chaque carte."));
}

// Follows one card from an empty sheet through mounting, typing, holding, resuming and a one-off
// option to a real copy and the banner that reports it. The steps build on each other, so their
// order has to stay.
void TestOffloadSheetModel::mountedCardThroughTheSheetEndsVerified()
{
    Navigation &nav = m_app.env->nav();
    StationModel &station = m_app.env->station();
    WorkflowCenter &center = m_app.env->workflows();

    // Nothing armed: the footer's start buttons are off, the checks empty,
    // and the banner invites to choose a card.
    QCOMPARE(m_model->emptyBanner().title, QStringLiteral("Aucune source préparée"));
    QVERIFY(!m_model->hasArmed());
    QVERIFY(!m_model->canStart());
    QVERIFY(m_model->checks().isEmpty());
    // With no card and no past offload, the previews still need a card to speak of, so a sample
    // roll stands in.
    QCOMPARE(m_model->sampleCard().roll, QStringLiteral("A001"));

    // The mount arms the card through the station's handler, which opens the sheet.
    QSignalSpy armedCard(m_model.get(), &OffloadSheetModel::armedCardChanged);
    m_app.mount(QStringLiteral("CARTE_A"));
    QVERIFY(nav.offloadShown());
    // Read without waiting: by the time mount() returns, the card must be armed and announced
    // exactly once.
    QCOMPARE(armedCard.size(), 1);
    QVERIFY(m_model->hasArmed());
    QVERIFY(station.countingDown());
    // Three steps of the shortened second, so the card would start by itself after about 1.5 s if
    // nothing held it.
    QCOMPARE(m_model->ringTotal(), 3);
    QCOMPARE(m_model->statusText(), QStringLiteral("Démarre automatiquement avec ces réglages."));
    QVERIFY(m_model->canStart());

    // Typing in "Bobine" holds the countdown; the same card stays (updated in place).
    QSignalSpy updated(m_model.get(), &OffloadSheetModel::armedUpdated);
    // One edit has two effects: the text is put in capitals, b007 becoming B007, and the card is
    // held so that it cannot start while someone types.
    m_model->editRoll(QStringLiteral("b007"));
    QVERIFY(!station.countingDown());
    QVERIFY(station.armed()->held);
    QCOMPARE(station.armed()->roll, QStringLiteral("B007"));
    // Still 1: an edit announces an update of the same card, not a new armed card.
    QCOMPARE(armedCard.size(), 1);
    QVERIFY(updated.size() >= 1);
    QCOMPARE(m_model->statusText(), QStringLiteral("En attente : vérifiez puis démarrez."));

    // Resume counts a full delay again; closing the sheet does not stop it.
    m_model->resume();
    QVERIFY(station.countingDown());
    m_model->close();
    QVERIFY(!nav.offloadShown());
    QVERIFY(station.countingDown());
    // Held again before the edits below; a running countdown would otherwise start the card in the
    // middle of them.
    m_model->hold();
    nav.setOffloadShown(true);

    // An option edit: one-off settings, production untouched, checks re-run once.
    updated.clear();
    // The option is named by a pointer to its member, so one setter serves options of different
    // types.
    m_model->setOption(&WorkflowOptions::writeMHL, false);
    QVERIFY(m_model->overridden());
    // The workflow centre sees the settings in force, while the store still holds the production's
    // own value on the next line.
    QVERIFY(!center.settings().workflow.writeMHL);
    QVERIFY(m_app.env->store().project().workflow.writeMHL);
    // The checks wait for the disks, so the update can be counted only after they have answered.
    m_app.settle();
    QCOMPARE(updated.size(), 1);

    // "Démarrer" on the only card: the run comes first and the jobs screen shows.
    m_model->startArmed();
    // The card leaves the banner once its start has gone through, which needs the event loop;
    // hence the wait before the views are read.
    QTRY_VERIFY(!m_model->hasArmed());
    QCOMPARE(nav.mainView(), MainView::jobs);
    QVERIFY(!nav.offloadShown());
    QVERIFY(!m_model->overridden()); // the start consumed the one-off settings
    QVERIFY(!center.runs().isEmpty());
    WorkflowRun *run = center.runs().first();
    // The typed roll, in capitals, becomes the title of the run.
    QCOMPARE(run->title, QStringLiteral("B007"));
    // This is a real copy with its verification, so it gets a long limit; the status is final only
    // once the run is no longer active.
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    const QUuid cardID = run->cardID;
    // Written out first, because savedCard() is given just the identifier and not the store.
    m_app.env->store().saveNow();
    const std::optional<CardOffload> saved = savedCard(cardID);
    QVERIFY(saved);
    QCOMPARE(saved->status, CardStatus::verified);
    QCOMPARE(saved->roll, QStringLiteral("B007"));

    // The card left the banner but is still mounted: the banner says what
    // became of it, with its verdict, and what comes next.
    QVERIFY(run->safeToFormat());
    const OffloadSheetModel::EmptyBanner banner = m_model->emptyBanner();
    QCOMPARE(banner.title, QStringLiteral("CARTE_A déchargée · Vérifiée · prête à formater"));
    QCOMPARE(banner.hint, QStringLiteral("Éjectez-la et insérez la carte suivante, ou choisissez une source à gauche."));
}

// Checks that option edits pile up in the one-off settings, leave the production alone and lead to
// a single update per settled group of edits.
void TestOffloadSheetModel::optionEditsWriteOneOffSettingsAndRecheckOnce()
{
    m_app.mount(QStringLiteral("CARTE_A"));
    QSignalSpy updated(m_model.get(), &OffloadSheetModel::armedUpdated);
    QSignalSpy settings(m_model.get(), &OffloadSheetModel::settingsChanged);

    // Writing the value in force still makes one-off settings and rechecks.
    const Project production = m_app.env->store().project();
    m_model->setSetting(&Project::algorithm, production.algorithm);
    QVERIFY(m_model->overridden());
    m_app.settle();
    QCOMPARE(updated.size(), 1);
    QVERIFY(settings.size() >= 1);

    // Edits accumulate; the production never changes.
    m_model->setSetting(&Project::algorithm, HashAlgorithm::md5);
    // Starts from the production's 2 required copies, so one step gives the 3 expected below.
    m_model->stepCopies(+1);
    m_model->setEnabled(Activity::eject, true);
    m_model->setReportOption(&ReportOptions::scope, ReportScope::project);
    // Each edit runs the checks again; only the latest checks, read once
    // the disks answer, are shown.
    m_app.settle();
    // One update from the first edit and one for the four edits above together, because nothing
    // settled between them.
    QCOMPARE(updated.size(), 2);
    const Project s = m_model->settings();
    QCOMPARE(s.algorithm, HashAlgorithm::md5);
    QCOMPARE(s.requiredCopies, 3);
    QVERIFY(s.workflow.ejectAfter);
    // The summary without a project argument reads the settings in force, so it already shows the
    // one-off scope.
    QVERIFY(m_model->summary(Activity::report).endsWith(QStringLiteral("toute la production")));
    QCOMPARE(m_app.env->store().project().algorithm, production.algorithm);
    QCOMPARE(m_app.env->store().project().requiredCopies, 2);
    QVERIFY(!m_app.env->store().project().workflow.ejectAfter);

    // Required copies stay within 1 to 6; the label shows the value in force.
    for (int i = 0; i < 10; ++i)
        m_model->stepCopies(+1);
    // From 3, the first three steps reach 6 and the seven others change nothing.
    QCOMPARE(m_model->settings().requiredCopies, 6);
    QVERIFY(!m_model->canStepCopies(+1));
    QCOMPARE(m_model->copiesText(), QStringLiteral("Copies requises : 6"));

    // Back to the production's settings.
    m_model->revertToProduction();
    // Reverting drops all the one-off settings at once, and the copies fall back from 6 to 2.
    QVERIFY(!m_model->overridden());
    QCOMPARE(m_model->settings().requiredCopies, 2);

    // A blocking check disables both start buttons: no destination enabled.
    m_model->setDestinationEnabled(0, false);
    m_model->setDestinationEnabled(1, false);
    m_app.settle();
    QVERIFY(m_model->blocked());
    QVERIFY(!m_model->canStart());
    // An error blocks resuming as well as starting, so a countdown cannot lead past it.
    QVERIFY(!m_model->canResume());
    m_model->hold();
    QCOMPARE(m_model->statusText(), QStringLiteral("Bloqué : corrigez les erreurs du contrôle."));
    QVERIFY(m_model->statusIsError());
    m_model->startArmed(); // refused: nothing happens
    QVERIFY(m_model->hasArmed());
    // The destinations were switched off in the one-off settings, not in the production.
    QVERIFY(m_app.env->store().project().destinations.at(0).enabled);
}

// Checks that a group of keystrokes causes one delayed check, and that a changed roll or camera
// replaces an outdated warning by itself.
void TestOffloadSheetModel::typedRollIsCheckedOnceTypingSettles()
{
    // A verified card A007 is already in the production.
    CardOffload known;
    known.camera = QStringLiteral("A");
    known.roll = QStringLiteral("A007");
    known.status = CardStatus::verified;
    // The card needs a day to belong to, so one is created in the production for the current time.
    m_app.env->store().addCard(known, m_app.env->store().newDay(QDateTime::currentDateTime()));
    // Looks for the full sentence among the current checks. If its wording changed, the tests that
    // expect no warning would still pass; those that expect one would fail and show it.
    const auto warned = [this](const QString &roll) {
        for (const PreflightItem &i : m_model->checks())
            if (i.text == QStringLiteral("La bobine ") + roll + QStringLiteral(" existe déjà dans le projet."))
                return true;
        return false;
    };
    // Set before typing starts, and short enough that the waits below end quickly.
    m_model->setRecheckDelayMs(80);
    m_app.mount(QStringLiteral("CARTE_A"));
    QVERIFY(m_model->hasArmed());
    QVERIFY(!warned(QStringLiteral("A007")));

    // Typing "A007" key by key: no check while the keys come, one once they stop.
    for (const char *typed : {"A", "A0", "A00", "A007"})
        m_model->editRoll(QString::fromLatin1(typed));
    // The four edits run one after the other without returning to the event loop, so the delayed
    // check is still pending here and no warning can have appeared.
    QVERIFY(m_model->recheckPending());
    QVERIFY(!warned(QStringLiteral("A007")));
    QTRY_VERIFY(warned(QStringLiteral("A007")));
    // Once the result is shown nothing may stay pending, or a later check could come from this
    // edit and not from the next one.
    QVERIFY(!m_model->recheckPending());

    // Another roll: the warning leaves without "Revérifier".
    m_model->editRoll(QStringLiteral("A008"));
    QTRY_VERIFY(!warned(QStringLiteral("A007")));
    QVERIFY(!warned(QStringLiteral("A008")));

    // A camera typed gives the card the camera's next free roll, checked too.
    m_model->editRoll(QStringLiteral("A007"));
    // Brings the warning back on purpose, so that its disappearance after the camera edit proves
    // that the new roll was checked.
    QTRY_VERIFY(warned(QStringLiteral("A007")));
    m_model->editCamera(QStringLiteral("B"));
    QTRY_VERIFY(!warned(QStringLiteral("A007")));
    QVERIFY(m_app.env->station().armed()->roll.startsWith(QLatin1Char('B')));
}

// Auto-start and its delay belong to the production: these edits go straight to the store and make
// neither one-off settings nor new checks.
void TestOffloadSheetModel::autoStartWritesTheProduction()
{
    m_app.mount(QStringLiteral("CARTE_A"));
    QSignalSpy updated(m_model.get(), &OffloadSheetModel::armedUpdated);
    m_model->setAutoStart(false);
    QVERIFY(!m_app.env->store().project().autoStart);
    QVERIFY(!m_model->overridden());
    QCOMPARE(updated.size(), 0);

    // The stepper stops at 2 and 60; a stored delay it cannot show stays as it is.
    m_app.setProduction([](Project &p) { p.autoStartDelay = 1; });
    QCOMPARE(m_model->autoStartDelayText(), QStringLiteral("après 1 s"));
    // The ring follows the stored delay even when it lies below what the stepper offers.
    QCOMPARE(m_model->ringTotal(), 1);
    QVERIFY(!m_model->canStepDelay(-1));
    m_model->stepDelay(-1);
    // A refused step leaves the stored 1 as it is and does not lift it to the minimum of 2.
    QCOMPARE(m_app.env->store().project().autoStartDelay, 1);
    m_model->stepDelay(+1);
    // Upwards, 1 + 1 = 2 is back within the stepper's range.
    QCOMPARE(m_app.env->store().project().autoStartDelay, 2);
    m_app.setProduction([](Project &p) { p.autoStartDelay = 0; });
    // With a stored delay of 0 the ring still counts one step.
    QCOMPARE(m_model->ringTotal(), 1);
    m_app.setProduction([](Project &p) { p.autoStartDelay = 60; });
    QVERIFY(!m_model->canStepDelay(+1));
    m_model->stepDelay(+1);
    // 60 is the top of the range, so the step up is refused and nothing is written.
    QCOMPARE(m_app.env->store().project().autoStartDelay, 60);
    QVERIFY(!m_model->overridden());
}

// One-off settings belong to the production they were made from and stop counting when another one
// is current.
void TestOffloadSheetModel::oneOffOfAnotherProductionIsIgnored()
{
    m_model->setOption(&WorkflowOptions::transcodeFolder, QStringLiteral("AUTRE"));
    QVERIFY(m_model->overridden());
    // The new production becomes the current one, while the one-off settings still come from the
    // previous one.
    m_app.env->store().newProject(QStringLiteral("Série"));
    QCOMPARE(m_model->settingsName(), QStringLiteral("Série"));
    QVERIFY(!m_model->overridden());
    QCOMPARE(m_model->settings().workflow.transcodeFolder, QStringLiteral("PROXYS"));
    m_model->setOption(&WorkflowOptions::transcode, true);
    QCOMPARE(m_model->settings().name, QStringLiteral("Série"));
    // The new edit starts from a copy of the new production: the folder is PROXYS, and AUTRE does
    // not come back with it.
    QCOMPARE(m_model->settings().workflow.transcodeFolder, QStringLiteral("PROXYS"));
}

// Follows presets through saving, replacing, applying, writing into the production and deletion.
// Later steps use positions in the list left by the earlier ones.
void TestOffloadSheetModel::presetsApplySaveDelete()
{
    m_app.mount(QStringLiteral("CARTE_A"));
    // A blank name saves nothing and keeps the popover open with the name.
    m_model->setSavingPreset(true);
    m_model->setPresetName(QStringLiteral("  \t "));
    QVERIFY(!m_model->savePreset());
    QVERIFY(m_model->presets().isEmpty());
    QVERIFY(m_model->savingPreset());
    QCOMPARE(m_model->presetName(), QStringLiteral("  \t "));

    // Saving takes the settings in force; a second preset of the same name replaces the first, last.
    m_model->setSetting(&Project::algorithm, HashAlgorithm::sha1);
    // The spaces around the name are removed on saving; that is why the plain "Doc" further down
    // replaces this preset and does not join it.
    m_model->setPresetName(QStringLiteral(" Doc "));
    QVERIFY(m_model->savePreset());
    QVERIFY(!m_model->savingPreset());
    QVERIFY(m_model->presetName().isEmpty());
    QVERIFY(m_model->overridden()); // saving leaves the one-off settings alone
    // Back to the production's settings, so "Pub" is saved equal to the production.
    m_model->revertToProduction();
    m_model->setPresetName(QStringLiteral("Pub"));
    m_model->savePreset();
    m_model->setSetting(&Project::algorithm, HashAlgorithm::sha1);
    m_model->setPresetName(QStringLiteral("Doc"));
    m_model->savePreset();
    // The list goes from Doc, to Doc and Pub, to Pub and Doc: the second "Doc" removes the first
    // and is added at the end.
    QCOMPARE(m_model->presets().size(), 2);
    QCOMPARE(m_model->presets().at(0).name, QStringLiteral("Pub"));
    QCOMPARE(m_model->presets().at(1).name, QStringLiteral("Doc"));
    QCOMPARE(m_model->presets().at(1).algorithm, HashAlgorithm::sha1);
    // A preset remembers the name of the production it was saved in.
    QCOMPARE(m_model->presets().at(1).origin, QStringLiteral("Film"));
    m_model->revertToProduction();

    // Applying a preset equal to the production still makes an override and rechecks.
    QSignalSpy updated(m_model.get(), &OffloadSheetModel::armedUpdated);
    // Position 0 is "Pub", which equals the production: applying it still has to count as an
    // override.
    m_model->applyPreset(m_model->presets().at(0).id);
    QVERIFY(m_model->overridden());
    m_app.settle();
    QCOMPARE(updated.size(), 1);
    m_model->applyPreset(m_model->presets().at(1).id);
    QCOMPARE(m_model->settings().algorithm, HashAlgorithm::sha1);
    QCOMPARE(m_app.env->store().project().algorithm, HashAlgorithm::xxh64);

    // Saved into the production: the preset's rules, but the production's own auto-start.
    m_app.setProduction([](Project &p) { p.autoStart = false; });
    m_model->applyPreset(m_model->presets().at(1).id);
    m_model->saveToProduction();
    // The production now holds these settings, so nothing one-off remains.
    QVERIFY(!m_model->overridden());
    QCOMPARE(m_app.env->store().project().algorithm, HashAlgorithm::sha1);
    QVERIFY(!m_app.env->store().project().autoStart);

    // Deletion: refused keeps it, accepted removes it; the pending preset is cleared.
    m_model->askPresetDeletion(m_model->presets().at(0).id);
    QCOMPARE(m_model->presetDeletionTitle(), QStringLiteral("Supprimer le préréglage « Pub » ?"));
    m_model->answerPresetDeletion(false);
    QVERIFY(!m_model->presetToDelete());
    QCOMPARE(m_model->presets().size(), 2);
    m_model->askPresetDeletion(m_model->presets().at(0).id);
    m_model->answerPresetDeletion(true);
    QCOMPARE(m_model->presets().size(), 1);
}

// Follows two cards through the armed place, the waiting list and the queue, and checks the label
// that tells which settings a queued card will use.
void TestOffloadSheetModel::queueLabelAndRemoval()
{
    m_app.mount(QStringLiteral("CARTE_A"));
    // The armed place is taken, so the second card waits.
    m_app.mount(QStringLiteral("CARTE_B"));
    QCOMPARE(m_model->waiting().size(), 1);
    QCOMPARE(m_model->queueLabel(), QStringLiteral("réglages de la production"));
    m_model->setOption(&WorkflowOptions::ejectAfter, true);
    // The label names the production's settings, then one-off settings, or a preset as soon as one
    // matches the settings in force.
    QCOMPARE(m_model->queueLabel(), QStringLiteral("réglages ponctuels"));

    // Two matching presets: the first in library order names the card.
    m_model->setPresetName(QStringLiteral("Premier"));
    m_model->savePreset();
    m_model->setPresetName(QStringLiteral("Second"));
    m_model->savePreset();
    QCOMPARE(m_model->queueLabel(), QStringLiteral("Premier"));

    // Remembered now, because queueing the card puts another one in the armed place.
    const QString firstName = m_app.env->station().armed()->source.name;
    m_model->enqueueArmed();
    // The one-off settings leave with the queued card, so the next card starts from the production
    // again.
    QVERIFY(!m_model->overridden());
    QCOMPARE(m_model->queueCount(), 1);
    QCOMPARE(m_model->queue().first().settingsLabel, QStringLiteral("Premier"));
    QCOMPARE(m_model->queue().first().sourceName, firstName);
    QVERIFY(m_model->hasArmed()); // the waiting card took its place
    QVERIFY(m_app.env->station().armed()->source.name != firstName);
    QCOMPARE(m_model->launchQueueText(), QStringLiteral("Lancer la file (1)"));
    QCOMPARE(m_model->queueTitle(), QStringLiteral("Prêtes à lancer · 1"));

    m_model->removeQueued(m_model->queue().first().id);
    QCOMPARE(m_model->queueCount(), 0);
    // The waiting list is already empty, so no card moves up and nothing is armed afterwards.
    m_model->removeArmed();
    QVERIFY(!m_model->hasArmed());
    m_model->enqueueArmed(); // nothing armed: nothing happens
    QCOMPARE(m_model->queueCount(), 0);
}

// Checks how a naming template becomes the folder shown for each destination, and a rename
// template the example file name.
void TestOffloadSheetModel::destinationRowsAndRenameExample()
{
    // One destination is off, the other has no label and renaming is off, so each of these
    // fallbacks shows in the first reading.
    m_app.setProduction([](Project &p) {
        p.destinations[0].enabled = false;
        p.destinations[1].label.clear();
        p.workflow.renameTemplate.clear();
        p.namingTemplate = QStringLiteral("{camera}/{bobine}_{source}");
    });
    QList<OffloadSheetModel::DestinationRow> rows = m_model->destinationRows();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).name, QStringLiteral("RAID"));
    // A disabled destination shows its bare path: no card folder will be made there.
    QCOMPARE(rows.at(0).folder, m_app.disks->path("RAID"));
    QCOMPARE(rows.at(1).name, QStringLiteral("Navette")); // the folder's last component
    // The template {camera}/{bobine}_{source} with the sample card A, A001 and CARTE gives
    // A/A001_CARTE under the destination.
    QCOMPARE(rows.at(1).folder, m_app.disks->path("Navette") + QStringLiteral("/A/A001_CARTE"));
    // An empty template means no renaming, so there is no example; a template of spaces, just
    // below, still gives one.
    QVERIFY(!m_model->renameExample());

    // A blank template still shows the example with the name unchanged.
    m_model->setOption(&WorkflowOptions::renameTemplate, QStringLiteral("   "));
    QCOMPARE(m_model->renameExample(), QStringLiteral("ex. A001C003.mov → A001C003.mov"));
    m_model->setOption(&WorkflowOptions::renameTemplate, QStringLiteral("{bobine}_{camera}{index}"));
    // {bobine} gives A001, {camera} gives A and {index} gives 003, so the name becomes A001_A003;
    // the extension is kept.
    QCOMPARE(m_model->renameExample(), QStringLiteral("ex. A001C003.mov → A001_A003.mov"));

    // Ticking the first destination: one-off only; the second row keeps its own folder.
    m_model->setDestinationEnabled(0, true);
    rows = m_model->destinationRows();
    QCOMPARE(rows.at(0).folder, m_app.disks->path("RAID") + QStringLiteral("/A/A001_CARTE"));
    QCOMPARE(rows.at(1).folder, m_app.disks->path("Navette") + QStringLiteral("/A/A001_CARTE"));
    QVERIFY(!m_app.env->store().project().destinations.at(0).enabled);

    // An armed card's camera and roll replace the samples.
    m_app.mount(QStringLiteral("CARTE_B"));
    // The camera is typed before the roll, because a new camera also gives the card a new roll and
    // would overwrite one typed earlier.
    m_model->editCamera(QStringLiteral("cz"));
    m_model->editRoll(QStringLiteral("c042"));
    // Built from the corrected input: cz becomes CZ and c042 becomes C042, followed by the name of
    // the mounted card.
    QCOMPARE(m_model->destinationRows().at(1).folder,
             m_app.disks->path("Navette") + QStringLiteral("/CZ/C042_CARTE_B"));
    QCOMPARE(m_model->renameExample(), QStringLiteral("ex. A001C003.mov → C042_CZ003.mov"));

    QCOMPARE(OffloadSheetModel::folderTokensText(),
             QStringLiteral("{projet} {production} {date} {jour} {camera} {bobine} {source}"));
    QCOMPARE(OffloadSheetModel::renameTokensText(), QStringLiteral("{original} {bobine} {camera} {index} {date}"));
}

// The destination folders and the rename example are those of the card the
// sheet speaks of: the armed card; with none armed, the card of the last
// offload the banner tells of (here a copy a destination stopped), never a
// made-up card under a banner that names another.
void TestOffloadSheetModel::folderPreviewFollowsTheCardTheSheetSpeaksOf()
{
    // Auto-start is off so that no countdown starts a card during the many steps below; the
    // templates use camera, roll and source so that each shows up in the folders.
    m_app.setProduction([](Project &p) {
        p.autoStart = false;
        p.namingTemplate = QStringLiteral("{camera}/{bobine}_{source}");
        p.workflow.renameTemplate = QStringLiteral("{bobine}_{camera}{index}");
    });
    // Collects the folders as they are now; it is called again after each change.
    const auto folders = [this] {
        QStringList out;
        for (const OffloadSheetModel::DestinationRow &r : m_model->destinationRows())
            out.append(r.folder);
        return out;
    };
    // Builds the expected folders for both destinations, in the production's order.
    const auto under = [this](const QString &relative) {
        return QStringList{m_app.disks->path("RAID") + u'/' + relative,
                           m_app.disks->path("Navette") + u'/' + relative};
    };
    // Before any card: a made-up one.
    QCOMPARE(folders(), under(QStringLiteral("A/A001_CARTE")));

    // A card inserted, named by hand.
    m_app.mount(QStringLiteral("CARTE_A"));
    m_model->editCamera(QStringLiteral("b"));
    m_model->editRoll(QStringLiteral("b007"));
    m_app.settle();
    QCOMPARE(folders(), under(QStringLiteral("B/B007_CARTE_A")));

    // Its copy on Navette fails: a file lies where the card's first folder goes.
    m_app.disks->addFile(QStringLiteral("Navette/B/B007_CARTE_A/PRIVATE"), 16);
    // The checks do not see that file as an error, so the card can start and the failure happens
    // during the copy.
    QVERIFY(m_model->canStart());
    m_model->startArmed();
    QTRY_VERIFY(!m_model->hasArmed());
    // Kept for later: it tells the first run from the second one once both are in the list.
    WorkflowRun *run = m_app.env->workflows().runs().first();
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    QCOMPARE(m_app.env->store().card(run->cardID)->status, CardStatus::incomplete);
    QCOMPARE(m_model->emptyBanner().title, QStringLiteral("CARTE_A : copie incomplète · À revoir"));
    // Nothing is armed any more, so the folders come from the card of the last offload, with the
    // same roll as before.
    QCOMPARE(folders(), under(QStringLiteral("B/B007_CARTE_A")));
    QCOMPARE(m_model->renameExample(), QStringLiteral("ex. A001C003.mov → B007_B003.mov"));

    // A second card: its own folders while it is armed; removed, the first again.
    m_app.mount(QStringLiteral("CARTE_B"));
    QVERIFY(m_model->hasArmed());
    // Copied, because the armed card is gone after the removal below.
    const StationModel::Armed second = *m_model->armed();
    QCOMPARE(second.source.name, QStringLiteral("CARTE_B"));
    QCOMPARE(folders(), under(second.camera + u'/' + second.roll + QStringLiteral("_CARTE_B")));
    // Pulling the volume takes the armed card away without starting it, so the last offload is
    // still CARTE_A's.
    QVERIFY(m_app.station->backend.removeVolume(m_app.cards->path("CARTE_B")));
    QTRY_VERIFY(!m_model->hasArmed());
    QCOMPARE(folders(), under(QStringLiteral("B/B007_CARTE_A")));

    // The card to review inserted again: held at once with its question
    // ("Reprendre" first), left unanswered here; meanwhile the sheet shows
    // where "Reprendre" writes: the card's own folders, not a new roll's.
    m_app.confirmation.answer = false;
    const qsizetype asked = m_app.confirmation.asked.size();
    // CARTE_A was still mounted. It has to be removed and added again to count as a new insertion.
    QVERIFY(m_app.station->backend.removeVolume(m_app.cards->path("CARTE_A")));
    m_app.station->backend.addVolume(
        FakeVolumeBackend::card(m_app.cards->path("CARTE_A"), QStringLiteral("CARTE_A"), 1 << 20, 8000));
    m_app.settle();
    QTRY_COMPARE(m_app.confirmation.asked.size(), asked + 1);
    QCOMPARE(m_app.confirmation.asked.last().acceptLabel, QStringLiteral("Reprendre"));
    QVERIFY(m_model->hasArmed());
    QVERIFY(m_model->armed()->held);
    QCOMPARE(m_app.env->workflows().runs().size(), 1); // nothing taken up, nothing started
    // Copied for the expected folders and for the static calls at the end, which come after this
    // card has been started.
    const StationModel::Armed again = *m_model->armed();
    QCOMPARE(again.source.name, QStringLiteral("CARTE_A"));
    // The station has given the card a new roll, but the previews keep to B007, the roll under
    // which the unfinished copy was begun.
    QVERIFY(again.roll != QStringLiteral("B007"));
    QCOMPARE(folders(), under(QStringLiteral("B/B007_CARTE_A")));
    QCOMPARE(m_model->renameExample(), QStringLiteral("ex. A001C003.mov → B007_B003.mov"));
    // Even with a naming template changed since: the folders the card was begun in.
    m_app.setProduction([](Project &p) { p.namingTemplate = QStringLiteral("{bobine}"); });
    m_app.settle();
    QCOMPARE(folders(), under(QStringLiteral("B/B007_CARTE_A")));
    // The template is put back, because the second roll's folders expected below are written in
    // its form.
    m_app.setProduction([](Project &p) { p.namingTemplate = QStringLiteral("{camera}/{bobine}_{source}"); });
    m_app.settle();

    // "Décharger encore" chosen: from then on the new roll's folders, the
    // second card's.
    const QString secondRoll = again.camera + u'/' + again.roll + QStringLiteral("_CARTE_A");
    QStringList whenChosen;
    // The second card's folders can be seen only between the choice and the start of the run, so
    // they are read from inside the signal; the empty test keeps the first reading.
    const QMetaObject::Connection watch =
        connect(&m_app.env->station(), &StationModel::armedChanged, this, [&] {
            if (m_model->armed() && m_model->armed()->secondCard && whenChosen.isEmpty())
                whenChosen = folders();
        });
    m_app.confirmation.choice = Confirmation::Answer::other;
    m_model->startArmed();
    QTRY_COMPARE(m_app.env->workflows().runs().size(), 2);
    // The handler refers to local variables by reference, so it is removed before it can run again
    // for another reason.
    disconnect(watch);
    QCOMPARE(whenChosen, under(secondRoll));
    QCOMPARE(m_app.confirmation.asked.last().otherLabel, QStringLiteral("Décharger encore"));
    const QList<WorkflowRun *> runs = m_app.env->workflows().runs();
    // Does not rely on the order of the list: the second run is whichever one is not the first.
    WorkflowRun *doubled = runs.first() == run ? runs.last() : runs.first();
    QVERIFY(doubled != run);
    QCOMPARE(doubled->destinations.first().toLocalFile(), under(secondRoll).first());
    QTRY_VERIFY_WITH_TIMEOUT(!doubled->isActive(), 20000);
    // The second run is finished and is now the last offload, so the previews have moved on from
    // B007 to its roll.
    QCOMPARE(folders(), under(secondRoll));

    // The rule, alone: the armed card first, then the last offload's card.
    CardOffload card;
    card.camera = QStringLiteral("C");
    card.roll = QStringLiteral("C004");
    card.volumeName = QStringLiteral("SONY");
    WorkflowRun last;
    using Sample = OffloadSheetModel::SampleCard;
    // The armed card wins although a last run and its card are given too.
    QCOMPARE(OffloadSheetModel::sampleCard(again, &last, card),
             (Sample{again.camera, again.roll, QStringLiteral("CARTE_A")}));
    // The armed card whose copy is taken up: as the library holds it.
    CardOffload begun = card;
    begun.volumeName = QStringLiteral("CARTE_A");
    QCOMPARE(OffloadSheetModel::sampleCard(again, &last, card, begun),
             (Sample{QStringLiteral("C"), QStringLiteral("C004"), QStringLiteral("CARTE_A")}));
    // With no card armed, the card being taken up is ignored and the last offload's card counts:
    // SONY, not CARTE_A.
    QCOMPARE(OffloadSheetModel::sampleCard(std::nullopt, &last, card, begun).sourceName, QStringLiteral("SONY"));
    // The run has no source name yet, so the name falls back to the volume name kept with the
    // card.
    QCOMPARE(OffloadSheetModel::sampleCard(std::nullopt, &last, card),
             (Sample{QStringLiteral("C"), QStringLiteral("C004"), QStringLiteral("SONY")}));
    last.sourceName = QStringLiteral("SONY_B");
    // A source name in the run comes before the card's volume name.
    QCOMPARE(OffloadSheetModel::sampleCard(std::nullopt, &last, card).sourceName, QStringLiteral("SONY_B"));
    // A run whose card left the library: the made-up card, as the banner's invitation.
    QCOMPARE(OffloadSheetModel::sampleCard(std::nullopt, &last, std::nullopt),
             (Sample{QStringLiteral("A"), QStringLiteral("A001"), QStringLiteral("CARTE")}));
}

// Extra outputs are found by identifier and not by position, and changing them does not run the
// checks again.
void TestOffloadSheetModel::extraOutputsFollowTheirIdentifier()
{
    m_app.mount(QStringLiteral("CARTE_A"));
    QSignalSpy updated(m_model.get(), &OffloadSheetModel::armedUpdated);
    m_model->addTranscode();
    m_model->addTranscode();
    m_model->addReport();
    QCOMPARE(updated.size(), 0); // adding extra outputs does not recheck
    QVERIFY(m_model->overridden());
    QVERIFY(m_app.env->store().project().workflow.extraTranscodes.isEmpty());
    // A copy of the list, so that its first element can still be used after that output has been
    // removed.
    const QList<TranscodeSpec> specs = m_model->settings().workflow.extraTranscodes;
    QCOMPARE(specs.size(), 2);
    // These are the defaults of a new extra output: its own preset, no look, burn-in on and the
    // usual folder.
    QCOMPARE(specs.at(0).preset, TranscodePreset::h264_1080);
    QVERIFY(!specs.at(0).lookID);
    QVERIFY(specs.at(0).burnIn);
    QCOMPARE(specs.at(0).folder, QStringLiteral("PROXYS"));
    // The main output plus the two added ones make 3.
    QVERIFY(m_model->summary(Activity::transcode).startsWith(QStringLiteral("3 sorties · ")));
    const ReportSpec report = m_model->settings().workflow.extraReports.first();
    QCOMPARE(report.options.format, ReportFormat::pdf);
    QCOMPARE(report.options.scope, ReportScope::day);
    QVERIFY(report.options.thumbnails);

    // The second row edits its own output after the first is removed.
    TranscodeSpec second = specs.at(1);
    second.folder = QStringLiteral("DAILIES");
    // Written while the first output is still there; removing that one then moves this output from
    // position 1 to 0, and the identifier must still find it.
    m_model->setTranscode(second);
    m_model->removeTranscode(specs.at(0).id);
    QCOMPARE(m_model->settings().workflow.extraTranscodes.size(), 1);
    QCOMPARE(m_model->transcode(specs.at(1)).folder, QStringLiteral("DAILIES"));
    second.folder.clear(); // an emptied folder stays empty
    m_model->setTranscode(second);
    QCOMPARE(m_model->transcode(specs.at(1)).folder, QString());
    // A row whose output is gone reads its own element and writes nothing back.
    m_model->setTranscode(specs.at(0));
    QCOMPARE(m_model->settings().workflow.extraTranscodes.size(), 1);
    // With no output of that identifier left, the element passed in is returned as it is.
    QCOMPARE(m_model->transcode(specs.at(0)).id, specs.at(0).id);
    m_model->removeReport(report.id);
    QVERIFY(m_model->settings().workflow.extraReports.isEmpty());
    QCOMPARE(updated.size(), 0);

    // The look picker: "Aucun" first, a deleted look matches nothing.
    Look look;
    // Index 0 stands for no look, so the looks of the list begin at 1. An identifier that is not
    // in the list gives -1, which selects nothing.
    QCOMPARE(OffloadSheetModel::lookIndex(std::nullopt, {look}), 0);
    QCOMPARE(OffloadSheetModel::lookIndex(look.id, {look}), 1);
    QCOMPARE(OffloadSheetModel::lookIndex(QUuid::createUuid(), {look}), -1);
}

// The sheet closes at once and the next one opens later, so the two are not shown together.
void TestOffloadSheetModel::sheetSwitchesAfterClosing()
{
    Navigation &nav = m_app.env->nav();
    nav.setOffloadShown(true);
    m_model->setSelected(Activity::report);
    m_model->openReportWizard();
    QVERIFY(!nav.offloadShown());
    // Read without returning to the event loop, so the report must still be closed here; the wait
    // on the next line lets it open.
    QVERIFY(!nav.reportShown());
    QTRY_VERIFY(nav.reportShown());
    nav.setReportShown(false);

    nav.setOffloadShown(true);
    m_model->reset();
    // reset() puts the selection back on the backup activity after the report was selected above.
    QCOMPARE(m_model->selected(), Activity::backup);
    m_model->openProduction();
    QVERIFY(!nav.offloadShown());
    QTRY_VERIFY(nav.projectShown());
}

// Supplies the program's entry point for this test class. The .moc file has to be included after
// it because the Q_OBJECT class is defined in a source file and not in a header.
RAVESK_TEST_GUI_MAIN(TestOffloadSheetModel)
#include "tst_offloadsheetmodel.moc"
