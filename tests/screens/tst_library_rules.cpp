// The library browser's rules without widgets: clip groups, the list's rows,
// sorting and selection, column fitting, the grid's clicks, the outline and
// the clip information header, over a real store.

#include "GuiTestMain.h"
#include "LibraryFixture.h"

#include "ui/VN.h"
#include "app/ViewClips.h"
#include "model/Navigation.h"
#include "model/SmartFolder.h"
#include "screens/library/BrowserPrefs.h"
#include "screens/library/ClipGroup.h"
#include "screens/library/ClipInfo.h"
#include "screens/library/ClipListModel.h"
#include "screens/library/ClipSelection.h"
#include "screens/library/LibraryOutlineModel.h"
#include "screens/library/ListColumns.h"

#include <QAbstractItemModelTester>
#include <QDebug>
#include <QSignalSpy>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

// Drives the library browser's models and rule functions directly and compares the plain values
// they return: group titles, row names, cell texts, colours, id sets and timecodes. Tests that
// need a library build their own LibraryFixture, add days and cards to its store, then pass clip
// refs or the store itself to the code under test, so no slot relies on another having run.
// Table-driven tests come in pairs: the _data slot fills the rows and QtTest runs the slot of the
// same name once per row. Expected texts are the French interface strings, compared whole, so a
// wording change shows up here as well as a rule change.
class TestLibraryRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupsKeepInputOrder_data();
    void groupsKeepInputOrder();
    void groupsOfMissingCards();
    void groupColourAndDetail();
    void headerCountFollowsTheCard();

    void sortingIsNaturalAndStable_data();
    void sortingIsNaturalAndStable();
    void sortingStaysInsideGroups();
    void narrowedListKeepsTheNameOrder();
    void headerIdsAndCells();
    void collapsingInsertsAndRemovesRows();
    void headerSelectsItsGroup();
    void sameRowsOnlyChangeData();

    void fitHidesByPriority_data();
    void fitHidesByPriority();
    void headerChangesKeepAutoHiddenOut();
    void idListsAreSortedAndJoined();

    void gridClicks_data();
    void gridClicks();

    void outlineTree();
    void outlineChooseAndRemove();
    void outlineCountsFollowEdits();
    void cardMenuWithoutDestination();

    void tcRange_data();
    void tcRange();
    void infoTagsAndCopies();
};

// ---- Groups ------------------------------------------------------------------

void TestLibraryRules::groupsKeepInputOrder_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<int>>("sizes");
    // The input runs a2, b1, c1, a1. Cards are met as A001, B001, A002, and the late a1 joins the
    // first group instead of opening a fourth, hence sizes 2, 1, 1.
    QTest::newRow("card") << "card" << QStringList{"A001", "B001", "A002"} << QList<int>{2, 1, 1};
    // A mode text the code does not know still gives usable groups, so a stray stored preference
    // cannot empty the list.
    QTest::newRow("unknown mode groups by card") << "bobine" << QStringList{"A001", "B001", "A002"}
                                                 << QList<int>{2, 1, 1};
    // make() has no flat form. A list without headers is the model's doing, as the sorting tests
    // show with setGroupBy("none").
    QTest::newRow("none groups by card here") << "none" << QStringList{"A001", "B001", "A002"} << QList<int>{2, 1, 1};
    // A001 and B001 share the second day and are met first, so that day leads with 3 clips
    // although its date is the later one.
    QTest::newRow("day") << "day" << QStringList{"2026-03-04_J02", "2026-03-03_J01"} << QList<int>{3, 1};
    // Camera A gathers cards A001 and A002 across two days: 2 + 1 = 3 clips.
    QTest::newRow("camera") << "camera" << QStringList{"Caméra A", "Caméra B"} << QList<int>{3, 1};
}

void TestLibraryRules::groupsKeepInputOrder()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, titles);
    QFETCH(QList<int>, sizes);
    LibraryFixture f;
    const QUuid d1 = f.addDay(1, QDate(2026, 3, 3));
    const QUuid d2 = f.addDay(2, QDate(2026, 3, 4));
    const CardOffload a1 = f.addCard(d2, "A001", "A", {f.clip("a1"), f.clip("a2")});
    const CardOffload b1 = f.addCard(d2, "B001", "B", {f.clip("b1")});
    const CardOffload a2 = f.addCard(d1, "A002", "A", {f.clip("c1")});
    // Input order interleaves the cards: groups appear in first-seen order,
    // clips in input order.
    const QList<ClipRef> refs{{a1.id, a1.clips[1]}, {b1.id, b1.clips[0]}, {a2.id, a2.clips[0]}, {a1.id, a1.clips[0]}};
    // make() works from the refs it is given and uses the store to look up each card's title, day
    // and camera, so one list can be grouped in any mode.
    const QList<ClipGroup> groups = ClipGroup::make(refs, mode, *f.store);
    QStringList gotTitles;
    QList<int> gotSizes;
    for (const ClipGroup &g : groups) {
        gotTitles.append(g.title);
        gotSizes.append(int(g.refs.size()));
    }
    QCOMPARE(gotTitles, titles);
    QCOMPARE(gotSizes, sizes);
    // The input names a1.clips[1] before a1.clips[0]. Sorting inside the group would put "a1"
    // here.
    QCOMPARE(groups.first().refs.first().clip.fileName, QStringLiteral("a2"));
    // Card and day groups take a UUID as id, written in capitals without braces: 32 hex digits and
    // 4 hyphens make 36 characters. Ids are kept in QSet<QString>, where case counts, so one
    // spelling has to hold throughout. Camera groups use other keys and are left out.
    if (mode == QLatin1String("card") || mode == QLatin1String("day")) {
        QVERIFY(!QUuid::fromString(groups.first().id).isNull());
        QCOMPARE(groups.first().id, groups.first().id.toUpper());
        QCOMPARE(groups.first().id.size(), 36);
    }
    QVERIFY(ClipGroup::make({}, mode, *f.store).isEmpty());
}

