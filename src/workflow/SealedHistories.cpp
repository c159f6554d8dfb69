/*
 * Holds freshly sealed copies to the ASC MHL history of their destination. For each destination,
 * the checksums already proven there are handed to the MHL verifier, which works from them alone,
 * and a copy whose history contradicts it has its proof replaced by a failed one. The changes go
 * straight into the outcome, as withdrawn proofs and as error lines.
 */
#include "workflow/SealedHistories.h"

#include "engine/CopyReader.h"
#include "engine/EngineError.h"
#include "engine/HashFormat.h"
#include "engine/MHLVerifier.h"
#include "platform/Clock.h"
#include "workflow/FollowUpContext.h"

namespace ravesk {

void SealedHistories::holdTo(const OffloadRequest &request, OffloadOutcome &outcome)
{
    if (!request.writeMHL)
        return;
    const HashFormat format = hashFormatOf(request.algorithm);
    for (int k = 0; k < int(request.destinations.size()); ++k) {
        MHLVerifier::Known known;
        known.format = format;
        known.onlyKnown = true;
        for (const OffloadedFile &f : std::as_const(outcome.files))
            if (const std::optional<CopyProof> proof = f.proofOn(k); proof && proof->proves())
                known.reads.insert(f.pathOn(k), CopyReader::Read{proof->checksum, ProofWhy::none});
        // With no proven copy on this destination there is nothing to withdraw, so its history is
        // not opened.
        if (known.reads.isEmpty())
            continue;
        MHLCheckResult result;
        try {
            result = MHLVerifier::verify(request.destinations.at(k), std::size_t(stationBufferBytes()), {}, nullptr,
                                         &known);
        } catch (const EngineError &) {
            continue; // no history there: the sealing's own error says why
        }
        int withdrawn = 0;
        for (OffloadedFile &f : outcome.files) {
            const std::optional<CopyProof> proof = f.proofOn(k);
            if (!proof || !proof->proves()
                || MHLVerifier::vouch(result, f.pathOn(k)) != MHLVerifier::Vouch::contradicts)
                continue;
            // The checksum read stays in the failed proof, so the record keeps what was found on
            // the disk.
            f.prove({k, ProofHow::failed, ProofWhy::historyDiffers, proof->checksum, clock().now()});
            ++withdrawn;
        }
        // The verifier's own errors are passed on only when they cost a copy its proof.
        if (withdrawn == 0)
            continue;
        for (const QString &error : std::as_const(result.errors))
            outcome.errors.append(request.destinations.at(k) + QStringLiteral(" : ") + error);
        outcome.errors.append(request.destinations.at(k) + QStringLiteral(" : ") + QString::number(withdrawn)
                              + QStringLiteral(" copie(s) que l'historique ASC MHL ne garantit pas ; elles ne "
                                               "comptent pas."));
    }
}

} // namespace ravesk
