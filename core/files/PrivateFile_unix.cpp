// The POSIX side of PrivateFile.h: permission bits, mkstemp and rename.
#include "core/files/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace privatefile {
namespace {

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

bool replace(const QString& path, const QByteArray& content)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // mkstemp creates the file exclusively with mode 0600 under a fresh name,
    // so no other process or planted link can share it.
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
    ok = ok && ::fchmod(fd, 0600) == 0;
    ok = ok && writeAll(fd, content.constData(), static_cast<size_t>(content.size()));
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

bool makeFolder(const QString& dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    return QDir().mkpath(dir)
        && QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool closeToOthers(const QString& path) { return ::chmod(QFile::encodeName(path).constData(), 0600) == 0; }

bool isOwnerOnly(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 077) == 0;
}

} // namespace privatefile
