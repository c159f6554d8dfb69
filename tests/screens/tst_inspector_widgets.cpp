/*
 * Drives the inspector and the quick entry sheet through a real window with synthetic keys and
 * clicks, then checks both the widgets and the library store. Tests start with build(), which
 * makes a fresh window and object graph through restart() and puts a small library in the store;
 * select() and typeInto() then play the user. Changes run in a loop: a widget writes the store or
 * the navigation, and the inspector redraws from them. Plain QCOMPARE marks what must be true as
 * soon as a call returns, while the QTRY forms wait for what may need the event loop. Typing needs
 * an active window, so restart() shows and activates it first.
 */
#include "GuiTestMain.h"
#include "InspectorFixture.h"
#include "WholeApp.h"

#include "app/AppDelegate.h"
#include "app/AppEnvironment.h"
#include "ui/Indicators.h"
#include "app/MainWindow.h"
#include "app/QuitAlert.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "ui/SegmentTabs.h"
#include "ui/VNField.h"
#include "model/LibraryStoreFiles.h"
#include "model/Navigation.h"
#include "platform/FileRevealer.h"
#include "platform/Preferences.h"
#include "screens/InstallScreens.h"
#include "screens/library/Inspector.h"
#include "screens/library/InspectorTabs.h"
#include "screens/library/QuickEntrySheet.h"
#include "workflow/Confirmation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Stands in for the quit dialog so that no test waits for a person. If it is asked after all, it
// agrees at once, inside the call to ask(), and quitting goes on.
struct NeverAsked final : QuitAlert
{
    void ask(int, std::function<void(bool)> answer) override { answer(true); }
};

} // namespace

// The inspector in the real main window over the real object graph: what it
// shows for the selection, that an edit always lands on the clips it was
// typed for and survives a restart, and the quick entry sheet from the
// keyboard.
class TestInspectorWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void frameFollowsTheSelection();
    void editLeftByClickingAnotherClipStaysWithItsClip();
    void fieldBeingTypedInIsNotRebuiltByAStoreChange();
    void editsSurviveClosingTheWindowAndARestart_data();
    void editsSurviveClosingTheWindowAndARestart();
    void starsFlagsAndLabelsOverSeveralClips();
    void customFieldsAndPlusOne();
    void severalValuesFitTheirFields();
    void quickEntryFromTheKeyboardAlone();
    void filesTabChecksCopiesOffTheMainThread();
    void infoTabFoldsTheOtherCameraKeys();
    void looksTabChoosesALook();

private:
    // build() is the usual start of a test and replaces the library in the store. restart() sets
    // no library, so what the new store holds comes from what was saved earlier.
    void build(const Library &library);
    void restart();
    Inspector *inspector() const;
    UserTab *userTab() const;
    void select(std::initializer_list<const char *> names);
    void typeInto(QWidget *field, const QString &text);

    // m_app.build() receives the address of m_confirmation, so both are members that last across a
    // restart() in the middle of a test.
    test::WholeApp m_app;
    test::RefusingConfirmation m_confirmation;
    NeverAsked m_alert;
};

void TestInspectorWidgets::initTestCase()
{
    RaveskApp::prepareApplication();
    installScreens();
}

// Qt Test runs init() and cleanup() around each test function and also around each data row, so
// the three rows of the restart test each get their own begin() and end().
void TestInspectorWidgets::init()
{
    m_app.begin();
}

void TestInspectorWidgets::cleanup()
{
    m_app.end();
}

// Puts the given library in a new window and waits until no sheet is open, since an open sheet
// would stand between the test and the inspector. A failed check leaves this helper, not the test
// that called it.
void TestInspectorWidgets::build(const Library &library)
{
    restart();
    m_app.env->store().setLibrary(library);
    // The first start's production sheet is not what these tests look at.
    m_app.env->nav().setProjectShown(false);
    QTRY_VERIFY(!m_app.window->root()->openSheet());
}

// Ends the running window and graph and starts new ones, as a second launch would. The window is
// destroyed before the environment it was built on. Activation comes last because typeInto() waits
// for real keyboard focus, which a widget gets only in an active window.
void TestInspectorWidgets::restart()
{
    m_app.window.reset();
    m_app.env.reset();
    m_app.build(&m_confirmation);
    QVERIFY(m_app.show());
    QVERIFY(m_app.activate());
}

// Looks the inspector up anew at each call, because restart() replaces the window and a kept
// pointer would dangle. Gives null if the window holds none.
Inspector *TestInspectorWidgets::inspector() const
{
    return m_app.window->findChild<Inspector *>();
}

// Null when another tab is showing or there is no tab at all, so set the user tab and a selection
// before using the result.
UserTab *TestInspectorWidgets::userTab() const { return qobject_cast<UserTab *>(inspector()->tabView()); }

