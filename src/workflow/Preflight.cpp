#include "workflow/Preflight.h"

#include "engine/CardReading.h"

#include "engine/EngineError.h"
#include "engine/OffloadEngine.h"
#include "model/Fmt.h"
#include "model/Poste.h"
#include "platform/DiskReading.h"
#include "platform/Disks.h"
#include "workflow/DiskPresence.h"
#include "workflow/PathRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace ravesk::Preflight {

namespace {

PreflightItem line(PreflightItem::Level level, const QString &text)
{
    PreflightItem item;
    item.level = level;
    item.text = text;
    return item;
}

QString lastComponent(const QString &path)
{
    return QFileInfo(PathRules::standardized(path)).fileName();
}

QList<DestinationConfig> activeOf(const Project &project)
{
    QList<DestinationConfig> active;
    for (const DestinationConfig &d : project.destinations)
        if (d.enabled)
            active.append(d);
    return active;
}

// The hidden file a destination holds while it is read, to be looked for
// under the other destinations.
QString markerOf(const QString &reading, qsizetype index)
{
    return QStringLiteral(".ravesk-controle-") + reading + QLatin1Char('-') + QString::number(index);
}

Folder readFolder(const QString &path, const Disks &disks, const QString &reading, const QString &marker)
{
    Folder f = DiskPresence::read(path, disks, reading);
    if (!f.exists || f.awaitsDisk)
        return f;
    f.writable = QFileInfo(path).isWritable();
    f.free = disks.freeBytes(path);
    f.freeFiles = disks.freeFiles(path);
    if (f.writable) {
        QFile m(path + QLatin1Char('/') + marker);
        if (m.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            m.close();
    }
    return f;
}

// One reading of the source and the destinations, its steps handed from
// thread to thread.
struct Reading
{
    Facts facts;
    QString reading = Disks::newReading();
    QStringList markers;
    std::shared_ptr<const Disks> disks;
    QPointer<QObject> receiver;
    std::function<void(const Facts &)> done;
    int timeoutMs = 0;
    int pending = 0;
    QString sourcePath;
    bool listed = false; // the source's files were asked for
};

void removeMarkers(const std::shared_ptr<Reading> &r)
{
    for (qsizetype i = 0; i < r->facts.destinations.size(); ++i) {
        const Folder &f = r->facts.destinations.at(i);
        if (!f.answered || !f.writable)
            continue;
        const QString marker = f.path + QLatin1Char('/') + r->markers.at(i);
        DiskReading::run<bool>(
            r->receiver, r->disks->laneOf(f.path), [marker] { return QFile::remove(marker); }, [](bool) {});
    }
}

std::optional<QList<SourceFile>> listSource(const QString &root, const QStringList &ignore);

void lookForEachOther(const std::shared_ptr<Reading> &r)
{
    // Each folder that was read is looked through for the others' markers.
    QList<int> looking;
    for (qsizetype i = 0; i < r->facts.destinations.size(); ++i)
        if (r->facts.destinations.at(i).answered && r->facts.destinations.at(i).exists)
            looking.append(int(i));
    r->pending = int(looking.size());
    const auto finished = [r] {
        if (--r->pending > 0)
            return;
        removeMarkers(r);
        // A destination short of inodes: the checks need the number of
        // files the copy will make there.
        const bool fewFiles = std::any_of(r->facts.destinations.cbegin(), r->facts.destinations.cend(),
                                          [](const Folder &f) { return f.freeFiles && *f.freeFiles < fewFreeFiles; });
        if (fewFiles && !r->listed && r->facts.sourceExists && !r->sourcePath.isEmpty()) {
            r->listed = true;
            DiskReading::run<std::optional<QList<SourceFile>>>(
                r->receiver, r->disks->laneOf(r->sourcePath),
                [root = r->sourcePath, ignore = Poste::ignorePatterns()] { return listSource(root, ignore); },
                [r](std::optional<QList<SourceFile>> files) {
                    r->facts.sourceFiles = std::move(files);
                    auto done = std::move(r->done);
                    if (done)
                        done(r->facts);
                },
                r->timeoutMs, [] { return std::optional<QList<SourceFile>>(); });
            return;
        }
        auto done = std::move(r->done);
        if (done)
            done(r->facts);
    };
    if (looking.isEmpty()) {
        r->pending = 1;
        finished();
        return;
    }
    for (int i : std::as_const(looking)) {
        const QString path = r->facts.destinations.at(i).path;
        QStringList others;
        for (qsizetype j = 0; j < r->facts.destinations.size(); ++j)
            others.append(j == i || !r->facts.destinations.at(j).writable ? QString() : r->markers.at(j));
        DiskReading::run<QList<int>>(
            r->receiver, r->disks->laneOf(path),
            [path, others] {
                QList<int> found;
                for (qsizetype j = 0; j < others.size(); ++j)
                    if (!others.at(j).isEmpty() && QFileInfo::exists(path + QLatin1Char('/') + others.at(j)))
                        found.append(int(j));
                return found;
            },
            [r, i, finished](QList<int> found) {
                r->facts.destinations[i].sameFolderAs = found;
                finished();
            },
            r->timeoutMs, [] { return QList<int>(); });
    }
}

// The source's files as an offload lists them; none when the source cannot
// be listed.
std::optional<QList<SourceFile>> listSource(const QString &root, const QStringList &ignore)
{
    OffloadRequest request;
    request.sourceRoot = root;
    request.ignore = ignore;
    QStringList warnings;
    QStringList errors;
    QList<SourceFile> out;
    try {
        for (const OffloadEngine::SourceEntry &e : OffloadEngine::scan(request, warnings, errors))
            out.append(SourceFile{e.relative, e.size, e.modified});
    } catch (const EngineError &) {
        return std::nullopt;
    }
    return out;
}

// The card's file is the one the library recorded: same path, size and
// modification time (the library keeps times to the second, the fraction
// dropped).
bool sameFile(const SourceFile &file, const OffloadedFile &recorded)
{
    const auto second = [](const std::optional<QDateTime> &t) -> std::optional<qint64> {
        if (!t || !t->isValid())
            return std::nullopt;
        const qint64 ms = t->toMSecsSinceEpoch();
        return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    };
    const std::optional<qint64> time = second(file.modified);
    return recorded.size == file.size && time && time == second(recorded.modified);
}

// What this card's copy will take on one destination, beside what the
// copies under way there still have to write.
struct Need
{
    std::optional<qint64> bytes; // all told; none when the card's size is unknown
    std::optional<qint64> files; // files to make, all told; none when the card was not listed
    qint64 leftBytes = 0;        // of the card: what is not proven there already
    qint64 provenBytes = 0;      // of the card: proven there by its unfinished copy
    qint64 runningBytes = 0;
    qint64 runningFiles = 0;
    QStringList runningRolls;
};

Need needOn(const DestinationConfig &d, std::optional<qint64> sourceBytes,
            const std::optional<QList<SourceFile>> &sourceFiles, const Context &context,
            const std::optional<CardOffload> &resumed)
{
    Need need;
    qint64 provenFiles = 0;
    const QString root = PathRules::standardized(d.path);
    // Only the files the card still holds as the library recorded them take
    // no room again: a file changed since, or a card that only shares the
    // name, is copied whole (and an unlisted card is counted whole).
    if (resumed && sourceFiles) {
        const CardOffload &card = *resumed;
        QHash<QString, const SourceFile *> onCard;
        onCard.reserve(sourceFiles->size());
        for (const SourceFile &f : *sourceFiles)
            onCard.insert(f.path, &f);
        for (qsizetype k = 0; k < card.destinationPaths.size(); ++k) {
            if (!PathRules::isSameOrInside(PathRules::standardized(card.destinationPaths.at(k)), root))
                continue;
            for (const OffloadedFile &f : card.files) {
                const SourceFile *now = onCard.value(f.sourceRelativePath.value_or(f.relativePath));
                if (now && sameFile(*now, f) && f.verifiedDestinations.contains(int(k))) {
                    need.provenBytes += f.size;
                    ++provenFiles;
                }
            }
            break;
        }
    }
    for (const Context::Running &r : context.running)
        if (PathRules::isSameOrInside(PathRules::standardized(r.folder), root)) {
            need.runningBytes += r.bytes;
            need.runningFiles += r.files;
            if (!need.runningRolls.contains(r.roll))
                need.runningRolls.append(r.roll);
        }
    if (sourceBytes) {
        need.leftBytes = std::max<qint64>(0, *sourceBytes - need.provenBytes);
        need.bytes = need.leftBytes + need.runningBytes;
    }
    // One inode per file at the least: with fewer, the copy cannot end. Its
    // folders and the sealing's files take a few more, which are not counted
    // here: a copy that runs short of those stops on its own, naming the
    // full inode table.
    if (sourceFiles)
        need.files = std::max<qint64>(0, qint64(sourceFiles->size()) - provenFiles) + need.runningFiles;
    return need;
}

QString byRunning(const Need &need, const QString &amount)
{
    return QStringLiteral(" (dont ") + amount + QStringLiteral(" que la copie de ") + need.runningRolls.join(QStringLiteral(", "))
           + QStringLiteral(" en cours doit encore écrire)");
}

} // namespace

void read(const QUrl &source, const Project &project, std::shared_ptr<const Disks> disks, QObject *receiver,
          std::function<void(const Facts &)> done, int timeoutMs, const std::optional<QStringList> &listIgnoring)
{
    const auto unanswered = [](const QString &path) {
        Folder f;
        f.path = path;
        return f;
    };
    auto r = std::make_shared<Reading>();
    r->disks = std::move(disks);
    r->receiver = receiver;
    r->done = std::move(done);
    r->timeoutMs = timeoutMs;
    r->sourcePath = source.toLocalFile();
    r->listed = listIgnoring.has_value();
    const QList<DestinationConfig> active = activeOf(project);
    for (qsizetype i = 0; i < active.size(); ++i) {
        r->facts.destinations.append(unanswered(PathRules::standardized(active.at(i).path)));
        r->markers.append(markerOf(r->reading, i));
    }
    r->pending = int(active.size()) + 1 + (listIgnoring ? 1 : 0);
    const auto oneIn = [r] {
        if (--r->pending == 0)
            lookForEachOther(r);
    };
    if (listIgnoring)
        DiskReading::run<std::optional<QList<SourceFile>>>(
            receiver, r->disks->laneOf(source.toLocalFile().isEmpty() ? QStringLiteral("/") : source.toLocalFile()),
            [root = source.toLocalFile(), ignore = *listIgnoring] { return listSource(root, ignore); },
            [r, oneIn](std::optional<QList<SourceFile>> files) {
                r->facts.sourceFiles = std::move(files);
                oneIn();
            },
            timeoutMs, [] { return std::optional<QList<SourceFile>>(); });

    struct Source
    {
        bool exists = false;
        DiskIdentity disk;
        QList<DiskIdentity> system;
    };
    const QString sourcePath = source.toLocalFile();
    DiskReading::run<Source>(
        receiver, r->disks->laneOf(sourcePath.isEmpty() ? QStringLiteral("/") : sourcePath),
        [sourcePath, disks = r->disks, reading = r->reading] {
            Source s;
            s.exists = !sourcePath.isEmpty() && QFileInfo::exists(sourcePath);
            if (s.exists)
                s.disk = disks->identify(sourcePath, reading);
            s.system = DiskPresence::systemDisks(*disks, reading);
            return s;
        },
        [r, oneIn](Source s) {
            r->facts.sourceExists = s.exists;
            r->facts.source = s.disk;
            r->facts.system = s.system;
            oneIn();
        },
        timeoutMs, [sourcePath] {
            // A source that does not answer is read as there: the checks on
            // the destinations still say what they can.
            Source s;
            s.exists = !sourcePath.isEmpty();
            s.disk = DiskIdentity::unknownBecause(DiskReading::notAnswering());
            return s;
        });
    for (qsizetype i = 0; i < active.size(); ++i) {
        const QString path = r->facts.destinations.at(i).path;
        DiskReading::run<Folder>(
            receiver, r->disks->laneOf(path),
            [path, disks = r->disks, reading = r->reading, marker = r->markers.at(i)] {
                return readFolder(path, *disks, reading, marker);
            },
            [r, i, oneIn](Folder f) {
                r->facts.destinations[i] = f;
                oneIn();
            },
            timeoutMs, [path, unanswered] { return unanswered(path); });
    }
}

namespace {

// What the refusal of the card's folder on destination `at` proposes
// instead: the folder of the next roll of the camera that no card of the
// library holds nor uses (the station's own choice of roll goes on to ask
// the disks), when the naming template gives each roll a folder of its
// own; else the template to change.
QString freeFolderProposal(const QString &roll, const Context &context, qsizetype at)
{
    const QString fallback = QStringLiteral("Choisissez une autre bobine, ou un modèle de dossier qui les sépare.");
    const std::optional<qint64> number = rollNumber(roll);
    if (!context.foldersOf || !number)
        return fallback;
    const QString camera = roll.left(1);
    QSet<QString> held;
    QSet<QString> rolls;
    for (const CardOffload &c : context.allCards) {
        rolls.insert(c.roll);
        for (const QString &folder : c.destinationPaths)
            held.insert(PathRules::standardized(folder));
    }
    for (qint64 n = *number + 1; n <= *number + 999; ++n) {
        const QString candidate = rollName(camera, n);
        const QStringList folders = context.foldersOf(candidate);
        if (folders == context.targets)
            return QStringLiteral("Le modèle de dossier y envoie chaque carte : ajoutez-y {bobine} pour que "
                                  "chacune ait le sien.");
        if (rolls.contains(candidate)
            || std::any_of(folders.cbegin(), folders.cend(), [&held](const QString &f) { return held.contains(f); }))
            continue;
        return QStringLiteral("Dossier libre suivant : ") + folders.value(at) + QStringLiteral(" (bobine ")
               + candidate + QStringLiteral(").");
    }
    return fallback;
}

} // namespace

QList<PreflightItem> check(const QString &sourceName, std::optional<qint64> sourceBytes, const QString &roll,
                           const Project &project, const Context &context, const Facts &facts)
{
    using L = PreflightItem::Level;
    QList<PreflightItem> out;

    if (!facts.sourceExists) {
        out.append(line(L::error, QStringLiteral("Source introuvable : « ") + sourceName
                                      + QStringLiteral(" » a été éjectée ou débranchée. Rebranchez-la.")));
        return out;
    }

    // A card of the same name is the same card only by its files; the room
    // an unfinished copy already took counts only for that card.
    const Earlier earlier = earlierOf(context, facts);
    const std::optional<CardOffload> resumed =
        earlier.unfinishedFiles == Earlier::Files::other ? std::nullopt : context.resumed;

    const QList<DestinationConfig> active = activeOf(project);
    const QString n = QString::number(active.size());
    const QString copies = QString::number(project.requiredCopies);
    if (active.isEmpty())
        out.append(line(L::error, QStringLiteral("Aucune destination active.")));
    else if (active.size() < project.requiredCopies)
        out.append(line(L::warning, n + QStringLiteral(" destination(s) pour ") + copies
                                        + QStringLiteral(" copies requises : la carte ne sera pas déclarée prête à formater.")));
    else
        out.append(line(L::ok, n + QStringLiteral(" destinations, ") + copies + QStringLiteral(" copies requises.")));

    if (roll.trimmed().isEmpty())
        out.append(line(L::error, QStringLiteral("Le nom de bobine est vide.")));

    QStringList names;
    for (const DestinationConfig &d : active)
        names.append(d.label.isEmpty() ? lastComponent(d.path) : d.label);
    // The destinations already looked at whose disks can be compared.
    QList<qsizetype> compared;

    for (qsizetype i = 0; i < active.size(); ++i) {
        const DestinationConfig &d = active.at(i);
        Folder f;
        f.path = PathRules::standardized(d.path);
        f = facts.destinations.value(i, f);
        const QString &name = names.at(i);
        if (!f.answered) {
            out.append(line(L::warning, name + QStringLiteral(" : le disque ne répond pas.")));
            continue;
        }
        // Gone, an empty mount point, or another disk than its own: refused
        // here as every later job refuses it.
        if (const std::optional<QString> why = DiskPresence::problemIn(d, name, f, facts.system)) {
            out.append(line(L::error, *why));
            continue;
        }
        if (!f.writable)
            out.append(line(L::error, name + QStringLiteral(" : écriture refusée.")));

        // Disks are told apart by the drives under them, not by the folder
        // they are mounted on: a bind mount shows one disk at two places, and
        // two partitions or two images of one drive are lost together. What
        // the station cannot tell apart counts as one copy, and is said.
        if (compareDisks(f.disk, facts.source).relation == DiskComparison::Relation::same)
            out.append(line(L::error, name + QStringLiteral(" est sur la source.")));
        for (int j : f.sameFolderAs)
            if (j < i && j < names.size() && facts.destinations.value(j).path != f.path)
                out.append(line(L::error, name + QStringLiteral(" et ") + names.at(j)
                                              + QStringLiteral(" sont un même dossier monté deux fois : les deux copies s'y heurteraient.")));
        bool shares = false;
        QString doubt;
        if (!f.disk.isKnown() && active.size() > 1)
            doubt = compareDisks(f.disk, f.disk).why;
        for (qsizetype j : std::as_const(compared)) {
            const DiskComparison c = compareDisks(f.disk, facts.destinations.at(j).disk);
            if (c.relation == DiskComparison::Relation::same)
                shares = true;
            else if (c.relation == DiskComparison::Relation::undecided && doubt.isEmpty() && c.about != 1)
                doubt = c.why;
        }
        if (shares)
            out.append(line(L::warning, name + QStringLiteral(" partage son disque avec une autre destination.")));
        if (!doubt.isEmpty())
            out.append(line(L::warning, undecidedDiskLine(name, doubt) + QLatin1Char('.')));
        compared.append(i);
        const QString format = f.disk.formatDescription();
        const QString lower = format.toLower();
        if (lower.contains(QLatin1String("exfat")) || lower.contains(QLatin1String("ms-dos")))
            out.append(line(L::info, name + QStringLiteral(" est en ") + format
                                         + QStringLiteral(" : dates de modification arrondies, MHL valable.")));
        // The room the copy takes: what is left of the card (its files proven
        // there by an unfinished copy stay), and what the copies under way
        // into the same destination still have to write.
        const Need need = needOn(d, sourceBytes, facts.sourceFiles, context, resumed);
        if (need.bytes && f.free && *f.free < *need.bytes) {
            QString text = name + QStringLiteral(" : ") + Fmt::byteCount(*f.free) + QStringLiteral(" libres pour ")
                           + Fmt::byteCount(*need.bytes);
            if (need.provenBytes > 0)
                text += QStringLiteral(" (") + Fmt::byteCount(need.provenBytes)
                        + QStringLiteral(" de la carte y sont déjà vérifiés)");
            if (need.runningBytes > 0)
                text += byRunning(need, Fmt::byteCount(need.runningBytes));
            out.append(line(L::error, text + QLatin1Char('.')));
        } else if (need.bytes && f.free && need.provenBytes > 0 && *f.free < *need.bytes + need.provenBytes) {
            // Room to finish the unfinished copy, not to make a new one
            // ("Décharger encore" writes the whole card into a new folder).
            out.append(line(L::warning, name + QStringLiteral(" : assez de place pour reprendre la copie inachevée (")
                                            + Fmt::byteCount(need.leftBytes)
                                            + QStringLiteral(" restant à copier), pas pour décharger la carte à nouveau (")
                                            + Fmt::byteCount(*f.free) + QStringLiteral(" libres pour ")
                                            + Fmt::byteCount(*need.bytes + need.provenBytes) + QStringLiteral(").")));
        }
        if (need.files && f.freeFiles && *f.freeFiles < *need.files) {
            QString text = name + QStringLiteral(" : ") + QString::number(*f.freeFiles)
                           + QStringLiteral(" inodes libres pour ") + QString::number(*need.files)
                           + QStringLiteral(" fichiers à copier");
            if (need.runningFiles > 0)
                text += byRunning(need, QString::number(need.runningFiles));
            out.append(line(L::error, text + QStringLiteral(" : la table des inodes sera pleine avant la fin de la copie.")));
        }
    }

    // A folder holds one record: another card copied into it would mix its
    // files with the first one's (a name both hold goes aside under another
    // name, and a history either holds would vouch for the other's files).
    // Only the copy that finishes the record there goes on in it. The very
    // card of a verified record, offloaded again, is a record of its own
    // too: in that record's folder its copies would meet the earlier
    // record's at the card's paths, which it may neither take (the card may
    // change under it) nor replace, and it could never be finished. An
    // unfinished copy its files match is its own only when this copy takes
    // it up: a record a kill left without files matches any card of its
    // name.
    for (const CardOffload &other : context.allCards) {
        if (resumed && other.id == resumed->id)
            continue;
        const bool itself = earlier.card && other.id == earlier.card->id && earlier.files == Earlier::Files::same;
        for (const QString &folder : other.destinationPaths) {
            const qsizetype at = context.targets.indexOf(PathRules::standardized(folder));
            if (at < 0)
                continue;
            out.append(line(L::error, QStringLiteral("Le dossier ") + PathRules::standardized(folder)
                                          + QStringLiteral(" tient déjà la copie de la bobine ") + other.roll
                                          + (itself ? QStringLiteral(", faite de cette carte : une nouvelle copie ne "
                                                                     "s'y fait pas. ")
                                                    : QStringLiteral(" : une autre carte ne s'y copie pas. "))
                                          + freeFolderProposal(roll, context, at)));
        }
    }

    // A card known by its files as the one whose copy is unfinished is no
    // other card of its name: that copy is asked about apart.
    if (earlier.card && earlier.unfinishedFiles != Earlier::Files::same) {
        const QString which = QStringLiteral(" (bobine ") + earlier.card->roll + QStringLiteral(", ")
                              + Fmt::time(earlier.card->finished) + QLatin1Char(')');
        const QString name = QStringLiteral("« ") + sourceName + QStringLiteral(" »");
        switch (earlier.files) {
        case Earlier::Files::same:
            out.append(line(L::warning, name + QStringLiteral(" a déjà été déchargée") + which + QLatin1Char('.')));
            break;
        case Earlier::Files::other:
            out.append(line(L::warning, name + QStringLiteral(" porte le nom d'une carte déjà déchargée") + which
                                            + QStringLiteral(", mais pas les mêmes fichiers : c'est une autre carte, "
                                                             "à décharger comme une nouvelle bobine.")));
            break;
        case Earlier::Files::unread:
            out.append(line(L::warning, name + QStringLiteral(" porte le nom d'une carte déjà déchargée") + which
                                            + QStringLiteral(" ; ses fichiers n'ont pas pu être lus pour les comparer.")));
            break;
        case Earlier::Files::none:
            break;
        }
    }
    // One line for a card of that name: the unfinished one only without a
    // verified one.
    if (!earlier.card && earlier.unfinishedFiles == Earlier::Files::other) {
        out.append(line(L::warning, anotherCardLine(sourceName, *earlier.unfinished)));
    }

    for (const CardOffload &card : context.allCards) {
        if (card.roll == roll && card.status == CardStatus::verified) {
            out.append(line(L::warning, QStringLiteral("La bobine ") + roll + QStringLiteral(" existe déjà dans le projet.")));
            break;
        }
    }

    if (context.sourceBusy)
        out.append(line(L::error, QStringLiteral("Cette source est déjà en cours de déchargement.")));
    return out;
}

namespace {

// The files `card` records, by their path on the card.
QHash<QString, const OffloadedFile *> byCardPath(const CardOffload &card)
{
    QHash<QString, const OffloadedFile *> out;
    out.reserve(card.files.size());
    for (const OffloadedFile &f : card.files)
        out.insert(f.sourceRelativePath.value_or(f.relativePath), &f);
    return out;
}

} // namespace

std::optional<qint64> rollNumber(const QString &roll)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (roll.size() < 2)
        return std::nullopt;
    const QString rest = roll.mid(1);
    if (!integer.match(rest).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = rest.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// The camera and the number with at least three digits: A007, A123, A1000.
QString rollName(const QString &camera, qint64 number)
{
    return camera + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
}

bool sameFiles(const QList<SourceFile> &files, const CardOffload &card)
{
    if (card.files.isEmpty() || files.size() != card.files.size())
        return false;
    const QHash<QString, const OffloadedFile *> earlier = byCardPath(card);
    for (const SourceFile &f : files) {
        const OffloadedFile *e = earlier.value(f.path);
        if (!e || !sameFile(f, *e))
            return false;
    }
    return earlier.size() == files.size();
}

bool holdsFilesOf(const QList<SourceFile> &files, const CardOffload &card)
{
    QList<CardReading::Listed> now;
    now.reserve(files.size());
    for (const SourceFile &f : files)
        now.append({f.path, f.size, f.modified});
    return !CardReading::of(card.files, now).anotherCard;
}

QString anotherCardLine(const QString &sourceName, const CardOffload &card)
{
    return QStringLiteral("« ") + sourceName + QStringLiteral(" » porte le nom d'une carte à la copie inachevée (bobine ")
           + card.roll + QStringLiteral(", ") + Fmt::time(card.finished ? card.finished : card.started)
           + QStringLiteral("), mais pas ses fichiers : c'est une autre carte, à décharger comme une nouvelle bobine.");
}

Earlier earlierOf(const Context &context, const Facts &facts)
{
    Earlier out;
    const auto started = [](const CardOffload &c) { return c.started.value_or(QDateTime()); };
    // The verified card this one is, by its files.
    std::optional<CardOffload> same;
    if (facts.sourceFiles)
        for (auto it = context.previousOffloads.crbegin(); it != context.previousOffloads.crend(); ++it)
            if (sameFiles(*facts.sourceFiles, *it)) {
                same = *it;
                break;
            }
    if (!context.previousOffloads.isEmpty()) {
        out.files = same ? Earlier::Files::same : facts.sourceFiles ? Earlier::Files::other : Earlier::Files::unread;
        out.card = same ? same : context.previousOffloads.constLast();
    }
    if (context.unfinishedOffloads.isEmpty())
        return out;
    // The unfinished copy it is to finish: the newest its files allow.
    std::optional<CardOffload> unfinished;
    if (!facts.sourceFiles)
        unfinished = context.unfinishedOffloads.constLast();
    else
        for (auto it = context.unfinishedOffloads.crbegin(); it != context.unfinishedOffloads.crend(); ++it)
            if (holdsFilesOf(*facts.sourceFiles, *it)) {
                unfinished = *it;
                break;
            }
    // A verified card offloaded since: the very files, the card itself by
    // its files (changed since), or (unknown) the name.
    std::optional<CardOffload> itself;
    if (facts.sourceFiles && !same)
        for (auto it = context.previousOffloads.crbegin(); it != context.previousOffloads.crend() && !itself; ++it)
            if (holdsFilesOf(*facts.sourceFiles, *it) && !it->files.isEmpty())
                itself = *it;
    const std::optional<CardOffload> since = same ? same : facts.sourceFiles ? itself : out.card;
    if (unfinished && since && started(*since) > started(*unfinished))
        return out;
    if (unfinished) {
        out.unfinished = unfinished;
        out.unfinishedFiles = facts.sourceFiles ? Earlier::Files::same : Earlier::Files::unread;
    } else if (!same) {
        out.unfinished = context.unfinishedOffloads.constLast();
        out.unfinishedFiles = Earlier::Files::other;
    }
    return out;
}

QString destName(const QUrl &folder, const Project &project)
{
    // Whole path components: a folder under /Volumes/RAID2 does not belong
    // to a destination at /Volumes/RAID.
    // A destination set below another one holds its folders itself: the
    // deepest that holds the folder names it.
    const QString p = PathRules::standardized(folder.toLocalFile());
    const DestinationConfig *holder = nullptr;
    for (const DestinationConfig &d : project.destinations)
        if (PathRules::isSameOrInside(p, d.path)
            && (!holder || PathRules::standardized(d.path).size() > PathRules::standardized(holder->path).size()))
            holder = &d;
    if (holder)
        return holder->label.isEmpty() ? lastComponent(holder->path) : holder->label;
    return lastComponent(p);
}

} // namespace ravesk::Preflight
