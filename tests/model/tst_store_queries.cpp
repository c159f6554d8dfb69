/*
 * Checks LibraryStore from the outside, against a small library of two productions built afresh
 * for each test. makeStore clears the support directory, loads the fixture and saves it, so each
 * test starts with savePending() false and can use that flag to tell whether a call left something
 * to write. Tests then take a copy of a production, edit it, hand it back with setProject and read
 * the result through the store's queries. The fixture's ratings, copy counts, volume names and
 * times are chosen so that each query has cards or clips that must match and near misses that must
 * not. Changing one of those values can therefore alter the expected results of several tests.
 */
#include "TestMain.h"

#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/MediaSupport.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTimeZone>

#include <functional>

using namespace ravesk;

namespace {

// The default of 2 copies equals the requiredCopies of production P, so a clip made with defaults
// is not short of copies. Tests that need a shortfall pass 1 or 0.
Clip clip(const QString &name, int rating = 0, ClipFlag flag = ClipFlag::none, int copies = 2)
{
    Clip c;
    c.fileName = name;
    c.relativePath = QStringLiteral("CLIPS/") + name;
    c.rating = rating;
    c.flag = flag;
    c.verifiedCopies = copies;
    return c;
}

// Volume name, finish time and byte total keep their defaults here. The fixture sets them only on
// the cards whose queries depend on them.
CardOffload card(const QString &camera, const QString &roll, CardStatus status, QList<Clip> clips)
{
    CardOffload c;
    c.camera = camera;
    c.roll = roll;
    c.status = status;
    c.clips = std::move(clips);
    return c;
}

// The order of the references is kept, so comparing the result also checks the order in which the
// store returns clips.
QStringList names(const QList<ClipRef> &refs)
{
    QStringList out;
    for (const ClipRef &r : refs)
        out.append(r.clip.fileName);
    return out;
}

// Leaves an empty file at the path, truncating one that exists. Its directory must be there
// already, as QFile does not create it. A failed QVERIFY returns from this helper only: the test
// is marked as failed, but its body goes on.
void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// A named zone is used rather than a fixed offset, so summer time counts: Paris is one hour ahead
// of UTC in the March dates used here and two hours ahead in the May ones.
const QDateTime paris(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Europe/Paris"));
}

// Identifiers of the fixture's productions, days and cards, kept apart from the library so that a
// test can name an item without walking the lists. They belong to one call of fixture() and are
// overwritten by the next.
struct Ids
{
    QUuid p, q, day1, day2, a001, lowerA, b001, a002, q001;
};

// Production P (current) with
//   day 1 (3 March 2025): card A001 camera "A" verified, card a001 camera "a"
//   running, card B001 camera "B" failed;
//   day 2 (4 March): card A002 camera "A" verified, finished at 23:55;
// and production Q with card Q001.
Library fixture(Ids &ids)
{
    Library lib;
    Project p;
    p.name = QStringLiteral("P");
    p.requiredCopies = 2;
    ShootDay d1, d2;
    d1.number = 1;
    d1.date = paris(2025, 3, 3, 9, 0);
    d2.number = 2;
    d2.date = paris(2025, 3, 4, 9, 0);
    // Production P asks for 2 copies, so A001C002.R3D with 1 is short while A001C001.mov, with the
    // default 2, would be but for its own figure being 2 already; the ratings 5 and 3 lie on
    // either side of the limit of 4 used by the top rated folder.
    CardOffload a001 = card(QStringLiteral("A"), QStringLiteral("A001"), CardStatus::verified,
                            {clip(QStringLiteral("A001C001.mov"), 5, ClipFlag::circled),
                             clip(QStringLiteral("A001C002.R3D"), 3, ClipFlag::none, 1)});
    a001.finished = paris(2025, 3, 3, 18, 0);
    a001.volumeName = QStringLiteral("A001");
    // Differs from A001 only in case, in camera, roll and volume alike, so a comparison that
    // ignores case shows up at once. Its clip has 0 copies, yet must stay out of the folder of
    // insufficient copies because the card is still running.
    CardOffload lower = card(QStringLiteral("a"), QStringLiteral("a001"), CardStatus::running,
                             {clip(QStringLiteral("a001C001.mov"), 4, ClipFlag::none, 0)});
    lower.volumeName = QStringLiteral("a001");
    CardOffload b001 = card(QStringLiteral("B"), QStringLiteral("B001"), CardStatus::failed,
                            {clip(QStringLiteral("B001C001.braw"), 0, ClipFlag::rejected, 1)});
    // The volume name differs from the roll on purpose: the card matches a search for volume A001
    // by name, and only its failed status keeps it out of the previous offloads.
    b001.volumeName = QStringLiteral("A001");
    CardOffload a002 = card(QStringLiteral("A"), QStringLiteral("A002"), CardStatus::verified,
                            {clip(QStringLiteral("A002C001.mxf"), 4)});
    // Five minutes before midnight, so that a clock moved from 23:58 to 00:05 turns this offload
    // from today's into yesterday's.
    a002.finished = paris(2025, 3, 4, 23, 55);
    a002.totalBytes = 1000;
    a002.volumeName = QStringLiteral("A001");
    // The cards are copied into the days and the days into the production, so edits to the local
    // variables after these lines would not reach the library. The copies keep their identifiers,
    // which is why the locals can still supply them at the end.
    d1.cards = {a001, lower, b001};
    d2.cards = {a002};
    p.days = {d1, d2};
    Project q;
    q.name = QStringLiteral("Q");
    ShootDay qd;
    const CardOffload q001 = card(QStringLiteral("A"), QStringLiteral("Q001"), CardStatus::verified,
                                  {clip(QStringLiteral("Q001C001.mov"))});
    qd.cards = {q001};
    q.days = {qd};
    lib.projects = {p, q};
    lib.currentProjectID = p.id;
    // The values follow the declaration order of Ids. All of them are QUuid, so two swapped
    // entries would still compile and send tests to the wrong item.
    ids = {p.id, q.id, d1.id, d2.id, a001.id, lower.id, b001.id, a002.id, q001.id};
    return lib;
}

// A change made to the store in a test of its signals.
using StoreChange = std::function<void(LibraryStore &, const Ids &)>;

// Every signal of the store, written "kind:roll" for cards and
// "kind:name" for productions, in the order they came.
QStringList heard(LibraryStore &store, const StoreChange &change, const Ids &ids)
{
    // The names are collected before the change runs. A renamed card is therefore reported under
    // its old roll, and an item created by the change would appear as "?".
    QHash<QUuid, QString> names;
    for (const Project &p : store.library().projects) {
        names.insert(p.id, p.name);
        for (const ShootDay &d : p.days)
            for (const CardOffload &c : d.cards)
                names.insert(c.id, c.roll);
    }
    QStringList out;
    // Owns the connections: its destruction on return disconnects the lambdas, which hold
    // references to the locals. It is declared after names and out, so it is destroyed before
    // them.
    QObject context;
    QObject::connect(&store, &LibraryStore::libraryChanged, &context, [&] { out << QStringLiteral("library"); });
    QObject::connect(&store, &LibraryStore::projectChanged, &context,
                     [&](const QUuid &id) { out << QStringLiteral("project:") + names.value(id, QStringLiteral("?")); });
    QObject::connect(&store, &LibraryStore::cardChanged, &context,
                     [&](const QUuid &id) { out << QStringLiteral("card:") + names.value(id, QStringLiteral("?")); });
    QObject::connect(&store, &LibraryStore::clipsChanged, &context,
                     [&](const QUuid &id) { out << QStringLiteral("clips:") + names.value(id, QStringLiteral("?")); });
    // The connections are direct because store and context live in the same thread, so signals
    // emitted during this call are in the list when it returns. Signals emitted later would not be
    // recorded.
    change(store, ids);
    return out;
}

} // namespace

