// The library browser's widgets wired to a real store and navigation: the
// list's selection, columns, collapse and rating; the grid's clicks; the
// outline's scope; and the whole road from an offload through the real
// workflow center to the outline, the list and the library file.

#include "GuiTestMain.h"
#include "LibraryFixture.h"
#include "../media/OffloadStation.h"

#include "ui/Fonts.h"
#include "ui/SegmentTabs.h"
#include "app/ViewClips.h"
#include "platform/FileRevealer.h"
#include "media/PlayerModel.h"
#include "screens/library/BrowserPrefs.h"
#include "screens/library/ClipMenuActions.h"
#include "screens/library/ClipInfoHeader.h"
#include "screens/library/CollectionBrowser.h"
#include "screens/library/LibraryOutline.h"
#include "screens/library/LibraryOutlineModel.h"
#include "screens/library/ListBrowser.h"
#include "screens/library/OptionMenus.h"
#include "screens/library/ThumbnailLoader.h"
#include "media/PictureMemory.h"
#include "media/ThumbnailCache.h"
#include "media/ThumbnailFile.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>
#include <QHeaderView>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeView>

using namespace ravesk;
using namespace ravesk::test;

class TestLibraryWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listSelectionFollowsBothWays();
    void listColumnsFitAndMenus();
    void listCollapseAllAndRating();
    void listDisclosureFoldsAndKeepsTheSelection();
    void listRightClickKeepsTheSelection();
    void listCopiesCheckAndChecksumText();
    void clipHeaderRateAndRangeNeverOverlap();
    void gridClicksAndMenuTarget();
    void outlineSetsTheScope();
    void clipMenuEdits();
    void offloadShowsUpAndRatingIsSaved();
    void smallCoversStayWhenLargeOnesComeAndGo();
};

namespace {

struct Screen
{
    LibraryFixture f;
    PlayerModel player;
    ViewClips clips{f.store.get(), &f.nav};
    CardOffload a, b;
    QUuid day;

    Screen()
    {
        day = f.addDay(1, QDate(2026, 3, 3));
        a = f.addCard(day, "A001", "A", {f.clip("A001C001.mov"), f.clip("A001C002.mov"), f.clip("A001C003.mov")});
        b = f.addCard(day, "B001", "B", {f.clip("B001C001.mov", 2, 1)});
    }
    void settle() { QTRY_COMPARE(clips.refs().size(), qsizetype(f.store->clipRefs(f.nav.scope()).size())); }
    // The list, shown at 1300 pixels wide.
    std::unique_ptr<ListBrowser> shownList(int height)
    {
        auto list = std::make_unique<ListBrowser>(*f.store, f.nav, player, clips, f.prefs);
        list->resize(1300, height);
        list->show();
        return list;
    }
};

} // namespace

