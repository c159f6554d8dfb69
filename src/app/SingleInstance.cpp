#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <unistd.h>

namespace ravesk {

namespace {

const QByteArray activateRequest = QByteArrayLiteral("activate\n");
const QByteArray activateAnswer = QByteArrayLiteral("ok\n");

} // namespace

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
    if (m_lock)
        m_lock->unlock();
}

bool SingleInstance::acquire()
{
    QDir().mkpath(QFileInfo(m_lockPath).absolutePath());
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Only a lock whose process is gone is stale, however old it is.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError)
            return false;
        // The support folder takes no file (read-only): the lock goes to the
        // temporary folder under the socket's name, which names the support
        // folder too, so that two instances never both write the library.
        m_lock = std::make_unique<QLockFile>(QDir::temp().filePath(m_serverName + QStringLiteral(".lock")));
        m_lock->setStaleLockTime(0);
        if (!m_lock->tryLock(0)) {
            if (m_lock->error() == QLockFile::LockFailedError)
                return false;
            m_lock.reset(); // cannot be written anywhere: run without it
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

bool SingleInstance::activateRunning(int timeoutMs)
{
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
                return true;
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
