/*
 * Tests the command palette against a whole application loaded with a fixture library, first as a
 * plain list of entries, then as a widget. Before each test the app is built afresh and given its
 * library; afterwards the view goes down before the app. The data tests read the entries rebuilt
 * from the store, start one by its title, and look for the effect in the navigation, the player or
 * the store. The keyboard, mouse and shrinking-list tests send simulated events to a view placed
 * in a bare host window. An entry's action is posted, not called directly, so its effect must be
 * awaited through the event loop.
 */
#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "WholeApp.h"

#include "app/AppEnvironment.h"
#include "app/CommandPalette.h"
#include "app/CommandPaletteView.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/ScreenHosts.h"
#include "app/Shortcuts.h"
#include "media/PlayerModel.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "workflow/WorkflowCenter.h"

#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ravesk;
using CommandPalette::Command;

namespace {

// One title per command, in the same order, so an index found in the result is also the command's
// index in the list; runTitled() relies on this.
QStringList titles(const QList<Command> &list)
{
    QStringList t;
    for (const Command &c : list)
        t.append(c.title);
    return t;
}

// Collapses neighbours of the same group into one name. A group split in two places would appear
// twice, so comparing the result also proves that the entries of a group stand together.
QStringList groups(const QList<Command> &list)
{
    QStringList g;
    for (const Command &c : list)
        if (g.isEmpty() || g.last() != c.group)
            g.append(c.group);
    return g;
}

} // namespace

// The palette's entries built from a shoot, the query filter, running an
// entry, and the overlay driven from the keyboard and the mouse.
class TestCommandPalette : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void entriesFollowTheLibrary();
    void filter_data();
    void filter();
    void runningAnEntry();
    void clipsShownAsListOrGrid();
    void entriesAct();
    void keyboardDriving();
    void mouseDriving();
    void listShrinkingUnderTheHighlight();
    void screenshots();

private:
    // Reads through m_app.env, so it can be called only between the build in init() and the end in
    // cleanup().
    CommandPalette::Objects objects() const
    {
        return {m_app.env->store(), m_app.env->nav(), m_app.env->player(), m_app.env->workflows()};
    }
    // Builds the list anew at each call, so a test that has changed the store must call it again:
    // a list taken earlier still describes the old library.
    QList<Command> commands() const { return CommandPalette::commands(objects()); }
    // Runs the entry with this title from the whole list, and lets its
    // posted action run.
    void runTitled(const QString &title);
    // Returns null when the host window never becomes active, so callers check the result before
    // using it.
    CommandPaletteView *makeView();

    test::WholeApp m_app;
    // Parent of the view under test, so resetting it deletes the view as well. Stays null in the
    // tests that need no widget.
    std::unique_ptr<QWidget> m_host;
};

// Runs once, ahead of the first init(), so the application-wide setup is in place before an
// environment or a widget is built.
void TestCommandPalette::initTestCase() { RaveskApp::prepareApplication(); }

void TestCommandPalette::init()
{
    m_app.begin();
    m_app.build();
    // The count matters: the filter keeps at most 40 entries, and with a shorter list the tests of
    // that limit would prove nothing.
    Library lib = test::fixtureLibrary({3, 14, 42}); // more than 40 entries
    // A second production, a look, and a day with no card.
    Project &current = lib.projects.first();
    Look look;
    look.name = QStringLiteral("Nuit bleue");
    current.looks.append(look);
    Project other;
    other.name = QStringLiteral("Court métrage");
    // Appended after the look was added through `current`: growing the list can move its elements,
    // which would leave that reference dangling, so it must not be used below this line.
    lib.projects.append(other);
    m_app.env->store().setLibrary(lib);
}

void TestCommandPalette::cleanup()
{
    // The view works on the environment's objects, so it is deleted while they still exist.
    m_host.reset();
    m_app.end();
    // Drops the palette factory that screenshots() installs, so that it does not carry over into
    // another test.
    ScreenHosts::clear();
}

