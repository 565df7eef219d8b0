#include "core/command/Handover.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <QThread>
#include <windows.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace handover {
namespace {
constexpr qsizetype maxAnswer = 4096;

#ifdef _WIN32
// The window listens on a named pipe (QLocalServer): the pipe's name is the
// path FileLocks gives.
using Channel = HANDLE;
const Channel noChannel = INVALID_HANDLE_VALUE;

Channel connectTo(const QString& name)
{
    if (name.isEmpty())
        return noChannel;
    const std::wstring pipe = (QStringLiteral("\\\\.\\pipe\\") + name).toStdWString();
    return ::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool sendAll(Channel pipe, const QByteArray& bytes)
{
    DWORD written = 0;
    return ::WriteFile(pipe, bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr)
           && written == static_cast<DWORD>(bytes.size());
}

QByteArray readLine(Channel pipe, const QDeadlineTimer& deadline)
{
    QByteArray line;
    char buffer[512];
    while (!line.contains('\n') && line.size() <= maxAnswer) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            return {}; // the window closed without a whole line
        if (available == 0) {
            if (deadline.hasExpired())
                return {};
            QThread::msleep(20);
            continue;
        }
        DWORD n = 0;
        if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) || n == 0)
            return {};
        line.append(buffer, static_cast<qsizetype>(n));
    }
    const qsizetype end = line.indexOf('\n');
    return end < 0 ? QByteArray() : line.left(end);
}

void closeChannel(Channel pipe) { ::CloseHandle(pipe); }
#else
using Channel = int;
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
#endif
} // namespace

std::optional<command::Outcome> parseAnswer(const QByteArray& line)
{
    const qsizetype space = line.indexOf(' ');
    if (space != 1)
        return std::nullopt;
    const int status = line.at(0) - '0';
    if (status != command::Done && status != command::NotDone && status != command::NoLogin)
        return std::nullopt;
    const QString text = QString::fromUtf8(line.mid(space + 1)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return command::Outcome{status, text};
}

Answer checkIn(const QString& socketPath, std::chrono::milliseconds limit, bool atMidnight)
{
    const Channel channel = connectTo(socketPath);
    if (channel == noChannel)
        return {std::nullopt, Failure::NoListener};
    Answer answer;
    if (sendAll(channel, atMidnight ? QByteArrayLiteral("at-midnight\n") : QByteArrayLiteral("check-in\n")))
        answer.outcome = parseAnswer(readLine(channel, QDeadlineTimer(limit)));
    closeChannel(channel);
    return answer;
}

} // namespace handover
