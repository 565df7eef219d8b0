#include "core/files/FileLocks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString digestOf(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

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
} // namespace

QString FileLocks::canonicalPath(const QString& file)
{
    const QFileInfo info(file);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + u'/' + info.fileName();
}

QString FileLocks::privateDirectory(const QString& base)
{
    if (base.isEmpty())
        return {};
    QDir().mkpath(base);
    const QString dir = base + QStringLiteral("/qinghe-checkin");
    const QByteArray path = QFile::encodeName(dir);
    ::mkdir(path.constData(), 0700);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return {};
    return dir;
}

FileLocks::FileLocks(const QStringList& files, const QString& directory)
{
    const QString dir = privateDirectory(directory.isEmpty() ? defaultBase() : directory);
    for (const QString& file : files) {
        if (file.isEmpty())
            continue;
        const QString canonical = canonicalPath(file);
        if (std::any_of(locks_.begin(), locks_.end(), [&](const Lock& l) { return l.file == canonical; }))
            continue;
        locks_.push_back({canonical, dir.isEmpty() ? QString() : dir + u'/' + digestOf(canonical) + QStringLiteral(".lock"), -1});
    }
    if (!dir.isEmpty() && !locks_.empty())
        socketPath_ = dir + u'/' + digestOf(locks_.front().file) + QStringLiteral(".socket");
}

FileLocks::~FileLocks() { releaseAll(); } // the files stay for the next process

void FileLocks::releaseAll()
{
    for (Lock& lock : locks_) {
        if (lock.fd >= 0)
            ::close(lock.fd);
        lock.fd = -1;
    }
}

// Opens the lock file (never through a symbolic link, only one of ours) and
// takes its lock. Without a private directory there is no lock to take.
bool FileLocks::take(Lock& lock)
{
    if (lock.path.isEmpty())
        return true;
    if (lock.fd < 0) {
        lock.fd = ::open(QFile::encodeName(lock.path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat st {};
        if (lock.fd >= 0 && (::fstat(lock.fd, &st) != 0 || st.st_uid != ::getuid() || !S_ISREG(st.st_mode))) {
            ::close(lock.fd);
            lock.fd = -1;
        }
        if (lock.fd < 0)
            return false;
    }
    return ::flock(lock.fd, LOCK_EX | LOCK_NB) == 0;
}

FileLocks::Claim FileLocks::claim()
{
    sharedFile_.clear();
    if (!locks_.empty() && !take(locks_.front())) {
        releaseAll();
        return Claim::SettingsHeld;
    }
    for (size_t i = 1; i < locks_.size(); ++i) {
        if (!take(locks_[i])) {
            sharedFile_ = locks_[i].file;
            releaseAll();
            return Claim::FileShared;
        }
    }
    return Claim::Held;
}
