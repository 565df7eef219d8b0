#include "core/command/Handover.h"
#include "core/command/HandoverChannel.h"

#include <QThread>

#include <memory>
#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

namespace handover {
namespace {
constexpr qsizetype maxAnswer = 4096;

std::wstring pipeName(const QString& name) { return (QStringLiteral("\\\\.\\pipe\\") + name).toStdWString(); }

// The account (SID, as text) a process runs as; empty when it cannot be read.
QString accountOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<char[]>(size);
    QString account;
    wchar_t* text = nullptr;
    if (size && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)
        && ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
        account = QString::fromWCharArray(text);
        ::LocalFree(text);
    }
    ::CloseHandle(token);
    return account;
}
} // namespace

const Channel noChannel = INVALID_HANDLE_VALUE;

// The window listens on a named pipe (QLocalServer): the pipe's name is the
// path FileLocks gives.

Channel connectTo(const QString& name)
{
    if (name.isEmpty())
        return noChannel;
    return ::CreateFileW(pipeName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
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

QString ownAccount() { return accountOf(::GetCurrentProcess()); }

bool servedBy(Channel pipe, const QString& account)
{
    ULONG id = 0;
    if (account.isEmpty() || !::GetNamedPipeServerProcessId(pipe, &id))
        return false;
    const HANDLE server = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!server)
        return false;
    const bool same = accountOf(server) == account;
    ::CloseHandle(server);
    return same;
}

NameHold::~NameHold() = default;

// Qt's listener creates its instances without FILE_FLAG_FIRST_PIPE_INSTANCE,
// and an instance of our own held to reserve the name takes connections
// under Wine as if it listened: the window looks whether anything serves
// the name before it listens, and does not listen when something does.
bool NameHold::claim(const QString& name)
{
    const HANDLE served = ::CreateFileW(pipeName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        0, nullptr);
    if (served != INVALID_HANDLE_VALUE) {
        ::CloseHandle(served); // told nothing
        return false;
    }
    return ::GetLastError() != ERROR_PIPE_BUSY;
}

} // namespace handover