// Turns names into the ids of the current store, so it must come after build() or restart(). The
// ids go into a set: the order of the names is lost, and no test can use it to ask for an order of
// clips.
void TestInspectorWidgets::select(std::initializer_list<const char *> names)
{
    QSet<QUuid> ids;
    for (const char *name : names)
        ids.insert(idOf(m_app.env->store(), QString::fromUtf8(name)));
    m_app.env->nav().setSelectedClipIDs(ids);
}

// Sends the keys at the cursor without clearing the field first, so "!" typed after "lu" gives
// "lu!". No Return or Tab follows: the field keeps the focus, and the next step finds it still
// being edited.
void TestInspectorWidgets::typeInto(QWidget *field, const QString &text)
{
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, text);
}

void TestInspectorWidgets::frameFollowsTheSelection()
{
    build(inspectorLibrary({"b.mov", "A.mov", "a.mov"}));
    Inspector *in = inspector();
    QVERIFY(in);
    QVERIFY(in->isVisible());
    // Nothing selected, or nothing that resolves: the empty state, no tab.
    QVERIFY(in->emptyState()->isVisible());
    QVERIFY(!in->tabView());
    // An id that belongs to no clip: the selection is not empty, yet it resolves to nothing.
    m_app.env->nav().setSelectedClipIDs(QSet<QUuid>{QUuid::createUuid()});
    QVERIFY(in->emptyState()->isVisible());
    QVERIFY(in->tabBar()->isVisible());

    select({"a.mov"});
    QVERIFY(!in->emptyState()->isVisible());
    QVERIFY(!in->bannerRow()->isVisible());
    QVERIFY(qobject_cast<InfoTab *>(in->tabView()));

    select({"b.mov", "a.mov", "A.mov"});
    QVERIFY(in->bannerRow()->isVisible());
    QCOMPARE(in->banner()->text(), QStringLiteral("3 clips : les modifications s'appliquent à tous."));
    // The library holds b, A, a and the selection is an unordered set, yet the refs run from A.mov
    // to b.mov. The inspector therefore sorts them itself and does not follow the library's order.
    QCOMPARE(in->refs().first().clip.fileName, QStringLiteral("A.mov"));
    QCOMPARE(in->refs().last().clip.fileName, QStringLiteral("b.mov"));

    // The tab bar writes the navigation; the clips stay the same.
    const QList<ClipRef> before = in->refs();
    // Index 2 is the user tab. The click has to reach the navigation, and the inspector has to
    // follow it, before userTab() gives anything but null.
    QTest::mouseClick(in->tabBar()->segments().at(2), Qt::LeftButton);
    QCOMPARE(m_app.env->nav().inspectorTab(), InspectorTab::user);
    QVERIFY(userTab());
    m_app.env->nav().setInspectorTab(InspectorTab::info);
    QCOMPARE(in->refs(), before);

    // The clips' card removed: back to the empty state.
    m_app.env->store().removeCard(before.first().cardID);
    // The three clips shown go with their card, so nothing selected resolves any longer. The wait
    // leaves the inspector time to hear of the change.
    QTRY_VERIFY(in->emptyState()->isVisible());
}

void TestInspectorWidgets::editLeftByClickingAnotherClipStaysWithItsClip()
{
    build(inspectorLibrary({"a.mov", "b.mov"}));
    m_app.env->nav().setInspectorTab(InspectorTab::user);
    select({"a.mov"});
    // Moving on to the comment takes the focus from the scene field, so the test covers an edit
    // that was left normally and, in the comment, one that is still open.
    QLineEdit *scene = userTab()->field(InspectorEdits::Text::scene)->lineEdit();
    typeInto(scene, QStringLiteral("12"));
    QTextEdit *comment = userTab()->comment();
    typeInto(comment, QStringLiteral("flou"));
    // The user clicks another clip with the comment still being typed in.
    select({"b.mov"});
    // Plain comparisons on purpose: when select() returns, the open comment must already be stored
    // on a.mov. A write that came later would find b.mov selected.
    QCOMPARE(clipOf(m_app.env->store(), "a.mov").scene, QStringLiteral("12"));
    QCOMPARE(clipOf(m_app.env->store(), "a.mov").comment, QStringLiteral("flou"));
    QVERIFY(clipOf(m_app.env->store(), "b.mov").scene.isEmpty());
    QVERIFY(clipOf(m_app.env->store(), "b.mov").comment.isEmpty());
    // The tab now shows the new clip, its fields empty.
    QVERIFY(userTab()->field(InspectorEdits::Text::scene)->text().isEmpty());
    QVERIFY(userTab()->comment()->toPlainText().isEmpty());
    // Leaves time for a late write of the old text, which would now land on b.mov. With nothing to
    // wait for, a fixed pause is the way to check that something does not happen.
    QTest::qWait(50);
    QVERIFY(clipOf(m_app.env->store(), "b.mov").comment.isEmpty());

    // Typing now goes to the new clip only.
    typeInto(userTab()->comment(), QStringLiteral("net"));
    QCOMPARE(clipOf(m_app.env->store(), "b.mov").comment, QStringLiteral("net"));
    QCOMPARE(clipOf(m_app.env->store(), "a.mov").comment, QStringLiteral("flou"));

    // Several clips whose scenes differ: empty with the placeholder; one
    // key writes both.
    changeClip(m_app.env->store(), "b.mov", [](Clip &c) { c.scene = QStringLiteral("13"); });
    // a.mov still has scene "12" from above and b.mov now has "13", so the field has no common
    // value to show.
    select({"a.mov", "b.mov"});
    VNField *field = userTab()->field(InspectorEdits::Text::scene);
    QVERIFY(field->text().isEmpty());
    QVERIFY(!field->lineEdit()->placeholderText().isEmpty());
    QCOMPARE(field->lineEdit()->accessibleDescription(), QStringLiteral("Plusieurs valeurs"));
    // The field is empty, so its whole text becomes "1", and that replaces both "12" and "13".
    // Once the clips agree, the prompt and its spoken description have to go.
    typeInto(field->lineEdit(), QStringLiteral("1"));
    QCOMPARE(clipOf(m_app.env->store(), "a.mov").scene, QStringLiteral("1"));
    QCOMPARE(clipOf(m_app.env->store(), "b.mov").scene, QStringLiteral("1"));
    QTRY_VERIFY(field->lineEdit()->placeholderText().isEmpty());
    QVERIFY(field->lineEdit()->accessibleDescription().isEmpty());
}

