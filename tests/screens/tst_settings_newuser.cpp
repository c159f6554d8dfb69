// A new user's first start, through the whole program: the production sheet
// opens by itself, the production is named, two disks are picked, a rule
// and an activity are changed, and everything is in the library file when
// the program starts again. Then a production with cards is deleted from the
// main window, refused while one of its cards is still being worked on.

#include "GuiTestMain.h"
#include "QueuedSteps.h"
#include "SettingsFixture.h"
#include "WholeApp.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "ui/VNField.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/PickerFake.h"
#include "model/ToastCenter.h"
#include "screens/InstallScreens.h"
#include "screens/settings/DeleteProductionModel.h"
#include "screens/settings/DeleteProductionSheet.h"
#include "screens/settings/DestinationsPane.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/ProductionForm.h"
#include "screens/settings/ProductionList.h"
#include "screens/settings/ProductionListModel.h"
#include "screens/settings/ProjectSheet.h"
#include "screens/settings/SettingsPanes.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

class TestSettingsNewUser : public QObject
{
    Q_OBJECT

    PickerFake picker;

    // Typed key by key, accents included.
    static void type(QWidget *field, const QString &text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(field, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

    static ProjectSheet *projectSheet(MainWindow *window)
    {
        return qobject_cast<ProjectSheet *>(window->root()->openSheet());
    }

private Q_SLOTS:
    void initTestCase()
    {
        installScreens();
        RaveskApp::prepareApplication();
    }

    void init() { QDir(AppPaths::support()).removeRecursively(); }
    void cleanup() { Pick::setPicker(nullptr); }

    void firstStartThenReopened()
    {
        QTemporaryDir disks;
        QVERIFY(QDir(disks.path()).mkdir(QStringLiteral("RAID")));
        QVERIFY(QDir(disks.path()).mkdir(QStringLiteral("NAVETTE")));
        using P = ProjectSheetModel::Pane;
        {
            RaveskApp app;
            QVERIFY(app.start());
            Pick::setPicker(&picker);
            MainWindow *window = shownWindow(app);
            QVERIFY(window);
            Navigation &nav = app.env().nav();
            LibraryStore &store = app.env().store();

            // No destination yet: the production sheet is what the user meets.
            QTRY_VERIFY(projectSheet(window));
            ProjectSheet *sheet = projectSheet(window);
            QVERIFY(sheet->isVisible());
            QVERIFY(nav.projectShown());
            QCOMPARE(sheet->size(), QSize(1320, 740));
            QCOMPARE(sheet->model()->pane(), P::production);
            QCOMPARE(sheet->paneButton(P::destinations)->counterText(), QStringLiteral("0"));
            QCOMPARE(sheet->paneButton(P::destinations)->counterColor(), VN::coral);

            auto *form = static_cast<ProductionForm *>(sheet->paneWidget(P::production));
            QCOMPARE(form->signatureColor(), VN::amber);
            QLineEdit *title = form->field(QStringLiteral("Titre"))->lineEdit();
            title->selectAll();
            type(title, QStringLiteral("Le Grand Bleu"));
            type(form->field(QStringLiteral("DIT"))->lineEdit(), QStringLiteral("Léa Martin"));
            QCOMPARE(sheet->titleName(), QStringLiteral("Le Grand Bleu"));
            QCOMPARE(form->signatureText(), QStringLiteral("Léa Martin (DIT)"));
            QCOMPARE(sheet->productionList()->rows().first()->name(), QStringLiteral("Le Grand Bleu"));

            // Two disks, picked with the folder picker.
            QTest::mouseClick(sheet->paneButton(P::destinations), Qt::LeftButton);
            auto *destinations = static_cast<DestinationsPane *>(sheet->paneWidget(P::destinations));
            QVERIFY(destinations->isVisible());
            picker.folderAnswers = {disks.filePath(QStringLiteral("RAID")), disks.filePath(QStringLiteral("NAVETTE"))};
            QTest::mouseClick(destinations->addTile(), Qt::LeftButton);
            QTRY_COMPARE(destinations->rows().size(), 1);
            QTRY_VERIFY(!destinations->addTile()->big());
            QTest::mouseClick(destinations->addTile(), Qt::LeftButton);
            QTRY_COMPARE(destinations->rows().size(), 2);
            QCOMPARE(picker.requests.size(), 2);
            QCOMPARE(picker.requests.first().message, QStringLiteral("Dossier de destination"));
            QCOMPARE(sheet->paneButton(P::destinations)->counterText(), QStringLiteral("2"));
            QCOMPARE(sheet->paneButton(P::destinations)->counterColor(), VN::text3);
            // Both folders exist: their free space arrives from the worker.
            QTRY_VERIFY(destinations->rows().last()->freeLabel()->isVisible());
            QTRY_VERIFY(destinations->rows().last()->freeLabel()->text().endsWith(QStringLiteral(" libres")));
            QVERIFY(!destinations->rows().last()->missingLabel()->isVisible());

            // A rule: three copies; an activity: eject the card when it is safe.
            QTest::mouseClick(sheet->paneButton(P::rules), Qt::LeftButton);
            auto *rules = static_cast<RulesPane *>(sheet->paneWidget(P::rules));
            QTest::mouseClick(rules->copiesStepper()->upButton(), Qt::LeftButton);
            QCOMPARE(rules->copiesStepper()->shownText(), QStringLiteral("3"));
            QTest::mouseClick(sheet->paneButton(P::activities), Qt::LeftButton);
            auto *activities = static_cast<ActivitiesPane *>(sheet->paneWidget(P::activities));
            QTest::mouseClick(activities->switchNamed(QStringLiteral("Éjection")), Qt::LeftButton);
            QVERIFY(activities->switchNamed(QStringLiteral("Éjection"))->isChecked());

            // "Terminé" closes; reopening starts again on "Production" and
            // shows what was written.
            QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
            QTRY_VERIFY(!nav.projectShown());
            QTRY_VERIFY(!window->root()->openSheet());
            nav.setProjectShown(true);
            QTRY_VERIFY(projectSheet(window));
            sheet = projectSheet(window);
            QCOMPARE(sheet->model()->pane(), P::production);
            form = static_cast<ProductionForm *>(sheet->paneWidget(P::production));
            QCOMPARE(form->field(QStringLiteral("Titre"))->text(), QStringLiteral("Le Grand Bleu"));
            QCOMPARE(static_cast<DestinationsPane *>(sheet->paneWidget(P::destinations))->rows().size(), 2);
            QCOMPARE(static_cast<RulesPane *>(sheet->paneWidget(P::rules))->copiesStepper()->shownText(),
                     QStringLiteral("3"));
            sheet->doneButton()->click();
            QTRY_VERIFY(!nav.projectShown());
            QTRY_VERIFY(!store.savePending());
        }

        // On disk.
        const std::optional<Library> saved = savedLibrary();
        QVERIFY(saved);
        QCOMPARE(saved->projects.size(), 1);
        const Project &p = saved->projects.first();
        QCOMPARE(p.name, QStringLiteral("Le Grand Bleu"));
        QCOMPARE(p.ditName, QStringLiteral("Léa Martin"));
        QCOMPARE(p.destinations.size(), 2);
        QCOMPARE(p.destinations.at(0).label, QStringLiteral("RAID"));
        QCOMPARE(p.destinations.at(0).path, disks.filePath(QStringLiteral("RAID")));
        QCOMPARE(p.destinations.at(0).colorIndex, 0);
        QCOMPARE(p.destinations.at(1).label, QStringLiteral("NAVETTE"));
        QCOMPARE(p.destinations.at(1).colorIndex, 1);
        QVERIFY(p.destinations.at(1).enabled);
        QCOMPARE(p.requiredCopies, 3);
        QVERIFY(p.workflow.ejectAfter);

        // The program again: a production with destinations opens no sheet,
        // and the sheet opened by hand shows what the file holds.
        RaveskApp app;
        QVERIFY(app.start());
        MainWindow *window = shownWindow(app);
        QVERIFY(window);
        // Past the steps the window queued when it appeared, the first of
        // which opens the sheets asked for by then.
        QVERIFY(queuedStepsDone(window));
        QVERIFY(!app.env().nav().projectShown());
        QVERIFY(!window->root()->openSheet());
        app.env().nav().setProjectShown(true);
        QTRY_VERIFY(projectSheet(window));
        ProjectSheet *sheet = projectSheet(window);
        QCOMPARE(sheet->titleName(), QStringLiteral("Le Grand Bleu"));
        QCOMPARE(sheet->paneButton(P::destinations)->counterText(), QStringLiteral("2"));
        auto *form = static_cast<ProductionForm *>(sheet->paneWidget(P::production));
        QCOMPARE(form->field(QStringLiteral("DIT"))->text(), QStringLiteral("Léa Martin"));
        auto *activities = static_cast<ActivitiesPane *>(sheet->paneWidget(P::activities));
        QVERIFY(activities->switchNamed(QStringLiteral("Éjection"))->isChecked());

        // Ctrl+Return in the form leads on to the offload sheet: this sheet
        // closes first, then the main window opens the other.
        QLineEdit *title = form->field(QStringLiteral("Titre"))->lineEdit();
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        title->setFocus();
        QTest::keyClick(sheet->windowHandle(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(!app.env().nav().projectShown());
        QTRY_VERIFY(app.env().nav().offloadShown());
        QTRY_VERIFY(window->root()->openSheet());
        QVERIFY(!projectSheet(window));
        QCOMPARE(app.env().store().project().name, QStringLiteral("Le Grand Bleu"));
    }

    void deletingAProductionWithCards()
    {
        RaveskApp app;
        QVERIFY(app.start());
        MainWindow *window = shownWindow(app);
        QVERIFY(window);
        Navigation &nav = app.env().nav();
        LibraryStore &store = app.env().store();
        // Past the first start's sheet.
        QTRY_VERIFY(window->root()->openSheet());
        window->root()->openSheet()->reject();
        QTRY_VERIFY(!nav.projectShown());

        const QUuid first = store.project().id;
        store.newProject(QStringLiteral("Pub"));
        const QUuid pub = store.project().id;
        const QUuid day = store.newDay(at(2025, 6, 12));
        CardOffload a = cardWith({clipWith({}), clipWith({}), clipWith({})});
        a.destinationPaths = {QStringLiteral("/tmp/nulle-part")};
        CardOffload b = cardWith({clipWith({})});
        store.addCard(a, day);
        store.addCard(b, day);

        // A follow-up job of one of its cards is still under way.
        WorkflowCenter &center = app.env().workflows();
        HeldFollowUp held;
        held.holdIn(center);
        center.schedule(a.id, true, std::nullopt, {}, {});
        QTRY_VERIFY(held.job);

        // Asked from the production list of the sheet: the sheet presents it.
        nav.setProjectShown(true);
        QTRY_VERIFY(projectSheet(window));
        ProjectSheet *sheet = projectSheet(window);
        QTRY_COMPARE(sheet->productionList()->rows().size(), 2);
        sheet->productionList()->model()->requestDeletion(pub);
        DeleteProductionSheet *ask = sheet->deletionPresenter()->sheet();
        QVERIFY(ask);
        QTRY_VERIFY(ask->isVisible());
        QCOMPARE(ask->model()->title(), QStringLiteral("Supprimer « Pub » ?"));
        QCOMPARE(ask->model()->summary(), QStringLiteral("1 jour(s) · 2 carte(s) · 4 clips"));
        QVERIFY(!ask->deleteButton()->isEnabled());
        QVERIFY(ask->busyLabel()->isVisible());
        QTest::mouseClick(ask->deleteButton(), Qt::LeftButton);
        QCOMPARE(store.library().projects.size(), 2);
        // Escape still closes it, and clears the request.
        QTest::keyClick(ask, Qt::Key_Escape);
        QTRY_VERIFY(!nav.deleteRequest());
        QCOMPARE(store.library().projects.size(), 2);
        sheet->doneButton()->click();
        QTRY_VERIFY(!window->root()->openSheet());

        // Asked again with no sheet open: the main window presents it, and
        // it follows the run's end without reopening.
        nav.setDeleteRequest(pub);
        QTRY_VERIFY(qobject_cast<DeleteProductionSheet *>(window->root()->openSheet()));
        ask = qobject_cast<DeleteProductionSheet *>(window->root()->openSheet());
        QVERIFY(!ask->deleteButton()->isEnabled());
        held.complete();
        QTRY_VERIFY(ask->deleteButton()->isEnabled());
        QVERIFY(!ask->busyLabel()->isVisible());
        QTest::mouseClick(ask->deleteButton(), Qt::LeftButton);
        QTRY_VERIFY(!window->root()->openSheet());
        QVERIFY(!nav.deleteRequest());
        // The current production was deleted: the first remaining one is current.
        QCOMPARE(store.library().projects.size(), 1);
        QCOMPARE(store.project().id, first);
        QCOMPARE(app.env().toasts().toasts().last().title, QStringLiteral("Production supprimée"));
        const QString line = QStringLiteral("Production « Pub » retirée de la bibliothèque (2 cartes). Les fichiers "
                                            "sur disque sont conservés.");
        QVERIFY(std::any_of(app.env().log().entries().cbegin(), app.env().log().entries().cend(),
                            [&](const LogEntry &e) { return e.text == line && e.level == LogEntry::Level::warn; }));
        QTRY_VERIFY(!store.savePending());
        const std::optional<Library> saved = savedLibrary();
        QVERIFY(saved);
        QCOMPARE(saved->projects.size(), 1);
        QCOMPARE(saved->projects.first().id, first);
    }
};

RAVESK_TEST_GUI_MAIN(TestSettingsNewUser)
#include "tst_settings_newuser.moc"
