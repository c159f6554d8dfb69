/*
 * Crosses a table of focus places with the Edit actions, one data row per pair, and tries each row
 * by every key of the action and then by the menu. For each try, enter() rebuilds the place and
 * gives it the focus, look() takes a snapshot, expect() derives the wanted one from it, and a
 * second look() is compared with that as a whole, so an unwanted side effect fails as surely as a
 * missing result. enter() must come first, because it sets the texts and field pointers that
 * look() and expect() read. init() and cleanup() run around each data row, so no row inherits
 * another's window.
 */
#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "WholeApp.h"

#include "app/EditCommands.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/TaskRecord.h"
#include "workflow/WorkflowCenter.h"
#include "platform/Preferences.h"
#include "screens/InstallScreens.h"
#include "screens/grading/GradeControls.h"
#include "screens/grading/GradingDeck.h"
#include "screens/grading/PlayerArea.h"
#include "screens/library/CollectionBrowser.h"
#include "screens/library/LibraryOutline.h"
#include "screens/library/ListBrowser.h"
#include "ui/SearchField.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <functional>

using namespace ravesk;
using EditCommands::Edit;

namespace {

// What the window shows and keeps, read before and after an action.
struct Seen
{
    QString clipboard;
    QSet<QUuid> selection;
    QString text;     // the field's text, in a field
    QString selected; // the field's selected text
    // A running total since init(), not reset between tries. Only the difference between two
    // snapshots matters.
    int changes = 0;  // library change signals

    bool operator==(const Seen &o) const
    {
        return clipboard == o.clipboard && selection == o.selection && text == o.text && selected == o.selected
               && changes == o.changes;
    }
    QString describe() const
    {
        // Gives the size of the selection, not its identifiers.
        return QStringLiteral("clipboard «%1», %2 clips selected, text «%3», «%4» selected, %5 library changes")
            .arg(clipboard)
            .arg(selection.size())
            .arg(text, selected)
            .arg(changes);
    }
};

// Decides what expect() allows: in a field the text and clipboard may change, among clips only
// select all has an effect, and elsewhere nothing may change.
enum class Kind { field, none, clips };

struct Place
{
    // Names the data row and also picks the branch in enter(). A name without a branch there
    // leaves no widget to focus, and the row fails.
    const char *name;
    Kind kind;
};

// Every place the keyboard focus can be in the main window.
const Place placeTable[] = {
    {"search field", Kind::field},  {"spin box", Kind::field},        {"text view", Kind::field},
    {"grade value field", Kind::field}, {"clip list", Kind::clips},   {"clip grid", Kind::clips},
    {"sidebar", Kind::none},        {"jobs list", Kind::none},        {"grading deck", Kind::none},
    {"player", Kind::none},         {"no focus", Kind::none},
};

} // namespace

// The eight actions of the Edit menu in every place the focus can be in the
// main window: each does its job there or nothing, by each of its keys and
// from the menu alike, and none ever runs itself again.
class TestEditMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void everyActionInEveryPlace_data();
    void everyActionInEveryPlace();

private:
    // Puts the focus in `place` in a known state for `e`; false when the
    // place cannot be reached.
    bool enter(const QString &place, Edit e);
    Seen look(Kind kind) const;
    Seen expect(Kind kind, Edit e, const Seen &before) const;
    QAction *action(Edit e) const;
    void showPage(Layout layout, const QString &mode = QStringLiteral("list"));
    // A field holding `first` then `second` typed as an edit of its own
    // (undone for redo), `second` selected.
    template <typename Field>
    void fill(Field *field, Edit e);
    // What the field of the place holds, and the clipboard.
    struct Texts
    {
        // With "abc", " def" and "XYZ", the field holds "abc def" with " def" selected, and a
        // paste must give "abcXYZ".
        QString first, second, clip;
    };
    Texts m_texts;

    test::WholeApp m_app;
    test::RefusingConfirmation m_confirmation;
    std::unique_ptr<QSignalSpy> m_library, m_project, m_card, m_clips;
    // The central widget owns both widgets as their parent, so cleanup() does not delete them.
    QTextEdit *m_textView = nullptr;
    QSpinBox *m_spin = nullptr;
    // At most one of these two is set at a time; both are null in places without a field.
    QLineEdit *m_field = nullptr;     // the field of the place, if any
    QTextEdit *m_textField = nullptr; // or the text view
};

