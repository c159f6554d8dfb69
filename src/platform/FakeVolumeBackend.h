#pragma once

#include "platform/VolumeBackend.h"

namespace ravesk {

// A volume list that tests set up and change by hand. Changes are emitted at
// once, like the real backend does after reading the mount table.
//
// Where the test runs behind the main thread guard (tests/support/
// main_thread_guard.c, loaded with LD_PRELOAD), the folder of every volume
// shown is guarded: a call of the main thread that reaches one is counted,
// as it would hang the window on a card or share that does not answer.
class FakeVolumeBackend final : public VolumeBackend
{
    Q_OBJECT

public:
    explicit FakeVolumeBackend(const QList<MountedVolume> &initial = {}, QObject *parent = nullptr);
    ~FakeVolumeBackend() override;

    // True when the guard is loaded and the main thread reached the folder
    // of a volume of a fake; `what` then names the last call.
    static bool askedOnMainThread(QString *what = nullptr);
    // Whether the guard is loaded at all.
    static bool guarded();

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
    static void guard(const MountedVolume &volume, bool shown);

    QList<MountedVolume> m_volumes;
    quint32 m_nextMinor = 1000;
    int m_nextMountId = 1000;
};

} // namespace ravesk
