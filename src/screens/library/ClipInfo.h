#pragma once

#include "model/Clip.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace ravesk {

class LibraryStore;
class Navigation;

// What the clip information header shows of the first selected clip, built
// afresh at each redraw; no clip when the selection's first identifier is not
// a clip of the current production.
struct ClipInfo
{
    std::optional<Clip> clip;
    QString camera;                         // of the clip's card; empty when gone
    QList<QPair<QString, QString>> tags;    // "SC", "PL", "PR", "CAM" with a value
    int requiredCopies = 0;

    // The clip described: `playing` (the clip on the viewer) when it is one
    // of the selected clips, else the first selected.
    static ClipInfo of(const LibraryStore &store, const Navigation &nav,
                       const std::optional<QUuid> &playing = std::nullopt);
    static ClipInfo of(const std::optional<Clip> &clip, const QString &camera, int requiredCopies);

    // "01:00:00:00 – 01:00:10:00": the stored start as it is, then the
    // timecode of the frame after the last; "--:--:--:-- – --:--:--:--"
    // without a timecode.
    static QString tcRange(const std::optional<Clip> &clip);

    // The lines beyond the name: whether they show, and their texts.
    bool showsRateLine() const { return clip && (clip->fps || clip->timecode); }
    bool showsFormatLine() const { return clip && (clip->codec || clip->resolution()); }
    QString rateText() const;   // "23,976"; empty without a rate
    QString sizeText() const;   // byte count; empty without a clip
    QString copiesText() const; // "2 copie(s) vérifiée(s)"; empty without a clip
    QColor copiesColor() const; // amber below the required count, else lime
};

} // namespace ravesk
