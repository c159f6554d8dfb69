#include "model/CardOffload.h"

#include "model/DiskCoding.h"
#include "model/JsonCoding.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <limits>

namespace ravesk {

using L = QLatin1StringView;

bool CardOffload::isOlderReverifyLine(const QString &error, int destination)
{
    static const QString prefix = QStringLiteral("Relecture, copie ");
    if (!error.startsWith(prefix))
        return false;
    return destination < 0 || error.startsWith(prefix + QString::number(destination + 1) + QStringLiteral(" : "));
}

bool CardOffload::isOlderSharedDiskLine(const QString &error)
{
    static const QRegularExpression line(QStringLiteral("^[0-9]+ copies sur un seul disque : "));
    return line.match(error).hasMatch();
}

std::optional<double> CardOffload::duration() const
{
    if (!started || !finished)
        return std::nullopt;
    return started->msecsTo(*finished) / 1000.0;
}

std::optional<CardOffload> CardOffload::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    CardOffload c;
    json::RecordName record(u"carte", o);
    json::field(o, L("id"), c.id);
    json::field(o, L("camera"), c.camera);
    json::field(o, L("roll"), c.roll);
    json::field(o, L("volumeName"), c.volumeName);
    record.set(c.roll.isEmpty() ? c.volumeName : c.roll);
    json::field(o, L("cameraKind"), c.cameraKind);
    json::field(o, L("sourcePath"), c.sourcePath);
    c.destinationPaths = json::softList<QString>(o, L("destinationPaths"));
    // Kept by position: an entry that does not read is unknown, not dropped,
    // so that the next entries stay with their destinations.
    {
        const json::Value disks = o.value(L("destinationDisks"));
        const json::KeyScope scope(L("destinationDisks"));
        if (disks.isArray())
            for (qsizetype i = 0; i < disks.size(); ++i)
                c.destinationDisks.append(DiskCoding::decode(disks.at(i)));
        else
            json::detail::noteNotAList(disks);
    }
    c.started = json::opt<QDateTime>(o, L("started"));
    c.finished = json::opt<QDateTime>(o, L("finished"));
    json::field(o, L("status"), c.status);
    json::field(o, L("algorithm"), c.algorithm);
    json::field(o, L("totalBytes"), c.totalBytes, json::atLeast<qint64>(0));
    json::field(o, L("fileCount"), c.fileCount, json::atLeast(0));
    c.files = json::softList<OffloadedFile>(o, L("files"));
    c.clips = json::softList<Clip>(o, L("clips"));
    c.errors = json::softList<QString>(o, L("errors"));
    c.warnings = json::softList<QString>(o, L("warnings"));
    c.mhlFiles = json::softList<QString>(o, L("mhlFiles"));
    c.writingTo = json::softList<QString>(o, L("writingTo"));
    return c;
}

void CardOffload::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("camera"), camera);
    json::put(w, L("roll"), roll);
    json::put(w, L("volumeName"), volumeName);
    json::put(w, L("cameraKind"), cameraKind);
    json::put(w, L("sourcePath"), sourcePath);
    json::put(w, L("destinationPaths"), destinationPaths);
    if (std::any_of(destinationDisks.cbegin(), destinationDisks.cend(),
                    [](const DiskIdentity &d) { return !d.isEmpty(); })) {
        w.key(L("destinationDisks"));
        w.beginArray();
        for (const DiskIdentity &d : destinationDisks)
            DiskCoding::write(w, d);
        w.endArray();
    }
    json::put(w, L("started"), started);
    json::put(w, L("finished"), finished);
    json::put(w, L("status"), status);
    json::put(w, L("algorithm"), algorithm);
    json::put(w, L("totalBytes"), totalBytes);
    json::put(w, L("fileCount"), fileCount);
    // Each file lists as verified the destinations that count as its
    // copies, as readers that know no proofs count them: a copy on a disk
    // that cannot be told from another's is proven (its proof says so) but
    // listed once. The proofs, read back, give the list again.
    {
        const Copies copies(*this);
        w.key(L("files"));
        w.beginArray();
        for (const OffloadedFile &f : files)
            f.write(w, copies.counted(f.verifiedDestinations));
        w.endArray();
    }
    json::put(w, L("clips"), clips);
    json::put(w, L("errors"), errors);
    json::put(w, L("warnings"), warnings);
    json::put(w, L("mhlFiles"), mhlFiles);
    if (!writingTo.isEmpty())
        json::put(w, L("writingTo"), writingTo);
    w.endObject();
}