void TestLibraryWidgets::listSelectionFollowsBothWays()
{
    Screen s;
    s.settle();
    ListBrowser list(*s.f.store, s.f.nav, s.player, s.clips, s.f.prefs);
    QAbstractItemModelTester tester(&list.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.resize(1300, 500);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QCOMPARE(list.model().rowCount(), 6); // two headers, four clips

    // Selecting the first header selects its group's clips.
    list.table()->selectRow(0);
    QCOMPARE(s.f.nav.selectedClipIDs().size(), 3);
    QVERIFY(s.f.nav.selectedClipIDs().contains(s.a.clips[0].id));
    QVERIFY(!list.table()->selectionModel()->isRowSelected(0, {}));
    QVERIFY(list.table()->selectionModel()->isRowSelected(1, {}));

    // The navigation's selection shows in the table.
    s.f.nav.setSelectedClipIDs(IdSet{s.b.clips[0].id});
    QCOMPARE(list.table()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list.table()->selectionModel()->selectedRows().first().row(), 5);

    // Double-click on a clip row opens it: selection and page.
    s.f.nav.setLayout(Layout::files);
    Q_EMIT list.table()->activated(list.model().index(2, 0));
    QCOMPARE(s.f.nav.selectedClipIDs(), IdSet{s.a.clips[1].id});
    QCOMPARE(s.f.nav.layout(), Layout::qc);
    // On a header: nothing.
    Q_EMIT list.table()->activated(list.model().index(0, 0));
    QCOMPARE(s.f.nav.selectedClipIDs(), IdSet{s.a.clips[1].id});
}

void TestLibraryWidgets::listColumnsFitAndMenus()
{
    Screen s;
    s.settle();
    ListBrowser list(*s.f.store, s.f.nav, s.player, s.clips, s.f.prefs);
    QVERIFY(list.table()->isColumnHidden(ListColumns::checksum)); // 1200 before measuring
    list.fit(700);
    QVERIFY(list.table()->isColumnHidden(ListColumns::tc));
    QVERIFY(!list.table()->isColumnHidden(ListColumns::rating));
    QVERIFY(list.autoHidden().contains("tc"));
    // Auto-hidden columns never reach the stored list.
    QCOMPARE(s.f.prefs.value(BrowserPrefs::hiddenColumnsKey).toString(), QString());

    // The columns menu: unticking Codec then TC stores codec,tc; the width
    // rule's columns still show ticked.
    auto entry = [&](const QString &title) {
        for (const MenuEntry &e : OptionMenus::columnsMenu(s.f.prefs))
            if (e.title == title)
                return e;
        return MenuEntry();
    };
    QVERIFY(entry("Checksum").checked);
    entry("Codec").run();
    entry("TC début").run();
    QCOMPARE(s.f.prefs.value(BrowserPrefs::hiddenColumnsKey).toString(), QStringLiteral("codec,tc"));
    entry("Codec").run();
    QCOMPARE(s.f.prefs.value(BrowserPrefs::hiddenColumnsKey).toString(), QStringLiteral("tc"));
    s.f.prefs.setValue(BrowserPrefs::hiddenColumnsKey, QStringLiteral("copies,zzz"));
    // The list follows at once: at 700 without Copies, i/s fits.
    QVERIFY(!list.table()->isColumnHidden(ListColumns::fps));
    QVERIFY(list.table()->isColumnHidden(ListColumns::copies));
    entry("Taille").run();
    QCOMPARE(s.f.prefs.value(BrowserPrefs::hiddenColumnsKey).toString(), QStringLiteral("copies,size,zzz"));
    entry("Tout afficher").run();
    QCOMPARE(s.f.prefs.value(BrowserPrefs::hiddenColumnsKey).toString(), QString());
    QVERIFY(!entry("Les colonnes qui ne tiennent pas se masquent seules.").run);

    // The grouping menu writes the shared preference; the list regroups.
    QList<MenuEntry> group = OptionMenus::groupMenu(s.f.prefs);
    QCOMPARE(group[0].title, QStringLiteral("Par bobine"));
    QVERIFY(group[0].checked);
    group[3].run();
    QCOMPARE(BrowserPrefs::groupBy(s.f.prefs), QStringLiteral("none"));
    QCOMPARE(list.model().rowCount(), 4);
}

void TestLibraryWidgets::listCollapseAllAndRating()
{
    Screen s;
    s.settle();
    ListBrowser list(*s.f.store, s.f.nav, s.player, s.clips, s.f.prefs);
    list.resize(1300, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    OptionMenus::groupMenu(s.f.prefs)[6].run(); // "Tout replier"
    QCOMPARE(BrowserPrefs::collapseAllRequested(s.f.prefs), false);
    QCOMPARE(BrowserPrefs::collapsed(s.f.prefs).size(), 2);
    QCOMPARE(list.model().rowCount(), 2);
    OptionMenus::groupMenu(s.f.prefs)[5].run(); // "Tout déplier"
    QCOMPARE(list.model().rowCount(), 6);

    // A click on the third star of the second row stores the rating.
    const QRect cell = list.table()->visualRect(list.model().index(1, ListColumns::rating));
    QVERIFY(cell.isValid());
    const QPoint star3(cell.left() + 6 + 2 * 11 + 4, cell.center().y());
    QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, {}, star3);
    QCOMPARE(s.f.store->card(s.a.id)->clips[0].rating, 3);
    QTRY_COMPARE(list.model().data(list.model().index(1, ListColumns::rating)).toString(), QStringLiteral("★★★"));
    // The same star again clears it.
    QTest::mouseClick(list.table()->viewport(), Qt::LeftButton, {}, star3);
    QCOMPARE(s.f.store->card(s.a.id)->clips[0].rating, 0);
}

// A click on a group's disclosure folds or unfolds that group and selects
// nothing; folding, by the disclosure or "Tout replier", never changes the
// selection: the clips of a folded group stay selected.
void TestLibraryWidgets::listDisclosureFoldsAndKeepsTheSelection()
{
    Screen s;
    s.settle();
    ListBrowser list(*s.f.store, s.f.nav, s.player, s.clips, s.f.prefs);
    QAbstractItemModelTester tester(&list.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.resize(1300, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QString groupA = list.model().group(0)->id;
    QWidget *viewport = list.table()->viewport();
    const auto triangle = [&](int row) {
        const QRect cell = list.table()->visualRect(list.model().index(row, ListColumns::clip));
        return QPoint(cell.left() + 6 + 6, cell.center().y());
    };
    const IdSet chosen{s.a.clips[1].id}; // A001C002
    s.f.nav.setSelectedClipIDs(chosen);

    QTest::mouseClick(viewport, Qt::LeftButton, {}, triangle(0));
    QCOMPARE(BrowserPrefs::collapsed(s.f.prefs), QSet<QString>{groupA});
    QCOMPARE(list.model().rowCount(), 3);
    QCOMPARE(s.f.nav.selectedClipIDs(), chosen);
    // B001's header is now row 1; a slow click folds it too.
    const QPoint b = triangle(1);
    QTest::mousePress(viewport, Qt::LeftButton, {}, b);
    QTest::qWait(300);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, b);
    QCOMPARE(BrowserPrefs::collapsed(s.f.prefs).size(), 2);
    QCOMPARE(list.model().rowCount(), 2);
    QCOMPARE(s.f.nav.selectedClipIDs(), chosen);

    // Unfolding A001 shows its chosen clip selected again.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, triangle(0));
    QCOMPARE(BrowserPrefs::collapsed(s.f.prefs).size(), 1);
    QCOMPARE(list.model().rowCount(), 5);
    QCOMPARE(s.f.nav.selectedClipIDs(), chosen);
    QCOMPARE(list.table()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list.table()->selectionModel()->selectedRows().first().row(), 2);

    // "Tout replier" then "Tout déplier": the selection stays.
    OptionMenus::groupMenu(s.f.prefs)[6].run();
    QCOMPARE(list.model().rowCount(), 2);
    QCOMPARE(s.f.nav.selectedClipIDs(), chosen);
    OptionMenus::groupMenu(s.f.prefs)[5].run();
    QCOMPARE(list.model().rowCount(), 6);
    QCOMPARE(s.f.nav.selectedClipIDs(), chosen);
    QVERIFY(list.table()->selectionModel()->isRowSelected(2, {}));

    // A click beside the disclosure still selects the group's clips.
    const QRect header = list.table()->visualRect(list.model().index(0, ListColumns::clip));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(header.left() + 60, header.center().y()));
    QCOMPARE(s.f.nav.selectedClipIDs().size(), 3);
    QVERIFY(BrowserPrefs::collapsed(s.f.prefs).isEmpty());
}

// A right click shows the menu over what it touches and leaves the shared
// selection as it was: on a group row it never selects the group's clips
// (the inspector would switch to editing all of them).
void TestLibraryWidgets::listRightClickKeepsTheSelection()
{
    Screen s;
    s.settle();
    const std::unique_ptr<ListBrowser> shown = s.shownList(400);
    ListBrowser &list = *shown;
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QWidget *viewport = list.table()->viewport();
    const auto inRow = [&](int row) {
        const QRect cell = list.table()->visualRect(list.model().index(row, ListColumns::duration));
        return cell.center();
    };
    const auto rightClick = [&](int row) {
        // The press, then the menu request the window system sends with it.
        const QPoint at = inRow(row);
        QTest::mouseClick(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menu);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QApplication::activePopupWidget()->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    };
    const IdSet chosen{s.a.clips[1].id}; // A001C002, row 2
    s.f.nav.setSelectedClipIDs(chosen);

    QVERIFY(list.model().isHeader(0));
    rightClick(0); // A001's group row
    QCOMPARE(s.f.nav.selectedClipIDs(), chosen);
    QCOMPARE(list.table()->selectionModel()->selectedRows().size(), 1);
    rightClick(5); // B001C001, not selected
    QCOMPARE(s.f.nav.selectedClipIDs(), chosen);
    rightClick(2); // the selected clip itself
    QCOMPARE(s.f.nav.selectedClipIDs(), chosen);
    // With nothing selected, a group row's menu selects nothing either.
    s.f.nav.setSelectedClipIDs({});
    rightClick(4);
    QVERIFY(s.f.nav.selectedClipIDs().isEmpty());
    // The left click is unchanged: the group row selects its clips.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, inRow(0));
    QCOMPARE(s.f.nav.selectedClipIDs().size(), 3);
}

// The copies cell's source check has its own tooltip; the checksum opens
// as selectable text on a click in a selected row, and copies.
void TestLibraryWidgets::listCopiesCheckAndChecksumText()
{
    Screen s;
    Clip read = s.f.clip("C001C001.mov");
    read.sourceVerified = true;
    read.hash = QStringLiteral("0123456789abcdef0123");
    s.f.addCard(s.day, "C001", "C", {read});
    s.settle();
    ListBrowser list(*s.f.store, s.f.nav, s.player, s.clips, s.f.prefs);
    list.resize(1700, 400);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QVERIFY(!list.table()->isColumnHidden(ListColumns::checksum));
    const int row = list.model().rowOfClip(read.id);
    QCOMPARE(row, 7);
    QWidget *viewport = list.table()->viewport();

    const QModelIndex copies = list.model().index(row, ListColumns::copies);
    const QRect cell = list.table()->visualRect(copies);
    const auto tipAt = [&](const QPoint &pos) {
        QHelpEvent help(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::text();
    };
    const QPoint shield = ClipListDelegate::shieldBox(cell, copies.data().toString()).center().toPoint();
    QTRY_COMPARE(tipAt(shield), QStringLiteral("Carte relue après copie : identique"));
    QTRY_COMPARE(tipAt(QPoint(cell.left() + 8, cell.center().y())), QStringLiteral("Copies vérifiées / copies requises"));
    QToolTip::hideText();

    // The row selected, a click on its checksum opens the text, selected.
    s.f.nav.setSelectedClipIDs(IdSet{read.id});
    const QRect sum = list.table()->visualRect(list.model().index(row, ListColumns::checksum));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, sum.center());
    QLineEdit *field = nullptr;
    QTRY_VERIFY((field = viewport->findChild<QLineEdit *>()) && field->isVisible());
    QVERIFY(field->isReadOnly());
    QCOMPARE(field->text(), QStringLiteral("0123456789abcdef"));
    QCOMPARE(field->selectedText(), field->text());
    QCOMPARE(field->accessibleName(), QStringLiteral("Checksum"));
    QApplication::clipboard()->clear();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("0123456789abcdef"));
    // Nothing was changed: the clip and the selection are as they were.
    QCOMPARE(s.f.store->card(list.model().ref(row)->cardID)->clips[0].hash, read.hash);
    QCOMPARE(s.f.nav.selectedClipIDs(), IdSet{read.id});
    // A clip without checksum opens nothing.
    QVERIFY(!(list.model().flags(list.model().index(1, ListColumns::checksum)) & Qt::ItemIsEditable));
}