// A failed check in here returns from this helper only; the calling test goes on with its next
// line. With duplicate titles the first entry would be the one run.
void TestCommandPalette::runTitled(const QString &title)
{
    // Title and index are taken from one and the same list. A second call to commands() in between
    // would give other ids and, after a change to the store, maybe other positions.
    const QList<Command> all = commands();
    const QStringList t = titles(all);
    QVERIFY2(t.contains(title), qPrintable(title));
    // Opened first so that the check after run() really sees the palette being closed, not one
    // that was never shown.
    m_app.env->nav().setPaletteShown(true);
    QVERIFY(CommandPalette::run(m_app.env->nav(), all, int(t.indexOf(title))));
    QVERIFY(!m_app.env->nav().paletteShown());
    QCoreApplication::processEvents();
}

void TestCommandPalette::entriesFollowTheLibrary()
{
    const QList<Command> all = commands();
    const QStringList t = titles(all);
    // The fixed entries fill indexes 0 to 15 here and 16 to 30 just below, so the first roll is at
    // 31. Adding or removing a fixed entry shifts each literal index used further down, in
    // entriesAct() too.
    QCOMPARE(t.mid(0, 16),
             (QStringList{"Décharger…", "Rapport…", "Exporter les métadonnées…", "Saisie rapide séquence / plan / prise…",
                          "Vérifier un disque (MHL)…", "Production, destinations, règles…", "Nouveau jour de tournage",
                          "Journal", "Tout suspendre", "Tout reprendre", "Tâches", "Scopes", "Avant / après",
                          "Incrustations", "Clips en liste", "Clips en vignettes (grille)"}));
    QCOMPARE(t.mid(16, 15), (QStringList{"Disposition Fichiers", "Disposition Gestion", "Disposition Contrôle",
                                         "Disposition Étalonnage", "2.39:1", "1.85:1", "16:9", "4:3", "1:1",
                                         "Vérifiés aujourd'hui", "Copies insuffisantes", "Prises cerclées", "Rejetées",
                                         "Notées 4 ★ et plus", "Sans aperçu (RAW)"}));
    // Productions come last, which is what lets the check on t.last() below find the other
    // production's entry.
    QCOMPARE(groups(all), (QStringList{"Actions", "Activités", "Affichage", "Lignes de cadre", "Dossiers intelligents",
                                       "Bobines", "Looks", "Productions"}));
    // The shortcut shown is the menu's own, as this keyboard types it.
    QCOMPARE(all.at(1).shortcut, Shortcuts::text(QStringLiteral("⇧⌘R")));
    QCOMPARE(all.at(7).shortcut, Shortcuts::text(QStringLiteral("⌥⌘L")));
    QVERIFY(all.at(6).shortcut.isEmpty());
    // Index 19 is the fourth layout entry, "Disposition Étalonnage": the layouts start at 16.
    QCOMPARE(all.at(19).shortcut, Shortcuts::text(QStringLiteral("⌘4")));

    // Rolls: the last day first, its cards in order; day numbers on two
    // digits.
    const Project project = m_app.env->store().project();
    // The expected titles are put together by hand with a literal "J0", which is right only while
    // the fixture's day numbers have a single digit.
    QStringList rolls;
    for (auto day = project.days.crbegin(); day != project.days.crend(); ++day)
        for (const CardOffload &card : day->cards)
            rolls.append(card.roll + QStringLiteral(" · ") + card.volumeName + QStringLiteral(" · J0")
                         + QString::number(day->number));
    QVERIFY(rolls.size() >= 2);
    QCOMPARE(t.mid(31, rolls.size()), rolls);
    // Checks the first roll against the last day by itself, so a fixture whose last day held no
    // card would be noticed here.
    QVERIFY(t.at(31).endsWith(QStringLiteral("J0") + QString::number(project.days.last().number)));
    QCOMPARE(t.at(31 + rolls.size()), QStringLiteral("Appliquer « Nuit bleue » à la sélection"));
    // Only the other production can be opened.
    QCOMPARE(t.last(), QStringLiteral("Ouvrir Court métrage"));
    QVERIFY(!t.contains(QStringLiteral("Ouvrir ") + project.name));

    // A three-digit day keeps its digits; a day without cards adds nothing.
    Project p = project;
    ShootDay late;
    late.number = 123;
    late.cards = {p.days.first().cards.first()};
    late.cards.first().roll = QStringLiteral("C009");
    ShootDay empty;
    empty.number = 124;
    // Both days go at the end, and the rolls are listed from the last day back. Day 124 would come
    // first if it gave an entry; finding C009 of day 123 at index 31 shows that it gives none.
    p.days.append(late);
    p.days.append(empty);
    m_app.env->store().setProject(p);
    QVERIFY(titles(commands()).at(31).startsWith(QStringLiteral("C009 · ")));
    QVERIFY(titles(commands()).at(31).endsWith(QStringLiteral(" · J123")));

    // The ids are new at each reading.
    QVERIFY(commands().first().id != commands().first().id);
}