// Lets a std::function travel through addColumn and QFETCH as a test value. The macro belongs
// outside any namespace, hence its place after the anonymous one closes.
Q_DECLARE_METATYPE(StoreChange)

// Productions, days, cards and clips; presets; scopes and looks.
class TestStoreQueries : public QObject
{
    Q_OBJECT

    Ids ids;

    // A store holding the fixture, with nothing left to save.
    std::unique_ptr<LibraryStore> makeStore()
    {
        // Files saved by an earlier test are removed before the store is constructed, so that it
        // cannot meet them.
        QDir(AppPaths::support()).removeRecursively();
        auto store = std::make_unique<LibraryStore>();
        // Building the fixture also refills ids, so identifiers read before this call no longer
        // match anything in the store. The save that follows clears the pending state left by
        // loading; without it, checks that a call changed nothing would fail.
        store->setLibrary(fixture(ids));
        store->saveNow();
        return store;
    }

private Q_SLOTS:
    // Qt Test runs this after every test function and data row, failed ones included. It withdraws
    // the clock set by verifiedTodayStartsAtLocalMidnight, which is a local of that test and must
    // not be used once the test is over.
    void cleanup() { setClock(nullptr); }

    // The next number is the highest plus one. The days 1, 2, 5 give 6 and not the free 3, and 4,
    // 2 give 5 where counting on from the last entry would give 3.
    void newDayNumbersFollowTheHighest_data()
    {
        QTest::addColumn<QList<int>>("existing");
        QTest::addColumn<int>("expected");
        QTest::newRow("no day") << QList<int>{} << 1;
        QTest::newRow("gap kept") << QList<int>{1, 2, 5} << 6;
        QTest::newRow("unordered") << QList<int>{4, 2} << 5;
    }

