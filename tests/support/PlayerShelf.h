#pragma once

// A shelf for the player: ProRes clips made with the ffmpeg tool and a
// library holding them with a look. Header-only, on the model and the
// test support alone: the fixture home writes it for the real application,
// the player's programs (pictures, benchmarks) use it through PlayerApp.h.

#include "FixtureLibrary.h"

#include "model/Library.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QUuid>

namespace ravesk::test {

inline bool ffmpegRun(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    return p.waitForFinished(1800000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A ProRes 422 HQ clip of `seconds` at 25 fps from a lavfi source ("testsrc2",
// "smptehdbars") of `size`, made from a 4 s piece repeated (encoding a whole
// clip would take longer than what it serves), starting at 10:00:00:00.
inline bool makeProRes(const QString &path, const QString &source, const QString &size, int seconds)
{
    const QString piece = path + QStringLiteral(".piece.mov");
    if (!ffmpegRun({"-f", "lavfi", "-i", QStringLiteral("%1=s=%2:r=25:d=4").arg(source, size), "-vf",
                    "format=yuv422p10le", "-c:v", "prores_ks", "-profile:v", "3", piece}))
        return false;
    const bool made = ffmpegRun({"-stream_loop", QString::number(seconds / 4 + 1), "-i", piece, "-t",
                                 QString::number(seconds), "-c", "copy", "-timecode", "10:00:00:00", path});
    QFile::remove(piece);
    return made;
}

// A warm, washed-out look: a CDL that moves every channel and halves the
// saturation, so the graded picture and the reference differ at a glance.
inline Look warmLook()
{
    Look look;
    look.name = QStringLiteral("Chaud délavé");
    look.cdl.slope = {1.25, 1.0, 0.75};
    look.cdl.offset = {0.03, 0, -0.03};
    look.cdl.saturation = 0.5;
    return look;
}

struct PlayerShelf
{
    Library library;
    QMap<QString, QUuid> ids; // file name to clip identifier
    QUuid lookID;
};

// One production with the look, one day and one card whose copy is `folder`,
// holding the named clips (1920 × 1080, 25 fps, starting at 10:00:00:00); the
// clips in `graded` carry the look.
inline PlayerShelf playerShelf(const QString &folder, const QStringList &names, const QStringList &graded)
{
    const Look look = warmLook();
    OneCardShoot shoot = oneCardShoot(QStringLiteral("Essais"), folder, names, [&](Clip &clip) {
        clip.width = 1920;
        clip.height = 1080;
        clip.fps = 25;
        clip.timecode = QStringLiteral("10:00:00:00");
        if (graded.contains(clip.fileName))
            clip.lookID = look.id;
    });
    Project &project = shoot.project();
    project.looks.append(look);
    DestinationConfig destination;
    destination.label = QStringLiteral("Copie");
    destination.path = folder;
    project.destinations.append(destination);
    ShootDay &day = project.days.first();
    day.number = 1;
    day.date = QDateTime::currentDateTime();
    shoot.card().camera = QStringLiteral("A");
    shoot.card().status = CardStatus::verified;
    return {shoot.library, shoot.ids, look.id};
}

} // namespace ravesk::test
