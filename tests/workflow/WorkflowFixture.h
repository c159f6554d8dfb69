#pragma once

// Shared by the workflow center's tests: a fresh library in the test's
// private home, a production whose destinations are temporary folders, and
// an engine runner that can be slowed down.

#include "CardTree.h"

#include "engine/OffloadEngine.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/Library.h"
#include "model/LibraryStoreFiles.h"
#include "model/LibraryStore.h"
#include "model/ToastCenter.h"
#include "workflow/Confirmation.h"
#include "workflow/PathRules.h"
#include "platform/FakeDisks.h"
#include "workflow/WorkflowCenter.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace ravesk::test {

// How a test's store, journal and workflow center are wired.
struct CenterWiring
{
    std::unique_ptr<ToastCenter> *toasts = nullptr; // the journal shows toasts there when given
    int saveDelayMs = -1;                           // the store's own delay when negative
    bool storeWritesJournal = false;                // the store reports its problems in the journal
    int gatePollMs = 20;
};

// A fresh library store, journal and workflow center, wired as the
// application wires them.
inline void makeCenter(std::unique_ptr<LibraryStore> &store, std::unique_ptr<AppLog> &log,
                       std::unique_ptr<WorkflowCenter> &center, const CenterWiring &wiring)
{
    store = std::make_unique<LibraryStore>();
    if (wiring.saveDelayMs >= 0)
        store->setSaveDelayMs(wiring.saveDelayMs);
    log = std::make_unique<AppLog>();
    if (wiring.toasts) {
        *wiring.toasts = std::make_unique<ToastCenter>();
        log->setToasts(wiring.toasts->get());
    }
    if (wiring.storeWritesJournal)
        store->setLog(log.get());
    center = std::make_unique<WorkflowCenter>(store.get(), log.get());
    center->gate().setPollIntervalMs(wiring.gatePollMs);
}

// The card with `cardID` as the library file on disk holds it.
inline std::optional<CardOffload> savedCard(const QUuid &cardID)
{
    QFile f(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName());
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Library> library = Library::fromFileData(f.readAll());
    if (!library)
        return std::nullopt;
    for (const Project &p : library->projects)
        for (const ShootDay &d : p.days)
            for (const CardOffload &c : d.cards)
                if (c.id == cardID)
                    return c;
    return std::nullopt;
}

// Answers every question with the same answer and remembers them; a
// question with a second way to say yes gets `choice` when one is set.
class ScriptedConfirmation final : public Confirmation
{
public:
    bool answer = true;
    std::optional<Answer> choice;
    QList<Question> asked;
    void ask(const Question &q, std::function<void(bool)> reply) override
    {
        asked.append(q);
        reply(answer);
    }
    void choose(const Question &q, std::function<void(Answer)> reply) override
    {
        if (!choice)
            return Confirmation::choose(q, std::move(reply));
        asked.append(q);
        reply(*choice);
    }
};

// Runs the real engine, sleeping in the progress callback so that a test can
// act while files are still being copied.
struct SlowEngine
{
    std::shared_ptr<std::atomic<int>> delayMs = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);

    WorkflowCenter::EngineRunner runner() const
    {
        auto delay = delayMs;
        auto count = running;
        return [delay, count](OffloadEngine &engine, const OffloadRequest &request,
                              const WorkflowCenter::ProgressFn &progress) {
            ++*count;
            OffloadOutcome out = engine.run(request, [&](const OffloadProgress &p) {
                progress(p);
                if (const int ms = delay->load(); ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            });
            --*count;
            return out;
        };
    }
};

// Every folder of `roots` is a drive of its own (named after its folder);
// anything else is on a disk the station cannot name.
inline std::shared_ptr<FakeDisks> separateDisks(const QStringList &roots)
{
    auto disks = std::make_shared<FakeDisks>();
    for (const QString &r : roots)
        disks->addDrive(r, r);
    return disks;
}

// This station's disks, except that each folder of `roots` is a drive of
// its own: temporary folders of one disk stand for separate copy disks.
inline std::shared_ptr<FakeDisks> disksApart(const QStringList &roots)
{
    auto disks = std::make_shared<FakeDisks>(FakeDisks::Others::station);
    for (const QString &r : roots)
        disks->addDrive(r, r);
    return disks;
}

// The disks a job on `path` waits for at the gate, as the center names them.
inline QSet<TaskResource> disksAt(const Disks &disks, const QString &path)
{
    return TaskResource::on(disks.identify(path));
}

inline void wipeSupportFolder()
{
    QDir(AppPaths::support()).removeRecursively();
}

inline QStringList journalLines()
{
    AppLog::waitUntilTried();
    QFile f(AppLog::journalPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The journal lines of one level with their text, without the time stamp.
inline QStringList journal(const QString &level)
{
    QStringList out;
    const QString tag = QStringLiteral(" [") + level + QStringLiteral("] ");
    for (const QString &line : journalLines()) {
        const int at = line.indexOf(tag);
        if (at > 0)
            out.append(line.mid(at + tag.size()));
    }
    return out;
}

// The library file as the next start finds it.
inline bool writeLibraryFile(const Library &library)
{
    if (!QDir().mkpath(AppPaths::support()))
        return false;
    QFile file(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName());
    return file.open(QIODevice::WriteOnly) && file.write(library.toFileData()) > 0;
}

inline DestinationConfig destination(const QString &label, const QString &path)
{
    DestinationConfig d;
    d.label = label;
    d.path = path;
    return d;
}

} // namespace ravesk::test
