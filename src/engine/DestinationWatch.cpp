/*
 * Remembers whether each destination folder is still the one held at the start: add() grows two
 * lists together, so one index finds the folder and its lost flag.
 */
#include "engine/DestinationWatch.h"

#include "engine/EngineError.h"

namespace ravesk {

void DestinationWatch::add(const QString &folder)
{
    m_held.push_back(std::make_unique<HeldFolder>(folder));
    m_lost.push_back(std::make_unique<std::atomic<bool>>(false));
}

bool DestinationWatch::intact(int k) const
{
    std::atomic<bool> &lostFlag = *m_lost.at(std::size_t(k));
    if (lostFlag.load())
        return false;
    if (m_held.at(std::size_t(k))->stillThere())
        return true;
    // The flag is never cleared, so a folder that comes back later still counts as lost, and later
    // calls skip the look.
    lostFlag.store(true);
    return false;
}

void DestinationWatch::check(int k) const
{
    if (!intact(k))
        throw EngineError::write(folder(k) + QStringLiteral(" — ") + lostReason());
}

QString DestinationWatch::lostReason()
{
    return QStringLiteral("le disque de cette destination a été démonté, débranché ou remplacé pendant la copie ; plus rien n'y est écrit");
}

} // namespace ravesk