// In the sidebar at its default width, "23,976 i/s" and the timecode range
// do not fit on one line: the range takes the next line instead of running
// under the rate; in a wide sidebar it stays beside it.
void TestLibraryWidgets::clipHeaderRateAndRangeNeverOverlap()
{
    Screen s;
    Clip c = s.f.clip("C001C001.mov", 33.5);
    c.fps = 23.976;
    c.timecode = QStringLiteral("10:02:07:00");
    s.f.addCard(s.day, "C001", "C", {c});
    s.f.nav.setSelectedClipIDs(IdSet{c.id});
    ClipInfoHeader header(*s.f.store, s.f.nav);
    header.setAutoFillBackground(true);
    const auto shownAt = [&](int width) {
        header.resize(width, 200);
        header.resize(width, header.sizeHint().height());
        return header.grab().toImage();
    };
    const QImage wide = shownAt(360);
    const int oneLine = header.height();
    const QImage narrow = shownAt(250);
    QCOMPARE(header.height(), oneLine + 15 + 6);
    // The rate line: from the end of "i/s" to the right edge, nothing is
    // drawn at 250; at 360 the range is there.
    const int unitEnd = 10 + QFontMetrics(Fonts::mono(15, QFont::Bold)).horizontalAdvance(QStringLiteral("23,976")) + 6
                        + QFontMetrics(Fonts::text(9)).horizontalAdvance(QStringLiteral("i/s"));
    const auto inked = [](const QImage &shot, int x0, int x1) {
        const QRgb ground = shot.pixel(shot.width() - 1, 0);
        int n = 0;
        const int top = 10 + 15 + 6 + 17 + 6; // under the name and the CAM chip
        for (int y = top; y < top + 20; ++y)
            for (int x = x0; x < x1; ++x)
                n += shot.pixel(x, y) != ground;
        return n;
    };
    QCOMPARE(inked(narrow, unitEnd + 2, narrow.width() - 1), 0);
    QVERIFY(inked(wide, unitEnd + 2, wide.width() - 1) > 0);
}

