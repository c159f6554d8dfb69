/*
 * Fills the shell's registry with functions that make widgets, one per sheet or place. Sheets go
 * through installSheet() with a Sheet key, the rest through ScreenHosts::install() with a Place
 * key. No screen is built here: a maker takes its services from the ShellContext passed to it,
 * which gives the application's shared objects through `env` and the window's own state through
 * `window`. The lambdas capture nothing, so no registration is tied to one window. No key appears
 * twice, so no entry competes with another.
 */
#include "screens/InstallScreens.h"

#include "app/AppEnvironment.h"
#include "app/CommandPaletteView.h"
#include "app/MainWindowModel.h"
#include "app/ScreenHosts.h"
#include "screens/grading/ColorPanel.h"
#include "screens/grading/GradingDeck.h"
#include "screens/library/Inspector.h"
#include "screens/library/QuickEntrySheet.h"
#include "screens/grading/GradeStrip.h"
#include "screens/grading/PlayerArea.h"
#include "screens/grading/ViewerWindow.h"
#include "screens/library/CollectionBrowser.h"
#include "screens/library/LibraryOutline.h"
#include "screens/library/ListBrowser.h"
#include "screens/library/OptionMenus.h"
#include "screens/jobs/JobsScreen.h"
#include "screens/offload/OffloadSheet.h"
#include "screens/jobs/ScheduleSheet.h"
#include "screens/library/RemoveCardModel.h"
#include "screens/settings/DeleteProductionSheet.h"
#include "screens/settings/ExportSheet.h"
#include "screens/settings/ProjectSheet.h"
#include "screens/settings/ReportWizard.h"
#include "screens/settings/SettingsView.h"
#include "screens/settings/VerifyController.h"
#include "screens/settings/VerifyView.h"

namespace ravesk {

void installScreens()
{
    // Each screen adds its place or sheet here as it joins the application.
    using ScreenHosts::installSheet;

    // Where a screen has a static maker of the same signature, its address is registered directly;
    // the lambdas below serve classes whose constructors want the services one by one.
    installSheet(Sheet::offload, &OffloadSheet::make);
    installSheet(Sheet::project, [](const ShellContext &context, QWidget *parent) -> QWidget * {
        AppEnvironment &env = context.env;
        return new ProjectSheet(&env.store(), &env.nav(), &env.workflows(), &env.log(), parent);
    });
    installSheet(Sheet::deleteProduction, [](const ShellContext &context, QWidget *parent) -> QWidget * {
        // The window's deletion target has to be set before this maker runs. Without one it
        // returns null instead of a widget, so whoever calls a maker has to accept null.
        const std::optional<Project> target = context.window.sheets().deletionTarget();
        if (!target)
            return nullptr;
        AppEnvironment &env = context.env;
        return new DeleteProductionSheet(*target, &env.store(), &env.workflows(), &env.log(), parent);
    });
    installSheet(Sheet::removeCard, [](const ShellContext &context, QWidget *parent) -> QWidget * {
        // Same order as for a production: the card to remove is chosen first, and no target means
        // no sheet.
        const std::optional<CardOffload> target = context.window.sheets().removalTarget();
        if (!target)
            return nullptr;
        AppEnvironment &env = context.env;
        // The model carries the card and the services, while the sheet gets only the model, a
        // title and its parent. The model is given no parent here, and this function keeps no
        // pointer to it.
        return new DeletionSheet(new RemoveCardModel(*target, &env.store(), &env.nav(), &env.workflows(), &env.log()),
                                 QStringLiteral("Retirer la carte"), parent);
    });
    // The disk verification tool: its check belongs to the object graph and
    // outlives the sheet, which only follows it.
    installSheet(Sheet::verify, [](const ShellContext &context, QWidget *parent) -> QWidget * {
        // Only the view gets `parent`; the controller is looked up from the environment, not
        // created with the sheet.
        return new VerifyView(VerifyController::of(context.env, &context.env.log()), parent);
    });
    ScreenHosts::install(ScreenHosts::Place::jobs, &JobsScreen::make);
    installSheet(Sheet::schedule, &ScheduleSheet::make);
    ScreenHosts::install(ScreenHosts::Place::commandPalette, &CommandPaletteView::make);
    ScreenHosts::install(ScreenHosts::Place::gradingDeck, &GradingDeck::make);
    ScreenHosts::install(ScreenHosts::Place::colorPanel, &ColorPanel::make);
    installSheet(Sheet::report, &ReportWizard::make);
    installSheet(Sheet::exportMetadata, &ExportSheet::make);
    ScreenHosts::install(ScreenHosts::Place::settings, &SettingsView::make);
    ScreenHosts::install(ScreenHosts::Place::inspector, &Inspector::make);
    installSheet(Sheet::quickEntry, &QuickEntrySheet::make);
    // One class fills both player places: the maker registered decides whether the strip comes
    // with it.
    ScreenHosts::install(ScreenHosts::Place::playerWithStrip, &PlayerArea::makeWithStrip);
    ScreenHosts::install(ScreenHosts::Place::player, &PlayerArea::makeWithoutStrip);
    ScreenHosts::install(ScreenHosts::Place::gradeStrip, &GradeStrip::make);
    ScreenHosts::install(ScreenHosts::Place::viewer, [](const ShellContext &context, QWidget *parent) -> QWidget * {
        return new ViewerWindow(context.env.player(), context.env.nav(), parent);
    });

    using ScreenHosts::Place;
    ScreenHosts::install(Place::libraryOutline, [](const ShellContext &c, QWidget *parent) -> QWidget * {
        return new LibraryOutline(c.env.store(), c.env.nav(), c.env.workflows(), &c.env.player(), parent);
    });
    // Both browsers take the same five objects in the same order, so the list and the collection
    // work on the same clips and preferences of their window.
    ScreenHosts::install(Place::listBrowser, [](const ShellContext &c, QWidget *parent) -> QWidget * {
        return new ListBrowser(c.env.store(), c.env.nav(), c.env.player(), c.window.clips(), c.window.preferences(),
                               parent);
    });
    ScreenHosts::install(Place::collectionBrowser, [](const ShellContext &c, QWidget *parent) -> QWidget * {
        return new CollectionBrowser(c.env.store(), c.env.nav(), c.env.player(), c.window.clips(),
                                     c.window.preferences(), parent);
    });
    // The two menus are one button class told apart by its Kind. It is given no browser: the
    // window's preferences are the one object it shares with them here.
    ScreenHosts::install(Place::groupMenu, [](const ShellContext &c, QWidget *parent) -> QWidget * {
        return new OptionMenuButton(OptionMenuButton::Kind::group, c.window.preferences(), parent);
    });
    ScreenHosts::install(Place::columnsMenu, [](const ShellContext &c, QWidget *parent) -> QWidget * {
        return new OptionMenuButton(OptionMenuButton::Kind::columns, c.window.preferences(), parent);
    });
}

} // namespace ravesk
