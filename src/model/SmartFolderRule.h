#pragma once

#include "model/Library.h"
#include "model/SmartFolder.h"

#include <QDateTime>

namespace ravesk {

// Which clips a smart folder keeps. `card` is the card found for the clip's
// card identifier (the first of the production with it); none when there is
// none. `startOfToday` is the local midnight that starts today.
inline bool smartFolderKeeps(SmartFolder folder, const Project &project, const CardOffload *card, const Clip &clip,
                             const QDateTime &startOfToday)
{
    switch (folder) {
    case SmartFolder::verifiedToday:
        return card && card->status == CardStatus::verified && card->finished && *card->finished >= startOfToday;
    case SmartFolder::underCopies:
        return card && card->status != CardStatus::running && clip.verifiedCopies < project.requiredCopies;
    case SmartFolder::circled: return clip.flag == ClipFlag::circled;
    case SmartFolder::rejected: return clip.flag == ClipFlag::rejected;
    case SmartFolder::topRated: return clip.rating >= 4;
    case SmartFolder::noPreview: return !clip.isPlayable();
    }
    return false;
}

} // namespace ravesk
