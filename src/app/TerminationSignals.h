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

    // While one lives, a watched signal ends the process at once (status 0)
    // instead of waiting for the event loop: for a stretch during which
    // nothing has changed that an end would have to save, however long it
    // takes (the library being read at start).
    class EndAtOnce
    {
    public:
        EndAtOnce();
        ~EndAtOnce();
        EndAtOnce(const EndAtOnce &) = delete;
        EndAtOnce &operator=(const EndAtOnce &) = delete;
    };

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace ravesk
