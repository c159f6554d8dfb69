/*
 * Builds the sample production that the report tests lay out, print and read back, with a main
 * function for their programs. The macro prepares the environment and picks the offscreen platform
 * before it constructs the application, since Qt chooses its platform plugin at that moment.
 * fixtureProject() assembles days, cards, clips and offloaded files, calling clipOf() for each
 * clip, which in turn may write a thumbnail to disk. Values derive from counters rather than
 * chance, so tests can expect exact totals; changing a count or a modulus here shifts them.
 */
#pragma once

#include "TestEnvironment.h"
#include "SeparateDrives.h"
#include "model/AppPaths.h"
#include "model/Project.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimeZone>

// The report tests draw text and images, so their application object is a
// QGuiApplication (on the offscreen platform the test runner sets).
#define RAVESK_REPORT_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        ravesk::test::prepareEnvironment();                                                        \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QGuiApplication app(argc, argv);                                                           \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

namespace ravesk::test {

// Naming the zone keeps the wall-clock times the tests expect, such as 12:00, independent of the
// machine's own time zone.
inline QDateTime paris(int y, int mo, int d, int h = 9, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("Europe/Paris"));
}

// A thumbnail JPEG of the clip in the thumbnails folder; returns its name.
inline QString writeThumbnail(const QUuid &id, QColor colour)
{
    QImage image(320, 180, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the whole picture is filled before the darker
    // band goes over its bottom third.
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 120, 320, 60), colour.darker(250));
    // The painter has to let go of the image before it is saved.
    painter.end();
    // QUuid prints lowercase hex; the file name uses uppercase. Only the name is returned, without
    // its folder.
    const QString name = id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    image.save(QDir(AppPaths::thumbnails()).filePath(name), "JPEG", 80);
    return name;
}

// The index drives the varying values, so a clip can be predicted from its position: index 3 gives
// 15.5 s, 23.976 fps and timecode 10:03:00:00.
inline Clip clipOf(const QString &name, int index, bool thumbnail)
{
    Clip clip;
    clip.fileName = name;
    clip.relativePath = QStringLiteral("CLIPS/") + name;
    clip.size = 1'234'567'890LL + index * 1'000'003LL;
    // XOR with distinct indexes gives distinct hashes, padded to 16 hex digits: index 0 ends in
    // 7c15, index 1 in 7c14.
    clip.hash = QStringLiteral("%1").arg(0x9e3779b97f4a7c15ULL ^ quint64(index), 16, 16, QLatin1Char('0'));
    clip.duration = 12.5 + index;
    clip.codec = QStringLiteral("ProRes 422 HQ");
    clip.width = 3840;
    clip.height = 2160;
    clip.fps = index % 3 == 0 ? 23.976 : 25.0;
    clip.timecode = QStringLiteral("10:%1:00:00").arg(index % 60, 2, 10, QLatin1Char('0'));
    // Multiples of 7 get a single copy. fixtureProject() raises those of its first card to two,
    // which leaves index 28, the first clip of card C.
    clip.verifiedCopies = index % 7 == 0 ? 1 : 2;
    if (thumbnail)
        clip.thumbnail = writeThumbnail(clip.id, QColor::fromHsv((index * 37) % 360, 160, 200));
    return clip;
}

