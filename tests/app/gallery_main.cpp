// The design system's gallery: every shared control in each state.
//
//   ravesk_gallery                 shows the page
//   ravesk_gallery --shots <dir>   writes gallery.png and splash.png and quits
#include "Gallery.h"

#include "ui/DarkStyle.h"
#include "ui/Splash.h"
#include "model/AppLog.h"
#include "model/ToastCenter.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

using namespace ravesk;

// Fills a log that feeds a toast center, builds the gallery page over both, then either runs it as
// a normal window or takes two pictures and ends. Both paths finish in the event loop, which
// paints the windows and, for pictures, fires the timer that saves them.
int main(int argc, char *argv[])
{
    // The gallery's journal lines go to a test folder, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    DarkStyle::apply();
    const QStringList args = app.arguments();
    const qsizetype shots = args.indexOf(QStringLiteral("--shots"));
    // value() gives an empty string past the end, so "--shots" as the last argument just shows the
    // page.
    const QString dir = shots >= 0 ? args.value(shots + 1) : QString();

    // Declared before the log and the gallery, so it is destroyed after both, which refer to it.
    ToastCenter toasts;
    AppLog log;
    log.setToasts(&toasts);
    log.add(LogEntry::Level::info, QStringLiteral("Ravesk démarre."));
    log.add(LogEntry::Level::ok, QStringLiteral("Carte A001 copiée sur 2 disques et vérifiée (xxHash64)."),
            QStringLiteral("Carte A001 prête"));
    log.add(LogEntry::Level::warn, QStringLiteral("SHUTTLE_02 : il reste moins de 10 % d'espace libre."));
    log.add(LogEntry::Level::error,
            QStringLiteral("Échec de la vérification de B003_C012.mov sur SHUTTLE_02 : la somme lue ne correspond "
                           "pas à celle de la source. Le fichier est recopié."),
            QStringLiteral("Vérification échouée"));
    toasts.setLifetimes(3600 * 1000, 3600 * 1000);

    Gallery gallery(log, toasts);
    gallery.resize(1600, 1000);
    gallery.show();
    if (dir.isEmpty())
        return app.exec();

    // save() does not create folders, so the target must exist first.
    QDir().mkpath(dir);
    SplashController splash;
    splash.model().setStatus(QStringLiteral("Chargement de Blackmagic RAW"));
    splash.show();
    splash.model().setReady(true);
    // Captures by reference hold because main stays in exec() until quit().
    QTimer::singleShot(500, &app, [&] {
        gallery.grab().save(dir + QStringLiteral("/gallery.png"));
        splash.window()->grab().save(dir + QStringLiteral("/splash.png"));
        app.quit();
    });
    return app.exec();
}
