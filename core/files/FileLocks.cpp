#include "core/files/FileLocks.h"
#include "core/files/PrivateFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
QString digestOf(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

#ifdef _WIN32
// %LOCALAPPDATA%: the member's own, not roaming.
QString defaultBase()
{
    const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    return local.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) : local;
}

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

QString makePrivate(const QString& dir)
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
#else
// $XDG_RUNTIME_DIR when the session has one of ours, else the cache directory.
QString defaultBase()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0)
        return QString::fromLocal8Bit(runtime);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Why a file or directory that should be one of ours is not; empty when it is.
QString notOurs(const QString& what, const QString& path, const struct stat& st, bool wantDirectory)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("%1 %2 是一个符号链接").arg(what, path);
    if (wantDirectory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return QStringLiteral("%1 %2 不是%3").arg(what, path, wantDirectory ? QStringLiteral("文件夹") : QStringLiteral("普通文件"));
    if (st.st_uid != ::getuid())
        return QStringLiteral("%1 %2 属于另一个用户").arg(what, path);
    return {};
}

// Makes `dir` (0700) or checks the one there; the reason when it is not ours
// or cannot be made private. A folder others could write or enter may hold
// what they put there, or lock files they hold open: it is not used. One
// they could only list is made private again.
QString makePrivate(const QString& dir)
{
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("无法创建锁文件夹 %1：%2").arg(dir, errorText(errno));
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return QStringLiteral("无法读取锁文件夹 %1：%2").arg(dir, errorText(errno));
    if (QString why = notOurs(QStringLiteral("锁文件夹"), dir, st, true); !why.isEmpty())
        return why;
    const mode_t othersWrite = S_IWGRP | S_IWOTH, othersEnter = S_IXGRP | S_IXOTH;
    if ((st.st_mode & (othersWrite | othersEnter)) != 0) {
        const QString mode = QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return QStringLiteral("锁文件夹 %1 其他用户也能%2（权限 %3）：请查看其中的文件，再改为仅本人可用（chmod 700）")
            .arg(dir, (st.st_mode & othersWrite) != 0 ? QStringLiteral("写入") : QStringLiteral("进入"), mode);
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return QStringLiteral("无法把锁文件夹 %1 改为仅本人可用：%2").arg(dir, errorText(errno));
    return {};
}

#endif
} // namespace

QString FileLocks::canonicalPath(const QString& file)
{
    const QFileInfo info(file);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + u'/' + info.fileName();
}

QString FileLocks::privateDirectory(const QString& base, QString* problem)
{
    const QString dir = base + QStringLiteral("/qinghe-checkin");
    QString why;
    if (base.isEmpty()) {
        why = QStringLiteral("找不到存放锁文件的文件夹");
    } else {
        QDir().mkpath(base);
        why = makePrivate(dir);
    }
    if (problem)
        *problem = why;
    return why.isEmpty() ? dir : QString();
}

FileLocks::FileLocks(const QStringList& files, const QString& directory)
{
    const QString dir = privateDirectory(directory.isEmpty() ? defaultBase() : directory, &directoryProblem_);
    for (const QString& file : files) {
        if (file.isEmpty())
            continue;
        const QString canonical = canonicalPath(file);
        if (std::any_of(locks_.begin(), locks_.end(), [&](const Lock& l) { return l.file == canonical; }))
            continue;
        locks_.push_back({canonical, dir.isEmpty() ? QString() : dir + u'/' + digestOf(canonical) + QStringLiteral(".lock"), -1});
    }
    if (!dir.isEmpty() && !locks_.empty()) {
#ifdef _WIN32
        // A named pipe (QLocalServer's), named after the settings file.
        socketPath_ = QStringLiteral("qinghe-checkin-") + digestOf(locks_.front().file);
#else
        socketPath_ = dir + u'/' + digestOf(locks_.front().file) + QStringLiteral(".socket");
#endif
    }
}

FileLocks::~FileLocks() { releaseAll(); } // the files stay for the next process

void FileLocks::releaseAll()
{
    for (Lock& lock : locks_) {
#ifdef _WIN32
        if (lock.fd >= 0)
            ::CloseHandle(reinterpret_cast<HANDLE>(lock.fd));
#else
        if (lock.fd >= 0)
            ::close(static_cast<int>(lock.fd));
#endif
        lock.fd = -1;
    }
}

#ifdef _WIN32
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
#else
// Opens the lock file (never through a symbolic link, only a regular file of
// ours) and takes its lock.
FileLocks::Taken FileLocks::take(Lock& lock)
{
    if (lock.fd < 0) {
        const QByteArray path = QFile::encodeName(lock.path);
        lock.fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat st {};
        if (lock.fd < 0) {
            const int error = errno;
            problem_ = ::lstat(path.constData(), &st) == 0 ? notOurs(QStringLiteral("锁文件"), lock.path, st, false)
                                                           : QString();
            if (problem_.isEmpty())
                problem_ = QStringLiteral("无法打开锁文件 %1：%2").arg(lock.path, errorText(error));
            return Taken::Unusable;
        }
        if (::fstat(static_cast<int>(lock.fd), &st) != 0 || !(problem_ = notOurs(QStringLiteral("锁文件"), lock.path, st, false)).isEmpty()) {
            if (problem_.isEmpty())
                problem_ = QStringLiteral("无法读取锁文件 %1：%2").arg(lock.path, errorText(errno));
            ::close(static_cast<int>(lock.fd));
            lock.fd = -1;
            return Taken::Unusable;
        }
    }
    if (::flock(static_cast<int>(lock.fd), LOCK_EX | LOCK_NB) == 0)
        return Taken::Yes;
    if (errno == EWOULDBLOCK)
        return Taken::Busy;
    problem_ = QStringLiteral("无法锁定 %1：%2").arg(lock.path, errorText(errno));
    return Taken::Unusable;
}

#endif

QString FileLocks::refusal() const
{
    if (!sharedFile_.isEmpty())
        return QStringLiteral("另一个正在运行的青禾论坛签到机（使用另一份设置）也在写 %1").arg(sharedFile_);
    // Without a lock the window or another command could write the same files unseen.
    return problem_ + QStringLiteral("，无法确保只有一个副本在写设置和 Cookie");
}

FileLocks::Claim FileLocks::claim()
{
    sharedFile_.clear();
    problem_ = directoryProblem_;
    if (!problem_.isEmpty() && !locks_.empty())
        return Claim::Unusable; // no private directory: no lock at all
    for (size_t i = 0; i < locks_.size(); ++i) {
        const Taken taken = take(locks_[i]);
        if (taken == Taken::Yes)
            continue;
        releaseAll();
        if (taken == Taken::Unusable)
            return Claim::Unusable;
        if (i == 0)
            return Claim::SettingsHeld;
        sharedFile_ = locks_[i].file;
        return Claim::FileShared;
    }
    return Claim::Held;
}