    void newDayNumbersFollowTheHighest()
    {
        QFETCH(QList<int>, existing);
        QFETCH(int, expected);
        auto store = makeStore();
        Project p = store->project();
        // Without this the fixture's days 1 and 2 would take part in the numbering.
        p.days.clear();
        for (int n : existing) {
            ShootDay d;
            d.number = n;
            p.days.append(d);
        }
        store->setProject(p);
        const QDateTime when = paris(2025, 5, 12, 8, 0);
        const QUuid id = store->newDay(when);
        // The new day becomes the current one without a further call, and newDay returns its
        // identifier.
        QCOMPARE(store->currentDay()->id, id);
        QCOMPARE(store->currentDay()->number, expected);
        QCOMPARE(store->currentDay()->date, when);
        QVERIFY(store->currentDay()->cards.isEmpty());
        QVERIFY(store->savePending());
    }

    // Goes through three states: a current day that exists, one whose identifier matches no day,
    // and a production without days. The second falls back to the last day of the list, the third
    // gives no day and a total of 0.
    void currentDayFallsBackToTheLast()
    {
        auto store = makeStore();
        Project p = store->project();
        p.currentDayID = ids.day1;
        store->setProject(p);
        QCOMPARE(store->currentDay()->id, ids.day1);
        p.currentDayID = QUuid::createUuid(); // a removed day
        store->setProject(p);
        QCOMPARE(store->currentDay()->id, ids.day2);
        // The total follows the current day of the production: day 2 holds only A002, with its
        // 1000 bytes.
        QCOMPARE(store->bytesToday(), 1000);
        p.days.clear();
        store->setProject(p);
        QCOMPARE(store->currentDay(), std::nullopt);
        QCOMPARE(store->bytesToday(), 0);
    }

    // setProject finds its target by identifier and never adds a production. The stranger has an
    // identifier of its own, so the library keeps its two productions and nothing becomes pending.
    void projectWriteOfAnUnknownProductionChangesNothing()
    {
        auto store = makeStore();
        Project stranger;
        store->setProject(stranger);
        QVERIFY(!store->savePending());
        QCOMPARE(store->library().projects.size(), 2);
    }

    // Lookups and edits by card identifier reach production Q although P is current, whereas
    // allCards() stays within P: three cards on day 1 and one on day 2.
    void cardsAreFoundInEveryProduction()
    {
        auto store = makeStore();
        QCOMPARE(store->card(ids.q001)->roll, QStringLiteral("Q001"));
        QCOMPARE(store->cardIDs(ids.q), QSet<QUuid>{ids.q001});
        QVERIFY(store->cardIDs(QUuid::createUuid()).isEmpty());
        QCOMPARE(store->allCards().size(), 4); // current production only

        store->updateCard(ids.q001, [](CardOffload &c) { c.roll = QStringLiteral("Q001-bis"); });
        QCOMPARE(store->card(ids.q001)->roll, QStringLiteral("Q001-bis"));
        QVERIFY(store->savePending());
    }

    // The callback must not run at all when its target is missing, so callers cannot rely on it
    // having been called.
    void unknownCardIsNeverChanged()
    {
        auto store = makeStore();
        bool called = false;
        store->updateCard(QUuid::createUuid(), [&](CardOffload &) { called = true; });
        store->updateClip(QUuid::createUuid(), QUuid::createUuid(), [&](Clip &) { called = true; });
        QVERIFY(!called);
        QVERIFY(!store->savePending());

        // A known card without that clip: nothing changes, nothing is saved.
        store->updateClip(ids.a001, QUuid::createUuid(), [&](Clip &) { called = true; });
        QVERIFY(!called);
        QVERIFY(!store->savePending());
    }

    // Views over many clips follow these signals: each change names exactly
    // what it touched, and only wholesale changes say "the library".
    void changesAnnounceWhatTheyTouch_data()
    {
        QTest::addColumn<StoreChange>("change");
        QTest::addColumn<QStringList>("expected");
        // The clip identifier is looked up inside the change, because rows are created before
        // makeStore has built the library they will act on.
        QTest::newRow("a clip's rating") << StoreChange([](LibraryStore &s, const Ids &ids) {
            const QUuid clipID = s.card(ids.a001)->clips.at(1).id;
            s.updateClip(ids.a001, clipID, [](Clip &c) { c.rating = 1; });
        }) << QStringList{"clips:A001"};
        // The fixture already gives this clip a rating of 3. The callback runs, but the value is
        // the same afterwards, so there is no signal and nothing to save.
        QTest::newRow("a clip set to what it holds") << StoreChange([](LibraryStore &s, const Ids &ids) {
            const QUuid clipID = s.card(ids.a001)->clips.at(1).id;
            s.updateClip(ids.a001, clipID, [](Clip &c) { c.rating = 3; });
        }) << QStringList{};
        QTest::newRow("a card's status") << StoreChange([](LibraryStore &s, const Ids &ids) {
            s.updateCard(ids.b001, [](CardOffload &c) { c.status = CardStatus::verified; });
        }) << QStringList{"card:B001"};
        // One edit touching both the card's own fields and its clips gives two signals, the card's
        // first. Here the card is also in the production that is not current.
        QTest::newRow("a card and its clips") << StoreChange([](LibraryStore &s, const Ids &ids) {
            s.updateCard(ids.q001, [](CardOffload &c) {
                c.errors.append(QStringLiteral("x"));
                c.clips.clear();
            });
        }) << QStringList{"card:Q001", "clips:Q001"};
        // Adding a card is announced as a change of the production, not of a card.
        QTest::newRow("a card added") << StoreChange([](LibraryStore &s, const Ids &ids) {
            s.addCard(CardOffload{}, ids.day2);
        }) << QStringList{"project:P"};
        // setProject works out what differs: the director accounts for the project signal, the
        // flag for the clips signal of A002. Cards left as they were are not named, and the edited
        // card gives no card signal as only its clips changed.
        QTest::newRow("a production replaced with one card edited")
            << StoreChange([](LibraryStore &s, const Ids &) {
                   Project p = s.project();
                   p.director = QStringLiteral("R");
                   p.days[1].cards[0].clips[0].flag = ClipFlag::circled;
                   s.setProject(p);
               })
            << QStringList{"project:P", "clips:A002"};
        QTest::newRow("a production switched") << StoreChange([](LibraryStore &s, const Ids &ids) {
            s.switchProject(ids.q);
        }) << QStringList{"library"};
    }

