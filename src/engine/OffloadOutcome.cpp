/*
 * Withdraws what a finished run had proved on one destination: each proof that holds there becomes
 * a failed one, and a file that counted as secured is demoted.
 */
#include "engine/OffloadOutcome.h"

namespace ravesk {

void OffloadOutcome::loseDestination(int k, const QString &why, const QDateTime &when)
{
    for (OffloadedFile &f : files) {
        const std::optional<CopyProof> proof = f.proofOn(k);
        if (!proof || !proof->proves())
            continue;
        // The new entry keeps the checksum of the proof it withdraws.
        f.prove({k, ProofHow::failed, ProofWhy::diskGone, proof->checksum, when});
        if (isSecured(f.status)) {
            f.status = FileStatus::mismatch;
            f.note = why;
        }
    }
}

} // namespace ravesk
