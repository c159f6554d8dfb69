#pragma once

// Shared by the production settings tests: a fresh library in the test's
// private home, read back from the file on disk when a test asks.

#include "model/AppPaths.h"
#include "model/Library.h"
#include "model/LibraryStore.h"
#include "model/LibraryStoreFiles.h"
#include "model/AppLog.h"
#include "model/ToastCenter.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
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

// Saves the view when screenshots are asked for (RAVESK_SCREENSHOT_DIR).
inline void shoot(QWidget &view, const QString &name)
{
    const QString dir = qEnvironmentVariable("RAVESK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    view.show();
    QTest::qWait(100);
    view.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// What the tool sheets' tests stand on: the station's preferences in a
// private file, whose reports folder is "Rapports" in a temporary folder; a
// clock stopped on 6 March 2026 at ten; a fresh store; a journal with its
// toasts. Everything is undone when it goes.
struct ToolSheetWorld
{
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeClock clock{at(2026, 3, 6)};
    std::unique_ptr<LibraryStore> store;
    ToastCenter toasts;
    AppLog log;

    ToolSheetWorld()
    {
        prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        Preferences::setShared(prefs.get());
        prefs->setValue(QStringLiteral("reportsFolder"), reportsRoot());
        setClock(&clock);
        store = freshStore();
        log.setToasts(&toasts);
    }
    ~ToolSheetWorld()
    {
        store.reset();
        setClock(nullptr);
        Preferences::setShared(nullptr);
    }

    QString reportsRoot() const { return dir.filePath(QStringLiteral("Rapports")); }
};

} // namespace ravesk::test
