// Grading through the whole program: a clip on the grading page is graded
// with the deck, the grade is saved as a named look, the DoP's .cube, .cdl
// and .ccc files are imported, the look is applied to three clips with a
// double click, and after the program quits the library file holds the looks
// and the clips' grades; started again, the deck shows the look's values.

#include "../media/FfmpegClips.h"
#include "FixtureLibrary.h"
#include "GradingEvents.h"
#include "GuiTestMain.h"
#include "LookFiles.h"
#include "WholeApp.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "media/ClipActions.h"
#include "media/GradeSession.h"
#include "media/PlayerModel.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/LibraryStoreFiles.h"
#include "model/Navigation.h"
#include "model/PickerFake.h"
#include "model/ToastCenter.h"
#include "platform/Preferences.h"
#include "screens/InstallScreens.h"
#include "screens/grading/ColorPanel.h"
#include "screens/grading/ColorPanelModel.h"
#include "screens/grading/GradeControls.h"
#include "screens/grading/GradingDeck.h"
#include "screens/grading/GradingDeckModel.h"
#include "screens/grading/ParamField.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace ravesk;
using namespace ravesk::test;

class TestGradingScenario : public QObject
{
    Q_OBJECT

    PickerFake picker;
    QTemporaryDir media;
    QTemporaryDir handed;
    QMap<QString, QUuid> ids;