std::optional<CardOffload> CardOffload::fromJson(const QJsonValue &value)
{
    return json::fromQt<CardOffload>(value);
}

QJsonObject CardOffload::toJson() const
{
    return json::toQt(*this);
}

DiskIdentity CardOffload::diskOf(int index) const
{
    return destinationDisks.value(index);
}

void CardOffload::setDiskOf(int index, const DiskIdentity &disk)
{
    if (index < 0)
        return;
    if (destinationDisks.size() <= index)
        destinationDisks.resize(index + 1);
    destinationDisks[index] = disk;
}

int CardOffload::copiesOf(const OffloadedFile &file) const
{
    return Copies(*this).of(file);
}

int CardOffload::destinationCopies() const
{
    QList<int> all(destinationPaths.size());
    for (qsizetype i = 0; i < all.size(); ++i)
        all[i] = int(i);
    return apart(all);
}

int CardOffload::apart(const QList<int> &destinations) const
{
    return Copies(*this).apart(destinations);
}

int CardOffload::copiesOf(const Clip &clip) const
{
    return Copies(*this).of(clip);
}

void CardOffload::recountClips()
{
    const Copies copies(*this);
    // Written only where the count differs: a list shared with another copy
    // of the card is copied only when something changes.
    for (qsizetype i = 0; i < clips.size(); ++i)
        if (const int count = copies.of(clips.at(i)); count != clips.at(i).verifiedCopies)
            clips[i].verifiedCopies = count;
}

CardOffload::Copies::Copies(const CardOffload &card) : m_card(card), m_count(card.destinationPaths.size())
{
    // Two destinations make two copies only when their folders differ
    // (however spelled) and their disks are positively told apart; m_same
    // holds the pairs that never make two.
    m_same.resize(size_t(m_count * m_count));
    m_compared.resize(size_t(m_count * m_count));
    QStringList folders;
    folders.reserve(m_count);
    for (const QString &f : card.destinationPaths)
        folders.append(f.isEmpty() ? f : QDir::cleanPath(f));
    for (qsizetype a = 0; a < m_count; ++a) {
        const QString &folderA = folders.at(a);
        const DiskIdentity diskA = card.diskOf(int(a));
        for (qsizetype b = a + 1; b < m_count; ++b) {
            const DiskComparison c = compareDisks(diskA, card.diskOf(int(b)));
            const bool oneFolder = !folderA.isEmpty() && folderA == folders.at(b);
            m_same[size_t(a * m_count + b)] = m_same[size_t(b * m_count + a)] = oneFolder || !c.apart();
            DiskComparison reversed = c;
            if (reversed.about >= 0)
                reversed.about = 1 - reversed.about;
            m_compared[size_t(a * m_count + b)] = c;
            m_compared[size_t(b * m_count + a)] = reversed;
        }
    }
}