    void changesAnnounceWhatTheyTouch()
    {
        QFETCH(StoreChange, change);
        QFETCH(QStringList, expected);
        auto store = makeStore();
        QCOMPARE(heard(*store, change, ids), expected);
        // Signals and pending saves go together: the row that expects no signal also expects
        // nothing to save, and the others expect both.
        QCOMPARE(store->savePending(), !expected.isEmpty());
    }

    // A day of production Q is refused while P is current: Q's day keeps its single card and
    // nothing becomes pending. For a day of P the card goes to the end of the day's list.
    void addCardOnlyToADayOfTheCurrentProduction()
    {
        auto store = makeStore();
        const QUuid otherDay = store->library().projects.at(1).days.first().id;
        store->addCard(CardOffload{}, otherDay);
        QVERIFY(!store->savePending());
        QCOMPARE(store->library().projects.at(1).days.first().cards.size(), 1);

        CardOffload fresh;
        store->addCard(fresh, ids.day2);
        QCOMPARE(store->project().days.at(1).cards.last().id, fresh.id);
    }

    void sharedCardIdentifiers()
    {
        auto store = makeStore();
        // A second card with A001's identifier on day 2.
        Project p = store->project();
        // A copy keeps the identifier of its source, so the library now holds the same card
        // identifier on both days.
        CardOffload twin = p.days[0].cards[0];
        twin.roll = QStringLiteral("jumeau");
        p.days[1].cards.append(twin);
        store->setProject(p);

        QCOMPARE(store->card(ids.a001)->roll, QStringLiteral("A001"));
        // Reading and updating stop at the first match in day order, so the card of day 1 changes
        // and the twin on day 2 keeps its roll.
        store->updateCard(ids.a001, [](CardOffload &c) { c.roll = QStringLiteral("changé"); });
        QCOMPARE(store->project().days[0].cards[0].roll, QStringLiteral("changé"));
        QCOMPARE(store->project().days[1].cards.last().roll, QStringLiteral("jumeau"));

        store->saveNow();
        // Removal, unlike updating, takes every card with the identifier: four cards plus the twin
        // make five, and two go, leaving three. The save just before makes the pending flag below
        // proof of this call alone.
        store->removeCard(ids.a001);
        QCOMPARE(store->allCards().size(), 3);
        QVERIFY(!store->card(ids.a001));
        QVERIFY(store->savePending());
        store->saveNow();
        store->removeCard(QUuid::createUuid());
        QVERIFY(store->savePending()); // even when nothing was removed
    }

    // The search goes by volume name, not by roll, so A002 is found under A001. It keeps only
    // verified cards, compares case exactly and returns them in day order.
    void previousOffloadsOfAVolume()
    {
        auto store = makeStore();
        QStringList rolls;
        for (const CardOffload &c : store->previousOffloads(QStringLiteral("A001")))
            rolls.append(c.roll);
        // B001 shares the name but failed; a001 differs only in case.
        QCOMPARE(rolls, (QStringList{"A001", "A002"}));
        QVERIFY(store->previousOffloads(QStringLiteral("a001")).isEmpty()); // still running
    }

