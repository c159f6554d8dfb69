/*
 * Converts phases to text and back through one table indexed by the enum's value.
 */
#include "engine/OffloadPhase.h"

#include <array>

namespace ravesk {

namespace {

// Entries must follow the enum's order: copying has value 2, so kNames[2] names it.
constexpr std::array<const char16_t *, 10> kNames{
    u"waiting", u"scanning", u"copying",  u"verifying", u"verifyingSource",
    u"sealing", u"suspended", u"done",    u"failed",    u"cancelled",
};

} // namespace

QString rawValue(OffloadPhase phase)
{
    return QString::fromUtf16(kNames.at(std::size_t(phase)));
}

std::optional<OffloadPhase> offloadPhaseFromRaw(QStringView raw)
{
    // Only an exact, case-sensitive match counts.
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (raw == QStringView(kNames[i]))
            return OffloadPhase(i);
    return std::nullopt;
}

} // namespace ravesk
