// Deleting a production: counts, the journal line, the current mark, the
// thumbnails, and the busy rule followed live from the workflow center.

#include "MainThreadGuard.h"
#include "SettingsFixture.h"
#include "TestMain.h"

#include "model/AppLog.h"
#include "model/ToastCenter.h"
#include "screens/settings/DeleteProductionModel.h"
#include "screens/settings/ProjectEdit.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QSignalSpy>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Two days, three cards, forty clips, in the current production.
Project filledProduction(LibraryStore &store, const QString &name)
{
    // newProject also makes the new production current, so the days below go into it and
    // store.project() at the end returns a copy of it.
    store.newProject(name);
    for (int d = 0; d < 2; ++d) {
        const QUuid day = store.newDay(at(2025, 6, 12 + d));
        // Day 0 gets two cards and day 1 gets one. The first card of a day holds 15 clips and the
        // second 10, so 15 + 10 + 15 = 40, the total countsAndJournal expects.
        for (int c = 0; c < (d == 0 ? 2 : 1); ++c) {
            QList<Clip> clips;
            for (int i = 0; i < (c == 0 ? 15 : 10); ++i)
                clips.append(clipWith({}));
            CardOffload card = cardWith(clips);
            card.destinationPaths = {QStringLiteral("/tmp/nowhere")};
            store.addCard(card, day);
        }
    }
    return store.project();
}

} // namespace

class TestSettingsDeletion : public QObject
{
    Q_OBJECT

    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<ToastCenter> toasts;
    std::unique_ptr<WorkflowCenter> center;

private Q_SLOTS:
    void init()
    {
        // The order matters: the log is given a plain pointer to the toasts, and the center plain
        // pointers to the store and the log, so each must exist before it is handed over.
        store = freshStore();
        log = std::make_unique<AppLog>();
        toasts = std::make_unique<ToastCenter>();
        log->setToasts(toasts.get());
        center = std::make_unique<WorkflowCenter>(store.get(), log.get());
    }
    void cleanup()
    {
        // The center goes first and the store last, so nothing outlives an object it was given a
        // pointer to.
        center.reset();
        log.reset();
        toasts.reset();
        store.reset();
    }

    void countsAndJournal()
    {
        // A copy taken before the deletion; its id and name stay available for the checks once the
        // store has dropped the production.
        const Project film = filledProduction(*store, QStringLiteral("Film"));
        DeleteProductionModel sheet(film, store.get(), center.get(), log.get());
        QCOMPARE(sheet.title(), QStringLiteral("Supprimer « Film » ?"));
        QCOMPARE(sheet.summary(), QStringLiteral("2 jour(s) · 3 carte(s) · 40 clips"));
        QVERIFY(!sheet.busy());
        QVERIFY(sheet.confirm());
        // The journal counts cards, not clips.
        const LogEntry &line = log->entries().last();
        QCOMPARE(line.level, LogEntry::Level::warn);
        QCOMPARE(line.text, QStringLiteral("Production « Film » retirée de la bibliothèque (3 cartes). "
                                           "Les fichiers sur disque sont conservés."));
        QCOMPARE(toasts->toasts().last().title, QStringLiteral("Production supprimée"));
        for (const Project &p : store->library().projects)
            QVERIFY(p.id != film.id);
        // Saved: the file on disk no longer holds it.
        QTRY_VERIFY(!store->savePending());
        // Saving is deferred, so the file is read back only once no save is pending; before that
        // it could still hold Film.
        const std::optional<Library> saved = savedLibrary();
        QVERIFY(saved);
        // One production is left: the one freshStore began with, since filledProduction added Film
        // beside it.
        QCOMPARE(saved->projects.size(), 1);
        QVERIFY(saved->projects.first().id != film.id);
    }

    void emptyProduction()
    {
        const Project only = store->project();
        DeleteProductionModel sheet(only, store.get(), center.get(), log.get());
        QCOMPARE(sheet.summary(), QStringLiteral("0 jour(s) · 0 carte(s) · 0 clips"));
        QVERIFY(sheet.confirm());
        QVERIFY(log->entries().last().text.contains(QStringLiteral("(0 cartes)")));
        // The only production leaves a fresh one, current.
        QCOMPARE(store->library().projects.size(), 1);
        QCOMPARE(store->project().name, QStringLiteral("Nouveau projet"));
        // The replacement's name alone would not prove that the old production is gone, so the ids
        // are compared as well.
        QVERIFY(store->project().id != only.id);
        QCOMPARE(store->library().currentProjectID, std::optional<QUuid>(store->project().id));
    }

