#include "gui/SingleInstance.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

namespace {
const QByteArray raiseMessage = "raise\n";
const QByteArray checkInMessage = "check-in\n";
const QByteArray nightMessage = "at-midnight\n";
constexpr qsizetype maxMessage = 64; // a message is one short line
// Connections not yet past their line, and handed-over check-ins waiting for
// their answer, held at once: another process of the member's cannot make
// the window hold a descriptor per connection until it runs out.
constexpr qsizetype maxReading = 4;
constexpr qsizetype maxWaiting = 16;
const QByteArray busyAnswer = QStringLiteral("1 签到失败：窗口正忙（等待回答的签到命令太多），请稍后再试\n").toUtf8();
} // namespace

SingleInstance::SingleInstance(const QStringList& files, const QString& directory, QObject* parent)
    : QObject(parent), locks_(files, directory)
{
    // Qt closes a server for good when an accept fails (no descriptor
    // left); a socket file removed by a cleaner leaves it unreachable.
    listenCheck_.setInterval(5000);
    connect(&listenCheck_, &QTimer::timeout, this, [this] {
        if (server_ && (!server_->isListening() || !QFileInfo::exists(server_->fullServerName())))
            listen();
    });
}

void SingleInstance::setTimingsForTesting(std::chrono::milliseconds idle, std::chrono::milliseconds listenCheck)
{
    idleLimit_ = idle;
    listenCheck_.setInterval(listenCheck);
}

qsizetype SingleInstance::heldConnections() const
{
    qsizetype waiting = 0;
    for (const QPointer<QLocalSocket>& socket : waiting_)
        waiting += socket ? 1 : 0;
    return reading_.size() + waiting;
}

void SingleInstance::listen()
{
    const QString path = locks_.socketPath();
    server_->close();
    QLocalServer::removeServer(path); // a crashed copy's socket file, or our own closed one
    server_->listen(path);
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
            // Until the first copy has read the line and hung up: a named
            // pipe closed at once by its writer may lose what it carried.
            if (raised_)
                socket.waitForDisconnected(1000);
            socket.disconnectFromServer();
        }
        return Claim::AnotherCopy;
    }
    }
    if (!locks_.socketPath().isEmpty() && !nameHold_.claim(locks_.socketPath())) {
        // Another program came first: it is not told anything, and no
        // command's check-in goes to it (the command checks who serves).
        listenRefusal_ = QStringLiteral("另一个程序占用了本配置的交接管道 %1：窗口不接收签到命令的交接").arg(locks_.socketPath());
    } else if (!locks_.socketPath().isEmpty()) {
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::onConnection);
        listen();
        listenCheck_.start();
    }
    return Claim::Only;
}

// Each connection has a few seconds for its line; past maxReading the
// oldest silent one makes room, so a new copy always gets through.
void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (reading_.size() >= maxReading)
            reading_.takeFirst()->abort();
        reading_.append(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { reading_.removeOne(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onMessage(socket); });
        QTimer::singleShot(idleLimit_, socket, [this, socket] {
            if (reading_.contains(socket))
                socket->abort();
        });
        // A line that came with the connection (a named pipe's reader starts
        // at once) has no readyRead of its own to come.
        if (socket->bytesAvailable() > 0)
            onMessage(socket);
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
    reading_.removeOne(socket);
    if ((line == checkInMessage || line == nightMessage) && heldConnections() >= maxWaiting) {
        socket->write(busyAnswer);
        socket->disconnectFromServer(); // after the answer has gone
        return;
    }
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
