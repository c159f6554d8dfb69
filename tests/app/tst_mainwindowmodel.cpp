/*
 * Checks the main window's model and the small models it exposes (clip list, status bar, activity
 * pill, toolbar, sub bar and sheets) through their public state and signals. Most tests build a
 * Graph, a full set of real objects around one store with only the volume backend faked, then
 * change the store, the navigation or a run's jobs and read the resulting texts. Some results are
 * read at once, others only after the event loop has turned, which the tests wait for with QTRY
 * macros or queued steps. The texts of the status bar and the pill are also checked through static
 * functions, one table row per case.
 */
#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "QueuedSteps.h"

#include "app/ActivityPillModel.h"
#include "app/MainToolbarModel.h"
#include "app/MainWindowModel.h"
#include "app/SheetPresenter.h"
#include "app/StatusBarModel.h"
#include "app/SubBarModel.h"
#include "app/ViewClips.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/ToastCenter.h"
#include "platform/Preferences.h"
#include "workflow/StationModel.h"
#include "workflow/VolumeMonitor.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"
#include "platform/FakeVolumeBackend.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <memory>
#include <limits>

using namespace ravesk;

// The pill's table has a column of nested lists of job states; QTest stores column values as
// metatypes, so the element type is declared to Qt here.
Q_DECLARE_METATYPE(ravesk::JobState)

namespace {

// A finished run of the task history: `jobs` jobs, the first one a backup
// when `withBackup`, made `age` seconds before a fixed moment. The center
// lists runs by that moment, so a list of records whose ages grow stays in
// its order whatever the clock reads while they are made.
TaskRecord record(const QString &title, int jobs, bool withBackup, int age = 0)
{
    TaskRecord r;
    r.id = QUuid::createUuid();
    r.title = title;
    // A larger age gives an earlier moment: age 0 is 18:00:00 and age 2 is 17:59:58, so the run
    // with the smallest age is the newest.
    r.created = QDateTime(QDate(2025, 6, 12), QTime(18, 0), QTimeZone::utc()).addSecs(-age);
    for (int i = 0; i < jobs; ++i) {
        JobSnapshot s;
        s.kind = rawValue(i == 0 && withBackup ? JobKind::backup : JobKind::metadata);
        s.title = s.kind;
        // The jobs start out finished, so a restored run counts as inactive until a test changes
        // its states with setStates().
        s.state = rawValue(JobState::complete);
        r.jobs.append(s);
    }
    return r;
}

// The objects of the window's graph over the library of a fresh home. The
// center restores `tasks` (newest first) as its runs.
struct Graph
{
    explicit Graph(const QList<TaskRecord> &tasks = {})
    {
        // The tasks must be in the store before the center is built below, since the tests look
        // the runs up in it without giving it any other source.
        if (!tasks.isEmpty()) {
            Project p = store.project();
            p.tasks = tasks;
            store.setProject(p);
        }
        // The order follows the pointers handed over: the station needs the center, and the model
        // needs both.
        center = std::make_unique<WorkflowCenter>(&store, &log);
        station = std::make_unique<StationModel>(&store, center.get(), &volumes, &log);
        model = std::make_unique<MainWindowModel>(&store, &nav, center.get(), station.get(), prefs);
    }
    // Takes the objects down in the reverse order of their making. The model was given plain
    // pointers to the station and the center, and the station one to the center, so each goes
    // while what it points to still exists.
    ~Graph()
    {
        model.reset();
        station.reset();
        center.reset();
    }

    // Members are initialised in the order they are declared, and several initialisers use an
    // earlier member: prefs needs the path of prefsDir, volumes needs backend and nav needs prefs.
    // Moving one above what it uses would hand it an object that is not built yet.
    QTemporaryDir prefsDir;
    Preferences prefs{prefsDir.filePath(QStringLiteral("prefs.ini"))};
    LibraryStore store;
    AppLog log;
    FakeVolumeBackend backend;
    VolumeMonitor volumes{&backend};
    Navigation nav{prefs};
    std::unique_ptr<WorkflowCenter> center;
    std::unique_ptr<StationModel> station;
    std::unique_ptr<MainWindowModel> model;
};

// Puts a run's jobs in the given states, with one progress for all.
void setStates(WorkflowRun *run, const QList<JobState> &states, double progress = 0.5)
{
    // The states are matched to the jobs by position, so the run needs at least as many jobs as
    // there are states; further jobs keep what they had.
    for (qsizetype i = 0; i < states.size(); ++i) {
        // The progress goes in before the state because the pill rereads the run on a state
        // change, not on a change of progress. In the other order a test that reads the percentage
        // straight afterwards would see the old one.
        run->jobs().at(i)->setProgress(progress);
        run->jobs().at(i)->setState(states.at(i));
    }
}

// Leaves the other fields as a new Clip has them, so in the search test a clip can match only
// through its name or the one field the test fills in.
Clip clipNamed(const QString &fileName)
{
    Clip c;
    c.fileName = fileName;
    return c;
}

} // namespace

// A slot ending in _data fills the table for the test of the same name, which QTest then runs once
// for each row.
class TestMainWindowModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void searchFilter_data();
    void searchFilter();
    void viewClipsFollowTheScopeTheSearchAndTheLibraryOnce();
    void viewClipsReadInPlaceAndSearchTheLatestTexts();
    void scopeRowsAreTheStoresListingReadInPlace_data();
    void scopeRowsAreTheStoresListingReadInPlace();
    void statusTexts_data();
    void statusTexts();
    void statusBarFollowsSelectionRunsAndSaves();
    void pillChoice_data();
    void pillChoice();
    void pillCountsCardsAlreadyIn();
    void pillFollowsStateChangesAndClicks();
    void pillReadsOnTheJobsScreenTicks();
    void pillShowsAFinitePercentForAnyProgress();
    void tabRules();
    void dayTitle_data();
    void dayTitle();
    void appearRules_data();
    void appearRules();
    void oneSheetAtATime();
    void deletionRequest();
    void storedSizesAreUsedAsStored();
    void subBarTexts();
};

// QTest calls this before each test function and before each row of a table, so what one row left
// in the support folder is not there when the next Graph is built.
void TestMainWindowModel::init()
{
    QDir(AppPaths::support()).removeRecursively();
}

