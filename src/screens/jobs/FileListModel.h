#pragma once

#include "engine/OffloadProgress.h"
#include "model/CardOffload.h"
#include "screens/jobs/JobsTables.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

#include <vector>

namespace ravesk {

// The files of a copy under a backup or source-verification job, one row per
// file: live from the engine's newest progress record, or from the card the
// library keeps. Built for cards of tens of thousands of files: a new record
// with the same files changes only the rows whose state changed (and inserts
// or removes the rows a filter takes in or lets go), so a view repaints what
// moved and nothing else. Main thread.
class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // The filter: every file (0), the failures (1), what is not secured yet
    // (2). The two sources read the last two their own way: live, a failure is a file
    // whose copy failed and "not secured" any file neither done nor already
    // copied; from the library, a failure is a file whose status is not
    // secured and "not secured" a file not verified on `requiredCopies`
    // distinct disks (CardOffload::copiesOf).
    enum Filter { all = 0, failures = 1, unsecured = 2 };
    enum Role { LabelRole = Qt::UserRole + 1, ColorRole, CodeRole };

    explicit FileListModel(QObject *parent = nullptr);

    int filter() const { return m_filter; }
    void setFilter(int filter);

    // `stopped`: the copy was cancelled; what it left waiting or under way
    // reads "Non copié", not as if it were still to come.
    void showLive(const OffloadProgress &progress, bool stopped = false);
    void showHistory(const CardOffload &card, int requiredCopies);
    // A copy that has ended (complete, failed or cancelled): the files of
    // its last progress record, each row said by the rule from the card
    // (proven on `requiredCopies` distinct disks, short, or failed); a file
    // the card does not hold (never reached) keeps the engine's state, and
    // is never shown as secured.
    void showEnded(const OffloadProgress &progress, const CardOffload &card, int requiredCopies);
    void clear();

    // Every file of the source, whatever the filter.
    int totalFiles() const { return int(m_names.size()); }
    // "Toutes · 1204".
    QString allLabel() const;

    // The position in the source's file list of a row.
    int position(int row) const { return m_rows.at(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void totalChanged();

private:
    enum class Source { none, live, history };

    void replace(Source source, const QStringList &names, std::vector<uint8_t> codes, std::vector<bool> unsecured);
    bool picks(int position) const;
    std::vector<int> selection() const;
    void resetAll(Source source, const QStringList &names, std::vector<uint8_t> codes, std::vector<bool> unsecured);
    // The figures a row of a file proven on the disks left counts against.
    void setCardCopies(int destinationCopies, int requiredCopies);
    JobsTables::TaskLook look(uint8_t code) const;

    Source m_source = Source::none;
    int m_filter = all;
    QStringList m_names;
    std::vector<uint8_t> m_codes;    // task code of each file
    std::vector<bool> m_unsecured;   // what filter 2 keeps
    QList<int> m_rows;               // positions shown, increasing
    // The card's files last shown from history: the same list again (the
    // store shares it until the card changes) changes no row.
    QList<OffloadedFile> m_historyFiles;
    qsizetype m_historyDestinations = 0;
    QList<DiskIdentity> m_historyDisks;
    int m_historyRequired = 0;
    int m_destinationCopies = 0;
    int m_required = 0;
    bool m_recount = false;
};

} // namespace ravesk
