/*
 * Gives the command palette its rows, narrows them to what is typed and runs the one chosen.
 * commands() takes a snapshot of the library and pairs each row with a closure; filter() keeps the
 * rows that hold every word of the query; run() closes the palette and leaves the closure to the
 * event loop. The closures refer to the store, the navigation, the player or the workflow center,
 * which must outlive the list and a run still queued. The index given to run() counts in the list
 * passed with it, so that must be the filtered list on screen.
 */
#include "app/CommandPalette.h"

#include "app/MainToolbarModel.h"
#include "app/Shortcuts.h"
#include "app/SubBarModel.h"
#include "media/ClipActions.h"
#include "media/PlayerModel.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/SmartFolder.h"
#include "platform/Preferences.h"
#include "workflow/WorkflowCenter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

namespace ravesk::CommandPalette {

namespace {

QString pageIcon(Layout page)
{
    // No default case, so a compiler that checks switches over enums can point out a page added
    // without an icon.
    switch (page) {
    case Layout::files: return QStringLiteral("list.bullet.rectangle");
    case Layout::manage: return QStringLiteral("rectangle.split.1x2");
    case Layout::qc: return QStringLiteral("play.rectangle");
    case Layout::color: return QStringLiteral("camera.filters");
    }
    return {};
}

QString folderIcon(SmartFolder folder)
{
    switch (folder) {
    case SmartFolder::verifiedToday: return QStringLiteral("checkmark.seal");
    case SmartFolder::underCopies: return QStringLiteral("exclamationmark.triangle");
    case SmartFolder::circled: return QStringLiteral("circle");
    case SmartFolder::rejected: return QStringLiteral("xmark.circle");
    case SmartFolder::topRated: return QStringLiteral("star");
    case SmartFolder::noPreview: return QStringLiteral("eye.slash");
    }
    return {};
}

// Strips spaces and tabs at both ends and keeps other characters, line breaks included. `end` is
// one past the last character kept; for a text of blanks alone start reaches end, the second loop
// does not run and the result is empty.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// The order of the add() calls is the order of the rows, which filter() preserves. The rows are
// not updated afterwards: a card or look added later needs a new call.
QList<Command> commands(const Objects &o)
{
    LibraryStore &store = o.store;
    Navigation &nav = o.nav;
    PlayerModel &player = o.player;
    WorkflowCenter &workflows = o.workflows;
    QList<Command> list;
    auto add = [&list](const QString &group, const QString &title, const QString &icon, const QString &designed,
                       std::function<void()> run) {
        // The id is new on every call, so it cannot be used to find the same command in two lists.
        // A command without a designed shortcut gets an empty text and does not go through
        // Shortcuts.
        list.append({QUuid::createUuid(), group, title, icon, designed.isEmpty() ? QString() : Shortcuts::text(designed),
                     std::move(run)});
    };

    const QString actions = QStringLiteral("Actions");
    add(actions, QStringLiteral("Décharger…"), QStringLiteral("arrow.down.to.line"), QStringLiteral("⌘I"),
        [&nav] { nav.setOffloadShown(true); });
    add(actions, QStringLiteral("Rapport…"), QStringLiteral("doc.richtext"), QStringLiteral("⇧⌘R"),
        [&nav] { nav.setReportShown(true); });
    add(actions, QStringLiteral("Exporter les métadonnées…"), QStringLiteral("square.and.arrow.up"),
        QStringLiteral("⇧⌘E"), [&nav] { nav.setExportShown(true); });
    add(actions, QStringLiteral("Saisie rapide séquence / plan / prise…"), QStringLiteral("keyboard"),
        QStringLiteral("⌘T"), [&nav] { nav.setQuickEntryShown(true); });
    add(actions, QStringLiteral("Vérifier un disque (MHL)…"), QStringLiteral("checkmark.shield"), QStringLiteral("⌥⌘V"),
        [&nav] { nav.setVerifyShown(true); });
    add(actions, QStringLiteral("Production, destinations, règles…"), QStringLiteral("film.stack"),
        QStringLiteral("⇧⌘,"), [&nav] { nav.setProjectShown(true); });
    // The time is read when the command runs, not when the list is built, so a palette left open
    // past midnight still starts the right day.
    add(actions, QStringLiteral("Nouveau jour de tournage"), QStringLiteral("calendar.badge.plus"), {},
        [&store] { store.newDay(QDateTime::currentDateTime()); });
    add(actions, QStringLiteral("Journal"), QStringLiteral("text.alignleft"), QStringLiteral("⌥⌘L"),
        [&nav] { nav.setJournalShown(true); });

    const QString activities = QStringLiteral("Activités");
    add(activities, QStringLiteral("Tout suspendre"), QStringLiteral("pause"), {}, [&workflows] { workflows.suspendAll(); });
    add(activities, QStringLiteral("Tout reprendre"), QStringLiteral("play"), {}, [&workflows] { workflows.resumeAll(); });

    const QString display = QStringLiteral("Affichage");
    add(display, QStringLiteral("Tâches"), QStringLiteral("list.bullet.indent"), QStringLiteral("⌘0"),
        [&nav] { nav.setMainView(MainView::jobs); });
    // Toggles read the current state as they run, so a change made since the list was built is not
    // undone by a stale value.
    add(display, QStringLiteral("Scopes"), QStringLiteral("waveform.path.ecg.rectangle"), QStringLiteral("⌥⌘W"),
        [&nav] { nav.setScopesShown(!nav.scopesShown()); });
    // Setting the wipe takes the reference picture again at once.
    add(display, QStringLiteral("Avant / après"), QStringLiteral("rectangle.split.2x1"), QStringLiteral("⌥⌘B"),
        [&player] { player.setWipe(!player.wipe()); });
    add(display, QStringLiteral("Incrustations"), QStringLiteral("captions.bubble"), {},
        [&nav] { nav.setBurnIn(!nav.burnIn()); });
    for (const QString &mode : SubBarModel::modes())
        add(display, SubBarModel::modeTitle(mode),
            mode == QLatin1String("grid") ? QStringLiteral("square.grid.2x2") : QStringLiteral("list.bullet"), {},
            [&nav, mode] { SubBarModel::showAs(nav, Preferences::shared(), mode); });

    // The shortcut shown follows the enum's value: 0 gives ⌘1, 1 gives ⌘2, with ⌘0 left to the
    // jobs above. Reordering Layout would change the digits shown here.
    for (Layout page : allCases<Layout>())
        add(display, QStringLiteral("Disposition ") + title(page), pageIcon(page),
            QStringLiteral("⌘") + QString::number(int(page) + 1),
            [&nav, page] { MainToolbarModel::choosePage(nav, page); });

    for (FrameLine line : allCases<FrameLine>()) {
        if (line == FrameLine::none)
            continue;
        // Choosing a frame line also turns to the qc page.
        add(QStringLiteral("Lignes de cadre"), label(line), QStringLiteral("rectangle.dashed"), {}, [&nav, line] {
            nav.setFrameLine(line);
            nav.setLayout(Layout::qc);
        });
    }

    for (SmartFolder folder : allSmartFolders())
        add(QStringLiteral("Dossiers intelligents"), title(folder), folderIcon(folder), {}, [&nav, folder] {
            // The scope concerns the library, which the jobs screen would otherwise keep hidden.
            nav.setMainView(MainView::library);
            nav.setScope(LibraryScope::smart(folder));
        });

    const Project project = store.project();
    // The last day of the production comes first; within a day the cards keep their order.
    for (auto day = project.days.crbegin(); day != project.days.crend(); ++day)
        for (const CardOffload &card : day->cards)
            add(QStringLiteral("Bobines"),
                card.roll + QStringLiteral(" · ") + card.volumeName + QStringLiteral(" · J")
                    + QStringLiteral("%1").arg(day->number, 2, 10, QLatin1Char('0')),
                QStringLiteral("sdcard"), {}, [&nav, id = card.id] {
                    nav.setMainView(MainView::library);
                    nav.setScope(LibraryScope::card(id));
                });

    for (const Look &look : project.looks)
        add(QStringLiteral("Looks"), QStringLiteral("Appliquer « ") + look.name + QStringLiteral(" » à la sélection"),
            QStringLiteral("camera.filters"), {}, [&store, &nav, &player, id = look.id] {
                // The selection is read at the moment of running. Each clip updated takes the look
                // and loses the cdl and primaries it had.
                ClipActions(store, nav, player).update(nav.selectedClipIDs(), [&id](Clip &clip) {
                    clip.lookID = id;
                    clip.cdl.reset();
                    clip.primaries.reset();
                });
            });

    // The current production is told apart by id, so another one of the same name is still
    // offered.
    for (const Project &other : store.library().projects)
        if (other.id != project.id)
            add(QStringLiteral("Productions"), QStringLiteral("Ouvrir ") + other.name, QStringLiteral("film"), {},
                [&store, id = other.id] { store.switchProject(id); });
    return list;
}

// Makes case and accents irrelevant to the search. Form D splits an accented letter into its base
// and a combining mark, and the marks are dropped: « Été » becomes "ete" and "ç" becomes "c". A
// ligature such as "œ" has no such split and stays.
QString fold(const QString &text)
{
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    return folded;
}

// Every word must occur somewhere in the group and title, in whatever order and even inside a
// word: "jour act" finds "Actions Nouveau jour de tournage". Blank queries give the first
// emptyQueryLimit commands; other queries have no limit on their results.
QList<Command> filter(const QList<Command> &commands, const QString &query)
{
    const QString trimmed = trimSpacesAndTabs(query).toLower();
    if (trimmed.isEmpty())
        return commands.mid(0, emptyQueryLimit);
    QStringList words;
    for (const QString &word : trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words.append(fold(word));
    QList<Command> kept;
    for (const Command &command : commands) {
        // Folded the same way as the words; folding one side alone would make accented titles
        // unreachable.
        const QString text = fold(command.group + QLatin1Char(' ') + command.title);
        bool all = true;
        for (const QString &word : std::as_const(words))
            if (!text.contains(word)) {
                all = false;
                break;
            }
        if (all)
            kept.append(command);
    }
    return kept;
}

bool run(Navigation &nav, const QList<Command> &shown, int index)
{
    // Covers an empty list too. The palette then stays open and the caller learns that nothing
    // ran.
    if (index < 0 || index >= shown.size())
        return false;
    // A copy, because `shown` belongs to the caller and closing the palette may change it.
    const Command chosen = shown.at(index);
    close(nav);
    // After the event that chose it, never inside the closing.
    QTimer::singleShot(0, QCoreApplication::instance(), chosen.run);
    return true;
}

void close(Navigation &nav) { nav.setPaletteShown(false); }

QString noMatch()
{
    return QStringLiteral("Aucun résultat");
}

} // namespace ravesk::CommandPalette