void TestLibraryRules::groupsOfMissingCards()
{
    LibraryFixture f;
    // These ids are never added to the store, so each lookup of a card fails while the refs still
    // carry their clips.
    const QUuid gone1 = QUuid::createUuid(), gone2 = QUuid::createUuid();
    const QList<ClipRef> refs{{gone1, f.clip("x1")}, {gone2, f.clip("x2")}};

    // The card id alone is enough to keep the two clips apart. Only what must be read from the
    // card is lost: the title falls back to a general word and the detail stays empty.
    const QList<ClipGroup> byCard = ClipGroup::make(refs, "card", *f.store);
    QCOMPARE(byCard.size(), 2);
    QCOMPARE(byCard[0].id, gone1.toString(QUuid::WithoutBraces).toUpper());
    QCOMPARE(byCard[0].title, QStringLiteral("Carte"));
    QCOMPARE(byCard[0].detail, QString());

    // Camera and day are known only through the card. With neither card found, both clips meet
    // under the shared key "?" and make one group instead of two.
    const QList<ClipGroup> byCamera = ClipGroup::make(refs, "camera", *f.store);
    QCOMPARE(byCamera.size(), 1);
    QCOMPARE(byCamera[0].id, QStringLiteral("?"));
    QCOMPARE(byCamera[0].title, QStringLiteral("Caméra ?"));
    QCOMPARE(byCamera[0].detail, QString());

    // The day group still writes a detail, and it counts 0 cards although its clips name two card
    // ids, since neither is in the store.
    const QList<ClipGroup> byDay = ClipGroup::make(refs, "day", *f.store);
    QCOMPARE(byDay.size(), 1);
    QCOMPARE(byDay[0].id, QStringLiteral("?"));
    QCOMPARE(byDay[0].title, QStringLiteral("Sans jour"));
    QCOMPARE(byDay[0].detail, QStringLiteral("0 carte(s)"));

    // Camera and "?" keys are no UUIDs: their header ids take the hashed
    // form, the same for the whole run.
    const QUuid header = ClipListModel::groupID(QStringLiteral("?"));
    // The first 24 characters are fixed, which leaves the last 12 hex digits to tell one key from
    // another.
    QVERIFY(header.toString(QUuid::WithoutBraces).startsWith(QStringLiteral("00000000-0000-4000-8000-")));
    // Asking twice must give the same id, or a header row would change identity between two
    // layouts.
    QCOMPARE(ClipListModel::groupID(QStringLiteral("?")), header);
    QVERIFY(ClipListModel::groupID(QStringLiteral("A")) != header);
    const QUuid card = QUuid::createUuid();
    // A key that already is a UUID comes back as that UUID and is not hashed, so a card's header
    // row carries the card's own id.
    QCOMPARE(ClipListModel::groupID(card.toString(QUuid::WithoutBraces).toUpper()), card);
}

void TestLibraryRules::groupColourAndDetail()
{
    LibraryFixture f;
    const QUuid d = f.addDay(3, QDate(2025, 3, 14));
    const CardOffload good = f.addCard(d, "A003", "A", {f.clip("g1"), f.clip("g2")});
    // s2 is made with one verified copy and the card with a single destination and a failed
    // status, so both reasons for a warning colour are present at once.
    const CardOffload short1 = f.addCard(d, "B003", "B", {f.clip("s1"), f.clip("s2", 1.0, 1)}, 1, CardStatus::failed);
    const QList<ClipGroup> groups = ClipGroup::make(f.store->clipRefs(LibraryScope::all()), "card", *f.store);
    QCOMPARE(groups.size(), 2);
    // Four parts joined by " · ": volume name, day folder, copies and status.
    // headerCountFollowsTheCard picks the third by position, so their order matters there too.
    QCOMPARE(groups[0].detail, QStringLiteral("A003_SSD · 2025-03-14_J03 · 2 copie(s) · Vérifiée"));
    // Lime needs a card in good standing and each clip at the required number of copies.
    QCOMPARE(groups[0].color, VN::lime);
    QCOMPARE(groups[1].detail, QStringLiteral("B003_SSD · 2025-03-14_J03 · 1 copie(s) · Échec"));
    // A card whose copy failed says so before its clips' copies do.
    QCOMPARE(groups[1].color, VN::coral);

    // Under the required copies, a verified card's header turns amber.
    f.store->updateCard(good.id, [](CardOffload &c) { c.clips[1].verifiedCopies = 1; });
    // One clip at 1 copy out of the 2 required is enough to turn the whole header, even though the
    // card's status still says verified.
    QCOMPARE(ClipGroup::make(f.store->clipRefs(LibraryScope::all()), "card", *f.store)[0].color, VN::amber);
    // Puts the clip back at 2 so that the steps below start from a card that is covered again.
    f.store->updateCard(good.id, [](CardOffload &c) { c.clips[1].verifiedCopies = 2; });

    // No production requires fewer than one copy; the failed card stays marked.
    Project p = f.store->project();
    // The store, not the caller, holds the lower bound: the local p keeps 0 while the project read
    // back has 1.
    p.requiredCopies = 0;
    f.store->setProject(p);
    QCOMPARE(f.store->project().requiredCopies, 1);
    const QList<ClipGroup> none = ClipGroup::make(f.store->clipRefs(LibraryScope::all()), "card", *f.store);
    // With one copy required, B003's clips are no longer short, so the coral can come only from
    // the failed status.
    QCOMPARE(none[1].color, VN::coral);
    const QList<ClipGroup> days = ClipGroup::make(f.store->clipRefs(LibraryScope::all()), "day", *f.store);
    QCOMPARE(days[0].detail, QStringLiteral("2 carte(s)"));
    const QList<ClipGroup> cams = ClipGroup::make(f.store->clipRefs(LibraryScope::all()), "camera", *f.store);
    QCOMPARE(cams[0].detail, QStringLiteral("ARRI"));

    // A copy stopped on a full disk wrote both folders and proved nothing on
    // the second: the header counts the copies the card has, as its report
    // does, not the folders written.
    f.addCard(d, "C003", "C", {f.clip("h1", 1.0, 1), f.clip("h2", 1.0, 0)}, 2, CardStatus::incomplete);
    // h1 has one verified copy and h2 none. One clip without a copy brings the card's count to 0,
    // whatever the other has and although two destinations were given.
    const QList<ClipGroup> withStopped = ClipGroup::make(f.store->clipRefs(LibraryScope::all()), "card", *f.store);
    QCOMPARE(withStopped.size(), 3);
    QCOMPARE(withStopped[2].detail, QStringLiteral("C003_SSD · 2025-03-14_J03 · 0 copie(s) · À revoir"));
    Q_UNUSED(good);
    Q_UNUSED(short1);
}