void TestInspectorWidgets::fieldBeingTypedInIsNotRebuiltByAStoreChange()
{
    build(inspectorLibrary({"a.mov", "b.mov"}));
    m_app.env->nav().setInspectorTab(InspectorTab::user);
    select({"a.mov"});
    // The pointer is kept to show further down that the tab still uses the same line edit after
    // the store has changed.
    QLineEdit *take = userTab()->field(InspectorEdits::Text::take)->lineEdit();
    typeInto(take, QStringLiteral("42"));
    // Puts the cursor between "4" and "2". A field that was filled again, even with the same text,
    // would be likely to lose this place.
    take->setCursorPosition(1);
    QTextEdit *comment = userTab()->comment();

    // The metadata reader lands on the same clip, and something else
    // rewrites its take underneath: the field being typed in keeps its text
    // and its cursor; the fields not being typed in follow the library.
    changeClip(m_app.env->store(), "a.mov", [](Clip &c) {
        c.codec = QStringLiteral("ProRes");
        c.take = QStringLiteral("9");
        c.comment = QStringLiteral("lu");
    });
    // Waiting for the comment proves that the refresh has reached the tab. Without it, the checks
    // on the take field could pass simply because nothing had happened yet.
    QTRY_COMPARE(comment->toPlainText(), QStringLiteral("lu"));
    QCOMPARE(take->text(), QStringLiteral("42"));
    QCOMPARE(take->cursorPosition(), 1);
    QVERIFY(take->hasFocus());
    QCOMPARE(userTab()->field(InspectorEdits::Text::take)->lineEdit(), take);

    // The next keystroke writes the field's whole text.
    QTest::keyClick(take, Qt::Key_5);
    // "5" goes in at position 1 of "42" and makes "452". The store held "9" at that moment, so
    // what the user sees wins over the value written underneath.
    QCOMPARE(clipOf(m_app.env->store(), "a.mov").take, QStringLiteral("452"));

    // A comment being typed in is not rewritten either.
    comment->moveCursor(QTextCursor::End);
    typeInto(comment, QStringLiteral("!"));
    changeClip(m_app.env->store(), "a.mov", [](Clip &c) { c.comment = QStringLiteral("autre"); });
    // The comment should stay as it is, so there is no change to wait for; the pause lets a
    // refresh run if one is due.
    QTest::qWait(20);
    QCOMPARE(comment->toPlainText(), QStringLiteral("lu!"));
}

// The column "how" picks the way out in the test below, and the row titles serve as labels in the
// test log. A new value needs its own branch there, since anything but "close" and "quit" ends in
// terminateNow().
void TestInspectorWidgets::editsSurviveClosingTheWindowAndARestart_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("window closed") << "close";
    QTest::newRow("quit command") << "quit";
    QTest::newRow("end of session") << "terminate";
}

