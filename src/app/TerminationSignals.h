#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

namespace ravesk {

// Brings the signals that ask the process to end (SIGTERM, SIGINT, SIGHUP)
// onto the event loop: the handler only writes the signal's number into a
// socket pair, and received() is emitted on the thread that built the
// watcher, where the library can be saved safely. One watcher per process;
// the previous handlers come back when it is destroyed.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the socket pair or a handler could not be installed; the
    // signals then keep their default effect.
    bool isInstalled() const { return m_installed; }

    static QList<int> watchedSignals();

    // While one lives, and until something is marked to save, a watched
    // signal ends the process at once (status 0) instead of waiting for the
    // event loop: for a stretch during which nothing has changed that an end
    // would have to save, however long it takes (the library being read at
    // start, the window being built over it).
    class EndAtOnce
    {
    public:
        EndAtOnce();
        ~EndAtOnce();
        EndAtOnce(const EndAtOnce &) = delete;
        EndAtOnce &operator=(const EndAtOnce &) = delete;
    };
    // From now on the process holds something an end must save first: no
    // EndAtOnce ends it at once any more; a signal waits for the event loop
    // (or for the launch to look at requested()). For the rest of the process.
    static void somethingToSave();
    // A watched signal arrived that did not end the process at once: the
    // launch, which does not run the event loop yet, looks at this between
    // its steps.
    static bool requested();

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace ravesk