void TestLibraryRules::headerCountFollowsTheCard()
{
    // The counts kept between groupings: a card whose proofs change is
    // counted again, one that does not keeps its count, and a scope that
    // leaves a card out and shows it again finds it as it is now.
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2025, 3, 14));
    const CardOffload a = f.addCard(d, "A001", "A", {f.clip("a1"), f.clip("a2")});
    const CardOffload b = f.addCard(d, "B001", "B", {f.clip("b1")});
    // Declared outside the lambda and captured by reference, so the same counts serve each
    // grouping below. A fresh object per call would count from scratch and the test would pass
    // without trying what is kept.
    CardCopyCounts counts;
    const auto details = [&](const LibraryScope &scope) {
        QStringList out;
        // Splits the detail on " · " and keeps field 2, counted from 0. For "A001_SSD ·
        // 2025-03-14_J01 · 2 copie(s) · Vérifiée" that is "2 copie(s)".
        for (const ClipGroupIndex &g : ClipGroupIndex::make(ClipRows::of(*f.store, scope), "card", *f.store, &counts))
            out.append(g.detail.section(QStringLiteral(" · "), 2, 2));
        return out;
    };
    QCOMPARE(details(LibraryScope::all()), (QStringList{"2 copie(s)", "2 copie(s)"}));

    // A re-verification finds the second copy of a2 different.
    f.store->updateCard(a.id, [](CardOffload &c) {
        // files[1] belongs to a2. The new proof for its second destination carries a hash other
        // than the file's own, so that destination no longer counts as a copy.
        c.files[1].prove({1, ProofHow::readBack, ProofWhy::none, QStringLiteral("ffff"), std::nullopt});
    });
    // A001 drops from 2 to 1 because of one file, and B001, untouched, stays at 2.
    QCOMPARE(details(LibraryScope::all()), (QStringList{"1 copie(s)", "2 copie(s)"}));

    // Only B001 shown, then A001 changes out of sight and both come back.
    QCOMPARE(details(LibraryScope::card(b.id)), QStringList{"2 copie(s)"});
    // The proof now carries the file's own hash, which makes the copy good again. No grouping
    // takes in A001 between this change and the next full one, so a count kept from before would
    // still read 1.
    f.store->updateCard(a.id, [](CardOffload &c) {
        c.files[1].prove({1, ProofHow::readBack, ProofWhy::none, c.files[1].hash, std::nullopt});
    });
    QCOMPARE(details(LibraryScope::all()), (QStringList{"2 copie(s)", "2 copie(s)"}));
}

// ---- The list's rows -----------------------------------------------------------

namespace {

// Turns the model's rows into one flat list for comparison. Header rows get a "#" in front so that
// a header cannot pass for a clip of the same name. Collapsed clips are not rows and so do not
// appear.
QStringList names(const ClipListModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.append(model.isHeader(r) ? QStringLiteral("#") + model.data(model.index(r, 0)).toString()
                                     : model.ref(r)->clip->fileName);
    return out;
}

} // namespace

void TestLibraryRules::sortingIsNaturalAndStable_data()
{
    QTest::addColumn<QStringList>("files");
    // Read by the same index as files, so a row needs at least as many durations as file names;
    // spare ones are ignored.
    QTest::addColumn<QList<double>>("durations"); // -1: none
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");

    const QList<double> none{1, 1, 1, 1};
    // Column -1 means sort() is never called, which makes the order value meaningless in this row.
    QTest::newRow("library order without a sort")
        << QStringList{"c", "a", "b", "d"} << none << -1 << 0 << QStringList{"c", "a", "b", "d"};
    // As plain text "clip10" and "clip100" would come before "clip9". Runs of digits compare as
    // numbers: 1, 9, 10, 100.
    QTest::newRow("digits by value") << QStringList{"clip10", "clip9", "clip1", "clip100"} << none
                                     << int(ListColumns::clip) << int(Qt::AscendingOrder)
                                     << QStringList{"clip1", "clip9", "clip10", "clip100"};
    // clip2, Clip2 and CLIP2 are equal once case is ignored, so they stay in the order the card
    // lists them, behind clip1.
    QTest::newRow("case ignored, then library order")
        << QStringList{"clip2", "Clip2", "clip1", "CLIP2"} << none << int(ListColumns::clip) << int(Qt::AscendingOrder)
        << QStringList{"clip1", "clip2", "Clip2", "CLIP2"};
    // Descending is not the ascending list read backwards: that would give c, B, b, a. Equal names
    // keep library order in both directions.
    QTest::newRow("descending keeps ties in library order")
        << QStringList{"b", "B", "a", "c"} << none << int(ListColumns::clip) << int(Qt::DescendingOrder)
        << QStringList{"c", "b", "B", "a"};
    // The accent counts only after the base letter, so "été" sorts as "ete", between "eta" and
    // "etz". By code point é comes after z and would end the list.
    QTest::newRow("French accents") << QStringList{"été", "etz", "eta"} << none << int(ListColumns::clip)
                                    << int(Qt::AscendingOrder) << QStringList{"eta", "été", "etz"};
    // An unknown duration is a value of its own and must not be merged with 0: none, then 0, 5 and
    // 60.
    QTest::newRow("missing duration before zero")
        << QStringList{"z", "none", "long", "zero"} << QList<double>{5, -1, 60, 0} << int(ListColumns::duration)
        << int(Qt::AscendingOrder) << QStringList{"none", "zero", "z", "long"};
}

void TestLibraryRules::sortingIsNaturalAndStable()
{
    QFETCH(QStringList, files);
    QFETCH(QList<double>, durations);
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2026, 3, 3));
    QList<Clip> clips;
    // A negative entry becomes an empty optional, since a QList<double> column has no other way to
    // say "no duration".
    for (int i = 0; i < files.size(); ++i)
        clips.append(f.clip(files[i], durations[i] < 0 ? std::nullopt : std::optional<double>(durations[i])));
    f.addCard(d, "A001", "A", clips);

    ClipListModel model(*f.store);
    // Listens to the model's signals and reports a QtTest failure when an index, row count or
    // begin/end pair breaks the item model rules. It has to be attached before the changes it
    // should watch.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Drops the header rows, so names() returns clip names alone and the order can be compared
    // directly.
    model.setGroupBy("none");
    model.setRefs(f.store->clipRefs(LibraryScope::all()));
    if (column >= 0)
        model.sort(column, Qt::SortOrder(order));
    QCOMPARE(names(model), expected);
}

void TestLibraryRules::sortingStaysInsideGroups()
{
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2026, 3, 3));
    // B001 goes in first on purpose: groups follow library order, and neither their titles nor any
    // sort below may move A001 ahead.
    f.addCard(d, "B001", "B", {f.clip("b2", 3), f.clip("b1", 9)});
    f.addCard(d, "A001", "A", {f.clip("a2", 5), f.clip("a1", 1)});
    ClipListModel model(*f.store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRefs(f.store->clipRefs(LibraryScope::all()));
    QCOMPARE(names(model), (QStringList{"#B001", "b2", "b1", "#A001", "a2", "a1"}));
    // Only clips inside a group trade places; the headers stay where they were.
    model.sort(ListColumns::clip, Qt::AscendingOrder);
    QCOMPARE(names(model), (QStringList{"#B001", "b1", "b2", "#A001", "a1", "a2"}));
    // A second click: duration leads, name breaks ties.
    model.sort(ListColumns::duration, Qt::DescendingOrder);
    // The earlier name key is kept behind the new one, which makes two. By duration, 9 before 3
    // puts b1 first and 5 before 1 puts a2 ahead of a1, against the name order.
    QCOMPARE(model.sortOrder().size(), 2);
    QCOMPARE(names(model), (QStringList{"#B001", "b1", "b2", "#A001", "a2", "a1"}));
}

