#pragma once

#include "platform/BackgroundWork.h"
#include "platform/MountTable.h"
#include "platform/VolumeEjector.h"

namespace ravesk {

// Unmounts with umount2(2), for systems without udisks2. Needs the right to
// unmount (root, or the capability); the medium is not ejected. The call runs
// on its own thread since flushing a card's pending writes takes time.
class VolumeUnmounter final : public VolumeEjector
{
public:
    explicit VolumeUnmounter(const QString &mountInfoPath = QString::fromLatin1(MountTable::defaultPath));

    void eject(const QString &mountPoint, QObject *context, Done done) override;

private:
    QString m_mountInfoPath;
    BackgroundWork m_work; // last: waits for an unmount under way
};

} // namespace ravesk
