#pragma once

#include "workflow/VolumeInfo.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace ravesk {

class VolumeBackend;
struct MountedVolume;

// The mounted volumes the application shows and offers as sources, and the
// announcement of each card mounted while it runs. The first inventory,
// taken at construction, announces nothing: cards already in their readers
// when the application starts are listed only. Every mount, unmount, rename
// or change the backend reports rebuilds the whole list; a source whose
// folder was not listed before is announced once. Main thread only.
//
// The camera family of a removable volume is read from its folder, which a
// card that does not answer may hold for good: it is looked for once per
// mount on the volume's disk lane, never on this thread. Until the answer
// the volume is listed with its family pending, and a new card is announced
// only once its family is known, so that the offload records it.
class VolumeMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<ravesk::VolumeInfo> volumes READ volumes NOTIFY volumesChanged)

public:
    using MountHandler = std::function<void(const VolumeInfo &)>;

    // The backend is not owned; it must deliver its signals on this thread.
    explicit VolumeMonitor(VolumeBackend *backend, QObject *parent = nullptr);

    // System volume first, then by name in the file browser's order.
    const QList<VolumeInfo> &volumes() const { return m_volumes; }
    // The offloadable volumes, in the order of volumes().
    QList<VolumeInfo> sources() const;

    // Called with each newly mounted source; the station installs itself here.
    void setOnMount(MountHandler handler) { m_onMount = std::move(handler); }
    const MountHandler &onMount() const { return m_onMount; }

    // Reads the backend's list again, publishes it and announces new sources.
    void refresh();

    // The listing of one volume as the backend describes it, without its
    // camera family.
    static VolumeInfo info(const MountedVolume &volume);
    // The camera family is looked for only on removable or ejectable media.
    static bool mayHoldCamera(const MountedVolume &volume);

Q_SIGNALS:
    void volumesChanged();

private:
    QPointer<VolumeBackend> m_backend;
    QList<VolumeInfo> m_volumes;
    MountHandler m_onMount;
    QSet<QString> m_seen; // folders of every volume listed by the previous refresh
    // The camera family found on each mount (by mountKey), and the mounts
    // whose folder has been asked and not answered yet.
    QHash<QString, std::optional<QString>> m_kinds;
    QSet<QString> m_asking;
    void askCameraKind(const MountedVolume &volume, const QString &key);
    bool m_firstLoad = true;
};

} // namespace ravesk
