#pragma once

// The main thread guard (main_thread_guard.c, put in front of the C library
// with LD_PRELOAD) watching some folders for as long as this lives: hits()
// counts the main thread's calls that reached them meanwhile. Without the
// guard loaded (an AddressSanitizer build), nothing is counted.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <dlfcn.h>

namespace ravesk::test {

class MainThreadGuard
{
public:
    explicit MainThreadGuard(const QStringList &folders)
        : m_hits(reinterpret_cast<int (*)()>(::dlsym(RTLD_DEFAULT, "ravesk_guard_hits"))),
          m_last(reinterpret_cast<const char *(*)()>(::dlsym(RTLD_DEFAULT, "ravesk_guard_last"))),
          m_before(qgetenv("RAVESK_GUARDED"))
    {
        m_start = m_hits ? m_hits() : 0;
        qputenv("RAVESK_GUARDED", QFile::encodeName(folders.join(QLatin1Char(':'))));
    }
    ~MainThreadGuard()
    {
        if (m_before.isEmpty())
            qunsetenv("RAVESK_GUARDED");
        else
            qputenv("RAVESK_GUARDED", m_before);
    }
    MainThreadGuard(const MainThreadGuard &) = delete;
    MainThreadGuard &operator=(const MainThreadGuard &) = delete;

    bool loaded() const { return m_hits != nullptr; }
    int hits() const { return m_hits ? m_hits() - m_start : 0; }
    // The last call counted, "call path".
    QString last() const { return m_last ? QString::fromLocal8Bit(m_last()) : QString(); }

private:
    int (*m_hits)();
    const char *(*m_last)();
    QByteArray m_before;
    int m_start = 0;
};

} // namespace ravesk::test
