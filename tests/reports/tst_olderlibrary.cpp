#include "TestMain.h"

#include "model/Library.h"
#include "reports/ReportBuilder.h"

#include <QTest>

using namespace ravesk;

namespace {

// A library file as the station wrote it before the disks under each copy
// were kept with the card: A001 copied to two disks, A002 copied twice into
// one folder, A003 copied to two disks with one file short of its second.
const char *olderLibrary = R"({
  "currentProjectID": "11111111-0000-0000-0000-000000000001",
  "projects": [{
    "id": "11111111-0000-0000-0000-000000000001",
    "name": "Film",
    "requiredCopies": 2,
    "currentDayID": "22222222-0000-0000-0000-000000000001",
    "days": [{
      "id": "22222222-0000-0000-0000-000000000001",
      "date": "2026-03-02T08:00:00Z",
      "cards": [
        {"id": "33333333-0000-0000-0000-000000000001", "camera": "A", "roll": "A001", "volumeName": "A001",
         "destinationPaths": ["/media/dit/RAID/A001", "/media/dit/NAV/A001"], "status": "verified",
         "files": [{"relativePath": "CLIP/C0001.MP4", "size": 10, "hash": "aa", "status": "verified",
                    "verifiedDestinations": [0, 1]},
                   {"relativePath": "CLIP/C0002.MP4", "size": 10, "hash": "bb", "status": "alreadyPresent",
                    "verifiedDestinations": [0, 1]}],
         "clips": [{"id": "44444444-0000-0000-0000-000000000001", "fileName": "C0001.MP4",
                    "relativePath": "CLIP/C0001.MP4", "files": ["CLIP/C0001.MP4"], "verifiedCopies": 2},
                   {"id": "44444444-0000-0000-0000-000000000002", "fileName": "C0002.MP4",
                    "relativePath": "CLIP/C0002.MP4", "files": ["CLIP/C0002.MP4"], "verifiedCopies": 2}]},
        {"id": "33333333-0000-0000-0000-000000000002", "camera": "A", "roll": "A002", "volumeName": "A002",
         "destinationPaths": ["/media/dit/RAID/A002", "/media/dit/RAID/A002"], "status": "verified",
         "files": [{"relativePath": "CLIP/C0003.MP4", "size": 10, "hash": "cc", "status": "verified",
                    "verifiedDestinations": [0, 1]}],
         "clips": [{"id": "44444444-0000-0000-0000-000000000003", "fileName": "C0003.MP4",
                    "relativePath": "CLIP/C0003.MP4", "files": ["CLIP/C0003.MP4"], "verifiedCopies": 2}]},
        {"id": "33333333-0000-0000-0000-000000000003", "camera": "B", "roll": "B001", "volumeName": "B001",
         "destinationPaths": ["/media/dit/RAID/B001", "/media/dit/NAV/B001", "/media/dit/SECOURS/B001"],
         "status": "verified",
         "files": [{"relativePath": "CLIP/C0004.MP4", "size": 10, "hash": "dd", "status": "verified",
                    "verifiedDestinations": [0, 1]},
                   {"relativePath": "CLIP/C0005.MP4", "size": 10, "hash": "ee", "status": "verified",
                    "verifiedDestinations": [0]}],
         "clips": [{"id": "44444444-0000-0000-0000-000000000004", "fileName": "C0004.MP4",
                    "relativePath": "CLIP/C0004.MP4", "files": ["CLIP/C0004.MP4"], "verifiedCopies": 2},
                   {"id": "44444444-0000-0000-0000-000000000005", "fileName": "C0005.MP4",
                    "relativePath": "CLIP/C0005.MP4", "files": ["CLIP/C0005.MP4"], "verifiedCopies": 1}]}
      ]
    }]
  }]
})";

} // namespace

// A library written before the disks were recorded: until the station reads
// the disks under its folders, its copies cannot be told apart, so each card
// counts one copy and none is called ready, whatever its folders.
class TestOlderLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAsBefore();
};

void TestOlderLibrary::readsAsBefore()
{
    const std::optional<Library> library = Library::fromFileData(QByteArray(olderLibrary));
    QVERIFY(library);
    QCOMPARE(library->projects.size(), 1);
    const Project &project = library->projects.first();
    QCOMPARE(project.days.size(), 1);
    const ShootDay &day = project.days.first();
    QCOMPARE(day.cards.size(), 3);

    QStringList ready;
    for (const CardOffload &card : day.cards) {
        QVERIFY(card.destinationDisks.isEmpty());
        if (ReportBuilder::isCardReady(card, project))
            ready.append(card.roll);
        QCOMPARE(ReportBuilder::isCardReady(card, project), card.readyToFormat(project.requiredCopies));
        // Counted again from the files: one copy at most, whatever was stored.
        for (const Clip &clip : card.clips)
            QCOMPARE(card.copiesOf(clip), std::min(clip.verifiedCopies, 1));
    }
    QCOMPARE(ready, QStringList());

    const QString page = ReportBuilder::html(project, day);
    QCOMPARE(page.count(QStringLiteral("PRÊTE À FORMATER")), 0);
    QVERIFY(!page.contains(QStringLiteral("Toutes les cartes du jour sont vérifiées")));

    // Written again, it gains no disks it never read.
    QVERIFY(!library->toFileData().contains("destinationDisks"));
}

RAVESK_TEST_MAIN(TestOlderLibrary)
#include "tst_olderlibrary.moc"
