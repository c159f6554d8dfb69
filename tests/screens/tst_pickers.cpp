// The file and folder pickers beside a disk that does not answer (a FUSE
// view whose daemon is stopped, the kernel keeping nothing of what it said):
// each picker opens, lists, checks and closes without the main thread ever
// reaching the disks (the main thread guard counts its calls there) or
// being held more than 100 ms, and a folder that does not answer can still
// be chosen by its path. Needs root and bindfs for the stopped disk; the
// panel's own rules run without.

#include "GuiTestMain.h"
#include "MainThreadGuard.h"
#include "StoppedDaemon.h"
#include "Tools.h"

#include "../../bench/Heartbeat.h"
#include "app/PanelPicker.h"
#include "app/PickPanel.h"
#include "model/Pick.h"
#include "platform/DiskReading.h"
#include "ui/VNField.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// How long the daemon is asked to stay stopped, in milliseconds. A picker has to close before this
// runs out: besideAStoppedDisk() fails if the disk has already answered again by then, because
// nothing was measured.
constexpr int stoppedMs = 20000;

// The folder of `path` must exist already, as QFile does not make it. A QVERIFY that fails here
// records the failure but leaves this helper only, so the calling test carries on to its next
// line.
void writeFile(const QString &path, qsizetype size)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

// The picker panel open now, once it is shown.
PickPanel *openPanel()
{
    // The condition below writes this variable at each look, so the caller gets the last modal
    // widget seen. It is null when there was none or when it was not a PickPanel; callers must
    // check it.
    PickPanel *panel = nullptr;
    runLoop(5000, [&] {
        panel = qobject_cast<PickPanel *>(QApplication::activeModalWidget());
        return panel && panel->isVisible();
    });
    return panel;
}

// Gives the index among the model's entries, or -1 when the name is absent. The comparison is
// exact, case included. pickRow() uses this index as a row of the view, so it counts on the view
// showing the entries in the model's order.
int rowNamed(PickPanel *panel, const QString &name)
{
    const QList<PickPanelModel::Entry> &entries = panel->model()->entries();
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).name == name)
            return i;
    return -1;
}

// Types `path` into the panel's path field and presses Enter, as a user
// does to go to a folder.
void goTo(PickPanel *panel, const QString &path)
{
    // Selecting everything first makes the typed path replace the one in the field instead of
    // being inserted into it. Nothing here waits for the folder to be listed; a caller that needs
    // the rows calls listed() next.
    QLineEdit *edit = panel->pathField()->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, path);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Runs the event loop until the listing reaches the given state, and returns false if `ms` pass
// first. It compares the state alone and not the folder, so callers that depend on the contents
// look at the rows afterwards.
bool listed(PickPanel *panel, PickPanelModel::Listing listing, int ms = 10000)
{
    return runLoop(ms, [&] { return panel->model()->listing() == listing; });
}

// Picks the row named `name` with the keyboard: the list focused, down to it.
bool pickRow(PickPanel *panel, const QString &name)
{
    // The current row is put on 0 first so that the number of key presses is known: row 2 takes
    // two presses of Down. The last line compares where the selection really ended, which also
    // catches a press that was ignored or moved too far.
    const int row = rowNamed(panel, name);
    if (row < 0)
        return false;
    QTreeView *list = panel->entryList();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    for (int i = 0; i < row; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    return list->currentIndex().row() == row;
}

} // namespace

// Two tests drive a model or a panel directly in a temporary folder of their own;
// besideAStoppedDisk() goes through Pick and shares the tree and the mount that initTestCase()
// builds. That tree holds a healthy folder, Sain, and a mount point, Navette, side by side under
// one parent.
class TestPickers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void listsInFrenchOrder();
    void choiceIsCheckedOnItsLane_data();
    void choiceIsCheckedOnItsLane();
    void besideAStoppedDisk_data();
    void besideAStoppedDisk();

private:
    // Pick is handed this object's address, so it must stay installed no longer than the test
    // object lives; cleanupTestCase() takes it out.
    PanelPicker m_picker;
    // Parent of both the healthy folder and the mount point. It is deleted with its contents when
    // the test object goes, which is after cleanupTestCase() has detached the mount.
    QTemporaryDir m_parent;
    // Path of the mounted view. It stays empty when the mount cannot be made here, and
    // cleanupTestCase() reads that as nothing to unmount.
    QString m_stopped;
    // Why the mount is impossible on this machine, used as the skip message. Empty means
    // besideAStoppedDisk() can run.
    QString m_why;
};

