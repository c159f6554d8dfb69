#pragma once

#include "model/CDL.h"
#include "model/ClipRef.h"
#include "model/Project.h"
#include "reports/ExportFormat.h"
#include "reports/ExportItem.h"

#include <QList>
#include <QString>

namespace ravesk {

class LibraryStore;

// The metadata exports: stateless functions that turn export items into the
// text of each format and write it. The export sheet builds the items, shows
// `text` as a preview and calls `write`. Every text is built whole in memory;
// numbers are written locale-free.
namespace MetadataExporter {

// The items of the references, in their order, each with its card and its
// effective look; a reference whose card no longer exists is left out.
QList<ExportItem> items(const QList<ClipRef> &refs, const LibraryStore &store);

// The items with `copyOnDisk` set to the copy an export links: the first
// proven copy whose every file stands on the disk now, none (empty) when no
// proven copy is there. Reads the disk: call it off the main thread.
QList<ExportItem> checkCopies(QList<ExportItem> items);
// The clips (base names, in item order) that `format` cannot link to a copy
// of theirs: FCPXML leaves them out, the Resolve CSV gives them no folder;
// none for the formats that link no file.
QStringList unlinked(ExportFormat format, const QList<ExportItem> &items);
// What the export sheet says of them: "2 clips laissés hors de l'export, sans
// copie vérifiée sur disque : A003C001, A003C002"; empty when there are none.
QString unlinkedText(ExportFormat format, const QStringList &names);

// The clips (file names, in item order) that `format` writes one frame long
// because their duration is not known (metadata not read: a .braw without
// the Blackmagic RAW SDK); none for the formats that carry no duration.
QStringList withoutDuration(ExportFormat format, const QList<ExportItem> &items);
// What the export sheet and the journal say of them: "1 clip sans durée
// connue, écrit avec une durée d'une image : A001C001.braw (un .braw n'a pas de durée sans
// le SDK Blackmagic RAW)"; empty when there are none.
QString withoutDurationText(const QStringList &names);

// The text of a format: the whole file, except for `cdlFiles` whose text is
// the document of the first item only (empty without items).
QString text(ExportFormat format, const QList<ExportItem> &items, const Project &project);

// Writes the format atomically to `destination` (a file; for `cdlFiles` an
// existing folder that receives one "<name>.cdl" per item) and returns the
// paths written, in item order. Throws ExportError for the first file that
// cannot be written; per-clip files written before it stay on disk.
QList<QString> write(ExportFormat format, const QList<ExportItem> &items, const Project &project,
                     const QString &destination);

// The duration of one frame for FCPXML: "1/25s", "1001/24000s" for 23.976.
QString frameDuration(double fps);
// A number of frames at a rate, in seconds for FCPXML, never reduced:
// "50/25s", "240240/24000s".
QString rational(qint64 frames, double fps);

// "(slope)(offset)(power)", three "%.6f" values each, as the EDL and ALE
// comment columns carry the CDL.
QString ascSop(const CDL &cdl);

// The per-clip ColorDecisionList document of one item.
QString cdlDocument(const ExportItem &item);

QString ale(const QList<ExportItem> &items, const Project &project);
QString fcpxml(const QList<ExportItem> &items, const Project &project);
QString resolveCSV(const QList<ExportItem> &items, const Project &project);
QString edl(const QList<ExportItem> &items, const Project &project);

} // namespace MetadataExporter

} // namespace ravesk
