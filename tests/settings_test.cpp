// The settings file's INI layer and the stored password's scrambling.
#include "core/files/PrivateFile.h"
#include "core/net/CodePage.h"
#include "core/settings/IniFile.h"
#include "core/settings/Scramble.h"
#include "core/settings/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QString key = QStringLiteral("quvimol");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray gbkBytes(const char* utf8) { return codepage::fromUnicode(QString::fromUtf8(utf8), QStringLiteral("GBK")); }

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
} // namespace

TEST(Scramble, KnownVectors)
{
    EXPECT_EQ(ScrambleTextWithFirstByte(QStringLiteral("abc12345!"), key, 0xA7), QStringLiteral("A778AF65FF5FFD5EE271"));
    EXPECT_EQ(ScrambleTextWithFirstByte(QStringLiteral("pass"), key, 0), QStringLiteral("000117FC19"));
    EXPECT_EQ(UnscrambleText(QStringLiteral("A778AF65FF5FFD5EE271"), key), QStringLiteral("abc12345!"));
    EXPECT_EQ(UnscrambleText(QStringLiteral("a778af65ff5ffd5ee271"), key), QStringLiteral("abc12345!"));
    EXPECT_TRUE(ScrambleText({}, key).isEmpty());
    // A lone digit at the end of an odd-length text is ignored.
    EXPECT_EQ(UnscrambleText(QStringLiteral("000117FC19F"), key), QStringLiteral("pass"));
}

TEST(Scramble, CodeUnit255)
{
    EXPECT_EQ(UnscrambleText(QStringLiteral("0071"), key), QString(QChar(0xFF)));
    EXPECT_EQ(UnscrambleText(ScrambleTextWithFirstByte(QString(QChar(0xFF)), key, 0), key), QString(QChar(0xFF)));
    EXPECT_EQ(UnscrambleText(ScrambleTextWithFirstByte(QString(QChar(0xFF)), key, 0xFF), key), QString(QChar(0)));
}

TEST(Scramble, RoundTripsAndRandomFirstByte)
{
    const QString passwords[] = {QStringLiteral("a"), QStringLiteral("P@ss w0rd!"), QStringLiteral("longer-than-the-key-123456"),
                                 QString(QChar(1)) + QChar(254) + QChar(128)};
    for (const QString& p : passwords) {
        for (int first : {0, 1, 128, 254, 255})
            EXPECT_EQ(UnscrambleText(ScrambleTextWithFirstByte(p, key, first), key), p) << p.toStdString() << first;
        const QString scrambled = ScrambleText(p, key);
        EXPECT_EQ(scrambled.size(), 2 + 2 * p.size());
        EXPECT_EQ(UnscrambleText(scrambled, key), p);
    }
    // Two saves of one password almost never give the same text.
    int distinct = 0;
    for (int i = 0; i < 8; ++i)
        distinct += ScrambleText(QStringLiteral("same"), key) != ScrambleText(QStringLiteral("same"), key);
    EXPECT_GT(distinct, 0);
}

TEST(Scramble, InvalidTextFails)
{
    for (const char* bad : {"", "A", "AB", "ZZ01", "00G1", "00 1"})
        EXPECT_THROW(UnscrambleText(QString::fromLatin1(bad), key), ConversionError) << bad;
    EXPECT_TRUE(isStorablePassword(QStringLiteral("abc")));
    EXPECT_FALSE(isStorablePassword(QStringLiteral("密码")));
    EXPECT_FALSE(isStorablePassword(QString(QChar(0xFF))));
}

class IniTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("配置文件.ini")); }
    IniFile ini() const { return IniFile(path(), QStringLiteral("CP936")); }
};

