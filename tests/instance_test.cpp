// One running copy: the second start hands over to the first.
#include "gui/SingleInstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include <algorithm>
#include <cstring>
#ifdef _WIN32
#include "core/files/PrivateFile.h"
#include <QLocalSocket>
#include <memory>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// A later copy is another process: its claim runs while this process's event
// loop answers it (a named pipe's write waits for the reader there).
SingleInstance::Claim claimAsAnotherProcess(SingleInstance& copy)
{
    auto claim = std::async(std::launch::async, [&copy] { return copy.claim(); });
    while (claim.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return claim.get();
}
} // namespace

TEST(SingleInstanceTest, SecondCopyRaisesTheFirstAndStepsBack)
{
    QTemporaryDir dir;
    SingleInstance first({QStringLiteral("/home/m/配置文件.ini")}, dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Only);
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second({QStringLiteral("/home/m/配置文件.ini")}, dir.path());
    EXPECT_EQ(claimAsAnotherProcess(second), SingleInstance::Claim::AnotherCopy);
    EXPECT_TRUE(second.raised());
    EXPECT_TRUE(raised.count() > 0 || raised.wait(2000)); // (perhaps while the copy waited)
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
#ifdef _WIN32
    ASSERT_TRUE(QDir().mkpath(QFileInfo(next.lockPath()).path()));
    const HANDLE other = ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(next.lockPath()).utf16()),
                                       GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
#else
    const int other = ::open(QFile::encodeName(next.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
#endif
    EXPECT_EQ(next.claim(), SingleInstance::Claim::AnotherCopy);
    EXPECT_FALSE(next.raised()); // the holder listens for no window (the check-in command)
#ifdef _WIN32
    ::CloseHandle(other); // the holder ends (or crashes): the system closes its handle
#else
    ::close(other); // the holder ends (or crashes): the kernel drops its lock
#endif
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
    QStringList spellings{config + QStringLiteral("//配置文件.ini"), config + QStringLiteral("/./配置文件.ini"),
                          home.filePath(QStringLiteral("config/../config/配置文件.ini"))};
    QString cookiesOfThePortableCopy = home.filePath(QStringLiteral("config/../cookies.txt"));
#ifdef _WIN32
    // (QFile::link makes a .lnk shortcut there, which no file call follows.)
    spellings << QDir::toNativeSeparators(config) + QStringLiteral("\\配置文件.ini");
#else
    ASSERT_TRUE(QFile::link(config, home.filePath(QStringLiteral("linked"))));
    spellings << home.filePath(QStringLiteral("linked/配置文件.ini"));
    cookiesOfThePortableCopy = home.filePath(QStringLiteral("linked/../cookies.txt"));
#endif
    const QString cookies = home.filePath(QStringLiteral("cookies.txt"));
    SingleInstance first({config + QStringLiteral("/配置文件.ini"), cookies}, locks.path());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Only);
    for (const QString& spelling : spellings) {
        SingleInstance again({spelling}, locks.path());
        EXPECT_EQ(again.claim(), SingleInstance::Claim::AnotherCopy) << spelling.toStdString();
    }
    // A portable copy: its own settings, the installed copy's cookie file.
    SingleInstance portable({home.filePath(QStringLiteral("portable/配置文件.ini")), cookiesOfThePortableCopy}, locks.path());
    EXPECT_EQ(portable.claim(), SingleInstance::Claim::FileShared);
    EXPECT_EQ(portable.sharedFile(), SingleInstance::canonicalPath(cookies));

    const QString dir = locks.filePath(QStringLiteral("qinghe-checkin"));
    EXPECT_TRUE(first.lockPath().startsWith(dir + u'/'));
#ifdef _WIN32
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_TRUE(privatefile::isOwnerOnly(dir));
#else
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A symbolic link planted where our directory belongs is not used.
    QTemporaryDir planted;
    ASSERT_TRUE(QFile::link(locks.path(), planted.filePath(QStringLiteral("qinghe-checkin"))));
    EXPECT_TRUE(SingleInstance::privateDirectory(planted.path()).isEmpty());
#endif
}

