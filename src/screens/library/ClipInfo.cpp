/*
 * Gathers into one value the facts shown about a single clip, then formats them on request. The
 * first of() chooses the clip and reads its card and the required copies from the store; the
 * second fills the value from these alone, without store or navigation. The text methods read only
 * that value, so it must be rebuilt after a change.
 */
#include "screens/library/ClipInfo.h"

#include "ui/VN.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/Timecode.h"

namespace ravesk {

ClipInfo ClipInfo::of(const LibraryStore &store, const Navigation &nav, const std::optional<QUuid> &playing)
{
    std::optional<Clip> clip;
    QString camera;
    // A playing clip outside the selection is ignored.
    const std::optional<QUuid> described =
        playing && nav.selectedClipIDs().contains(*playing) ? playing : nav.selectedClipIDs().first();
    if (described) {
        if (const std::optional<ClipRef> ref = store.clipRef(*described)) {
            clip = ref->clip;
            if (const std::optional<CardOffload> card = store.card(ref->cardID))
                camera = card->camera;
        }
    }
    return of(clip, camera, store.project().requiredCopies);
}

ClipInfo ClipInfo::of(const std::optional<Clip> &clip, const QString &camera, int requiredCopies)
{
    ClipInfo info;
    info.clip = clip;
    info.camera = camera;
    info.requiredCopies = requiredCopies;
    const QList<QPair<QString, QString>> all{
        {QStringLiteral("SC"), clip ? clip->scene : QString()},
        {QStringLiteral("PL"), clip ? clip->shot : QString()},
        {QStringLiteral("PR"), clip ? clip->take : QString()},
        {QStringLiteral("CAM"), camera},
    };
    // Empty values give no tag: scene "12" and camera "A" alone leave SC and CAM, in that order.
    for (const auto &tag : all)
        if (!tag.second.isEmpty())
            info.tags.append(tag);
    return info;
}

QString ClipInfo::tcRange(const std::optional<Clip> &clip)
{
    if (!clip || !clip->timecode)
        return QStringLiteral("--:--:--:-- – --:--:--:--");
    // An unknown duration counts as 0 seconds here.
    return *clip->timecode + QStringLiteral(" – ")
           + Timecode::at(clip->timecode, clip->duration.value_or(0), clip->fps);
}

QString ClipInfo::rateText() const
{
    return clip && clip->fps ? Fmt::number(*clip->fps, 3) : QString();
}

QString ClipInfo::sizeText() const
{
    return clip ? Fmt::byteCount(clip->size) : QString();
}

QString ClipInfo::copiesText() const
{
    return clip ? QString::number(clip->verifiedCopies) + QStringLiteral(" copie(s) vérifiée(s)") : QString();
}

QColor ClipInfo::copiesColor() const
{
    // Without a clip the count is 0, which is amber as soon as one copy is required.
    return (clip ? clip->verifiedCopies : 0) < requiredCopies ? VN::amber : VN::lime;
}

} // namespace ravesk