// The rows depend on the library set in init(): "Nuit bleue" and "Court métrage" are the look and
// the production added there.
void TestCommandPalette::filter_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected"); // titles; "*40" for the first 40 entries

    QTest::newRow("empty") << QString() << QStringList{"*40"};
    // Blank from end to end, this counts as no query at all, unlike the row "tab inside", where
    // the tab sits between two words.
    QTest::newRow("spaces and tabs") << QStringLiteral("  \t  ") << QStringList{"*40"};
    QTest::newRow("no accent") << QStringLiteral("etal") << QStringList{"Disposition Étalonnage"};
    QTest::newRow("capitals") << QStringLiteral("ETAL") << QStringList{"Disposition Étalonnage"};
    QTest::newRow("accent") << QStringLiteral("Étal") << QStringList{"Disposition Étalonnage"};
    QTest::newRow("inside a word") << QStringLiteral("cerclees") << QStringList{"Prises cerclées"};
    // Each word may match in a different place: "cadre" is found in the group "Lignes de cadre"
    // and "16" in the title "16:9". The other four frame lines have the group but no "16".
    QTest::newRow("group and title") << QStringLiteral("cadre 16") << QStringList{"16:9"};
    QTest::newRow("any order") << QStringLiteral("16 cadre") << QStringList{"16:9"};
    QTest::newRow("several spaces") << QStringLiteral("  cadre    16 ") << QStringList{"16:9"};
    // Words are split at spaces only, so this is one single word with a tab in it, which no entry
    // contains.
    QTest::newRow("tab inside") << QStringLiteral("cadre\t16") << QStringList{};
    QTest::newRow("symbols are not searched") << QStringLiteral("pause") << QStringList{};
    QTest::newRow("shortcuts are not searched") << QStringLiteral("ctrl") << QStringList{};
    QTest::newRow("command sign") << QStringLiteral("⌘") << QStringList{};
    // Neither title contains the word; both entries are kept through their group, "Activités",
    // whose accent is ignored as well.
    QTest::newRow("group only") << QStringLiteral("activites")
                                << QStringList{"Tout suspendre", "Tout reprendre"};
    QTest::newRow("every word") << QStringLiteral("disposition ges") << QStringList{"Disposition Gestion"};
    QTest::newRow("one word missing") << QStringLiteral("disposition zz") << QStringList{};
    QTest::newRow("production") << QStringLiteral("ouvrir court") << QStringList{"Ouvrir Court métrage"};
    QTest::newRow("look") << QStringLiteral("nuit") << QStringList{"Appliquer « Nuit bleue » à la sélection"};
    QTest::newRow("thumbnails") << QStringLiteral("vign") << QStringList{"Clips en vignettes (grille)"};
    QTest::newRow("grid") << QStringLiteral("gril") << QStringList{"Clips en vignettes (grille)"};
    QTest::newRow("list") << QStringLiteral("liste") << QStringList{"Clips en liste"};
}

