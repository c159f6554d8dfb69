// Pictures of the jobs screen and the schedule sheet during and after a real
// small offload, for looking at the screens: ravesk_jobs_shots OUTDIR.
// Runs with a private home; run it under Xvfb or the offscreen platform.

#include "../workflow/WorkflowFixture.h"

#include "Shots.h"
#include "TestEnvironment.h"
#include "WholeApp.h"

#include "app/AppEnvironment.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "model/Navigation.h"
#include "model/PickerFake.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"
#include "platform/FileRevealer.h"
#include "platform/Preferences.h"
#include "screens/jobs/JobsScreen.h"
#include "screens/jobs/JobsScreenModel.h"
#include "screens/jobs/RunDetail.h"
#include "screens/jobs/FileListModel.h"
#include "screens/jobs/JobLineView.h"
#include "screens/jobs/JobTasksView.h"
#include "screens/jobs/ScheduleSheet.h"
#include "screens/jobs/ScheduleSheetModel.h"
#include "ui/SegmentTabs.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

// Builds the whole application around a temporary card and two destination folders, then drives
// one run through its states and grabs the window at each. The store, the workflows and the screen
// share one environment, so the project has to be stored and the engine runner installed before
// the run starts. The same run is photographed while copying, suspended and ended; the schedule
// sheet then launches work from the library it left behind. Each picture waits on a condition read
// from the run or the workflows, not on a fixed time.
int main(int argc, char *argv[])
{
    prepareEnvironment();
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots-26");
    QDir().mkpath(out);
    DarkStyle::apply();

    CardTree card;
    // Names run from A001C001 to A001C060 and the second argument from 400,000 to 459,000, so no
    // two files are added with the same values.
    for (int i = 0; i < 60; ++i)
        card.addFile(QStringLiteral("A001_CARD/PRIVATE/M4ROOT/CLIP/A001C%1_250304.MP4").arg(i + 1, 3, 10, QLatin1Char('0')),
                     400'000 + i * 1000, i + 1);
    CardTree disks;
    disks.addDir(QStringLiteral("RAID_PROD"));
    disks.addDir(QStringLiteral("NAVETTE_02"));
    // Both folders lie under the one `disks` tree; the probe made from their paths is what
    // presents them to the application as separate disks.
    auto probe = separateDisks({disks.path("RAID_PROD"), disks.path("NAVETTE_02")});
    ScriptedConfirmation confirm;
    WholeApp program;
    program.begin();
    AppEnvironment &env = program.build(&confirm, probe);
    FakeFileRevealer revealer;
    setFileRevealer(&revealer);

    // This is a copy: the edits below reach the application only through setProject().
    Project p = env.store().project();
    p.name = QStringLiteral("Les Heures Claires");
    p.requiredCopies = 2;
    p.workflow.verifySource = true;
    p.workflow.transcode = true;
    p.workflow.reportAfter = true;
    p.destinations = {destination(QStringLiteral("RAID prod"), disks.path("RAID_PROD")),
                      destination(QString(), disks.path("NAVETTE_02"))};
    env.store().setProject(p);

    SlowEngine engine;
    // Slows the copy so that it can be caught part-way; the runner still sees later changes to
    // this value, which is used after the resume.
    engine.delayMs->store(25);
    env.workflows().setEngineRunner(engine.runner());

    auto *model = new JobsScreenModel(env.workflows(), env.store(), env.nav(), Preferences::shared(), revealer);
    JobsScreen screen(model);
    screen.resize(1180, 760);
    screen.show();
    shoot(&screen, out, QStringLiteral("01-empty"));

    WorkflowRun *run = env.workflows().start(QUrl::fromLocalFile(card.path("A001_CARD")), QStringLiteral("A001_CARD"),
                                             QStringLiteral("A"), QStringLiteral("A001"), true, std::nullopt);
    waitFor([&] { return run->backup()->progress() > 0.35; }, 30000);
    shoot(&screen, out, QStringLiteral("02-during"));
    if (screen.detail() && screen.detail()->tasks()->filterTabs()) {
        // The list's filter and the tab's selection are set separately, so both get the same
        // index, and both return to 0 before the next pictures.
        screen.detail()->tasks()->files().setFilter(2);
        screen.detail()->tasks()->filterTabs()->setSelection(2);
        shoot(&screen, out, QStringLiteral("03-during-unsecured"));
        screen.detail()->tasks()->files().setFilter(0);
        screen.detail()->tasks()->filterTabs()->setSelection(0);
    }
    env.workflows().suspend(run, run->backup());
    // Suspending is a request: the picture waits until the job itself reports the state.
    waitFor([&] { return run->backup()->state() == JobState::suspended; }, 20000);
    shoot(&screen, out, QStringLiteral("04-suspended"));
    env.workflows().resume(run, run->backup());
    engine.delayMs->store(0);
    // Waits for the whole run, not just its backup job, since transcoding and a report are also
    // switched on.
    waitFor([&] { return !run->isActive(); }, 60000);
    shoot(&screen, out, QStringLiteral("05-after"));
    // Index 2 is the third line, hence at least three are needed; with fewer, this picture is
    // skipped.
    if (screen.detail() && screen.detail()->lines().size() > 2) {
        model->selectJob(screen.detail()->lines().at(2)->job()->id());
        shoot(&screen, out, QStringLiteral("06-followup"));
    }

    auto *sheetModel = new ScheduleSheetModel(env.store(), env.workflows(), env.nav());
    ScheduleSheet sheet(sheetModel);
    sheet.show();
    sheetModel->toggleAll();
    // Set before the picture, so that it shows the same choices launch() starts from.
    sheetModel->setReverify(true);
    sheetModel->setCopyToOn(true);
    sheetModel->addTranscode();
    sheetModel->addReport();
    // The first card row with the keyboard's focus.
    sheet.activateWindow();
    (void)QTest::qWaitForWindowActive(&sheet);
    // A widget gets the keyboard's focus only in an active window, hence the wait above; an empty
    // list gives null and is passed over.
    if (auto *row = sheet.cardList()->findChild<QAbstractButton *>())
        row->setFocus();
    shoot(&sheet, out, QStringLiteral("07-schedule"));
    sheetModel->launch();
    sheet.close();
    waitFor([&] { return env.workflows().runningCount() == 0; }, 30000);
    shoot(&screen, out, QStringLiteral("08-scheduled"));
    // `revealer` is a local destroyed before `program`, so the global pointer to it is cleared
    // first.
    setFileRevealer(nullptr);
    return 0;
}
