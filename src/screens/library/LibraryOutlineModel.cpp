/*
 * Builds the sidebar's tree from the store's project and serves it to the view. build() lays the
 * rows out in one flat list, parents before children, and an index carries its node's position in
 * that list as internalId, so index(), parent() and data() are plain look-ups. Store signals go
 * through schedule() to a single refresh(), which updates the rows in place when the tree has the
 * same shape and resets the model otherwise. Choices and menu entries act on the navigation, the
 * store or the hooks set by the view.
 */
#include "screens/library/LibraryOutlineModel.h"

#include "ui/VN.h"
#include "model/Fmt.h"
#include "screens/library/ClipGroup.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/SmartFolder.h"
#include "model/SmartFolderRule.h"
#include "platform/Clock.h"
#include "workflow/CardReview.h"

#include <QTimer>

#include <utility>

#include <algorithm>

namespace ravesk {

namespace {

// The one spelling of identifiers in row keys. Keys are compared as text, so the same row must
// give the same key at every build.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

struct FolderLook
{
    QString icon;
    QColor color;
};

// A value outside the cases gets an empty icon name and an invalid colour.
FolderLook folderLook(SmartFolder folder)
{
    switch (folder) {
    case SmartFolder::verifiedToday: return {QStringLiteral("checkmark.seal"), VN::lime};
    case SmartFolder::underCopies: return {QStringLiteral("exclamationmark.triangle"), VN::amber};
    case SmartFolder::circled: return {QStringLiteral("circle"), VN::lime};
    case SmartFolder::rejected: return {QStringLiteral("xmark.circle"), VN::coral};
    case SmartFolder::topRated: return {QStringLiteral("star"), VN::amber};
    case SmartFolder::noPreview: return {QStringLiteral("eye.slash"), VN::text3};
    }
    return {};
}

} // namespace

// The first refresh is direct, not scheduled, so a view attached right after construction finds
// its rows.
LibraryOutlineModel::LibraryOutlineModel(LibraryStore &store, Navigation &nav, QObject *parent)
    : QAbstractItemModel(parent)
    , m_store(store)
    , m_nav(nav)
{
    connect(&store, &LibraryStore::libraryChanged, this, &LibraryOutlineModel::schedule);
    connect(&store, &LibraryStore::projectChanged, this, &LibraryOutlineModel::schedule);
    connect(&store, &LibraryStore::cardChanged, this, &LibraryOutlineModel::schedule);
    connect(&store, &LibraryStore::clipsChanged, this, &LibraryOutlineModel::schedule);
    refresh();
}

// The dot says that something runs; the number itself is not shown.
QString LibraryOutlineModel::jobsLabel(int runningCount)
{
    return runningCount > 0 ? QStringLiteral("Tâches ●") : QStringLiteral("Tâches");
}

// Running, incomplete and interrupted share amber: none of them has ended well or failed outright.
QColor LibraryOutlineModel::cardIconColor(CardStatus status)
{
    switch (status) {
    case CardStatus::verified: return VN::lime;
    case CardStatus::failed: return VN::coral;
    case CardStatus::cancelled: return VN::grey;
    case CardStatus::running:
    case CardStatus::incomplete:
    case CardStatus::interrupted: return VN::amber;
    }
    return VN::amber;
}

// Only a verified card's count goes back to the quiet text colour; any other repeats its icon's
// colour to draw the eye.
QColor LibraryOutlineModel::cardCountColor(CardStatus status)
{
    return status == CardStatus::verified ? VN::text3 : cardIconColor(status);
}

// Gathers a burst of store signals into one refresh at the next turn of the event loop. m_pending
// is cleared before refresh() so that a change signalled during it is scheduled again and not
// lost. The timer has this model as its context and does not fire once the model is destroyed.
void LibraryOutlineModel::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        refresh();
    });
}

// Appends a node and ties it to its parent, which must already be in the list. The row is the
// number of children the parent had before: a third child gets row 2. Nodes with parent -1 get no
// row here, so build() numbers the second top row itself. The returned position serves as parent
// for the node's own children.
int LibraryOutlineModel::add(QList<Node> &nodes, Node node, int parent) const
{
    node.parent = parent;
    const int i = int(nodes.size());
    if (parent >= 0) {
        node.row = int(nodes[parent].children.size());
        nodes[parent].children.append(i);
    }
    nodes.append(std::move(node));
    return i;
}