void TestCommandPalette::filter()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    const QList<Command> all = commands();
    // Without more than 40 entries the "*40" rows would pass even if the list were never cut.
    QVERIFY(all.size() > 40);
    const QList<Command> kept = CommandPalette::filter(all, query);
    if (expected == QStringList{"*40"})
        QCOMPARE(titles(kept), titles(all).mid(0, 40));
    else
        QCOMPARE(titles(kept), expected);
}

// The list/grid switch from the palette: the clips show as asked, on the
// library's page where the page shown has no clip browser.
void TestCommandPalette::clipsShownAsListOrGrid()
{
    Navigation &nav = m_app.env->nav();
    // The two halves start from different pages: the color layout gives way to the files layout,
    // while the manage layout, further down, is kept.
    nav.setLayout(Layout::color);
    runTitled(QStringLiteral("Clips en vignettes (grille)"));
    QCOMPARE(Preferences::shared().value(QStringLiteral("browserMode")).toString(), QStringLiteral("grid"));
    QCOMPARE(nav.layout(), Layout::files);
    QCOMPARE(nav.mainView(), MainView::library);
    nav.setLayout(Layout::manage);
    runTitled(QStringLiteral("Clips en liste"));
    QCOMPARE(Preferences::shared().value(QStringLiteral("browserMode")).toString(), QStringLiteral("list"));
    QCOMPARE(nav.layout(), Layout::manage);
}

void TestCommandPalette::runningAnEntry()
{
    Navigation &nav = m_app.env->nav();
    nav.setPaletteShown(true);
    // Outside the list: nothing, the palette stays.
    QVERIFY(!CommandPalette::run(nav, {}, 0));
    // One list serves for the limits and for the real run: -1 and size() are the nearest indexes
    // outside it, 0 the first one inside.
    const QList<Command> all = commands();
    QVERIFY(!CommandPalette::run(nav, all, -1));
    QVERIFY(!CommandPalette::run(nav, all, int(all.size())));
    QVERIFY(nav.paletteShown());
    // The palette closes first; the action runs after the current event.
    QVERIFY(CommandPalette::run(nav, all, 0)); // "Décharger…"
    QVERIFY(!nav.paletteShown());
    // Checked before the event loop has turned: a direct call of the action inside run() would
    // already show the sheet here. The next line then lets the loop run until it appears.
    QVERIFY(!nav.offloadShown());
    QTRY_VERIFY(nav.offloadShown());
}