// Sain gets one .cube and one .txt so that a picker asking for cube files has something to leave
// out. The view's source is a separate folder beside its mount point.
void TestPickers::initTestCase()
{
    Pick::setPicker(&m_picker);
    QVERIFY(QDir(m_parent.path()).mkdir(QStringLiteral("Sain")));
    writeFile(m_parent.filePath(QStringLiteral("Sain/look.cube")), 100);
    writeFile(m_parent.filePath(QStringLiteral("Sain/notes.txt")), 100);
    QVERIFY(QDir(m_parent.path()).mkdir(QStringLiteral("Navette")));
    QVERIFY(QDir(m_parent.path()).mkdir(QStringLiteral("navette-source")));
    writeFile(m_parent.filePath(QStringLiteral("navette-source/A001.mov")), 100);
    // Leaving early is not a failure: m_stopped stays empty and the tests that need no mount still
    // run.
    m_why = whyNoOwnMounts({"bindfs"});
    if (!m_why.isEmpty())
        return;
    // The namespace comes before the mount, so that the mount is made inside it. m_stopped is set
    // before mounting, so cleanup does not depend on the mount having succeeded.
    QVERIFY(ownMountNamespace());
    m_stopped = m_parent.filePath(QStringLiteral("Navette"));
    QVERIFY(mountStoppableView(m_parent.filePath(QStringLiteral("navette-source")), m_stopped));
}

void TestPickers::cleanupTestCase()
{
    // The picker goes first, while the object it points to still exists. The lazy unmount (-l)
    // detaches the view even if something still holds it busy, and must come before the temporary
    // folder is deleted, or the deletion would go through the view into its source.
    Pick::setPicker(nullptr);
    if (!m_stopped.isEmpty())
        runTool(QStringLiteral("umount"), {QStringLiteral("-l"), m_stopped});
}

void TestPickers::listsInFrenchOrder()
{
    QTemporaryDir dir;
    // These two names separate natural order from plain character order. Compared by character,
    // "Archives J10" would come first, both because "A" sorts before "a" and because "1" sorts
    // before "2"; the expected order puts J2 before J10.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Archives J10")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("archives J2")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".cache")));
    writeFile(dir.filePath(QStringLiteral("J01.ale")), 512);
    writeFile(dir.filePath(QStringLiteral("J01.pdf")), 10);
    // setFileTime() needs an open file. ReadWrite keeps the 512 bytes written above, whereas
    // WriteOnly alone would truncate them and the size cell would no longer read 512 octets.
    QFile dated(dir.filePath(QStringLiteral("J01.ale")));
    QVERIFY(dated.open(QIODevice::ReadWrite));
    QVERIFY(dated.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(19, 42)), QFileDevice::FileModificationTime));
    dated.close();

    PickPanelModel files(PickPanelModel::Mode::files, {QStringLiteral("ale")});
    // Attached before open() so that it watches the model while the rows arrive, and not just the
    // finished list.
    QAbstractItemModelTester tester(&files);
    files.open(dir.path());
    QVERIFY(runLoop(5000, [&] { return files.listing() == PickPanelModel::Listing::answered; }));
    // Folders first, natural order, case ignored; hidden entries and other
    // formats left out; sizes, types and dates as the interface writes them.
    QStringList rows;
    // Each row becomes one string with its cells separated by bars, so a mismatch shows the whole
    // row. A folder has an empty size cell, hence the two bars in a row in the expected text.
    for (int r = 0; r < files.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < files.columnCount(); ++c)
            cells << files.index(r, c).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    // The folders were made during the run, so their date cannot be written down in advance. It is
    // taken from the model itself, which leaves name, size and type as what is checked for them;
    // the dated J01.ale checks the date format.
    QCOMPARE(rows, QStringList({QStringLiteral("archives J2||Dossier|") + files.index(0, 3).data().toString(),
                                QStringLiteral("Archives J10||Dossier|") + files.index(1, 3).data().toString(),
                                QStringLiteral("J01.ale|512 octets|Fichier ALE|05/03/2026 19:42")}));
    QCOMPARE(files.filterText(), QStringLiteral("Fichier ALE (*.ale)"));

    // "Archives J10" has nothing in it, which gives the answered state with a text of its own. The
    // same model then opens a path that does not exist, so the second listing must replace the
    // first and not keep its text.
    PickPanelModel folders(PickPanelModel::Mode::folder, {});
    folders.open(dir.path() + QStringLiteral("/Archives J10"));
    QVERIFY(runLoop(5000, [&] { return folders.listing() == PickPanelModel::Listing::answered; }));
    QCOMPARE(folders.listingText(), QStringLiteral("Aucun dossier"));
    folders.open(dir.path() + QStringLiteral("/nulle part"));
    QVERIFY(runLoop(5000, [&] { return folders.listing() == PickPanelModel::Listing::missing; }));
    QCOMPARE(folders.listingText(), QStringLiteral("Dossier introuvable"));

    // Works on the name alone, with no folder opened. A name without an extension gets the asked
    // one. "CCC" is kept although "cdl" was asked, yet not every suffix is: the next test expects
    // notes.txt saved as pdf to become notes.txt.pdf.
    PickPanelModel save(PickPanelModel::Mode::save, {QStringLiteral("cdl")});
    QCOMPARE(save.withExtension(QStringLiteral("Jour 1")), QStringLiteral("Jour 1.cdl"));
    QCOMPARE(save.withExtension(QStringLiteral("Jour 1.CCC")), QStringLiteral("Jour 1.CCC"));
}

