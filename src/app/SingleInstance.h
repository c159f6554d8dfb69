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
    // How long the end waits for the lock's file to go.
    static constexpr int releaseMs = 500;

    explicit SingleInstance(const QString &supportFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening: true when this process is now the
    // running instance. A lock left by a process that has ended is taken
    // over, and so is one whose process has been killed and is only waiting
    // to be reaped (a zombie: it runs no code any more, even while one of its
    // threads still sits in a disk's call). When the lock cannot be written
    // at all (an unwritable folder) the process runs all the same: the
    // library will say why it cannot be saved.
    //
    // Where the support folder does not answer (a home on a share whose
    // server is gone), `Place::temporaryFolder` takes the lock in the
    // temporary folder only, never touching the support folder. Every
    // instance that locks the support folder holds that second lock too, so
    // an instance started while the folder did not answer and one started
    // once it does never both run.
    enum class Place { supportFolder, temporaryFolder };
    bool acquire(Place place = Place::supportFolder);

    // The process the lock names, once acquire() found it taken (0 when the
    // lock names none this station can see).
    qint64 holder() const { return m_holder; }

    // What a launch says when the running instance did not answer (stopped,
    // or stuck on a disk that does not answer): the text, then what to do.
    static QString notAnsweringText(qint64 pid);
    static QString notAnsweringAdvice();

    // Asks the running instance to come forward, waiting at most `timeoutMs`
    // for it to answer (it may still be starting). True when it answered.
    bool activateRunning(int timeoutMs = 3000);
    // Whether the last activateRunning() was answered.
    bool answered() const { return m_answered; }

    // The socket's name, derived from the user and the support folder.
    QString serverName() const { return m_serverName; }
    QString lockPath() const { return m_lockPath; }

Q_SIGNALS:
    // Another launch asked for the window (main thread).
    void activationRequested();

private:
    void answer();
    // The lock is taken: took it over from a process that will never run
    // again (see acquire()).
    bool takeOverFromZombie();
    // The lock in the temporary folder, named after the support folder:
    // none when it could not be written at all. False when another live
    // process holds it.
    bool lockInTemporaryFolder(std::unique_ptr<QLockFile> &lock);

    QString m_lockPath;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLockFile> m_temporaryLock; // beside a lock in the support folder
    QLocalServer *m_server = nullptr;
    qint64 m_holder = 0;
    bool m_answered = false;
};

} // namespace ravesk