    // A new production takes over the destinations and the DIT's name, email and phone from the
    // current one. The director is left empty and requiredCopies goes back to 2 although the
    // source had 3. The name is stored as given, spaces included.
    void switchAndCreateProductions()
    {
        auto store = makeStore();
        Project p = store->project();
        DestinationConfig disk;
        disk.path = QStringLiteral("/media/raid");
        p.destinations = {disk};
        p.ditName = QStringLiteral("Camille");
        p.ditEmail = QStringLiteral("camille@example.org");
        p.ditPhone = QStringLiteral("06");
        p.director = QStringLiteral("not copied");
        p.requiredCopies = 3;
        store->setProject(p);

        store->newProject(QStringLiteral("  Nouvelle  "));
        const Project created = store->project();
        QCOMPARE(created.name, QStringLiteral("  Nouvelle  "));
        QCOMPARE(created.destinations, p.destinations);
        QCOMPARE(created.ditName, p.ditName);
        QCOMPARE(created.ditEmail, p.ditEmail);
        QCOMPARE(created.ditPhone, p.ditPhone);
        QVERIFY(created.director.isEmpty());
        QCOMPARE(created.requiredCopies, 2);
        QVERIFY(created.days.isEmpty());
        // The new production is appended to the library and becomes the current one at once.
        QCOMPARE(store->library().projects.last().id, created.id);

        store->switchProject(ids.q);
        QCOMPARE(store->project().name, QStringLiteral("Q"));
        // Q is current at this point, so falling back to P can be told apart from a call that does
        // nothing.
        store->switchProject(QUuid::createUuid());
        QCOMPARE(store->project().name, QStringLiteral("P")); // the first production
    }

    // Covers what becomes current after a deletion. Removing Q leaves P current, removing the
    // current R selects the first that remains, and removing the last one creates a new
    // production, so the library never ends up empty here.
    void deleteProductions()
    {
        auto store = makeStore();
        store->deleteProject(QUuid::createUuid());
        QVERIFY(!store->savePending());

        store->deleteProject(ids.q); // not current
        QCOMPARE(store->project().id, ids.p);
        store->newProject(QStringLiteral("R"));
        store->deleteProject(store->project().id); // current: the first remaining
        QCOMPARE(store->project().id, ids.p);
        store->deleteProject(ids.p); // the last one
        QCOMPARE(store->library().projects.size(), 1);
        QCOMPARE(store->project().name, QStringLiteral("Nouveau projet"));
        // The stored identifier must follow the replacement production too, not only what
        // project() returns.
        QCOMPARE(store->library().currentProjectID, std::optional(store->project().id));
    }

    void deletingAProductionRemovesOnlyItsThumbnails()
    {
        auto store = makeStore();
        const QString thumbs = AppPaths::thumbnails();
        const QString outside = AppPaths::support() + QStringLiteral("/dehors.txt");
        // Creates the thumbnail directory itself along with the subdirectory, which touch() needs
        // to be there.
        QDir().mkpath(thumbs + QStringLiteral("/sous"));
        // No clip names autre.jpg, so it shows that the deletion goes by the clips' names and does
        // not empty the directory.
        for (const QString &f : {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("autre.jpg"),
                                 QStringLiteral("sous/c.jpg")})
            touch(thumbs + QLatin1Char('/') + f);
        touch(outside);

        // Thumbnail names come from the file: paths must never reach outside.
        const QStringList named{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("absent.jpg"),
                                QStringLiteral("../dehors.txt"), outside, QStringLiteral("sous/c.jpg"),
                                QStringLiteral(".."), QStringLiteral(".")};
        Project p = store->project();
        QList<Clip> clips;
        for (const QString &n : named) {
            Clip c;
            c.thumbnail = n;
            clips.append(c);
        }
        p.days[0].cards[0].clips = clips;
        store->setProject(p);

        store->deleteProject(ids.p);
        // The wait lets the deletion finish after deleteProject has returned. The files that must
        // survive are looked at only once both thumbnails are gone.
        QTRY_VERIFY(!QFile::exists(thumbs + QStringLiteral("/a.jpg")));
        QTRY_VERIFY(!QFile::exists(thumbs + QStringLiteral("/b.jpg")));
        QVERIFY(QFile::exists(thumbs + QStringLiteral("/autre.jpg")));
        // A name containing a path is not followed even when it stays below the thumbnail
        // directory.
        QVERIFY(QFile::exists(thumbs + QStringLiteral("/sous/c.jpg")));
        QVERIFY(QFile::exists(outside));
        QVERIFY(QFileInfo(thumbs).isDir());
    }