void TestPickers::choiceIsCheckedOnItsLane_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");       // relative to a folder of the test's own
    QTest::addColumn<QString>("name");        // a save's name
    QTest::addColumn<int>("presses");         // of the confirm button
    QTest::addColumn<QString>("chosen");      // empty: the panel stays open
    QTest::addColumn<QString>("status");      // what the panel says, when it stays
    QTest::addColumn<bool>("made");           // a folder was made

    const int folder = int(PickPanelModel::Mode::folder);
    const int save = int(PickPanelModel::Mode::save);
    QTest::newRow("dossier existant") << folder << "Sain" << "" << 1 << "Sain" << "" << false;
    QTest::newRow("fichier au lieu d’un dossier")
        << folder << "Sain/look.cube" << "" << 1 << "" << "« look.cube » n’est pas un dossier." << false;
    // This row and the next differ by one press. The first press on a missing folder makes nothing
    // and asks again; the second one makes it.
    QTest::newRow("dossier à créer, une fois")
        << folder << "Nouveau" << "" << 1 << ""
        << "Le dossier « Nouveau » n’existe pas : Choisir de nouveau pour le créer." << false;
    QTest::newRow("dossier à créer, confirmé") << folder << "Nouveau" << "" << 2 << "Nouveau" << "" << true;
    // Here "a" is missing as well as "b". Creation is not offered in that case, and the panel
    // answers that the folder cannot be found.
    QTest::newRow("parent introuvable") << folder << "a/b" << "" << 1 << "" << "Dossier introuvable." << false;
    QTest::newRow("enregistrer, extension ajoutée") << save << "Sain" << "Jour 1" << 1 << "Sain/Jour 1.pdf" << ""
                                                     << false;
    // The extension is added before the check for an existing file: "notes.txt" is looked up as
    // "notes.txt.pdf", which the test has put in Sain.
    QTest::newRow("remplacer, une fois")
        << save << "Sain" << "notes.txt" << 1 << ""
        << "« notes.txt.pdf » existe déjà : Enregistrer de nouveau pour le remplacer." << false;
    QTest::newRow("remplacer, confirmé") << save << "Sain" << "rapport.pdf" << 2 << "Sain/rapport.pdf" << "" << false;
    QTest::newRow("dossier d’enregistrement introuvable")
        << save << "ailleurs" << "x" << 1 << "" << "Le dossier où enregistrer est introuvable." << false;
}

// Follows one choice from the typed path to the panel's answer. Each row has a folder of its own,
// so the "Nouveau" made by one row is not there for the next.
void TestPickers::choiceIsCheckedOnItsLane()
{
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(int, presses);
    QFETCH(QString, chosen);
    QFETCH(QString, status);
    QFETCH(bool, made);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Sain")));
    writeFile(dir.filePath(QStringLiteral("Sain/look.cube")), 10);
    writeFile(dir.filePath(QStringLiteral("Sain/notes.txt.pdf")), 10);
    writeFile(dir.filePath(QStringLiteral("Sain/rapport.pdf")), 10);
    const auto m = PickPanelModel::Mode(mode);
    PickPanel panel(m, QStringLiteral("Choix"),
                    m == PickPanelModel::Mode::save ? QStringLiteral("Enregistrer") : QStringLiteral("Choisir"),
                    dir.path(), m == PickPanelModel::Mode::save ? QStringList{QStringLiteral("pdf")} : QStringList{},
                    name);
    // open() returns at once, unlike exec(), so the test can go on to type and click from here.
    panel.open();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    goTo(&panel, dir.filePath(typed));
    // A status starting with "…" means the check is still running. Waiting for it to end keeps the
    // second press from landing before the first is answered, which matters because the second
    // press is the confirmation.
    for (int i = 0; i < presses; ++i) {
        QTest::mouseClick(panel.confirmButton(), Qt::LeftButton);
        // Each press is answered: the panel closes or says why it stays.
        QVERIFY(runLoop(5000, [&] { return !panel.isVisible() || !panel.statusLabel()->text().startsWith(QStringLiteral("…")); }));
    }
    // An empty `chosen` in the row stands for a panel that must stay open and give its reason.
    // Otherwise the panel must have closed as accepted, with the full path.
    if (chosen.isEmpty()) {
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.statusLabel()->text(), status);
    } else {
        QVERIFY(!panel.isVisible());
        QCOMPARE(panel.result(), int(QDialog::Accepted));
        QCOMPARE(panel.chosen(), QStringList{dir.filePath(chosen)});
    }
    // Checked for every row, so the rows that expect no new folder also prove that none was made
    // by the way.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("Nouveau"))).isDir(), made);
}