void TestLibraryRules::narrowedListKeepsTheNameOrder()
{
    // A longer search hands the model part of its list, in order: the name
    // order carries over without ranking again, and must stay right, also
    // when a kept clip was renamed in between.
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2026, 3, 3));
    f.addCard(d, "A001", "A",
              {f.clip("clip10"), f.clip("Clip2"), f.clip("clip1"), f.clip("clip9"), f.clip("clip2"), f.clip("b")});
    ClipListModel model(*f.store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setGroupBy("none");
    const QList<ClipRef> all = f.store->clipRefs(LibraryScope::all());
    model.setRefs(all);
    model.sort(ListColumns::clip, Qt::AscendingOrder);
    // Clip2 and clip2 are equal by name. Clip2 is earlier on the card (position 1 against 4), so
    // it leads.
    QCOMPARE(names(model), (QStringList{"b", "clip1", "Clip2", "clip2", "clip9", "clip10"}));

    // Positions 0, 1, 3 and 4 still rise, which is what makes this a narrowing of the previous
    // list and lets the earlier name order be used again.
    const QList<ClipRef> part{all[0], all[1], all[3], all[4]};
    model.setRefs(part);
    QCOMPARE(names(model), (QStringList{"Clip2", "clip2", "clip9", "clip10"}));

    QList<ClipRef> renamed = part;
    // Only the ref is renamed: the clip keeps its id, and the store is not touched. Matching by id
    // alone would leave it in clip10's old place at the end instead of moving it to the front.
    renamed[0].clip.fileName = QStringLiteral("clip0");
    model.setRefs(renamed);
    QCOMPARE(names(model), (QStringList{"clip0", "Clip2", "clip2", "clip9"}));

    // Clips in another order than before are ranked again.
    model.setRefs({all[4], all[1], all[5]});
    // This list is no part of the previous one: clip2 now precedes Clip2, and "b" was not in it at
    // all. The tie therefore falls the other way from before.
    QCOMPARE(names(model), (QStringList{"b", "clip2", "Clip2"}));
}

void TestLibraryRules::headerIdsAndCells()
{
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2026, 3, 3));
    // The two clips differ in each value the header has to sum up: codec, start time, duration,
    // size and copies.
    Clip a = f.clip("a", 10, 1);
    a.codec = QStringLiteral("ProRes");
    a.timecode = QStringLiteral("10:00:00:00");
    a.fps = 25;
    a.size = 2'000'000;
    Clip b = f.clip("b", std::nullopt, 2);
    b.codec = QStringLiteral("H.264");
    b.timecode = QStringLiteral("09:00:00:00");
    b.fps = 25;
    b.size = 3'000'000;
    f.addCard(d, "A001", "A", {a, b});
    f.addCard(d, "A002", "A", {f.clip("single.mov", std::nullopt)});
    ClipListModel model(*f.store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRefs(f.store->clipRefs(LibraryScope::all()));
    // Rows from here on: 0 is A001's header, 1 and 2 its clips, 3 is A002's header and 4 its
    // single clip.
    QVERIFY(model.isHeader(0));
    auto cell = [&](int row, int c, int role = Qt::DisplayRole) { return model.data(model.index(row, c), role); };
    // A header names a codec only when its clips agree. ProRes beside H.264 gives the word for
    // mixed.
    QCOMPARE(cell(0, ListColumns::codec).toString(), QStringLiteral("mixte"));
    // The earliest start wins, not the first clip's: b begins at 09:00:00:00, an hour before a.
    QCOMPARE(cell(0, ListColumns::tc).toString(), QStringLiteral("09:00:00:00"));
    // Durations are added and a missing one is skipped, so 10 s plus nothing reads as ten seconds.
    QCOMPARE(cell(0, ListColumns::duration).toString(), QStringLiteral("00:00:10:00"));
    // The weakest clip decides: 1 and 2 verified copies give 1, set against the 2 required.
    QCOMPARE(cell(0, ListColumns::copies).toString(), QStringLiteral("1/2"));
    QCOMPARE(cell(0, ListColumns::copies, Qt::ForegroundRole).value<QColor>(), VN::amber);
    // 2,000,000 + 3,000,000 bytes make 5 Mo, so a Mo is a million bytes and not 1,048,576.
    QCOMPARE(cell(0, ListColumns::size).toString(), QStringLiteral("5 Mo"));
    QCOMPARE(cell(0, 0, ClipListModel::CountRole).toString(), QStringLiteral("2 clips"));
    QCOMPARE(cell(1, ListColumns::copies).toString(), QStringLiteral("1/2"));
    QCOMPARE(cell(1, ListColumns::copies, Qt::ForegroundRole).value<QColor>(), VN::amber);
    // b has both copies and stays lime, although its header is amber because of a.
    QCOMPARE(cell(2, ListColumns::copies, Qt::ForegroundRole).value<QColor>(), VN::lime);
    QCOMPARE(cell(3, 0, ClipListModel::CountRole).toString(), QStringLiteral("1 clip"));
    QCOMPARE(cell(3, ListColumns::duration).toString(), QString()); // no clip has a duration
    QCOMPARE(cell(4, ListColumns::codec).toString(), QStringLiteral("…")); // .mov without codec plays
    QCOMPARE(cell(4, ListColumns::image).toString(), QStringLiteral("—"));
    // The first group is a card, so its id is UUID text and parses back to the row's id.
    QCOMPARE(model.rowId(0), QUuid::fromString(model.groups().first().id));
}

void TestLibraryRules::collapsingInsertsAndRemovesRows()
{
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2026, 3, 3));
    f.addCard(d, "A001", "A", {f.clip("a1"), f.clip("a2")});
    f.addCard(d, "A002", "A", {f.clip("b1")});
    ClipListModel model(*f.store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRefs(f.store->clipRefs(LibraryScope::all()));
    // Taken while both groups are open, so the same ids can be used in each step that follows.
    const QString first = model.groups()[0].id, second = model.groups()[1].id;
    // The set passed in replaces the one before. The next call, which names only the second group,
    // therefore also opens the first.
    model.setCollapsed({first});
    QCOMPARE(names(model), (QStringList{"#A001", "#A002", "b1"}));
    model.setCollapsed({second});
    QCOMPARE(names(model), (QStringList{"#A001", "a1", "a2", "#A002"}));
    model.setCollapsed({});
    // Two headers and three clips: all rows are back.
    QCOMPARE(model.rowCount(), 5);
    // Gives the ids whether or not their groups are open, which is what collapsing everything at
    // once needs.
    QCOMPARE(model.allGroupIDs(), (QSet<QString>{first, second}));

    // The stored text: sorted, comma-joined; expanding removes.
    BrowserPrefs::setCollapsed(f.prefs, QStringLiteral("A002"), true);
    BrowserPrefs::setCollapsed(f.prefs, QStringLiteral("A001"), true);
    // A002 was collapsed first, yet the text starts with A001. Sorting makes the stored value
    // depend on the set alone, not on the order of clicks.
    QCOMPARE(f.prefs.value(BrowserPrefs::collapsedKey).toString(), QStringLiteral("A001,A002"));
    BrowserPrefs::setCollapsed(f.prefs, QStringLiteral("A001"), false);
    QCOMPARE(f.prefs.value(BrowserPrefs::collapsedKey).toString(), QStringLiteral("A002"));
    BrowserPrefs::setCollapsed(f.prefs, QStringLiteral("A002"), false);
    QCOMPARE(f.prefs.value(BrowserPrefs::collapsedKey).toString(), QString());
}

