// The whole application offscreen, over copy disks the station cannot tell
// apart: two FUSE views of one disk, two loop slices of one device. Needs
// root (loop devices and FUSE mounts in a mount namespace of the test's own)
// and bindfs.

#include "GuiTestMain.h"

#include "CopyDevices.h"
#include "OffloadFixture.h"
#include "Tools.h"

#include "app/MainWindow.h"
#include "app/MainWindowModel.h"
#include "app/RaveskApp.h"
#include "app/StatusBarModel.h"
#include "model/LibraryScope.h"
#include "model/LibraryStore.h"
#include "model/SmartFolder.h"
#include "screens/InstallScreens.h"
#include "screens/jobs/RunRow.h"
#include "ui/VN.h"
#include "workflow/CardReview.h"
#include "workflow/StationModel.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <sys/mount.h>

using namespace ravesk;
using namespace ravesk::test;

namespace {

bool hasCheck(const QList<PreflightItem> &checks, PreflightItem::Level level, const QString &text)
{
    return std::any_of(checks.cbegin(), checks.cend(),
                       [&](const PreflightItem &i) { return i.level == level && i.text == text; });
}

QString listed(const QList<PreflightItem> &checks)
{
    QStringList out;
    for (const PreflightItem &i : checks)
        out.append(i.text);
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TestOffloadOneDisk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void heldThenToBeReviewed_data();
    void heldThenToBeReviewed();

private:
    OffloadApp m_app;
};

void TestOffloadOneDisk::initTestCase()
{
    RAVESK_OWN_MOUNTS("bindfs", "losetup", "mkfs.ext4", "mount", "umount");
    RaveskApp::prepareApplication();
    installScreens();
}

void TestOffloadOneDisk::heldThenToBeReviewed_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("why");
    const QString fuse = QStringLiteral("Navette : disque non identifié (FUSE) — impossible de prouver une copie sur un disque distinct");
    QTest::newRow("two FUSE views of one disk") << "views" << int(PreflightItem::Level::warning) << fuse + "." << fuse;
    QTest::newRow("two loop slices of one device")
        << "slices" << int(PreflightItem::Level::warning)
        << "Navette partage son disque avec une autre destination."
        << "2 copies sur un seul disque : RAID et Navette";
}

// The card is held at the checks with the reason; started by hand anyway,
// it ends to be reviewed, its clips hold one copy, and the card says why.
void TestOffloadOneDisk::heldThenToBeReviewed()
{
    QFETCH(QString, layout);
    QFETCH(int, level);
    QFETCH(QString, check);
    QFETCH(QString, why);
    m_app.begin();
    m_app.probe.reset(); // the station's own disks
    // The camera cards in memory: a disk of their own, apart from the copies'.
    const QByteArray cards = QFile::encodeName(m_app.cards->root());
    QCOMPARE(::mount("tmpfs", cards.constData(), "tmpfs", 0, "size=16m"), 0);
    const auto unmountCards = qScopeGuard([cards] { ::umount2(cards.constData(), MNT_DETACH); });
    Devices disks;
    const QString raid = m_app.disks->path(QStringLiteral("RAID"));
    const QString nav = m_app.disks->path(QStringLiteral("Navette"));
    if (layout == QLatin1String("views"))
        QVERIFY(disks.twoViews(m_app.disks->addDir(QStringLiteral("disque")), raid, nav));
    else
        QVERIFY(disks.twoSlices(m_app.disks->path(QStringLiteral("disque.img")), raid, nav));
    m_app.build();
    filmProduction(m_app.env->store(), *m_app.disks, 1);
    changeProduction(m_app.env->store(), [](Project &p) { p.workflow.extractMetadata = false; });
    QVERIFY(m_app.show());

    m_app.mount(QStringLiteral("A007"));
    StationModel &station = m_app.env->station();
    QTRY_VERIFY_WITH_TIMEOUT(station.armed() && !station.armed()->checking, 10000);
    QVERIFY(station.armed()->held);
    QVERIFY2(hasCheck(station.armed()->checks, PreflightItem::Level(level), check),
             qPrintable(listed(station.armed()->checks)));
    QTest::qWait(1500); // the countdown would have ended
    QVERIFY(m_app.env->workflows().runs().isEmpty());

    station.start();
    QVERIFY2(QTest::qWaitFor([&] { return m_app.env->workflows().runs().size() == 1; }, 10000),
             qPrintable(station.armed() ? listed(station.armed()->checks) : QString()));
    WorkflowRun *run = m_app.env->workflows().runs().first();
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);
    QVERIFY(!run->safeToFormat());
    LibraryStore &store = m_app.env->store();
    const CardOffload card = *store.card(run->cardID);
    QCOMPARE(card.status, CardStatus::incomplete);
    QVERIFY(!card.readyToFormat(2));
    const QStringList review =
        CardReview::lines(card, 2, CardReview::destinationNames(card, store.project()));
    QVERIFY2(review.contains(why), qPrintable(review.join(QLatin1Char('\n'))));
    const QList<ClipRef> all = store.clipRefs(LibraryScope::all());
    QCOMPARE(all.size(), 2);
    for (const ClipRef &r : all)
        QCOMPARE(r.clip.verifiedCopies, 1);
    QCOMPARE(store.clipRefs(LibraryScope::smart(SmartFolder::underCopies)).size(), 2);
    StatusBarModel &bar = m_app.window->model().statusBar();
    QTRY_COMPARE(bar.texts().copies, StatusBarTexts::Copies::review);
    // Every job ended well, the card did not: the jobs list says the card's word.
    QCOMPARE(run->state(), JobState::complete);
    const RunRow row = RunRow::of(*run);
    QCOMPARE(row.status, QStringLiteral("À revoir"));
    QCOMPARE(row.stateColor, VN::amber);

    m_app.window.reset();
    m_app.end();
}

RAVESK_TEST_GUI_MAIN(TestOffloadOneDisk)
#include "tst_offloadonedisk.moc"
