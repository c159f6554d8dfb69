#pragma once

#include "model/Clip.h"
#include "model/OffloadedFile.h"

#include <QList>
#include <QSet>
#include <QString>

// Turns a card's copied files into its clips: one clip per movie file, per
// RED clip folder (".RDC") and per numbered image sequence.

namespace ravesk::ClipBuilder {

// Lower-case extensions of files that form clips; others belong to no clip.
const QSet<QString> &mediaExtensions();

// Lower-case extensions whose numbered files form image sequences.
const QSet<QString> &sequenceExtensions();

// The text shared by every file of one clip.
QString groupKey(const QString &relativePath);

// The clips of a card's files, in the order their first file appears. A
// file whose copy failed takes part, so that the library shows its clip as
// not secured. `notReached` names files of the card a stopped copy never
// dealt with: they join the clips made of files it did deal with (the rest
// of a clip split over several files) and make no clip of their own.
// The clips' verifiedCopies are left at 0: the card counts them by disk
// (CardOffload::recountClips) once its files and disks are in place.
QList<Clip> clips(const QList<OffloadedFile> &files, const QStringList &notReached = {});

} // namespace ravesk::ClipBuilder