void TestInspectorWidgets::editsSurviveClosingTheWindowAndARestart()
{
    QFETCH(QString, how);
    build(inspectorLibrary({"A01.mov", "A02.mov", "A03.mov"}));
    // Writes the library to disk while it has no edits yet. What is read back at the end can then
    // hold them only if they were saved after this point.
    m_app.env->store().saveNow();
    m_app.env->nav().setInspectorTab(InspectorTab::user);
    // One clip's worth of typing. The stars count from 1, while the star buttons count from 0.
    struct Edit
    {
        const char *name;
        QString scene, take, comment;
        int stars;
    };
    const QList<Edit> edits{
        {"A01.mov", "12", "1", "bonne", 4},
        {"A02.mov", "12", "2", "micro dans le champ", 2},
        {"A03.mov", "14B", "3", "net", 5},
    };
    // From the second round on, select() runs while the previous clip's comment still has the
    // focus, so each change of clip also tests that an open edit stays with its clip.
    for (const Edit &e : edits) {
        select({e.name});
        typeInto(userTab()->field(InspectorEdits::Text::scene)->lineEdit(), e.scene);
        typeInto(userTab()->field(InspectorEdits::Text::take)->lineEdit(), e.take);
        // Four stars means the button at index 3.
        QTest::mouseClick(userTab()->stars()->stars().at(e.stars - 1), Qt::LeftButton);
        typeInto(userTab()->comment(), e.comment);
    }
    // The last comment is still being typed in when the window closes or
    // the application quits: the quit rule saves at once.
    QVERIFY(userTab()->comment()->hasFocus());
    {
        // The delegate refers to the environment and the window, so this block ends its life
        // before restart() destroys both.
        AppDelegate delegate(*m_app.env, m_alert);
        int terminated = 0;
        // Counts the request to terminate instead of ending the process, which still has to read
        // the file and check the clips.
        delegate.setTerminate([&] { ++terminated; });
        delegate.setMainWindow(m_app.window.get());
        if (how == QLatin1String("close"))
            m_app.window->close();
        else if (how == QLatin1String("quit"))
            delegate.requestQuit();
        else
            delegate.terminateNow();
        // Exactly one: closing the window must lead to termination, and no way out may ask for it
        // twice.
        QTRY_COMPARE(terminated, 1);
    }

    // Read back from the library file itself.
    QFile file(QDir(AppPaths::support()).filePath(LibraryStoreFiles::libraryFileName()));
    // The file is read before restart(), so a save by the new graph cannot be mistaken for the one
    // made on the way out.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<Library> saved = Library::fromFileData(file.readAll());
    QVERIFY(saved);

    // And by a new graph over the same folder.
    restart();
    for (const Edit &e : edits) {
        const Clip fromStore = clipOf(m_app.env->store(), e.name);
        // Stays a default clip if the file has no clip of that name; its empty scene then fails
        // the comparison below.
        Clip fromFile;
        for (const CardOffload &card : saved->projects.first().days.first().cards)
            for (const Clip &c : card.clips)
                if (c.fileName == QLatin1String(e.name))
                    fromFile = c;
        // The same four values are checked twice, once as the new store loaded them and once as
        // the file holds them, which tells a saving problem from a loading one.
        for (const Clip &c : {fromStore, fromFile}) {
            QCOMPARE(c.scene, e.scene);
            QCOMPARE(c.take, e.take);
            QCOMPARE(c.comment, e.comment);
            QCOMPARE(c.rating, e.stars);
        }
    }
}

void TestInspectorWidgets::starsFlagsAndLabelsOverSeveralClips()
{
    build(inspectorLibrary({"a.mov", "b.mov"}));
    changeClip(m_app.env->store(), "a.mov", [](Clip &c) {
        c.rating = 2;
        c.flag = ClipFlag::circled;
        c.label = QStringLiteral("VFX");
    });
    changeClip(m_app.env->store(), "b.mov", [](Clip &c) {
        c.rating = 4;
        c.flag = ClipFlag::rejected;
    });
    m_app.env->nav().setInspectorTab(InspectorTab::user);
    select({"a.mov", "b.mov"});
    UserTab *tab = userTab();
    // Ratings 2 and 4 have no common value, so no star is lit.
    QCOMPARE(tab->stars()->rating(), 0);
    QTest::mouseClick(tab->stars()->stars().at(3), Qt::LeftButton);
    QCOMPARE(clipOf(m_app.env->store(), "a.mov").rating, 4);
    QCOMPARE(clipOf(m_app.env->store(), "b.mov").rating, 4);
    QTRY_COMPARE(tab->stars()->rating(), 4);
    // The fourth star again, now that the rating is already 4: a click on the current rating takes
    // it away, and both clips go back to 0.
    QTest::mouseClick(tab->stars()->stars().at(3), Qt::LeftButton);
    QCOMPARE(clipOf(m_app.env->store(), "a.mov").rating, 0);
    QCOMPARE(clipOf(m_app.env->store(), "b.mov").rating, 0);

    // Mixed flags show "Aucun"; "Cerclée" sets both.
    QCOMPARE(tab->flags()->selection().toInt(), int(ClipFlag::none));
    QTest::mouseClick(tab->flags()->segments().at(1), Qt::LeftButton);
    QCOMPARE(clipOf(m_app.env->store(), "b.mov").flag, ClipFlag::circled);

    // Labels differ: none outlined; the first swatch clears both and is then
    // the one outlined.
    for (QAbstractButton *swatch : tab->swatches())
        QVERIFY(!swatch->isChecked());
    QTest::mouseClick(tab->swatches().at(0), Qt::LeftButton);
    QVERIFY(clipOf(m_app.env->store(), "a.mov").label.isEmpty());
    QTRY_VERIFY(tab->swatches().at(0)->isChecked());
    // Swatch 4 carries the label "VFX", which is also its accessible name. Inserting a swatch
    // before it would shift the index used here.
    QTest::mouseClick(tab->swatches().at(4), Qt::LeftButton);
    QTRY_VERIFY(tab->swatches().at(4)->isChecked());
    QCOMPARE(tab->swatches().at(4)->accessibleName(), QStringLiteral("VFX"));
    QCOMPARE(clipOf(m_app.env->store(), "b.mov").label, QStringLiteral("VFX"));
}

