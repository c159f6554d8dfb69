// Pictures of the grading page for looking at it: ravesk_grading_shots OUTDIR.
// The whole program with a small production (ffmpeg-made clips), a clip on
// the player graded with the deck, looks imported, the deck in both modes and
// with a selection; then the colour panel over a RAW clip developed by a
// stand-in decoder. Runs with a private home; run it under Xvfb.

#include "FixtureLibrary.h"
#include "GradingEvents.h"
#include "GradingFixture.h"
#include "LookFiles.h"

#include "TestEnvironment.h"
#include "WholeApp.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "media/ClipActions.h"
#include "model/LibraryStoreFiles.h"
#include "model/PickerFake.h"
#include "platform/Preferences.h"
#include "screens/InstallScreens.h"
#include "screens/grading/ColorPanel.h"
#include "screens/grading/ColorPanelModel.h"
#include "screens/grading/GradeControls.h"
#include "screens/grading/GradingDeck.h"
#include "screens/grading/GradingDeckModel.h"
#include "screens/grading/SymbolButton.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Picture names carry a number prefix, so a sorted listing of the output folder follows the order
// in which main() takes them. The wait runs the event loop for 300 ms, so layout and painting set
// off by the step before are done when the widget is grabbed.
void shoot(QWidget *w, const QString &dir, const QString &name)
{
    QTest::qWait(300);
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace

int main(int argc, char *argv[])
{
    prepareEnvironment();
    QApplication qapp(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    installScreens();
    RaveskApp::prepareApplication();
    // Drops any deck mode kept in the preferences, so the run starts from the default one: the
    // steps below use barBlocks() before any call to setMode().
    Preferences::shared().remove(GradingDeckModel::modeKey);

    QTemporaryDir media, handed;
    const QStringList names{"A001C001.mov", "A001C002.mov", "A001C003.mov", "A001C004.mov"};
    QMap<QString, QStringList> clips;
    // Each clip is 0.4 s at 25 frames per second, so 10 frames, stored as PNG pictures in RGB.
    for (const QString &name : names)
        clips.insert(name, QStringList{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=0.4", "-c:v",
                                       "png", "-pix_fmt", "rgb24"});
    makeClips(media.path(), clips);

    OneCardShoot shelf = oneCardShoot(QStringLiteral("Le Grand Bleu"), media.path(), names, [](Clip &clip) {
        clip.scene = QStringLiteral("12");
        clip.shot = QStringLiteral("4");
    });
    // The only destination is the media folder itself, where the clips already lie.
    DestinationConfig copy;
    copy.path = media.path();
    shelf.project().destinations = {copy};
    QMap<QString, QUuid> ids = shelf.ids;
    {
        // This store writes the library and is gone at the end of the block, before RaveskApp
        // starts on the same private home. The identifiers copied into `ids` are what later finds
        // the clips in the application's own store.
        LibraryStore store;
        store.setLibrary(shelf.library);
        store.saveNow();
    }

    {
        RaveskApp app;
        app.start();
        PickerFake picker;
        Pick::setPicker(&picker);
        MainWindow *window = shownWindow(app);
        window->resize(1440, 900);
        AppEnvironment &env = app.env();
        // A sheet may already be up when the window first shows; it is dismissed so that it does
        // not cover the page in the pictures.
        if (window->root()->openSheet())
            window->root()->openSheet()->reject();
        env.nav().setLayout(Layout::color);
        env.nav().setRightShown(true);
        QTest::qWait(500);
        auto *deck = window->findChild<GradingDeck *>();
        auto *panel = window->findChild<ColorPanel *>();
        shoot(window, out, QStringLiteral("01-grading-page-no-clip"));

        ClipActions(env.store(), env.nav(), env.player()).open(ids["A001C001.mov"]);
        // The clip opens asynchronously: the wait ends as soon as the player holds a source image,
        // or after 30 s.
        QTest::qWaitFor([&] { return !env.player().sourceImage().isNull(); }, 30000);
        CDLBars *slope = deck->barBlocks().at(0);
        VBar *red = slope->bar(1);
        // Positions are in the bar's own coordinates, where y grows downwards, so subtracting 22
        // drags up and adding 12 drags down. On a bar 60 px high the first drag would go from y 30
        // to y 8. The power bar reuses the middle computed from the slope bar.
        const QPointF mid(red->width() / 2.0, red->height() / 2.0);
        drag(red, mid, mid - QPointF(0, 22));
        CDLBars *power = deck->barBlocks().at(2);
        drag(power->bar(3), mid, mid + QPointF(0, 12));
        // The value goes in through the field's own editor, with a decimal comma, and takes effect
        // through commit() as typed text would.
        deck->fields().first()->field()->beginEditing();
        deck->fields().first()->field()->editor()->setText(QStringLiteral("0,85"));
        deck->fields().first()->field()->commit();
        // The answers must be in place before the import button is clicked, because the click is
        // what makes the panel ask the picker for files.
        picker.fileAnswers = {{writeCube(handed.path(), QStringLiteral("Show LUT.cube")),
                               writeCCC(handed.path(), QStringLiteral("Jour 1.ccc"))}};
        panel->importButton()->click();
        panel->newLookButton()->click();
        shoot(window, out, QStringLiteral("02-graded-look-renaming"));

        QLineEdit *rename = panel->rows().last()->renameField();
        rename->setText(QStringLiteral("Nuit américaine"));
        QTest::keyClick(rename, Qt::Key_Return);
        // The selection leaves out A001C001, the clip that was opened and graded, so the picture
        // shows a grade with other clips to copy it to.
        env.nav().setSelectedClipIDs({ids["A001C002.mov"], ids["A001C003.mov"], ids["A001C004.mov"]});
        deck->pipette(1)->click();
        shoot(window, out, QStringLiteral("03-selection-copy-button-pipette"));
        shoot(deck, out, QStringLiteral("04-deck-cdl"));

        deck->pipette(1)->click();
        deck->model()->setMode(QStringLiteral("prim"));
        QTest::qWait(100);
        // The deck is looked up again once the event loop has run, so nothing here relies on the
        // earlier pointer outliving the change of mode. The last deck picture does the same.
        deck = window->findChild<GradingDeck *>();
        deck->model()->bind(&Primaries::contrast).set(1.12);
        deck->model()->bind(&Primaries::gain).set({1.08, 1.0, 0.98, 1.03});
        deck->model()->bind(&Primaries::shadows).set(-12.5);
        shoot(deck, out, QStringLiteral("05-deck-primaries"));
        shoot(window, out, QStringLiteral("06-grading-page-primaries"));
        shoot(panel, out, QStringLiteral("07-panel-looks"));
        // The primaries set above stay in place, so the CDL mode now has something to mention in
        // its note.
        deck->model()->setMode(QStringLiteral("cdl"));
        QTest::qWait(100);
        shoot(window->findChild<GradingDeck *>(), out, QStringLiteral("08-deck-cdl-primaries-note"));
        app.stop();
        // The picker is a local of this block, so the global pointer to it is cleared before it is
        // destroyed.
        Pick::setPicker(nullptr);
    }

    // The RAW editor, on a RAW clip developed by the stand-in decoder.
    GradingFixture fx;
    fx.makeMedia();
    // The clip's recorded ISO, 1250, is not among the values of its own list, so the as-shot
    // picture covers that case. The changed picture uses 3200, which is in the list.
    fx.start({{"x.braw",
               {{"iso", "1250"}, {"iso_list", "800 1600 3200"}, {"white_balance_kelvin", "5600 K"},
                {"white_balance_tint", "2"}}}});
    auto *model = new ColorPanelModel(*fx.store, *fx.nav, *fx.player, *fx.log, *fx.grade);
    ColorPanel panel(model);
    panel.resize(360, 760);
    panel.show();
    QTest::qWaitForWindowExposed(&panel);
    fx.open("x.braw");
    QTest::qWait(300);
    shoot(&panel, out, QStringLiteral("09-raw-as-shot"));
    // Only temperature, exposure and ISO are set; the other settings keep the defaults of
    // RawSettings. They go straight to the grade object, and the panel follows from there.
    RawSettings raw;
    raw.kelvin = 4300;
    raw.exposure = 0.3;
    raw.iso = 3200;
    fx.grade->setRaw(raw);
    shoot(&panel, out, QStringLiteral("10-raw-changed"));
    return 0;
}
