// Screenshots of the library page with a fixture library, for looking at
// the list, the grid and the sidebar as the real main window lays them out.
// Usage: ravesk_library_shots <folder>   (run under Xvfb or offscreen)

#include "FixtureLibrary.h"
#include "FixtureThumbnails.h"
#include "TestEnvironment.h"
#include "WholeApp.h"

#include "app/AppEnvironment.h"
#include "ui/DarkStyle.h"
#include "app/MainWindow.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"
#include "platform/Preferences.h"
#include "model/PickerFake.h"
#include "screens/InstallScreens.h"
#include "workflow/Confirmation.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace ravesk;

namespace {

struct Yes final : Confirmation
{
    void ask(const Question &, std::function<void(bool)> answer) override { answer(true); }
};

void shoot(QWidget &window, const QString &path)
{
    QTest::qWait(1500); // thumbnails arrive from their worker
    window.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char *argv[])
{
    test::prepareEnvironment();
    QApplication app(argc, argv);
    DarkStyle::apply();
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots-29");
    QDir().mkpath(out);
    Yes confirmation;
    test::WholeApp program;
    program.begin();
    Preferences &prefs = program.prefs->prefs;
    AppEnvironment &env = program.build(&confirmation);

    test::FixtureShape shape;
    shape.days = 3;
    shape.cards = 6;
    shape.clips = 60;
    Library library = test::fixtureLibrary(shape);
    test::writeFixtureThumbnails(library);
    env.store().setLibrary(library);
    installScreens();

    (void)program.show(QSize(1600, 1000));
    MainWindow &window = *program.window;
    // The first clips of the second card selected: the header shows.
    const QList<ClipRef> refs = env.store().clipRefs(LibraryScope::all());
    env.nav().setSelectedClipIDs(IdSet{refs.at(12).clip.id, refs.at(13).clip.id});

    prefs.setValue(QStringLiteral("browserMode"), QStringLiteral("list"));
    shoot(window, out + QStringLiteral("/list.png"));
    prefs.setValue(QStringLiteral("listGroupBy"), QStringLiteral("camera"));
    shoot(window, out + QStringLiteral("/list-camera.png"));
    prefs.setValue(QStringLiteral("listGroupBy"), QStringLiteral("card"));
    prefs.setValue(QStringLiteral("browserMode"), QStringLiteral("grid"));
    shoot(window, out + QStringLiteral("/grid.png"));
    window.resize(1100, 800);
    prefs.setValue(QStringLiteral("browserMode"), QStringLiteral("list"));
    shoot(window, out + QStringLiteral("/list-narrow.png"));
    return 0;
}