void TestLibraryRules::headerSelectsItsGroup()
{
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2026, 3, 3));
    const CardOffload a = f.addCard(d, "A001", "A", {f.clip("a1"), f.clip("a2")});
    const CardOffload b = f.addCard(d, "A002", "A", {f.clip("b1")});
    ClipListModel model(*f.store);
    model.setRefs(f.store->clipRefs(LibraryScope::all()));
    // With the group closed its clips have no rows, so selecting the header has to take them from
    // the group and not from the visible rows.
    model.setCollapsed({model.groups()[0].id});
    // Rows: #A001 (collapsed), #A002, b1.
    QCOMPARE(model.selectionFor({0}, {}), (IdSet{a.clips[0].id, a.clips[1].id}));
    // The header at row 0 stands for both of its clips and row 2 adds its own.
    QCOMPARE(model.selectionFor({0, 2}, {}), (IdSet{a.clips[0].id, a.clips[1].id, b.clips[0].id}));
    // Clips already selected keep their place at the front.
    const IdSet kept = model.selectionFor({0, 2}, IdSet{b.clips[0].id});
    // IdSet keeps insertion order. By row order b1 would be last, but it was selected before and
    // so stays first.
    QCOMPARE(kept.values().first(), b.clips[0].id);
    // b1 is both in the earlier selection and in row 2, and still counts once.
    QCOMPARE(kept.size(), 3);
}

void TestLibraryRules::sameRowsOnlyChangeData()
{
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2026, 3, 3));
    const CardOffload a = f.addCard(d, "A001", "A", {f.clip("a1"), f.clip("a2")});
    ClipListModel model(*f.store);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setRefs(f.store->clipRefs(LibraryScope::all()));
    // The spies start after the first setRefs(), so the initial layout is not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // The edit changes a clip's rating but no id and no order, so the refs passed next describe
    // the same rows.
    f.store->updateClip(a.id, a.clips[1].id, [](Clip &c) { c.rating = 4; });
    model.setRefs(f.store->clipRefs(LibraryScope::all()));
    // A reset would make an attached view drop its selection and current item for a change of one
    // cell.
    QCOMPARE(resets.size(), 0);
    QCOMPARE(changes.size(), 1);
    // Row 2 is a2, behind the header and a1. A rating of 4 shows as four stars.
    QCOMPARE(model.data(model.index(2, ListColumns::rating)).toString(), QStringLiteral("★★★★"));
    // Sorted by rating the rows move: laid out again.
    model.sort(ListColumns::rating, Qt::DescendingOrder);
    // Here the layout really changes, and the model announces it as one reset: a2 with 4 stars
    // passes a1.
    QCOMPARE(resets.size(), 1);
    QCOMPARE(names(model), (QStringList{"#A001", "a2", "a1"}));
}

// ---- Columns -------------------------------------------------------------------

void TestLibraryRules::fitHidesByPriority_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<QString>("userHidden");
    QTest::addColumn<QStringList>("shown");
    // In the order ListColumns::all() gives them, which the test loop relies on.
    const QStringList all{"clip", "duration", "tc", "codec", "image", "fps", "size", "copies", "rating", "checksum"};
    QTest::newRow("1226 all") << 1226.0 << "" << all;
    // 26 less than the full width costs the checksum column and nothing else.
    QTest::newRow("1200 before measuring")
        << 1200.0 << "" << QStringList{"clip", "duration", "tc", "codec", "image", "fps", "size", "copies", "rating"};
    QTest::newRow("700") << 700.0 << "" << QStringList{"clip", "duration", "size", "copies", "rating"};
    // fps shows while tc, codec and image do not. A column too wide for the room left does not end
    // the fitting; a narrower one can still take the space.
    QTest::newRow("760 a narrow one still fits")
        << 760.0 << "" << QStringList{"clip", "duration", "fps", "size", "copies", "rating"};
    // duration is too wide beside clip at this width, but fps still fits.
    QTest::newRow("400") << 400.0 << "" << QStringList{"clip", "fps"};
    QTest::newRow("300") << 300.0 << "" << QStringList{"clip"};
    // The width copies would have used goes to fps, which the plain 700 row has to hide.
    QTest::newRow("700 copies user-hidden")
        << 700.0 << "copies" << QStringList{"clip", "duration", "fps", "size", "rating"};
    // Compare with the plain 400 row, which keeps only clip and fps. Naming clip as hidden takes
    // its width out of the sum, so four other columns fit, yet clip itself is still shown. The
    // unknown id has no effect.
    QTest::newRow("clip user-hidden still shows, not counted")
        << 400.0 << "clip,nonsense" << QStringList{"clip", "duration", "size", "copies", "rating"};
}

void TestLibraryRules::fitHidesByPriority()
{
    QFETCH(double, width);
    QFETCH(QString, userHidden);
    QFETCH(QStringList, shown);
    const QSet<QString> user = BrowserPrefs::splitIds(userHidden);
    // The user's set goes in as well, because columns already hidden by choice need no room.
    const QSet<QString> autoHidden = ListColumns::autoHidden(width, user);
    QStringList got;
    // Collects ids in column order, so the comparison covers the order as well as the choice.
    for (const ListColumns::Info &i : ListColumns::all())
        if (ListColumns::shows(i.column, user, autoHidden))
            got.append(i.id);
    QCOMPARE(got, shown);
    // The two sets must not overlap. A column in both would blur the line between a choice to
    // remember and a passing lack of width, which headerChangesKeepAutoHiddenOut relies on.
    for (const QString &id : autoHidden)
        QVERIFY(!user.contains(id));
}

// userHiddenAfterHeader() takes the stored choice, the ids the width rule hid and the ids the
// header now hides, and returns the new choice to store.
void TestLibraryRules::headerChangesKeepAutoHiddenOut()
{
    using namespace ListColumns;
    // Hiding TC then codec from the header.
    QSet<QString> user;
    // The last argument is the header's full list of hidden columns, not just the latest change,
    // so the second call names "tc" again.
    user = userHiddenAfterHeader(user, {}, {"tc"});
    user = userHiddenAfterHeader(user, {}, {"tc", "codec"});
    QCOMPARE(BrowserPrefs::joinIds(user), QStringLiteral("codec,tc"));
    // A column the width rule hid is no user choice.
    QCOMPARE(BrowserPrefs::joinIds(userHiddenAfterHeader({}, {"checksum"}, {"checksum"})), QString());
    // Showing it again removes it; unknown ids and clip stay.
    QCOMPARE(BrowserPrefs::joinIds(userHiddenAfterHeader({"codec", "zzz", "clip"}, {}, {})), QStringLiteral("clip,zzz"));
}