void TestInspectorWidgets::customFieldsAndPlusOne()
{
    build(inspectorLibrary({"a.mov", "b.mov", "c.mov"}));
    m_app.env->nav().setInspectorTab(InspectorTab::user);
    select({"a.mov", "b.mov"});
    UserTab *tab = userTab();
    QVERIFY(!tab->addButton()->isEnabled());
    // The spaces around the name are there to be trimmed: the project must store "Filtre".
    typeInto(tab->newField(), QStringLiteral("  Filtre "));
    QVERIFY(tab->addButton()->isEnabled());
    QTest::keyClick(tab->newField(), Qt::Key_Return);
    QCOMPARE(m_app.env->store().project().customFieldNames, (QList<QString>{"Filtre"}));
    QVERIFY(tab->newField()->text().isEmpty());
    // The project gains the name at once, but the tab needs a moment to build the field for it.
    QTRY_VERIFY(tab->customField(QStringLiteral("Filtre")));
    typeInto(tab->customField(QStringLiteral("Filtre"))->lineEdit(), QStringLiteral("N"));
    QCOMPARE(clipOf(m_app.env->store(), "b.mov").customFields.value(QStringLiteral("Filtre")), QStringLiteral("N"));
    // Deleting the single letter "N" empties the field. The key must then leave both clips
    // altogether and not stay behind with an empty value.
    QTest::keyClick(tab->customField(QStringLiteral("Filtre"))->lineEdit(), Qt::Key_Backspace);
    QVERIFY(!clipOf(m_app.env->store(), "a.mov").customFields.contains(QStringLiteral("Filtre")));
    QVERIFY(!clipOf(m_app.env->store(), "b.mov").customFields.contains(QStringLiteral("Filtre")));

    // "+1" from b.mov (the last shown) numbers c.mov and moves there.
    changeClip(m_app.env->store(), "b.mov", [](Clip &c) {
        c.scene = QStringLiteral("7");
        c.take = QStringLiteral("3");
    });
    QTest::mouseClick(tab->plusOne(), Qt::LeftButton);
    // Take "3" on b.mov gives "4" on c.mov, and the scene "7" is carried over unchanged. c.mov was
    // not selected; it is the clip after the last one shown.
    QCOMPARE(clipOf(m_app.env->store(), "c.mov").take, QStringLiteral("4"));
    QCOMPARE(clipOf(m_app.env->store(), "c.mov").scene, QStringLiteral("7"));
    // The selection of two clips is replaced by c.mov alone, so a second "+1" would go on from
    // there.
    QCOMPARE(inspector()->refs().size(), 1);
    QCOMPARE(inspector()->refs().first().clip.fileName, QStringLiteral("c.mov"));
    QCOMPARE(userTab()->field(InspectorEdits::Text::take)->text(), QStringLiteral("4"));

    QTest::mouseClick(userTab()->quickEntry(), Qt::LeftButton);
    QVERIFY(m_app.env->nav().quickEntryShown());
    QTRY_VERIFY(qobject_cast<QuickEntrySheet *>(m_app.window->root()->openSheet()));
}