void TestMainWindowModel::searchFilter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("kept");

    // Same order as the card's clips in the test, because the names are compared as an ordered
    // list and not as a set.
    const QStringList all{"A001C001.mov", "scene", "comment", "codec", "label", "shot", "take", "B002.mov"};
    QTest::newRow("empty") << QString() << all;
    // Trimming leaves nothing, and an empty search lets all clips through.
    QTest::newRow("only spaces and tabs") << QStringLiteral("  \t ") << all;
    // Trimmed to "A001", which is found in the file name, in the scene "a001x", in the comment
    // "voir A001" and in the codec "xA001": part of a field is enough, whatever the case.
    QTest::newRow("trimmed, any case, seven fields")
        << QStringLiteral(" \tA001  ") << QStringList{"A001C001.mov", "scene", "comment", "codec"};
    // Only spaces and tabs are trimmed. The line break stays part of the searched text, and since
    // no field holds one, nothing matches.
    QTest::newRow("line break kept") << QStringLiteral("\nA001") << QStringList{};
    // Finds the label "Été" but not the shot "plan ete"; the unaccented row below finds the
    // reverse. Case is ignored, accents are not.
    QTest::newRow("accent matches accent only") << QStringLiteral("été") << QStringList{"label"};
    QTest::newRow("accented capitals") << QStringLiteral("ÉTÉ") << QStringList{"label"};
    QTest::newRow("no folding") << QStringLiteral("ete") << QStringList{"shot"};
    QTest::newRow("take") << QStringLiteral("t3") << QStringList{"take"};
    QTest::newRow("nothing") << QStringLiteral("zzz") << QStringList{};
}

void TestMainWindowModel::searchFilter()
{
    QFETCH(QString, search);
    QFETCH(QStringList, kept);

    Graph g;
    CardOffload card;
    // The roll would match the search "A001" too, yet B002.mov is expected to drop out on this
    // same card: the roll is not among the searched fields.
    card.roll = QStringLiteral("A001");
    Clip a = clipNamed("A001C001.mov");
    Clip scene = clipNamed("scene");
    scene.scene = QStringLiteral("a001x");
    Clip comment = clipNamed("comment");
    comment.comment = QStringLiteral("voir A001");
    Clip codec = clipNamed("codec");
    codec.codec = QStringLiteral("xA001");
    Clip label = clipNamed("label");
    label.label = QStringLiteral("Été");
    Clip shot = clipNamed("shot");
    shot.shot = QStringLiteral("plan ete");
    Clip take = clipNamed("take");
    take.take = QStringLiteral("T3");
    card.clips = {a, scene, comment, codec, label, shot, take, clipNamed("B002.mov")};
    // The new day becomes the current one, which the next line relies on when it reads
    // currentDayID without testing it.
    g.store.newDay(QDateTime::currentDateTime());
    g.store.addCard(card, *g.store.project().currentDayID);

    // No turn of the event loop separates the search from the reading of the list: refs() has to
    // answer for the new search at once, even though its signal comes later.
    g.nav.setSearch(search);
    QStringList names;
    for (const ClipRef &ref : g.model->clips().refs())
        names.append(ref.clip.fileName);
    QCOMPARE(names, kept);
}

void TestMainWindowModel::viewClipsFollowTheScopeTheSearchAndTheLibraryOnce()
{
    Graph g;
    g.store.setLibrary(test::fixtureLibrary());
    // The spy is attached after the library was set and still catches the signal, because the
    // change is announced on a later turn of the event loop and not inside setLibrary().
    QSignalSpy spy(&g.model->clips(), &ViewClips::refsChanged);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(g.model->clips().refs().size(), 40);

    // The selection never filters.
    g.nav.setSelectedClipIDs({g.model->clips().refs().first().clip.id});
    QCOMPARE(g.model->clips().refs().size(), 40);

    // Several changes in one turn are told once.
    const Project p = g.store.project();
    g.nav.setScope(LibraryScope::day(p.days.first().id));
    g.nav.setSearch(QStringLiteral("B001"));
    QTRY_COMPARE(spy.size(), 2);
    // Lets the queued work run out before counting again. Without this step a second, superfluous
    // signal could still be on its way when the count of 2 is checked.
    QVERIFY(test::queuedStepsDone(g.model.get()));
    QCOMPARE(spy.size(), 2);
    QCOMPARE(g.model->clips().refs().size(), 10);
    for (const ClipRef &ref : g.model->clips().refs())
        QVERIFY(ref.clip.fileName.startsWith(QStringLiteral("B001")));

    // A change of a clip is seen.
    const ClipRef first = g.model->clips().refs().first();
    // The new name no longer contains "B001", so the clip falls out of the running search and 10
    // clips become 9.
    g.store.updateClip(first.cardID, first.clip.id, [](Clip &c) { c.fileName = QStringLiteral("renommé.mov"); });
    QTRY_COMPARE(spy.size(), 3);
    QCOMPARE(g.model->clips().refs().size(), 9);

    // A card of another day is not in the scope: nothing to tell.
    std::optional<CardOffload> other;
    // There is no break, so the last day that qualifies wins. Any card outside the scoped day
    // would do, but one must exist before it is dereferenced below.
    for (const ShootDay &d : p.days)
        if (d.id != p.days.first().id && !d.cards.isEmpty())
            other = d.cards.first();
    QVERIFY(other);
    g.store.updateClip(other->id, other->clips.first().id, [](Clip &c) { c.rating = 5; });
    // That no signal comes can only be checked once the queued work has run; read at once, the
    // count would be 3 whatever happened.
    QVERIFY(test::queuedStepsDone(g.model.get()));
    QCOMPARE(spy.size(), 3);

    // A longer search keeps what the shorter one kept and passes;
    // a search that every clip passes gives the scope's clips themselves.
    // (The first clip, B001C001, is named "renommé.mov" now.)
    g.nav.setSearch(QStringLiteral("B001C00"));
    QTRY_COMPARE(spy.size(), 4);
    // Of the ten B001 clips the renamed one no longer matches, and one more does not contain
    // "B001C00", which leaves 8.
    QCOMPARE(g.model->clips().refs().size(), 8);
    g.nav.setSearch(QStringLiteral("B001C002"));
    QTRY_COMPARE(spy.size(), 5);
    QCOMPARE(g.model->clips().refs().size(), 1);
    QCOMPARE(g.model->clips().refs().first().clip.fileName.left(8), QStringLiteral("B001C002"));
    // Going back to the shorter search has to bring back the clips that the longer one dropped, so
    // the narrowed list cannot serve as the starting point here.
    g.nav.setSearch(QStringLiteral("B001C00"));
    QTRY_COMPARE(spy.size(), 6);
    QCOMPARE(g.model->clips().refs().size(), 8);
    g.nav.setSearch(QString());
    QTRY_COMPARE(spy.size(), 7);
    // A const copy shares its buffer with the list it came from, and constData() does not detach
    // it, so the address stays comparable after the next search.
    const QList<ClipRef> unfiltered = g.model->clips().refs();
    // Each file name has a dot before its extension, the renamed one included, so this search is
    // not empty and yet drops nothing.
    g.nav.setSearch(QStringLiteral("."));
    QTRY_COMPARE(spy.size(), 8);
    QCOMPARE(g.model->clips().refs(), unfiltered);
    // Equal content would also hold for a fresh copy. Comparing the addresses shows that a search
    // which filters nothing out hands back the shared list instead of building a second one.
    QVERIFY(g.model->clips().refs().constData() == unfiltered.constData());
}

