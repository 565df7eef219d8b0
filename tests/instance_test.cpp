// One running copy: the second start hands over to the first.
#include "gui/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(SingleInstanceTest, SecondCopyRaisesTheFirstAndStepsBack)
{
    QTemporaryDir dir;
    SingleInstance first({QStringLiteral("/home/m/配置文件.ini")}, dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Only);
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second({QStringLiteral("/home/m/配置文件.ini")}, dir.path());
    EXPECT_EQ(second.claim(), SingleInstance::Claim::AnotherCopy);
    EXPECT_TRUE(second.raised());
    EXPECT_TRUE(raised.wait(2000));
    EXPECT_EQ(raised.count(), 1);

    // A copy with another settings file runs on its own.
    SingleInstance other({QStringLiteral("/opt/portable/配置文件.ini")}, dir.path());
    EXPECT_EQ(other.claim(), SingleInstance::Claim::Only);
}

TEST(SingleInstanceTest, LockEndsWithItsHolder)
{
    QTemporaryDir dir;
    SingleInstance next({QStringLiteral("k")}, dir.path());
    // Another process's lock on the file: the same as a second open file
    // description holding it here.
    const int other = ::open(QFile::encodeName(next.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(next.claim(), SingleInstance::Claim::AnotherCopy);
    EXPECT_FALSE(next.raised()); // the holder listens for no window (the check-in command)
    ::close(other); // the holder ends (or crashes): the kernel drops its lock
    EXPECT_EQ(next.claim(), SingleInstance::Claim::Only);
    EXPECT_TRUE(QFile::exists(next.lockPath())); // a lock file left behind counts for nothing
    SingleInstance later({QStringLiteral("k")}, dir.path());
    EXPECT_EQ(later.claim(), SingleInstance::Claim::AnotherCopy);
}

// Other spellings of one settings path find the same lock; a copy with its
// own settings that would write the same cookie file is refused; the locks
// live in a directory of ours that only we can enter.
TEST(SingleInstanceTest, OneWriterPerFileWhateverItsSpelling)
{
    QTemporaryDir home, locks;
    const QString config = home.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(QFile::link(config, home.filePath(QStringLiteral("linked"))));
    const QString cookies = home.filePath(QStringLiteral("cookies.txt"));
    SingleInstance first({config + QStringLiteral("/配置文件.ini"), cookies}, locks.path());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Only);
    for (const QString& spelling : {config + QStringLiteral("//配置文件.ini"), config + QStringLiteral("/./配置文件.ini"),
                                    home.filePath(QStringLiteral("linked/配置文件.ini")),
                                    home.filePath(QStringLiteral("config/../config/配置文件.ini"))}) {
        SingleInstance again({spelling}, locks.path());
        EXPECT_EQ(again.claim(), SingleInstance::Claim::AnotherCopy) << spelling.toStdString();
    }
    // A portable copy: its own settings, the installed copy's cookie file.
    SingleInstance portable({home.filePath(QStringLiteral("portable/配置文件.ini")), home.filePath(QStringLiteral("linked/../cookies.txt"))},
                            locks.path());
    EXPECT_EQ(portable.claim(), SingleInstance::Claim::FileShared);
    EXPECT_EQ(portable.sharedFile(), SingleInstance::canonicalPath(cookies));

    struct stat st {};
    const QString dir = locks.filePath(QStringLiteral("qinghe-checkin"));
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(first.lockPath().startsWith(dir + u'/'));

    // A symbolic link planted where our directory belongs is not used.
    QTemporaryDir planted;
    ASSERT_TRUE(QFile::link(locks.path(), planted.filePath(QStringLiteral("qinghe-checkin"))));
    EXPECT_TRUE(SingleInstance::privateDirectory(planted.path()).isEmpty());
}

// Locks that cannot be trusted stop the program with the reason, instead of
// letting it run without a lock; a folder of ours with a loose mode is made
// private again.
TEST(FileLocksTest, FailClosedWithTheReason)
{
    struct Case {
        const char* what;
        std::function<void(const QString& base, const QString& folder, const QString& lockFile)> plant;
        const char* problem; // empty: the locks are taken
        bool asRootOnly = false;
    };
    const std::vector<Case> cases{
        {"a folder of ours", [](auto&, auto&, auto&) {}, ""},
        {"a loose folder of ours", [](auto&, const QString& folder, auto&) {
             ASSERT_TRUE(QDir().mkpath(folder));
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
         }, ""},
        {"the folder is a link", [](const QString& base, const QString& folder, auto&) {
             ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/elsewhere")));
             ASSERT_TRUE(QFile::link(base + QStringLiteral("/elsewhere"), folder));
         }, "锁文件夹 .+/qinghe-checkin 是一个符号链接"},
        {"the folder is a file", [](auto&, const QString& folder, auto&) {
             QFile f(folder);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }, "锁文件夹 .+/qinghe-checkin 不是文件夹"},
        {"the folder is another user's", [](auto&, const QString& folder, auto&) {
             ASSERT_TRUE(QDir().mkpath(folder));
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
         }, "锁文件夹 .+/qinghe-checkin 属于另一个用户", true},
        {"the base cannot hold a folder", [](const QString& base, auto&, auto&) {
             ASSERT_TRUE(QDir(base).removeRecursively());
             QFile f(base);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }, "无法创建锁文件夹 .+/qinghe-checkin：.+"},
        {"the lock file is a link", [](const QString& base, const QString& folder, const QString& lockFile) {
             ASSERT_TRUE(QDir().mkpath(folder));
             QFile target(base + QStringLiteral("/target"));
             ASSERT_TRUE(target.open(QIODevice::WriteOnly));
             ASSERT_TRUE(QFile::link(target.fileName(), lockFile));
         }, "锁文件 .+\\.lock 是一个符号链接"},
        {"the lock file is another user's", [](auto&, const QString& folder, const QString& lockFile) {
             ASSERT_TRUE(QDir().mkpath(folder));
             QFile f(lockFile);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_EQ(::chown(QFile::encodeName(lockFile).constData(), 65534, 65534), 0);
         }, "锁文件 .+\\.lock 属于另一个用户", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRootOnly && ::geteuid() != 0)
            continue; // only root can give a file to another user
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("base"));
        const QString folder = base + QStringLiteral("/qinghe-checkin");
        ASSERT_TRUE(QDir().mkpath(base));
        QString lockFile;
        {
            FileLocks probe({QStringLiteral("/home/m/配置文件.ini")}, dir.filePath(QStringLiteral("probe")));
            lockFile = folder + u'/' + QFileInfo(probe.lockPath()).fileName();
        }
        c.plant(base, folder, lockFile);
        FileLocks locks({QStringLiteral("/home/m/配置文件.ini")}, base);
        const FileLocks::Claim claim = locks.claim();
        if (*c.problem == '\0') {
            EXPECT_EQ(claim, FileLocks::Claim::Held) << locks.problem().toStdString();
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        } else {
            EXPECT_EQ(claim, FileLocks::Claim::Unusable);
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(QString::fromUtf8(c.problem))).match(locks.problem()).hasMatch())
                << locks.problem().toStdString();
        }
    }
}
