// The POSIX side of FileLocks.h: flock on lock files of ours in a 0700
// folder; the hand-over is a local socket beside them.
#include "core/files/FileLocks.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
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
} // namespace

// $XDG_RUNTIME_DIR when the session has one of ours, else the cache directory.
QString FileLocks::defaultBase()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) == 0)
        return QString::fromLocal8Bit(runtime);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

// Makes `dir` (0700) or checks the one there; the reason when it is not ours
// or cannot be made private. A folder others could write or enter may hold
// what they put there, or lock files they hold open: it is not used. One
// they could only list is made private again.
QString FileLocks::makePrivate(const QString& dir)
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

QString FileLocks::socketPathFor(const QString& dir, const QString& digest) { return dir + u'/' + digest + QStringLiteral(".socket"); }

void FileLocks::closeLock(qintptr fd) { ::close(static_cast<int>(fd)); }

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
