#pragma once

#include "platform/HeldFolder.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace ravesk {

// The destinations of one run, each held from the moment its folder is
// ready: before a file is written, placed, read back or sealed there, the
// run asks whether the folder's path still leads to the folder of the
// start. A destination whose disk was unmounted, pulled or swapped is lost
// for the rest of the run, even if a disk comes back at that place: nothing
// more is written there and nothing more is proven there.
class DestinationWatch
{
public:
    // Holds `folder` as destination number size(); throws SystemError.
    void add(const QString &folder);

    int size() const { return int(m_held.size()); }
    QString folder(int k) const { return m_held.at(std::size_t(k))->path(); }
    FileOps::Identity identity(int k) const { return m_held.at(std::size_t(k))->identity(); }

    // False once destination k has been found lost; looks again first.
    bool intact(int k) const;
    bool lost(int k) const { return m_lost.at(std::size_t(k))->load(); }

    // Throws EngineError::write naming the destination when it is lost.
    void check(int k) const;

    // Why a lost destination takes nothing more.
    static QString lostReason();

private:
    std::vector<std::unique_ptr<HeldFolder>> m_held;
    std::vector<std::unique_ptr<std::atomic<bool>>> m_lost;
};

} // namespace ravesk
