#pragma once

#include "app/SheetPresenter.h"

#include <QString>

#include <functional>

class QWidget;

namespace ravesk {

class AppEnvironment;
class MainWindowModel;

// A sheet's factory returns its dialog (a SheetFrame or a dialog of its
// own), which the window opens with open() and whose end (accepted or
// rejected) lowers the navigation's flag. The verification tool and the
// journal return their content instead, which the window frames.
//
// What a screen gets when the shell builds it: the object graph and the main
// window's model (its clips of the view, sizes and sheets).
struct ShellContext
{
    AppEnvironment &env;
    MainWindowModel &window;
};

// The places of the shell where the screens of the application go. The
// shell lays out the window, the pages and the sheets; each screen registers
// the function that builds its widget for its place, once, before the main
// window is built. A place without a screen shows a plain notice saying the
// screen is not part of this version.
namespace ScreenHosts {

enum class Place {
    libraryOutline,   // the left column
    inspector,        // the right column, on every page but the grading one
    colorPanel,       // the right column of the grading page
    listBrowser,      // the clips as a list
    collectionBrowser,// the clips as a grid of thumbnails
    playerWithStrip,  // the player with its own clip strip (manage, qc)
    player,           // the player without its strip (color)
    gradeStrip,       // the grading page's clip strip
    gradingDeck,      // the grading page's deck
    jobs,             // the jobs screen, in place of the library view
    viewer,           // the content of the viewer window
    settings,         // the content of the settings window
    groupMenu,        // the sub-bar's grouping menu (nothing shows without it)
    columnsMenu,      // the sub-bar's column menu (nothing shows without it)
    commandPalette,   // the command palette overlay (nothing without it)
};

using Factory = std::function<QWidget *(const ShellContext &context, QWidget *parent)>;

void install(Place place, Factory factory);
void installSheet(Sheet sheet, Factory factory);
// Removes every registered screen (tests).
void clear();

bool has(Place place);
bool hasSheet(Sheet sheet);
// The registered screen's widget, or the notice of a missing screen.
QWidget *make(Place place, const ShellContext &context, QWidget *parent);
// The registered screen's widget, or none.
QWidget *makeOptional(Place place, const ShellContext &context, QWidget *parent);
// The sheet's dialog (or content to frame), or none when no screen is
// registered for it.
QWidget *makeSheet(Sheet sheet, const ShellContext &context, QWidget *parent);

// The French name of what goes in the place or sheet, for its notice.
QString name(Place place);
QString sheetTitle(Sheet sheet);

} // namespace ScreenHosts

} // namespace ravesk