// "Plusieurs valeurs" shows whole where the field holds it, shortened in the
// narrow scene, shot and take fields, never cut; screen readers read it
// whole in every field.
void TestInspectorWidgets::severalValuesFitTheirFields()
{
    build(inspectorLibrary({"a.mov", "b.mov"}));
    // project() is copied, changed and handed back with setProject(). The clips are edited
    // afterwards, so this copy cannot overwrite them.
    Project p = m_app.env->store().project();
    p.customFieldNames = {QStringLiteral("Filtre")};
    m_app.env->store().setProject(p);
    // a.mov keeps these fields empty. An empty value beside a filled one counts as differing,
    // which brings up the prompt in all four fields.
    changeClip(m_app.env->store(), "b.mov", [](Clip &c) {
        c.scene = QStringLiteral("13");
        c.shot = QStringLiteral("2");
        c.take = QStringLiteral("4");
        c.customFields.insert(QStringLiteral("Filtre"), QStringLiteral("ND"));
    });
    m_app.env->nav().setInspectorTab(InspectorTab::user);
    select({"a.mov", "b.mov"});
    QTRY_VERIFY(userTab()->customField(QStringLiteral("Filtre")));
    QTest::qWait(0); // the layout's pass
    // Measures the prompt against the room left for text, so it needs widths from a finished
    // layout. A field 60 pixels wide with margins of 6 on each side leaves 60 - 12 - 4 = 44.
    const auto check = [](VNField *field, bool narrow) {
        QLineEdit *edit = field->lineEdit();
        const QString shown = edit->placeholderText();
        const QMargins m = edit->textMargins();
        const int room = edit->width() - m.left() - m.right() - 4;
        QVERIFY2(edit->fontMetrics().horizontalAdvance(shown) <= room,
                 qPrintable(field->title() + QStringLiteral(": ") + shown + QStringLiteral(" in ") + QString::number(room)));
        QCOMPARE(edit->accessibleDescription(), QStringLiteral("Plusieurs valeurs"));
        if (narrow)
            QVERIFY2(shown == QStringLiteral("Plusieurs") || shown == QStringLiteral("—"), qPrintable(shown));
        else
            QCOMPARE(shown, QStringLiteral("Plusieurs valeurs"));
    };
    UserTab *tab = userTab();
    for (InspectorEdits::Text text : {InspectorEdits::Text::scene, InspectorEdits::Text::shot, InspectorEdits::Text::take})
        check(tab->field(text), true);
    check(tab->customField(QStringLiteral("Filtre")), false);

    // A field holds the longest form that fits: narrowed, the custom field
    // goes down to "Plusieurs", then to the dash.
    QCOMPARE(VNField::fittingPrompt({"Plusieurs valeurs", "Plusieurs", "—"}, tab->fontMetrics(), 1000),
             QStringLiteral("Plusieurs valeurs"));
    const int plusieurs = tab->fontMetrics().horizontalAdvance(QStringLiteral("Plusieurs"));
    // The room is exactly the width of "Plusieurs", which must count as fitting: the limit is
    // inclusive.
    QCOMPARE(VNField::fittingPrompt({"Plusieurs valeurs", "Plusieurs", "—"}, tab->fontMetrics(), plusieurs),
             QStringLiteral("Plusieurs"));
    // With 2 pixels of room the last form in the list comes back, so the list should end with the
    // shortest one.
    QCOMPARE(VNField::fittingPrompt({"Plusieurs valeurs", "Plusieurs", "—"}, tab->fontMetrics(), 2), QStringLiteral("—"));
}