namespace {

// The largest set of the vertices 0…n-1 that are pairwise apart (`apart[i]`
// holds the vertices apart from i, as bits), found by an exact search: a
// card has a handful of destinations. Vertices are tried in ascending order,
// each first taken then left out, and a set replaces the best only when it
// is larger, so that among sets of the largest size the one of the smallest
// indices wins, whatever order the search might otherwise take.
quint64 largestApart(const QVarLengthArray<quint64, 16> &apart)
{
    quint64 best = 0;
    int bestSize = 0;
    const auto search = [&](const auto &self, quint64 taken, int size, quint64 candidates) -> void {
        if (size + std::popcount(candidates) <= bestSize)
            return;
        if (candidates == 0) {
            best = taken;
            bestSize = size;
            return;
        }
        const int v = std::countr_zero(candidates);
        const quint64 bit = quint64(1) << v;
        self(self, taken | bit, size + 1, candidates & apart[v]);
        self(self, taken, size, candidates & ~bit);
    };
    const qsizetype n = apart.size();
    search(search, 0, 0, n >= 64 ? ~quint64(0) : (quint64(1) << n) - 1);
    return best;
}

// The destinations among `destinations` that can hold a copy, ascending,
// each once. An index the card lists no folder for holds no copy anyone can
// find. Beyond 64 holders the search would not end: the first 64 are
// counted, which can only make fewer copies.
QList<int> holdersAmong(const QList<int> &destinations, qsizetype count)
{
    QList<int> out;
    for (int i : destinations)
        if (i >= 0 && i < count && !out.contains(i))
            out.append(i);
    std::sort(out.begin(), out.end());
    if (out.size() > 64)
        out.resize(64);
    return out;
}

// The holders that count: the largest set of them pairwise apart (`same`
// tells the pairs that never make two copies), ascending. Only the holders
// take part: a destination holding no copy neither joins nor parts the
// others.
template<typename Same>
QList<int> countedAmong(const QList<int> &held, const Same &same)
{
    if (held.size() < 2)
        return held;
    QVarLengthArray<quint64, 16> apart(held.size(), 0);
    for (qsizetype a = 0; a < held.size(); ++a)
        for (qsizetype b = 0; b < held.size(); ++b)
            if (a != b && !same(held.at(a), held.at(b)))
                apart[a] |= quint64(1) << b;
    const quint64 set = largestApart(apart);
    QList<int> out;
    for (qsizetype a = 0; a < held.size(); ++a)
        if (set & (quint64(1) << a))
            out.append(held.at(a));
    return out;
}

} // namespace

QList<QList<int>> CardOffload::Copies::groups(const QList<int> &destinations) const
{
    // One group per counted destination: it, and the holders left out of the
    // count that cannot be told from it (each with the first such).
    const auto same = [this](int a, int b) { return bool(m_same[size_t(a * m_count + b)]); };
    const QList<int> held = holdersAmong(destinations, m_count);
    const QList<int> counted = countedAmong(held, same);
    QList<QList<int>> out;
    for (int c : counted)
        out.append(QList<int>{c});
    for (int i : held) {
        if (counted.contains(i))
            continue;
        for (QList<int> &g : out)
            if (same(i, g.first())) {
                g.append(i);
                break;
            }
    }
    for (QList<int> &g : out)
        std::sort(g.begin(), g.end());
    std::sort(out.begin(), out.end(), [](const QList<int> &a, const QList<int> &b) { return a.first() < b.first(); });
    return out;
}

