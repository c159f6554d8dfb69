#pragma once

#include "platform/VolumeEjector.h"

#include <QStringList>

namespace ravesk {

class FakeVolumeBackend;

// Records what it is asked to eject. Succeeds (and takes the volume off the
// fake backend, when given one) unless told to fail.
class FakeVolumeEjector final : public VolumeEjector
{
public:
    explicit FakeVolumeEjector(FakeVolumeBackend *backend = nullptr); // not owned

    void eject(const QString &mountPoint, QObject *context, Done done) override;

    // Every later eject fails with this sentence; an empty one makes them succeed again.
    void setFailure(const QString &message) { m_failure = message; }

    QStringList requests() const { return m_requests; }

private:
    FakeVolumeBackend *m_backend;
    QString m_failure;
    QStringList m_requests;
};

} // namespace ravesk