void TestEditMenu::initTestCase()
{
    RaveskApp::prepareApplication();
    installScreens();
}

void TestEditMenu::init()
{
    m_app.begin();
    m_app.build(&m_confirmation);
    // One offload in the production's task history: the jobs view lists it.
    Library library = test::fixtureLibrary();
    TaskRecord task;
    task.id = QUuid::createUuid();
    task.title = QStringLiteral("A001");
    task.sourceName = QStringLiteral("A001");
    task.sourcePath = QStringLiteral("/media/A001");
    library.projects.first().tasks.append(task);
    // The library must be in the store before the history is restored, or the jobs list would have
    // no task to show.
    m_app.env->store().setLibrary(library);
    m_app.env->workflows().restoreHistory();
    QVERIFY(m_app.show());
    // Qt gives the keyboard focus only within an active window, and enter() checks the focus.
    QVERIFY(m_app.activate());
    // The spies are made after setLibrary(), so loading the fixture is not counted as a change.
    m_library = std::make_unique<QSignalSpy>(&m_app.env->store(), &LibraryStore::libraryChanged);
    m_project = std::make_unique<QSignalSpy>(&m_app.env->store(), &LibraryStore::projectChanged);
    m_card = std::make_unique<QSignalSpy>(&m_app.env->store(), &LibraryStore::cardChanged);
    m_clips = std::make_unique<QSignalSpy>(&m_app.env->store(), &LibraryStore::clipsChanged);
    // Fields of kinds that no screen of the main window holds today, put in
    // the window as a screen would.
    m_textView = new QTextEdit(m_app.window->centralWidget());
    m_textView->setGeometry(10, 10, 200, 60);
    m_spin = new QSpinBox(m_app.window->centralWidget());
    // The default maximum of 99 would refuse a third digit, while the test types 1234 and pastes
    // to 1256.
    m_spin->setRange(0, 9999);
    m_spin->setGeometry(10, 80, 80, 24);
}

void TestEditMenu::cleanup()
{
    // The spies watch the store, so they go before the application is taken down.
    m_library.reset();
    m_project.reset();
    m_card.reset();
    m_clips.reset();
    m_app.end();
}

QAction *TestEditMenu::action(Edit e) const
{
    // The action's object name is the command's name. The result is null when the menu has no such
    // action, which the test checks.
    return m_app.window->menuBar()->findChild<QAction *>(QString::fromLatin1(EditCommands::name(e)));
}

void TestEditMenu::showPage(Layout layout, const QString &mode)
{
    m_app.prefs->prefs.setValue(QStringLiteral("browserMode"), mode);
    m_app.env->nav().setMainView(MainView::library);
    m_app.env->nav().setLayout(layout);
    m_app.env->nav().setLeftShown(true);
    // Lets pending show and layout events run, so that enter() finds the page's widgets visible.
    QCoreApplication::processEvents();
}

template <typename Field>
void TestEditMenu::fill(Field *field, Edit e)
{
    field->setFocus();
    const int first = int(m_texts.first.size());
    // Setting the whole text clears the undo history, so the first part cannot be undone. The
    // cursor then goes to the end, where the typing has to continue.
    if constexpr (std::is_same_v<Field, QLineEdit>) {
        field->setText(m_texts.first);
        field->end(false);
    } else {
        field->setPlainText(m_texts.first);
        field->moveCursor(QTextCursor::End);
    }
    // Typed as keys so that it enters the undo history: one undo takes "abc def" back to "abc".
    QTest::keyClicks(field, m_texts.second);
    // Leaves one step to redo, with the text back to the first part.
    if (e == Edit::redo)
        field->undo();
    if constexpr (std::is_same_v<Field, QLineEdit>) {
        // For "abc def" this selects 4 characters from position 3. After the undo for redo the
        // length is 3 - 3 = 0, so nothing is selected.
        field->setSelection(first, int(field->text().size()) - first);
    } else {
        QTextCursor cursor = field->textCursor();
        // Puts both anchor and position after the first part; KeepAnchor then stretches the
        // selection to the end.
        cursor.setPosition(first);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        field->setTextCursor(cursor);
    }
    QApplication::clipboard()->setText(m_texts.clip);
}

