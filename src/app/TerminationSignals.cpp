/*
 * Carries signals from a handler to the Qt event loop through a socket pair. onSignal() writes one
 * byte, the notifier wakes readPending(), and that emits received() with the number. A signal
 * handler has no object to work on, so the descriptors and flags are process-wide. The flags are
 * lock-free atomics because the handler may interrupt any code, even code holding a lock.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ravesk {

namespace {

int g_fds[2] = {-1, -1}; // [0] written by the handler, [1] read on the event loop
// One slot per entry of watchedSignals(), in the same order.
struct sigaction g_previous[3];
std::atomic<int> g_endAtOnce{0}; // EndAtOnce guards alive
std::atomic<bool> g_toSave{false};
std::atomic<bool> g_requested{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int signalNumber)
{
    // _exit() runs no destructors or exit handlers, which would not be allowed inside a signal
    // handler.
    if (g_endAtOnce.load() > 0 && !g_toSave.load())
        ::_exit(0);
    // Raised before the write, so readPending() cannot clear it before it is set.
    g_requested.store(true);
    // write() may change errno under the interrupted code.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full socket only drops a repeated request: one is enough.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::EndAtOnce::EndAtOnce()
{
    // A count rather than a flag, so guards can overlap.
    ++g_endAtOnce;
}

TerminationSignals::EndAtOnce::~EndAtOnce()
{
    --g_endAtOnce;
}

void TerminationSignals::somethingToSave()
{
    g_toSave.store(true);
}

bool TerminationSignals::requested()
{
    return g_requested.load();
}

QList<int> TerminationSignals::watchedSignals()
{
    return {SIGTERM, SIGINT, SIGHUP};
}

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_fds[0] != -1)
        return; // another watcher owns the handlers
    // Non-blocking on both ends: the handler never stalls on a full socket, and the read loop
    // stops once it is drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        g_fds[0] = g_fds[1] = -1;
        return;
    }
    g_requested.store(false); // a signal heard by an earlier watcher is not this one's
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const QList<int> watched = watchedSignals();
    for (int i = 0; i < watched.size(); ++i)
        ::sigaction(watched.at(i), &action, &g_previous[i]);
    m_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed)
        return;
    // Handlers go back before the sockets close, so none writes to a closed descriptor.
    const QList<int> watched = watchedSignals();
    for (int i = 0; i < watched.size(); ++i)
        ::sigaction(watched.at(i), &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void TerminationSignals::readPending()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(g_fds[1], bytes, sizeof bytes);
        if (n <= 0)
            break;
        // Cleared before emitting, so a signal arriving during a slot raises it again.
        g_requested.store(false); // heard on the event loop from now on
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT received(bytes[i]);
    }
}

} // namespace ravesk