void TestMainWindowModel::viewClipsReadInPlaceAndSearchTheLatestTexts()
{
    Graph g;
    g.store.setLibrary(test::fixtureLibrary());
    ViewClips &clips = g.model->clips();
    QSignalSpy spy(&clips, &ViewClips::refsChanged);
    QTRY_COMPARE(spy.size(), 1);
    // A snapshot taken before the edit; it is read again afterwards to check that rows already
    // handed out do not change under their reader.
    const ClipRows before = clips.rows();
    QCOMPARE(before.size(), 40);
    QCOMPARE(before.refs(), clips.refs());
    const ClipItem first = before.at(0);
    const QString name = first.clip->fileName;

    // The rows already handed out keep reading the clips as they were; the
    // new rows read the edit.
    g.store.updateClip(first.cardID, first.id(), [](Clip &c) {
        c.comment = QStringLiteral("Reflet Sur La Vitre");
        c.scene = QStringLiteral("12");
    });
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(before.at(0).clip->fileName, name);
    QVERIFY(before.at(0).clip->comment.isEmpty());
    QCOMPARE(clips.rows().at(0).clip->comment, QStringLiteral("Reflet Sur La Vitre"));

    // The search reads the edited text, folded, and never across two
    // fields (the scene ends where the comment begins).
    g.nav.setSearch(QStringLiteral("sur la"));
    QTRY_COMPARE(spy.size(), 3);
    QCOMPARE(clips.rows().size(), 1);
    QCOMPARE(clips.refs().first().clip.id, first.id());
    g.nav.setSearch(QStringLiteral("12reflet"));
    QTRY_COMPARE(spy.size(), 4);
    QVERIFY(clips.rows().isEmpty());
    QVERIFY(clips.refs().isEmpty());
    // The edit and the new search fall in the same turn, so a single signal is expected. The old
    // comment contained "Vitre"; a match here would mean that the search still reads a text kept
    // from before the edit.
    g.store.updateClip(first.cardID, first.id(), [](Clip &c) { c.comment = QStringLiteral("rien"); });
    g.nav.setSearch(QStringLiteral("vitre"));
    QTRY_COMPARE(spy.size(), 5);
    QVERIFY(clips.rows().isEmpty());
}

void TestMainWindowModel::scopeRowsAreTheStoresListingReadInPlace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("empty");
    QTest::newRow("all") << "all" << false;
    QTest::newRow("day") << "day" << false;
    QTest::newRow("unknown day") << "unknown day" << true;
    QTest::newRow("camera") << "camera" << false;
    QTest::newRow("card") << "card" << false;
    // A card scope reaches beyond the current production: the card is found although it belongs to
    // another project of the library.
    QTest::newRow("card of another production") << "other production" << false;
    QTest::newRow("unknown card") << "unknown card" << true;
    // One row for each smart folder, named by its raw value. The fixture has no clip for
    // verifiedToday or noPreview, so those rows check only that both listings come out empty.
    for (SmartFolder folder : allSmartFolders())
        QTest::newRow(qPrintable(rawValue(folder)))
            << rawValue(folder) << (folder == SmartFolder::verifiedToday || folder == SmartFolder::noPreview);
}

// The main window's rows and the store's own listing are one walk of the
// scope: the same clips in the same order, the rows reading the store's
// clips themselves (a smart folder's too), which an edit then leaves as
// they were.
void TestMainWindowModel::scopeRowsAreTheStoresListingReadInPlace()
{
    QFETCH(QString, kind);
    QFETCH(bool, empty);
    Graph g;
    Library lib = test::fixtureLibrary();
    // The second production is a copy of the first, cut down to one day with one card. The
    // production, day, card and clips all get new ids, since a shared id would make the lookups by
    // id below ambiguous.
    Project other = lib.projects.first();
    other.id = QUuid::createUuid();
    other.name = QStringLiteral("Autre production");
    other.days = {other.days.first()};
    other.days[0].id = QUuid::createUuid();
    other.days[0].cards = {other.days[0].cards.first()};
    other.days[0].cards[0].id = QUuid::createUuid();
    for (Clip &clip : other.days[0].cards[0].clips)
        clip.id = QUuid::createUuid();
    lib.projects.append(other);
    g.store.setLibrary(lib);

    // The project is held in a local because day and card are references into it and must stay
    // valid until the scopes are built. The fixture has to provide at least two days, the second
    // with a card.
    const Project p = g.store.project();
    const ShootDay &day = p.days.at(1);
    const CardOffload &card = day.cards.last();
    const QHash<QString, LibraryScope> scopes{
        {QStringLiteral("all"), LibraryScope::all()},
        {QStringLiteral("day"), LibraryScope::day(day.id)},
        {QStringLiteral("unknown day"), LibraryScope::day(QUuid::createUuid())},
        {QStringLiteral("camera"), LibraryScope::camera(day.id, card.camera)},
        {QStringLiteral("card"), LibraryScope::card(card.id)},
        {QStringLiteral("other production"), LibraryScope::card(other.days[0].cards[0].id)},
        {QStringLiteral("unknown card"), LibraryScope::card(QUuid::createUuid())},
    };
    // A kind that is not in the table is the raw value of a smart folder. A misspelt kind in the
    // data would therefore end up dereferencing an empty optional here.
    const LibraryScope scope = scopes.contains(kind) ? scopes.value(kind)
                                                     : LibraryScope::smart(*smartFolderFromRawValue(kind));

    const ClipRows rows = ClipRows::of(g.store, scope);
    const QList<ClipRef> listed = g.store.clipRefs(scope);
    // Equality covers the order too, and the store's count is a further figure that has to agree
    // with both listings.
    QCOMPARE(rows.refs(), listed);
    QCOMPARE(rows.size(), g.store.clipCount(scope));
    QCOMPARE(listed.isEmpty(), empty);
    if (empty)
        return;

    // In place: each item is the store's own clip, on the card named.
    QHash<QUuid, const Clip *> inStore;
    QHash<QUuid, QUuid> cardOf;
    for (const Project &project : g.store.library().projects)
        for (const ShootDay &d : project.days)
            for (const CardOffload &c : d.cards)
                for (const Clip &clip : c.clips) {
                    // Notes the address of each clip in the store, so that the comparison below
                    // tells a row that reads the store's clip from one that reads an equal copy.
                    // The addresses are used before the edit further down, while the library is
                    // unchanged.
                    inStore.insert(clip.id, &clip);
                    cardOf.insert(clip.id, c.id);
                }
    for (const ClipItem &item : rows) {
        QCOMPARE(item.clip, inStore.value(item.id()));
        QCOMPARE(item.cardID, cardOf.value(item.id()));
    }

    // Read through rows made before the edit, both as an item and as a ref: neither may show the
    // added " (revu)".
    const ClipItem first = rows.at(0);
    const QString comment = first.clip->comment;
    g.store.updateClip(first.cardID, first.id(), [](Clip &c) { c.comment += QStringLiteral(" (revu)"); });
    QCOMPARE(rows.at(0).clip->comment, comment);
    QCOMPARE(rows.refs().first().clip.comment, comment);
}