bool TestEditMenu::enter(const QString &place, Edit e)
{
    // Clears what an earlier try left, or look() would read a field of another place. The two
    // added widgets are hidden as well, and only their own branches show them again.
    m_field = nullptr;
    m_textField = nullptr;
    m_textView->hide();
    m_spin->hide();
    Navigation &nav = m_app.env->nav();
    QList<QUuid> ids;
    for (const ClipRef &ref : m_app.env->store().clipRefs(nav.scope()))
        ids.append(ref.clip.id);
    // Exactly one clip is selected, so that both select all and a lost selection show up as a
    // change. The current scope needs at least two clips for this.
    nav.setSelectedClipIDs(IdSet{ids.at(1)});
    QApplication::clipboard()->setText(QStringLiteral("XYZ"));
    QWidget *focus = nullptr;
    m_texts = {QStringLiteral("abc"), QStringLiteral(" def"), QStringLiteral("XYZ")};
    if (place == QLatin1String("search field")) {
        showPage(Layout::files);
        m_field = m_app.window->findChild<SearchField *>()->lineEdit();
    } else if (place == QLatin1String("spin box")) {
        m_spin->show();
        // A spin box accepts digits only, so the usual letters cannot be typed into it.
        m_texts = {QStringLiteral("12"), QStringLiteral("34"), QStringLiteral("56")};
        m_field = m_spin->findChild<QLineEdit *>();
        fill(m_field, e);
        // The focus belongs to the spin box and not to its inner line edit, while m_field keeps
        // pointing at the line edit whose text is read.
        m_spin->setFocus();
        focus = m_spin;
    } else if (place == QLatin1String("text view")) {
        m_textView->show();
        m_textField = m_textView;
        fill(m_textView, e);
        focus = m_textView;
    } else if (place == QLatin1String("grade value field")) {
        showPage(Layout::color);
        auto *deck = m_app.window->findChild<GradingDeck *>();
        if (!deck || deck->findChildren<ScrubField *>().isEmpty())
            return false;
        ScrubField *value = deck->findChildren<ScrubField *>().first();
        // The editor is opened first; it is filled further down together with the search field.
        value->beginEditing();
        m_field = value->editor();
    } else if (place == QLatin1String("clip list")) {
        showPage(Layout::files);
        focus = m_app.window->findChild<ListBrowser *>()->table();
    } else if (place == QLatin1String("clip grid")) {
        showPage(Layout::files, QStringLiteral("grid"));
        focus = m_app.window->findChild<ClipGrid *>();
    } else if (place == QLatin1String("sidebar")) {
        showPage(Layout::files);
        focus = m_app.window->findChild<LibraryOutline *>()->findChild<QTreeView *>();
    } else if (place == QLatin1String("jobs list")) {
        nav.setMainView(MainView::jobs);
        QCoreApplication::processEvents();
        // Any visible view that accepts the focus will do; the last one found is kept.
        for (QAbstractItemView *view : m_app.window->findChildren<QAbstractItemView *>())
            if (view->isVisible() && view->focusPolicy() != Qt::NoFocus)
                focus = view;
    } else if (place == QLatin1String("grading deck")) {
        showPage(Layout::color);
        // The focus goes to a button inside the deck, the last visible one that accepts it.
        if (auto *deck = m_app.window->findChild<GradingDeck *>())
            for (QAbstractButton *button : deck->findChildren<QAbstractButton *>())
                if (button->isVisible() && button->focusPolicy() != Qt::NoFocus)
                    focus = button;
    } else if (place == QLatin1String("player")) {
        showPage(Layout::qc);
        focus = m_app.window->findChild<PlayerArea *>();
    } else if (place == QLatin1String("no focus")) {
        showPage(Layout::files);
        if (QWidget *w = QApplication::focusWidget())
            w->clearFocus();
        // There is no widget to check here, so success means that nothing holds the focus.
        return !QApplication::focusWidget();
    }
    // Fills the fields whose branch set m_field alone. The spin box and the text view were filled
    // in their branches and have set focus already.
    if (m_field && !focus) {
        fill(m_field, e);
        focus = m_field;
    }
    if (!focus || !focus->isVisible())
        return false;
    // With a Tab or shortcut reason a line edit selects all its text, which would undo the
    // selection made by fill().
    focus->setFocus(Qt::OtherFocusReason);
    return QApplication::focusWidget() == focus || (focus == m_spin && m_spin->hasFocus());
}

