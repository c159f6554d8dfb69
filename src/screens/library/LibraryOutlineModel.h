#pragma once

#include "model/CardOffload.h"
#include "model/Project.h"
#include "model/LibraryScope.h"
#include "screens/library/MenuEntry.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace ravesk {

class LibraryStore;
class Navigation;
class WorkflowCenter;

// The library sidebar's tree of the current production: "Bibliothèque"
// with its shoot days (the day added last first), each day's cameras (plain
// name order) and each camera's cards (the day's order), then "Dossiers
// intelligents" with the six smart folders. Every title, count and colour is
// read from the store; the tree follows its change signals, once per turn of
// the event loop, and is laid out again only when its rows change (a day,
// camera or card added or removed), else only the rows whose texts or colours
// changed are announced. The smart folders' counts are kept per card and
// counted again only for a card whose clips, status or end changed (or when
// the production's required copies or the day changed), so an edit of one
// clip never recounts the whole production.
class LibraryOutlineModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // the group key ("root", "smart", day, day + camera); empty for leaves
        IconRole,                   // symbol name
        IconColorRole,
        CountRole,                  // text
        CountColorRole,
        SemiboldRole,               // the two top-level rows
        ScopeRole,                  // QVariant<LibraryScope>; invalid for the smart-folder group
        CardRole,                   // the card's id (card rows)
        VerdictRole,                // a card's verdict word when it is not verified ("À revoir"); else empty
    };

    LibraryOutlineModel(LibraryStore &store, Navigation &nav, QObject *parent = nullptr);

    // Rebuilds now (the signals rebuild on the next turn of the loop).
    void refresh();

    // The row of a scope; invalid when no row has it.
    QModelIndex indexOf(const LibraryScope &scope) const;
    QModelIndex indexOfKey(const QString &key) const;
    std::optional<LibraryScope> scopeAt(const QModelIndex &index) const;

    // The user chose a row: its scope (none for the smart-folder group,
    // ignored), then an empty clip selection.
    void choose(const QModelIndex &index);
    // Removes the card from the library; when its scope is shown, the scope
    // becomes the whole library first. Nothing on disk is touched.
    void removeCard(const QUuid &cardID);
    // The card menu's entry that asks to remove the card's record (here and
    // on a card's header in the clip list).
    static QString removeCardText();
    // The same entry while a card ready to format holds the same card (the
    // card offloaded again as a new roll after a failure): the record gives
    // it its place, asked in the same sheet. "Remplacer par « A003 » …".
    static QString replaceCardText(const QString &roll);
    // That entry for `card`, whichever text fits it now.
    static MenuEntry removeCardEntry(const LibraryStore &store, Navigation &nav, const CardOffload &card);
    // The card's context menu: the copy-related entries only when it has a
    // destination.
    QList<MenuEntry> cardMenu(const CardOffload &card);
    // How the menu's reveal and re-read are carried out (tests replace them).
    std::function<void(const QString &folder)> revealFolder;
    std::function<void(const QUuid &cardID, const QString &root)> rereadMetadata;
    // Whether the card's copy can be taken up ("Reprendre la copie", first
    // in its menu), and the taking up (the workflow center's).
    std::function<bool(const QUuid &cardID)> canTakeUp;
    std::function<void(const QUuid &cardID)> takeUp;

    // "Tâches", or "Tâches ●" while something runs.
    static QString jobsLabel(int runningCount);
    // The colours of a card's icon and count by status.
    static QColor cardIconColor(CardStatus status);
    static QColor cardCountColor(CardStatus status);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // After the rows were laid out again (the view reopens its groups).
    void rebuilt();

private:
    struct Node
    {
        QString key;    // group key, or "card:<id>" / "folder:<raw>" for leaves
        QString title;
        QString icon;
        QColor iconColor;
        QString count;
        QColor countColor;
        QString verdict; // a card's verdict when it is not verified: "À revoir"
        bool semibold = false;
        std::optional<LibraryScope> scope;
        QUuid cardID;
        int parent = -1;
        int row = 0;
        QList<int> children;
    };

    // What a card gives each smart folder, and what the counts were made of.
    struct CardCounts
    {
        QList<Clip> clips; // held, so its place in memory names it alone
        CardStatus status = CardStatus::running;
        std::optional<QDateTime> finished;
        int required = 0;
        QDateTime startOfToday;
        std::array<qsizetype, 6> smart{};
    };

    void schedule();
    QList<Node> build() const;
    // The smart folders' counts of the production, from the cards' kept
    // counts, made again where they no longer hold.
    std::array<qsizetype, 6> smartCounts(const Project &project) const;
    int add(QList<Node> &nodes, Node node, int parent) const;

    LibraryStore &m_store;
    Navigation &m_nav;
    QList<Node> m_nodes;
    QList<int> m_top;
    mutable QHash<QUuid, CardCounts> m_counts; // by card id
    bool m_pending = false;
};

} // namespace ravesk

Q_DECLARE_METATYPE(ravesk::LibraryScope)