void TestLibraryRules::idListsAreSortedAndJoined()
{
    // Sorted by character code, not by language: capital B comes before a, and É after all the
    // plain letters.
    QCOMPARE(BrowserPrefs::joinIds({"b", "B", "a", "É"}), QStringLiteral("B,a,b,É"));
    // Splitting at the commas gives five pieces, three of them empty. Those are dropped, so an
    // empty stored text does not turn into a set holding an empty id.
    QCOMPARE(BrowserPrefs::splitIds(",a,,b,"), (QSet<QString>{"a", "b"}));
    LibraryFixture f;
    // Nothing has been stored yet, so these are the defaults.
    QCOMPARE(BrowserPrefs::groupBy(f.prefs), QStringLiteral("card"));
    QCOMPARE(BrowserPrefs::thumbSize(f.prefs), 176.0);
}

// ---- Grid clicks ---------------------------------------------------------------

void TestLibraryRules::gridClicks_data()
{
    QTest::addColumn<QList<int>>("selected"); // positions in refs; 9 names a clip not in the view
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("modifier");
    QTest::addColumn<QList<int>>("expected");
    using M = ClipSelection::Modifier;
    QTest::newRow("plain") << QList<int>{0, 1} << 3 << int(M::none) << QList<int>{3};
    QTest::newRow("command adds") << QList<int>{1} << 3 << int(M::command) << QList<int>{1, 3};
    // Command on the only selected clip leaves an empty selection; nothing is put in its place.
    QTest::newRow("command removes the only one") << QList<int>{2} << 2 << int(M::command) << QList<int>{};
    // With nothing selected there is no start for a range, so shift acts like a plain click.
    QTest::newRow("shift without anchor") << QList<int>{} << 2 << int(M::shift) << QList<int>{2};
    // The selected clip is the anchor, and both ends belong to the range.
    QTest::newRow("shift forward") << QList<int>{1} << 3 << int(M::shift) << QList<int>{1, 2, 3};
    // The result runs from the anchor towards the click. The anchor stays first, not the topmost
    // clip.
    QTest::newRow("shift backward") << QList<int>{3} << 0 << int(M::shift) << QList<int>{3, 2, 1, 0};
    // The anchor is not among the refs, so there is no position to count from. The clicked clip
    // alone remains and the absent one is dropped.
    QTest::newRow("shift from a clip gone from the view") << QList<int>{9} << 2 << int(M::shift) << QList<int>{2};
}

void TestLibraryRules::gridClicks()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, clicked);
    QFETCH(int, modifier);
    QFETCH(QList<int>, expected);
    QList<ClipRef> refs;
    // The rule needs only the refs and their order, so random card ids will do and no store is
    // built.
    for (int i = 0; i < 4; ++i)
        refs.append({QUuid::createUuid(), LibraryFixture::clip(QString::number(i))});
    const QUuid outside = QUuid::createUuid();
    // Maps 9 to an id that no ref has, and the other positions to the clip there.
    auto id = [&](int i) { return i == 9 ? outside : refs[i].clip.id; };
    IdSet before;
    for (int i : selected)
        before.insert(id(i));
    const IdSet after = ClipSelection::afterClick(before, refs, id(clicked), ClipSelection::Modifier(modifier));
    QList<QUuid> want;
    for (int i : expected)
        want.append(id(i));
    // values() returns insertion order, so 3, 2, 1, 0 and 0, 1, 2, 3 count as different results
    // here.
    QCOMPARE(after.values(), want);
}

// ---- Outline ------------------------------------------------------------------

void TestLibraryRules::outlineTree()
{
    LibraryFixture f;
    const QUuid d1 = f.addDay(1, QDate(2026, 3, 3));
    const QUuid d2 = f.addDay(2, QDate(2026, 3, 4));
    // B001 is added before the A cards, so that camera order and order of arrival can be told
    // apart below.
    f.addCard(d2, "B001", "B", {f.clip("b1")});
    f.addCard(d2, "A001", "A", {f.clip("a1"), f.clip("a2", 1, 0)}, 2, CardStatus::failed);
    f.addCard(d2, "", "A", {f.clip("a3")});
    f.addCard(d1, "A000", "", {f.clip("z")}, 0, CardStatus::cancelled);
    LibraryOutlineModel model(*f.store, f.nav);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    const QModelIndex root = model.index(0, 0);
    QCOMPARE(root.data().toString(), QStringLiteral("Bibliothèque"));
    // All clips count, those on the failed and the cancelled card included: 1 + 2 + 1 + 1 = 5.
    QCOMPARE(root.data(LibraryOutlineModel::CountRole).toString(), QStringLiteral("5"));
    // The day added last first.
    QCOMPARE(model.index(0, 0, root).data().toString(), QStringLiteral("2026-03-04_J02"));
    const QModelIndex day2 = model.index(0, 0, root);
    QCOMPARE(day2.data(LibraryOutlineModel::CountRole).toString(), QStringLiteral("4"));
    // Three cards but two cameras: A001 and the card without a roll share camera A.
    QCOMPARE(model.rowCount(day2), 2);
    // Camera A comes first although B's card was added before it.
    const QModelIndex camA = model.index(0, 0, day2);
    QCOMPARE(camA.data().toString(), QStringLiteral("Caméra A"));
    QCOMPARE(camA.data(LibraryOutlineModel::CountRole).toString(), QStringLiteral("3"));
    QCOMPARE(camA.data(LibraryOutlineModel::IconColorRole).value<QColor>(), VN::amber);
    QCOMPARE(model.index(1, 0, day2).data(LibraryOutlineModel::IconColorRole).value<QColor>(), VN::sky);
    const QModelIndex failed = model.index(0, 0, camA);
    QCOMPARE(failed.data().toString(), QStringLiteral("A001"));
    QCOMPARE(failed.data(LibraryOutlineModel::IconColorRole).value<QColor>(), VN::coral);
    QCOMPARE(failed.data(LibraryOutlineModel::CountColorRole).value<QColor>(), VN::coral);
    QCOMPARE(model.index(1, 0, camA).data().toString(), QStringLiteral("_SSD")); // empty roll: volume name
    const QModelIndex day1 = model.index(1, 0, root);
    QCOMPARE(model.index(0, 0, day1).data().toString(), QStringLiteral("Caméra ")); // empty camera name

    const QModelIndex smart = model.index(1, 0);
    QCOMPARE(smart.data().toString(), QStringLiteral("Dossiers intelligents"));
    QCOMPARE(smart.data(LibraryOutlineModel::CountRole).toString(), QString());
    QCOMPARE(model.rowCount(smart), 6);
    const QModelIndex under = model.index(1, 0, smart);
    QCOMPARE(under.data().toString(), QStringLiteral("Copies insuffisantes"));
    // a2, made with no verified copy, is the one clip counted as short.
    QCOMPARE(under.data(LibraryOutlineModel::CountRole).toString(), QStringLiteral("1"));
    QCOMPARE(under.data(LibraryOutlineModel::CountColorRole).value<QColor>(), VN::amber);
    QCOMPARE(model.index(0, 0, smart).data(LibraryOutlineModel::CountColorRole).value<QColor>(), VN::text3);

    // A clip change recounts without laying the tree out again.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // The row hands out the card's id, and the store returns a copy of the card. It is needed only
    // for its ids, so its age does not matter afterwards.
    const CardOffload a001 = *f.store->card(failed.data(LibraryOutlineModel::CardRole).toUuid());
    f.store->updateClip(a001.id, a001.clips[1].id, [](Clip &c) { c.verifiedCopies = 2; });
    // The recount may wait for the event loop, hence the retries. The index is fetched anew on
    // each try and not kept from before the change.
    QTRY_COMPARE(model.index(1, 0, model.index(1, 0)).data(LibraryOutlineModel::CountRole).toString(),
                 QStringLiteral("0"));
    // A reset would close the branches opened in a tree view each time a clip is edited.
    QCOMPARE(resets.size(), 0);
    QCOMPARE(LibraryOutlineModel::jobsLabel(0), QStringLiteral("Tâches"));
    // The dot appears as soon as a job is counted; the number itself is not written.
    QCOMPARE(LibraryOutlineModel::jobsLabel(1), QStringLiteral("Tâches ●"));
}