    void currentMark()
    {
        // The list will be first, B, C, with C current because it was created last.
        const QUuid first = store->project().id;
        store->newProject(QStringLiteral("B"));
        const QUuid b = store->project().id;
        store->newProject(QStringLiteral("C"));
        const QUuid c = store->project().id;
        // Not current: the current one stays.
        DeleteProductionModel(store->library().projects.at(1), store.get(), center.get(), log.get()).confirm();
        QCOMPARE(store->project().id, c);
        // Current: the first remaining one becomes current.
        DeleteProductionModel(store->project(), store.get(), center.get(), log.get()).confirm();
        // With B already gone the list was first, C; deleting C leaves only the starting
        // production to take the mark.
        QCOMPARE(store->project().id, first);
        QVERIFY(b != first);
    }

    void thumbnailsStayInTheirFolder()
    {
        store->newProject(QStringLiteral("Film"));
        const QUuid day = store->newDay(at(2025, 6, 12));
        // QFile::open does not create missing folders, so the thumbnails folder has to exist
        // before the files are written.
        QDir().mkpath(AppPaths::thumbnails());
        const QString inside = AppPaths::thumbnails() + QStringLiteral("/vignette.jpg");
        const QString outside = AppPaths::support() + QStringLiteral("/dehors.jpg");
        for (const QString &f : {inside, outside}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("jpg");
        }
        Clip mine = clipWith({});
        mine.thumbnail = QStringLiteral("vignette.jpg");
        Clip escaping = clipWith({});
        // This name climbs out of the thumbnails folder. The deletion must leave the file it
        // points at alone, even though a clip of the deleted production names it.
        escaping.thumbnail = QStringLiteral("../dehors.jpg");
        store->addCard(cardWith({mine, escaping}), day);
        {
            // Removed off the main thread (counted by the guard when the
            // test runs behind it).
            MainThreadGuard guard({AppPaths::support()});
            QVERIFY(DeleteProductionModel(store->project(), store.get(), center.get(), log.get()).confirm());
            QVERIFY2(guard.hits() == 0, qPrintable(guard.last()));
        }
        QTRY_VERIFY(!QFile::exists(inside));
        // Checked only after the first thumbnail has gone; earlier, the file could be there merely
        // because the removal had not started.
        QVERIFY(QFile::exists(outside));
    }

    void busyFollowsTheRuns()
    {
        const Project film = filledProduction(*store, QStringLiteral("Film"));
        // Creating the second production makes it current, so filmSheet below works on a
        // production that is not the current one.
        const Project other = filledProduction(*store, QStringLiteral("Autre"));
        const QUuid filmCard = film.days.first().cards.first().id;

        // A re-verification of one of Film's cards that runs until told to end.
        HeldFollowUp held;
        held.holdIn(*center);

        DeleteProductionModel filmSheet(film, store.get(), center.get(), log.get());
        DeleteProductionModel otherSheet(other, store.get(), center.get(), log.get());
        QSignalSpy changed(&filmSheet, &DeleteProductionModel::changed);
        center->schedule(filmCard, true, std::nullopt, {}, {});
        // The run starts asynchronously; held.job is set once it has begun, and the busy checks
        // mean nothing before that.
        QTRY_VERIFY(held.job);
        QVERIFY(filmSheet.busy());
        // The run's card is another production's: not busy.
        QVERIFY(!otherSheet.busy());
        // While busy, confirm() returns false and removes nothing: the next check still finds the
        // card in the store.
        QVERIFY(!filmSheet.confirm());
        QVERIFY(store->cardIDs(film.id).contains(filmCard));
        QCOMPARE(DeleteProductionModel::busyText(),
                 QStringLiteral("Un déchargement de cette production est en cours. Attendez la fin pour la supprimer."));

        // Suspended is still active.
        held.job->setState(JobState::suspended);
        QVERIFY(filmSheet.busy());

        // The run ends: the sheet hears it and lets the deletion through.
        changed.clear();
        held.complete();
        // The spy was emptied just before the run ended, so these signals come from the ending and
        // not from the start or the suspension.
        QVERIFY(changed.size() > 0);
        QVERIFY(!filmSheet.busy());
        QVERIFY(filmSheet.confirm());
    }

    void cardAddedLaterCounts()
    {
        const Project film = filledProduction(*store, QStringLiteral("Film"));
        // The sheet receives a copy of film made before the late card exists. To be busy further
        // down, it has to look up the production's cards in the store and not in that copy.
        DeleteProductionModel sheet(film, store.get(), center.get(), log.get());
        // A card that joins after the sheet opened, with a run on it.
        CardOffload late = cardWith({clipWith({})});
        late.destinationPaths = {QStringLiteral("/tmp/nowhere")};
        store->addCard(late, film.days.last().id);
        HeldFollowUp held;
        held.holdIn(*center);
        // The run is on the late card alone, so no card known when the sheet opened can account
        // for the busy state.
        center->schedule(late.id, true, std::nullopt, {}, {});
        QTRY_VERIFY(held.job);
        QVERIFY(sheet.busy());
    }
};

RAVESK_TEST_MAIN(TestSettingsDeletion)
#include "tst_settings_deletion.moc"
