// The Windows side of FileLocks.h: lock files opened without sharing, in
// %LOCALAPPDATA%\qinghe-checkin; the hand-over is a named pipe.
#include "core/files/FileLocks.h"
#include "core/files/PrivateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <windows.h>

namespace {
QString errorText(DWORD error)
{
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString out = text ? QString::fromWCharArray(text).trimmed() : QString::number(error);
    ::LocalFree(text);
    return out;
}

bool isLink(const QString& path)
{
    const DWORD attributes = ::GetFileAttributesW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
} // namespace

// %LOCALAPPDATA%: the member's own, not roaming.
QString FileLocks::defaultBase()
{
    const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    return local.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) : local;
}

QString FileLocks::makePrivate(const QString& dir)
{
    if (isLink(dir))
        return QStringLiteral("锁文件夹 %1 是一个符号链接").arg(dir);
    if (QFileInfo(dir).exists() && !QFileInfo(dir).isDir())
        return QStringLiteral("锁文件夹 %1 不是文件夹").arg(dir);
    if (!privatefile::makeFolder(dir)) { // a new folder's access list names the member alone
        const bool made = ::CreateDirectoryW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(dir).utf16()), nullptr);
        return QStringLiteral("无法创建锁文件夹 %1：%2").arg(dir, made ? QStringLiteral("无法只让本人使用") : errorText(::GetLastError()));
    }
    return {};
}

// A named pipe (QLocalServer's), named after the settings file.
QString FileLocks::socketPathFor(const QString&, const QString& digest) { return QStringLiteral("qinghe-checkin-") + digest; }

void FileLocks::closeLock(qintptr fd) { ::CloseHandle(reinterpret_cast<HANDLE>(fd)); }

// Opens the lock file with no sharing: while this process has it open no
// other can (the lock ends with the process, as flock's does).
FileLocks::Taken FileLocks::take(Lock& lock)
{
    if (lock.fd >= 0)
        return Taken::Yes;
    if (isLink(lock.path)) {
        problem_ = QStringLiteral("锁文件 %1 是一个符号链接").arg(lock.path);
        return Taken::Unusable;
    }
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(lock.path).utf16()),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        lock.fd = reinterpret_cast<qintptr>(handle);
        return Taken::Yes;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return Taken::Busy;
    problem_ = QStringLiteral("无法打开锁文件 %1：%2").arg(lock.path, errorText(error));
    return Taken::Unusable;
}