void TestLibraryRules::outlineChooseAndRemove()
{
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2026, 3, 3));
    const CardOffload a = f.addCard(d, "A001", "A", {f.clip("a1")});
    const CardOffload b = f.addCard(d, "A002", "A", {f.clip("b1")});
    LibraryOutlineModel model(*f.store, f.nav);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Gives choose() something to clear. A selection left over from the old scope could name clips
    // the new one does not show.
    f.nav.setSelectedClipIDs(IdSet{a.clips[0].id});
    // indexOf() finds the row that stands for a scope, the reverse of what choose() does with a
    // row.
    model.choose(model.indexOf(LibraryScope::day(d)));
    QCOMPARE(f.nav.scope(), LibraryScope::day(d));
    QVERIFY(f.nav.selectedClipIDs().isEmpty());
    // The smart-folder group has no scope: nothing changes.
    model.choose(model.index(1, 0));
    QCOMPARE(f.nav.scope(), LibraryScope::day(d));

    // Removing another card keeps the scope; removing the shown card resets
    // the scope before the card goes.
    f.nav.setScope(LibraryScope::card(a.id));
    model.removeCard(b.id);
    QCOMPARE(f.nav.scope(), LibraryScope::card(a.id));
    bool scopeWasAllWhileCardExisted = false;
    // The lambda runs inside the signal, while removeCard() is still at work, which is the only
    // moment the order can be seen. Removing the card first would leave listeners with a scope
    // whose card no longer exists.
    connect(&f.nav, &Navigation::scopeChanged, this,
            [&] { scopeWasAllWhileCardExisted = f.nav.scope() == LibraryScope::all() && f.store->card(a.id).has_value(); });
    model.removeCard(a.id);
    QVERIFY(scopeWasAllWhileCardExisted);
    // The store has lost the card as soon as the call returns, while the outline may catch up
    // later, so only its row is waited for.
    QVERIFY(!f.store->card(a.id));
    QTRY_VERIFY(!model.indexOf(LibraryScope::card(a.id)).isValid());
}

void TestLibraryRules::outlineCountsFollowEdits()
{
    // The smart folders' counts are kept per card: after each kind of
    // change they must be what the store's own rule counts.
    LibraryFixture f;
    const QUuid d1 = f.addDay(1, QDate(2026, 3, 3));
    const QUuid d2 = f.addDay(2, QDate(2026, 3, 4));
    const CardOffload a = f.addCard(d1, "A001", "A", {f.clip("a1"), f.clip("a2", 1, 0), f.clip("a3")});
    const CardOffload b = f.addCard(d2, "B001", "B", {f.clip("b1", 1, 1), f.clip("b2")});
    LibraryOutlineModel model(*f.store, f.nav);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Compares each smart folder's shown count with a count asked of the store. refresh() comes
    // first so that the outline is up to date without waiting for the event loop.
    auto matchesStore = [&] {
        model.refresh();
        const QModelIndex smart = model.index(1, 0);
        const QList<SmartFolder> folders = allSmartFolders();
        // Folder k is taken to be row k, so the outline has to list them in the order of
        // allSmartFolders().
        for (int k = 0; k < folders.size(); ++k) {
            const QString shown = model.index(k, 0, smart).data(LibraryOutlineModel::CountRole).toString();
            const QString counted = QString::number(f.store->clipCount(LibraryScope::smart(folders[k])));
            if (shown != counted) {
                // QVERIFY would report only that the result was false; this names the folder and
                // both counts.
                qWarning() << title(folders[k]) << shown << counted;
                return false;
            }
        }
        return true;
    };
    QVERIFY(matchesStore());
    // One clip changes in two ways at once, which can move it into or out of more than one folder.
    f.store->updateClip(a.id, a.clips[0].id, [](Clip &c) {
        c.rating = 5;
        c.flag = ClipFlag::circled;
    });
    QVERIFY(matchesStore());
    // Here the card changes and its clips do not, so counts kept by looking at clips alone would
    // go stale.
    f.store->updateCard(b.id, [](CardOffload &c) { c.status = CardStatus::running; });
    QVERIFY(matchesStore());
    f.store->updateCard(b.id, [](CardOffload &c) {
        c.status = CardStatus::verified;
        c.finished = QDateTime::currentDateTime();
    });
    QVERIFY(matchesStore());
    Project p = f.store->project();
    // No card changes at all, yet what counts as enough copies does, so the counts kept for all
    // cards have to be made again.
    p.requiredCopies = 3;
    f.store->setProject(p);
    QVERIFY(matchesStore());
    f.store->removeCard(a.id);
    QVERIFY(matchesStore());
    // Only B001's two clips are left once A001 and its counts are gone.
    QCOMPARE(model.index(0, 0).data(LibraryOutlineModel::CountRole).toString(), QStringLiteral("2"));
}

