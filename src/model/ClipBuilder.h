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
// file whose copy failed takes part: its clip carries the copies it really
// has, so that the library shows it as not secured.
// `destinations` is accepted for the callers' convenience and not used.
QList<Clip> clips(const QList<OffloadedFile> &files, int destinations);

} // namespace ravesk::ClipBuilder
