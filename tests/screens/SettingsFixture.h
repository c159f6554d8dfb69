#pragma once

// Shared by the production settings tests: a fresh library in the test's
// private home, read back from the file on disk when a test asks.

#include "model/AppPaths.h"
#include "model/Library.h"
#include "model/LibraryStore.h"
#include "model/LibraryStoreFiles.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <functional>

#include <memory>
#include <optional>

namespace ravesk::test {

// Removes the library of the previous test and builds a store on an empty
// support folder (one production "Nouveau projet").
inline std::unique_ptr<LibraryStore> freshStore()
{
    QDir(AppPaths::support()).removeRecursively();
    auto store = std::make_unique<LibraryStore>();
    store->setSaveDelayMs(10);
    return store;
}

// The library as the file on disk holds it.
inline std::optional<Library> savedLibrary()
{
    QFile f(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName());
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Library::fromFileData(f.readAll());
}

inline QDateTime at(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(10, 0), QTimeZone::systemTimeZone());
}

inline Clip clipWith(const QMap<QString, QString> &fields)
{
    Clip c;
    c.fileName = QStringLiteral("A001C001.mov");
    c.relativePath = c.fileName;
    c.customFields = fields;
    return c;
}

inline CardOffload cardWith(const QList<Clip> &clips)
{
    CardOffload card;
    card.roll = QStringLiteral("A001");
    card.camera = QStringLiteral("A");
    card.clips = clips;
    return card;
}

// A card's re-verification that runs until the test ends it: while it is
// held, the run of that card stays active.
struct HeldFollowUp
{
    JobRecord *job = nullptr;
    std::function<void()> finish;

    // Every re-verification the center starts from now on is held here.
    void holdIn(WorkflowCenter &center)
    {
        center.setFollowUpRunner(JobKind::reverify, [this](WorkflowRun *, JobRecord *j, std::function<void()> done) {
            j->setState(JobState::running);
            job = j;
            finish = std::move(done);
        });
    }
    // The job completes and hands back to the center.
    void complete()
    {
        job->setState(JobState::complete);
        finish();
    }
};

} // namespace ravesk::test
