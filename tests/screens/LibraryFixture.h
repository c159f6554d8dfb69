#pragma once

// A small library built by hand for the library browser's tests: one
// production requiring two copies, its days, cards and clips as each test
// lays them out, in a store on the test's private home.

#include "SettingsFixture.h"
#include "SeparateDrives.h"

#include "model/Navigation.h"
#include "platform/Preferences.h"

#include <QTemporaryDir>

namespace ravesk::test {

struct LibraryFixture
{
    QTemporaryDir prefsDir;
    Preferences prefs{prefsDir.filePath(QStringLiteral("prefs.ini"))};
    std::unique_ptr<LibraryStore> store = freshStore();
    Navigation nav{prefs};

    LibraryFixture()
    {
        Project p = store->project();
        p.requiredCopies = 2;
        p.days.clear();
        store->setProject(p);
    }

    // A day added at the end of the production's day list.
    QUuid addDay(int number, const QDate &date)
    {
        Project p = store->project();
        ShootDay d;
        d.number = number;
        d.date = QDateTime(date, QTime(9, 0));
        p.days.append(d);
        store->setProject(p);
        return d.id;
    }

    CardOffload addCard(const QUuid &dayID, const QString &roll, const QString &camera, const QList<Clip> &clips,
                        int destinations = 2, CardStatus status = CardStatus::verified)
    {
        CardOffload c;
        c.roll = roll;
        c.camera = camera;
        c.cameraKind = QStringLiteral("ARRI");
        c.volumeName = roll + QStringLiteral("_SSD");
        c.status = status;
        for (int i = 0; i < destinations; ++i)
            c.destinationPaths.append(QStringLiteral("/disks/D%1/%2").arg(i + 1).arg(roll));
        onSeparateDrives(c);
        c.clips = clips;
        // Each clip's file, proven on as many of the card's destinations as
        // the clip counts copies, so that what the card has by the rule
        // agrees with its clips.
        for (Clip &clip : c.clips) {
            OffloadedFile file;
            file.relativePath = clip.relativePath;
            file.hash = QStringLiteral("%1").arg(qHash(clip.relativePath + roll), 16, 16, QLatin1Char('0'));
            file.status = FileStatus::verified;
            for (int d = 0; d < std::min(clip.verifiedCopies, destinations); ++d)
                file.prove({d, ProofHow::readBack, ProofWhy::none, file.hash, std::nullopt});
            c.files.append(file);
            clip.files = {clip.relativePath};
        }
        Project p = store->project();
        for (ShootDay &d : p.days)
            if (d.id == dayID)
                d.cards.append(c);
        store->setProject(p);
        return c;
    }

    static Clip clip(const QString &name, std::optional<double> duration = 1.0, int verified = 2)
    {
        Clip c;
        c.fileName = name;
        c.relativePath = QStringLiteral("CLIPS/") + name;
        c.duration = duration;
        c.verifiedCopies = verified;
        return c;
    }
};

} // namespace ravesk::test