TEST_F(IniTest, ReadingRules)
{
    writeAll(path(), QByteArray("; comment\r\n[Login]\r\nU = \"  quoted  \" \r\nq='x'\r\nmix='y\"\r\nhex=$1F\r\nhex2=0x3\r\n"
                                "neg=-7\r\nbad=12abc\r\n[other]\r\nu=no\r\n")
                         + QByteArray("[") + QByteArray::fromStdString("\xb5\xc7\xc2\xbc") + "]\r\nu=" + "\xc7\xe0\xba\xcc\r\n");
    const IniFile f = ini();
    EXPECT_EQ(f.readString(QStringLiteral("login"), QStringLiteral("u")), QStringLiteral("  quoted  "));
    EXPECT_EQ(f.readString(QStringLiteral("LOGIN"), QStringLiteral("Q")), QStringLiteral("x"));
    EXPECT_EQ(f.readString(QStringLiteral("login"), QStringLiteral("mix")), QStringLiteral("'y\""));
    EXPECT_EQ(f.readInteger(QStringLiteral("login"), QStringLiteral("hex"), 0), 31);
    EXPECT_EQ(f.readInteger(QStringLiteral("login"), QStringLiteral("hex2"), 0), 3);
    EXPECT_EQ(f.readInteger(QStringLiteral("login"), QStringLiteral("neg"), 0), -7);
    EXPECT_EQ(f.readInteger(QStringLiteral("login"), QStringLiteral("bad"), 0), 0);
    EXPECT_EQ(f.readInteger(QStringLiteral("login"), QStringLiteral("missing"), 0), 0);
    EXPECT_EQ(f.readString(QStringLiteral("登录"), QStringLiteral("u")), QStringLiteral("青禾"));
    EXPECT_TRUE(f.readString(QStringLiteral("nosection"), QStringLiteral("u")).isEmpty());

    const QString other = dir.filePath(QStringLiteral("absent.ini"));
    EXPECT_TRUE(IniFile(other, QStringLiteral("CP936")).readString(QStringLiteral("a"), QStringLiteral("b")).isEmpty());
    EXPECT_FALSE(QFile::exists(other)); // reading never creates the file

    writeAll(path(), "[s]\r\nlong=" + QByteArray(3000, 'v') + "\r\n");
    EXPECT_EQ(ini().readString(QStringLiteral("s"), QStringLiteral("long")).size(), 2047);
}

TEST_F(IniTest, BooleansAndIntegers)
{
    const std::pair<const char*, int> ints[] = {{"12", 12}, {"0x3", 3}, {"0X1f", 31}, {"$ff", 255}, {"-$2", -2},
                                                {"yes", 0}, {"", 0}, {"2", 2}, {"99999999999", 0}, {"x1", 0}};
    for (const auto& [text, value] : ints)
        EXPECT_EQ(IniFile::parseInteger(QString::fromLatin1(text), 0), value) << text;
    writeAll(path(), "[s]\r\na=1\r\nb=2\r\nc=yes\r\nd=0\r\n");
    EXPECT_TRUE(ini().readBool(QStringLiteral("s"), QStringLiteral("a"), false));
    EXPECT_TRUE(ini().readBool(QStringLiteral("s"), QStringLiteral("b"), false));
    EXPECT_FALSE(ini().readBool(QStringLiteral("s"), QStringLiteral("c"), false));
    EXPECT_FALSE(ini().readBool(QStringLiteral("s"), QStringLiteral("d"), true));
}

TEST_F(IniTest, WritesKeepEveryOtherByte)
{
    const QByteArray original("; kept comment\r\n[a]\r\nx=1\r\nunknown = keep me \r\n\r\n[b]\r\ny=2");
    writeAll(path(), original);
    IniFile f = ini();
    f.writeString(QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("9"));
    ASSERT_TRUE(f.save());
    EXPECT_EQ(readAll(path()), QByteArray("; kept comment\r\n[a]\r\nX=9\r\nunknown = keep me \r\n\r\n[b]\r\ny=2"));
    f.writeString(QStringLiteral("a"), QStringLiteral("new"), QStringLiteral("n"));
    ASSERT_TRUE(f.save());
    f.writeString(QStringLiteral("b"), QStringLiteral("z"), QStringLiteral("3"));
    ASSERT_TRUE(f.save());
    f.writeString(QStringLiteral("c"), QStringLiteral("w"), QStringLiteral("4"));
    ASSERT_TRUE(f.save());
    EXPECT_EQ(readAll(path()), QByteArray("; kept comment\r\n[a]\r\nX=9\r\nunknown = keep me \r\nnew=n\r\n\r\n[b]\r\ny=2\r\nz=3\r\n[c]\r\nw=4\r\n"));
    // A line break typed into a value cannot add a key or a section.
    f.writeString(QStringLiteral("c"), QStringLiteral("w"), QStringLiteral("v\r\n[evil]\r\nx=1"));
    ASSERT_TRUE(f.save());
    EXPECT_TRUE(f.readString(QStringLiteral("evil"), QStringLiteral("x")).isEmpty());
    EXPECT_EQ(f.readString(QStringLiteral("c"), QStringLiteral("w")), QStringLiteral("v  [evil]  x=1"));
}

