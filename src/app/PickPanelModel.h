#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ravesk {

// The file and folder picker's state: the folder shown, its entries, the
// places beside it, and the check of a choice. Every question to a disk
// (a listing, whether a path exists, the room left, a folder made) is asked
// on that disk's lane (DiskReading) with a bound: a disk that does not
// answer shows "…" while it is waited for and "ne répond pas" after, and
// never holds the window. A folder that does not answer can still be chosen
// by its path: whoever asked for it checks it on its own lane afterwards.
//
// The table lists the folder shown: "Nom", "Taille", "Type", "Modifié le",
// in the file browser's order (folders first, French natural order).
class PickPanelModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum class Mode {
        folder, // one folder; only folders are listed
        files,  // several files of the given extensions
        save,   // one file to write, of the given extension
    };
    enum class Listing { reading, answered, notAnswering, missing };

    struct Entry
    {
        QString name;
        bool folder = false;
        qint64 size = 0;
        QDateTime modified;
    };
    struct Place
    {
        QString name;
        QString path;
        // Before the first answer: unknown, and `answered` true.
        std::optional<qint64> free;
        bool read = false;
        bool answered = true;
    };

    // How long a disk may take to answer before it is said not to.
    static constexpr int readTimeoutMs = 1500;

    PickPanelModel(Mode mode, const QStringList &extensions, QObject *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setReadTimeoutMs(int ms) { m_timeoutMs = ms; }

    // The folder shown, and its entries once read.
    QString folder() const { return m_folder; }
    Listing listing() const { return m_listing; }
    const QList<Entry> &entries() const { return m_entries; }
    QString pathOf(int row) const;
    // `name` in `folder` ("/" + "x" gives "/x").
    static QString joined(const QString &folder, const QString &name);
    // Shows `path` (cleaned, made absolute): its entries are read on its lane.
    void open(const QString &path);
    void openParent();
    // Reads the folder shown again.
    void reload();
    // What the list says in place of entries: "…" while read, "ne répond
    // pas", "Dossier introuvable", "Dossier vide"; empty when it lists some.
    QString listingText() const;

    // The places: the home folder, then each volume the desktop shows, with
    // the room left on each read on its own lane.
    const QList<Place> &places() const { return m_places; }
    static QString placeText(const Place &place); // "Navette — 1,2 To libres", "Navette — …"
    void refreshPlaces();

    // Whether the disk under a choice said it can be taken, on its lane.
    enum class Verdict {
        fine,         // a folder (folder mode), or a file that may be written (save)
        notAnswering, // taken as it is: the caller checks it on its own lane
        missing,      // no such folder (folder), or no folder to write into (save)
        notAFolder,   // a file where a folder is asked for
        exists,       // save: a file of that name is there
        parentMissing // folder: nor its parent
    };
    // Asks about `path` on its lane; `done` on the main thread, once.
    void check(const QString &path, std::function<void(Verdict)> done);
    // Makes the folder `path` on its lane; `done(true)` once made.
    void makeFolder(const QString &path, std::function<void(bool made, bool answered)> done);

    // The file name of a save, with the format's extension added when
    // missing ("Rapport" → "Rapport.pdf").
    QString withExtension(const QString &name) const;
    // The filter line under the list ("Fichier CDL (*.cdl *.ccc)").
    QString filterText() const;

    // The table.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // What reading a folder finds, as the lane's worker reads it: the
    // folders below it that other file systems are mounted on are listed as
    // folders without being asked anything (one may not answer); hidden
    // entries are left out, and files outside `extensions` too (none: all).
    struct Read
    {
        Listing listing = Listing::answered;
        QList<Entry> entries;
    };
    static Read read(const QString &folder, Mode mode, const QStringList &extensions);

Q_SIGNALS:
    void folderChanged();
    void listingChanged();
    void placesChanged();

private:
    Mode m_mode;
    QStringList m_extensions; // lower case, no dot
    int m_timeoutMs = readTimeoutMs;
    QString m_folder;
    Listing m_listing = Listing::reading;
    QList<Entry> m_entries;
    quint64 m_generation = 0;
    QList<Place> m_places;
};

} // namespace ravesk