// The value is a key used in three places: the user's steps, the Pick call and the expected path.
// A new key needs a branch in each; in the last two, an unknown one is treated as a file choice.
void TestPickers::besideAStoppedDisk_data()
{
    QTest::addColumn<QString>("picker");
    QTest::newRow("dossier à côté d’un disque arrêté") << "folder-beside";
    QTest::newRow("dossier arrêté, tapé") << "folder-stopped";
    QTest::newRow("enregistrer à côté d’un disque arrêté") << "save-beside";
    QTest::newRow("enregistrer dans un dossier arrêté") << "save-stopped";
    QTest::newRow("fichiers à côté d’un disque arrêté") << "files-beside";
}

// The Pick call below blocks in the picker's own event loop, so the user's steps are queued
// beforehand with a zero timer and run inside that loop. They can hold local variables by
// reference because the call cannot return before they do. The measures are read once the picker
// has closed.
void TestPickers::besideAStoppedDisk()
{
    if (!m_why.isEmpty())
        QSKIP(qPrintable(m_why));
    QFETCH(QString, picker);
    const QString parent = m_parent.path();
    const QString sain = m_parent.filePath(QStringLiteral("Sain"));
    StoppedDaemon stopped(bindfsDaemonOf(m_stopped), stoppedMs);
    QVERIFY(stopped.ok());
    // The guard watches the common parent, so a main thread call on the healthy folder counts as
    // much as one on the stopped disk.
    MainThreadGuard guard({parent});

    // Started before the picker opens, so that its opening is timed along with the listing, the
    // check and the closing.
    Heartbeat beat;
    beat.apartFromLoad = true;
    beat.start();
    QString failure;
    // Keeps the first reason only, as later ones tend to follow from it.
    const auto fail = [&failure](const QString &why) {
        if (failure.isEmpty())
            failure = why;
    };
    // The user, once the picker is open. A failure closes the picker, so
    // that it is reported rather than left waiting for an answer.
    QTimer::singleShot(0, this, [&] {
        PickPanel *panel = openPanel();
        if (!panel) {
            fail(QStringLiteral("no picker opened"));
            return;
        }
        // Runs at every way out from here on, which is why the steps can simply return fail(...).
        // Without it the Pick call would go on waiting for an answer. A panel that has already
        // closed is left alone.
        const auto closeOnFailure = qScopeGuard([&failure, panel] {
            if (!failure.isEmpty() && panel->isVisible())
                panel->reject();
        });
        const auto press = [panel] { QTest::mouseClick(panel->confirmButton(), Qt::LeftButton); };
        if (picker == QStringLiteral("folder-beside")) {
            goTo(panel, parent);
            if (!listed(panel, PickPanelModel::Listing::answered))
                return fail(QStringLiteral("the parent was not listed: ") + panel->model()->listingText());
            // The stopped disk is there, a folder asked nothing.
            if (rowNamed(panel, QStringLiteral("Navette")) < 0 || !pickRow(panel, QStringLiteral("Sain")))
                return fail(QStringLiteral("the parent's folders are not both listed"));
            press();
        } else if (picker == QStringLiteral("folder-stopped")) {
            // The path is typed in full, as the disk cannot be browsed. The press comes after the
            // list has given up on the disk, and the folder must be accepted all the same.
            goTo(panel, m_stopped);
            if (!listed(panel, PickPanelModel::Listing::notAnswering))
                return fail(QStringLiteral("the stopped disk was not said not to answer"));
            if (!panel->entryList()->accessibleDescription().contains(DiskReading::notAnswering()))
                return fail(QStringLiteral("the list does not say the disk does not answer"));
            press();
        } else if (picker == QStringLiteral("save-beside")) {
            // Nothing is typed here: the folder and the name were given to Pick::saveFile(), so
            // the press confirms them as they stand.
            if (!listed(panel, PickPanelModel::Listing::answered))
                return fail(QStringLiteral("the folder of the save was not listed"));
            press();
        } else if (picker == QStringLiteral("save-stopped")) {
            // "…" while the disk is asked, then "ne répond pas". On a loaded
            // machine the disk may already have been given up on when the
            // user first looks.
            if (panel->model()->listing() == PickPanelModel::Listing::reading
                && panel->model()->listingText() != QStringLiteral("…"))
                return fail(QStringLiteral("the listing being read does not say …: ") + panel->model()->listingText());
            if (!listed(panel, PickPanelModel::Listing::notAnswering))
                return fail(QStringLiteral("the stopped folder of the save was not said not to answer"));
            press();
        } else if (picker == QStringLiteral("files-beside")) {
            // Two steps in the same panel: the parent with the stopped disk in it, then the
            // healthy folder. The second listing must hold one entry, since notes.txt is not a
            // cube file.
            goTo(panel, parent);
            if (!listed(panel, PickPanelModel::Listing::answered))
                return fail(QStringLiteral("the parent was not listed"));
            goTo(panel, sain);
            if (!listed(panel, PickPanelModel::Listing::answered))
                return fail(QStringLiteral("the healthy folder was not listed"));
            // Only the format asked for.
            if (panel->model()->entries().size() != 1 || !pickRow(panel, QStringLiteral("look.cube")))
                return fail(QStringLiteral("the look is not listed alone"));
            press();
        }
        if (!runLoop(5000, [panel] { return !panel->isVisible(); }))
            fail(QStringLiteral("the picker stayed open: ") + panel->statusLabel()->text());
    });

    // A cancelled picker gives no value, which becomes one empty string here. The comparison with
    // the expected path then fails and shows it.
    QStringList chosen;
    if (picker.startsWith(QStringLiteral("folder")))
        chosen = QStringList{Pick::folder(QStringLiteral("Dossier de destination")).value_or(QString())};
    else if (picker == QStringLiteral("save-beside"))
        chosen = QStringList{Pick::saveFile(parent, QStringLiteral("Rapport"), QStringLiteral("pdf")).value_or(QString())};
    else if (picker == QStringLiteral("save-stopped"))
        chosen = QStringList{Pick::saveFile(m_stopped, QStringLiteral("Rapport"), QStringLiteral("pdf")).value_or(QString())};
    else
        chosen = Pick::files(QStringLiteral("LUT 3D (.cube)"), {QStringLiteral("cube")});
    beat.stopCountingLast();
    // Read before release(), or the test's own release would look like a disk that had answered
    // too early.
    const bool held = !stopped.released();
    stopped.release();
    // The user's steps are judged first: when they fail the picker is rejected, and the wrong path
    // that follows would hide the cause.
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(held, "the disk answered again before the picker closed: the stall was not measured");

    const QStringList expected = picker == QStringLiteral("folder-beside")    ? QStringList{sain}
                                 : picker == QStringLiteral("folder-stopped") ? QStringList{m_stopped}
                                 : picker == QStringLiteral("save-beside")
                                     ? QStringList{parent + QStringLiteral("/Rapport.pdf")}
                                 : picker == QStringLiteral("save-stopped")
                                     ? QStringList{m_stopped + QStringLiteral("/Rapport.pdf")}
                                     : QStringList{sain + QStringLiteral("/look.cube")};
    QCOMPARE(chosen, expected);
    qInfo("%s: longest stall %.1f ms, %.1f ms not waiting for a CPU", qPrintable(picker), beat.worstGap,
          beat.worstHeld);
    // worstHeld leaves out the time spent waiting for a CPU, and a negative value means there is
    // no such figure. A gap of 120 ms with 30 ms held passes; the same gap with no held figure
    // fails.
    const double worst = beat.worstHeld >= 0 ? beat.worstHeld : beat.worstGap;
    QVERIFY2(worst < 100, qPrintable(QStringLiteral("the main thread was held %1 ms").arg(worst)));
    // The count means something only when the guard's library is loaded. Without it the test
    // warns, so that a zero is not taken for a result.
    if (guard.loaded())
        QVERIFY2(guard.hits() == 0, qPrintable(guard.last()));
    else
        qWarning("the main thread guard is not loaded (LD_PRELOAD): its count is not checked");
}

RAVESK_TEST_GUI_MAIN(TestPickers)
#include "tst_pickers.moc"