QStringList CardOffload::Copies::diskLines(const QList<int> &destinations, const QStringList &names) const
{
    const auto nameOf = [&](int i) {
        const QString n = names.value(i);
        return n.isEmpty() ? QFileInfo(m_card.destinationPaths.value(i)).fileName() : n;
    };
    const auto folderOf = [&](int i) {
        const QString f = m_card.destinationPaths.value(i);
        return f.isEmpty() ? f : QDir::cleanPath(f);
    };
    const auto relation = [&](int i, int j) -> const DiskComparison & { return m_compared[size_t(i * m_count + j)]; };
    const auto same = [this](int a, int b) { return bool(m_same[size_t(a * m_count + b)]); };
    const QList<int> held = holdersAmong(destinations, m_count);
    const QList<int> apart = countedAmong(held, same);
    QStringList lines;

    // The destinations positively on one disk, each folder once, in groups
    // of one disk: every such group beyond its first folder is a copy less.
    QList<QList<int>> shared;
    QStringList folders;
    for (int i : held) {
        if (folders.contains(folderOf(i)))
            continue;
        QList<QList<int>>::iterator group = std::find_if(shared.begin(), shared.end(), [&](const QList<int> &g) {
            return std::any_of(g.cbegin(), g.cend(), [&](int j) {
                return relation(i, j).relation == DiskComparison::Relation::same;
            });
        });
        folders.append(folderOf(i));
        if (group == shared.end())
            shared.append(QList<int>{i});
        else
            group->append(i);
    }
    for (const QList<int> &group : std::as_const(shared)) {
        if (group.size() < 2)
            continue;
        QString list = nameOf(group.first());
        for (qsizetype k = 1; k < group.size(); ++k)
            list += (k + 1 == group.size() ? QStringLiteral(" et ") : QStringLiteral(", ")) + nameOf(group.at(k));
        lines.append(QString::number(group.size()) + QStringLiteral(" copies sur un seul disque : ") + list);
    }

    // Each destination left out of the count that no disk shares with one
    // counted: the station could not tell its disk from a counted one. The
    // line names the disk that could not be read, or, for disks read at two
    // moments, the one left out.
    QStringList doubted;
    const auto doubt = [&](int i, const QString &why) {
        if (doubted.contains(nameOf(i)))
            return;
        doubted.append(nameOf(i));
        lines.append(undecidedDiskLine(nameOf(i), why));
    };
    for (int i : held) {
        if (apart.contains(i))
            continue;
        const bool sharesWithCounted = std::any_of(apart.cbegin(), apart.cend(), [&](int j) {
            return folderOf(i) == folderOf(j) || relation(i, j).relation == DiskComparison::Relation::same;
        });
        if (sharesWithCounted)
            continue;
        for (int j : apart) {
            const DiskComparison &c = relation(i, j);
            if (c.relation != DiskComparison::Relation::undecided)
                continue;
            if (c.about < 0) {
                doubt(i, c.why);
            } else {
                for (int k : {std::min(i, j), std::max(i, j)})
                    if (!m_card.diskOf(k).isKnown())
                        doubt(k, compareDisks(m_card.diskOf(k), m_card.diskOf(k)).why);
            }
            break;
        }
    }
    return lines;
}

QList<int> CardOffload::Copies::counted(const QList<int> &destinations) const
{
    const auto same = [this](int a, int b) { return bool(m_same[size_t(a * m_count + b)]); };
    return countedAmong(holdersAmong(destinations, m_count), same);
}

int CardOffload::Copies::apart(const QList<int> &destinations) const
{
    if (m_lastApart && m_lastApart->first == destinations)
        return m_lastApart->second;
    const int n = int(counted(destinations).size());
    m_lastApart.emplace(destinations, n);
    return n;
}

int CardOffload::Copies::of(const Clip &clip) const
{
    if (clip.files.isEmpty())
        return 0;
    if (m_byPath.isEmpty()) {
        m_byPath.reserve(m_card.files.size());
        for (const OffloadedFile &f : m_card.files)
            m_byPath.insert(f.relativePath, &f);
    }
    int least = std::numeric_limits<int>::max();
    for (const QString &path : clip.files) {
        const OffloadedFile *f = m_byPath.value(path);
        least = std::min(least, f ? of(*f) : 0);
    }
    return least;
}

bool CardOffload::readyToFormat(int requiredCopies) const
{
    return status == CardStatus::verified && provenEnough(requiredCopies);
}

bool CardOffload::provenEnough(int requiredCopies) const
{
    if (files.isEmpty())
        return false;
    const int required = std::max(requiredCopies, 1);
    const Copies copies(*this);
    for (const OffloadedFile &f : files)
        if (!isSecured(f.status) || copies.of(f) < required)
            return false;
    // A clip naming a file the card does not hold lacks a piece.
    for (const Clip &clip : clips)
        if (copies.of(clip) < required)
            return false;
    return true;
}

int CardOffload::copies() const
{
    if (files.isEmpty())
        return 0;
    const Copies counted(*this);
    int least = std::numeric_limits<int>::max();
    for (const OffloadedFile &f : files)
        least = std::min(least, counted.of(f));
    for (const Clip &clip : clips)
        least = std::min(least, counted.of(clip));
    return least;
}

int CardOffload::securedFiles(int requiredCopies) const
{
    const int required = std::max(requiredCopies, 1);
    const Copies copies(*this);
    return int(std::count_if(files.cbegin(), files.cend(), [&](const OffloadedFile &f) {
        return isSecured(f.status) || (f.failedWithLostDisk() && copies.of(f) >= required);
    }));
}

