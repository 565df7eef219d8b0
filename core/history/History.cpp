#include "core/history/History.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/files/PrivateFile.h"
#include "core/text/PlainText.h"

#include <cerrno>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace history {
namespace {

#ifdef _WIN32
// A link in the history's place is not followed.
bool openNoFollow(QFile& file, QIODevice::OpenMode mode)
{
    if (QFileInfo(file.fileName()).isSymLink())
        return false;
    if (!file.open(mode))
        return false;
    if (mode & QIODevice::WriteOnly)
        privatefile::closeToOthers(file.fileName()); // a new or older file may be open to others
    return true;
}
#else
bool openNoFollow(QFile& file, QIODevice::OpenMode mode)
{
    int flags = mode & QIODevice::WriteOnly ? O_RDWR | O_APPEND | O_CREAT : O_RDONLY;
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (mode & QIODevice::WriteOnly)
        ::fchmod(fd, 0600); // an older file may have been readable by others
    return true;
}
#endif

// The last `bytes` of the file, from the start of a whole line.
QByteArray readTail(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!openNoFollow(file, QIODevice::ReadOnly))
        return {};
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
    privatefile::makeFolder(QFileInfo(path).absolutePath());
    QJsonObject object{
        {QStringLiteral("time"), entry.forumTime.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("origin"), entry.unattended ? QStringLiteral("unattended") : QStringLiteral("manual")},
        {QStringLiteral("outcome"), withoutControls(entry.outcome)},
        {QStringLiteral("reward"), withoutControls(entry.reward)},
    };
    if (entry.localClock)
        object.insert(QStringLiteral("clock"), QStringLiteral("local"));
    if (entry.byCommand)
        object.insert(QStringLiteral("via"), QStringLiteral("command"));
    if (!entry.cause.isEmpty())
        object.insert(QStringLiteral("cause"), withoutControls(entry.cause.left(200)));
    if (entry.answered)
        object.insert(QStringLiteral("answered"), true);
    if (entry.caughtUp)
        object.insert(QStringLiteral("kind"), QStringLiteral("catch-up"));
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    QFile file(path);
    if (!openNoFollow(file, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const qint64 size = file.size();
    // After a torn last line the entry starts a line of its own.
    char last = '\n';
    if (size > 0 && file.seek(size - 1) && file.read(&last, 1) == 1 && last != '\n')
        line.prepend('\n');
    const qint64 written = file.write(line); // unbuffered: one write, one whole line
    file.close();
    const bool closed = file.error() == QFileDevice::NoError;
    if (size + line.size() > maxBytes)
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
        // What a forum's words put there, and a file written before they
        // were cleaned, comes out plain.
        e.outcome = withoutControls(o.value(QStringLiteral("outcome")).toString().left(40));
        e.reward = withoutControls(o.value(QStringLiteral("reward")).toString().left(100));
        e.cause = withoutControls(o.value(QStringLiteral("cause")).toString().left(200));
        e.localClock = o.value(QStringLiteral("clock")).toString() == u"local";
        e.byCommand = o.value(QStringLiteral("via")).toString() == u"command";
        e.caughtUp = e.unattended && o.value(QStringLiteral("kind")).toString() == u"catch-up";
        e.answered = !e.cause.isEmpty() && o.value(QStringLiteral("answered")).toBool();
        entries.push_back(e);
    }
    return entries;
}

} // namespace history
