#pragma once

#include "model/CDL.h"
#include "model/CardOffload.h"
#include "model/Clip.h"
#include "model/Look.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace ravesk {

// One clip to export: a copy of the clip, the card that holds it and the look
// it showed when the list was built. Every export writer reads its frame
// rates, frame counts, name and CDL through these functions, so the formats
// agree with each other.
struct ExportItem
{
    Clip clip;
    CardOffload card;
    std::optional<Look> look;

    // The whole-number rate timecodes are read and written at: the rate
    // rounded half away from zero, 25 when unknown, 1 below 2.
    static int clipRate(const std::optional<double> &fps);
    int clipRate() const { return clipRate(clip.fps); }

    // The whole-number rate N of a rate of the NTSC family (N × 1000/1001:
    // 23.976, 29.97, 59.94 …); none for any other rate.
    static std::optional<int> ntscBase(const std::optional<double> &fps);

    // The rate frames really follow: 24000/1001 for 23.976 and its kin, the
    // rate itself otherwise, the clip rate when that is below 2 or the rate is
    // unknown.
    static double trueRate(const std::optional<double> &fps);

    // Frames of the clip: its duration at its true rate, rounded to the
    // nearest frame, at least 1. A clip without a (usable) duration lasts one
    // frame.
    qint64 durationFrames() const;
    // Whether the clip's duration is known, so durationFrames() is its own.
    bool hasDuration() const;

    // The frame count of the clip's start timecode at the clip rate; 0 when it
    // has none or it cannot be read.
    qint64 startFrame() const;

    // The file name without its last extension; a leading dot is kept.
    static QString baseName(const QString &fileName);
    QString baseName() const { return baseName(clip.fileName); }

    // The CDL of the look, the identity when there is no look.
    CDL cdl() const { return look ? look->cdl : CDL(); }

    // A copy of the clip on one destination: where its file lies there, and
    // where every file of the clip (its segments) lies there.
    struct Copy
    {
        QString path;
        QStringList files;
    };
    // The copies an export may link the clip to, in the card's order of
    // destinations: those where every file of the clip is secured and a job
    // proved its copy (the file's proof on that destination proves). None
    // for a card whose copy failed, a clip with a file never copied or
    // proven nowhere, a card without destinations.
    QList<Copy> provenCopies() const;
    // The copy an export links the clip to: once the export looked at the
    // disk (MetadataExporter::checkCopies), the first proven copy it found
    // whole there; before that, the first proven copy. Empty when none.
    QString copyPath() const;
    // Set by MetadataExporter::checkCopies: the first proven copy whose
    // every file is on the disk, empty when no proven copy is there.
    std::optional<QString> copyOnDisk;

    // provenCopies() and copyPath() for many items: each card's files are
    // indexed once.
    class Copies
    {
    public:
        QString of(const ExportItem &item);
        QList<Copy> proven(const ExportItem &item);

    private:
        QHash<QUuid, QHash<QString, const OffloadedFile *>> m_files;
        QList<CardOffload> m_cards; // keeps the indexed records alive
    };
};

} // namespace ravesk
