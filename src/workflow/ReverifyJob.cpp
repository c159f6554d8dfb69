#include "workflow/ReverifyJob.h"

#include "engine/CopyReader.h"
#include "engine/EngineError.h"
#include "engine/FileHasher.h"
#include "engine/MHLHistory.h"
#include "engine/MHLVerifier.h"
#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "platform/Clock.h"
#include "platform/DiskReading.h"
#include "platform/FileOps.h"
#include "platform/SystemDisks.h"
#include "workflow/CardReview.h"
#include "workflow/DiskPresence.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace ravesk::ReverifyJob {

namespace {

// A secured card file as the check of one copy needs it.
struct CardFile
{
    QString relativePath; // the card's name of the file
    QString place;        // where its copy lies on the destination checked
    QString hash;         // the checksum the card recorded
};

// What the check of one copy found.
struct Found
{
    std::optional<MHLCheckResult> result; // the history's check, when it ran
    QString historyProblem;               // why it could not run
    std::optional<QString> gone;          // the copy's disk is not there
    QList<QPair<QString, CopyProof>> proofs; // card file -> what was read of its copy
    int readApart = 0;                    // card files the history does not vouch for, read on their own
    int others = 0;                       // files of the history, not the card's, found wrong
    DiskIdentity disk;                    // the disk under the copy, read right after its check
};

struct Pass
{
    FollowUpContext context;
    QPointer<JobRecord> job;
    QUuid cardID;
    QString roll;
    QStringList paths;
    QStringList names;
    Project production;
    HashAlgorithm algorithm = HashAlgorithm::xxh64;
    QList<QList<CardFile>> files; // by destination
    int next = 0;
    int identical = 0;
    QStringList lines;
    // What each destination's check found, by destination; none where the
    // job stopped before it.
    QList<std::optional<Found>> found;
    std::function<void()> done;