void TestMainWindowModel::statusTexts_data()
{
    QTest::addColumn<int>("clipCount");
    QTest::addColumn<int>("selectedCount");
    QTest::addColumn<int>("selectedOutside");
    QTest::addColumn<int>("required");
    QTest::addColumn<int>("underCopies");
    QTest::addColumn<bool>("durations");
    QTest::addColumn<int>("running");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<int>("copies");
    QTest::addColumn<QString>("copiesText");
    QTest::addColumn<QString>("activities");
    QTest::addColumn<QString>("lastSave");

    // The enum values travel through the table as plain ints, and the test casts the result to int
    // before comparing.
    const int hidden = int(StatusBarTexts::Copies::hidden), under = int(StatusBarTexts::Copies::under),
              complete = int(StatusBarTexts::Copies::complete);
    // Each clip is 1 GB and 100 s long.
    QTest::newRow("no clip") << 0 << 0 << 0 << 2 << 0 << true << 0 << true << "0 clips" << "0 octet"
                             << "00:00:00" << hidden << "" << "" << "Enregistré 14:05:09";
    // The noun stays plural even for a single clip, unlike the count in the sub bar, which reads
    // "1 clip".
    QTest::newRow("one clip, plural word") << 1 << 0 << 0 << 2 << 0 << true << 0 << false << "1 clips"
                                           << "1 Go" << "00:01:40" << complete
                                           << "Tout est en 2 copies vérifiées" << "" << "";
    // Once something in the view is selected, size and duration are summed over the selection: 2
    // clips give 2 GB and 200 s, shown as 00:03:20.
    QTest::newRow("two selected of ten") << 10 << 2 << 0 << 2 << 1 << true << 1 << true << "2 sur 10 sélectionnés"
                                         << "2 Go" << "00:03:20" << under << "1 sous 2 copies"
                                         << "1 activité(s)" << "Enregistré 14:05:09";
    // Three ids are selected but none is in the view, so the bar acts as if nothing were selected
    // and sums all ten clips: 1000 s is 00:16:40.
    QTest::newRow("selection outside the view ignored")
        << 10 << 0 << 3 << 2 << 0 << true << 0 << false << "10 clips" << "10 Go" << "00:16:40" << complete
        << "Tout est en 2 copies vérifiées" << "" << "";
    // Four ids are selected but only one is in the view, and that one alone is counted.
    QTest::newRow("inside and outside") << 10 << 1 << 3 << 2 << 0 << true << 0 << false << "1 sur 10 sélectionnés"
                                        << "1 Go" << "00:01:40" << complete << "Tout est en 2 copies vérifiées"
                                        << "" << "";
    QTest::newRow("no durations") << 3 << 0 << 0 << 2 << 0 << false << 0 << false << "3 clips" << "3 Go"
                                  << "00:00:00" << complete << "Tout est en 2 copies vérifiées" << "" << "";
    // With no copy required, clips without a verified copy already satisfy the rule, so the text
    // reports completeness for 0 copies.
    QTest::newRow("zero copies required") << 3 << 0 << 0 << 0 << 0 << true << 2 << false << "3 clips" << "3 Go"
                                          << "00:05:00" << complete << "Tout est en 0 copies vérifiées"
                                          << "2 activité(s)" << "";
    // Each clip has 2 verified copies where 3 are required, so all 4 count as under; 4 times 100 s
    // is 00:06:40.
    QTest::newRow("all under") << 4 << 0 << 0 << 3 << 4 << true << 0 << false << "4 clips" << "4 Go"
                               << "00:06:40" << under << "4 sous 3 copies" << "" << "";
}

void TestMainWindowModel::statusTexts()
{
    QFETCH(int, clipCount);
    QFETCH(int, selectedCount);
    QFETCH(int, selectedOutside);
    QFETCH(int, required);
    QFETCH(int, underCopies);
    QFETCH(bool, durations);
    QFETCH(int, running);
    QFETCH(bool, saved);

    QList<ClipRef> refs;
    QSet<QUuid> selected;
    for (int i = 0; i < clipCount; ++i) {
        ClipRef ref;
        // Decimal gigabytes: this size is shown as exactly "1 Go".
        ref.clip.size = 1'000'000'000;
        if (durations)
            ref.clip.duration = 100;
        // The first underCopies clips are one copy short and the others have exactly the required
        // number, which tests the limit itself.
        ref.clip.verifiedCopies = i < underCopies ? required - 1 : required;
        // This relies on a new Clip having an id of its own. With equal ids, selecting two clips
        // would select all ten.
        if (i < selectedCount)
            selected.insert(ref.clip.id);
        refs.append(ref);
    }
    // These ids belong to no clip in the list, as happens when a search or a scope hides part of
    // the selection.
    for (int i = 0; i < selectedOutside; ++i)
        selected.insert(QUuid::createUuid());
    const std::optional<QDateTime> lastSaved =
        saved ? std::optional(QDateTime(QDate(2026, 3, 3), QTime(14, 5, 9))) : std::nullopt;

    // The arguments about cards are left at their defaults, so these rows exercise only the texts
    // drawn from clips, runs and the save time.
    const StatusBarTexts t = StatusBarModel::summarize(ClipRows::of(refs), selected, required, running, lastSaved);
    QTEST(t.count, "count");
    QTEST(t.size, "size");
    QTEST(t.duration, "duration");
    QTEST(int(t.copies), "copies");
    QTEST(t.copiesText, "copiesText");
    QTEST(t.activities, "activities");
    QTEST(t.lastSave, "lastSave");
}