void TestLibraryWidgets::gridClicksAndMenuTarget()
{
    Screen s;
    s.settle();
    CollectionBrowser browser(*s.f.store, s.f.nav, s.player, s.clips, s.f.prefs);
    browser.resize(900, 700);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    ClipGrid *grid = browser.grid();
    QCOMPARE(grid->groups().size(), 2);
    auto centre = [&](int section, int i) {
        return grid->gridLayout().tileRect(section, i).center().toPoint()
               - QPoint(0, grid->verticalScrollBar()->value());
    };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre(0, 0));
    QCOMPARE(s.f.nav.selectedClipIDs(), IdSet{s.a.clips[0].id});
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(0, 2));
    QCOMPARE(s.f.nav.selectedClipIDs().size(), 3);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(1, 0));
    QCOMPARE(s.f.nav.selectedClipIDs().size(), 4);
    // Between tiles: nothing.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(s.f.nav.selectedClipIDs().size(), 4);

    // The slider and the sub-bar share the size: a larger size, fewer columns.
    const int before = grid->gridLayout().columns;
    s.f.prefs.setValue(BrowserPrefs::thumbSizeKey, 320.0);
    QVERIFY(grid->gridLayout().columns < before);
    QCOMPARE(browser.slider()->value(), 320);
    // Without groups: one section without a header.
    s.f.prefs.setValue(BrowserPrefs::groupByKey, QStringLiteral("none"));
    QCOMPARE(grid->groups().size(), 1);
    QCOMPARE(grid->gridLayout().sections.first().header, 0);
}