    void presets()
    {
        auto store = makeStore();
        WorkflowPreset first, other, replacement, otherCase;
        first.name = QStringLiteral("Deux disques");
        other.name = QStringLiteral("Trois disques");
        replacement.name = QStringLiteral("Deux disques");
        otherCase.name = QStringLiteral("deux disques");
        store->savePreset(first);
        store->savePreset(other);
        Project p = store->project();
        p.presetID = first.id;
        store->setProject(p);

        // Saving under an existing name drops the old preset and appends the new one, so the order
        // becomes other, replacement. Names are compared with case, so "deux disques" is kept
        // beside "Deux disques".
        store->savePreset(replacement);
        store->savePreset(otherCase);
        QList<QUuid> order;
        for (const WorkflowPreset &w : store->library().presets)
            order.append(w.id);
        QCOMPARE(order, (QList<QUuid>{other.id, replacement.id, otherCase.id}));
        QCOMPARE(store->project().presetID, std::optional(first.id)); // kept, though gone

        // Taking the rules of the current production.
        p = store->project();
        p.algorithm = HashAlgorithm::md5;
        p.requiredCopies = 3;
        p.customFieldNames = {QStringLiteral("Objectif")};
        // Flipping the option, whatever its default, makes sure that the preset has a new value to
        // take over.
        p.workflow.verifySource = !p.workflow.verifySource;
        store->setProject(p);
        store->saveNow();
        store->updatePresetFromProject(QUuid::createUuid());
        QVERIFY(!store->savePending());
        // The preset keeps its identifier, name, creation date and first place in the list. The
        // hash, copies, custom fields and options come from the current production, whose name is
        // recorded as the origin.
        store->updatePresetFromProject(other.id);
        const WorkflowPreset updated = store->library().presets.first();
        QCOMPARE(updated.id, other.id);
        QCOMPARE(updated.name, other.name);
        QCOMPARE(updated.created, other.created);
        QCOMPARE(updated.algorithm, HashAlgorithm::md5);
        QCOMPARE(updated.requiredCopies, 3);
        QCOMPARE(updated.customFields, p.customFieldNames);
        QCOMPARE(updated.options, p.workflow);
        QCOMPARE(updated.origin, QStringLiteral("P"));
        // Giving its rules to a preset does not make the production follow it: presetID still
        // holds the identifier of the first preset.
        QVERIFY(!store->project().presetID || *store->project().presetID != other.id);

        // Deleting a followed preset leaves its followers as they are.
        Project q = store->library().projects.at(1);
        q.presetID = other.id;
        // Q is not current, but setProject goes by identifier and so can write to it.
        store->setProject(q);
        p = store->project();
        p.presetID = other.id;
        store->setProject(p);
        QCOMPARE(store->projectsUsing(other.id), (QStringList{"P", "Q"}));
        store->deletePreset(other.id);
        QCOMPARE(store->library().presets.size(), 2);
        // The followers keep the identifier of the deleted preset, so projectsUsing still lists
        // them. A dialog's text can be built from that list before or after the deletion.
        QCOMPARE(store->projectsUsing(other.id), (QStringList{"P", "Q"}));
        QCOMPARE(store->project().requiredCopies, 3);
        store->saveNow();
        // An unknown preset still leaves a save pending, as removeCard does and deleteProject does
        // not.
        store->deletePreset(QUuid::createUuid());
        QVERIFY(store->savePending());
    }

    // The wording agrees with the number of followers: "le suivait ; ses" for one, "le suivaient ;
    // leurs" for several, with the names joined by a comma, and no such sentence when there are
    // none.
    void presetDeletionTexts_data()
    {
        QTest::addColumn<QStringList>("followers");
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << QStringList{}
                              << "Il disparaît pour toutes les productions. Les réglages des productions ne changent pas.";
        QTest::newRow("one") << QStringList{"Tournage A"}
                             << "Il disparaît pour toutes les productions. Tournage A le suivait ; ses réglages "
                                "restent tels quels.";
        QTest::newRow("two") << QStringList{"A", "B"}
                             << "Il disparaît pour toutes les productions. A, B le suivaient ; leurs réglages "
                                "restent tels quels.";
    }

    void presetDeletionTexts()
    {
        QFETCH(QStringList, followers);
        QFETCH(QString, message);
        QCOMPARE(LibraryStore::presetDeletionMessage(followers), message);
        QCOMPARE(LibraryStore::presetDeletionTitle(QStringLiteral("Deux disques")),
                 QStringLiteral("Supprimer le préréglage « Deux disques » ?"));
    }