void TestInspectorWidgets::quickEntryFromTheKeyboardAlone()
{
    build(inspectorLibrary({"C.mov", "A.mov", "B.mov"}));
    const QDate day(2026, 3, 3);
    // The recording times give A, B, C, while the library holds C, A, B. Numbers that followed the
    // library's order would show up in the preview.
    changeClip(m_app.env->store(), "C.mov", [&](Clip &c) { c.recorded = QDateTime(day, QTime(10, 2)); });
    changeClip(m_app.env->store(), "A.mov", [&](Clip &c) { c.recorded = QDateTime(day, QTime(10, 0)); });
    changeClip(m_app.env->store(), "B.mov", [&](Clip &c) {
        c.recorded = QDateTime(day, QTime(10, 1));
        c.take = QStringLiteral("9");
    });
    select({"C.mov", "A.mov", "B.mov"});
    m_app.env->nav().setQuickEntryShown(true);
    QTRY_VERIFY(qobject_cast<QuickEntrySheet *>(m_app.window->root()->openSheet()));
    auto *sheet = qobject_cast<QuickEntrySheet *>(m_app.window->root()->openSheet());
    // Until the sheet is the active window, focusWidget() may be null or belong to the main
    // window, and the keys would go astray.
    QTRY_VERIFY(sheet->isActiveWindow());
    QCOMPARE(sheet->countLine()->text(), QStringLiteral("3 clips sélectionnés, dans l'ordre d'enregistrement."));

    // Everything from the key board: the focus starts in "Séquence".
    auto keys = [](const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); };
    // Keys go to whatever has the focus and not to a named field, so a wrong tab order or a lost
    // focus fails the test.
    auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
    QTRY_COMPARE(QApplication::focusWidget(), sheet->scene()->lineEdit());
    keys(QStringLiteral("12"));
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), sheet->shot()->lineEdit());
    keys(QStringLiteral("3"));
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), sheet->startTake());
    // The first take starts at 1, so two steps up make 3.
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    QCOMPARE(sheet->startTake()->value(), 3);
    // Two Tabs, because one more stop lies between the first take and the "only empty" box. It is
    // passed over and left as it is.
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), sheet->onlyEmpty());
    key(Qt::Key_Space);
    QVERIFY(sheet->onlyEmpty()->isChecked());
    // Counting from 3 gives A 3, B 4, C 5. B.mov is listed with 4 although its own take "9" will
    // be kept.
    QCOMPARE(sheet->preview()->text(), QStringLiteral("A.mov → 12/3/3   B.mov → 12/3/4   C.mov → 12/3/5"));
    QCOMPARE(sheet->applyButton()->text(), QStringLiteral("Appliquer à 3 clips"));
    // Return applies from any field and closes the sheet.
    key(Qt::Key_Return);
    QTRY_VERIFY(!m_app.window->root()->openSheet());
    QVERIFY(!m_app.env->nav().quickEntryShown());
    QCOMPARE(clipOf(m_app.env->store(), "A.mov").take, QStringLiteral("3"));
    // B.mov keeps "9" but still uses up number 4, which is why C.mov gets 5. The box works field
    // by field: B.mov had no shot, so it does receive "3".
    QCOMPARE(clipOf(m_app.env->store(), "B.mov").take, QStringLiteral("9")); // kept, counted
    QCOMPARE(clipOf(m_app.env->store(), "C.mov").take, QStringLiteral("5"));
    QCOMPARE(clipOf(m_app.env->store(), "C.mov").scene, QStringLiteral("12"));
    QCOMPARE(clipOf(m_app.env->store(), "B.mov").shot, QStringLiteral("3"));

    // Opened again: everything starts afresh; Escape closes without writing.
    m_app.env->nav().setQuickEntryShown(true);
    QTRY_VERIFY(qobject_cast<QuickEntrySheet *>(m_app.window->root()->openSheet()));
    sheet = qobject_cast<QuickEntrySheet *>(m_app.window->root()->openSheet());
    // The last round left 3, filled fields and a ticked box; none of that may carry over into the
    // new sheet.
    QCOMPARE(sheet->startTake()->value(), 1);
    QVERIFY(sheet->scene()->text().isEmpty());
    QVERIFY(sheet->increment()->isChecked());
    QVERIFY(!sheet->onlyEmpty()->isChecked());
    QTRY_COMPARE(QApplication::focusWidget(), sheet->scene()->lineEdit());
    keys(QStringLiteral("99"));
    key(Qt::Key_Escape);
    QTRY_VERIFY(!m_app.window->root()->openSheet());
    // "99" was in the field when Escape came. The scene is still "12" from the first round, so
    // typing in the sheet does not write to the library.
    QCOMPARE(clipOf(m_app.env->store(), "A.mov").scene, QStringLiteral("12"));

    // The stepper stays within 1…999.
    QuickEntrySheet bounds(m_app.env->store(), m_app.env->nav());
    // This sheet is built directly and not shown, which is enough to test its limits: 0 is raised
    // to 1 and 5000 is lowered to 999.
    bounds.startTake()->setValue(0);
    QCOMPARE(bounds.startTake()->value(), 1);
    bounds.startTake()->setValue(5000);
    QCOMPARE(bounds.startTake()->value(), 999);
    // Nothing to number: the apply button shows 0 and is disabled.
    m_app.env->nav().setSelectedClipIDs({});
    // The scope is pointed at a card id that matches nothing, so neither the selection nor the
    // scope offers a clip. The sheet already exists and has to follow both changes.
    m_app.env->nav().setScope(LibraryScope::card(QUuid::createUuid()));
    QCOMPARE(bounds.applyButton()->text(), QStringLiteral("Appliquer à 0 clips"));
    QVERIFY(!bounds.applyButton()->isEnabled());
}

