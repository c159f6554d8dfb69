#pragma once

#include "platform/VolumeBackend.h"

namespace ravesk {

// A volume list that tests set up and change by hand. Changes are emitted at
// once, like the real backend does after reading the mount table.
class FakeVolumeBackend final : public VolumeBackend
{
    Q_OBJECT

public:
    explicit FakeVolumeBackend(const QList<MountedVolume> &initial = {}, QObject *parent = nullptr);

    QList<MountedVolume> volumes() const override;

    // A browsable, removable volume of the given size, as a card in a reader shows.
    static MountedVolume card(const QString &mountPoint, const QString &name, qint64 total = 0,
                              qint64 available = 0);

    void addVolume(const MountedVolume &volume);   // emits volumeMounted
    bool removeVolume(const QString &mountPoint);  // emits volumeUnmounted; false when not there
    // Moves the volume to another mount point and gives it another name;
    // emits volumeRenamed. False when not there.
    bool renameVolume(const QString &mountPoint, const QString &newMountPoint, const QString &newName);
    bool changeVolume(const MountedVolume &volume); // same mount point, new flags; emits volumeChanged

private:
    qsizetype indexOf(const QString &mountPoint) const;

    QList<MountedVolume> m_volumes;
    quint32 m_nextMinor = 1000;
    int m_nextMountId = 1000;
};

} // namespace ravesk
