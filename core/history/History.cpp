#include "core/history/History.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace history {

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
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ssize_t written;
    do {
        written = ::write(fd, line.constData(), static_cast<size_t>(line.size())); // one write: one whole line
    } while (written < 0 && errno == EINTR);
    const bool closed = ::close(fd) == 0;
    return written == line.size() && closed;
}

std::vector<HistoryEntry> read(const QString& path, const QDateTime& since)
{
    std::vector<HistoryEntry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    const QByteArray content = file.read(std::min<qint64>(file.size(), 16 * 1024 * 1024));
    for (const QByteArray& line : content.split('\n')) {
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
        e.localClock = o.value(QStringLiteral("clock")).toString() == u"local";
        entries.push_back(e);
    }
    return entries;
}

} // namespace history
