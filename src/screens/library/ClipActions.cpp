/*
 * Looks clips up by identifier in the store and acts on what it finds: plays one, edits several,
 * lists where their copies lie, or builds a menu whose entries do these things later. refs() is
 * the common first step for edits and paths; it drops identifiers the store does not know, so
 * callers may pass stale ones. Edits go back through LibraryStore::updateCard, not into the
 * looked-up copies. Menu entries carry identifiers rather than clips, so they work on the store as
 * it stands when they run. The objects held by reference must outlive this value and its menus.
 */
#include "screens/library/ClipActions.h"

#include "app/VN.h"
#include "media/PlayerModel.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/FileRevealer.h"

#include <QDir>

namespace ravesk {

ClipActions::ClipActions(LibraryStore &store, Navigation &nav, PlayerModel &player)
    : ClipActions(store, nav, player, fileRevealer())
{
}

ClipActions::ClipActions(LibraryStore &store, Navigation &nav, PlayerModel &player, FileRevealer &revealer)
    : m_store(store)
    , m_nav(nav)
    , m_player(player)
    , m_revealer(revealer)
{
}

// The lookups come before any change, so a failed one leaves the selection, the player and the
// page as they were.
void ClipActions::open(const std::optional<QUuid> &clipID) const
{
    if (!clipID)
        return;
    const std::optional<ClipRef> ref = m_store.clipRef(*clipID);
    if (!ref)
        return;
    const std::optional<CardOffload> card = m_store.card(ref->cardID);
    if (!card)
        return;
    m_nav.setSelectedClipIDs(IdSet{*clipID});
    // The clip is loaded before the page changes, so the review page comes up with it already in
    // the player.
    m_player.load(*card, ref->clip, m_store.look(ref->clip));
    if (m_nav.layout() == Layout::files)
        m_nav.setLayout(Layout::qc);
}

QList<ClipRef> ClipActions::refs(const IdSet &ids) const
{
    QList<ClipRef> out;
    for (const QUuid &id : ids)
        if (std::optional<ClipRef> ref = m_store.clipRef(id))
            out.append(std::move(*ref));
    return out;
}

// The looked-up copies only tell which card to update and which clip to find in it; `edit` runs on
// the stored clip inside updateCard. The search there is by identifier, so a clip's position in
// its card does not matter, and nothing is edited if it is no longer there.
void ClipActions::update(const IdSet &ids, const std::function<void(Clip &)> &edit) const
{
    for (const ClipRef &ref : refs(ids)) {
        const QUuid clipID = ref.clip.id;
        m_store.updateCard(ref.cardID, [&](CardOffload &card) {
            for (Clip &clip : card.clips) {
                if (clip.id == clipID) {
                    edit(clip);
                    return;
                }
            }
        });
    }
}

QStringList ClipActions::locations(const IdSet &ids) const
{
    QStringList out;
    for (const ClipRef &ref : refs(ids)) {
        const std::optional<CardOffload> card = m_store.card(ref.cardID);
        if (!card || card->destinationPaths.isEmpty())
            continue;
        // A first destination "/A" and a relative path "DCIM/1.mov" give "/A/DCIM/1.mov". The path
        // is joined from the stored record without looking at the disk.
        out.append(QDir(card->destinationPaths.first()).filePath(ref.clip.relativePath));
    }
    return out;
}

void ClipActions::reveal(const IdSet &ids) const
{
    const QStringList paths = locations(ids);
    if (!paths.isEmpty())
        m_revealer.reveal(paths);
}

QString ClipActions::ratingTitle(int rating)
{
    if (rating <= 0)
        return QStringLiteral("Aucune");
    return QString(rating, QChar(0x2605));
}

QList<MenuEntry> ClipActions::menu(const IdSet &ids) const
{
    // The entries hold a copy of this value and of the set: a menu may
    // outlive the view that built it.
    const ClipActions self = *this;
    // Turns a change to one clip into an action without arguments. The identifiers are resolved
    // when the action runs, not when the menu is built.
    auto edit = [self, ids](std::function<void(Clip &)> change) {
        return [self, ids, change] { self.update(ids, change); };
    };

    QList<MenuEntry> flags{
        MenuEntry::action(QStringLiteral("Aucun"), edit([](Clip &c) { c.flag = ClipFlag::none; })),
        MenuEntry::action(QStringLiteral("Cerclée"), edit([](Clip &c) { c.flag = ClipFlag::circled; })),
        MenuEntry::action(QStringLiteral("Rejetée"), edit([](Clip &c) { c.flag = ClipFlag::rejected; })),
    };
    QList<MenuEntry> labels;
    for (const VN::LabelColor &row : VN::labelColors) {
        const QString name = row.name.toString();
        // The fallback title is for display; the entry stores the row's own name.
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
    for (const Look &look : m_store.project().looks) {
        const QUuid lookID = look.id;
        // Captures the look's identifier, not the loop's reference to the look. Unlike "Aucun"
        // above, it leaves the clip's cdl and primaries in place.
        looks.append(MenuEntry::action(look.name, edit([lookID](Clip &c) { c.lookID = lookID; })));
    }

    Navigation *nav = &m_nav;
    return {
        MenuEntry::action(QStringLiteral("Visionner"), [self, ids] { self.open(ids.first()); }),
        MenuEntry::action(QStringLiteral("Afficher dans le gestionnaire de fichiers"), [self, ids] { self.reveal(ids); }),
        MenuEntry::separator(),
        MenuEntry::submenu(QStringLiteral("Repère"), flags),
        MenuEntry::submenu(QStringLiteral("Libellé"), labels),
        MenuEntry::submenu(QStringLiteral("Note"), ratings),
        MenuEntry::submenu(QStringLiteral("Look"), looks),
        MenuEntry::separator(),
        MenuEntry::action(QStringLiteral("Exporter les métadonnées…"),
                          [nav, ids] {
                              // The selection is set first, so the export is shown over the menu's
                              // clips.
                              nav->setSelectedClipIDs(ids);
                              nav->setExportShown(true);
                          }),
        MenuEntry::action(QStringLiteral("Rapport…"), [nav] { nav->setReportShown(true); }),
    };
}

} // namespace ravesk