bool CardOffload::shortForCause(int requiredCopies) const
{
    if (provenEnough(requiredCopies))
        return false;
    const int required = std::max(requiredCopies, 1);
    const Copies copies(*this);
    for (const OffloadedFile &f : files) {
        if (!isSecured(f.status))
            continue;
        // A copy taken away by a job that read it.
        if (std::any_of(f.proofs.cbegin(), f.proofs.cend(), [](const CopyProof &p) { return !p.proves(); }))
            return true;
        // Enough folders, too few disks.
        if (copies.of(f) < required) {
            QStringList folders;
            for (int i : f.verifiedDestinations) {
                const QString folder = QDir::cleanPath(destinationPaths.value(i));
                if (!destinationPaths.value(i).isEmpty() && !folders.contains(folder))
                    folders.append(folder);
            }
            if (folders.size() >= required)
                return true;
        }
    }
    return false;
}

void CardOffload::settle(int requiredCopies)
{
    recountClips();
    // Earlier versions kept two derived lines among the card's errors: the
    // copies found on one disk (now said from the rule while it holds), and
    // a re-verification's findings (now proofs), which a card proven on
    // enough disks no longer needs.
    errors.removeIf([](const QString &e) { return isOlderSharedDiskLine(e); });
    if (provenEnough(requiredCopies))
        errors.removeIf([](const QString &e) { return isOlderReverifyLine(e); });
    // A card with no file has no proof to say anything from.
    if ((status != CardStatus::verified && status != CardStatus::incomplete) || files.isEmpty())
        return;
    const bool allSecured = std::all_of(files.cbegin(), files.cend(), [](const OffloadedFile &f) {
        return isSecured(f.status);
    });
    const bool toReview = !errors.isEmpty() || !allSecured || shortForCause(requiredCopies);
    status = toReview ? CardStatus::incomplete : CardStatus::verified;
}

QString CardOffload::copyPath(const QString &relativePath, int destinationIndex) const
{
    for (const OffloadedFile &f : files)
        if (f.relativePath == relativePath)
            return f.pathOn(destinationIndex);
    return relativePath;
}

QHash<QString, QString> CardOffload::displacedCopies(int destinationIndex) const
{
    QHash<QString, QString> placed;
    for (const OffloadedFile &f : files) {
        const QString where = f.pathOn(destinationIndex);
        if (where != f.relativePath && !placed.contains(f.relativePath))
            placed.insert(f.relativePath, where);
    }
    return placed;
}

bool CardCopyCounts::Counted::counts(const CardOffload &card) const
{
    // The same lists, not equal ones: this entry holds the ones it counted,
    // so a card changed since holds others.
    return folders.constData() == card.destinationPaths.constData()
           && disks.constData() == card.destinationDisks.constData() && files.constData() == card.files.constData()
           && clips.constData() == card.clips.constData() && folders.size() == card.destinationPaths.size()
           && disks.size() == card.destinationDisks.size() && files.size() == card.files.size()
           && clips.size() == card.clips.size();
}

int CardCopyCounts::of(const CardOffload &card)
{
    if (auto it = m_now.constFind(card.id); it != m_now.cend() && it->counts(card))
        return it->copies;
    if (auto it = m_last.constFind(card.id); it != m_last.cend() && it->counts(card))
        return m_now.insert(card.id, *it)->copies;
    Counted c{card.destinationPaths, card.destinationDisks, card.files, card.clips, card.copies()};
    return m_now.insert(card.id, std::move(c))->copies;
}

void CardCopyCounts::settle()
{
    // The cards this grouping left out are kept while the library still
    // holds the files they were counted from (another scope shows them
    // again); once it holds others, the entry alone keeps them alive.
    for (auto it = m_last.cbegin(); it != m_last.cend(); ++it)
        if (!m_now.contains(it.key()) && !it->files.isEmpty() && !it->files.isDetached())
            m_now.insert(it.key(), *it);
    m_last = std::move(m_now);
    m_now.clear();
}

} // namespace ravesk
