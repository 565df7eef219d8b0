#include "core/command/Handover.h"
#include "core/command/HandoverChannel.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace handover {
namespace {
constexpr qsizetype maxAnswer = 4096;
} // namespace

const Channel noChannel = -1;
void closeChannel(Channel fd) { ::close(fd); }

// A connected stream socket to `path`, or -1.
int connectTo(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof(address.sun_path))
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads up to the first newline, within the deadline and maxAnswer bytes.
QByteArray readLine(int fd, const QDeadlineTimer& deadline)
{
    QByteArray line;
    char buffer[512];
    while (!line.contains('\n') && line.size() <= maxAnswer) {
        pollfd p{fd, POLLIN, 0};
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return {};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<qint64>(left < 0 ? 60000 : left, 60000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue; // checked against the deadline above
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {}; // the window closed without a whole line
        line.append(buffer, n);
    }
    const qsizetype end = line.indexOf('\n');
    return end < 0 ? QByteArray() : line.left(end);
}

QString ownAccount() { return QString::number(::getuid()); }

bool servedBy(Channel fd, const QString& account)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && QString::number(peer.uid) == account;
}

NameHold::~NameHold() = default;
// The socket's folder is the member's alone: nobody else can bind there.
bool NameHold::claim(const QString&) { return true; }

} // namespace handover
