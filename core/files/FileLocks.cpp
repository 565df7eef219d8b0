#include "core/files/FileLocks.h"
#include "core/files/PrivateFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
QString digestOf(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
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
        socketPath_ = socketPathFor(dir, digestOf(locks_.front().file));
    }
}

FileLocks::~FileLocks() { releaseAll(); } // the files stay for the next process

void FileLocks::releaseAll()
{
    for (Lock& lock : locks_) {
        if (lock.fd >= 0)
            closeLock(lock.fd);
        lock.fd = -1;
    }
}

// take(), makePrivate() and the rest of each platform: FileLocks_unix.cpp,
// FileLocks_win.cpp.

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