// Makes the whole tree afresh from one reading of the project and leaves m_nodes alone, so that
// refresh() can compare old and new. Levels are day, camera and card under the library, then the
// smart folders under their heading.
QList<LibraryOutlineModel::Node> LibraryOutlineModel::build() const
{
    const Project project = m_store.project();
    QList<Node> nodes;

    Node root;
    root.key = QStringLiteral("root");
    root.title = QStringLiteral("Bibliothèque");
    root.icon = QStringLiteral("books.vertical");
    root.iconColor = VN::sky;
    root.countColor = VN::text3;
    root.semibold = true;
    root.scope = LibraryScope::all();
    qsizetype total = 0;
    for (const ShootDay &d : project.days)
        for (const CardOffload &c : d.cards)
            total += c.clips.size();
    root.count = QString::number(total);
    const int rootIndex = add(nodes, root, -1);

    // Walks the days backwards, so the last of the project is the first row.
    for (auto day = project.days.crbegin(); day != project.days.crend(); ++day) {
        Node dn;
        dn.key = uuidText(day->id);
        dn.title = LibraryStore::dayTitle(*day);
        dn.icon = QStringLiteral("calendar");
        dn.iconColor = VN::sky;
        dn.countColor = VN::text3;
        dn.scope = LibraryScope::day(day->id);
        qsizetype dayCount = 0;
        QStringList cameras;
        for (const CardOffload &c : day->cards) {
            dayCount += c.clips.size();
            if (!cameras.contains(c.camera))
                cameras.append(c.camera);
        }
        dn.count = QString::number(dayCount);
        const int dayIndex = add(nodes, dn, rootIndex);
        // Plain code-point order: "A" and "a" are two cameras, "A" first.
        std::sort(cameras.begin(), cameras.end());
        for (const QString &camera : std::as_const(cameras)) {
            Node cn;
            // The day is part of the key because the same camera comes back on other days, and
            // each of those rows opens and closes by itself.
            cn.key = dn.key + camera;
            cn.title = QStringLiteral("Caméra ") + camera;
            cn.icon = QStringLiteral("video");
            cn.iconColor = VN::cameraColor(camera);
            cn.countColor = VN::text3;
            cn.scope = LibraryScope::camera(day->id, camera);
            qsizetype cameraCount = 0;
            for (const CardOffload &c : day->cards)
                if (c.camera == camera)
                    cameraCount += c.clips.size();
            cn.count = QString::number(cameraCount);
            const int cameraIndex = add(nodes, cn, dayIndex);
            // Two offloads of one reel (a card offloaded again) are told
            // apart by the time each began, then by their order.
            QHash<QString, int> sameName;
            // Names are counted in full before any card row is made; otherwise the first of two
            // would not know that it has a twin.
            for (const CardOffload &c : day->cards)
                if (c.camera == camera)
                    ++sameName[c.roll.isEmpty() ? c.volumeName : c.roll];
            QHash<QString, int> seen;
            for (const CardOffload &c : day->cards) {
                if (c.camera != camera)
                    continue;
                Node card;
                card.key = QStringLiteral("card:") + uuidText(c.id);
                card.title = c.roll.isEmpty() ? c.volumeName : c.roll;
                // With two cards named A001, the first becomes "A001 · " and its time, the second
                // the same with its own time and " (2)". The number is there even when the times
                // differ. A name found once stays bare. seen is keyed by the bare name, so it is
                // read before the title grows.
                if (sameName.value(card.title) > 1) {
                    const int nth = ++seen[card.title];
                    card.title += QStringLiteral(" · ") + Fmt::time(c.started);
                    if (nth > 1)
                        card.title += QStringLiteral(" (") + QString::number(nth) + QLatin1Char(')');
                }
                // A card whose copy ended verified is still not safe until
                // every file lies on enough distinct disks.
                const bool short_ = c.status == CardStatus::verified && !c.readyToFormat(project.requiredCopies);
                // A running card has no verdict yet. Any other card that is not verified gives its
                // status word, and a verified one speaks only when its copies fall short. With two
                // copies required, a card that ended verified but is not ready to format says
                // "Copies insuffisantes".
                if (c.status != CardStatus::verified && c.status != CardStatus::running)
                    card.verdict = ClipGroup::statusWord(c.status);
                else if (short_)
                    card.verdict = QStringLiteral("Copies insuffisantes");
                card.icon = QStringLiteral("sdcard");
                // Amber takes the place of the verified colours here and for the count, so such a
                // card does not look finished.
                card.iconColor = short_ ? VN::amber : cardIconColor(c.status);
                card.count = QString::number(c.clips.size());
                card.countColor = short_ ? VN::amber : cardCountColor(c.status);
                card.scope = LibraryScope::card(c.id);
                card.cardID = c.id;
                add(nodes, card, cameraIndex);
            }
        }
    }

    Node smart;
    smart.key = QStringLiteral("smart");
    smart.title = QStringLiteral("Dossiers intelligents");
    smart.icon = QStringLiteral("folder.badge.gearshape");
    smart.iconColor = VN::text3;
    smart.countColor = VN::text3;
    smart.semibold = true;
    const int smartIndex = add(nodes, smart, -1);
    // The second top row. It must match this node's place in m_top, since indexOf(), indexOfKey()
    // and parent() build indexes from the stored row while index() goes by m_top.
    nodes[smartIndex].row = 1;
    const std::array<qsizetype, 6> counts = smartCounts(project);
    const QList<SmartFolder> folders = allSmartFolders();
    // counts follows the order of allSmartFolders(), so position k means the same folder in both.
    // The arrays have six places: a seventh folder needs them widened here and in smartCounts().
    for (int k = 0; k < folders.size(); ++k) {
        const SmartFolder folder = folders.at(k);
        Node f;
        f.key = QStringLiteral("folder:") + rawValue(folder);
        f.title = title(folder);
        const FolderLook look = folderLook(folder);
        f.icon = look.icon;
        f.iconColor = look.color;
        const qsizetype n = counts[size_t(k)];
        f.count = QString::number(n);
        // Under-copied clips are the one count that warns, and only when there are some.
        f.countColor = folder == SmartFolder::underCopies && n != 0 ? VN::amber : VN::text3;
        f.scope = LibraryScope::smart(folder);
        add(nodes, f, smartIndex);
    }
    return nodes;
}