void TestLibraryWidgets::outlineSetsTheScope()
{
    Screen s;
    WorkflowCenter center(s.f.store.get(), nullptr);
    LibraryOutline outline(*s.f.store, s.f.nav, center);
    outline.resize(280, 600);
    outline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&outline));
    QVERIFY(outline.header()->isHidden());
    // Production and smart folders open, days closed.
    QVERIFY(outline.tree()->isExpanded(outline.model().index(0, 0)));
    QVERIFY(!outline.tree()->isExpanded(outline.model().indexOf(LibraryScope::day(s.day))));

    s.f.nav.setSelectedClipIDs(IdSet{s.a.clips[0].id});
    QVERIFY(!outline.header()->isHidden());
    const QModelIndex day = outline.model().indexOf(LibraryScope::day(s.day));
    QTest::mouseClick(outline.tree()->viewport(), Qt::LeftButton, {}, outline.tree()->visualRect(day).center());
    QCOMPARE(s.f.nav.scope(), LibraryScope::day(s.day));
    QVERIFY(s.f.nav.selectedClipIDs().isEmpty());
    QVERIFY(outline.header()->isHidden());
    // A scope set elsewhere shows selected.
    s.f.nav.setScope(LibraryScope::smart(SmartFolder::topRated));
    QCOMPARE(outline.tree()->currentIndex(), outline.model().indexOf(LibraryScope::smart(SmartFolder::topRated)));
    QCOMPARE(outline.switchBar()->items().at(1).second, QStringLiteral("Tâches"));
}

