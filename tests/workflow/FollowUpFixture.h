#pragma once

// Shared by the tests of the jobs scheduled on offloaded cards: cards really
// offloaded by the workflow center onto two destination folders, each folder
// a disk of its own, with a third disk for extra copies.

#include "WorkflowFixture.h"

#include "model/Library.h"
#include "model/LibraryStoreFiles.h"
#include "model/ToastCenter.h"
#include "platform/Preferences.h"

#include <QTest>

namespace ravesk::test {

struct FollowUpBench
{
    std::unique_ptr<CardTree> card;
    std::unique_ptr<CardTree> disks;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<ToastCenter> toasts;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<WorkflowCenter> center;
    std::shared_ptr<FakeDisks> probe;

    // The card's clips, each a few hundred kilobytes.
    static QStringList clipNames() { return {"C001.mov", "C002.mov", "C003.mov", "notes.txt"}; }

    FollowUpBench()
    {
        wipeSupportFolder();
        card = std::make_unique<CardTree>();
        quint32 seed = 1;
        for (const QString &name : clipNames()) {
            card->addFile(QStringLiteral("CLIPS/") + name, 300'000 + seed * 1000, seed);
            ++seed;
        }
        disks = std::make_unique<CardTree>();
        probe = separateDisks({disks->addDir("RAID1"), disks->addDir("RAID2"), disks->addDir("EXTRA")});
        store = std::make_unique<LibraryStore>();
        store->setSaveDelayMs(50);
        toasts = std::make_unique<ToastCenter>();
        log = std::make_unique<AppLog>();
        log->setToasts(toasts.get());
        store->setLog(log.get());
        center = std::make_unique<WorkflowCenter>(store.get(), log.get());
        center->setDisks(probe);
        center->gate().setPollIntervalMs(20);
        center->setFollowUpPollMs(20);
        Project p = store->project();
        p.name = QStringLiteral("Film");
        p.ditName = QStringLiteral("Camille");
        p.requiredCopies = 2;
        p.namingTemplate = QStringLiteral("{bobine}");
        p.workflow.verifySource = false;
        p.workflow.extractMetadata = false;
        p.workflow.transcode = false;
        p.workflow.reportAfter = false;
        p.destinations = {destination("RAID1", disks->path("RAID1")), destination("RAID2", disks->path("RAID2"))};
        store->setProject(p);
    }

    ~FollowUpBench()
    {
        // No job's thread may outlive the folders: the center stops and
        // waits for them.
        QTRY_VERIFY_WITH_TIMEOUT(center->runningCount() == 0, 30000);
        center.reset();
        store.reset();
    }

    // Offloads the card under `roll` and returns its id once the backup ended
    // and its verdict has been said (a card is said ready once its record is
    // saved), so that what a test counts next is its own.
    QUuid offload(const QString &roll)
    {
        const auto said = [this] {
            const QList<LogEntry> entries = log->entries();
            return std::count_if(entries.cbegin(), entries.cend(), [](const LogEntry &e) {
                return e.text.contains(QStringLiteral(" — prête à formater ("));
            });
        };
        const auto saidBefore = said();
        WorkflowRun *run = center->start(QUrl::fromLocalFile(card->root()), QStringLiteral("CARD"),
                                         QStringLiteral("A"), roll, false, std::nullopt);
        if (!run)
            return {};
        const bool ended = QTest::qWaitFor([run] { return !run->isActive(); }, 30000);
        if (!ended || run->backup()->state() != JobState::complete || !saved())
            return {};
        // A ready card is said so once its record is saved: the test's own
        // steps come after that word.
        if (store->card(run->cardID)->readyToFormat(store->project().requiredCopies)
            && !QTest::qWaitFor([&] { return said() > saidBefore; }, 10000))
            return {};
        return run->cardID;
    }

    // Waits until the library file holds every change the store holds now:
    // what waited for that save (a card's verdict) has been said.
    bool saved(int timeoutMs = 30000)
    {
        const auto landed = std::make_shared<bool>(false);
        store->onceSaved(store.get(), [landed] { *landed = true; });
        return QTest::qWaitFor([landed] { return *landed; }, timeoutMs);
    }

    // Offloads the card under "A001" with C003.mov failing on the second
    // copy (its temporary name is taken there) and returns the run once its
    // backup ended failed, the obstacle gone so that a relaunch can copy it.
    WorkflowRun *offloadWithOneFileFailing()
    {
        const QString blocker = disks->path("RAID2") + QStringLiteral("/A001/CLIPS/.C003.mov.vnpart");
        if (!QDir().mkpath(blocker + QStringLiteral("/x")))
            return nullptr;
        WorkflowRun *run = center->start(QUrl::fromLocalFile(card->root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                         QStringLiteral("A001"), false, std::nullopt);
        if (!run || !QTest::qWaitFor([run] { return !run->isActive(); }, 30000)
            || run->backup()->state() != JobState::failed || !QDir(blocker).removeRecursively())
            return nullptr;
        return run;
    }

    // The copy folder of the card on destination `index`.
    QString copy(const QUuid &cardID, int index) const { return store->card(cardID)->destinationPaths.at(index); }

    // The last run scheduled, once all its jobs ended.
    WorkflowRun *scheduleAndWait(const QUuid &cardID, bool reverify, const std::optional<QUrl> &copyTo = std::nullopt)
    {
        center->schedule(cardID, reverify, copyTo, {}, {});
        WorkflowRun *run = center->runs().isEmpty() ? nullptr : center->runs().first();
        if (!run || run->cardID != cardID || !QTest::qWaitFor([run] { return !run->isActive(); }, 30000))
            return nullptr;
        return run;
    }

    QString lastToast() const { return toasts->toasts().isEmpty() ? QString() : toasts->toasts().last().title; }

    // The card as the library file on disk holds it.
    std::optional<CardOffload> cardOnDisk(const QUuid &id) const { return savedCard(id); }
};

// After a relaunch of `run` that stopped before its first file: the card as
// it was before (its files and their proofs, its clips and manifests), no
// longer being written, and the run's backup saying one of them failed (the
// run itself keeps no list of the files: the jobs screen reads the card's).
inline void checkKeptAsItWas(const CardOffload &before, const CardOffload &after, const WorkflowRun *run)
{
    QCOMPARE(after.files, before.files);
    QCOMPARE(after.fileCount, before.fileCount);
    QCOMPARE(after.clips, before.clips);
    QCOMPARE(after.mhlFiles, before.mhlFiles);
    QCOMPARE(after.status, CardStatus::incomplete);
    QVERIFY(after.writingTo.isEmpty());
    QVERIFY(run->outcome());
    QCOMPARE(run->backup()->detail(), QStringLiteral("1 en échec"));
}

// Every file of `after` as it was in `before`, but `path`, whose proofs on
// `withdrawn` are now failed for `why` while its other proofs stay.
inline void checkOnlyProofsWithdrawn(const CardOffload &before, const CardOffload &after, const QString &path,
                                     const QList<int> &withdrawn, ProofWhy why)
{
    QCOMPARE(after.files.size(), before.files.size());
    for (qsizetype i = 0; i < after.files.size(); ++i) {
        const OffloadedFile &f = after.files.at(i);
        if (f.relativePath != path) {
            QCOMPARE(f, before.files.at(i));
            continue;
        }
        for (int d : before.files.at(i).verifiedDestinations) {
            QCOMPARE(f.verifiedDestinations.contains(d), !withdrawn.contains(d));
            if (withdrawn.contains(d))
                QCOMPARE(f.proofOn(d)->why, why);
        }
    }
}

// After a relaunch that stopped before its first file, with the card's file
// `changed` rewritten on the card since `before`: every other file as it
// was, and that one proven nowhere, each copy it had proven now failed for
// the card's change.
inline void checkOnlyTheChangedFileWithdrawn(const CardOffload &before, const CardOffload &after,
                                             const QString &changed)
{
    QList<int> proven;
    for (const OffloadedFile &f : before.files)
        if (f.relativePath == changed)
            proven = f.verifiedDestinations;
    QVERIFY(!proven.isEmpty());
    checkOnlyProofsWithdrawn(before, after, changed, proven, ProofWhy::cardChanged);
    for (const OffloadedFile &f : after.files)
        if (f.relativePath == changed) {
            QVERIFY(f.verifiedDestinations.isEmpty());
            QVERIFY(!isSecured(f.status));
        }
}

// Changes one byte in the middle of a file, keeping its size.
inline void flipByte(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(f.size() / 2));
    char c = 0;
    QVERIFY(f.getChar(&c));
    QVERIFY(f.seek(f.size() / 2));
    QVERIFY(f.putChar(char(c ^ 0x20)));
}

} // namespace ravesk::test
