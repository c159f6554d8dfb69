#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

class QObject;

namespace ravesk {

class LibraryStore;
class Navigation;
class PlayerModel;
class WorkflowCenter;

// The command palette's entries: fixed actions, the pages, the frame lines,
// the smart folders, then what the library holds (the rolls of the current
// production, its looks, the other productions). The list is built from the
// current state each time it is asked for; the entries act on the objects
// of the graph and keep nothing of their own. Main thread only.
namespace CommandPalette {

struct Command
{
    QUuid id;        // new at each build of the list
    QString group;   // the section; searched
    QString title;   // searched
    QString icon;    // symbol name
    QString shortcut;// the menu's shortcut for the same thing, as written for the user; only shown
    std::function<void()> run;
};

struct Objects
{
    LibraryStore &store;
    Navigation &nav;
    PlayerModel &player;
    WorkflowCenter &workflows;
};

// How many entries an empty query shows.
inline constexpr int emptyQueryLimit = 40;

// Every entry, in order: 16 actions, 4 pages, 5 frame lines and 6 smart
// folders, then one per card of the current production (the last shoot
// day first, cards in their day's order), one per look, and one per other
// production.
QList<Command> commands(const Objects &objects);

// Lower-cased, with accents and cedillas taken away.
QString fold(const QString &text);

// The entries the query keeps, in order: an empty query (spaces and tabs at
// the ends do not count) keeps the first 40; otherwise the query is split at
// each space and every word must appear in "group title", both folded.
QList<Command> filter(const QList<Command> &commands, const QString &query);

// Runs the entry at `index` of `shown`: closes the palette, then posts the
// entry's action to the event loop (it runs after the current event).
// Nothing happens, and false is returned, for an index outside the list.
bool run(Navigation &nav, const QList<Command> &shown, int index);

// Hides the palette.
void close(Navigation &nav);

// What the list shows, and a screen reader hears, when no entry matches.
QString noMatch();

} // namespace CommandPalette

} // namespace ravesk
