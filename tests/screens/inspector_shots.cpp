// Pictures of the inspector's four tabs with one clip and with several, in
// the real main window over the fixture shoot: ravesk_inspector_shots OUTDIR.
// Runs with a private home; run it under Xvfb for the real fonts.

#include "FixtureLibrary.h"
#include "TestEnvironment.h"
#include "WholeApp.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/PickerFake.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"
#include "screens/InstallScreens.h"
#include "screens/library/InspectorTabs.h"
#include "screens/library/QuickEntrySheet.h"
#include "ui/VNField.h"
#include <QLineEdit>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// The 400 ms wait lets the event loop finish the layout and painting set off by the last change.
// The path is printed after saving, so a run leaves a list of its pictures.
void shoot(QWidget *w, const QString &dir, const QString &name)
{
    QTest::qWait(400);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    w->grab().save(path);
    qInfo("%s", qPrintable(path));
}

} // namespace

int main(int argc, char *argv[])
{
    prepareEnvironment();
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots-30");
    QDir().mkpath(out);
    RaveskApp::prepareApplication();
    installScreens();

    WholeApp program;
    program.begin();
    // The environment is built here, but the window only appears with show() further down. The
    // library, the copies and the looks are filled in between, so the window opens on finished
    // data.
    AppEnvironment &env = program.build();
    LibraryStore &store = env.store();
    store.setLibrary(fixtureLibrary());

    // The first card's copies: the first on disk and verified, the second on
    // disk but not verified there, a third whose disk is gone.
    QTemporaryDir disks;
    const QList<ClipRef> all = store.clipRefs(LibraryScope());
    // This is a copy taken before the card is updated. Only its identifiers, path and size are
    // used afterwards, and the details added below do not appear in it.
    const ClipRef first = all.first();
    const QString raid = disks.filePath(QStringLiteral("RAID_PROD/A001")), shuttle = disks.filePath(QStringLiteral("NAVETTE_02/A001"));
    // Opening for writing creates an empty file, which is enough for the copy to exist on disk.
    // The folders come first because QFile does not create them. The third destination gets no
    // file, which makes it the missing one.
    for (const QString &root : {raid, shuttle}) {
        const QString path = QDir(root).filePath(first.clip.relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    }
    store.updateCard(first.cardID, [&](CardOffload &card) {
        card.destinationPaths = {raid, shuttle, QStringLiteral("/media/dit/ARCHIVE_LTO/A001")};
        card.sourcePath = QStringLiteral("/media/dit/A001_CARD");
        card.cameraKind = QStringLiteral("Blackmagic");
        card.finished = QDateTime(QDate(2026, 3, 3), QTime(18, 42));
        OffloadedFile file;
        file.relativePath = first.clip.relativePath;
        file.size = first.clip.size;
        file.hash = QStringLiteral("9f2c4d1e8a7b6c53");
        // The numbers are positions in destinationPaths: 0 is the RAID copy, 1 the shuttle and 2
        // the archive. The clip's file is therefore unverified on the shuttle, though present
        // there, and verified on the archive, whose folder is absent.
        file.verifiedDestinations = {0, 2};
        OffloadedFile sidecar;
        // The sidecar sits beside the clip under the same base name: a clip at DAY/C0001.MP4 gives
        // DAY/C0001.xml. Its source path differs, so the inspector has a file whose name changed
        // on the way from the card.
        sidecar.relativePath = QFileInfo(first.clip.relativePath).path() + QStringLiteral("/") +
                               QFileInfo(first.clip.relativePath).completeBaseName() + QStringLiteral(".xml");
        sidecar.sourceRelativePath = QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001M01.XML");
        sidecar.size = 4200;
        sidecar.hash = QStringLiteral("77aa01c3e2d94b10");
        sidecar.verifiedDestinations = {0, 1, 2};
        card.files.append(file);
        card.files.append(sidecar);
        // The clip is found by identifier inside the card handed to the callback, since changing
        // `first` would not reach the store. Its `files` entries repeat the relative paths of the
        // records appended above, which ties the two together.
        for (Clip &clip : card.clips)
            if (clip.id == first.clip.id) {
                clip.files = {file.relativePath, sidecar.relativePath};
                clip.hash = file.hash;
                clip.cameraMetadata = {{"camera_type", "URSA Mini Pro 12K"}, {"iso", "800"}, {"white_balance_kelvin", "5600"},
                                       {"lens_type", "Zeiss CP.3 35mm"}, {"aperture", "T2.8"}, {"firmware_version", "8.1"},
                                       {"sensor_area", "Super 35"}, {"timecode_source", "LTC"}, {"date_recorded", "2026:03:03"}};
                clip.comment = QStringLiteral("Micro dans le champ en fin de prise");
                clip.customFields.insert(QStringLiteral("Filtre"), QStringLiteral("ND 0.6"));
                CDL cdl;
                cdl.slope = {1.05, 1.0, 0.94};
                cdl.offset = {0.01, 0, -0.005};
                clip.cdl = cdl;
            }
    });
    // project() is copied here, so the fields and looks count only once setProject() hands the
    // copy back.
    Project p = store.project();
    // "Filtre" matches the key given a value on the first clip, while "Objectif" has none there,
    // so the tab shows one filled and one empty field.
    p.customFieldNames = {QStringLiteral("Filtre"), QStringLiteral("Objectif")};
    // The two looks differ on purpose: the first has only a name, the second a LUT path and a
    // slope.
    Look day, night;
    day.name = QStringLiteral("Jour ext.");
    night.name = QStringLiteral("Nuit américaine");
    night.lutPath = QStringLiteral("/luts/nuit.cube");
    night.cdl.slope = {0.9, 0.95, 1.1};
    p.looks = {day, night};
    store.setProject(p);

    (void)program.show();
    MainWindow &window = *program.window;
    Navigation &nav = env.nav();

    shoot(&window, out, QStringLiteral("00-empty"));
    // The second member becomes the end of the picture's name, as in 1-one-files.png and
    // 2-several-files.png. Both loops share the list, so each tab is taken with one clip and with
    // several.
    const QList<std::pair<InspectorTab, QString>> tabs{{InspectorTab::info, QStringLiteral("info")},
                                                       {InspectorTab::files, QStringLiteral("files")},
                                                       {InspectorTab::user, QStringLiteral("user")},
                                                       {InspectorTab::looks, QStringLiteral("looks")}};
    nav.setSelectedClipIDs(QSet<QUuid>{first.clip.id});
    for (const auto &[tab, name] : tabs) {
        nav.setInspectorTab(tab);
        shoot(&window, out, QStringLiteral("1-one-") + name);
    }
    // The other camera keys unfolded.
    nav.setInspectorTab(InspectorTab::info);
    // The loop above ended on the looks tab, hence the return to the info tab first. Without a
    // fold button there is nothing to unfold, and the picture is skipped.
    if (auto *info = window.findChild<InfoTab *>(); info && info->foldButton()) {
        info->foldButton()->click();
        shoot(&window, out, QStringLiteral("1-one-info-unfolded"));
    }
    // Takes the first three clips of the whole library, so the fixture must hold at least that
    // many.
    QSet<QUuid> three;
    for (int i = 0; i < 3; ++i)
        three.insert(store.clipRefs(LibraryScope()).at(i).clip.id);
    nav.setSelectedClipIDs(three);
    for (const auto &[tab, name] : tabs) {
        nav.setInspectorTab(tab);
        shoot(&window, out, QStringLiteral("2-several-") + name);
    }
    // The sheet opens while the three clips are still selected, so it is shown for several clips
    // at once.
    nav.setQuickEntryShown(true);
    QTest::qWait(300);
    // The cast gives null when no sheet, or another kind of sheet, is up. Only the picture of the
    // sheet alone is then left out; the window is still taken.
    if (auto *sheet = qobject_cast<QuickEntrySheet *>(window.root()->openSheet())) {
        // Key events are sent to the line edits instead of setting their text, so the fields react
        // as they do to typing.
        QTest::keyClicks(sheet->scene()->lineEdit(), QStringLiteral("12"));
        QTest::keyClicks(sheet->shot()->lineEdit(), QStringLiteral("3"));
        shoot(sheet, out, QStringLiteral("3-quick-entry"));
    }
    shoot(&window, out, QStringLiteral("3-quick-entry-window"));
    return 0;
}
