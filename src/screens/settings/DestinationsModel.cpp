/*
 * Edits the production's destination list and keeps the latest disk reading of each folder path.
 * Edits go through ProjectEdit into the store; when the project is reported changed, changed()
 * goes out and refresh() reads the folders again off the main thread, with probed() emitted when
 * an answer differs from the one kept. Callers name a destination by its index, but an answer that
 * arrives later finds its place by id or by path, since the list may have moved on meanwhile.
 * m_reading and m_readAgain hold a path to one reading at a time.
 */
#include "screens/settings/DestinationsModel.h"

#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Pick.h"
#include "platform/DiskSpace.h"
#include "platform/DiskReading.h"
#include "platform/SystemDisks.h"
#include "screens/settings/ProjectEdit.h"

#include <QFileInfo>

namespace ravesk {

DestinationsModel::DestinationsModel(LibraryStore *store, QObject *parent) : QObject(parent), m_store(store)
{
    ProjectEdit::follow(store, this, [this] {
        // Views redraw first, with the new list and the readings already kept; fresh readings
        // follow through probed().
        Q_EMIT changed();
        refresh();
    });
}

QString DestinationsModel::pickMessage()
{
    return QStringLiteral("Dossier de destination");
}

QList<DestinationConfig> DestinationsModel::destinations() const
{
    return m_store ? m_store->project().destinations : QList<DestinationConfig>();
}

void DestinationsModel::add()
{
    if (!m_store)
        return;
    const std::optional<QString> folder = Pick::folder(pickMessage());
    if (!folder)
        return;
    // Filled inside the edit and used right after it, so edit() has to run its lambda before it
    // returns.
    QUuid added;
    ProjectEdit::edit(*m_store, [&](Project &p) {
        DestinationConfig d;
        d.id = QUuid::createUuid();
        // The root of a volume, such as "/", has no file name: the label is then empty and the row
        // shows its placeholder.
        d.label = QFileInfo(*folder).fileName();
        d.path = *folder;
        // The list's length, not the first unused colour.
        d.colorIndex = int(p.destinations.size());
        d.enabled = true;
        p.destinations.append(d);
        added = d.id;
    });
    learnDisk(added, *folder);
}

void DestinationsModel::learnDisk(const QUuid &id, const QString &folder)
{
    // Read off the main thread: the folder may be on a disk that does not
    // answer. Kept only while the destination still has that folder.
    if (!m_disks)
        m_disks = std::make_shared<SystemDisks>();
    const QPointer<LibraryStore> store = m_store;
    // The id, not an index, finds the destination again, since rows may have been moved or removed
    // during the reading. The path is checked too: if the folder went from A to B meanwhile, the
    // answer for A is dropped and B's own reading fills chosenOn.
    DiskReading::identify(m_disks, {folder}, this, [store, id, folder](const QList<DiskIdentity> &read) {
        // A disk that did not answer leaves the destination as it was.
        if (!store || read.isEmpty() || (!read.first().isKnown() && read.first().device.isEmpty()))
            return;
        ProjectEdit::edit(*store, [&](Project &p) {
            for (DestinationConfig &d : p.destinations)
                if (d.id == id && d.path == folder) {
                    DiskIdentity chosen = read.first();
                    chosen.reading.clear();
                    d.chosenOn = chosen;
                }
        });
    });
}

void DestinationsModel::editAt(int index, const std::function<void(DestinationConfig &)> &change)
{
    if (!m_store)
        return;
    ProjectEdit::edit(*m_store, [&](Project &p) {
        if (index >= 0 && index < p.destinations.size())
            change(p.destinations[index]);
    });
}

void DestinationsModel::changeFolder(int index)
{
    const std::optional<QString> folder = Pick::folder(pickMessage());
    if (!folder)
        return;
    QUuid changed;
    editAt(index, [&](DestinationConfig &d) {
        d.path = *folder;
        // Both records belong to the previous folder. chosenOn stays empty until learnDisk() has
        // an answer, and remains so if the disk gives none.
        d.chosenOn.reset();
        d.lastCopyOn.reset();
        changed = d.id;
    });
    // Still null when there is no store or the index was out of range: no destination changed, so
    // no disk is looked up.
    if (!changed.isNull())
        learnDisk(changed, *folder);
}

void DestinationsModel::move(int index, int delta)
{
    if (!m_store)
        return;
    ProjectEdit::edit(*m_store, [&](Project &p) {
        // Both ends are checked: index 0 with delta -1 gives -1, and the last row with +1 gives
        // the list's size; either leaves the order as it is.
        const int other = index + delta;
        if (index >= 0 && index < p.destinations.size() && other >= 0 && other < p.destinations.size())
            p.destinations.swapItemsAt(index, other);
    });
}

void DestinationsModel::remove(int index)
{
    if (!m_store)
        return;
    ProjectEdit::edit(*m_store, [&](Project &p) {
        if (index >= 0 && index < p.destinations.size())
            p.destinations.removeAt(index);
    });
}

void DestinationsModel::setEnabled(int index, bool enabled)
{
    editAt(index, [&](DestinationConfig &d) { d.enabled = enabled; });
}

void DestinationsModel::setColorIndex(int index, int colorIndex)
{
    editAt(index, [&](DestinationConfig &d) { d.colorIndex = colorIndex; });
}

void DestinationsModel::setLabel(int index, const QString &label)
{
    editAt(index, [&](DestinationConfig &d) { d.label = label; });
}

QStringList DestinationsModel::colorMenuTitles(int colorIndex)
{
    QStringList titles;
    for (int i = 0; i < 6; ++i) {
        const QString title = QStringLiteral("Couleur ") + QString::number(i + 1);
        titles.append(i == colorIndex ? QStringLiteral("● ") + title : title);
    }
    return titles;
}

QString DestinationsModel::freeText(qint64 bytes)
{
    return Fmt::byteCount(bytes) + QStringLiteral(" libres");
}

std::optional<DestinationsModel::Probe> DestinationsModel::probe(const QString &path) const
{
    const auto it = m_probes.constFind(path);
    if (it == m_probes.cend())
        return std::nullopt;
    return it.value();
}

DestinationsModel::Probe DestinationsModel::read(const QString &path)
{
    // Runs on a worker, so it is static and touches no member of the model.
    Probe probe;
    probe.exists = !path.isEmpty() && QFileInfo::exists(path);
    // The room of the folder's own volume: a missing folder has none, rather
    // than the room of whatever parent happens to exist.
    if (probe.exists)
        probe.free = DiskSpace::free(path);
    return probe;
}

void DestinationsModel::refresh()
{
    // Made only when setDisks() gave none. readFolder() uses m_disks without a check, so this has
    // to come before the loop.
    if (!m_disks)
        m_disks = std::make_shared<SystemDisks>();
    for (const DestinationConfig &d : destinations())
        readFolder(d.path);
}

void DestinationsModel::readFolder(const QString &path)
{
    if (m_reading.contains(path)) {
        // A set, so repeated requests merge: three calls during one reading lead to a single
        // further reading. Without it, a change made after the disk was looked at would stay
        // unseen.
        m_readAgain.insert(path);
        return;
    }
    m_reading.insert(path);
    // An empty path still needs a lane, hence "/"; read() then reports it missing without touching
    // a disk.
    DiskReading::run<Probe>(
        this, m_disks->laneOf(path.isEmpty() ? QStringLiteral("/") : path), [path] { return read(path); },
        [this, path](Probe found) {
            // Removed before the repeat below, which would otherwise find the path still marked as
            // being read and start nothing.
            m_reading.remove(path);
            const auto old = m_probes.constFind(path);
            if (!found.answered && old != m_probes.cend()) {
                // What the disk said last stays, marked as not answering now.
                Probe kept = *old;
                // A folder known to exist with 500 GB free keeps both facts after a timeout and
                // only loses answered. When the disk answers again with the same figures, answered
                // alone makes the two differ, so probed() goes out and the row recovers.
                kept.answered = false;
                found = kept;
            }
            const bool differs = old == m_probes.cend() || old->exists != found.exists || old->free != found.free
                || old->answered != found.answered;
            // Compared above, before the insertion: it overwrites the entry old points to and may
            // invalidate the iterator.
            m_probes.insert(path, found);
            if (differs)
                Q_EMIT probed();
            if (m_readAgain.remove(path))
                readFolder(path);
        },
        readTimeoutMs, [] {
            Probe late;
            late.answered = false;
            return late;
        });
}

QString DestinationsModel::roomText(const std::optional<Probe> &probe)
{
    if (!probe)
        return QStringLiteral("…");
    // Tested before exists: a first reading that timed out has exists false by default, which says
    // nothing about the folder.
    if (!probe->answered)
        return DiskReading::notAnswering();
    if (!probe->exists || !probe->free)
        return {};
    return freeText(*probe->free);
}

} // namespace ravesk