Seen TestEditMenu::look(Kind kind) const
{
    Seen s;
    s.clipboard = QApplication::clipboard()->text();
    s.changes = int(m_library->size() + m_project->size() + m_card->size() + m_clips->size());
    // The clip selection is left out in fields, so it stays empty in both snapshots and is not
    // compared there.
    if (kind != Kind::field)
        s.selection = m_app.env->nav().selectedClipIDs().toSet();
    if (m_field) {
        s.text = m_field->text();
        s.selected = m_field->selectedText();
    } else if (m_textField) {
        s.text = m_textField->toPlainText();
        s.selected = m_textField->textCursor().selectedText();
    }
    return s;
}

Seen TestEditMenu::expect(Kind kind, Edit e, const Seen &before) const
{
    // Starting from the earlier snapshot means that whatever is not changed below must stay as it
    // was, the count of library changes included.
    Seen after = before;
    if (kind == Kind::clips && e == Edit::selectAll) {
        after.selection.clear();
        for (const ClipRef &ref : m_app.env->store().clipRefs(m_app.env->nav().scope()))
            after.selection.insert(ref.clip.id);
    }
    // From here on only fields are left. Cut in the clip list or paste in the sidebar, for
    // example, must change nothing.
    if (kind != Kind::field)
        return after;
    // first + second, second selected; first alone before redo.
    const Texts &t = m_texts;
    // Cut on "abc def" leaves "abc" and puts " def" on the clipboard; paste replaces the selected
    // " def" and gives "abcXYZ". Plain text makes both kinds of paste alike.
    switch (e) {
    case Edit::undo: after.text = t.first; break;
    case Edit::redo: after.text = t.first + t.second; break;
    case Edit::cut: after.text = t.first; after.clipboard = t.second; break;
    case Edit::copy: after.clipboard = t.second; break;
    case Edit::paste:
    case Edit::pasteAndMatchStyle: after.text = t.first + t.clip; break;
    case Edit::remove: after.text = t.first; break;
    case Edit::selectAll: after.selected = after.text; break;
    }
    // The edits that change the text end without a selection. Copy keeps the one it had, and
    // select all has just set its own.
    if (e != Edit::copy && e != Edit::selectAll)
        after.selected.clear();
    return after;
}

void TestEditMenu::everyActionInEveryPlace_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("edit");
    // The eleven places and eight actions give 88 rows. Kind and edit travel as plain integers and
    // are cast back in the test.
    for (const Place &place : placeTable)
        for (Edit e : EditCommands::all)
            QTest::addRow("%s, %s", place.name, EditCommands::name(e))
                << QString::fromLatin1(place.name) << int(place.kind) << int(e);
}

void TestEditMenu::everyActionInEveryPlace()
{
    QFETCH(QString, place);
    QFETCH(int, kind);
    QFETCH(int, edit);
    const Edit e = Edit(edit);
    QAction *menuAction = action(e);
    QVERIFY(menuAction);
    int runs = 0;
    connect(menuAction, &QAction::triggered, this, [&runs] { ++runs; });

    // Each of the action's keys, typed where the focus is, then the menu.
    QList<QKeySequence> ways = EditCommands::shortcuts(e);
    // The empty sequence stands for the menu and comes last.
    ways.append(QKeySequence());
    for (const QKeySequence &way : std::as_const(ways)) {
        const QString how = way.isEmpty() ? QStringLiteral("the menu") : way.toString();
        // Each try starts afresh, as the one before may have changed the text, clipboard or
        // selection.
        QVERIFY2(enter(place, e), qPrintable(place));
        const Seen before = look(Kind(kind));
        const Seen want = expect(Kind(kind), e, before);
        // Reset after enter(), so only what the key or the menu does is counted.
        runs = 0;
        if (way.isEmpty()) {
            menuAction->trigger();
        } else {
            // With no focus widget the key goes to the window itself.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_app.window.get();
            QTest::keyClick(target, way[0].key(), way[0].keyboardModifiers());
        }
        // Lets queued updates arrive before the second snapshot, or a late side effect could be
        // missed.
        QCoreApplication::processEvents();
        const Seen got = look(Kind(kind));
        QVERIFY2(got == want, qPrintable(how + QStringLiteral(": got ") + got.describe() + QStringLiteral("; want ")
                                         + want.describe()));
        // The key reaches the action at most once: it never sends itself back.
        QVERIFY2(runs <= 1, qPrintable(how + QStringLiteral(": the action ran %1 times").arg(runs)));
    }
}

RAVESK_TEST_GUI_MAIN(TestEditMenu)
#include "tst_editmenu.moc"
