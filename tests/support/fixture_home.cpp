// Writes the fixture library into a home folder, so the application started
// with that home (HOME and XDG_DATA_HOME pointing into it) opens a shoot:
//   ravesk_fixture_home DIR [days cards clips [--bare]]
//   ravesk_fixture_home DIR --player [seconds]
// Used to take screenshots of the screens with a stable library, every clip
// with a thumbnail. With
// --player, the shoot is the player's shelf with real clips the application
// plays, made with the ffmpeg tool in DIR/Rushes: A001C001.mov, a ProRes 422
// HQ 1920x1080 25 fps test pattern of `seconds` (default 40) with a look, and
// A001C002.mov, four seconds of colour bars without one. With --bare, the
// library alone, without thumbnails (large libraries, quickly).

#include "FixtureLibrary.h"
#include "FixtureThumbnails.h"
#include "PlayerShelf.h"
#include "model/LibraryStore.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <algorithm>
#include <cstdlib>

int main(int argc, char *argv[])
{
    const bool player = argc >= 3 && QByteArray(argv[2]) == "--player";
    const bool bare = !player && argc == 6 && QByteArray(argv[5]) == "--bare";
    if (!player && argc != 2 && argc != 5 && !bare) {
        std::fprintf(stderr, "usage: ravesk_fixture_home DIR [days cards clips [--bare]]\n"
                             "       ravesk_fixture_home DIR --player [seconds]\n");
        return 2;
    }
    const QString home = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toLocal8Bit());

    QCoreApplication app(argc, argv);
    ravesk::test::FixtureShape shape;
    if (!player && argc >= 5) {
        shape.days = std::atoi(argv[2]);
        shape.cards = std::atoi(argv[3]);
        shape.clips = std::atoi(argv[4]);
    }
    ravesk::LibraryStore store;
    if (player) {
        const int seconds = argc >= 4 ? std::max(4, std::atoi(argv[3])) : 40;
        const QString rushes = home + QStringLiteral("/Rushes");
        QDir().mkpath(rushes);
        const QString pattern = QStringLiteral("A001C001.mov");
        const QString bars = QStringLiteral("A001C002.mov");
        if (!ravesk::test::makeProRes(rushes + QLatin1Char('/') + pattern, QStringLiteral("testsrc2"),
                                      QStringLiteral("1920x1080"), seconds)
            || !ravesk::test::makeProRes(rushes + QLatin1Char('/') + bars, QStringLiteral("smptehdbars"),
                                         QStringLiteral("1920x1080"), 4)) {
            std::fprintf(stderr, "ravesk_fixture_home: ffmpeg could not make the clips\n");
            return 1;
        }
        store.setLibrary(ravesk::test::playerShelf(rushes, {pattern, bars}, {pattern}).library);
    } else {
        ravesk::Library library = ravesk::test::fixtureLibrary(shape);
        if (!bare)
            ravesk::test::writeFixtureThumbnails(library);
        store.setLibrary(library);
    }
    if (!store.saveNow()) {
        std::fprintf(stderr, "ravesk_fixture_home: the library could not be written\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(home));
    return 0;
}
