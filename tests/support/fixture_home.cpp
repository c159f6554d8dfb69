// Writes the fixture library into a home folder, so the application started
// with that home (HOME and XDG_DATA_HOME pointing into it) opens a shoot:
//   ravesk_fixture_home DIR [days cards clips]
// Used to take screenshots of the screens with a stable library.

#include "FixtureLibrary.h"
#include "model/LibraryStore.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: ravesk_fixture_home DIR [days cards clips]\n");
        return 2;
    }
    const QString home = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());

    QCoreApplication app(argc, argv);
    ravesk::test::FixtureShape shape;
    if (argc == 5) {
        shape.days = std::atoi(argv[2]);
        shape.cards = std::atoi(argv[3]);
        shape.clips = std::atoi(argv[4]);
    }
    ravesk::LibraryStore store;
    store.setLibrary(ravesk::test::fixtureLibrary(shape));
    if (!store.saveNow()) {
        std::fprintf(stderr, "ravesk_fixture_home: the library could not be written\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(home));
    return 0;
}