void TestMainWindowModel::statusBarFollowsSelectionRunsAndSaves()
{
    Graph g({record(QStringLiteral("A009"), 1, true)});
    // A short delay makes the save happen within the time that the wait for the "Enregistré" text
    // allows.
    g.store.setSaveDelayMs(10);
    g.store.setLibrary(test::fixtureLibrary());
    StatusBarModel &bar = g.model->statusBar();
    QTRY_COMPARE(bar.texts().count, QStringLiteral("40 clips"));
    // Each of the four cards holds a clip on one copy: none is ready to format.
    QCOMPARE(bar.texts().copies, StatusBarTexts::Copies::review);
    QCOMPARE(bar.texts().copiesText, QStringLiteral("4 cartes à revoir · 6 sous 2 copies"));

    const QList<ClipRef> refs = g.model->clips().refs();
    // The new selection shows in the text immediately, whereas the search further down is followed
    // with a wait because the clip list announces its change later.
    g.nav.setSelectedClipIDs({refs.at(0).clip.id, refs.at(1).clip.id});
    QCOMPARE(bar.texts().count, QStringLiteral("2 sur 40 sélectionnés"));
    // The search leaves the first clip alone in the view.
    g.nav.setSearch(refs.at(0).clip.fileName);
    // The second selected clip is still selected but no longer in the view, so it leaves both
    // figures: 1 out of 1.
    QTRY_COMPARE(bar.texts().count, QStringLiteral("1 sur 1 sélectionnés"));

    QSignalSpy changed(&bar, &StatusBarModel::changed);
    WorkflowRun *run = g.center->runs().first();
    setStates(run, {JobState::running});
    QCOMPARE(bar.texts().activities, QStringLiteral("1 activité(s)"));
    run->jobs().first()->setState(JobState::complete);
    QCOMPARE(bar.texts().activities, QString());
    // One change for the start of the run and one for its end. The test asks for at least that
    // many, so extra signals do no harm.
    QVERIFY(changed.size() >= 2);

    QTRY_VERIFY(bar.texts().lastSave.startsWith(QStringLiteral("Enregistré ")));

    // Every clip in two verified copies, and a card whose copy failed before
    // any file: no view shows it, yet it is to review; never "Tout est en 2
    // copies vérifiées" beside it.
    ClipRef twice;
    twice.clip.verifiedCopies = 2;
    const QUuid failed = QUuid::createUuid();
    StatusBarTexts texts = StatusBarModel::summarize(ClipRows::of({twice}), {}, 2, 0, std::nullopt, {failed}, true);
    QCOMPARE(texts.copiesText, QStringLiteral("Tout est en 2 copies vérifiées")); // not known to hold no clip
    // The same card is now also passed in the last argument. The notice to review then replaces
    // the verified text, although the only clip listed does have its 2 copies.
    texts = StatusBarModel::summarize(ClipRows::of({twice}), {}, 2, 0, std::nullopt, {failed}, true, {failed});
    QCOMPARE(texts.copies, StatusBarTexts::Copies::review);
    QCOMPARE(texts.copiesText, QStringLiteral("1 carte à revoir"));
}

void TestMainWindowModel::pillChoice_data()
{
    // Runs newest first: each is a list of job states, the first job a backup
    // when the run's flag says so.
    QTest::addColumn<QList<QList<JobState>>>("runs");
    QTest::addColumn<QList<bool>>("backups");
    QTest::addColumn<bool>("armed");
    QTest::addColumn<int>("armedAs"); // 0 counting down, 1 held, 2 blocked by a check
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("dot");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("others");
    QTest::addColumn<QString>("tooltip");

    using S = JobState;
    const int idle = int(ActivityPillState::Form::idle), armedForm = int(ActivityPillState::Form::armed),
              run = int(ActivityPillState::Form::run);
    const int lime = int(ActivityPillState::Tone::lime), amber = int(ActivityPillState::Tone::amber),
              grey = int(ActivityPillState::Tone::text3);
    const QString busy = QStringLiteral("Tâches en cours");
    const QString ready = QStringLiteral("Prêt · insérez une carte pour décharger");
    // A card armed, nothing running: the tooltip follows the pill's text.
    const QString armedTip =
        QStringLiteral("CARTE_A prête : démarre à la fin du décompte · cliquez pour ouvrir le déchargement");
    const int coral = int(ActivityPillState::Tone::coral);

    // The test compares the bar column only when the pill shows a run; in the idle and armed rows
    // its value is not read.
    QTest::newRow("idle") << QList<QList<S>>{} << QList<bool>{} << false << 0 << idle << "Prêt" << lime << lime << ""
                          << ready;
    QTest::newRow("armed, nothing running") << QList<QList<S>>{} << QList<bool>{} << true << 0 << armedForm
                                            << "CARTE_A prête" << amber << lime << "" << armedTip;
    // A run in progress takes precedence over an armed card: neither the title nor the tooltip
    // mentions CARTE_A. Amber stands for a backup that is running.
    QTest::newRow("armed while a run copies")
        << QList<QList<S>>{{S::running, S::waiting}} << QList<bool>{true} << true << 0 << run << "R0" << amber << amber
        << "" << busy;
    // The backup is complete and the job now running is not a backup, so the tones turn from amber
    // to lime within the same run.
    QTest::newRow("after the backup") << QList<QList<S>>{{S::complete, S::running}} << QList<bool>{true} << false << 0
                                      << run << "R0" << lime << lime << "" << busy;
    QTest::newRow("only job suspended") << QList<QList<S>>{{S::suspended}} << QList<bool>{false} << false << 0 << run
                                        << "R0" << grey << lime << "" << busy;
    // R0 is newer but only waiting, so the older R1 is shown, and R0 appears only as "+1" among
    // the others.
    QTest::newRow("running beats a newer waiting")
        << QList<QList<S>>{{S::waiting}, {S::running}} << QList<bool>{true, true} << false << 0 << run << "R1" << amber
        << amber << "+1" << busy;
    QTest::newRow("two running: the newer")
        << QList<QList<S>>{{S::running}, {S::running}} << QList<bool>{false, false} << false << 0 << run << "R0" << lime
        << lime << "+1" << busy;
    // Waiting ranks before suspended. The complete R0 is left out of the others, so "+1" counts
    // the suspended R2 alone.
    QTest::newRow("waiting when nothing runs")
        << QList<QList<S>>{{S::complete}, {S::waiting}, {S::suspended}} << QList<bool>{true, true, true} << false << 0
        << run << "R1" << lime << lime << "+1" << busy;
    QTest::newRow("finished runs never show")
        << QList<QList<S>>{{S::complete}, {S::failed}, {S::cancelled}} << QList<bool>{true, true, true} << true << 0
        << armedForm << "CARTE_A prête" << amber << lime << "" << armedTip;
    // The words follow the card's real state: held for the user, or blocked
    // by a check, never "prête" then.
    QTest::newRow("armed, held") << QList<QList<S>>{} << QList<bool>{} << true << 1 << armedForm
                                 << "CARTE_A en attente" << amber << lime << ""
                                 << "CARTE_A en attente : vérifiez puis démarrez · cliquez pour ouvrir le déchargement";
    // This card is held as well, since the test sets held for both 1 and 2. The failed check
    // decides the wording: "bloquée" wins over "en attente", and the tooltip gives the text of
    // that check.
    QTest::newRow("armed, blocked by a full disk")
        << QList<QList<S>>{} << QList<bool>{} << true << 2 << armedForm << "CARTE_A bloquée" << coral << lime << ""
        << "CARTE_A bloquée : Place insuffisante sur RAID. · cliquez pour ouvrir le déchargement";
}