void TestLibraryRules::cardMenuWithoutDestination()
{
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2026, 3, 3));
    // Made with 0 destinations, against 2 for the next card; that is what separates the two menus.
    const CardOffload bare = f.addCard(d, "A001", "A", {f.clip("a1")}, 0);
    const CardOffload copied = f.addCard(d, "A002", "A", {f.clip("b1")}, 2);
    LibraryOutlineModel model(*f.store, f.nav);
    QStringList titles;
    for (const MenuEntry &e : model.cardMenu(bare))
        titles.append(e.kind == MenuEntry::Kind::separator ? QStringLiteral("-") : e.title);
    // Without a destination there is no folder to show or to read from again, so those two entries
    // are left out and not just greyed.
    QCOMPARE(titles, (QStringList{"Rapport de la journée…", "-", "Retirer de la bibliothèque (les fichiers restent)…"}));
    QString revealed;
    QString reread;
    // These hooks stand in for the window's own actions and keep the path they are given. They are
    // set before the menu is built and run.
    model.revealFolder = [&](const QString &folder) { revealed = folder; };
    model.rereadMetadata = [&](const QUuid &, const QString &root) { reread = root; };
    const QList<MenuEntry> menu = model.cardMenu(copied);
    // The three entries of the bare card plus the two that need a folder. The entries below are
    // run by position, so a change in the menu's order has to be followed here.
    QCOMPARE(menu.size(), 5);
    menu[0].run();
    menu[1].run();
    // Of the two destinations, both entries use the first.
    QCOMPARE(revealed, copied.destinationPaths.first());
    QCOMPARE(reread, copied.destinationPaths.first());
    menu[2].run();
    QVERIFY(f.nav.reportShown());
    // The removal is asked in its sheet, never done at once.
    menu[4].run();
    // The entry only records which card the question is about; the card must still be in the store
    // afterwards.
    QCOMPARE(f.nav.deleteRequest(), std::optional<QUuid>(copied.id));
    QVERIFY(f.store->card(copied.id));
}

// ---- Clip information header ---------------------------------------------------

void TestLibraryRules::tcRange_data()
{
    QTest::addColumn<QString>("start"); // empty: none
    QTest::addColumn<double>("duration"); // < 0: none
    QTest::addColumn<double>("fps"); // 0: none
    QTest::addColumn<QString>("expected");
    QTest::newRow("10 s at 25") << "01:00:00:00" << 10.0 << 25.0 << "01:00:00:00 – 01:00:10:00";
    // 10.5 × 25 = 262.5 frames, shown as 10 s and 12 frames: the half frame does not add a
    // thirteenth.
    QTest::newRow("10.5 s at 25") << "01:00:00:00" << 10.5 << 25.0 << "01:00:00:00 – 01:00:10:12";
    // The clip lasts 10.01 s, and 10.01 × 23.976 is about 239.9998. Cutting that down to 239 would
    // end at 01:00:09:23. It has to count as 240 frames, which at 24 per timecode second is ten
    // seconds.
    QTest::newRow("240 frames at 23.976") << "01:00:00:00" << 240 / (24000.0 / 1001) << 23.976
                                          << "01:00:00:00 – 01:00:10:00";
    QTest::newRow("no rate counts 25") << "01:00:00:00" << 2.0 << 0.0 << "01:00:00:00 – 01:00:02:00";
    // The start is shown as written, while the end is always built with colons.
    QTest::newRow("drop-frame start keeps its ;") << "01:00:00;00" << 1.0 << 30.0 << "01:00:00;00 – 01:00:01:00";
    // The clock wraps at 24 hours: 23:59:59 plus 2 s is 00:00:01, not 24:00:01.
    QTest::newRow("past midnight") << "23:59:59:00" << 2.0 << 25.0 << "23:59:59:00 – 00:00:01:00";
    // The end equals the start, so the line keeps its shape.
    QTest::newRow("no duration") << "01:00:00:00" << -1.0 << 25.0 << "01:00:00:00 – 01:00:00:00";
    // The text is shown as it is but counts as zero when the end is worked out.
    QTest::newRow("unreadable start") << "n/a" << 1.0 << 25.0 << "n/a – 00:00:01:00";
    // A duration alone gives no end: without a start both sides are dashes.
    QTest::newRow("no timecode") << "" << 1.0 << 25.0 << "--:--:--:-- – --:--:--:--";
}

void TestLibraryRules::tcRange()
{
    QFETCH(QString, start);
    QFETCH(double, duration);
    QFETCH(double, fps);
    QFETCH(QString, expected);
    Clip c;
    // The table's empty or out-of-range entries leave the clip's field unset, so the function sees
    // a missing value and not a zero or an empty text.
    if (!start.isEmpty())
        c.timecode = start;
    if (duration >= 0)
        c.duration = duration;
    if (fps > 0)
        c.fps = fps;
    QCOMPARE(ClipInfo::tcRange(c), expected);
    QCOMPARE(ClipInfo::tcRange(std::nullopt), QStringLiteral("--:--:--:-- – --:--:--:--"));
}

void TestLibraryRules::infoTagsAndCopies()
{
    LibraryFixture f;
    const QUuid d = f.addDay(1, QDate(2026, 3, 3));
    Clip c = f.clip("A001C003.mov", 10, 1);
    c.scene = QStringLiteral("12");
    c.take = QStringLiteral("3");
    c.fps = 23.976;
    const CardOffload card = f.addCard(d, "A001", "A", {c});
    f.nav.setSelectedClipIDs(IdSet{c.id});
    ClipInfo info = ClipInfo::of(*f.store, f.nav);
    QVERIFY(info.clip);
    QStringList tags;
    // Joins each label and value so that order and content are compared together. Scene and take
    // come from the clip, the camera from its card.
    for (const auto &t : info.tags)
        tags.append(t.first + QLatin1Char('=') + t.second);
    QCOMPARE(tags, (QStringList{"SC=12", "PR=3", "CAM=A"}));
    // Written with a decimal comma, as French does.
    QCOMPARE(info.rateText(), QStringLiteral("23,976"));
    // One verified copy where two are required.
    QCOMPARE(info.copiesColor(), VN::amber);
    QVERIFY(info.showsRateLine());
    // A rate was set above, but no codec or picture size.
    QVERIFY(!info.showsFormatLine());
    // Two clips selected: the one the viewer plays, when it is one of them.
    Clip other = f.clip("A001C004.mov", 12, 1);
    Clip third = f.clip("A001C005.mov", 12, 1);
    f.addCard(d, "A002", "A", {other, third});
    f.nav.setSelectedClipIDs(IdSet{c.id, other.id});
    // Without a playing clip, the first selected one is shown.
    QCOMPARE(ClipInfo::of(*f.store, f.nav).clip->id, c.id);
    QCOMPARE(ClipInfo::of(*f.store, f.nav, other.id).clip->id, other.id);
    QCOMPARE(ClipInfo::of(*f.store, f.nav, third.id).clip->id, c.id); // not selected
    f.nav.setSelectedClipIDs(IdSet{c.id});
    // The header is built anew from the store on each call, so the second copy shows at once.
    f.store->updateClip(card.id, c.id, [](Clip &x) { x.verifiedCopies = 2; });
    QCOMPARE(ClipInfo::of(*f.store, f.nav).copiesColor(), VN::lime);
    // The card gone: no clip, no header.
    f.store->removeCard(card.id);
    QVERIFY(!ClipInfo::of(*f.store, f.nav).clip);
    // A clip whose card is not found has no camera chip.
    info = ClipInfo::of(c, QString(), 2);
    // With an empty camera name only scene and take remain.
    QCOMPARE(info.tags.size(), 2);
}

// The Q_OBJECT class is defined in this .cpp, so its moc output is included right below; without
// it the class's meta-object would be undefined at link time.
RAVESK_TEST_GUI_MAIN(TestLibraryRules)
#include "tst_library_rules.moc"
