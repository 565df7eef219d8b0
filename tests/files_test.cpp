// The settings and cookie files on a full or failing disk, their mode after
// every write, and their temporary files.
#include "core/files/PrivateFile.h"
#include "core/net/CookieStore.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <ctime>
#include <functional>
#include <map>
#include <string>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// (On Windows a file made by QFile has what its folder hands on, open to
// whoever may read the folder.)
void writeWithMode(const QString& path, const QByteArray& bytes, [[maybe_unused]] int mode)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
#ifndef _WIN32
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
#endif
}

// The owner's alone: on POSIX exactly 0600, on Windows an access list
// naming the member's account only.
bool onlyTheOwners(const QString& path)
{
#ifndef _WIN32
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 07777) != 0600)
        return false;
#endif
    return privatefile::isOwnerOnly(path);
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// One persistent cookie, as a forum answer would set it.
void addCookie(CookieStore& store, const std::string& name)
{
    CURL* handle = curl_easy_init();
    store.attach(handle);
    const std::string line = "127.0.0.1\tFALSE\t/\tFALSE\t" + std::to_string(std::time(nullptr) + 86400) + "\t" + name + "\tv";
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
    curl_easy_cleanup(handle);
}

const QByteArray settingsBytes = "[登录]\r\nu=member\r\np=A778AF65FF5FFD5EE271\r\n自动=1\r\n"
                                 "[签到]\r\n心情=2\r\n模式=1\r\n语句=今天天气不错\r\n快速=0\r\n[skin]\r\nx=1\r\n";