TEST_F(IniTest, NewFileInCodePageWithSectionsInOrder)
{
    SettingsRecord r;
    r.user = QStringLiteral(" 青禾 ");
    r.password = QStringLiteral("pw");
    r.question = 2;
    r.answer = QStringLiteral("答");
    r.autoLogin = true;
    r.moodKey = QStringLiteral("shuai");
    r.mode = QStringLiteral("2");
    r.sentence = QStringLiteral("今天真好");
    r.fast = 5;
    r.randomSkin = false;
    r.saturation = -40;
    r.hue = 200;
    ASSERT_TRUE(writeSettings({path(), QStringLiteral("CP936"), key}, r));
    const QByteArray bytes = readAll(path());
    EXPECT_FALSE(bytes.startsWith("\xFF\xFE"));
    QString text = codepage::toUnicode(bytes, QStringLiteral("GBK"));
    const qsizetype p = text.indexOf(QStringLiteral("p="));
    ASSERT_GT(p, 0);
    EXPECT_EQ(UnscrambleText(text.mid(p + 2, 6), key), QStringLiteral("pw"));
    text.replace(p + 2, 6, QStringLiteral("******"));
    EXPECT_EQ(text, QStringLiteral("[登录]\r\nu=青禾\r\np=******\r\n问题=2\r\n答案=答\r\n自动=1\r\n"
                                   "[签到]\r\n心情=8\r\n心情键=shuai\r\n模式=2\r\n语句=今天真好\r\n快速=5\r\n"
                                   "[皮肤]\r\n随机=0\r\n饱和度=-40\r\n色调=200\r\n"));
}

TEST_F(IniTest, Utf16FileStaysUtf16)
{
    const QString content = QStringLiteral("[登录]\r\nu=青禾\r\n");
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(reinterpret_cast<const char*>(content.utf16()), content.size() * 2);
    writeAll(path(), bytes);
    IniFile f = ini();
    EXPECT_EQ(f.readString(QStringLiteral("登录"), QStringLiteral("U")), QStringLiteral("青禾"));
    f.writeString(QStringLiteral("登录"), QStringLiteral("p"), QStringLiteral("x"));
    ASSERT_TRUE(f.save());
    const QString expected = QStringLiteral("[登录]\r\nu=青禾\r\np=x\r\n");
    QByteArray want("\xFF\xFE", 2);
    want += QByteArray(reinterpret_cast<const char*>(expected.utf16()), expected.size() * 2);
    EXPECT_EQ(readAll(path()), want);
}

