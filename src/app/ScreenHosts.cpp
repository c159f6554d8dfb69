/*
 * Keeps two process-wide tables of factories, one for places and one for sheets, keyed by the enum
 * value as an int. Screens fill them through install() and installSheet(); the make functions look
 * a factory up and call it on each request, so nothing built is cached here. What differs between
 * them is the answer to a missing entry: make() still returns a widget, while makeOptional() and
 * makeSheet() return null.
 */
#include "app/ScreenHosts.h"

#include "ui/EmptyState.h"

#include <QHash>

namespace ravesk::ScreenHosts {

namespace {

// The table is a local static, so it is built on the first call and is ready even for an install()
// that runs during another file's static initialisation.
QHash<int, Factory> &places()
{
    static QHash<int, Factory> table;
    return table;
}

QHash<int, Factory> &sheets()
{
    static QHash<int, Factory> table;
    return table;
}

} // namespace

// Inserting under a key already present replaces its factory: the last registration for a place
// wins, and widgets built earlier are untouched.
void install(Place place, Factory factory) { places().insert(int(place), std::move(factory)); }
void installSheet(Sheet sheet, Factory factory) { sheets().insert(int(sheet), std::move(factory)); }

void clear()
{
    places().clear();
    sheets().clear();
}

bool has(Place place) { return places().contains(int(place)); }
bool hasSheet(Sheet sheet) { return sheets().contains(int(sheet)); }

// With nothing installed for Place::jobs, this gives an EmptyState titled "Tâches", where
// makeOptional() would give null for the same place.
QWidget *make(Place place, const ShellContext &context, QWidget *parent)
{
    const auto it = places().constFind(int(place));
    if (it != places().cend())
        return (*it)(context, parent);
    return new EmptyState(QStringLiteral("rectangle.dashed"), name(place),
                          QStringLiteral("Pas encore disponible dans cette version."), parent);
}

QWidget *makeOptional(Place place, const ShellContext &context, QWidget *parent)
{
    const auto it = places().constFind(int(place));
    return it != places().cend() ? (*it)(context, parent) : nullptr;
}

// Callers must test the result, as null means that no factory is registered for the sheet.
QWidget *makeSheet(Sheet sheet, const ShellContext &context, QWidget *parent)
{
    const auto it = sheets().constFind(int(sheet));
    return it != sheets().cend() ? (*it)(context, parent) : nullptr;
}

QString name(Place place)
{
    switch (place) {
    case Place::libraryOutline: return QStringLiteral("Bibliothèque");
    case Place::inspector: return QStringLiteral("Inspecteur");
    case Place::colorPanel: return QStringLiteral("Looks et étalonnage");
    case Place::listBrowser: return QStringLiteral("Liste des clips");
    case Place::collectionBrowser: return QStringLiteral("Vignettes des clips");
    case Place::playerWithStrip:
    case Place::player: return QStringLiteral("Lecteur");
    case Place::gradeStrip: return QStringLiteral("Bande des clips");
    case Place::gradingDeck: return QStringLiteral("Étalonnage");
    case Place::jobs: return QStringLiteral("Tâches");
    case Place::viewer: return QStringLiteral("Visionneuse");
    case Place::settings: return QStringLiteral("Réglages du poste");
    case Place::groupMenu: return QStringLiteral("Regrouper");
    case Place::columnsMenu: return QStringLiteral("Colonnes");
    case Place::commandPalette: return QStringLiteral("Palette de commandes");
    }
    // Reached only by a value outside the enum, since each enumerator returns above. A new Place
    // needs its own case, or its notice gets an empty title.
    return {};
}

QString sheetTitle(Sheet sheet)
{
    switch (sheet) {
    case Sheet::offload: return QStringLiteral("Déchargement");
    case Sheet::report: return QStringLiteral("Rapport");
    case Sheet::schedule: return QStringLiteral("Planifier des tâches");
    case Sheet::project: return QStringLiteral("Production");
    case Sheet::exportMetadata: return QStringLiteral("Exporter les métadonnées");
    case Sheet::verify: return QStringLiteral("Vérifier un disque");
    case Sheet::journal: return QStringLiteral("Journal");
    case Sheet::quickEntry: return QStringLiteral("Saisie rapide");
    case Sheet::deleteProduction: return QStringLiteral("Supprimer la production");
    case Sheet::removeCard: return QStringLiteral("Retirer la carte");
    }
    return {};
}

} // namespace ravesk::ScreenHosts
