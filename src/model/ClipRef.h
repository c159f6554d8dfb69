#pragma once

#include "model/Clip.h"

#include <QUuid>

namespace ravesk {

// A clip as the browser lists it: a copy taken when the list was built, with
// the card that holds it. Changes go through the store, never through the copy.
struct ClipRef
{
    QUuid cardID;
    Clip clip;

    QUuid id() const { return clip.id; }

    friend bool operator==(const ClipRef &, const ClipRef &) = default;
};

inline size_t qHash(const ClipRef &ref, size_t seed = 0)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, ref.cardID);
    return combine(seed, ref.clip);
}

} // namespace ravesk
