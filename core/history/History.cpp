#include "core/history/History.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/files/PrivateFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace history {
namespace {

int openNoFollow(const QString& path, int flags) { return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600); }

// The last `bytes` of the file, from the start of a whole line.
QByteArray readTail(const QString& path, qint64 bytes)
{
    const int fd = openNoFollow(path, O_RDONLY);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    const qint64 size = file.size();
    const qint64 from = std::max<qint64>(0, size - bytes);
    file.seek(from);
    QByteArray content = file.read(size - from);
    if (from > 0) // a line cut by where the reading started
        content.remove(0, content.indexOf('\n') + 1);
    return content;
}

// Rewrites the file with the lines of the last keptDays before `now` (at
// most half of maxBytes of them, the newest).
void prune(const QString& path, const QDateTime& now)
{
    const QDateTime since = now.addDays(-keptDays);
    QByteArray kept;
    for (const QByteArray& line : readTail(path, maxBytes).split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject()
            && QDateTime::fromString(doc.object().value(QStringLiteral("time")).toString(), Qt::ISODate) >= since)
            kept += line + '\n';
    }
    if (kept.size() > maxBytes / 2) {
        kept = kept.right(maxBytes / 2);
        kept.remove(0, kept.indexOf('\n') + 1);
    }
    privatefile::replace(path, kept);
}
} // namespace

bool append(const QString& path, const HistoryEntry& entry)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QJsonObject object{
        {QStringLiteral("time"), entry.forumTime.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("origin"), entry.unattended ? QStringLiteral("unattended") : QStringLiteral("manual")},
        {QStringLiteral("outcome"), entry.outcome},
        {QStringLiteral("reward"), entry.reward},
    };
    if (entry.localClock)
        object.insert(QStringLiteral("clock"), QStringLiteral("local"));
    if (entry.byCommand)
        object.insert(QStringLiteral("via"), QStringLiteral("command"));
    if (!entry.cause.isEmpty())
        object.insert(QStringLiteral("cause"), entry.cause.left(200));
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    const int fd = openNoFollow(path, O_RDWR | O_APPEND | O_CREAT);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fchmod(fd, 0600); // an older file may have been readable by others
    // After a torn last line the entry starts a line of its own.
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        line.prepend('\n');
    ssize_t written;
    do {
        written = ::write(fd, line.constData(), static_cast<size_t>(line.size())); // one write: one whole line
    } while (written < 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0;
    if (st.st_size + line.size() > maxBytes)
        prune(path, entry.forumTime);
    return written == line.size() && closed;
}

std::vector<HistoryEntry> read(const QString& path, const QDateTime& since)
{
    std::vector<HistoryEntry> entries;
    for (const QByteArray& line : readTail(path, maxBytes).split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject())
            continue; // empty, or torn by a crash
        const QJsonObject o = doc.object();
        HistoryEntry e;
        e.forumTime = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODate);
        if (!e.forumTime.isValid() || e.forumTime < since)
            continue;
        e.unattended = o.value(QStringLiteral("origin")).toString() == u"unattended";
        e.outcome = o.value(QStringLiteral("outcome")).toString().left(40);
        e.reward = o.value(QStringLiteral("reward")).toString().left(100);
        e.cause = o.value(QStringLiteral("cause")).toString().left(200);
        e.localClock = o.value(QStringLiteral("clock")).toString() == u"local";
        e.byCommand = o.value(QStringLiteral("via")).toString() == u"command";
        entries.push_back(e);
    }
    return entries;
}

} // namespace history
