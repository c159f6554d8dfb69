/*
 * Builds whole libraries in memory from fixed formulas, with no file written here. Values are
 * assembled from the inside out, clip and file into card, card into day, project into library,
 * because each append stores a copy: a change made to the local afterwards would not reach the
 * library. In the larger shoot a running clip number drives the variations, so the same shape
 * gives the same metadata.
 */
#include "FixtureLibrary.h"
#include "SeparateDrives.h"

#include <QTimeZone>

namespace ravesk::test {

Library fixtureLibrary(const FixtureShape &shape)
{
    static const char16_t *const codecs[] = {u"Apple ProRes 422 HQ", u"Apple ProRes 4444", u"H.264", u"HEVC"};
    static const char16_t *const comments[] = {u"", u"Bonne prise", u"Flou au début", u"", u"Réglage du point",
                                               u"Avion dans le son"};

    Project p;
    p.name = QStringLiteral("Le Dernier Été");
    p.production = QStringLiteral("Films du Nord");
    p.ditName = QStringLiteral("Camille Roy");
    p.requiredCopies = 2;
    DestinationConfig raid, shuttle;
    raid.label = QStringLiteral("RAID");
    raid.path = QStringLiteral("/media/RAID");
    shuttle.label = QStringLiteral("Navette");
    shuttle.path = QStringLiteral("/media/NAVETTE");
    shuttle.colorIndex = 1;
    p.destinations = {raid, shuttle};

    // A fixed UTC start keeps the dates the same whatever the time zone of the machine.
    const QDateTime start(QDate(2026, 3, 3), QTime(8, 30), QTimeZone::utc());
    for (int d = 0; d < shape.days; ++d) {
        ShootDay day;
        day.number = d + 1;
        day.date = start.addDays(d);
        p.days.append(day);
    }

    int made = 0;
    int perCamera[2] = {0, 0};
    // Without days no card is made, as there would be none to index. With zero cards the body
    // never runs, so its divisions by shape.cards are never reached.
    for (int c = 0; c < shape.cards && !p.days.isEmpty(); ++c) {
        // Cards spread over the days as evenly as they go, earlier days first.
        ShootDay &day = p.days[qsizetype(c) * p.days.size() / shape.cards];
        CardOffload card;
        card.camera = c % 2 == 0 ? QStringLiteral("A") : QStringLiteral("B");
        card.roll = card.camera + QStringLiteral("%1").arg(++perCamera[c % 2], 3, 10, QLatin1Char('0'));
        card.volumeName = card.roll;
        card.cameraKind = QStringLiteral("ARRI");
        card.sourcePath = QStringLiteral("/media/") + card.roll;
        card.destinationPaths = {raid.path + QLatin1Char('/') + card.roll, shuttle.path + QLatin1Char('/') + card.roll};
        onSeparateDrives(card);
        card.status = CardStatus::verified;
        card.started = day.date.addSecs(3600 * (1 + c));
        card.finished = card.started->addSecs(840);
        // The difference of two rounded-down running totals makes the counts add up to exactly
        // shape.clips: 10 clips over 4 cards give 2, 3, 2 and 3.
        const int clipCount = shape.clips * (c + 1) / shape.cards - shape.clips * c / shape.cards;
        // k restarts with each card and numbers its clips; made runs on across the cards, so the
        // variations do not repeat from card to card.
        for (int k = 0; k < clipCount; ++k, ++made) {
            Clip clip;
            clip.fileName = QStringLiteral("%1C%2_%3_R1AB.mov")
                                .arg(card.roll)
                                .arg(k + 1, 3, 10, QLatin1Char('0'))
                                .arg(day.date.toString(QStringLiteral("yyMMdd")));
            clip.relativePath = QStringLiteral("CLIPS/") + clip.fileName;
            // Computed in 64 bits: the fortieth clip is 2,243,000,000 bytes, more than a signed
            // 32-bit integer holds.
            clip.size = 800'000'000LL + qint64(made) * 37'000'000LL;
            clip.hash = QStringLiteral("%1").arg(quint64(0x9e3779b97f4a7c15ULL * quint64(made + 1)), 16, 16,
                                                  QLatin1Char('0'));
            // Runs from 20.48 up to at most 169.48 seconds; the 0.48 is 12 whole frames at 25 fps.
            clip.duration = 20.0 + (made * 13) % 150 + 0.48;
            clip.codec = QString::fromUtf16(codecs[made % 4]);
            clip.width = 3840;
            clip.height = 2160;
            clip.fps = 25;
            clip.timecode = QStringLiteral("%1:%2:%3:00")
                                .arg(10 + c, 2, 10, QLatin1Char('0'))
                                .arg(k * 2 % 60, 2, 10, QLatin1Char('0'))
                                .arg(k * 7 % 60, 2, 10, QLatin1Char('0'));
            clip.recorded = card.started->addSecs(-3000 + k * 70);
            clip.audioChannels = 2;
            clip.scene = QString::number(12 + c);
            clip.take = QString::number(k + 1);
            clip.comment = QString::fromUtf16(comments[made % 6]);
            clip.rating = made % 6;
            // Circled is tested first, so clip 27, which meets both conditions (27 % 9 is 0, 27 %
            // 11 is 5), is circled and not rejected.
            clip.flag = made % 9 == 0 ? ClipFlag::circled : (made % 11 == 5 ? ClipFlag::rejected : ClipFlag::none);
            clip.metadataRead = true;
            clip.verifiedCopies = made % 7 == 3 ? 1 : 2;
            // The file behind the clip, proven on the copies the clip counts.
            OffloadedFile file;
            file.relativePath = clip.relativePath;
            file.size = clip.size;
            file.hash = clip.hash;
            file.status = FileStatus::verified;
            // d indexes card.destinationPaths, so a clip with a single verified copy, such as
            // number 3, is proven on the RAID and not on the shuttle.
            for (int d = 0; d < clip.verifiedCopies; ++d)
                file.prove({d, ProofHow::readBack, ProofWhy::none, file.hash, std::nullopt});
            file.sourceVerified = true;
            card.files.append(file);
            clip.files = {clip.relativePath};
            card.clips.append(clip);
            // The card's totals grow with its file list, one file per clip, so they agree with it.
            card.totalBytes += clip.size;
            ++card.fileCount;
        }
        day.cards.append(card);
    }
    // With no days the current day keeps its default value.
    if (!p.days.isEmpty())
        p.currentDayID = p.days.last().id;

    Library lib;
    lib.projects = {p};
    lib.currentProjectID = p.id;
    return lib;
}

// Each name gives one clip. A name listed twice gives two clips, but ids keeps only the identifier
// of the later one.
OneCardShoot oneCardShoot(const QString &production, const QString &folder, const QStringList &names,
                          const std::function<void(Clip &)> &dress)
{
    OneCardShoot shoot;
    Project project;
    project.name = production;
    ShootDay day;
    CardOffload card;
    card.roll = QStringLiteral("A001");
    card.destinationPaths = {folder};
    shoot.cardID = card.id;
    for (const QString &name : names) {
        Clip clip;
        clip.relativePath = name;
        clip.fileName = name;
        // Called before the clip is copied into the card and its identifier recorded, so whatever
        // it changes shows in both. The test is needed because calling an empty std::function
        // throws.
        if (dress)
            dress(clip);
        card.clips.append(clip);
        shoot.ids.insert(name, clip.id);
    }
    day.cards.append(card);
    project.days.append(day);
    project.currentDayID = day.id;
    shoot.library.projects.append(project);
    shoot.library.currentProjectID = project.id;
    return shoot;
}

} // namespace ravesk::test
