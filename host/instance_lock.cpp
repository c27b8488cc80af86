#include "instance_lock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace tallyra::host {

namespace {

const QByteArray raiseRequest = "raise\n";
const QByteArray raisedAnswer = "raised\n";

} // namespace

InstanceLock::InstanceLock(const QString &folder)
    : m_folder(QDir(folder).absolutePath())
    , m_lock(QDir(folder).filePath(QString::fromLatin1(fileName))) {
    // Held for the process's life: only a lock whose process is gone counts as stale, never an old one.
    m_lock.setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

QString InstanceLock::socketName(const QString &folder) {
    const QByteArray digest =
        QCryptographicHash::hash(QDir(folder).absolutePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("tallyra-pos-") + QString::fromLatin1(digest.left(24));
}

InstanceLock::Outcome InstanceLock::acquire() {
    QDir().mkpath(m_folder);
    if (m_lock.tryLock(0))
        return Outcome::acquired;
    if (m_lock.error() != QLockFile::LockFailedError) {
        qWarning().noquote() << "The register's lock file cannot be made in" << m_folder
                             << "; a second copy would not be noticed";
        return Outcome::unavailable;
    }
    return askToRaise() ? Outcome::raisedOther : Outcome::otherRunning;
}

bool InstanceLock::askToRaise() const {
    QLocalSocket socket;
    socket.connectToServer(socketName(m_folder));
    if (!socket.waitForConnected(int(answerWait.count())))
        return false;
    socket.write(raiseRequest);
    if (!socket.waitForBytesWritten(int(answerWait.count())))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(int(answerWait.count())))
        answer += socket.readAll();
    return answer == raisedAnswer;
}

void InstanceLock::listen(std::function<void()> raise) {
    const QString name = socketName(m_folder);
    // A socket left by a register that crashed; the lock says none runs now.
    QLocalServer::removeServer(name);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        qWarning().noquote() << "A second start of this register cannot reach it:" << m_server->errorString();
        return;
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this, raise = std::move(raise)] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, raise] {
                if (!peer->canReadLine())
                    return;
                if (peer->readLine() != raiseRequest) {
                    peer->disconnectFromServer();
                    return;
                }
                if (raise)
                    raise();
                peer->write(raisedAnswer);
                peer->flush();
                peer->disconnectFromServer();
            });
        }
    });
}

} // namespace tallyra::host
