/*
 * Checks what ClipMetadata::apply() changes on a Clip and what it must leave alone. Technical
 * fields are replaced by the reading, even by nothing, while scene, shot, take and flag are filled
 * from the vendor keys in extra only where the user has set nothing. Each test prepares a clip,
 * applies one reading and compares the fields, often against a fresh describedClip().
 */
#include "TestMain.h"

#include "media/ClipMetadata.h"
#include "model/Clip.h"

#include <cmath>
#include <limits>

using namespace ravesk;

namespace {

// Fills each technical field, so that one cleared by apply() can be told from one that was never
// set. It returns equal values on each call, which lets tests call it again for the expected ones.
Clip describedClip()
{
    Clip c;
    c.duration = 12.5;
    c.codec = QStringLiteral("ProRes 422 HQ");
    c.width = 3840;
    c.height = 2160;
    c.fps = 25;
    c.timecode = QStringLiteral("10:00:00:00");
    c.audioChannels = 4;
    c.recorded = QDateTime(QDate(2024, 4, 30), QTime(9, 0), Qt::UTC);
    c.thumbnail = QStringLiteral("A.jpg");
    c.cameraMetadata = {{QStringLiteral("iso"), QStringLiteral("800")}};
    return c;
}

} // namespace

class MetadataApplyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The technical fields follow the reading, unknown ones included; the
    // recording date only changes when one was read.
    void technicalFieldsAreOverwritten()
    {
        Clip clip = describedClip();
        ClipMetadata m;
        // Codec, frame rate and timecode are left unset on purpose: they must come out as unknown,
        // not keep the clip's old values.
        m.duration = 4.0;
        m.width = 1920;
        m.height = 1080;
        // Zero channels is a reading in its own right, a silent clip, and must not be confused
        // with unknown.
        m.audioChannels = 0;
        m.camera = QStringLiteral("A-cam");
        m.apply(clip);

        QVERIFY(clip.metadataRead);
        QCOMPARE(clip.duration, std::optional<double>(4.0));
        QCOMPARE(clip.codec, std::nullopt);
        QCOMPARE(clip.width, std::optional<int>(1920));
        QCOMPARE(clip.height, std::optional<int>(1080));
        QCOMPARE(clip.fps, std::nullopt);
        QCOMPARE(clip.timecode, std::nullopt);
        QCOMPARE(clip.audioChannels, std::optional<int>(0));
        QCOMPARE(clip.recorded, describedClip().recorded);
        // Neither the camera nor the thumbnail are the metadata's to change.
        QCOMPARE(clip.thumbnail, describedClip().thumbnail);
        QCOMPARE(clip.cameraMetadata, describedClip().cameraMetadata);

        // A second reading on the same clip, now with a date, replaces the one kept above.
        m.created = QDateTime(QDate(2024, 5, 1), QTime(12, 3, 22), Qt::UTC);
        m.apply(clip);
        QCOMPARE(clip.recorded, m.created);
    }

    // A rate or a length that is not a number would make the library
    // impossible to save: it counts as unknown.
    void nonFiniteNumbersAreUnknown_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }

    void nonFiniteNumbersAreUnknown()
    {
        QFETCH(double, value);
        // The clip starts with 25 fps and 12.5 s, so an empty result shows that the old values
        // were cleared, not merely that the bad ones were ignored.
        Clip clip = describedClip();
        ClipMetadata m;
        m.fps = value;
        m.duration = value;
        m.apply(clip);
        QCOMPARE(clip.fps, std::nullopt);
        QCOMPARE(clip.duration, std::nullopt);
    }

    void vendorKeys_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<ClipFlag>("flag");
        QTest::addColumn<QString>("goodTake");
        QTest::addColumn<QString>("expectedScene");
        QTest::addColumn<ClipFlag>("expectedFlag");

        // Plain literals are stored as QString by QTest, which is what the columns declare. "TRUE"
        // and "1" both mean a good take, which circles a clip without a flag.
        QTest::newRow("empty scene, no flag, TRUE") << "" << ClipFlag::none << "TRUE" << "12" << ClipFlag::circled;
        QTest::newRow("good take 1") << "" << ClipFlag::none << "1" << "12" << ClipFlag::circled;
        QTest::newRow("good take false") << "" << ClipFlag::none << "false" << "12" << ClipFlag::none;
        // A good take does not override the user's rejection, nor the vendor's scene the one
        // already typed.
        QTest::newRow("user's scene and rejected kept") << "14" << ClipFlag::rejected << "TRUE" << "14" << ClipFlag::rejected;
        // The reverse case: a take that is not good does not remove a circle.
        QTest::newRow("circled kept") << "" << ClipFlag::circled << "0" << "12" << ClipFlag::circled;
    }

    void vendorKeys()
    {
        QFETCH(QString, scene);
        QFETCH(ClipFlag, flag);
        QFETCH(QString, goodTake);
        QFETCH(QString, expectedScene);
        QFETCH(ClipFlag, expectedFlag);

        Clip clip;
        clip.scene = scene;
        clip.flag = flag;
        // Already filled, so the vendor's "7" must not replace it, while the blank shot takes "B".
        clip.take = QStringLiteral("3");
        ClipMetadata m;
        m.extra = {{QStringLiteral("scene"), QStringLiteral("12")},
                   {QStringLiteral("shot"), QStringLiteral("B")},
                   {QStringLiteral("take"), QStringLiteral("7")},
                   {QStringLiteral("good_take"), goodTake}};
        m.apply(clip);

        QCOMPARE(clip.scene, expectedScene);
        QCOMPARE(clip.shot, QStringLiteral("B"));
        QCOMPARE(clip.take, QStringLiteral("3")); // filled by the user
        QCOMPARE(clip.flag, expectedFlag);
        // The vendor keys are stored whole, including those that filled no field, so the camera's
        // "7" is still available there.
        QCOMPARE(clip.cameraMetadata, m.extra);
    }

    void emptyVendorValuesFillNothing()
    {
        Clip clip;
        ClipMetadata m;
        // The empty scene fills nothing but stays among the stored keys.
        m.extra = {{QStringLiteral("scene"), QString()}, {QStringLiteral("iso"), QStringLiteral("800")}};
        m.apply(clip);
        QCOMPARE(clip.scene, QString());
        QCOMPARE(clip.cameraMetadata, m.extra);
    }

    void noVendorMetadataLeavesUserFields()
    {
        Clip clip = describedClip();
        clip.scene = QStringLiteral("4");
        clip.flag = ClipFlag::rejected;
        // A reading with nothing in it: no vendor keys means the camera metadata of an earlier
        // reading stays, rather than being replaced by an empty map.
        ClipMetadata().apply(clip);
        QCOMPARE(clip.cameraMetadata, describedClip().cameraMetadata);
        QCOMPARE(clip.scene, QStringLiteral("4"));
        QCOMPARE(clip.flag, ClipFlag::rejected);
    }
};

RAVESK_TEST_MAIN(MetadataApplyTest)
#include "tst_metadataapply.moc"