void TestMainWindowModel::pillChoice()
{
    QFETCH(QList<QList<JobState>>, runs);
    QFETCH(QList<bool>, backups);
    QFETCH(bool, armed);

    QList<TaskRecord> tasks;
    // The index serves as the age, so R0 is the newest run and the center lists the runs in the
    // order of the table.
    for (qsizetype i = 0; i < runs.size(); ++i)
        tasks.append(record(QStringLiteral("R") + QString::number(i), int(runs.at(i).size()), backups.at(i), int(i)));
    Graph g(tasks);
    QCOMPARE(g.center->runs().size(), runs.size());
    for (qsizetype i = 0; i < runs.size(); ++i) {
        // The states are assigned by index, so the order is confirmed first; a differently sorted
        // center would give the states to the wrong runs.
        QCOMPARE(g.center->runs().at(i)->title, tasks.at(i).title);
        setStates(g.center->runs().at(i), runs.at(i));
    }

    QFETCH(int, armedAs);
    std::optional<StationModel::Armed> card;
    if (armed) {
        card.emplace();
        card->source.name = QStringLiteral("CARTE_A");
        card->held = armedAs >= 1;
        const auto check = [](PreflightItem::Level level, const QString &text) {
            PreflightItem item;
            item.level = level;
            item.text = text;
            return item;
        };
        // The check that passes comes first, so the blocked row also shows that an error is found
        // behind it.
        card->checks = {check(PreflightItem::Level::ok, QStringLiteral("Source lisible."))};
        if (armedAs == 2)
            card->checks.append(check(PreflightItem::Level::error, QStringLiteral("Place insuffisante sur RAID.")));
    }
    // The choice is a static function of the runs, the count of running ones and the armed card,
    // so the test can pass it a card without putting the station into that state.
    const ActivityPillState s = ActivityPillModel::choose(g.center->runs(), g.center->runningCount(), card);
    // The "Décharger" button says the same of the armed card.
    const QString help = ActivityPillModel::offloadHelp(card, QStringLiteral("Ctrl+I"));
    if (card)
        QVERIFY2(help.startsWith(ActivityPillModel::armedSentence(*card)) && help.endsWith(QStringLiteral("(Ctrl+I)")),
                 qPrintable(help));
    else
        QCOMPARE(help, QStringLiteral("Nouveau déchargement (Ctrl+I)"));
    QTEST(int(s.form), "form");
    QTEST(s.title, "title");
    QTEST(int(s.dot), "dot");
    if (s.form == ActivityPillState::Form::run) {
        QTEST(int(s.bar), "bar");
        // setStates() gave each job a progress of 0.5, so the run's mean is 50 % whatever states
        // its jobs are in.
        QCOMPARE(s.percent, QStringLiteral("50 %"));
    }
    QTEST(s.others, "others");
    QTEST(s.tooltip, "tooltip");
}

void TestMainWindowModel::pillCountsCardsAlreadyIn()
{
    // A card in its reader since before the start is listed in the sources,
    // not armed: the pill does not ask for one.
    Graph g;
    // The last argument is the number of cards already present. The final check leaves it out and
    // gets the plain "Prêt".
    const ActivityPillState s = ActivityPillModel::choose(g.center->runs(), 0, std::nullopt, std::nullopt, 1);
    QCOMPARE(s.form, ActivityPillState::Form::idle);
    QCOMPARE(s.title, QStringLiteral("Prêt · 1 carte(s) présente(s)"));
    QCOMPARE(s.tooltip, QStringLiteral("1 carte(s) présente(s) dans les sources · cliquez pour ouvrir le déchargement"));
    QCOMPARE(ActivityPillModel::choose(g.center->runs(), 0, std::nullopt).title, QStringLiteral("Prêt"));
}

// While the jobs screen shows, its timer is the one the pill reads the run
// on: right after each of its ticks the pill says what the list says, not
// what the list said up to half a second earlier. Hidden, the pill reads
// on its own again.
void TestMainWindowModel::pillReadsOnTheJobsScreenTicks()
{
    Graph g({record(QStringLiteral("A007"), 2, true)});
    ActivityPillModel &pill = g.model->pill();
    // Its own timer would come too late to be what the test sees.
    pill.refreshTimer().setInterval(3'600'000);
    pill.refreshTimer().start();
    QTimer screen;
    screen.setInterval(5);
    pill.followTicks(screen);
    WorkflowRun *run = g.center->runs().first();
    setStates(run, {JobState::running, JobState::waiting}, 0.25);
    QCOMPARE(pill.state().percent, QStringLiteral("25 %"));

    // The copy moves on: no change of state, only the next tick tells.
    screen.start();
    // The state stays running, so nothing but a tick can make the pill read the new progress.
    run->jobs().at(0)->setProgress(0.9);
    QSignalSpy ticked(&screen, &QTimer::timeout);
    QVERIFY(ticked.wait());
    QCOMPARE(pill.state().percent, ActivityPillModel::percentText(run->progress()));
    // The mean of 0.9 and 0.25 is 0.575, shown as 57 %.
    QCOMPARE(pill.state().percent, QStringLiteral("57 %"));

    // The screen hidden: its timer stops, the pill's own takes over.
    screen.stop();
    // The progress reaches 1 but the state is left as it was, so again the pill learns of it only
    // from a tick, this time its own.
    run->jobs().at(0)->setProgress(1.0);
    QSignalSpy own(&pill.refreshTimer(), &QTimer::timeout);
    pill.refreshTimer().setInterval(5);
    pill.refreshTimer().start();
    QVERIFY(own.wait());
    // The mean of 1.0 and 0.25 is 0.625. The fraction is dropped, not rounded, hence 62 %.
    QCOMPARE(pill.state().percent, QStringLiteral("62 %"));
}

void TestMainWindowModel::pillFollowsStateChangesAndClicks()
{
    Graph g({record(QStringLiteral("A007"), 2, true)});
    ActivityPillModel &pill = g.model->pill();
    // The restored run is there, but its jobs are complete, and a finished run leaves the pill
    // idle.
    QCOMPARE(pill.state().form, ActivityPillState::Form::idle);

    // A click while idle shows the jobs view and opens no sheet.
    pill.activate();
    QCOMPARE(g.nav.mainView(), MainView::jobs);
    QVERIFY(!g.nav.offloadShown());

    QSignalSpy changed(&pill, &ActivityPillModel::changed);
    WorkflowRun *run = g.center->runs().first();
    setStates(run, {JobState::running, JobState::waiting}, 0.25);
    // Followed at once, not at the next tick.
    QCOMPARE(pill.state().form, ActivityPillState::Form::run);
    QCOMPARE(pill.state().title, QStringLiteral("A007"));
    QCOMPARE(pill.state().dot, ActivityPillState::Tone::amber);
    QCOMPARE(pill.state().percent, QStringLiteral("25 %"));
    // The backup ends and the job after it starts. The run stays on the pill, and only the tone
    // tells that the copy is over.
    run->jobs().at(0)->setState(JobState::complete);
    run->jobs().at(1)->setState(JobState::running);
    QCOMPARE(pill.state().dot, ActivityPillState::Tone::lime);
    QVERIFY(!changed.isEmpty());

    // A click while a run is active only shows the jobs view.
    g.nav.setMainView(MainView::library);
    pill.activate();
    QCOMPARE(g.nav.mainView(), MainView::jobs);
    QVERIFY(!g.nav.offloadShown());

    run->jobs().at(1)->setState(JobState::complete);
    QCOMPARE(pill.state().form, ActivityPillState::Form::idle);
}