void TestCommandPalette::entriesAct()
{
    Navigation &nav = m_app.env->nav();
    LibraryStore &store = m_app.env->store();

    // A page from the jobs view: back to the library, then the page.
    nav.setMainView(MainView::jobs);
    runTitled(QStringLiteral("Disposition Contrôle"));
    QCOMPARE(nav.mainView(), MainView::library);
    QCOMPARE(nav.layout(), Layout::qc);

    // A frame line from the jobs view: the line and the page, the jobs stay.
    nav.setLayout(Layout::files);
    nav.setMainView(MainView::jobs);
    runTitled(QStringLiteral("4:3"));
    QCOMPARE(nav.frameLine(), FrameLine::r43);
    QCOMPARE(nav.layout(), Layout::qc);
    QCOMPARE(nav.mainView(), MainView::jobs);

    runTitled(QStringLiteral("Prises cerclées"));
    QCOMPARE(nav.mainView(), MainView::library);
    QCOMPARE(nav.scope(), LibraryScope::smart(SmartFolder::circled));

    // A copy, not a view of the store: it keeps the ids, the looks and the name of this production
    // even after days are added and another production is opened below.
    const Project project = store.project();
    const CardOffload card = project.days.last().cards.first();
    nav.setMainView(MainView::jobs);
    // Index 31 is the first roll, that is the first card of the last day, the same card as taken
    // from the copy above.
    runTitled(titles(commands()).at(31));
    QCOMPARE(nav.mainView(), MainView::library);
    QCOMPARE(nav.scope(), LibraryScope::card(card.id));

    runTitled(QStringLiteral("Tâches"));
    QCOMPARE(nav.mainView(), MainView::jobs);
    // Run a second time to show that the entry goes to the jobs view and does not toggle it.
    runTitled(QStringLiteral("Tâches"));
    QCOMPARE(nav.mainView(), MainView::jobs);

    const bool burnIn = nav.burnIn();
    runTitled(QStringLiteral("Incrustations"));
    QCOMPARE(nav.burnIn(), !burnIn);
    runTitled(QStringLiteral("Scopes"));
    QVERIFY(nav.scopesShown());
    runTitled(QStringLiteral("Avant / après"));
    QVERIFY(m_app.env->player().wipe());

    const int days = int(store.project().days.size());
    runTitled(QStringLiteral("Nouveau jour de tournage"));
    QCOMPARE(int(store.project().days.size()), days + 1);

    // A look: on the selection only, replacing the clip's own grade; with
    // nothing selected, nothing.
    const Look look = project.looks.last();
    // The first clip gets the look; the second is never selected and shows that the rest of the
    // card is left alone. The card therefore needs at least two clips.
    const Clip a = card.clips.at(0), b = card.clips.at(1);
    // Gives the clip a grade of its own, without which the later checks that it was cleared would
    // pass for nothing.
    store.updateClip(card.id, a.id, [](Clip &c) {
        c.cdl = CDL();
        c.primaries = Primaries();
    });
    nav.setSelectedClipIDs({});
    runTitled(QStringLiteral("Appliquer « Nuit bleue » à la sélection"));
    // The fixture clip may already carry some look, so the check is that it does not carry this
    // one, not that it has none.
    QVERIFY(!store.clipRef(a.id)->clip.lookID || *store.clipRef(a.id)->clip.lookID != look.id);
    nav.setSelectedClipIDs({a.id});
    runTitled(QStringLiteral("Appliquer « Nuit bleue » à la sélection"));
    QCOMPARE(store.clipRef(a.id)->clip.lookID, std::optional(look.id));
    QVERIFY(!store.clipRef(a.id)->clip.cdl);
    QVERIFY(!store.clipRef(a.id)->clip.primaries);
    QVERIFY(store.clipRef(b.id)->clip.lookID != std::optional(look.id));

    runTitled(QStringLiteral("Ouvrir Court métrage"));
    QCOMPARE(store.project().name, QStringLiteral("Court métrage"));
    // The other one now; the current has no entry.
    QVERIFY(titles(commands()).contains(QStringLiteral("Ouvrir ") + project.name));
    QVERIFY(!titles(commands()).contains(QStringLiteral("Ouvrir Court métrage")));
}

// The host owns the view, which lives until cleanup() or the next call. The window must be active
// because the keyboard test checks which widget has the focus.
CommandPaletteView *TestCommandPalette::makeView()
{
    m_host = std::make_unique<QWidget>();
    m_host->resize(1440, 900);
    auto *view = new CommandPaletteView(objects(), m_host.get());
    m_host->show();
    m_host->activateWindow();
    if (!QTest::qWaitForWindowActive(m_host.get()))
        return nullptr;
    return view;
}

