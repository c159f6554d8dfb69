/*
 * Notes each request under its cleaned path, then reports the failure set at that moment or takes
 * the volume off the backend.
 */
#include "platform/FakeVolumeEjector.h"

#include "platform/FakeVolumeBackend.h"

#include <QDir>
#include <QPointer>

#include <cerrno>

namespace ravesk {

FakeVolumeEjector::FakeVolumeEjector(FakeVolumeBackend *backend)
    : m_backend(backend)
{
}

void FakeVolumeEjector::eject(const QString &mountPoint, QObject *context, Done done)
{
    done = guarded(context, std::move(done));
    const QString path = QDir::cleanPath(mountPoint);
    m_requests.append(path);
    if (!m_failure.isEmpty()) {
        deliver(std::move(done), {false, m_failure});
        return;
    }
    // Like a real unmount, the volume leaves the list later, not during this call.
    QPointer<FakeVolumeBackend> backend(m_backend);
    // Remembered now, because a null pointer later could mean either no backend, which succeeds,
    // or one destroyed meanwhile, which fails with EINVAL.
    const bool useBackend = m_backend != nullptr;
    deliver([backend, useBackend, path, done = std::move(done)](const EjectResult &) {
        if (useBackend && (!backend || !backend->removeVolume(path))) {
            done({false, messageForErrno(EINVAL)});
            return;
        }
        done({true, {}});
    }, {true, {}});
}

} // namespace ravesk