    void finish()
    {
        auto d = std::move(done);
        done = nullptr;
        if (d)
            d();
    }
};

void step(const std::shared_ptr<Pass> &pass);

// The card's chain, at a copy's root: where the copy's own history went on
// from the card's, it is no longer the card's bytes, and counts when that
// history reads whole and records every generation of the card's history,
// each just read on that copy as the card's at its own path (the history's
// read checks each recorded identifier against the file).
CopyProof chainGoesOn(const QString &root, int index, const QList<CardFile> &files, const QList<CopyProof> &read,
                      CopyProof chain, const QString &cardHash)
{
    const MHLHistory::State state = MHLHistory(root).read();
    QSet<QString> recorded;
    for (const MHLHistory::ChainEntry &e : state.chain.entries)
        recorded.insert(MHLHistory::folderName + QLatin1Char('/') + e.name);
    bool whole = state.problems.isEmpty();
    for (qsizetype i = 0; i < files.size() && whole; ++i) {
        const CardFile &f = files.at(i);
        if (MHLHistory::isInsideHistory(f.relativePath) && MHLHistory::sequenceOf(QFileInfo(f.relativePath).fileName()))
            whole = f.place == f.relativePath && read.at(i).proves() && recorded.contains(f.relativePath);
    }
    if (!whole) {
        chain.why = ProofWhy::historyDiffers;
        return chain;
    }
    return {index, ProofHow::reverified, ProofWhy::none, cardHash, clock().now()};
}

// Reads one copy against the card: each card file at its own path on the
// copy's disk by the one reader of copies (CopyReader), then the copy's
// own history, which takes what was just read instead of reading those
// files again. Each card file gets one proof: it counts only where the
// bytes read are the card's checksum and the history, where it lists the
// file in the card's algorithm, says that checksum too. A copy whose disk
// is gone is not read at all. Worker thread.
Found checkCopy(const QString &root, int index, const QList<CardFile> &files, HashAlgorithm algorithm,
                std::size_t block, const MHLVerifier::Progress &progress, const std::atomic<bool> *stop,
                const Project &production, const Disks &disks)
{
    Found out;
    out.gone = DiskPresence::problemOf(root, production, disks);
    if (out.gone) {
        for (const CardFile &f : files)
            out.proofs.append({f.relativePath, CopyProof{index, ProofHow::failed, ProofWhy::diskGone, {}, clock().now()}});
        return out;
    }
    CopyReader::Options options;
    options.bufferSize = block;
    options.isCancelled = [stop] { return stop && stop->load(); };
    QList<CopyReader::Wanted> wanted;
    wanted.reserve(files.size());
    for (const CardFile &f : files)
        wanted.append({f.place, f.hash});
    const int total = int(files.size());
    const QList<CopyProof> read = CopyReader::proveAll(
        root, index, wanted, algorithm, ProofHow::reverified, options, [&](int i, const CopyProof &) {
            // Called once file i is read: i + 1 files are done.
            if (progress)
                progress(i + 1, total, files.at(i).relativePath);
        });

    MHLVerifier::Known known;
    known.format = hashFormatOf(algorithm);
    for (int i = 0; i < total; ++i) {
        const CopyProof &p = read.at(i);
        const ProofWhy why = p.why == ProofWhy::differs ? ProofWhy::none : p.why;
        known.reads.insert(files.at(i).relativePath, CopyReader::Read{p.checksum, why});
    }
    try {
        out.result = MHLVerifier::verify(root, block, {}, stop, &known);
    } catch (const EngineError &e) {
        if (e.kind() == EngineError::Kind::cancelled)
            throw;
        out.historyProblem = e.message();
    }
    for (int i = 0; i < total; ++i) {
        const CardFile &f = files.at(i);
        CopyProof proof = read.at(i);
        // The card's root history is no content of the copy's: its files
        // are read where they were put, and its chain may be the one the
        // copy's history went on with.
        if (MHLHistory::isInsideHistory(f.relativePath)) {
            if (f.relativePath == MHLHistory::folderName + QLatin1Char('/') + MHLHistory::chainName
                && f.place == f.relativePath && proof.why == ProofWhy::differs)
                proof = chainGoesOn(root, index, files, read, proof, f.hash);
            // A copy whose own history is not whole is taken for sealed by
            // no reader: nothing of it counts, the card's history neither.
            if (proof.proves() && out.result && !out.result->rootWhole) {
                proof.how = ProofHow::failed;
                proof.why = ProofWhy::historyDiffers;
            }
            out.proofs.append({f.relativePath, proof});
            continue;
        }
        const bool listed = out.result && out.result->formats.value(f.relativePath, HashFormat::c4) == known.format
                            && out.result->formats.contains(f.relativePath);
        // A file in a folder that holds a history of its own (one the card
        // holds) is that history's to vouch for, as the card has it: the
        // copy's root history does not list it.
        const bool theirs = out.result && std::any_of(out.result->childHistories.cbegin(),
                                                      out.result->childHistories.cend(),
                                                      [&f](const QString &child) {
                                                          return f.relativePath.startsWith(child);
                                                      });
        if (!listed && !theirs)
            ++out.readApart;
        // The bytes are the card's; a history that lists them with another
        // checksum in the card's algorithm, or that no reader takes for one
        // set of bytes there, does not vouch for them: the same rule as at
        // the end of a copy.
        if (proof.proves() && listed && out.result
            && MHLVerifier::vouch(*out.result, f.relativePath) == MHLVerifier::Vouch::contradicts) {
            proof.how = ProofHow::failed;
            proof.why = ProofWhy::historyDiffers;
        }
        out.proofs.append({f.relativePath, proof});
    }
    if (out.result) {
        QSet<QString> places;
        for (const CardFile &f : files)
            places.insert(f.relativePath);
        for (const QStringList *list : {&out.result->mismatched, &out.result->missing, &out.result->unreadable})
            for (const QString &path : *list)
                out.others += !places.contains(path);
    }
    out.disk = disks.identify(root);
    return out;
}

// The job's lines about one copy: what stopped its history, then how many
// card files it could not prove, by reason.
QStringList copyLines(int i, const Found &f, const QString &hashProblem)
{
    const QString copy = QStringLiteral("copie ") + QString::number(i + 1) + QStringLiteral(" : ");
    QStringList lines;
    if (!hashProblem.isEmpty()) {
        lines.append(copy + hashProblem);
        return lines;
    }
    if (f.gone) {
        lines.append(copy + *f.gone);
        return lines;
    }
    if (!f.historyProblem.isEmpty())
        lines.append(copy + f.historyProblem);
    if (f.result)
        for (const QString &error : f.result->errors)
            lines.append(copy + error);
    int differs = 0;
    int missing = 0;
    int unreadable = 0;
    int history = 0;
    for (const auto &[path, p] : f.proofs) {
        differs += p.why == ProofWhy::differs;
        missing += p.why == ProofWhy::missing;
        unreadable += p.why == ProofWhy::unreadable;
        history += p.why == ProofWhy::historyDiffers;
    }
    const auto count = [&](int n, const QString &what) {
        if (n > 0)
            lines.append(copy + QString::number(n) + QStringLiteral(" fichier(s) ") + what);
    };
    count(differs, QStringLiteral("différent(s)"));
    count(missing, QStringLiteral("manquant(s)"));
    count(unreadable, QStringLiteral("illisible(s)"));
    count(history, QStringLiteral("dont l'historique ASC MHL ne porte pas la somme de la carte"));
    // A history that vouches for fewer card files than it should is itself
    // a fault of the copy's seal, even when the files read apart are right.
    if (f.result && f.readApart > 0)
        lines.append(copy + QStringLiteral("l'historique ASC MHL ne couvre pas ") + QString::number(f.readApart)
                     + QStringLiteral(" fichier(s) de la carte, relus un à un"));
    // The history's findings on files that are not the card's (they count
    // for no copy, but the seal is not whole).
    if (f.result && f.others > 0)
        lines.append(copy + QString::number(f.others)
                     + QStringLiteral(" autre(s) fichier(s) de l'historique différent(s), manquant(s) ou illisible(s)"));
    return lines;
}

// Writes what the copies' checks read into the card, through the one
// function every job records with: each card file gets the proof of each
// copy checked, and a copy proven lies on the disk read now (`disks`). The
// card's status and counts follow from the proofs.
// Returns how many files lost a counted copy; `taken` gets each copy that
// does not count, as the card now holds its proof.
int recordFindings(CardOffload &card, const QList<std::optional<Found>> &found, int required,
                   const QList<DiskIdentity> &disks, QList<QPair<QString, CopyProof>> *taken)
{
    int lost = 0;
    QHash<QString, int> byPath;
    for (int k = 0; k < card.files.size(); ++k)
        byPath.insert(card.files.at(k).relativePath, k);
    QSet<QString> losing;
    for (qsizetype index = 0; index < found.size(); ++index) {
        const std::optional<Found> &f = found.at(index);
        if (!f)
            continue;
        const int i = int(index);
        bool proved = false;
        for (const auto &[path, proof] : f->proofs) {
            const auto at = byPath.constFind(path);
            if (at == byPath.cend())
                continue;
            OffloadedFile &file = card.files[*at];
            const bool counted = file.verifiedDestinations.contains(i);
            file.prove(proof);
            if (counted && !file.verifiedDestinations.contains(i))
                losing.insert(path);
            if (const std::optional<CopyProof> kept = file.proofOn(i); kept && !kept->proves())
                taken->append({path, *kept});
            proved = proved || file.verifiedDestinations.contains(i);
        }
        // A copy proven now lies on the disk read now.
        if (proved && !disks.value(i).isEmpty())
            card.setDiskOf(i, disks.value(i));
        // What an earlier version wrote of this copy's last check.
        card.errors.removeIf([i](const QString &e) { return CardOffload::isOlderReverifyLine(e, i); });
    }
    lost = int(losing.size());
    card.settle(required);
    return lost;
}

// The card as this check leaves it, saved; the journal lines that say what
// became of it.
QList<std::pair<LogEntry::Level, QString>> recordOnCard(const std::shared_ptr<Pass> &pass,
                                                        const QList<DiskIdentity> &disks)
{
    LibraryStore *store = pass->context.store;
    if (!store || !store->card(pass->cardID))
        return {};
    const int required = CardReview::requiredCopiesFor(*store, pass->cardID);
    const CardStatus before = store->card(pass->cardID)->status;
    int lost = 0;
    QList<QPair<QString, CopyProof>> taken;
    store->updateCard(pass->cardID,
                      [&](CardOffload &card) { lost = recordFindings(card, pass->found, required, disks, &taken); });
    const CardStatus after = store->card(pass->cardID)->status;
    QList<std::pair<LogEntry::Level, QString>> out;
    if (after == CardStatus::incomplete && before == CardStatus::verified)
        out.append({LogEntry::Level::error, pass->roll + QStringLiteral(" : à revoir — ") + QString::number(lost)
                                                + QStringLiteral(" fichier(s) perdent une copie vérifiée. Ne pas formater.")});
    else if (after == CardStatus::verified && before == CardStatus::incomplete)
        out.append({LogEntry::Level::ok,
                    pass->roll + QStringLiteral(" : copies relues identiques, la carte n'est plus à revoir.")});
    // Each copy that no longer counts, naming its files.
    for (const QString &line : CardReview::findingLines(taken, pass->names))
        out.append({LogEntry::Level::error, pass->roll + QStringLiteral(" : ") + line});
    return out;
}

void stopCancelled(const std::shared_ptr<Pass> &pass)
{
    if (JobRecord *job = pass->job) {
        job->setState(JobState::cancelled);
        job->setFinished(clock().now());
    }
    pass->finish();
}

// The disks the copies proven by this pass lie on, read again together once
// every check is done: the copies then compare within one reading. A disk
// that is not the one read right after its own check (unplugged, plugged
// again meanwhile) keeps that reading.
void readDisksThenConclude(const std::shared_ptr<Pass> &pass);

void conclude(const std::shared_ptr<Pass> &pass, const QList<DiskIdentity> &disks)
{
    JobRecord *job = pass->job;
    if (!job) {
        pass->finish();
        return;
    }
    const QList<std::pair<LogEntry::Level, QString>> verdict = recordOnCard(pass, disks);
    const bool clean = pass->lines.isEmpty();
    const QString detail = clean ? QString::number(pass->identical) + QStringLiteral(" fichiers identiques sur ")
                                       + QString::number(pass->paths.size()) + QStringLiteral(" copie(s)")
                                 : pass->lines.join(QStringLiteral(" · "));
    {
        const JobRecord::Batch batch(job);
        job->setErrors(pass->lines);
        job->setProgress(1.0);
        job->setFinished(clock().now());
        job->setState(clean ? JobState::complete : JobState::failed);
        job->setDetail(detail);
    }
    if (AppLog *log = pass->context.log) {
        const QString text = pass->roll + QStringLiteral(" · relecture : ") + detail;
        const bool toReview = !verdict.isEmpty() && verdict.first().first == LogEntry::Level::error
                              && verdict.first().second.contains(QStringLiteral(" : à revoir — "));
        if (clean)
            log->add(LogEntry::Level::ok, text);
        else
            log->add(LogEntry::Level::error, text, toReview ? QStringLiteral("À revoir") : QStringLiteral("Relecture"));
        for (const auto &[level, line] : verdict)
            log->add(level, line);
    }
    pass->finish();
}

void readDisksThenConclude(const std::shared_ptr<Pass> &pass)
{
    QStringList checked;
    for (qsizetype i = 0; i < pass->paths.size(); ++i)
        if (pass->found.value(i) && !pass->found.value(i)->gone)
            checked.append(pass->paths.at(i));
    if (checked.isEmpty() || !pass->context.disks || !pass->context.receiver) {
        conclude(pass, {});
        return;
    }
    DiskReading::identify(pass->context.disks, checked, pass->context.receiver, [pass](const QList<DiskIdentity> &read) {
        QList<DiskIdentity> disks(pass->paths.size());
        qsizetype k = 0;
        for (qsizetype i = 0; i < pass->paths.size(); ++i) {
            if (!pass->found.value(i) || pass->found.value(i)->gone)
                continue;
            const DiskIdentity &now = read.value(k++);
            const DiskIdentity then = pass->found.value(i)->disk; // a copy: value() hands a temporary
            DiskIdentity was = then;
            was.reading = now.reading;
            disks[i] = now == was ? now : then;
        }
        conclude(pass, disks);
    });
}

void take(const std::shared_ptr<Pass> &pass, int i, const std::optional<Found> &found, const QString &error)
{
    if (pass->found.size() <= i)
        pass->found.resize(i + 1);
    pass->found[i] = found;
    if (!found) {
        pass->lines += copyLines(i, Found{}, error);
        return;
    }
    for (const auto &[path, p] : found->proofs)
        pass->identical += p.proves();
    pass->lines += copyLines(i, *found, QString());
}

void verifyDestination(const std::shared_ptr<Pass> &pass, const QSet<TaskResource> &disk)
{
    JobRecord *job = pass->job;
    const int i = pass->next;
    const int n = int(pass->paths.size());
    const QString root = pass->paths.at(i);
    {
        const JobRecord::Batch batch(job);
        job->setState(JobState::running);
        job->setDetail(QStringLiteral("copie ") + QString::number(i + 1) + QStringLiteral(" / ") + QString::number(n)
                       + QStringLiteral(" · ") + QFileInfo(root).fileName());
    }
    const std::size_t block = std::size_t(stationBufferBytes());
    const QPointer<JobRecord> jobGuard = pass->job;

    auto progress = [jobGuard, i, n](int index, int total, const QString &) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [jobGuard, index, total, i, n] {
                if (!jobGuard || jobGuard->state() != JobState::running)
                    return;
                const JobRecord::Batch batch(jobGuard);
                jobGuard->setDone(index);
                jobGuard->setTotal(total);
                jobGuard->setProgress((double(index) / std::max(total, 1) + i) / n);
            },
            Qt::QueuedConnection);
    };
    pass->context.work->run(
        pass->context.receiver,
        [root, i, files = pass->files.at(i), algorithm = pass->algorithm, block, progress,
         stop = pass->context.work->stopFlag(), production = pass->production, disks = pass->context.disks] {
            return checkCopy(root, i, files, algorithm, block, progress, stop.get(), production, *disks);
        },
        [pass, disk, i](const WorkResult<Found> &result) {
            if (ResourceGate *gate = pass->context.gate)
                gate->release(disk);
            take(pass, i, result.value, result.error);
            ++pass->next;
            if (!pass->job || pass->job->cancelRequested) {
                stopCancelled(pass);
                return;
            }
            step(pass);
        });
}