// Counts the clips each smart folder keeps, card by card, and remembers the result in m_counts so
// that a change to one card does not test every clip of the production again.
std::array<qsizetype, 6> LibraryOutlineModel::smartCounts(const Project &project) const
{
    // The card each clip is judged with: the first of the production with
    // its card's identifier, as the store's own rule finds it.
    QHash<QUuid, const CardOffload *> first;
    for (const ShootDay &d : project.days)
        for (const CardOffload &c : d.cards)
            if (!first.contains(c.id))
                first.insert(c.id, &c);
    // Midnight in local time, through clock(). It is kept with each card's counts, so those made
    // yesterday no longer hold today.
    const QDateTime startOfToday = clock().now().toLocalTime().date().startOfDay();
    const QList<SmartFolder> folders = allSmartFolders();

    std::array<qsizetype, 6> total{};
    QHash<QUuid, CardCounts> kept;
    for (const ShootDay &d : project.days)
        for (const CardOffload &holder : d.cards) {
            // Never null: the loop above has entered every card's identifier. The pointers lead
            // into project and are good only during this call.
            const CardOffload *card = first.value(holder.id);
            CardCounts counts = m_counts.value(holder.id);
            // Comparing the clips costs one pointer test. The remembered list shares its buffer
            // with the card's, and as long as it is held, a change to the card's clips has to
            // detach to another buffer; same address and same size therefore mean the same clips.
            // The remaining tests cover what else the counts were made from, and a folder rule
            // that reads anything more must have it compared here too.
            const bool holds = counts.clips.constData() == holder.clips.constData()
                               && counts.clips.size() == holder.clips.size() && counts.status == card->status
                               && counts.finished == card->finished && counts.required == project.requiredCopies
                               && counts.startOfToday == startOfToday;
            if (!holds) {
                counts.clips = holder.clips;
                counts.status = card->status;
                counts.finished = card->finished;
                counts.required = project.requiredCopies;
                counts.startOfToday = startOfToday;
                // A stale entry carries its old totals, so they are zeroed before counting. One
                // clip may be kept by several folders and then counts in each.
                counts.smart.fill(0);
                for (const Clip &clip : holder.clips)
                    for (int k = 0; k < folders.size(); ++k)
                        if (smartFolderKeeps(folders.at(k), project, card, clip, startOfToday))
                            ++counts.smart[size_t(k)];
            }
            for (size_t k = 0; k < total.size(); ++k)
                total[k] += counts.smart[k];
            kept.insert(holder.id, std::move(counts));
        }
    // Only the production's cards stay: a removed card's clips go with it.
    m_counts = std::move(kept);
    return total;
}

