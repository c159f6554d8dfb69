#pragma once

#include "model/DestinationConfig.h"
#include "model/LibraryStore.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ravesk {

class Disks;

// The destinations pane: the production's destination folders, edited in
// place, and what is known of each folder on disk. Whether a folder exists
// and how much room its volume has are read on the folder's disk lane
// (DiskReading), each folder on its own, and kept until the next reading,
// so a slow or sleeping disk never stalls the window nor holds the other
// folders' answers; they are read again whenever the production changes. A
// folder whose disk does not answer in time says so.
class DestinationsModel : public QObject
{
    Q_OBJECT

public:
    struct Probe
    {
        bool exists = false;
        std::optional<qint64> free; // unknown for a missing folder
        // False when the disk did not answer the latest reading in time;
        // what it said before, if anything, is kept.
        bool answered = true;
    };
    // How long a folder's disk may take to answer.
    static constexpr int readTimeoutMs = 2000;

    explicit DestinationsModel(LibraryStore *store, QObject *parent = nullptr);

    static QString pickMessage(); // "Dossier de destination"

    QList<DestinationConfig> destinations() const;

    // Asks for a folder; a new destination named after it, enabled, whose
    // colour is the list's length, goes last. Cancelling changes nothing.
    void add();
    // "Changer…": the folder changes, the name, colour and state stay.
    void changeFolder(int index);
    // Swap with the neighbour above (-1) or below (+1).
    void move(int index, int delta);
    void remove(int index);
    void setEnabled(int index, bool enabled);
    void setColorIndex(int index, int colorIndex);
    void setLabel(int index, const QString &label);

    // The colour menu's six items: "Couleur 1" … "Couleur 6", the one equal
    // to the stored index (not taken modulo six) marked "● Couleur n".
    static QStringList colorMenuTitles(int colorIndex);
    // "1,2 To libres".
    static QString freeText(qint64 bytes);
    // What the row says of the room: "1,2 To libres", "…" before the first
    // answer, "ne répond pas" for a disk that did not answer; empty for a
    // folder that is missing.
    static QString roomText(const std::optional<Probe> &probe);
    // What a reading found; none before the first reading of that path.
    std::optional<Probe> probe(const QString &path) const;
    // Reads every destination's folder again (off the main thread).
    void refresh();
    // Which disk holds a folder: the station's unless a test gives another.
    void setDisks(std::shared_ptr<const Disks> disks) { m_disks = std::move(disks); }
    // Synchronous reading, as the worker does it.
    static Probe read(const QString &path);

Q_SIGNALS:
    void changed();
    void probed();

private:
    // Keeps the disk `folder` lies on as the one destination `id` was picked on.
    void learnDisk(const QUuid &id, const QString &folder);
    // Edits destinations[index] when that index still lies in the list.
    void editAt(int index, const std::function<void(DestinationConfig &)> &change);

    QPointer<LibraryStore> m_store;
    // Reads one folder again, unless a reading of it is under way (it is
    // then read again once that one is in).
    void readFolder(const QString &path);

    QHash<QString, Probe> m_probes;
    std::shared_ptr<const Disks> m_disks;
    QSet<QString> m_reading;
    QSet<QString> m_readAgain;
};

} // namespace ravesk
