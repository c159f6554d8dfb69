/*
 * Turns a progress record or a library card into one code and one "not secured" flag per file, and
 * shows the files the filter picks as rows. The show methods build both arrays and hand them to
 * replace, which resets the model when the source, the names or the copy figures differ, and
 * otherwise removes, inserts and updates only the rows concerned. A row holds a position in the
 * file list, and the positions must stay increasing for that update to work. Card figures are set
 * before replace runs, because it reads the flag they raise.
 */
#include "screens/jobs/FileListModel.h"

#include "screens/jobs/JobsTables.h"

#include <QColor>
#include <QHash>

#include <algorithm>

namespace ravesk {

namespace {

constexpr uint8_t doneCode = rawValue(TaskCode::done);
constexpr uint8_t failedCode = rawValue(TaskCode::failed);
constexpr uint8_t skippedCode = rawValue(TaskCode::skipped);

// A file of the card by the card's rule: secured when proven on
// `requiredCopies` distinct disks, short when on fewer; a failure that is
// only a lost disk's says what the disks left prove.
uint8_t cardCode(const OffloadedFile &f, int copies, int requiredCopies)
{
    // With 2 copies required, a secured file found on one distinct disk is short, not done.
    if (isSecured(f.status))
        return copies >= requiredCopies ? doneCode : JobsTables::shortCode;
    // The count travels inside the code: 2 disks left give provenLeftCode + 2, which cardUnsecured
    // and look read back. The cap bounds the range of codes used.
    if (copies >= 1 && f.failedWithLostDisk())
        return uint8_t(JobsTables::provenLeftCode + std::min(copies, JobsTables::maxProvenLeft));
    return failedCode;
}

// What the "not secured" filter keeps of a card's file: neither secured nor
// proven on enough disks left after one was lost.
bool cardUnsecured(uint8_t code, int requiredCopies)
{
    // The code is turned back into a count: provenLeftCode + 1 is unsecured when 2 copies are
    // required, but not when 1 is.
    if (code >= JobsTables::provenLeftCode)
        return code - JobsTables::provenLeftCode < requiredCopies;
    return code != doneCode;
}

} // namespace

FileListModel::FileListModel(QObject *parent) : QAbstractListModel(parent) {}

QString FileListModel::allLabel() const
{
    return QStringLiteral("Toutes · ") + QString::number(m_names.size());
}

bool FileListModel::picks(int position) const
{
    switch (m_filter) {
    case failures:
        return m_codes[size_t(position)] == failedCode;
    case unsecured:
        return m_unsecured[size_t(position)];
    default:
        return true;
    }
}

// Walking the positions upwards gives m_rows the increasing order that replace relies on.
std::vector<int> FileListModel::selection() const
{
    std::vector<int> out;
    out.reserve(m_names.size());
    for (int i = 0; i < m_names.size(); ++i)
        if (picks(i))
            out.push_back(i);
    return out;
}

void FileListModel::setFilter(int filter)
{
    // A value outside the enum falls back to every file: setFilter(7) acts as setFilter(all).
    if (filter < all || filter > unsecured)
        filter = all;
    if (filter == m_filter)
        return;
    beginResetModel();
    m_filter = filter;
    const std::vector<int> rows = selection();
    m_rows = QList<int>(rows.begin(), rows.end());
    endResetModel();
}

void FileListModel::showLive(const OffloadProgress &p, bool stopped)
{
    const int n = int(p.fileNames.size());
    std::vector<uint8_t> codes(static_cast<size_t>(n));
    std::vector<bool> unsecured(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        uint8_t c = JobsTables::taskCodeAt(p.fileStates, i);
        // Done, skipped and failed are final and survive a stop; any other state becomes "not
        // copied", which still counts as unsecured below.
        if (stopped && c != doneCode && c != skippedCode && c != failedCode)
            c = JobsTables::notCopiedCode;
        codes[size_t(i)] = c;
        unsecured[size_t(i)] = c != doneCode && c != skippedCode;
    }
    replace(Source::live, p.fileNames, std::move(codes), std::move(unsecured));
}

void FileListModel::showHistory(const CardOffload &card, int requiredCopies)
{
    // isSharedWith compares the storage of the lists, not their contents, so an unchanged card is
    // recognised without a pass over its files. The destinations, disks and required count are
    // compared too, because the same files can earn other codes when those change.
    if (m_source == Source::history && card.files.isSharedWith(m_historyFiles)
        && card.destinationPaths.size() == m_historyDestinations && card.destinationDisks == m_historyDisks
        && requiredCopies == m_historyRequired)
        return;
    // Holding a share of the list keeps its storage alive, so a later match cannot come from a new
    // list that reuses the same memory.
    m_historyFiles = card.files;
    m_historyDestinations = card.destinationPaths.size();
    m_historyDisks = card.destinationDisks;
    m_historyRequired = requiredCopies;
    const CardOffload::Copies copies(card);
    setCardCopies(card.destinationCopies(), requiredCopies);
    const int n = int(card.files.size());
    QStringList names;
    names.reserve(n);
    std::vector<uint8_t> codes(static_cast<size_t>(n));
    std::vector<bool> unsecured(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const OffloadedFile &f = card.files.at(i);
        names.append(f.relativePath);
        // Secured means proven on enough distinct disks, not in enough folders.
        codes[size_t(i)] = cardCode(f, copies.of(f), requiredCopies);
        unsecured[size_t(i)] = cardUnsecured(codes[size_t(i)], requiredCopies);
    }
    replace(Source::history, names, std::move(codes), std::move(unsecured));
}

void FileListModel::showEnded(const OffloadProgress &p, const CardOffload &card, int requiredCopies)
{
    // A whole copy's last report no longer lists its files: the card holds
    // each of them.
    if (p.fileNames.isEmpty() && !card.files.isEmpty()) {
        showHistory(card, requiredCopies);
        return;
    }
    // The pointers lead into card.files and serve only during this call. If a path occurs twice,
    // the last entry wins.
    QHash<QString, const OffloadedFile *> held;
    for (const OffloadedFile &f : card.files)
        held.insert(f.relativePath, &f);
    const CardOffload::Copies copies(card);
    setCardCopies(card.destinationCopies(), requiredCopies);
    const int n = int(p.fileNames.size());
    std::vector<uint8_t> codes(static_cast<size_t>(n));
    std::vector<bool> unsecured(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const OffloadedFile *f = held.value(p.fileNames.at(i));
        // The engine's state is only the fallback: a file the card holds takes its code from the
        // card. Without a card entry, done or skipped drops to short, while a waiting or failed
        // file keeps its state.
        uint8_t c = JobsTables::taskCodeAt(p.fileStates, i);
        if (f)
            c = cardCode(*f, copies.of(*f), requiredCopies);
        else if (c == doneCode || c == skippedCode)
            c = JobsTables::shortCode;
        codes[size_t(i)] = c;
        unsecured[size_t(i)] = cardUnsecured(c, requiredCopies);
    }
    // Passing the live source lets a list last shown by showLive keep its rows when the names
    // match, unless the copy figures changed.
    replace(Source::live, p.fileNames, std::move(codes), std::move(unsecured));
}

// These figures feed the labels through look, so comparing codes would miss a change in them: a
// file at provenLeftCode + 1 keeps that code when the required count goes from 2 to 3. The flag
// stays raised until resetAll lowers it.
void FileListModel::setCardCopies(int destinationCopies, int requiredCopies)
{
    if (destinationCopies == m_destinationCopies && requiredCopies == m_required)
        return;
    m_destinationCopies = destinationCopies;
    m_required = requiredCopies;
    // Rows that count copies read other figures now: the next list is shown anew.
    m_recount = true;
}

JobsTables::TaskLook FileListModel::look(uint8_t code) const
{
    return code >= JobsTables::provenLeftCode ? JobsTables::provenLeft(code, m_destinationCopies, m_required)
                                              : JobsTables::task(code);
}

void FileListModel::clear()
{
    resetAll(Source::none, {}, {}, {});
}

void FileListModel::resetAll(Source source, const QStringList &names, std::vector<uint8_t> codes,
                             std::vector<bool> unsecured)
{
    if (source != Source::history)
        m_historyFiles.clear();
    // The sizes are compared before m_names is overwritten, and the signal waits until after
    // endResetModel, so a listener reads the finished list.
    const bool totalMoves = names.size() != m_names.size();
    beginResetModel();
    m_recount = false;
    m_source = source;
    m_names = names;
    m_codes = std::move(codes);
    m_unsecured = std::move(unsecured);
    const std::vector<int> rows = selection();
    m_rows = QList<int>(rows.begin(), rows.end());
    endResetModel();
    if (totalMoves)
        Q_EMIT totalChanged();
}

void FileListModel::replace(Source source, const QStringList &names, std::vector<uint8_t> codes,
                            std::vector<bool> unsecured)
{
    // Another list of files is another list: start over. The same files
    // (the engine hands the same shared list in every record) keep their rows.
    if (source != m_source || names != m_names || m_recount) {
        resetAll(source, names, std::move(codes), std::move(unsecured));
        return;
    }
    // From here the names are identical, so a position means the same file in the old and new
    // arrays.
    const int n = int(names.size());
    std::vector<bool> changed(static_cast<size_t>(n));
    bool any = false;
    for (int i = 0; i < n; ++i) {
        changed[size_t(i)] = codes[size_t(i)] != m_codes[size_t(i)] || unsecured[size_t(i)] != m_unsecured[size_t(i)];
        any = any || changed[size_t(i)];
    }
    if (!any)
        return;

    // The old rows are noted before the new arrays go in, because picks reads the members.
    // Example: with positions 0, 2, 5 shown and 2, 3, 5 now picked, row 0 is removed, then
    // position 3 is inserted as row 1.
    std::vector<bool> wasShown(static_cast<size_t>(n), false);
    for (int p : std::as_const(m_rows))
        wasShown[size_t(p)] = true;
    m_codes = std::move(codes);
    m_unsecured = std::move(unsecured);
    std::vector<bool> shown(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        shown[size_t(i)] = picks(i);

    // Rows the filter lets go, from the end so the rows before keep their
    // numbers; neighbours leave together.
    for (int r = int(m_rows.size()) - 1; r >= 0;) {
        if (shown[size_t(m_rows.at(r))]) {
            --r;
            continue;
        }
        int first = r;
        while (first > 0 && !shown[size_t(m_rows.at(first - 1))])
            --first;
        // Both ends are inclusive: for rows 3 to 5, first is 3 and r is 5, and three entries are
        // removed.
        beginRemoveRows({}, first, r);
        m_rows.remove(first, r - first + 1);
        endRemoveRows();
        r = first - 1;
    }
    // Rows it takes in, in order: when row k is inserted, the rows before it
    // are already those of the final list.
    int k = 0;
    for (int i = 0; i < n;) {
        if (!shown[size_t(i)]) {
            ++i;
            continue;
        }
        if (wasShown[size_t(i)]) {
            ++k;
            ++i;
            continue;
        }
        // New rows up to the next kept one go in together.
        QList<int> block;
        // The loop starts on a newly shown file, so the block is never empty. Hidden files in
        // between are stepped over: positions 4 and 7 with k = 2 become rows 2 and 3.
        while (i < n && !(shown[size_t(i)] && wasShown[size_t(i)])) {
            if (shown[size_t(i)])
                block.append(i);
            ++i;
        }
        beginInsertRows({}, k, k + int(block.size()) - 1);
        for (int j = 0; j < block.size(); ++j)
            m_rows.insert(k + j, block.at(j));
        endInsertRows();
        k += int(block.size());
    }
    // Kept rows whose state moved, in runs of neighbours.
    for (int r = 0; r < m_rows.size();) {
        const int p = m_rows.at(r);
        // Rows just inserted are left out, as the insertion has already announced them.
        if (!changed[size_t(p)] || !wasShown[size_t(p)]) {
            ++r;
            continue;
        }
        int last = r;
        while (last + 1 < m_rows.size() && changed[size_t(m_rows.at(last + 1))] && wasShown[size_t(m_rows.at(last + 1))])
            ++last;
        Q_EMIT dataChanged(index(r), index(last), {Qt::DisplayRole, LabelRole, ColorRole, CodeRole});
        r = last + 1;
    }
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Row and position differ under a filter: row 0 may be file 40, and the names and codes are
    // indexed by position.
    const int p = m_rows.at(index.row());
    const uint8_t code = m_codes[size_t(p)];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return m_names.at(p);
    case Qt::AccessibleTextRole:
        return QString(m_names.at(p) + QStringLiteral(", ") + look(code).label);
    case LabelRole:
        return look(code).label;
    case ColorRole:
        return look(code).color;
    case CodeRole:
        return int(code);
    default:
        return {};
    }
}

QHash<int, QByteArray> FileListModel::roleNames() const
{
    // Starting from the base class's names keeps the standard roles available beside the three
    // added here.
    QHash<int, QByteArray> r = QAbstractListModel::roleNames();
    r.insert(LabelRole, "label");
    r.insert(ColorRole, "color");
    r.insert(CodeRole, "code");
    return r;
}

} // namespace ravesk
