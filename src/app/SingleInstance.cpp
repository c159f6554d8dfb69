#include "app/SingleInstance.h"

#include "model/AppPaths.h"
#include "platform/FolderLock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>

#include <unistd.h>

namespace ravesk {

namespace {

const QByteArray activateRequest = QByteArrayLiteral("activate\n");
const QByteArray activateAnswer = QByteArrayLiteral("ok\n");

// True when the process has been killed or has ended and waits to be reaped:
// it will never run code again, whatever its threads still wait for in the
// kernel (a disk that does not answer keeps the lock's file open there).
bool isZombie(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (name) S ...": the name may hold spaces and parentheses.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
}

} // namespace

QString SingleInstance::notAnsweringText(qint64 pid)
{
    if (pid <= 0)
        return QStringLiteral("Ravesk est déjà ouvert mais ne répond pas.");
    return QStringLiteral("Ravesk est déjà ouvert mais ne répond pas (processus %1).").arg(pid);
}

QString SingleInstance::notAnsweringAdvice()
{
    return QStringLiteral("Il attend peut-être un disque qui ne répond plus. Attendez qu'il reprenne, ou "
                          "arrêtez ce processus, puis ouvrez Ravesk à nouveau.");
}

SingleInstance::SingleInstance(const QString &supportFolder, QObject *parent)
    : QObject(parent), m_lockPath(QDir(supportFolder).filePath(QStringLiteral("ravesk.lock")))
{
    // The socket lives in the temporary folder, whose paths stay short; the
    // hash keeps two support folders (two homes of one user) apart.
    const QByteArray folder = QDir(supportFolder).absolutePath().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16);
    m_serverName = QStringLiteral("ravesk-%1-%2").arg(QString::number(::getuid()), QString::fromLatin1(digest));
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    // The lock's file lies in the support folder, which may not answer any
    // more: removed on a thread of its own, waited for a moment only. A lock
    // left behind names a process that has ended, and is taken over.
    if (m_lock)
        AppPaths::doneWithin(releaseMs, [lock = std::shared_ptr<QLockFile>(std::move(m_lock))] { lock->unlock(); });
    if (m_temporaryLock)
        m_temporaryLock->unlock();
}

bool SingleInstance::lockInTemporaryFolder(std::unique_ptr<QLockFile> &lock)
{
    // Under the socket's name, which names the support folder too.
    lock = std::make_unique<QLockFile>(QDir::temp().filePath(m_serverName + QStringLiteral(".lock")));
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return true;
    if (lock->error() != QLockFile::LockFailedError) {
        lock.reset(); // cannot be written anywhere: run without it
        return true;
    }
    qint64 pid = 0;
    QString host, app;
    if (lock->getLockInfo(&pid, &host, &app) && pid > 0) {
        m_holder = pid;
        if (isZombie(pid) && lock->removeStaleLockFile() && lock->tryLock(0)) {
            m_holder = 0;
            return true;
        }
    }
    return false;
}

bool SingleInstance::acquire(Place place)
{
    if (place == Place::temporaryFolder) {
        if (!lockInTemporaryFolder(m_lock))
            return false;
    } else {
        QDir().mkpath(QFileInfo(m_lockPath).absolutePath());
        m_lock = std::make_unique<QLockFile>(m_lockPath);
        // Only a lock whose process is gone is stale, however old it is.
        m_lock->setStaleLockTime(0);
        bool inFolder = true;
        if (!m_lock->tryLock(0)) {
            if (m_lock->error() == QLockFile::LockFailedError) {
                if (!takeOverFromZombie())
                    return false;
            } else {
                inFolder = false;
                // The support folder takes no file (read-only): the lock goes
                // to the temporary folder, so that two instances never both
                // write the library.
                if (!lockInTemporaryFolder(m_lock))
                    return false;
            }
        }
        // An instance started while the folder did not answer holds only
        // the temporary folder's lock.
        if (inFolder && !lockInTemporaryFolder(m_temporaryLock)) {
            m_lock->unlock();
            m_lock.reset();
            return false;
        }
    }

    // The lock is ours, so a socket of that name is a leftover of a crash.
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
    m_server->listen(m_serverName);
    return true;
}

bool SingleInstance::takeOverFromZombie()
{
    qint64 pid = 0;
    QString host;
    QString app;
    if (!m_lock->getLockInfo(&pid, &host, &app) || pid <= 0)
        return false;
    m_holder = pid;
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return false;
    if (!isZombie(pid))
        return false;
    // Two launches may find the same zombie: the folder's lock makes them
    // go one after the other, and the second then finds the first one's
    // lock, held by a live process.
    const FolderLock one(QFileInfo(m_lockPath).absolutePath());
    qint64 now = 0;
    if (!m_lock->getLockInfo(&now, &host, &app) || now != pid) {
        m_holder = now;
        return m_lock->tryLock(0);
    }
    QFile::remove(m_lockPath);
    if (!m_lock->tryLock(0))
        return false;
    m_holder = 0;
    return true;
}

bool SingleInstance::activateRunning(int timeoutMs)
{
    m_answered = false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(activateRequest);
            socket.flush();
            while (!socket.canReadLine() && !deadline.hasExpired())
                if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                    break;
            if (socket.canReadLine() && socket.readLine() == activateAnswer)
                return m_answered = true;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > activateRequest.size())
                    socket->abort(); // not one of ours
                return;
            }
            const bool asked = socket->readLine() == activateRequest;
            if (asked)
                socket->write(activateAnswer);
            socket->disconnectFromServer();
            if (asked)
                Q_EMIT activationRequested();
        });
    }
}

} // namespace ravesk
