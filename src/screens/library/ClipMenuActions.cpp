/*
 * Turns a set of clip IDs into file locations and context menu entries. Building the menu edits
 * nothing: it makes callbacks that go through ClipActions, the navigation or the revealer once an
 * entry is chosen. The editing callbacks carry copies of this small object and of the set, so what
 * they share is the long-lived objects behind its pointers.
 */
#include "screens/library/ClipMenuActions.h"

#include "ui/VN.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/FileRevealer.h"

#include <QDir>

namespace ravesk {

ClipMenuActions::ClipMenuActions(LibraryStore &store, Navigation &nav, PlayerModel &player)
    : ClipMenuActions(store, nav, player, fileRevealer())
{
}

ClipMenuActions::ClipMenuActions(LibraryStore &store, Navigation &nav, PlayerModel &player, FileRevealer &revealer)
    : m_actions(store, nav, player)
    , m_store(&store)
    , m_nav(&nav)
    , m_revealer(&revealer)
{
}

QStringList ClipMenuActions::locations(const IdSet &ids) const
{
    QStringList out;
    for (const ClipRef &ref : m_actions.refs(ids)) {
        const std::optional<CardOffload> card = m_store->card(ref.cardID);
        if (!card || card->destinationPaths.isEmpty())
            continue;
        // A clip at A001/C01.mov on a card first copied to /Media/Day1 gives
        // /Media/Day1/A001/C01.mov. The check above must come first, as first() needs a non-empty
        // list.
        out.append(QDir(card->destinationPaths.first()).filePath(ref.clip.relativePath));
    }
    return out;
}

void ClipMenuActions::reveal(const IdSet &ids) const
{
    const QStringList paths = locations(ids);
    if (!paths.isEmpty())
        m_revealer->reveal(paths);
}

QString ClipMenuActions::ratingTitle(int rating)
{
    if (rating <= 0)
        return QStringLiteral("Aucune");
    // Repeats one star character, so 3 gives three stars; the guard above keeps zero and negative
    // counts out.
    return QString(rating, QChar(0x2605));
}

QList<MenuEntry> ClipMenuActions::menu(const IdSet &ids) const
{
    // The entries hold a copy of this value and of the set: a menu may
    // outlive the view that built it.
    const ClipMenuActions self = *this;
    // Wraps a change to one clip as a callback without arguments that applies it to the whole set
    // when the entry is chosen.
    auto edit = [self, ids](std::function<void(Clip &)> change) {
        return [self, ids, change] { self.m_actions.update(ids, change); };
    };

    QList<MenuEntry> flags{
        MenuEntry::action(QStringLiteral("Aucun"), edit([](Clip &c) { c.flag = ClipFlag::none; })),
        MenuEntry::action(QStringLiteral("Cerclée"), edit([](Clip &c) { c.flag = ClipFlag::circled; })),
        MenuEntry::action(QStringLiteral("Rejetée"), edit([](Clip &c) { c.flag = ClipFlag::rejected; })),
    };
    QList<MenuEntry> labels;
    for (const VN::LabelColor &row : VN::labelColors) {
        // The callback stores this name, not the title: the row shown as "Aucun" writes an empty
        // label.
        const QString name = row.name.toString();
        labels.append(MenuEntry::action(name.isEmpty() ? QStringLiteral("Aucun") : name,
                                        edit([name](Clip &c) { c.label = name; })));
    }
    QList<MenuEntry> ratings;
    for (int n = 0; n <= 5; ++n)
        ratings.append(MenuEntry::action(ratingTitle(n), edit([n](Clip &c) { c.rating = n; })));
    // "Aucun" takes away the clip's own grade with its look; the RAW
    // development stays.
    QList<MenuEntry> looks{MenuEntry::action(QStringLiteral("Aucun"), edit([](Clip &c) {
        c.lookID.reset();
        c.cdl.reset();
        c.primaries.reset();
    }))};
    // Picking a look replaces lookID alone; the clip's cdl and primaries stay, unlike with
    // "Aucun".
    for (const Look &look : m_store->project().looks) {
        const QUuid lookID = look.id;
        looks.append(MenuEntry::action(look.name, edit([lookID](Clip &c) { c.lookID = lookID; })));
    }

    // Copied out so that the callbacks below capture the pointer and not this, which may be a
    // temporary.
    Navigation *nav = m_nav;
    return {
        MenuEntry::action(QStringLiteral("Visionner"), [self, ids] { self.m_actions.open(ids.first()); }),
        MenuEntry::action(QStringLiteral("Afficher dans le gestionnaire de fichiers"), [self, ids] { self.reveal(ids); }),
        MenuEntry::separator(),
        MenuEntry::submenu(QStringLiteral("Repère"), flags),
        MenuEntry::submenu(QStringLiteral("Libellé"), labels),
        MenuEntry::submenu(QStringLiteral("Note"), ratings),
        MenuEntry::submenu(QStringLiteral("Look"), looks),
        MenuEntry::separator(),
        MenuEntry::action(QStringLiteral("Exporter les métadonnées…"),
                          [nav, ids] {
                              // The selection goes first, so that whatever reacts to the export
                              // being shown finds these clips selected.
                              nav->setSelectedClipIDs(ids);
                              nav->setExportShown(true);
                          }),
        MenuEntry::action(QStringLiteral("Rapport…"), [nav] { nav->setReportShown(true); }),
    };
}

} // namespace ravesk
