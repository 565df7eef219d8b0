#include "gui/SingleInstance.h"

#include <QLocalSocket>

namespace {
const QByteArray raiseMessage = "raise\n";
const QByteArray checkInMessage = "check-in\n";
const QByteArray nightMessage = "at-midnight\n";
constexpr qsizetype maxMessage = 64; // a message is one short line
} // namespace

SingleInstance::SingleInstance(const QStringList& files, const QString& directory, QObject* parent)
    : QObject(parent), locks_(files, directory)
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

SingleInstance::Claim SingleInstance::claim()
{
    raised_ = false;
    switch (locks_.claim()) {
    case FileLocks::Claim::Held:
        break;
    case FileLocks::Claim::FileShared:
        return Claim::FileShared;
    case FileLocks::Claim::Unusable:
        return Claim::Unusable;
    case FileLocks::Claim::SettingsHeld: {
        QLocalSocket socket;
        socket.connectToServer(locks_.socketPath());
        if (socket.waitForConnected(1000)) {
            socket.write(raiseMessage);
            raised_ = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        return Claim::AnotherCopy;
    }
    }
    if (const QString path = locks_.socketPath(); !path.isEmpty()) {
        QLocalServer::removeServer(path); // a crashed copy's socket file
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::onConnection);
        server_->listen(path);
    }
    return Claim::Only;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onMessage(socket); });
    }
}

// One line per connection; anything else (or longer) is dropped.
void SingleInstance::onMessage(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxMessage)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(maxMessage + 1);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (line == checkInMessage || line == nightMessage) {
        const quint64 id = ++nextId_;
        waiting_.insert(id, socket);
        if (line == checkInMessage)
            emit checkInRequested(id);
        else
            emit nightRequested(id);
    } else {
        emit raiseRequested(); // an older copy's, or a bare newline: bring the window forward
        socket->disconnectFromServer();
    }
}

void SingleInstance::answerCheckIn(quint64 id, int exitStatus, const QString& outcome)
{
    const QPointer<QLocalSocket> socket = waiting_.take(id);
    if (!socket)
        return;
    QString line = outcome;
    line.replace(u'\n', u' ');
    socket->write(QByteArray::number(exitStatus) + ' ' + line.toUtf8() + '\n');
    socket->disconnectFromServer(); // after what was written has gone
}
