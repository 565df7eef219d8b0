// One running copy: the second start hands over to the first.
#include "gui/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

TEST(SingleInstanceTest, LockOfACrashedCopyIsTakenOver)
{
    QTemporaryDir dir;
    // The lock file of a copy whose process has ended.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    ASSERT_TRUE(ended.waitForFinished());
    const qint64 deadPid = ended.processId() ? ended.processId() : 999999;
    SingleInstance next(QStringLiteral("k"), dir.path());
    // The lock file as a crash leaves it: naming a process that has ended.
    QFile lock(next.lockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(deadPid) + "\nqinghe-checkin\n" + QHostInfo::localHostName().toUtf8() + "\n");
    lock.close();
    EXPECT_TRUE(next.claim());

    SingleInstance later(QStringLiteral("k"), dir.path());
    EXPECT_FALSE(later.claim()); // and holds it again
}
