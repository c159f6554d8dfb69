// The disk verification tool over the real verifier, on folders sealed by the
// real engine.

#include "AccessibleTree.h"
#include "CardTree.h"
#include "GuiTestMain.h"
#include "HandHistory.h"
#include "SettingsFixture.h"
#include "StoppedDaemon.h"

#include "ui/Panels.h"
#include "ui/VN.h"
#include "engine/OffloadEngine.h"
#include "engine/OffloadRequest.h"
#include "model/AppLog.h"
#include "model/Pick.h"
#include "model/PickerFake.h"
#include "platform/Preferences.h"
#include "screens/settings/VerifyController.h"
#include "screens/settings/VerifyView.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// The first push button whose text matches exactly, or null. Visibility is not looked at, so a
// hidden button is found too.
QPushButton *button(QWidget &view, const QString &text)
{
    for (QPushButton *b : view.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The label showing `text` (a label that cuts its text names it whole).
QLabel *labelShowing(QWidget &view, const QString &text)
{
    // isVisibleTo asks whether the label would show if the view were shown, so this works on a
    // view that was never opened on screen. A label left over from a hidden section does not
    // count.
    for (QLabel *l : view.findChildren<QLabel *>())
        if (l->isVisibleTo(&view) && (l->text() == text || l->accessibleName() == text))
            return l;
    return nullptr;
}

bool showsText(QWidget &view, const QString &text)
{
    return labelShowing(view, text) != nullptr;
}

// The names of the result tiles shown, in order.
QStringList shownTiles(QWidget &view)
{
    QStringList captions;
    // Tiles exist whether or not they apply to the current result, so the hidden ones have to be
    // skipped to get what the user sees.
    for (StatBox *box : view.findChildren<StatBox *>())
        if (box->isVisibleTo(&view))
            captions << box->accessibleName();
    return captions;
}

// The tool and its sheet, as the application opens them, checking `root`.
struct ToolOn
{
    // Declaration order matters: members are destroyed in reverse, so the view goes before the
    // controller it refers to, and the controller before the log it was given.
    AppLog log;
    VerifyController controller{&log};
    VerifyView view{controller};

    explicit ToolOn(const QString &root)
    {
        view.resize(VerifyView::sheetWidth, 700);
        controller.setRoot(root);
        // Only starts the check. A test must wait on finished() before it reads the result.
        controller.start();
    }
    // Runs the event loop while waiting, up to 30 s, and returns false if the check is still going
    // by then. Callers wrap it in QVERIFY so that a timeout stops the test before it uses a
    // result.
    bool finished() { return QTest::qWaitFor([this] { return !controller.running(); }, 30000); }
};

} // namespace

// Each test gets its own preferences file from init(), and most build a sealed folder with
// sealedCopy(), damage it on disk, then compare three things: the controller's result, the journal
// line and what the view shows. The trees live in members because the path that sealedCopy()
// returns points into m_disk; calling it again replaces both trees and makes the earlier path
// stale.
class TestVerifyTool : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_prefsDir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<CardTree> m_card;
    std::unique_ptr<CardTree> m_disk;

    // A card of `files` files offloaded by the engine to one destination,
    // sealed with ASC MHL; the destination folder.
    QString sealedCopy(int files, int size)
    {
        m_card = std::make_unique<CardTree>();
        m_disk = std::make_unique<CardTree>();
        // Numbering starts at 0 and is padded to four digits: six files are C0000.MOV to
        // C0005.MOV. The tests below rely on these names when they pick a file to damage. The last
        // argument differs for each file.
        for (int i = 0; i < files; ++i)
            m_card->addFile(QStringLiteral("CLIPS/C%1.MOV").arg(i, 4, 10, QLatin1Char('0')), size, quint32(i + 1));
        // The destination folder is created before the engine runs, and it is also the root that
        // the check is given afterwards.
        m_disk->addDir(QStringLiteral("RAID/A001"));
        OffloadRequest request;
        request.sourceRoot = m_card->root();
        request.destinations = {m_disk->path(QStringLiteral("RAID/A001"))};
        request.writeMHL = true;
        OffloadEngine engine;
        const OffloadOutcome out = engine.run(request);
        // Engine errors are only printed, since QVERIFY returns without a value and cannot be used
        // in a function that returns one. They explain the comparison that fails later in the
        // calling test.
        if (!out.errors.isEmpty())
            qWarning() << out.errors;
        return request.destinations.first();
    }

private Q_SLOTS:
    void init()
    {
        // A new folder and file for each test and each data row, so a bufferMB stored by one row
        // cannot reach the next.
        m_prefsDir = std::make_unique<QTemporaryDir>();
        m_prefs = std::make_unique<Preferences>(m_prefsDir->filePath(QStringLiteral("prefs.ini")));
        Preferences::setShared(m_prefs.get());
    }

    void cleanup()
    {
        // Runs after a failed test as well. The picker may be a local of a test that has already
        // returned, so the global pointer to it must be cleared here.
        Pick::setPicker(nullptr);
        // The shared pointer is withdrawn before the object it points to is destroyed.
        Preferences::setShared(nullptr);
        m_prefs.reset();
    }

    void blockSize_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("bytes");
        // With nothing usable stored, the size is 8 MiB. Zero and negative values count as
        // unusable and give the same result, while 16 gives 16 × 1048576 = 16777216 bytes.
        QTest::newRow("unset") << QVariant() << qint64(8) * 1048576;
        QTest::newRow("zero") << QVariant(0) << qint64(8) * 1048576;
        QTest::newRow("negative") << QVariant(-4) << qint64(8) * 1048576;
        QTest::newRow("sixteen") << QVariant(16) << qint64(16) * 1048576;
    }

    void blockSize()
    {
        QFETCH(QVariant, stored);
        QFETCH(qint64, bytes);
        // An invalid QVariant stands for a key that was never written, which is a different case
        // from a stored zero.
        if (stored.isValid())
            m_prefs->setValue(QStringLiteral("bufferMB"), stored);
        QCOMPARE(VerifyController::blockSize(), bytes);
    }

    void listsStopAtThreeHundredPaths()
    {
        QStringList paths;
        for (int i = 0; i < 301; ++i)
            paths << QStringLiteral("A/%1").arg(i);
        // Exactly 300 paths is the boundary: nothing is cut and no summary line is added.
        QCOMPARE(VerifyView::listLines(paths.mid(0, 300)), paths.mid(0, 300));
        const QStringList lines = VerifyView::listLines(paths);
        // With 301 paths, indexes 0 to 299 hold the first 300 and index 300 holds the summary,
        // which counts the 301 − 300 = 1 path left out. The number of lines therefore equals the
        // number of paths here, and only the last line's text shows the cut.
        QCOMPARE(lines.size(), 301);
        QCOMPARE(lines.last(), QStringLiteral("… et 1 autres"));
        QCOMPARE(lines.at(299), QStringLiteral("A/299"));
    }

    void aSealedCopyIsIdenticalThenShowsExactlyItsDamage()
    {
        const QString root = sealedCopy(6, 40000);
        AppLog log;
        VerifyController controller(&log);
        VerifyView view(controller);
        view.resize(VerifyView::sheetWidth, 700);

        controller.setRoot(root);
        controller.start();
        // start() returns before the check is over, and its end is seen only while the event loop
        // runs, which QTRY_VERIFY does.
        QTRY_VERIFY(!controller.running());
        QVERIFY(controller.result());
        QCOMPARE(controller.result()->ok, 6);
        QCOMPARE(controller.result()->total, 6);
        QCOMPARE(log.entries().size(), 1);
        QCOMPARE(log.entries().first().level, LogEntry::Level::ok);
        QCOMPARE(log.entries().first().text,
                 QStringLiteral("Vérification MHL de %1 : 6/6 identiques, 0 différents, 0 manquants.").arg(root));
        QVERIFY(showsText(view, QStringLiteral("1 génération(s) MHL · ") + controller.result()->algorithmUsed));

        // One byte flipped in one copy, another copy deleted, a stranger added.
        const QString spoiled = root + QStringLiteral("/CLIPS/C0002.MOV");
        QFile f(spoiled);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Offset 1234 lies inside the 40000-byte file, so the write replaces a byte and the size
        // stays the same. Only the content can give the change away.
        f.seek(1234);
        char c = 0;
        f.getChar(&c);
        // getChar moved the position on by one, so it must be set back or the next byte would be
        // overwritten instead.
        f.seek(1234);
        // XOR with a non-zero mask changes the byte whatever its value was, so the damage never
        // depends on the generated content.
        f.putChar(char(c ^ 0x10));
        f.close();
        QVERIFY(QFile::remove(root + QStringLiteral("/CLIPS/C0004.MOV")));
        // The checked folder is RAID/A001 inside m_disk, so a file added through m_disk lands in
        // it without being in the manifest.
        m_disk->addFile(QStringLiteral("RAID/A001/CLIPS/NOTE.txt"), 10);

        controller.start();
        QTRY_VERIFY(!controller.running());
        // A copy, so the values stay usable whatever the controller does with its own result
        // later.
        const MHLCheckResult r = *controller.result();
        // Six listed files less one altered and one deleted leave 4. The added file is not listed,
        // so it changes neither the 4 nor the total of 6.
        QCOMPARE(r.ok, 4);
        QCOMPARE(r.mismatched, QStringList{QStringLiteral("CLIPS/C0002.MOV")});
        QCOMPARE(r.missing, QStringList{QStringLiteral("CLIPS/C0004.MOV")});
        QCOMPARE(r.extra, QStringList{QStringLiteral("CLIPS/NOTE.txt")});
        // The second check adds its line after the first one instead of replacing it.
        QCOMPARE(log.entries().size(), 2);
        QCOMPARE(log.entries().last().level, LogEntry::Level::error);
        QCOMPARE(log.entries().last().text,
                 QStringLiteral("Vérification MHL de %1 : 4/6 identiques, 1 différents, 1 manquants.").arg(root));

        // The view shows the counts and the lists of what is wrong.
        QVERIFY(showsText(view, QStringLiteral("CLIPS/C0002.MOV")));
        QVERIFY(showsText(view, QStringLiteral("CLIPS/C0004.MOV")));
        QVERIFY(showsText(view, QStringLiteral("CLIPS/NOTE.txt")));
        QStringList values;
        for (StatBox *box : view.findChildren<StatBox *>())
            if (box->isVisibleTo(&view))
                values << box->value();
        // Identical over total, then different, missing and outside the manifest, in the order the
        // tiles are found.
        QCOMPARE(values, (QStringList{"4/6", "1", "1", "1"}));
        shoot(view, QStringLiteral("verify-result"));

        // Another folder chosen: the result goes.
        controller.setRoot(m_card->root());
        QVERIFY(!controller.result());
        // The tiles are hidden, not deleted, so the list is not empty and first() is valid.
        QCOMPARE(view.findChildren<StatBox *>().first()->isVisibleTo(&view), false);
    }

    // A manifest cut short is not a clean check: the tool names it among the
    // faulty manifests, its count of identical files is no verdict, and the
    // journal line is a warning that names it.
    void aCutManifestIsNeverIdentical()
    {
        const QString root = sealedCopy(6, 400);
        // The manifest's name is not known in advance, so it is read from the folder. One offload
        // writes one generation.
        const QStringList generations = QDir(root + QStringLiteral("/ascmhl")).entryList({QStringLiteral("*.mhl")});
        QCOMPARE(generations.size(), 1);
        const QString manifest = root + QStringLiteral("/ascmhl/") + generations.first();
        QFile file(manifest);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // resize() would lengthen a shorter file instead of cutting it, so the manifest must be
        // longer than 900 bytes for this test to mean anything.
        QVERIFY(file.size() > 900);
        QVERIFY(file.resize(900));
        file.close();

        ToolOn tool(root);
        QVERIFY(tool.finished());
        AppLog &log = tool.log;
        VerifyController &controller = tool.controller;
        VerifyView &view = tool.view;
        QVERIFY(controller.result());
        const MHLCheckResult r = *controller.result();
        // The entries still readable in the first 900 bytes all match, so the count looks perfect.
        // The files whose entries were cut off are no longer listed and turn up as extra, which is
        // why ok == total cannot be taken as success.
        QCOMPARE(r.ok, r.total);
        QVERIFY(!r.extra.isEmpty());
        // Not well-formed, and no longer the bytes its chain recorded.
        QCOMPARE(r.errors.size(), 2);
        for (const QString &error : r.errors)
            QVERIFY2(error.contains(QStringLiteral("ascmhl/") + generations.first()), qPrintable(error));

        QCOMPARE(log.entries().size(), 1);
        QCOMPARE(log.entries().first().level, LogEntry::Level::warn);
        QVERIFY2(log.entries().first().text.contains(generations.first()), qPrintable(log.entries().first().text));
        QVERIFY(showsText(view, r.errors.first()));
        // The first tile reads "Vérifiés" here instead of "Identiques", as the manifest itself is
        // in doubt.
        QCOMPARE(shownTiles(view), (QStringList{"Vérifiés", "Différents", "Manquants", "Hors MHL"}));
        shoot(view, QStringLiteral("verify-cut-manifest"));
    }

    // A listed file that is a link leading out of the folder is there, but
    // what it leads to is no part of the folder: not verifiable, with why,
    // never missing. Files the station's patterns leave out are counted in
    // the line, since other readers report them as new.
    void aLinkOutOfTheFolderAndIgnoredFilesAreSaid()
    {
        const QString root = sealedCopy(3, 400);
        // The target is in m_disk but beside RAID, hence outside the checked folder. It has the
        // same content as the card's clip, so the outcome can only come from where the link leads.
        const QString outside = m_disk->addFile(QStringLiteral("ailleurs/C0001.MOV"), m_card->read(QStringLiteral("CLIPS/C0001.MOV")));
        QVERIFY(QFile::remove(root + QStringLiteral("/CLIPS/C0001.MOV")));
        QVERIFY(QFile::link(outside, root + QStringLiteral("/CLIPS/C0001.MOV")));
        // One name starting with "._" and one file below .Trashes make the two ignored files
        // expected below. Neither may appear among the extra ones.
        m_disk->addFile(QStringLiteral("RAID/A001/CLIPS/._C0001.MOV"), 10);
        m_disk->addFile(QStringLiteral("RAID/A001/.Trashes/501/x.MOV"), 10);
        ToolOn tool(root);
        QVERIFY(tool.finished());
        AppLog &log = tool.log;
        VerifyController &controller = tool.controller;
        VerifyView &view = tool.view;
        const MHLCheckResult r = *controller.result();
        QCOMPARE(r.missing, QStringList{});
        QCOMPARE(r.unverifiable.keys(), QStringList{QStringLiteral("CLIPS/C0001.MOV")});
        QCOMPARE(r.extra, QStringList{});
        QCOMPARE(r.ignored, 2);
        QVERIFY(!r.clean());
        QCOMPARE(log.entries().last().level, LogEntry::Level::warn);
        // Three files are listed and one is the link, hence 2/3. The message gives the resolved
        // target, so the expected path is made canonical in case the temporary folder is itself
        // reached through a link.
        QCOMPARE(log.entries().last().text,
                 QStringLiteral("Vérification MHL de %1 : 2/3 identiques, 0 différents, 0 manquants, 1 non vérifiable(s). "
                                "CLIPS/C0001.MOV : non vérifiable : un lien mène hors du dossier (vers %2), ce qu'il "
                                "désigne n'est pas lu. 2 fichier(s) ignoré(s) selon les motifs du poste.")
                     .arg(root, QFileInfo(outside).canonicalFilePath()));
        QCOMPARE(shownTiles(view), (QStringList{"Identiques", "Différents", "Manquants", "Non vérifiables", "Hors MHL"}));
    }

    // A file that cannot be read is neither identical nor different: it has
    // a tile and a list of its own, and the journal line counts it. A check
    // of a history that lists nothing proves nothing: never "Identiques".
    void unreadableFilesAndAnEmptyCheckAreNoSuccess()
    {
        const QString root = sealedCopy(3, 400);
        QVERIFY(QFile::remove(root + QStringLiteral("/CLIPS/C0001.MOV")));
        // A folder takes the file's place: the path exists but cannot be read as a file. Unlike
        // removing permissions, this also works when the tests run as root.
        QVERIFY(QDir().mkdir(root + QStringLiteral("/CLIPS/C0001.MOV")));
        ToolOn tool(root);
        QVERIFY(tool.finished());
        AppLog &log = tool.log;
        VerifyController &controller = tool.controller;
        VerifyView &view = tool.view;
        const MHLCheckResult r = *controller.result();
        QCOMPARE(r.unreadable, QStringList{QStringLiteral("CLIPS/C0001.MOV")});
        QCOMPARE(log.entries().last().level, LogEntry::Level::error);
        QCOMPARE(log.entries().last().text,
                 QStringLiteral("Vérification MHL de %1 : 2/3 identiques, 0 différents, 0 manquants, 1 illisibles.").arg(root));
        QCOMPARE(shownTiles(view), (QStringList{"Identiques", "Différents", "Manquants", "Illisibles", "Hors MHL"}));
        QVERIFY(showsText(view, QStringLiteral("CLIPS/C0001.MOV")));
        shoot(view, QStringLiteral("verify-unreadable"));

        QTemporaryDir empty;
        // A history with one generation that lists no file: valid to read, but with nothing to
        // compare.
        QVERIFY(writeHandHistory(empty.path(), {{QStringLiteral("0001_x.mhl"), handManifest({})}}));
        controller.setRoot(empty.path());
        controller.start();
        QTRY_VERIFY(!controller.running());
        // No listed file failed, yet the total is 0, so the line is a warning and the first tile
        // changes its caption.
        QCOMPARE(controller.result()->total, 0);
        QCOMPARE(log.entries().last().level, LogEntry::Level::warn);
        QCOMPARE(view.findChildren<StatBox *>().first()->accessibleName(), QStringLiteral("Rien de vérifié"));
        shoot(view, QStringLiteral("verify-nothing"));
    }

    void aFolderWithoutManifestsShowsTheVerifiersError()
    {
        QTemporaryDir empty;
        AppLog log;
        VerifyController controller(&log);
        VerifyView view(controller);
        controller.setRoot(empty.path());
        controller.start();
        QTRY_VERIFY(!controller.running());
        // The controller holds an error and no result. The journal stays empty, since no check
        // took place.
        QVERIFY(!controller.result());
        QVERIFY(controller.error());
        QVERIFY2(controller.error()->contains(QStringLiteral("ascmhl")), qPrintable(*controller.error()));
        QVERIFY(showsText(view, *controller.error()));
        QVERIFY(log.entries().isEmpty());
        view.resize(VerifyView::sheetWidth, VerifyView::minimumSheetHeight);
        shoot(view, QStringLiteral("verify-error"));
    }

    void theButtonsFollowTheFolderAndTheCheck()
    {
        // Enough files for the check to be caught while running, and for throttled progress to
        // differ clearly from one update per file.
        const QString root = sealedCopy(300, 30000);
        AppLog log;
        VerifyController controller(&log);
        // Held by pointer so that the view can be destroyed in the middle of the check.
        auto view = std::make_unique<VerifyView>(controller);
        QPushButton *choose = button(*view, QStringLiteral("Choisir…"));
        QPushButton *verify = button(*view, QStringLiteral("Vérifier"));
        QVERIFY(choose && verify);
        QVERIFY(choose->isEnabled());
        QVERIFY(!verify->isEnabled());
        QLabel *placeholder = labelShowing(*view, QStringLiteral("Choisissez le dossier qui contient « ascmhl »."));
        QVERIFY(placeholder);
        QCOMPARE(placeholder->palette().color(QPalette::WindowText), QColor(VN::text3));

        // A cancelled picker changes nothing; a chosen folder is taken.
        PickerFake picker;
        // Answers are used in order: the first click is a cancel, the second returns the folder.
        picker.folderAnswers = {std::nullopt, root};
        Pick::setPicker(&picker);
        QTest::mouseClick(choose, Qt::LeftButton);
        QVERIFY(!controller.root());
        QTest::mouseClick(choose, Qt::LeftButton);
        QCOMPARE(controller.root(), std::optional<QString>(root));
        QCOMPARE(picker.requests.first().message, QStringLiteral("Dossier contenant un sous-dossier ascmhl"));
        QVERIFY(verify->isEnabled());

        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(verify, Qt::LeftButton);
        // The running state is set during the click itself, so both buttons are already disabled
        // before any event is processed and a second click cannot start another check.
        QVERIFY(controller.running());
        QVERIFY(!choose->isEnabled());
        QVERIFY(!verify->isEnabled());
        view->resize(VerifyView::sheetWidth, VerifyView::minimumSheetHeight);
        // The second condition lets a machine that finishes before the first progress is seen
        // carry on. The screenshot is then skipped.
        QTRY_VERIFY(controller.done() > 0 || !controller.running());
        if (controller.running())
            shoot(*view, QStringLiteral("verify-running"));

        // The sheet closes while the check runs: the check goes on, and its
        // journal line is written when it ends.
        view.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!controller.running(), 60000);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(controller.result()->ok, 300);
        QCOMPARE(log.entries().size(), 1);
        // Progress reached the main thread at most 20 times a second, not
        // once per file.
        QVERIFY2(controller.progressUpdates() <= elapsed / VerifyController::progressIntervalMs + 2,
                 qPrintable(QStringLiteral("%1 updates in %2 ms").arg(controller.progressUpdates()).arg(elapsed)));
        // Throttling must not lose the last update: the count has to end on the total.
        QCOMPARE(controller.done(), 300);
        QCOMPARE(controller.total(), 300);
    }

    void quittingDuringACheckStopsIt()
    {
        // 400 files of 200000 bytes are 80 MB, so the check is normally still busy when the first
        // progress arrives.
        const QString root = sealedCopy(400, 200000);
        AppLog log;
        auto controller = std::make_unique<VerifyController>(&log);
        controller->setRoot(root);
        controller->start();
        QTRY_VERIFY(controller->done() > 0 || !controller->running());
        // Read before the controller is destroyed. A check that had already ended would have
        // written its journal line, so the empty journal is only required when this is true.
        const bool stillRunning = controller->running();
        controller.reset(); // stops at the next file and waits for it
        if (stillRunning)
            QVERIFY(log.entries().isEmpty());
    }

    // A check reading a disk that stops answering (a FUSE daemon stopped):
    // quitting lets it go at once instead of waiting for the disk.
    void quittingWhileTheDiskDoesNotAnswerWaitsForNothing()
    {
        // 1500 files of 100000 bytes are 150 MB, enough for the check to outlast the steps below
        // up to the moment the daemon is stopped.
        const QString root = sealedCopy(1500, 100000);
        FuseView view(root);
        // The reason is empty when the mount worked. Otherwise the test is skipped with that
        // reason, since it says nothing about the controller.
        if (!view.why().isEmpty())
            QSKIP(qPrintable(view.why()));

        AppLog log;
        auto controller = std::make_unique<VerifyController>(&log);
        controller->setRoot(view.path());
        controller->start();
        QTRY_VERIFY(controller->done() > 0 || !controller->running());
        StoppedDaemon stopped(view.daemon(), 5000);
        QVERIFY(stopped.ok());
        // Gives the check time to reach a read that gets no answer. If it still ended, the next
        // line fails the test instead of reporting a meaningless time.
        QTest::qWait(300);
        QVERIFY2(controller->running(), "the check ended before the disk stopped: nothing was measured");
        const qint64 took = goneWhileStopped(controller, stopped);
        qInfo("controller gone in %lld ms while its disk did not answer (-1: it waited for the disk)", took);
        // The lower bound rejects −1, which means that the controller waited for the disk. Without
        // it, −1 would pass as less than 1000.
        QVERIFY2(took >= 0 && took < 1000, qPrintable(QString::number(took) + QStringLiteral(" ms")));
        QVERIFY(log.entries().isEmpty());
    }

    void theControlsAreReachableByTheirFrenchNames()
    {
        AppLog log;
        VerifyController controller(&log);
        VerifyView view(controller);
        view.resize(VerifyView::sheetWidth, VerifyView::minimumSheetHeight);
        // Unlike most tests here, the view is really shown before its accessibility tree is
        // queried.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(root);
        QCOMPARE(root->text(QAccessible::Name), QStringLiteral("Vérifier un disque"));
        QAccessibleInterface *choose = findAccessible(root, QAccessible::Button, QStringLiteral("Choisir…"));
        QAccessibleInterface *verify = findAccessible(root, QAccessible::Button, QStringLiteral("Vérifier"));
        QVERIFY(choose);
        QVERIFY(verify);
        QVERIFY(!choose->state().disabled);
        QVERIFY(verify->state().disabled); // no folder chosen yet
        QVERIFY(findAccessible(root, QAccessible::StaticText,
                               QStringLiteral("Choisissez le dossier qui contient « ascmhl ».")));
    }

    void theApplicationKeepsOneCheck()
    {
        QObject graph;
        AppLog log;
        VerifyController &first = VerifyController::of(graph, &log);
        // The addresses are compared: a second call with the same object returns the existing
        // controller, so a check started from one place is the one seen from another.
        QCOMPARE(&VerifyController::of(graph, &log), &first);
        // The controller is a child of the object passed in, which therefore owns it and deletes
        // it.
        QCOMPARE(first.parent(), &graph);
    }
};

RAVESK_TEST_GUI_MAIN(TestVerifyTool)
#include "tst_verifytool.moc"
