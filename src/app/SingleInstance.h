#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace ravesk {

// One running Ravesk per user and support folder. The first process holds a
// lock file in the support folder and listens on a local socket that only
// its user may open; a later one finds the lock taken, asks the first to
// bring its window forward and leaves. Two processes must never share the
// library: the second would repair and save the first one's file.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString &supportFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening: true when this process is now the
    // running instance. A lock left by a process that has ended is taken
    // over. When the lock cannot be written at all (an unwritable folder)
    // the process runs all the same: the library will say why it cannot be
    // saved.
    bool acquire();

    // Asks the running instance to come forward, waiting at most `timeoutMs`
    // for it to answer (it may still be starting). True when it answered.
    bool activateRunning(int timeoutMs = 3000);

    // The socket's name, derived from the user and the support folder.
    QString serverName() const { return m_serverName; }
    QString lockPath() const { return m_lockPath; }

Q_SIGNALS:
    // Another launch asked for the window (main thread).
    void activationRequested();

private:
    void answer();

    QString m_lockPath;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace ravesk