// Chooses between updating rows and resetting the model. A reset closes the groups and drops the
// current row in the view, so it is kept for trees whose rows have really come, gone or moved.
void LibraryOutlineModel::refresh()
{
    QList<Node> next = build();
    // Writes each node as its key and its parent's position, such as "root@-1". Two equal lists
    // mean the same rows in the same places, so positions held in existing indexes still lead to
    // the same nodes.
    auto shape = [](const QList<Node> &nodes) {
        QStringList out;
        for (const Node &n : nodes)
            out.append(n.key + QLatin1Char('@') + QString::number(n.parent));
        return out;
    };
    if (!m_nodes.isEmpty() && shape(next) == shape(m_nodes)) {
        // The new nodes go in before any dataChanged, because a view answers that signal by
        // reading data() again.
        const QList<Node> before = std::exchange(m_nodes, std::move(next));
        for (int i = 0; i < m_nodes.size(); ++i) {
            const Node &a = before.at(i);
            const Node &b = m_nodes.at(i);
            if (a.title == b.title && a.count == b.count && a.iconColor == b.iconColor && a.countColor == b.countColor
                && a.icon == b.icon)
                continue;
            const QModelIndex changed = createIndex(b.row, 0, quintptr(i));
            Q_EMIT dataChanged(changed, changed);
        }
        return;
    }
    // The first fill takes this path too. m_top is rebuilt between begin and end, as the view may
    // ask for rows as soon as the reset ends, and rebuilt comes last so that its listeners find
    // valid indexes.
    beginResetModel();
    m_nodes = std::move(next);
    m_top.clear();
    for (int i = 0; i < m_nodes.size(); ++i)
        if (m_nodes.at(i).parent < 0)
            m_top.append(i);
    endResetModel();
    Q_EMIT rebuilt();
}

// Invalid when no row has the scope, for instance after its card has left. The smart folders'
// heading has no scope and never matches.
QModelIndex LibraryOutlineModel::indexOf(const LibraryScope &scope) const
{
    for (int i = 0; i < m_nodes.size(); ++i)
        if (m_nodes.at(i).scope && *m_nodes.at(i).scope == scope)
            return createIndex(m_nodes.at(i).row, 0, quintptr(i));
    return {};
}

// Looks at the stored keys, so card and folder rows can be found here although KeyRole gives
// nothing for them.
QModelIndex LibraryOutlineModel::indexOfKey(const QString &key) const
{
    for (int i = 0; i < m_nodes.size(); ++i)
        if (m_nodes.at(i).key == key)
            return createIndex(m_nodes.at(i).row, 0, quintptr(i));
    return {};
}

// An index from another model is refused: its internalId would mean nothing in m_nodes.
std::optional<LibraryScope> LibraryOutlineModel::scopeAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return std::nullopt;
    return m_nodes.at(int(index.internalId())).scope;
}

// The clip selection is emptied even when the scope was already this one. A row without a scope
// leaves both untouched.
void LibraryOutlineModel::choose(const QModelIndex &index)
{
    const std::optional<LibraryScope> scope = scopeAt(index);
    if (!scope)
        return;
    m_nav.setScope(*scope);
    m_nav.setSelectedClipIDs({});
}

// Leaves the card's scope before the card goes, so the browser is not left showing a card that no
// longer exists.
void LibraryOutlineModel::removeCard(const QUuid &cardID)
{
    if (m_nav.scope() == LibraryScope::card(cardID))
        m_nav.setScope(LibraryScope::all());
    m_store.removeCard(cardID);
}

QString LibraryOutlineModel::removeCardText()
{
    return QStringLiteral("Retirer de la bibliothèque (les fichiers restent)…");
}

QString LibraryOutlineModel::replaceCardText(const QString &roll)
{
    return QStringLiteral("Remplacer par « ") + roll + QStringLiteral(" », prête à formater (les fichiers restent)…");
}

// The action runs after this call has returned, so it holds the card's identifier by value and not
// the reference. The navigation is held by pointer and must outlive the menu. Nothing is removed
// here: the click only sets the request.
MenuEntry LibraryOutlineModel::removeCardEntry(const LibraryStore &store, Navigation &nav, const CardOffload &card)
{
    // Asked first, in the deletion sheet: the card's clips leave the
    // counts, the reports and the exports with it.
    const std::optional<CardOffload> by = CardReview::replacementOf(store, card.id);
    Navigation *to = &nav;
    const QUuid id = card.id;
    return MenuEntry::action(by ? replaceCardText(by->roll.isEmpty() ? by->volumeName : by->roll) : removeCardText(),
                             [to, id] { to->setDeleteRequest(id); });
}