// A tmpfs of a few pages mounted for the test and filled to the last byte.
// Mounting needs root; the test is skipped with the reason otherwise.
class FullDisk {
public:
    FullDisk()
    {
        mountPoint_ = dir_.path() + QStringLiteral("/full");
        QDir().mkpath(mountPoint_);
#ifdef _WIN32
        reason_ = "Windows: no small file system to fill without administrator rights";
#else
        if (::geteuid() != 0) {
            reason_ = "mounting a small tmpfs needs root";
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(mountPoint_).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            reason_ = std::string("mounting a small tmpfs failed: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
#endif
    }
    ~FullDisk()
    {
#ifndef _WIN32
        if (mounted_)
            ::umount2(QFile::encodeName(mountPoint_).constData(), MNT_DETACH);
#endif
    }
    const std::string& skipReason() const { return reason_; }
    QString path(const char* name) const { return mountPoint_ + u'/' + QString::fromUtf8(name); }
    // Takes every free byte of the file system.
    void fill()
    {
        QFile filler(path("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'x');
        while (filler.write(page) == page.size()) {
        }
        while (filler.write("x", 1) == 1) {
        }
    }

private:
    QTemporaryDir dir_;
    QString mountPoint_;
    bool mounted_ = false;
    std::string reason_;
};

} // namespace

TEST(FilesTest, FullDiskKeepsTheOldSettingsAndCookiesByteForByte)
{
    FullDisk disk;
    if (!disk.skipReason().empty())
        GTEST_SKIP() << disk.skipReason();
    const QString settings = disk.path("配置文件.ini");
    const QString cookies = disk.path("cookies.txt");
    writeWithMode(settings, settingsBytes, 0600);
    {
        CookieStore store(cookies);
        addCookie(store, "auth");
        ASSERT_TRUE(store.save());
    }
    const QByteArray oldCookies = readAll(cookies);
    ASSERT_TRUE(oldCookies.contains("\tauth\t"));
    disk.fill();

    SettingsRecord record = readSettings({settings, QStringLiteral("GBK"), QStringLiteral("quvimol")});
    record.sentence = QString(3000, u'长'); // more than the page an in-place rewrite would free
    EXPECT_FALSE(writeSettings({settings, QStringLiteral("GBK"), QStringLiteral("quvimol")}, record));
    EXPECT_EQ(readAll(settings), settingsBytes);

    CookieStore store(cookies);
    for (char name : {'a', 'b', 'c'})
        addCookie(store, std::string(2000, name));
    EXPECT_FALSE(store.save());
    EXPECT_EQ(readAll(cookies), oldCookies);
    EXPECT_EQ(entries(QFileInfo(settings).absolutePath()),
              (QStringList{QStringLiteral("cookies.txt"), QStringLiteral("filler"), QStringLiteral("配置文件.ini")}));
}

// Failures any user meets, root included: the path is taken by a directory,
// or the folder is missing.
TEST(FilesTest, FailedReplacementLeavesWhatWasThere)
{
    QTemporaryDir dir;
    const QString inTheWay = dir.path() + QStringLiteral("/配置文件.ini");
    ASSERT_TRUE(QDir().mkpath(inTheWay + QStringLiteral("/inside")));
    EXPECT_FALSE(privatefile::replace(inTheWay, "[a]\r\nx=1\r\n"));
    EXPECT_TRUE(QFileInfo(inTheWay + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("配置文件.ini")}); // no temporary file left

    IniFile ini(inTheWay, QStringLiteral("GBK"));
    ini.writeString(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("1"));
    EXPECT_FALSE(ini.save());

    EXPECT_FALSE(privatefile::replace(dir.path() + QStringLiteral("/missing/配置文件.ini"), "x"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("配置文件.ini")});
}

TEST(FilesTest, EveryWriteLeavesTheFilePrivate)
{
    QTemporaryDir dir;
    const QString settings = dir.path() + QStringLiteral("/配置文件.ini");
    const QString cookies = dir.path() + QStringLiteral("/cookies.txt");
    const std::function<bool()> saves[] = {
        [&] {
            IniFile ini(settings, QStringLiteral("GBK"));
            ini.writeString(QStringLiteral("登录"), QStringLiteral("u"), QStringLiteral("member"));
            return ini.save();
        },
        [&] {
            SettingsRecord record;
            record.password = QStringLiteral("secret");
            return writeSettings({settings, QStringLiteral("GBK"), QStringLiteral("quvimol")}, record);
        },
        [&] {
            CookieStore store(cookies);
            addCookie(store, "auth");
            return store.save();
        },
    };
    for (size_t i = 0; i < std::size(saves); ++i) {
        const QString& path = i < 2 ? settings : cookies;
        writeWithMode(path, "# old\n", 0644);
        ASSERT_TRUE(saves[i]()) << i;
        EXPECT_TRUE(onlyTheOwners(path)) << i;
    }
}

TEST(FilesTest, CookieSaveNeverWritesThroughAPlantedTemporaryName)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: QFile::link makes .lnk shortcuts, which no file call follows";
#endif
    QTemporaryDir dir;
    const QString cookies = dir.path() + QStringLiteral("/cookies.txt");
    const QString victim = dir.path() + QStringLiteral("/victim");
    writeWithMode(victim, "precious\n", 0644);
    for (const char* suffix : {".tmp", ".new", "~"})
        ASSERT_TRUE(QFile::link(victim, cookies + QString::fromUtf8(suffix)));
    CookieStore store(cookies);
    addCookie(store, "auth");
    ASSERT_TRUE(store.save());
    EXPECT_EQ(readAll(victim), QByteArray("precious\n"));
    EXPECT_TRUE(readAll(cookies).contains("\tauth\t"));
    EXPECT_EQ(entries(dir.path()).size(), 5); // the file, the victim, the three links
}

// A forum (or two) that planted thousands of cookies cannot grow the store:
// each host keeps 50, all hosts 3000, and the forum's login cookies survive
// however late they came. The login's expiry is read from the forum's own
// host only.
TEST(FilesTest, CookieStoreIsBoundedAndKeepsTheLogin)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cookies.txt"));
    const long long soon = std::time(nullptr) + 86400, later = std::time(nullptr) + 30 * 86400;
    std::string content = "# Netscape HTTP Cookie File\n";
    auto add = [&](const std::string& host, const std::string& name, long long expiry) {
        content += host + "\tFALSE\t/\tFALSE\t" + std::to_string(expiry) + "\t" + name + "\tv\n";
    };
    for (int i = 0; i < 5000; ++i)
        add("forum.example", "junk" + std::to_string(i), later);
    add("forum.example", "ab12_auth", later);
    add("forum.example", "ab12_saltkey", later);
    for (int h = 0; h < 100; ++h)
        for (int i = 0; i < 40; ++i)
            add("h" + std::to_string(h) + ".example", "c" + std::to_string(i), later);
    add(".other.example", "zz_auth", soon); // another site's login
    add("forum.example", "cd34_auth", soon + 3600); // a second login of the forum (another prefix)
    add("www.forum.example", "ef56_auth", soon + 1800); // a host below: not this one's
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(content));
    }
    CookieStore store(path);
    EXPECT_EQ(store.loginExpiry(QStringLiteral("forum.example")), soon + 3600); // the earliest of the two
    EXPECT_EQ(store.loginExpiry(QStringLiteral("www.other.example")), soon);
    EXPECT_FALSE(store.loginExpiry(QStringLiteral("third.example")));
    ASSERT_TRUE(store.save());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::map<std::string, int> perHost;
    int total = 0;
    bool auth = false, salt = false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 7)
            continue;
        ++total;
        ++perHost[fields[0].toStdString()];
        auth = auth || (fields[0] == "forum.example" && fields[5] == "ab12_auth");
        salt = salt || (fields[0] == "forum.example" && fields[5] == "ab12_saltkey");
    }
    EXPECT_LE(total, CookieStore::maxTotal);
    for (const auto& [host, count] : perHost)
        EXPECT_LE(count, CookieStore::maxPerHost) << host;
    EXPECT_EQ(perHost["forum.example"], CookieStore::maxPerHost);
    EXPECT_TRUE(auth);
    EXPECT_TRUE(salt);
    EXPECT_LT(file.size(), 300 * 1024);
}