void TestMainWindowModel::pillShowsAFinitePercentForAnyProgress()
{
    // Rounded down, so 100 % appears only once the work is complete.
    QCOMPARE(ActivityPillModel::percentText(0.999), QStringLiteral("99 %"));
    QCOMPARE(ActivityPillModel::percentText(0), QStringLiteral("0 %"));
    QCOMPARE(ActivityPillModel::percentText(1), QStringLiteral("100 %"));
    // Neither value can be converted to an integer in a defined way in C++, so both have to be
    // caught before the conversion and are shown as 0 %.
    QCOMPARE(ActivityPillModel::percentText(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("0 %"));
    QCOMPARE(ActivityPillModel::percentText(std::numeric_limits<double>::infinity()), QStringLiteral("0 %"));
    // A run without jobs.
    WorkflowRun empty;
    // A mean over zero jobs would be 0 divided by 0; the run has to answer 0 instead of passing
    // NaN on.
    QCOMPARE(empty.progress(), 0.0);
}

void TestMainWindowModel::tabRules()
{
    Graph g({record(QStringLiteral("A001"), 1, true)});
    MainToolbarModel &bar = g.model->toolbar();
    QVERIFY(bar.pageHighlighted(Layout::files));
    QVERIFY(bar.columnTogglesShown());

    // A page other than the initial one is chosen, so that coming back from the jobs view can be
    // told apart from falling back to the default page.
    bar.choosePage(Layout::qc);
    QCOMPARE(g.nav.layout(), Layout::qc);
    QVERIFY(bar.pageHighlighted(Layout::qc));

    // Jobs: no page highlighted, no column toggle; twice returns to qc.
    bar.toggleJobs();
    QCOMPARE(g.nav.mainView(), MainView::jobs);
    QVERIFY(bar.jobsHighlighted());
    // The layout is still qc behind the jobs view, so highlighting depends on the main view as
    // well as on the layout.
    for (Layout page : allCases<Layout>())
        QVERIFY(!bar.pageHighlighted(page));
    QVERIFY(!bar.columnTogglesShown());
    bar.toggleJobs();
    QCOMPARE(g.nav.mainView(), MainView::library);
    QCOMPARE(g.nav.layout(), Layout::qc);
    QVERIFY(bar.pageHighlighted(Layout::qc));

    // A page tab from the jobs view returns to the library on that page.
    bar.toggleJobs();
    bar.choosePage(Layout::color);
    QCOMPARE(g.nav.mainView(), MainView::library);
    QCOMPARE(g.nav.layout(), Layout::color);
    // The colour page hides the left column the first time; the current
    // page's tab chosen again changes nothing.
    QVERIFY(!g.nav.leftShown());
    bar.choosePage(Layout::color);
    QVERIFY(!g.nav.leftShown());
    QCOMPARE(g.nav.layout(), Layout::color);

    QCOMPARE(MainToolbarModel::pageHelp(Layout::files), QStringLiteral("Fichiers (Ctrl+1)"));
    QCOMPARE(MainToolbarModel::pageHelp(Layout::color), QStringLiteral("Étalonnage (Ctrl+4)"));

    // The jobs badge follows the unread runs.
    QCOMPARE(bar.unreadCount(), 0);
    QSignalSpy changed(&bar, &MainToolbarModel::changed);
    WorkflowRun *run = g.center->runs().first();
    // Runs restored from the history do not count as unread, as the check for 0 shows, so the test
    // marks this one itself.
    run->setUnread(true);
    setStates(run, {JobState::running});
    QCOMPARE(bar.unreadCount(), 1);
    QVERIFY(!changed.isEmpty());
    g.center->markAllRead();
    QCOMPARE(bar.unreadCount(), 0);
}

void TestMainWindowModel::dayTitle_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("title");
    QTest::newRow("no day") << 0 << "Aucun jour";
    // The number is padded to two digits, and a longer one is not cut: 7 gives J07 and 123 gives
    // J123.
    QTest::newRow("day 7") << 7 << "2024-03-05_J07";
    QTest::newRow("day 12") << 12 << "2024-03-05_J12";
    QTest::newRow("day 123") << 123 << "2024-03-05_J123";
}

void TestMainWindowModel::dayTitle()
{
    QFETCH(int, number);
    // A number of 0 in the table means that there is no day at all, not a day numbered 0.
    std::optional<ShootDay> day;
    if (number > 0) {
        day.emplace();
        day->number = number;
        day->date = QDateTime(QDate(2024, 3, 5), QTime(12, 0));
    }
    QTEST(MainToolbarModel::dayTitle(day), "title");
}

void TestMainWindowModel::appearRules_data()
{
    QTest::addColumn<bool>("hasDay");
    QTest::addColumn<bool>("hasDestination");
    QTest::newRow("first start") << false << false;
    QTest::newRow("a day, no destination") << true << false;
    QTest::newRow("a destination, no day") << false << true;
    QTest::newRow("ready") << true << true;
}

void TestMainWindowModel::appearRules()
{
    QFETCH(bool, hasDay);
    QFETCH(bool, hasDestination);

    Graph g;
    Project p = g.store.project();
    // The rows without a day rest on a new store having none; a day left over from another test
    // would make them meaningless.
    QVERIFY(p.days.isEmpty());
    if (hasDay) {
        ShootDay day;
        day.number = 4;
        day.date = QDateTime(QDate(2026, 1, 2), QTime(9, 0));
        p.days = {day};
        // No current day named: the last day is the current one.
        p.currentDayID.reset();
    }
    if (hasDestination) {
        DestinationConfig d;
        d.path = QStringLiteral("/media/RAID");
        p.destinations = {d};
    }
    g.store.setProject(p);

    const QDateTime now(QDate(2026, 3, 3), QTime(8, 15));
    // The moment is passed in, not read from the clock, so the date of a day created here can be
    // compared exactly.
    g.model->appear(now);
    const Project after = g.store.project();
    QCOMPARE(after.days.size(), 1);
    QVERIFY(g.store.currentDay());
    // An existing day is kept with its number 4; only when there is none is a day created,
    // starting at 1.
    QCOMPARE(g.store.currentDay()->number, hasDay ? 4 : 1);
    if (!hasDay)
        QCOMPARE(g.store.currentDay()->date, now);
    // The production settings open by themselves when there is no destination to copy to, whether
    // or not a day exists.
    QCOMPARE(g.nav.projectShown(), !hasDestination);

    // Shown again: no second day.
    g.model->appear(now.addDays(1));
    QCOMPARE(g.store.project().days.size(), 1);
}