    // Values of which below 10 index the list in scopes(). From 10 on they stand for smart
    // folders, at position which - 9 of allSmartFolders(), so 10 is entry 1 and 14 is entry 5.
    // Reordering either list breaks the rows.
    void scopes_data()
    {
        QTest::addColumn<int>("which"); // scope built in the test body from the fixture ids
        QTest::addColumn<QStringList>("clips");
        QTest::addColumn<QStringList>("path");
        QTest::newRow("all") << 0
                             << QStringList{"A001C001.mov", "A001C002.R3D", "a001C001.mov", "B001C001.braw",
                                            "A002C001.mxf"}
                             << QStringList{"Bibliothèque"};
        QTest::newRow("day") << 1 << QStringList{"A001C001.mov", "A001C002.R3D", "a001C001.mov", "B001C001.braw"}
                             << QStringList{"Bibliothèque", "2025-03-03_J01"};
        // A day that no longer exists gives no clips and a dash in the path rather than a
        // shortened path.
        QTest::newRow("missing day") << 2 << QStringList{} << QStringList{"Bibliothèque", "—"};
        // Camera "a" of the same day is left out for its case, and A002 is left out because a
        // camera scope covers one day only.
        QTest::newRow("camera is case-sensitive")
            << 3 << QStringList{"A001C001.mov", "A001C002.R3D"}
            << QStringList{"Bibliothèque", "2025-03-03_J01", "Caméra A"};
        QTest::newRow("card") << 4 << QStringList{"B001C001.braw"}
                              << QStringList{"Bibliothèque", "2025-03-03_J01", "Caméra B", "B001"};
        // The clips are found across productions, as with card(), but the path stops at its root
        // because it is built from the current production.
        QTest::newRow("card of another production") << 5 << QStringList{"Q001C001.mov"}
                                                    << QStringList{"Bibliothèque"};
        QTest::newRow("unknown card") << 6 << QStringList{} << QStringList{"Bibliothèque"};
        // A001C002 and B001C001 have 1 copy of the 2 required, and B001 counts although its
        // offload failed. The clip of a001 has 0 but its card is running, so its copies are not
        // yet due.
        QTest::newRow("under copies, not while copying")
            << 10 << QStringList{"A001C002.R3D", "B001C001.braw"}
            << QStringList{"Dossiers intelligents", "Copies insuffisantes"};
        QTest::newRow("circled") << 11 << QStringList{"A001C001.mov"}
                                 << QStringList{"Dossiers intelligents", "Prises cerclées"};
        QTest::newRow("rejected") << 12 << QStringList{"B001C001.braw"}
                                  << QStringList{"Dossiers intelligents", "Rejetées"};
        // The limit is inclusive: ratings 5, 4 and 4 are in, the 3 of A001C002 is out.
        QTest::newRow("top rated") << 13 << QStringList{"A001C001.mov", "a001C001.mov", "A002C001.mxf"}
                                   << QStringList{"Dossiers intelligents", "Notées 4 ★ et plus"};
        QTest::newRow("no preview") << 14 << QStringList{"A001C002.R3D", "B001C001.braw"}
                                    << QStringList{"Dossiers intelligents", "Sans aperçu (RAW)"};
    }

    void scopes()
    {
        QFETCH(int, which);
        QFETCH(QStringList, clips);
        QFETCH(QStringList, path);
        auto store = makeStore();
        // The answer for .braw clips depends on this setting, so it is fixed before the query;
        // otherwise the row without preview could vary from one machine to another.
        MediaSupport::setBrawAvailable(false);
        const QList<LibraryScope> scopes{
            LibraryScope::all(),
            LibraryScope::day(ids.day1),
            LibraryScope::day(QUuid::createUuid()),
            LibraryScope::camera(ids.day1, QStringLiteral("A")),
            LibraryScope::card(ids.b001),
            LibraryScope::card(ids.q001),
            LibraryScope::card(QUuid::createUuid()),
        };
        const LibraryScope scope = which < 10 ? scopes.at(which)
                                              : LibraryScope::smart(allSmartFolders().at(which - 9));
        QCOMPARE(names(store->clipRefs(scope)), clips);
        QCOMPARE(store->breadcrumb(scope), path);
    }

    // Today is a calendar day in local time, not the last 24 hours. At 23:58 on 4 March A002 is
    // in, while A001, finished at 18:00 the day before, is out. At 00:05 A002 finished only ten
    // minutes ago and is out as well.
    void verifiedTodayStartsAtLocalMidnight()
    {
        auto store = makeStore();
        const LibraryScope today = LibraryScope::smart(SmartFolder::verifiedToday);
        FakeClock fake(paris(2025, 3, 4, 23, 58));
        setClock(&fake);
        QCOMPARE(names(store->clipRefs(today)), QStringList{"A002C001.mxf"});
        fake.set(paris(2025, 3, 5, 0, 5)); // A002 finished at 23:55 yesterday
        QVERIFY(store->clipRefs(today).isEmpty());
    }

    // With its verified status and 0 copies the twin would qualify by itself. The folder judges a
    // clip by the first card carrying the identifier, here the running one of day 1, and so leaves
    // the twin's clip out.
    void smartFolderUsesTheFirstCardOfAnIdentifier()
    {
        auto store = makeStore();
        // A verified twin of the running card: the running one comes first.
        Project p = store->project();
        CardOffload twin = p.days[0].cards[1];
        twin.status = CardStatus::verified;
        twin.clips = {clip(QStringLiteral("twin.mov"), 0, ClipFlag::none, 0)};
        p.days[1].cards.append(twin);
        store->setProject(p);
        QVERIFY(!names(store->clipRefs(LibraryScope::smart(SmartFolder::underCopies))).contains("twin.mov"));
    }