void TestInspectorWidgets::filesTabChecksCopiesOffTheMainThread()
{
    QTemporaryDir disks;
    // Two folders play the destination disks. Both hold the copy, so at first they differ only in
    // what the card records about them.
    const QString one = disks.filePath("RAID"), two = disks.filePath("Navette");
    for (const QString &d : {one, two}) {
        QVERIFY(QDir().mkpath(d + "/CLIPS"));
        QFile f(d + "/CLIPS/a.mov");
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    build(inspectorLibrary({"a.mov", "b.mov"}));
    changeCard(m_app.env->store(), "a.mov", [&](CardOffload &card) {
        card.destinationPaths = {one, two};
        OffloadedFile f;
        f.relativePath = QStringLiteral("CLIPS/a.mov");
        // The number is an index into destinationPaths: 0 is "RAID". "Navette" has the file but no
        // verification, hence unverified and not missing.
        f.verifiedDestinations = {0};
        card.files = {f};
    });
    FakeFileRevealer revealer;
    setFileRevealer(&revealer);
    m_app.env->nav().setInspectorTab(InspectorTab::files);
    select({"a.mov"});
    auto *tab = qobject_cast<FilesTab *>(inspector()->tabView());
    QVERIFY(tab);
    // The copies are checked in the background, so their states mean something only when
    // checking() is over.
    QTRY_VERIFY(!tab->checking());
    QTRY_COMPARE(tab->state(0), InspectorRules::CopyState::verified);
    QCOMPARE(tab->state(1), InspectorRules::CopyState::unverified);
    QVERIFY(tab->copies().at(0).reveal->isEnabled());
    QTest::mouseClick(tab->copies().at(0).reveal, Qt::LeftButton);
    QCOMPARE(revealer.revealed, (QList<QStringList>{{one + "/CLIPS/a.mov"}}));

    // The copy deleted: missing, in coral, at the next change of the library.
    QFile::remove(two + "/CLIPS/a.mov");
    // Deleting the file does not tell the tab anything. This unrelated edit changes the library
    // and so makes the tab look at the disks again.
    changeClip(m_app.env->store(), "a.mov", [](Clip &c) { c.comment = QStringLiteral("x"); });
    // Fetched again, since the tab may have been replaced by the change.
    tab = qobject_cast<FilesTab *>(inspector()->tabView());
    QTRY_COMPARE(tab->state(1), InspectorRules::CopyState::missing);
    QVERIFY(!tab->copies().at(1).reveal->isEnabled());
    // The revealer is a local object, so it is taken out of use before the function ends and
    // leaves the pointer dangling.
    setFileRevealer(nullptr);

    // Two clips: the line telling only the first is described.
    select({"b.mov", "a.mov"});
    bool told = false;
    // The line has no accessor, so the labels are searched for its exact text; rewording it in the
    // tab means changing it here too.
    for (QLabel *label : inspector()->tabView()->findChildren<QLabel *>())
        told = told || label->text() == QStringLiteral("Fichiers du premier clip sélectionné.");
    QVERIFY(told);
}

void TestInspectorWidgets::infoTabFoldsTheOtherCameraKeys()
{
    build(inspectorLibrary({"a.mov"}));
    changeClip(m_app.env->store(), "a.mov", [](Clip &c) {
        // Three keys, of which "iso" is not counted among the others, so the button announces 2.
        c.cameraMetadata = {{"iso", "800"}, {"sensor_area", "S35"}, {"lens_serial", "42"}};
    });
    select({"a.mov"});
    auto *tab = qobject_cast<InfoTab *>(inspector()->tabView());
    QVERIFY(tab->foldButton());
    QCOMPARE(tab->foldButton()->text(), QStringLiteral("Voir les 2 autres champs"));
    QTest::mouseClick(tab->foldButton(), Qt::LeftButton);
    QTRY_COMPARE(tab->foldButton()->text(), QStringLiteral("Masquer les autres champs"));
    // Unfolded, it stays so when the library changes under it.
    changeClip(m_app.env->store(), "a.mov", [](Clip &c) { c.codec = QStringLiteral("H.264"); });
    // The button is asked for again because the tab may have rebuilt its rows after the change.
    QTRY_VERIFY(tab->foldButton());
    QCOMPARE(tab->foldButton()->text(), QStringLiteral("Masquer les autres champs"));
    bool shown = false;
    // "sensor_area" is shown with a space in place of the underscore, and its label is there only
    // while the other keys are unfolded.
    for (QLabel *label : tab->findChildren<QLabel *>())
        shown = shown || label->text() == QStringLiteral("sensor area");
    QVERIFY(shown);
}

void TestInspectorWidgets::looksTabChoosesALook()
{
    build(inspectorLibrary({"a.mov", "b.mov"}));
    Project p = m_app.env->store().project();
    Look look;
    look.name = QStringLiteral("Nuit");
    p.looks = {look};
    m_app.env->store().setProject(p);
    // Only a.mov gets the look. With b.mov left without one, the clips differ and neither choice
    // may be checked.
    changeClip(m_app.env->store(), "a.mov", [&](Clip &c) { c.lookID = look.id; });
    m_app.env->nav().setInspectorTab(InspectorTab::looks);
    select({"a.mov", "b.mov"});
    auto *tab = qobject_cast<LooksTab *>(inspector()->tabView());
    // One look in the project makes two choices, and "Nuit" is the one at index 1.
    QCOMPARE(tab->choices().size(), 2);
    QVERIFY(!tab->choices().at(0)->isChecked() && !tab->choices().at(1)->isChecked());
    QTest::mouseClick(tab->choices().at(1), Qt::LeftButton);
    QCOMPARE(clipOf(m_app.env->store(), "b.mov").lookID, std::optional<QUuid>(look.id));
    // The size is tested first so that at(1) is not called on a shorter list while the choices are
    // being rebuilt.
    QTRY_VERIFY(tab->choices().size() == 2 && tab->choices().at(1)->isChecked());
    QVERIFY(!tab->cdlGroup());
}

// The test class is declared in this source file, so its generated moc code has to be included
// here, after the class.
RAVESK_TEST_GUI_MAIN(TestInspectorWidgets)
#include "tst_inspector_widgets.moc"
