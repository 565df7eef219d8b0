// One running copy: the second start hands over to the first.
#include "gui/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TEST(SingleInstanceTest, SecondCopyRaisesTheFirstAndStepsBack)
{
    QTemporaryDir dir;
    SingleInstance first(QStringLiteral("/home/m/配置文件.ini"), dir.path());
    ASSERT_TRUE(first.claim());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second(QStringLiteral("/home/m/配置文件.ini"), dir.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(raised.wait(2000));
    EXPECT_EQ(raised.count(), 1);

    // A copy with another settings file runs on its own.
    SingleInstance other(QStringLiteral("/opt/portable/配置文件.ini"), dir.path());
    EXPECT_TRUE(other.claim());
}

TEST(SingleInstanceTest, LockEndsWithItsHolder)
{
    QTemporaryDir dir;
    SingleInstance next(QStringLiteral("k"), dir.path());
    // Another process's lock on the file: the same as a second open file
    // description holding it here.
    const int other = ::open(QFile::encodeName(next.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(next.claim());
    ::close(other); // the holder ends (or crashes): the kernel drops its lock
    EXPECT_TRUE(next.claim());
    EXPECT_TRUE(QFile::exists(next.lockPath())); // a lock file left behind counts for nothing
    SingleInstance later(QStringLiteral("k"), dir.path());
    EXPECT_FALSE(later.claim());
}