void TestLibraryWidgets::clipMenuEdits()
{
    Screen s;
    FakeFileRevealer revealer;
    ClipMenuActions actions(*s.f.store, s.f.nav, s.player, revealer);
    Clip graded = s.f.store->card(s.a.id)->clips[0];
    Look look;
    look.name = QStringLiteral("Nuit");
    Project p = s.f.store->project();
    p.looks.append(look);
    s.f.store->setProject(p);
    s.f.store->updateClip(s.a.id, graded.id, [](Clip &c) {
        c.cdl = CDL();
        c.cdl->saturation = 0.5;
        c.primaries = Primaries::identity();
        c.raw = RawSettings();
    });
    const IdSet ids{graded.id, ClipListModel::groupID("A"), s.a.clips[1].id};
    QCOMPARE(actions.actions().refs(ids).size(), 2); // the header id is dropped

    auto run = [&](const IdSet &target, const QString &menu, const QString &item) {
        for (const MenuEntry &e : actions.menu(target))
            if (e.title == menu) {
                if (item.isEmpty()) {
                    e.run();
                    return true;
                }
                for (const MenuEntry &sub : e.entries)
                    if (sub.title == item) {
                        sub.run();
                        return true;
                    }
            }
        return false;
    };
    QSignalSpy clipChanges(s.f.store.get(), &LibraryStore::clipsChanged);
    QVERIFY(run(ids, "Note", "★★★★"));
    QCOMPARE(clipChanges.size(), 2); // one store change per clip
    QCOMPARE(s.f.store->card(s.a.id)->clips[1].rating, 4);
    QVERIFY(run(ids, "Look", "Nuit"));
    QCOMPARE(s.f.store->card(s.a.id)->clips[0].lookID, std::optional<QUuid>(look.id));
    QVERIFY(s.f.store->card(s.a.id)->clips[0].cdl.has_value()); // its own grade stays
    QVERIFY(run(ids, "Look", "Aucun"));
    const Clip after = s.f.store->card(s.a.id)->clips[0];
    QVERIFY(!after.lookID && !after.cdl && !after.primaries);
    QVERIFY(after.raw.has_value()); // RAW development kept
    QVERIFY(run(ids, "Libellé", "Bonne prise"));
    QCOMPARE(s.f.store->card(s.a.id)->clips[0].label, QStringLiteral("Bonne prise"));
    QVERIFY(run(ids, "Libellé", "Aucun"));
    QCOMPARE(s.f.store->card(s.a.id)->clips[0].label, QString());
    QVERIFY(run(ids, "Repère", "Rejetée"));
    QCOMPARE(s.f.store->card(s.a.id)->clips[1].flag, ClipFlag::rejected);

    QVERIFY(run(ids, "Afficher dans le gestionnaire de fichiers", {}));
    QCOMPARE(revealer.revealed.size(), 1);
    QCOMPARE(revealer.revealed[0].first(), QStringLiteral("/disks/D1/A001/CLIPS/A001C001.mov"));
    // Nothing to show for an empty set or clips without copies.
    QVERIFY(run({}, "Afficher dans le gestionnaire de fichiers", {}));
    QCOMPARE(revealer.revealed.size(), 1);

    // An empty set: the export opens with an empty selection; the report opens.
    s.f.nav.setSelectedClipIDs(IdSet{graded.id});
    QVERIFY(run({}, "Exporter les métadonnées…", {}));
    QVERIFY(s.f.nav.selectedClipIDs().isEmpty());
    QVERIFY(s.f.nav.exportShown());
    QVERIFY(run({}, "Rapport…", {}));
    QVERIFY(s.f.nav.reportShown());

    // Opening from the management page keeps the page.
    s.f.nav.setLayout(Layout::manage);
    actions.actions().open(graded.id);
    QCOMPARE(s.f.nav.layout(), Layout::manage);
    QCOMPARE(s.f.nav.selectedClipIDs(), IdSet{graded.id});
    actions.actions().open(QUuid::createUuid());
    QCOMPARE(s.f.nav.selectedClipIDs(), IdSet{graded.id});
}

