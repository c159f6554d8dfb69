#pragma once

#include "model/Project.h"
#include "platform/DiskIdentity.h"

#include <QList>
#include <QString>

#include <optional>

namespace ravesk {

class Disks;

namespace Preflight {
struct Folder;
}

// Whether a destination folder is on its disk now. Every job that writes to
// or reads from a destination asks this first (the offload's checks, a
// relaunch, an extra copy, a re-verification): a folder whose disk is gone
// (an empty mount point, or the folder left behind on the system disk by a
// disk unmounted) is refused alike everywhere, and never written to or read
// as a copy. Whatever reads the disks here may block as long as a disk
// does: call it on a worker (the checks before an offload read on theirs,
// then judge with problemIn).
namespace DiskPresence {

// What the judgement needs of `folder`: whether it is there, whether it is an
// empty place where a disk is meant to be mounted, and the disk under it, as
// part of the reading `reading`. Worker thread.
Preflight::Folder read(const QString &folder, const Disks &disks, const QString &reading = {});

// The disks of the system (those of / and of the home folder). Worker thread.
QList<DiskIdentity> systemDisks(const Disks &disks, const QString &reading = {});

// Why the production destination `d`, read as `folder`, cannot take or hold
// a copy now, as the French line that says so, naming it `name`; none when it
// is there. `system` are the disks of the system, read with it.
std::optional<QString> problemIn(const DestinationConfig &d, const QString &name, const Preflight::Folder &folder,
                                 const QList<DiskIdentity> &system);

// The same, reading the folder of `d` and the system's disks. Worker thread.
std::optional<QString> problem(const DestinationConfig &d, const QString &name, const Disks &disks);

// The same for a folder (a card's copy, or a folder an extra copy goes to):
// the production destination holding it answers; a folder no destination
// holds answers for itself (gone, or an empty mount point). Worker thread.
std::optional<QString> problemOf(const QString &folder, const Project &production, const Disks &disks);

} // namespace DiskPresence
} // namespace ravesk