void TestCommandPalette::keyboardDriving()
{
    CommandPaletteView *view = makeView();
    QVERIFY(view);
    Navigation &nav = m_app.env->nav();
    QVERIFY(view->isHidden());

    nav.setPaletteShown(true);
    QVERIFY(view->isVisible());
    QCOMPARE(view->geometry(), m_host->rect());
    QTRY_VERIFY(view->field()->hasFocus());
    QVERIFY(view->field()->text().isEmpty());
    QCOMPARE(view->index(), 0);
    QCOMPARE(view->shown().size(), 40);
    QCOMPARE(view->panel()->geometry().top(), 90);
    QCOMPARE(view->panel()->width(), 560);
    QCOMPARE(view->scroller()->height(), 360);

    // Moving, then typing: the highlight goes back to the first match.
    QTest::keyClick(view->field(), Qt::Key_Down);
    QTest::keyClick(view->field(), Qt::Key_Down);
    QCOMPARE(view->index(), 2);
    QTest::keyClicks(view->field(), QStringLiteral("cad"));
    QCOMPARE(view->index(), 0);
    QCOMPARE(titles(view->shown()), (QStringList{"2.39:1", "1.85:1", "16:9", "4:3", "1:1"}));
    QVERIFY(view->scroller()->height() < 360);
    // Eight steps in a list of five: the highlight stops at index 4 and does not wrap round. The
    // way back up stops at 0 likewise.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(view->field(), Qt::Key_Down);
    QCOMPARE(view->index(), 4);
    QCOMPARE(view->field()->accessibleDescription(), QStringLiteral("1:1"));
    QTest::keyClick(view->field(), Qt::Key_Tab);
    QVERIFY(view->field()->hasFocus());
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(view->field(), Qt::Key_Up);
    QCOMPARE(view->index(), 0);
    QCOMPARE(view->field()->cursorPosition(), 3); // the arrows only move the highlight

    // A long list scrolls the highlighted row into view.
    view->field()->selectAll();
    // Emptying the field brings the 40 entries back and sets the highlight to 0, so the 30 steps
    // below end at index 30.
    QTest::keyClick(view->field(), Qt::Key_Backspace);
    QCOMPARE(view->shown().size(), 40);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(view->field(), Qt::Key_Down);
    QCOMPARE(view->index(), 30);
    QVERIFY(!view->rowRect(30).isEmpty());
    QCOMPARE(view->rowRect(30).height(), 28);

    // Return runs the highlighted entry after closing.
    QTest::keyClicks(view->field(), QStringLiteral("cadre 1"));
    QTest::keyClick(view->field(), Qt::Key_Down);
    QTest::keyClick(view->field(), Qt::Key_Return);
    QVERIFY(!nav.paletteShown());
    QTRY_COMPARE(nav.frameLine(), FrameLine::r185);
    QTRY_VERIFY(view->isHidden());

    // Nothing found: down stays at 0, Return does nothing, the palette stays.
    nav.setPaletteShown(true);
    QTest::keyClicks(view->field(), QStringLiteral("zzzz"));
    QVERIFY(view->shown().isEmpty());
    QTest::keyClick(view->field(), Qt::Key_Down);
    QCOMPARE(view->index(), 0);
    QTest::keyClick(view->field(), Qt::Key_Return);
    QVERIFY(nav.paletteShown());

    // Escape with text closes; the next opening starts empty.
    QTest::keyClick(view->field(), Qt::Key_Escape);
    QVERIFY(!nav.paletteShown());
    QTRY_VERIFY(view->isHidden());
    nav.setPaletteShown(true);
    QVERIFY(view->field()->text().isEmpty());
    QCOMPARE(view->index(), 0);
    QCOMPARE(view->shown().size(), 40);
}

void TestCommandPalette::mouseDriving()
{
    CommandPaletteView *view = makeView();
    QVERIFY(view);
    Navigation &nav = m_app.env->nav();
    nav.setPaletteShown(true);
    QTest::keyClicks(view->field(), QStringLiteral("dossiers"));
    // The whole group "Dossiers intelligents", found by its group name, in list order: row 3,
    // clicked below, is "Rejetées".
    QCOMPARE(view->shown().size(), 6);

    // A click on the panel outside a row does nothing.
    QTest::mouseClick(view->panel(), Qt::LeftButton, {}, QPoint(500, 20));
    QVERIFY(nav.paletteShown());

    // A click on a row runs it, whatever was highlighted.
    const QRect row = view->rowRect(3);
    QVERIFY(!row.isEmpty());
    // rowRect() is in the view's coordinates, as childAt() expects, but a simulated click needs a
    // point in the target's own, hence the mapFrom() below.
    QWidget *target = view->childAt(row.center());
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(view, row.center()));
    QVERIFY(!nav.paletteShown());
    QTRY_COMPARE(nav.scope(), LibraryScope::smart(SmartFolder::rejected));

    // A click on the backdrop closes.
    QTRY_VERIFY(view->isHidden());
    nav.setPaletteShown(true);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(20, 600));
    QVERIFY(!nav.paletteShown());
}

