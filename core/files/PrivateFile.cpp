#include "core/files/PrivateFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#ifdef _WIN32
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace privatefile {
#ifndef _WIN32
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
#endif

#ifdef _WIN32
// In the member's own profile folder, closed to other accounts: written to a
// new file beside it and moved into place (MoveFileEx) by QSaveFile.
bool replace(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}
#else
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
#endif

} // namespace privatefile
