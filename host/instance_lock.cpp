#include "instance_lock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace tallyra::host {

namespace {

const QByteArray raiseRequest = "raise\n";
const QByteArray raisedAnswer = "raised\n";

// Where a profile's socket is found. On Unix a plain name is a socket file in the temporary folder, whose path holds
// at most 107 bytes: under a deeper TMPDIR (a sandbox's, a nested test run's) it would be refused. The name then goes
// to the abstract namespace on Linux (no file, gone with its process), elsewhere to /tmp. Every start of the profile
// with the same TMPDIR picks the same.
struct SocketAddress {
    QString name;
    bool abstract = false;
};

SocketAddress socketAddress(const QString &folder) {
    const QString name = InstanceLock::socketName(folder);
#ifdef Q_OS_UNIX
    constexpr qsizetype longestSocketPath = 107;
    if (QFile::encodeName(QDir(QDir::tempPath()).filePath(name)).size() > longestSocketPath) {
#ifdef Q_OS_LINUX
        return {name, true};
#else
        return {QStringLiteral("/tmp/") + name, false};
#endif
    }
#endif
    return {name, false};
}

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
    const SocketAddress address = socketAddress(m_folder);
    QLocalSocket socket;
    if (address.abstract)
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(address.name);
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
    const SocketAddress address = socketAddress(m_folder);
    m_server = std::make_unique<QLocalServer>();
    if (address.abstract) {
        m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    } else {
        // A socket left by a register that crashed; the lock says none runs now.
        QLocalServer::removeServer(address.name);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
    }
    if (!m_server->listen(address.name)) {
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