void TestMainWindowModel::oneSheetAtATime()
{
    Graph g;
    SheetPresenter &sheets = g.model->sheets();
    QSignalSpy presented(&sheets, &SheetPresenter::presentRequested);
    QSignalSpy dismissed(&sheets, &SheetPresenter::dismissRequested);

    // Every flag alone opens its sheet and closing it lowers the flag.
    for (Sheet sheet : SheetPresenter::allSheets()) {
        // These have no case below that raises them. Deleting a production is started by a request
        // that carries an id and is tested separately.
        if (sheet == Sheet::deleteProduction || sheet == Sheet::removeCard)
            continue;
        // Cleared on each pass so that the count of 1 refers to this sheet alone.
        presented.clear();
        // There is no default label, so a compiler that warns about switches will point here when
        // a sheet is added to the enum.
        switch (sheet) {
        case Sheet::offload: g.nav.setOffloadShown(true); break;
        case Sheet::report: g.nav.setReportShown(true); break;
        case Sheet::schedule: g.nav.setScheduleShown(true); break;
        case Sheet::project: g.nav.setProjectShown(true); break;
        case Sheet::exportMetadata: g.nav.setExportShown(true); break;
        case Sheet::verify: g.nav.setVerifyShown(true); break;
        case Sheet::journal: g.nav.setJournalShown(true); break;
        case Sheet::quickEntry: g.nav.setQuickEntryShown(true); break;
        case Sheet::deleteProduction: break;
        case Sheet::removeCard: break;
        }
        QCOMPARE(presented.size(), 1);
        QCOMPARE(presented.first().first().value<Sheet>(), sheet);
        QCOMPARE(sheets.current(), sheet);
        // Stands for the window reporting that the sheet has closed; this is what lowers the flag
        // and makes room for another sheet.
        sheets.closed(sheet);
        QVERIFY(!sheets.current());
        QVERIFY(!sheets.wanted(sheet));
    }
    // The closings above were all reported by the window itself, so the presenter had no reason to
    // ask for one.
    QVERIFY(dismissed.isEmpty());

    // The station arms a card while the production settings are open: the
    // offload sheet waits, then opens when they close.
    presented.clear();
    g.nav.setProjectShown(true);
    g.nav.setOffloadShown(true);
    g.nav.setJournalShown(true);
    // Three flags are up but only one request goes out; the other two sheets queue behind the open
    // one.
    QCOMPARE(presented.size(), 1);
    QCOMPARE(sheets.current(), Sheet::project);
    QCOMPARE(sheets.waiting(), (QList<Sheet>{Sheet::offload, Sheet::journal}));
    // A single report does two things: it lowers the flag of the closed sheet and presents the
    // first one waiting.
    sheets.closed(Sheet::project);
    QVERIFY(!g.nav.projectShown());
    QCOMPARE(sheets.current(), Sheet::offload);
    QCOMPARE(presented.last().first().value<Sheet>(), Sheet::offload);

    // A waiting flag lowered elsewhere is withdrawn; the open sheet's flag
    // lowered elsewhere asks the window to close it.
    g.nav.setJournalShown(false);
    QVERIFY(sheets.waiting().isEmpty());
    g.nav.setOffloadShown(false);
    QCOMPARE(dismissed.size(), 1);
    QCOMPARE(dismissed.first().first().value<Sheet>(), Sheet::offload);
    // The presenter lets go of the sheet as soon as its flag is lowered, without waiting for a
    // call to closed().
    QVERIFY(!sheets.current());
}

void TestMainWindowModel::deletionRequest()
{
    Graph g;
    SheetPresenter &sheets = g.model->sheets();
    // Naming no production presents nothing, and the request stays.
    const QUuid unknown = QUuid::createUuid();
    // The request is a production id and not a bool, so it can name something that does not exist.
    // No sheet may open then, because there would be no target to show.
    g.nav.setDeleteRequest(unknown);
    QVERIFY(!sheets.current());
    QCOMPARE(g.nav.deleteRequest(), std::optional(unknown));

    const QUuid id = g.store.project().id;
    g.nav.setDeleteRequest(id);
    QCOMPARE(sheets.current(), Sheet::deleteProduction);
    // The target is looked up from the request and is dereferenced here while the sheet is open.
    QCOMPARE(sheets.deletionTarget()->id, id);
    sheets.closed(Sheet::deleteProduction);
    // Closing clears the request, just as it lowers the flag of the other sheets; left in place,
    // it would still ask for the same deletion.
    QVERIFY(!g.nav.deleteRequest());
    QVERIFY(!sheets.current());
}

void TestMainWindowModel::storedSizesAreUsedAsStored()
{
    Graph g;
    // With nothing stored, the sizes fall back to these defaults.
    QCOMPARE(g.model->leftWidth(), 250.0);
    QCOMPARE(g.model->rightWidth(), 300.0);
    QCOMPARE(g.model->deckHeight(), 225.0);
    // The model exists already and still returns the new values, so the sizes are read from the
    // preferences on each call. They are converted to double from an int or from numeric text,
    // whereas "haut" is no number and leaves the default of 225.
    g.prefs.setValue(QStringLiteral("leftColumnWidth"), 500);
    g.prefs.setValue(QStringLiteral("rightColumnWidth"), QStringLiteral("120"));
    g.prefs.setValue(QStringLiteral("gradingDeckHeight5"), QStringLiteral("haut"));
    QCOMPARE(g.model->leftWidth(), 500.0);
    QCOMPARE(g.model->rightWidth(), 120.0);
    QCOMPARE(g.model->deckHeight(), 225.0);
}

void TestMainWindowModel::subBarTexts()
{
    // French uses the singular for zero, so the plural starts at 2.
    QCOMPARE(SubBarModel::countText(0), QStringLiteral("· 0 clip"));
    QCOMPARE(SubBarModel::countText(1), QStringLiteral("· 1 clip"));
    QCOMPARE(SubBarModel::countText(2), QStringLiteral("· 2 clips"));

    Graph g;
    SubBarModel &bar = g.model->subBar();
    QCOMPARE(bar.breadcrumb(), QStringList{QStringLiteral("Bibliothèque")});
    // The values when nothing is stored: list mode and thumbnails of 176.
    QCOMPARE(bar.mode(), QStringLiteral("list"));
    QCOMPARE(bar.thumbSize(), 176.0);
    bar.setMode(QStringLiteral("grid"));
    bar.setThumbSize(200);
    // The mode is written straight to the preferences under this key, so it outlives the model.
    QCOMPARE(g.prefs.value(QStringLiteral("browserMode")).toString(), QStringLiteral("grid"));
    QCOMPARE(bar.thumbSize(), 200.0);
    // The controls for mode and thumbnail size belong to the pages that show the browser, files
    // and manage; the qc and color pages do without them.
    QVERIFY(SubBarModel::browserControlsShown(Layout::files));
    QVERIFY(SubBarModel::browserControlsShown(Layout::manage));
    QVERIFY(!SubBarModel::browserControlsShown(Layout::qc));
    QVERIFY(!SubBarModel::browserControlsShown(Layout::color));
}

// The test class is declared in a source file and not in a header, so the code that moc generates
// for it has to be included at the end, after the class is complete.
RAVESK_TEST_GUI_MAIN(TestMainWindowModel)
#include "tst_mainwindowmodel.moc"
