#include "GuiTestMain.h"

#include "CardTree.h"
#include "WholeApp.h"

#include "app/AppEnvironment.h"
#include "media/PlayerModel.h"
#include "model/ToastCenter.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/Pick.h"
#include "model/PickerFake.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"
#include "workflow/Confirmation.h"
#include "workflow/StationModel.h"
#include "workflow/VolumeMonitor.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

QString libraryPath()
{
    return AppPaths::support() + QStringLiteral("/bibliotheque.json");
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

} // namespace

class TestAppEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void graphIsBuiltInOrderAndLinked();
    void loadingNoticesReachTheToasts();

private:
    std::unique_ptr<CardTree> m_cards;
    WholeApp m_app;
    RefusingConfirmation m_confirmation;
};

void TestAppEnvironment::init()
{
    m_app.begin();
    m_cards = std::make_unique<CardTree>();
    m_cards->addFile(QStringLiteral("PRESENTE/PRIVATE/M4ROOT/CLIP/C0001.MP4"), 2000, 1);
    m_cards->addFile(QStringLiteral("NOUVELLE/PRIVATE/M4ROOT/CLIP/C0001.MP4"), 2000, 2);
    // A card already there when the graph is built.
    m_app.station->backend.addVolume(FakeVolumeBackend::card(m_cards->path(QStringLiteral("PRESENTE")),
                                                             QStringLiteral("PRESENTE"), 1 << 20, 1 << 19));
}

void TestAppEnvironment::cleanup()
{
    m_app.end();
    m_cards.reset();
}

void TestAppEnvironment::graphIsBuiltInOrderAndLinked()
{
    // A library left by a crash: a card still running, and a task history.
    Library library;
    Project film;
    film.name = QStringLiteral("Film");
    film.autoStart = false;
    ShootDay day;
    CardOffload crashed;
    crashed.roll = QStringLiteral("A001");
    crashed.status = CardStatus::running;
    day.cards.append(crashed);
    film.days.append(day);
    film.currentDayID = day.id;
    TaskRecord task;
    task.id = QUuid::createUuid();
    task.cardID = crashed.id;
    task.title = QStringLiteral("A001");
    task.sourceName = QStringLiteral("A001");
    JobSnapshot backup;
    backup.kind = QStringLiteral("backup");
    backup.title = QStringLiteral("Sauvegarde");
    backup.state = QStringLiteral("failed");
    task.jobs.append(backup);
    film.tasks.append(task);
    library.projects.append(film);
    library.currentProjectID = film.id;
    QDir().mkpath(AppPaths::support());
    writeFile(libraryPath(), library.toFileData());

    const AppEnvironment &env = m_app.build(&m_confirmation);

    // The graph's objects, in the order they were built.
    QStringList order;
    for (QObject *child : env.children())
        order.append(QString::fromLatin1(child->metaObject()->className()));
    QCOMPARE(order, (QStringList{QStringLiteral("ravesk::LibraryStore"), QStringLiteral("ravesk::AppLog"),
                                 QStringLiteral("ravesk::ToastCenter"), QStringLiteral("ravesk::VolumeMonitor"),
                                 QStringLiteral("ravesk::Navigation"), QStringLiteral("ravesk::PlayerModel"),
                                 QStringLiteral("ravesk::TranscodeQueue"),
                                 QStringLiteral("ravesk::WorkflowCenter"),
                                 QStringLiteral("ravesk::StationModel"),
                                 QStringLiteral("ravesk::GradeSession")}));
    // The grade session answers the player's pipette clicks.
    QVERIFY(env.player().onPick);
    QCOMPARE(env.log().toasts(), &env.toasts());
    QCOMPARE(Pick::picker(), &m_app.station->picker);

    // The store repaired the card the crash left running.
    const std::optional<CardOffload> card = env.store().card(crashed.id);
    QVERIFY(card);
    QCOMPARE(card->status, CardStatus::interrupted);
    QVERIFY(card->errors.contains(QStringLiteral("Déchargement interrompu (application fermée). À refaire.")));

    // The workflow center restored the production's history.
    QCOMPARE(env.workflows().runs().size(), 1);
    QCOMPARE(env.workflows().runs().first()->id, task.id);
    QVERIFY(env.workflows().runs().first()->archived);

    // The card present at start is listed, not announced.
    QCOMPARE(env.volumes().volumes().size(), 1);
    QVERIFY(!env.station().armed());
    QVERIFY(!env.nav().offloadShown());

    // A card mounted now reaches the station, and arming it opens the sheet.
    m_app.station->backend.addVolume(FakeVolumeBackend::card(m_cards->path(QStringLiteral("NOUVELLE")),
                                                             QStringLiteral("NOUVELLE"), 1 << 20, 1 << 19));
    QTRY_VERIFY(env.station().armed()); // once its folder has told what camera it comes from
    QCOMPARE(env.station().armed()->source.name, QStringLiteral("NOUVELLE"));
    QVERIFY(env.nav().offloadShown());
}

void TestAppEnvironment::loadingNoticesReachTheToasts()
{
    // An unreadable library and a good backup: the store loads the backup and
    // says so while the graph is built; the toast must not be lost.
    Library library;
    library.projects.append(Project{});
    QDir().mkpath(AppPaths::support());
    writeFile(libraryPath(), QByteArrayLiteral("{ pas du JSON"));
    writeFile(AppPaths::support() + QStringLiteral("/bibliotheque.precedente.json"), library.toFileData());

    const AppEnvironment &env = m_app.build(&m_confirmation);

    QCOMPARE(env.store().library().projects.size(), 1);
    QCOMPARE(env.toasts().toasts().size(), 1);
    QCOMPARE(env.toasts().toasts().first().title, QStringLiteral("Bibliothèque restaurée"));
}

RAVESK_TEST_GUI_MAIN(TestAppEnvironment)
#include "tst_appenvironment.moc"