void TestLibraryWidgets::offloadShowsUpAndRatingIsSaved()
{
    OffloadStation station;
    station.card.addFile(QStringLiteral("PRIVATE/CLIPS/A001C001.mov"), 40'000, 1);
    station.card.addFile(QStringLiteral("PRIVATE/CLIPS/A001C002.mov"), 60'000, 2);
    Preferences prefs{station.disks.path(QStringLiteral("prefs.ini"))};
    Navigation nav{prefs};
    PlayerModel player;
    ViewClips clips(station.store.get(), &nav);
    LibraryOutline outline(*station.store, nav, *station.center);
    ListBrowser list(*station.store, nav, player, clips, prefs);
    // Both models are checked through every change the offload makes.
    QAbstractItemModelTester listTester(&list.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester outlineTester(&outline.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    outline.show();
    list.resize(1300, 500);
    list.show();
    QCOMPARE(list.model().rowCount(), 0);

    WorkflowRun *run = station.offload();
    QVERIFY(run);
    // Without a restart: the card in the outline, its clips in the list.
    QTRY_VERIFY(outline.model().indexOf(LibraryScope::card(run->cardID)).isValid());
    QTRY_COMPARE(list.model().rowCount(), 3);
    QCOMPARE(outline.model().index(0, 0).data(LibraryOutlineModel::CountRole).toString(), QStringLiteral("2"));
    const ClipItem *ref = list.model().ref(1);
    QVERIFY(ref);
    QCOMPARE(ref->clip->fileName, QStringLiteral("A001C001.mov"));

    // The rating from the clip menu, then the save: in the library file.
    const QUuid clipID = ref->id();
    for (const MenuEntry &e : ClipMenuActions(*station.store, nav, player).menu(IdSet{clipID}))
        if (e.title == QStringLiteral("Note"))
            e.entries[5].run();
    QTRY_VERIFY(!station.store->savePending());
    const std::optional<Library> saved = savedLibrary();
    QVERIFY(saved);
    int rating = -1;
    for (const Project &p : saved->projects)
        for (const ShootDay &d : p.days)
            for (const CardOffload &c : d.cards)
                for (const Clip &clip : c.clips)
                    if (clip.id == clipID)
                        rating = clip.rating;
    QCOMPARE(rating, 5);
    QTRY_COMPARE(list.model().data(list.model().index(1, ListColumns::rating)).toString(), QStringLiteral("★★★★★"));
}

// The list's small covers are kept apart from the grid's large ones: a grid
// filling the pixmap cache never pushes a list's cover out, and the small
// covers have a bound of their own.
void TestLibraryWidgets::smallCoversStayWhenLargeOnesComeAndGo()
{
    QTemporaryDir dir;
    ThumbnailCache pictures(dir.path());
    ThumbnailLoader loader(pictures);
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 9, 200, 200));
        names.append(*ThumbnailFile::write(image, QUuid::createUuid(), dir.path()));
    }
    const int limit = QPixmapCache::cacheLimit();
    const auto restore = qScopeGuard([limit] { QPixmapCache::setCacheLimit(limit); });
    QPixmapCache::setCacheLimit(1024); // KiB: seven covers of the grid
    const auto made = [&](const QString &name, QSize size) { return loader.cover(name, size, 2, 1.0); };
    const QSize small(30, 17);
    const QSize large(240, 135);

    for (const QString &name : names)
        (void)made(name, small);
    QTRY_VERIFY(std::all_of(names.begin(), names.end(), [&](const QString &n) { return !made(n, small).isNull(); }));
    QCOMPARE(made(names.first(), small).size(), small);
    // The grid's covers, each pushing out an older one of its kind.
    for (const QString &name : names) {
        (void)made(name, large);
        QTRY_VERIFY(!made(name, large).isNull());
    }
    QVERIFY(made(names.first(), large).isNull()); // let go: the bound holds
    for (const QString &name : names)
        QVERIFY2(!made(name, small).isNull(), qPrintable(name));

    // More small covers than their bound keeps: the oldest go.
    const int kept = ThumbnailLoader::smallCoversBytes / int(heldBytes(1)); // a page each
    QList<QSize> sizes;
    for (int w = 31; int(sizes.size()) * names.size() <= kept; ++w)
        sizes.append(QSize(w, 17));
    for (const QSize &size : sizes) {
        for (const QString &name : names)
            (void)made(name, size);
        QTRY_VERIFY(std::all_of(names.begin(), names.end(), [&](const QString &n) { return !made(n, size).isNull(); }));
    }
    QVERIFY(made(names.first(), small).isNull());
    QVERIFY(!made(names.last(), sizes.last()).isNull());
}

RAVESK_TEST_GUI_MAIN(TestLibraryWidgets)
#include "tst_library_widgets.moc"