// Locks that cannot be trusted stop the program with the reason, instead of
// letting it run without a lock; a folder of ours that others could only
// list is made private again.
TEST(FileLocksTest, FailClosedWithTheReason)
{
    struct Case {
        const char* what;
        std::function<void(const QString& base, const QString& folder, const QString& lockFile)> plant;
        const char* problem; // empty: the locks are taken
        bool asRootOnly = false;
        bool posixOnly = false; // modes, owners and links as POSIX has them
    };
    const std::vector<Case> cases{
        {"a folder of ours", [](auto&, auto&, auto&) {}, ""},
        {"a folder of ours others can list", [](auto&, [[maybe_unused]] const QString& folder, auto&) {
#ifndef _WIN32
             ASSERT_TRUE(QDir().mkpath(folder));
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0744), 0);
#endif
         }, "", false, true},
        {"the folder is a link", [](const QString& base, const QString& folder, auto&) {
             ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/elsewhere")));
             ASSERT_TRUE(QFile::link(base + QStringLiteral("/elsewhere"), folder));
         }, "锁文件夹 .+/qinghe-checkin 是一个符号链接", false, true},
        {"the folder is a file", [](auto&, const QString& folder, auto&) {
             QFile f(folder);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }, "锁文件夹 .+/qinghe-checkin 不是文件夹"},
        {"the folder is another user's", [](auto&, const QString& folder, auto&) {
             ASSERT_TRUE(QDir().mkpath(folder));
#ifndef _WIN32
             ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
#endif
         }, "锁文件夹 .+/qinghe-checkin 属于另一个用户", true, true},
        {"the base cannot hold a folder", [](const QString& base, auto&, auto&) {
             ASSERT_TRUE(QDir(base).removeRecursively());
             QFile f(base);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }, "无法创建锁文件夹 .+/qinghe-checkin：.+"},
        {"the lock file is a link", [](const QString& base, const QString& folder, const QString& lockFile) {
             ASSERT_TRUE(QDir().mkpath(folder));
             ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
             QFile target(base + QStringLiteral("/target"));
             ASSERT_TRUE(target.open(QIODevice::WriteOnly));
             ASSERT_TRUE(QFile::link(target.fileName(), lockFile));
         }, "锁文件 .+\\.lock 是一个符号链接", false, true},
        {"the lock file is another user's", [](auto&, const QString& folder, const QString& lockFile) {
             ASSERT_TRUE(QDir().mkpath(folder));
             ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
             QFile f(lockFile);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
#ifndef _WIN32
             ASSERT_EQ(::chown(QFile::encodeName(lockFile).constData(), 65534, 65534), 0);
#endif
         }, "锁文件 .+\\.lock 属于另一个用户", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (c.posixOnly)
            continue; // Windows has access lists, not modes and owners; QFile::link makes .lnk shortcuts there
#else
        if (c.asRootOnly && ::geteuid() != 0)
            continue; // only root can give a file to another user
#endif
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
#ifdef _WIN32
            EXPECT_TRUE(privatefile::isOwnerOnly(folder));
#else
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
        } else {
            EXPECT_EQ(claim, FileLocks::Claim::Unusable);
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(QString::fromUtf8(c.problem))).match(locks.problem()).hasMatch())
                << locks.problem().toStdString();
        }
    }
}

#ifndef _WIN32
namespace {
int openDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size()); }
} // namespace
#endif

// Another process of the member's opens a thousand connections and sends
// nothing, in a session allowing few descriptors: the window holds a few at
// a time, drops the silent ones, and a later copy still gets through; a
// removed socket file is made again.
TEST(SingleInstanceTest, SurvivesAFloodOfSilentConnections)
{
    QTemporaryDir dir;
    SingleInstance first({QStringLiteral("/home/m/配置文件.ini")}, dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::Only);
    first.setTimingsForTesting(std::chrono::milliseconds(500), std::chrono::milliseconds(200));
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

#ifdef _WIN32
    // (No descriptor limit to lower there: 200 silent pipe connections.)
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    for (int i = 0; i < 200; ++i) {
        flood.push_back(std::make_unique<QLocalSocket>());
        flood.back()->connectToServer(first.socketPath());
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    EXPECT_LE(first.heldConnections(), 4);
#else
    struct rlimit usual {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &usual), 0);
    struct rlimit few = usual;
    few.rlim_cur = static_cast<rlim_t>(openDescriptors() + 200); // far fewer than the flood
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);

    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const QByteArray path = QFile::encodeName(first.socketPath());
    const pid_t flood = ::fork();
    if (flood == 0) {
        ::setrlimit(RLIMIT_NOFILE, &usual);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
        for (int i = 0; i < 1050; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd >= 0)
                ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        (void)!::write(done[1], "x", 1);
        ::pause(); // holds them all until killed
        ::_exit(0);
    }
    ASSERT_GT(flood, 0);
    ::close(done[1]);
    pollfd finished{done[0], POLLIN, 0};
    QElapsedTimer waited;
    waited.start();
    while (::poll(&finished, 1, 0) == 0 && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(finished.revents & POLLIN, 0) << "the flood did not finish";
    QCoreApplication::processEvents();
    EXPECT_LE(first.heldConnections(), 4);

#endif
    SingleInstance second({QStringLiteral("/home/m/配置文件.ini")}, dir.path());
    EXPECT_EQ(claimAsAnotherProcess(second), SingleInstance::Claim::AnotherCopy);
    EXPECT_TRUE(second.raised());
    EXPECT_TRUE(raised.count() > 0 || raised.wait(2000)); // (perhaps while the copy waited)
    // The silent ones are let go within the idle limit.
    QElapsedTimer idle;
    idle.start();
    while (first.heldConnections() > 0 && idle.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(first.heldConnections(), 0);

#ifdef _WIN32
    flood.clear();
#else
    ::kill(flood, SIGKILL);
    ::waitpid(flood, nullptr, 0);
    ::close(done[0]);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);

    // The socket file removed (a cleaner of the runtime folder): listened again.
    ASSERT_TRUE(QFile::remove(first.socketPath()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(first.socketPath()); }, 2000));
    SingleInstance third({QStringLiteral("/home/m/配置文件.ini")}, dir.path());
    EXPECT_EQ(claimAsAnotherProcess(third), SingleInstance::Claim::AnotherCopy);
    EXPECT_TRUE(third.raised());
#endif
}