void TestCommandPalette::listShrinkingUnderTheHighlight()
{
    CommandPaletteView *view = makeView();
    QVERIFY(view);
    Navigation &nav = m_app.env->nav();
    nav.setPaletteShown(true);
    // The query stays in the field for the whole test, so each setLibrary() below filters the new
    // entries by it again.
    QTest::keyClicks(view->field(), QStringLiteral("ouvrir"));
    QCOMPARE(view->shown().size(), 1);
    // A production removed while the palette is open: the index stays past
    // the end, nothing is highlighted and Return does nothing.
    Library lib = m_app.env->store().library();
    lib.projects.removeLast();
    m_app.env->store().setLibrary(lib);
    QVERIFY(view->shown().isEmpty());
    // Re-adding two productions without an edit keeps the index at 0.
    Library more = m_app.env->store().library();
    Project x, y;
    x.name = QStringLiteral("Ouvrir X");
    y.name = QStringLiteral("Ouvrir Y");
    more.projects.append(x);
    more.projects.append(y);
    m_app.env->store().setLibrary(more);
    QCOMPARE(view->shown().size(), 2);
    QTest::keyClick(view->field(), Qt::Key_Down);
    QCOMPARE(view->index(), 1);
    // `more` is a local copy; the open palette sees the removal only through setLibrary(). One row
    // is then left while the highlight stays at 1, beyond its end.
    more.projects.removeLast();
    m_app.env->store().setLibrary(more);
    QCOMPARE(view->index(), 1);
    QCOMPARE(view->shown().size(), 1);
    QTest::keyClick(view->field(), Qt::Key_Return);
    QVERIFY(nav.paletteShown());
    // Moving down brings the stray index back into the list: with one row the last index is 0, so
    // 1 becomes 0 and Return works again.
    QTest::keyClick(view->field(), Qt::Key_Down); // to the last row
    QCOMPARE(view->index(), 0);
    QTest::keyClick(view->field(), Qt::Key_Return);
    QVERIFY(!nav.paletteShown());
}

void TestCommandPalette::screenshots()
{
    const QString dir = qEnvironmentVariable("RAVESK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("RAVESK_SCREENSHOT_DIR names no folder");
    QDir().mkpath(dir);
    // The factory must be in place before show(), since it is the main window that makes the view
    // here, and findChild() looks for it there.
    ScreenHosts::install(ScreenHosts::Place::commandPalette, &CommandPaletteView::make);
    QVERIFY(m_app.show());
    MainWindow &window = *m_app.window;
    Navigation &nav = m_app.env->nav();
    nav.setPaletteShown(true);
    auto *view = window.findChild<CommandPaletteView *>();
    QVERIFY(view);
    // Runs the event loop for a while so that pending layout and painting are done before the
    // window is grabbed.
    QTest::qWait(300);
    QVERIFY(window.grab().save(dir + QStringLiteral("/palette-empty.png")));
    // Moves the highlight to row 3 so that the typing that follows has to bring it back to 0; the
    // single step after it leaves 1.85:1 highlighted in the picture.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(view->field(), Qt::Key_Down);
    QTest::keyClicks(view->field(), QStringLiteral("cadre"));
    QTest::keyClick(view->field(), Qt::Key_Down);
    QTest::qWait(200);
    QVERIFY(window.grab().save(dir + QStringLiteral("/palette-cadre.png")));
    view->field()->clear();
    QTest::keyClicks(view->field(), QStringLiteral("zzz"));
    QTest::qWait(200);
    QVERIFY(window.grab().save(dir + QStringLiteral("/palette-nothing.png")));
}

RAVESK_TEST_GUI_MAIN(TestCommandPalette)
#include "tst_commandpalette.moc"