void step(const std::shared_ptr<Pass> &pass)
{
    JobRecord *job = pass->job;
    ResourceGate *gate = pass->context.gate;
    if (!job || !gate) {
        pass->finish();
        return;
    }
    if (pass->next >= pass->paths.size()) {
        readDisksThenConclude(pass);
        return;
    }
    const QString root = pass->paths.at(pass->next);
    gate->acquireDisks(pass->context.disks, {root}, job, [pass](bool granted, const QSet<TaskResource> &disk,
                                                               const QList<DiskIdentity> &) {
        if (!granted) {
            stopCancelled(pass);
            return;
        }
        if (!pass->job) {
            if (ResourceGate *g = pass->context.gate)
                g->release(disk);
            pass->finish();
            return;
        }
        verifyDestination(pass, disk);
    });
}

} // namespace

void run(const FollowUpContext &context, WorkflowRun *run, JobRecord *job, std::function<void()> done)
{
    const std::optional<CardOffload> card = run && context.store ? context.store->card(run->cardID) : std::nullopt;
    if (!card) {
        if (context.skip)
            context.skip(job, QStringLiteral("carte introuvable"));
        if (done)
            done();
        return;
    }
    auto pass = std::make_shared<Pass>();
    pass->context = context;
    pass->job = job;
    pass->cardID = card->id;
    pass->roll = card->roll;
    pass->paths = card->destinationPaths;
    pass->algorithm = card->algorithm;
    pass->production = CardReview::productionOf(*context.store, card->id);
    pass->names = CardReview::destinationNames(*card, pass->production);
    // What the card secured, with the checksum it recorded, is read against
    // the copies, each at the card's own path. The history a card
    // holds at its root is the one each copy's sealing goes on with: its
    // files are read where the offload put them (at their own path, or
    // beside the copy's own history when that history is another), and its
    // chain, once the copy's history went on from it, counts by that
    // history (chainGoesOn). Any other file, a history the card holds in
    // one of its folders included, is read like the rest.
    // (A copy kept under a conflict name, of the card's history as of any
    // other file, proves nothing: it is read at the card's own path.) A copy
    // made while the card was out (from another copy) was given no file of
    // that history: nothing of it is looked for there.
    // A file not secured as a whole (its copy failed on another
    // destination, or that destination was lost) is read where the card
    // still counts a copy of it: every copy the card counts is read again.
    for (int i = 0; i < card->destinationPaths.size(); ++i) {
        QList<CardFile> files;
        for (const OffloadedFile &f : card->files) {
            if (f.hash.isEmpty() || !(isSecured(f.status) || f.verifiedDestinations.contains(i)))
                continue;
            const bool ofRootHistory = MHLHistory::isInsideHistory(f.relativePath);
            if (ofRootHistory && !f.proofOn(i))
                continue;
            const QString beside = f.relativePath + MHLHistory::besideSuffix;
            const bool aside = ofRootHistory && f.pathOn(i) == beside;
            files.append({f.relativePath, aside ? beside : f.relativePath, f.hash});
        }
        pass->files.append(files);
    }
    pass->done = std::move(done);
    if (!pass->context.disks)
        pass->context.disks = std::make_shared<SystemDisks>();
    job->setStarted(clock().now());
    step(pass);
}

} // namespace ravesk::ReverifyJob
