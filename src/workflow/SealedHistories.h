#pragma once

#include "engine/OffloadOutcome.h"
#include "engine/OffloadRequest.h"

namespace ravesk::SealedHistories {

// The copies as their destinations' histories, just sealed, vouch for
// them: the verdict is the one a re-verification would reach, read by the
// same reader over what this copy read back (nothing is read again). A
// copy its history contradicts (other bytes recorded there, two values
// from one generation to another, a history not whole) counts nothing:
// no reader of that history would take it for the card's. Every job that
// seals copies (an offload, a relaunch, a take-up, an extra copy) holds
// them so. Worker thread.
void holdTo(const OffloadRequest &request, OffloadOutcome &outcome);

} // namespace ravesk::SealedHistories