    // The number is padded to two digits but not cut, so 100 stays J100. The date is the local
    // one: 22:30 UTC on 12 May is 00:30 on 13 May in Paris.
    void dayTitles_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("9") << 9 << paris(2025, 5, 12, 10, 0) << "2025-05-12_J09";
        QTest::newRow("10") << 10 << paris(2025, 5, 12, 10, 0) << "2025-05-12_J10";
        QTest::newRow("100") << 100 << paris(2025, 5, 12, 10, 0) << "2025-05-12_J100";
        QTest::newRow("local date") << 3 << QDateTime(QDate(2025, 5, 12), QTime(22, 30), QTimeZone::utc())
                                    << "2025-05-13_J03";
    }

    void dayTitles()
    {
        QFETCH(int, number);
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        ShootDay d;
        d.number = number;
        d.date = date;
        QCOMPARE(LibraryStore::dayTitle(d), expected);
    }

    // A ClipRef carries its own copy of the clip, so a list fetched before an edit goes on showing
    // the old comment. Callers have to ask the store again after a change.
    void clipReferencesAreSnapshots()
    {
        auto store = makeStore();
        const QList<ClipRef> before = store->clipRefs(LibraryScope::card(ids.a001));
        const QUuid clipID = before.first().id();
        store->updateClip(ids.a001, clipID, [](Clip &c) { c.comment = QStringLiteral("flou"); });
        QVERIFY(before.first().clip.comment.isEmpty());
        QCOMPARE(store->clipRefs(LibraryScope::card(ids.a001)).first().clip.comment, QStringLiteral("flou"));
        QCOMPARE(store->clipRef(clipID)->cardID, ids.a001);
        QCOMPARE(store->clipRef(clipID)->clip.comment, QStringLiteral("flou"));

        const QUuid inOtherProduction = store->library().projects.at(1).days[0].cards[0].clips[0].id;
        // Unlike card(), clipRef() searches the current production only, so a clip of Q is not
        // found while P is current.
        QVERIFY(!store->clipRef(inOtherProduction));
        QCOMPARE(LibraryScope::camera(ids.day1, QStringLiteral("A")), LibraryScope::camera(ids.day1, QStringLiteral("A")));
        QVERIFY(!(LibraryScope::camera(ids.day1, QStringLiteral("A")) == LibraryScope::camera(ids.day1, QStringLiteral("a"))));
        // The kind of scope is part of the comparison, so a day and a card with the same
        // identifier stay different.
        QVERIFY(!(LibraryScope::day(ids.day1) == LibraryScope::card(ids.day1)));
        QCOMPARE(smartFolderFromRawValue(u"topRated"), std::optional(SmartFolder::topRated));
        QCOMPARE(smartFolderFromRawValue(u"TopRated"), std::nullopt);
    }

    void effectiveLook()
    {
        auto store = makeStore();
        Look base;
        base.name = QStringLiteral("Nuit");
        base.lutPath = QStringLiteral("/luts/nuit.cube");
        base.cdl.slope = {1.1, 1.0, 0.9};
        base.primaries.contrast = 1.2;
        Project p = store->project();
        p.looks = {base};
        store->setProject(p);
        Look elsewhere;
        Project q = store->library().projects.at(1);
        q.looks = {elsewhere};
        store->setProject(q);

        Clip plain;
        // A clip with neither a look nor values of its own has no effective look, which differs
        // from having a neutral one.
        QCOMPARE(store->look(plain), std::nullopt);
        plain.lookID = base.id;
        QCOMPARE(store->look(plain), std::optional(base)); // the look itself, identifier included
        plain.lookID = elsewhere.id;
        // The look exists, but in Q. Looks are resolved in the current production only, so the
        // clip counts as having none.
        QCOMPARE(store->look(plain), std::nullopt);

        Clip graded;
        graded.lookID = base.id;
        CDL own;
        own.offset = {0.01, 0.0, -0.01};
        graded.cdl = own;
        const Look a = *store->look(graded);
        const Look b = *store->look(graded);
        // Combining a look with the clip's own values builds a new Look with a new identifier on
        // every call. Identifiers therefore cannot serve to tell whether two results are equal;
        // the contents must be compared.
        QVERIFY(a.id != base.id && a.id != b.id);
        QCOMPARE(a.name, QStringLiteral("Nuit"));
        // The clip's CDL replaces that of the look as a whole, while the name, LUT and primaries
        // still come from the look.
        QCOMPARE(a.cdl, own);
        QCOMPARE(a.lutPath, base.lutPath);
        QCOMPARE(a.primaries, base.primaries);
        QCOMPARE(b.cdl, a.cdl);
        QCOMPARE(b.primaries, a.primaries);

        Clip primariesOnly;
        Primaries warm;
        warm.temp = 10;
        primariesOnly.primaries = warm;
        // With the look out of reach, the clip's primaries alone are enough for a result: it has a
        // fixed name, a default CDL and no LUT.
        primariesOnly.lookID = elsewhere.id; // not of the current production
        const Look c = *store->look(primariesOnly);
        QCOMPARE(c.name, QStringLiteral("CDL du clip"));
        QCOMPARE(c.cdl, CDL{});
        QCOMPARE(c.primaries, warm);
        QCOMPARE(c.lutPath, std::nullopt);
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included here,
// after the class, under a name that follows this file's own.
RAVESK_TEST_MAIN(TestStoreQueries)
#include "tst_store_queries.moc"