// Each hook is tested again at the click, since the menu keeps the model and not a copy of the
// function.
QList<MenuEntry> LibraryOutlineModel::cardMenu(const CardOffload &card)
{
    QList<MenuEntry> menu;
    const QUuid id = card.id;
    // A card not ready to format whose copy can go on: first.
    if (canTakeUp && takeUp && canTakeUp(id)) {
        menu.append(MenuEntry::action(QStringLiteral("Reprendre la copie"), [this, id] {
            if (takeUp)
                takeUp(id);
        }));
        menu.append(MenuEntry::separator());
    }
    // Both entries work on the first destination, so a card without one does not offer them.
    if (!card.destinationPaths.isEmpty()) {
        const QString root = card.destinationPaths.first();
        menu.append(MenuEntry::action(QStringLiteral("Afficher la copie 1 dans le gestionnaire de fichiers"),
                                      [this, root] {
                                          if (revealFolder)
                                              revealFolder(root);
                                      }));
        menu.append(MenuEntry::action(QStringLiteral("Relire les métadonnées et vignettes"), [this, id, root] {
            if (rereadMetadata)
                rereadMetadata(id, root);
        }));
    }
    Navigation *nav = &m_nav;
    menu.append(MenuEntry::action(QStringLiteral("Rapport de la journée…"), [nav] { nav->setReportShown(true); }));
    menu.append(MenuEntry::separator());
    menu.append(removeCardEntry(m_store, m_nav, card));
    return menu;
}

// Columns other than 0 and rows past the end give an invalid index. A top row is found through
// m_top, any other through its parent's list of children.
QModelIndex LibraryOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid()) {
        if (row >= m_top.size())
            return {};
        return createIndex(row, 0, quintptr(m_top.at(row)));
    }
    const Node &p = m_nodes.at(int(parent.internalId()));
    if (row >= p.children.size())
        return {};
    return createIndex(row, 0, quintptr(p.children.at(row)));
}

// The row given is the parent's own place among its siblings, not the child's.
QModelIndex LibraryOutlineModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const int p = m_nodes.at(int(child.internalId())).parent;
    if (p < 0)
        return {};
    return createIndex(m_nodes.at(p).row, 0, quintptr(p));
}

// Only column 0 has children, as Qt's tree models are expected to answer.
int LibraryOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_top.size());
    if (parent.column() != 0)
        return 0;
    return int(m_nodes.at(int(parent.internalId())).children.size());
}

int LibraryOutlineModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// The roles feed the delegate, the view's record of open groups and the card menu. Rows without a
// scope or card give an invalid value, which callers test with isValid().
QVariant LibraryOutlineModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Node &n = m_nodes.at(int(index.internalId()));
    switch (role) {
    case Qt::DisplayRole: return n.title;
    case Qt::AccessibleTextRole: {
        // Puts in words what the row paints: a card may read "A001 42 · Copies insuffisantes".
        QString text = n.count.isEmpty() ? n.title : n.title + QLatin1Char(' ') + n.count;
        if (!n.verdict.isEmpty())
            text += QStringLiteral(" · ") + n.verdict;
        return text;
    }
    case Qt::ToolTipRole: return n.verdict.isEmpty() ? QVariant() : QVariant(n.verdict);
    case VerdictRole: return n.verdict;
    // Cards and smart folders have no children to open, so they give no key; the view records the
    // keys of days, cameras and the two top rows.
    case KeyRole: return n.key.startsWith(QLatin1String("card:")) || n.key.startsWith(QLatin1String("folder:")) ? QString() : n.key;
    case IconRole: return n.icon;
    case IconColorRole: return n.iconColor;
    case CountRole: return n.count;
    case CountColorRole: return n.countColor;
    case SemiboldRole: return n.semibold;
    case ScopeRole: return n.scope ? QVariant::fromValue(*n.scope) : QVariant();
    case CardRole: return n.cardID.isNull() ? QVariant() : QVariant(n.cardID);
    default: return {};
    }
}

// A row without a scope can be opened and closed but not selected.
Qt::ItemFlags LibraryOutlineModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Node &n = m_nodes.at(int(index.internalId()));
    return n.scope ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

} // namespace ravesk