// What Linux editors save: UTF-8, with or without its mark. Read as UTF-8,
// written back as UTF-8; a GBK file stays GBK. Untouched lines keep their bytes.
TEST_F(IniTest, Utf8FilesStayUtf8GbkFilesStayGbk)
{
    const QString text = QStringLiteral("; 我的设置\r\n[登录]\r\nu=测试用户\r\n[论坛]\r\n地址=http://127.0.0.1:8080\r\n");
    struct Row {
        const char* name;
        QByteArray bytes;
        QByteArray (*encode)(const QString&);
    } rows[] = {
        {"utf-8", text.toUtf8(), [](const QString& t) { return t.toUtf8(); }},
        {"utf-8 with mark", "\xEF\xBB\xBF" + text.toUtf8(), [](const QString& t) { return "\xEF\xBB\xBF" + t.toUtf8(); }},
        {"gbk", codepage::fromUnicode(text, QStringLiteral("GBK")),
         [](const QString& t) { return codepage::fromUnicode(t, QStringLiteral("GBK")); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeAll(path(), row.bytes);
        SettingsFile file{path(), QStringLiteral("CP936"), key};
        SettingsRecord record = readSettings(file);
        EXPECT_EQ(record.user, QStringLiteral("测试用户"));
        IniFile unchanged = ini();
        EXPECT_EQ(unchanged.readString(QStringLiteral("论坛"), QStringLiteral("地址")), QStringLiteral("http://127.0.0.1:8080"));
        unchanged.writeString(QStringLiteral("登录"), QStringLiteral("u"), QStringLiteral("测试用户"));
        ASSERT_TRUE(unchanged.save());
        EXPECT_EQ(readAll(path()), row.bytes); // nothing changed: byte for byte

        IniFile changed = ini();
        changed.writeString(QStringLiteral("登录"), QStringLiteral("u"), QStringLiteral("青禾"));
        ASSERT_TRUE(changed.save());
        QString expected = text;
        expected.replace(QStringLiteral("测试用户"), QStringLiteral("青禾"));
        EXPECT_EQ(readAll(path()), row.encode(expected));
    }

    // Nothing beyond ASCII says which: the file is the build's code page's.
    writeAll(path(), "[a]\r\nx=1\r\n");
    IniFile ascii = ini();
    ascii.writeString(QStringLiteral("a"), QStringLiteral("u"), QStringLiteral("青禾"));
    ASSERT_TRUE(ascii.save());
    EXPECT_EQ(readAll(path()), "[a]\r\nx=1\r\nu=" + gbkBytes("青禾") + "\r\n");
}

TEST_F(IniTest, FailedWriteKeepsTheOldFileWhole)
{
    writeAll(path(), "[a]\r\nx=1\r\n");
    IniFile f = ini();
    f.writeString(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("2"));
#ifdef _WIN32
    // An editor or a virus scanner holding the file open, not sharing its replacement.
    const HANDLE held = ::CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path()).utf16()),
                                      GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(f.save());
    ::CloseHandle(held);
#else
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
    EXPECT_FALSE(f.save());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
#endif
    EXPECT_EQ(readAll(path()), QByteArray("[a]\r\nx=1\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(path()).fileName()}); // nothing left beside it
}

TEST_F(IniTest, Utf16FileCutMidCharacterStillTakesNewKeys)
{
    QByteArray bytes("\xFF\xFE", 2);
    const QString content = QStringLiteral("[a]\r\nx=1");
    bytes += QByteArray(reinterpret_cast<const char*>(content.utf16()), content.size() * 2);
    bytes += 'z'; // half a character at the end
    writeAll(path(), bytes);
    IniFile f = ini();
    f.writeString(QStringLiteral("b"), QStringLiteral("y"), QStringLiteral("2"));
    ASSERT_TRUE(f.save());
    EXPECT_EQ(f.readString(QStringLiteral("b"), QStringLiteral("y")), QStringLiteral("2"));
    EXPECT_EQ(f.readString(QStringLiteral("a"), QStringLiteral("x")), QStringLiteral("1z"));
    EXPECT_TRUE(readAll(path()).startsWith(bytes)); // the old bytes are all still there
}

TEST_F(IniTest, NewFileIsPrivate)
{
    IniFile f = ini();
    f.writeString(QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("x"));
    ASSERT_TRUE(f.save());
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    EXPECT_TRUE(privatefile::isOwnerOnly(path()));
}

TEST_F(IniTest, OversizedFileIsReadButNeverCutByAWrite)
{
    const QByteArray big = "[a]\r\nx=1\r\n" + QByteArray(IniFile::maxFileBytes, 'y');
    writeAll(path(), big);
    IniFile f = ini();
    EXPECT_EQ(f.readString(QStringLiteral("a"), QStringLiteral("x")), QStringLiteral("1"));
    f.writeString(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("2"));
    EXPECT_FALSE(f.save());
    EXPECT_EQ(QFileInfo(path()).size(), big.size());
}

// One record in, one record out; a save rewrites the file once and keeps
// what the tool does not know.
TEST_F(IniTest, SettingsRecordRoundTripsAndKeepsForeignKeys)
{
    writeAll(path(), gbkBytes("; 注释\r\n[登录]\r\nu=旧\r\n其他=保留\r\n[外来]\r\nk=v\r\n"));
    const SettingsFile file{path(), QStringLiteral("CP936"), key};
    SettingsRecord r = readSettings(file);
    EXPECT_EQ(r.user, QStringLiteral("旧"));
    EXPECT_TRUE(r.mode.isEmpty());
    r.user = QStringLiteral("新");
    r.password = QStringLiteral("pw");
    r.mode = QStringLiteral("1");
    r.hue = 90;
    ASSERT_TRUE(writeSettings(file, r));
    const SettingsRecord back = readSettings(file);
    EXPECT_EQ(back.user, QStringLiteral("新"));
    EXPECT_EQ(back.password, QStringLiteral("pw"));
    EXPECT_EQ(back.mode, QStringLiteral("1"));
    EXPECT_EQ(back.hue, 90);
    const QString text = codepage::toUnicode(readAll(path()), QStringLiteral("GBK"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("; 注释\r\n[登录]\r\nu=新\r\n其他=保留\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("[外来]\r\nk=v\r\n")));

    writeAll(path(), "[\xb5\xc7\xc2\xbc]\r\np=QQ\r\n");
    const SettingsRecord bad = readSettings(file);
    EXPECT_TRUE(bad.password.isEmpty());
    EXPECT_EQ(bad.passwordError, unreadablePasswordError);
}

// The mood is kept as the forum's key; a file of an older copy holds the
// install mood's number only, and a key that cannot be one is not taken.
TEST_F(IniTest, StoredMoodIsTheForumsKeyAndOldNumbersStillRead)
{
    const SettingsFile file{path(), QStringLiteral("CP936"), key};
    struct Row {
        const char* section; // [签到] as the file holds it
        const char* key;     // read as
        bool chosen = true;  // the file names a mood
    };
    const Row rows[] = {
        {"心情=6\r\n", "fd"},                   // an older copy's number
        {"心情=0\r\n", "kx"},
        {"心情=9\r\n", "kx"},                   // out of the nine
        {"心情=-1\r\n", "kx"},
        {"", "kx", false},                        // nothing stored
        {"心情=6\r\n心情键=KX2\r\n", "KX2"},   // the key wins over the number
        {"心情键=3\r\n", "3"},                  // dc_signin's own number is a key, not an install number
        {"心情=2\r\n心情键=a b\r\n", "ym"},    // not a key: the number
        {"心情=2\r\n心情键=\r\n", "ym"},
        {"心情键=abcdefghijklmnopqrstuvwxyz0123456\r\n", "kx"}, // 33 characters
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.section);
        writeAll(path(), gbkBytes((std::string("[签到]\r\n") + row.section).c_str()));
        EXPECT_EQ(readSettings(file).moodKey, QString::fromUtf8(row.key));
        EXPECT_EQ(readSettings(file).moodChosen, row.chosen);
    }

    // Written back as the key, and as the number while it is an install mood
    // (an older copy reads the same mood); a forum's own key leaves the number.
    struct Write {
        const char* key;
        const char* number; // 心情 after the write
    };
    const Write writes[] = {{"nu", "4"}, {"KX2", "4"}, {"7", "4"}, {"shuai", "8"}};
    writeAll(path(), gbkBytes("[签到]\r\n心情=1\r\n"));
    for (const Write& w : writes) {
        SCOPED_TRACE(w.key);
        SettingsRecord r = readSettings(file);
        r.moodKey = QString::fromUtf8(w.key);
        ASSERT_TRUE(writeSettings(file, r));
        EXPECT_EQ(readSettings(file).moodKey, QString::fromUtf8(w.key));
        EXPECT_EQ(ini().readString(QStringLiteral("签到"), QStringLiteral("心情")), QString::fromUtf8(w.number));
    }
}

TEST_F(IniTest, SaveIntoADirectoryThatIsNotThereFails)
{
    const SettingsFile file{dir.filePath(QStringLiteral("missing/配置文件.ini")), QStringLiteral("CP936"), key};
    EXPECT_FALSE(writeSettings(file, SettingsRecord{}));
    EXPECT_FALSE(QFile::exists(file.path));
}
