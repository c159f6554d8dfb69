#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace ravesk {

struct EjectResult
{
    bool ok = false;
    QString error; // French, a whole sentence; empty on success
};

// Unmounts a volume and, where the hardware allows, ejects its medium or
// powers its drive off, so the card can be taken out.
class VolumeEjector
{
public:
    using Done = std::function<void(const EjectResult &result)>;

    virtual ~VolumeEjector() = default;

    // Ejects the volume whose root folder is `mountPoint`. `done` is called
    // exactly once, later (never from within this call), on the main thread;
    // it is not called when `context` is given and was destroyed meanwhile.
    virtual void eject(const QString &mountPoint, QObject *context, Done done) = 0;

    // The sentence that tells why an unmount failed with this errno value.
    static QString messageForErrno(int error);

protected:
    // Wraps `done` so that it does nothing once `context` (if given) is gone.
    // Call it on the main thread, before any work leaves it.
    static Done guarded(QObject *context, Done done);
    // Hands a result to `done` through the main event loop, from any thread.
    static void deliver(Done done, const EjectResult &result);
};

} // namespace ravesk