    // The library file as the program left it.
    static std::optional<Library> savedLibrary()
    {
        QFile f(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        return Library::fromFileData(f.readAll());
    }

    static std::optional<Clip> clipIn(const Library &library, const QUuid &id)
    {
        for (const Project &p : library.projects)
            for (const ShootDay &d : p.days)
                for (const CardOffload &c : d.cards)
                    for (const Clip &clip : c.clips)
                        if (clip.id == id)
                            return clip;
        return std::nullopt;
    }

    // A production with one card of four clips, written before the program
    // starts, as an earlier day's work left it.
    void writeLibrary()
    {
        OneCardShoot shoot = oneCardShoot(QStringLiteral("Le Grand Bleu"), media.path(),
                                          {"A001C001.mov", "A001C002.mov", "A001C003.mov", "A001C004.mov"});
        DestinationConfig copy;
        copy.path = media.path();
        shoot.project().destinations = {copy};
        ids = shoot.ids;
        LibraryStore store;
        store.setLibrary(shoot.library);
        QVERIFY(store.saveNow());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(hasTool("ffmpeg"), "the ffmpeg tool makes the test clips");
        const QStringList rgb = {"-c:v", "png", "-pix_fmt", "rgb24"};
        QMap<QString, QStringList> clips;
        for (const char *name : {"A001C001.mov", "A001C002.mov", "A001C003.mov", "A001C004.mov"})
            clips.insert(QString::fromLatin1(name),
                         QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=0.4"} + rgb);
        QCOMPARE(makeClips(media.path(), clips).size(), 4);
        installScreens();
        RaveskApp::prepareApplication();
        QDir(AppPaths::support()).removeRecursively();
        Preferences::shared().remove(GradingDeckModel::modeKey);
    }

    void cleanup() { Pick::setPicker(nullptr); }

    void gradeSaveImportApplyRestart()
    {
        writeLibrary();
        const QString cube = writeCube(handed.path(), QStringLiteral("Show LUT.cube"));
        const QString cdl = writeCDLWithEmptyIds(handed.path(), QStringLiteral("Scène 12.cdl"), 1);
        const QString ccc = writeCCCWithoutIds(handed.path(), QStringLiteral("Jour 1.ccc"));
        QUuid lookID;
        CDL graded;
        {
            RaveskApp app;
            QVERIFY(app.start());
            Pick::setPicker(&picker);
            MainWindow *window = shownWindow(app);
            QVERIFY(window);
            AppEnvironment &env = app.env();
            Navigation &nav = env.nav();
            LibraryStore &store = env.store();
            if (window->root()->openSheet())
                window->root()->openSheet()->reject();
            QTRY_VERIFY(!window->root()->openSheet());

            // The grading page: the deck under the player, the panel on the right.
            nav.setLayout(Layout::color);
            nav.setRightShown(true);
            GradingDeck *deck = nullptr;
            ColorPanel *panel = nullptr;
            QTRY_VERIFY((deck = window->findChild<GradingDeck *>()) && deck->isVisible());
            QTRY_VERIFY((panel = window->findChild<ColorPanel *>()) && panel->isVisible());
            // Shown with nothing in the player, the player pane opens the
            // first clip of the view.
            QTRY_VERIFY(env.player().hasClip());

            ClipActions(store, nav, env.player()).open(ids["A001C001.mov"]);
            QTRY_VERIFY_WITH_TIMEOUT(!env.player().sourceImage().isNull(), 60000);
            QTRY_COMPARE(panel->clipLabel()->text(), QStringLiteral("A001C001.mov"));
            QTRY_VERIFY(deck->balanceButton()->isEnabled());

            // Graded with the deck: the red slope bar dragged up, the CDL
            // saturation typed with a French decimal.
            CDLBars *slope = deck->barBlocks().at(0);
            VBar *red = slope->bar(1);
            const QPointF mid(red->width() / 2.0, red->height() / 2.0);
            drag(red, mid, mid - QPointF(0, 22));
            QVERIFY(env.grade().cdl().slope[0] > 1.1);
            ScrubField *saturation = deck->fields().first()->field();
            doubleClick(saturation, QPointF(saturation->width() / 2.0, 10));
            QVERIFY(saturation->editing());
            saturation->editor()->setText(QStringLiteral("0,8"));
            QTest::keyClick(saturation->editor(), Qt::Key_Return);
            QCOMPARE(env.grade().cdl().saturation, 0.8);
            graded = env.grade().cdl();
            QTRY_COMPARE(store.clipRef(ids["A001C001.mov"])->clip.cdl, std::optional<CDL>(graded));

            // Saved as a look and named.
            panel->newLookButton()->click();
            QCOMPARE(panel->model()->looks().size(), 1);
            lookID = panel->model()->looks().first().id;
            QLineEdit *name = nullptr;
            QTRY_VERIFY((name = panel->row(lookID)->renameField()) && name->isVisible());
            name->setText(QStringLiteral("Nuit américaine"));
            QTest::keyClick(name, Qt::Key_Return);
            QCOMPARE(panel->model()->look(lookID)->name, QStringLiteral("Nuit américaine"));
            QCOMPARE(panel->updateButton()->text(), QStringLiteral("Mettre à jour « Nuit américaine »"));

            // The DoP's files, imported together: one toast for five looks.
            picker.fileAnswers = {{cube, cdl, ccc}};
            panel->importButton()->click();
            QCOMPARE(panel->model()->looks().size(), 6);
            QCOMPARE(panel->libraryTitle()->text(), QStringLiteral("LOOKS · 6"));
            bool toast = false;
            for (const Toast &t : env.toasts().toasts())
                toast |= t.title == QStringLiteral("Looks") && t.detail == QStringLiteral("5 look(s) importé(s).");
            QVERIFY(toast);

            // The look applied to three clips with a double click on its row.
            nav.setSelectedClipIDs({ids["A001C002.mov"], ids["A001C003.mov"], ids["A001C004.mov"]});
            QTRY_COMPARE(deck->copyButton()->text(), QStringLiteral("Appliquer aux 3 plans"));
            LookRow *row = panel->row(lookID);
            doubleClick(row, QPointF(row->width() / 2.0, row->height() / 2.0));
            for (const QString &clip : {"A001C002.mov", "A001C003.mov", "A001C004.mov"})
                QCOMPARE(store.clipRef(ids[clip])->clip.lookID, std::optional<QUuid>(lookID));
            QTest::qWait(QApplication::doubleClickInterval() + 100);
            app.stop();
        }

        // The library file holds the looks and the grades.
        const std::optional<Library> saved = savedLibrary();
        QVERIFY(saved);
        const Project &project = saved->projects.first();
        QCOMPARE(project.looks.size(), 6);
        QCOMPARE(project.looks.first().name, QStringLiteral("Nuit américaine"));
        QCOMPARE(project.looks.first().cdl, graded);
        QCOMPARE(project.luts, QStringList{cube});
        QStringList names;
        for (const Look &l : project.looks)
            names.append(l.name);
        QCOMPARE(names.mid(1), (QStringList{"Show LUT", "Scène 12", "CC1", "CC2", "CC3"}));
        for (const QString &clip : {"A001C002.mov", "A001C003.mov", "A001C004.mov"}) {
            QCOMPARE(clipIn(*saved, ids[clip])->lookID, std::optional<QUuid>(lookID));
            QCOMPARE(clipIn(*saved, ids[clip])->cdl, std::nullopt);
        }
        QCOMPARE(clipIn(*saved, ids["A001C001.mov"])->cdl, std::optional<CDL>(graded));

        // Started again: a clip of the look shows its values in the deck.
        {
            RaveskApp app;
            QVERIFY(app.start());
            MainWindow *window = shownWindow(app);
            QVERIFY(window);
            AppEnvironment &env = app.env();
            env.nav().setLayout(Layout::color);
            env.nav().setRightShown(true);
            GradingDeck *deck = nullptr;
            QTRY_VERIFY((deck = window->findChild<GradingDeck *>()) && deck->isVisible());
            ClipActions(env.store(), env.nav(), env.player()).open(ids["A001C003.mov"]);
            QTRY_COMPARE(env.grade().editingLookID(), std::optional<QUuid>(lookID));
            QCOMPARE(env.grade().cdl(), graded);
            QCOMPARE(deck->barBlocks().at(0)->field(1)->value(), graded.slope[0]);
            QCOMPARE(deck->fields().first()->field()->shownText(), QStringLiteral("0.800"));
            ColorPanel *panel = window->findChild<ColorPanel *>();
            QVERIFY(panel);
            QTRY_COMPARE(panel->lookLabel()->text(), QStringLiteral("Nuit américaine"));
            QCOMPARE(panel->rows().size(), 6);
            app.stop();
        }
    }
};

RAVESK_TEST_GUI_MAIN(TestGradingScenario)
#include "tst_grading_scenario.moc"
