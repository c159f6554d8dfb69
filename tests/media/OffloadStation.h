#pragma once

// A headless station for tests that offload a card from end to end: the
// library in the test's private home, the journal with its toasts, the
// workflow center, and a production "Film" whose two destinations are
// temporary folders, each counted as a disk of its own. The production's
// workflow options stay its defaults.

#include "../workflow/WorkflowFixture.h"

#include "model/ToastCenter.h"
#include "platform/FakeSoundPlayer.h"

#include <QTest>

#include <memory>

namespace ravesk::test {

struct OffloadStation
{
    CardTree card;
    CardTree disks;
    FakeSoundPlayer sounds;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<ToastCenter> toasts;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<WorkflowCenter> center;

    OffloadStation()
    {
        disks.addDir(QStringLiteral("RAID"));
        disks.addDir(QStringLiteral("Navette"));
        store = std::make_unique<LibraryStore>();
        store->setSaveDelayMs(100);
        toasts = std::make_unique<ToastCenter>();
        toasts->setLifetimes(600'000, 600'000); // every toast of a test stays to be looked at
        log = std::make_unique<AppLog>();
        log->setToasts(toasts.get());
        store->setLog(log.get());
        center = std::make_unique<WorkflowCenter>(store.get(), log.get());
        center->gate().setPollIntervalMs(50);
        center->setSoundPlayer(&sounds);
        // The two folders stand for two copy disks.
        center->setDisks(disksApart({disks.path(QStringLiteral("RAID")), disks.path(QStringLiteral("Navette"))}));

        Project p = store->project();
        p.name = QStringLiteral("Film");
        p.requiredCopies = 2;
        p.destinations = {destination(QStringLiteral("RAID"), disks.path(QStringLiteral("RAID"))),
                          destination(QStringLiteral("Navette"), disks.path(QStringLiteral("Navette")))};
        store->setProject(p);
    }

    ~OffloadStation()
    {
        // No engine or follow-up job may outlive the folders and the library:
        // the center stops its engines and waits for their threads.
        center.reset();
        store.reset();
    }

    // Offloads the card as roll A001 of camera A and waits for the whole run,
    // follow-up jobs included; records a test failure when it does not end.
    WorkflowRun *offload()
    {
        WorkflowRun *run = center->start(QUrl::fromLocalFile(card.root()), QStringLiteral("CARD"), QStringLiteral("A"),
                                         QStringLiteral("A001"), true, QStringLiteral("Canon"));
        if (run && !QTest::qWaitFor([run] { return !run->isActive(); }, 60000))
            QTest::qFail("the run did not finish", __FILE__, __LINE__);
        return run;
    }

    QStringList journalTexts() const
    {
        QStringList out;
        for (const LogEntry &e : log->entries())
            out.append(e.text);
        return out;
    }
};

} // namespace ravesk::test