// A production with two shoot days: several cards, clips with and without
// thumbnails, user fields, looks, very long names, a card in trouble.
inline Project fixtureProject()
{
    Project project;
    project.name = QStringLiteral("Les Heures Claires");
    project.production = QStringLiteral("Films du Sillon");
    project.director = QStringLiteral("Anaïs Perrot");
    project.dop = QStringLiteral("Malik Durand");
    project.ditName = QStringLiteral("Jeanne Roux");
    project.ditEmail = QStringLiteral("jeanne@example.org");
    project.ditPhone = QStringLiteral("06 12 34 56 78");
    project.location = QStringLiteral("Marseille");
    project.requiredCopies = 2;
    // The second destination has no label: the expected PDF text names it RAID_01, the last part
    // of its path. The disabled third one is absent from that expected line.
    DestinationConfig a, b, off;
    a.label = QStringLiteral("Navette");
    a.path = QStringLiteral("/media/dit/NAVETTE");
    b.path = QStringLiteral("/media/dit/RAID_01");
    off.label = QStringLiteral("Archive");
    off.path = QStringLiteral("/media/dit/LTO");
    off.enabled = false;
    project.destinations = {a, b, off};
    Look night;
    night.name = QStringLiteral("Nuit américaine");
    project.looks = {night};

    ShootDay day1;
    day1.number = 3;
    day1.date = paris(2025, 3, 14);
    ShootDay day2;
    day2.number = 4;
    day2.date = paris(2025, 3, 15);

    // Runs on across cards instead of restarting: A takes 0 to 21, B 22 to 27, C 28 to 33. Sizes,
    // hashes and timecodes therefore differ between cards too.
    int index = 0;
    for (int c = 0; c < 3; ++c) {
        CardOffload card;
        card.camera = QString(QChar('A' + c));
        // Gives A001, B002 and C003, which the tests look for in the text.
        card.roll = QStringLiteral("%1%2").arg(card.camera).arg(c + 1, 3, 10, QLatin1Char('0'));
        card.volumeName = QStringLiteral("CARD_%1").arg(card.roll);
        card.cameraKind = c == 1 ? QStringLiteral("ARRI") : QString();
        card.destinationPaths = {QStringLiteral("/media/dit/NAVETTE/") + card.roll,
                                 QStringLiteral("/media/dit/RAID_01/") + card.roll};
        onSeparateDrives(card);
        card.started = paris(2025, 3, 14, 10 + c, 5);
        card.finished = paris(2025, 3, 14, 10 + c, 25);
        // The one incomplete card is why the production report expects "2 / 3" safe cards, and the
        // day report, without card C, "2 / 2".
        card.status = c == 2 ? CardStatus::incomplete : CardStatus::verified;
        card.mhlFiles = {QStringLiteral("/media/dit/NAVETTE/") + card.roll + QStringLiteral("/ascmhl/0001.mhl")};
        if (c == 2) {
            card.errors = {QStringLiteral("Copie 2 : empreinte différente pour CLIP_0007.mov")};
            card.warnings = {QStringLiteral("Fichier caché ignoré")};
        }
        // At 40 points a row with thumbnails, 22 clips need 880 points, more than the 710 between
        // 78 and 788 on a portrait page, so the table has to break.
        const int clipCount = c == 0 ? 22 : 6;
        for (int i = 0; i < clipCount; ++i, ++index) {
            QString name = QStringLiteral("%1%2C%3_250314_R1AB.mov")
                               .arg(card.camera)
                               .arg(c + 1, 3, 10, QLatin1Char('0'))
                               .arg(i + 1, 3, 10, QLatin1Char('0'));
            // Replaced before clipOf() runs, so the path carries the long name as well. Tests
            // recognise these clips by their prefix and skip them in width checks.
            if (i == 1)
                name = QStringLiteral("UN_NOM_DE_CLIP_BEAUCOUP_TROP_LONG_POUR_SA_COLONNE_%1.mov").arg(index);
            Clip clip = clipOf(name, index, i % 4 != 3);
            // Circles clips 0, 5, 10, 15 and 20 of card A and 0 and 5 of B and C: the 9 that the
            // circled-only summary expects.
            if (i % 5 == 0) {
                clip.scene = QStringLiteral("12");
                clip.take = QString::number(i + 1);
                clip.rating = 3;
                clip.flag = ClipFlag::circled;
                clip.comment = QStringLiteral("Bonne prise, léger flou en fin de plan");
            }
            // Remainder 2 can't meet the remainder 0 above, so no circled clip is turned into a
            // rejected one.
            if (i % 5 == 2) {
                clip.flag = ClipFlag::rejected;
                clip.customFields.insert(QStringLiteral("Objectif"), QStringLiteral("32 mm"));
            }
            if (i % 3 == 0)
                clip.lookID = night.id;
            if (i == 4)
                clip.cdl = CDL();
            card.totalBytes += clip.size;
            OffloadedFile file;
            file.relativePath = clip.relativePath;
            file.size = clip.size;
            file.hash = clip.hash;
            file.status = FileStatus::verified;
            // Proven on the copies its clip counts; the first card has every
            // clip on its two copies, so that it is ready to format.
            if (c == 0)
                clip.verifiedCopies = 2;
            // Must follow the override above: clip 7 came from clipOf() with one copy, yet lists
            // both destinations here.
            file.verifiedDestinations = clip.verifiedCopies >= 2 ? QList<int>{0, 1} : QList<int>{0};
            clip.files = {clip.relativePath};
            card.files.append(file);
            // Appending copies the clip, so its edits have to be finished by now.
            card.clips.append(clip);
        }
        card.fileCount = card.files.size();
        (c < 2 ? day1 : day2).cards.append(card);
    }
    project.days = {day2, day1}; // library order differs from date order
    project.currentDayID = day1.id;
    return project;
}

// Returns a copy, so a test can alter the day's cards without touching the project. The first day
// with that number wins.
inline ShootDay dayNumber(const Project &project, int number)
{
    for (const ShootDay &day : project.days) {
        if (day.number == number)
            return day;
    }
    // An unknown number yields a default-constructed day, not a failure.
    return {};
}

// Points the station's reports folder at `path`.
inline void setReportsFolder(const QString &path)
{
    Preferences::shared().setValue(QStringLiteral("reportsFolder"), path);
}

} // namespace ravesk::test
