// Edges of small core pieces where a fault can hide behind the common case:
// the lock folder's modes, the lone last row of a picture drawn in half
// blocks, a build without the author's member number.
#include "Fixture.h"

#include "core/command/TerminalCommands.h"
#include "core/files/FileLocks.h"
#include "core/terminal/PictureText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

// A lock folder of ours that others could write or enter is not used: what
// is in it may be theirs. One they could only list is made private again.
TEST(FileLocksModes, AFolderOthersCanWriteOrEnterIsRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows: the folder's access list names the member alone; there are no modes";
#else
    struct Case {
        mode_t mode;
        const char* problem; // empty: the locks are taken and the folder is 0700 after
    };
    const Case cases[] = {
        {0700, ""},
        {0740, ""},
        {0704, ""},
        {0707, "锁文件夹 .+/qinghe-checkin 其他用户也能写入（权限 0707）：.+chmod 700.+"},
        {0705, "锁文件夹 .+/qinghe-checkin 其他用户也能进入（权限 0705）：.+"},
        {0701, "锁文件夹 .+/qinghe-checkin 其他用户也能进入（权限 0701）：.+"},
        {0770, "锁文件夹 .+/qinghe-checkin 其他用户也能写入（权限 0770）：.+"},
        {0710, "锁文件夹 .+/qinghe-checkin 其他用户也能进入（权限 0710）：.+"},
        {0702, "锁文件夹 .+/qinghe-checkin 其他用户也能写入（权限 0702）：.+"},
        {01777, "锁文件夹 .+/qinghe-checkin 其他用户也能写入（权限 1777）：.+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.mode, 8).toStdString());
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("qinghe-checkin"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.mode), 0);
        FileLocks locks({dir.filePath(QStringLiteral("配置文件.ini"))}, dir.path());
        const FileLocks::Claim claim = locks.claim();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        if (*c.problem == '\0') {
            EXPECT_EQ(claim, FileLocks::Claim::Held) << locks.problem().toStdString();
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            continue;
        }
        EXPECT_EQ(claim, FileLocks::Claim::Unusable);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(QString::fromUtf8(c.problem))).match(locks.problem()).hasMatch())
            << locks.problem().toStdString();
        EXPECT_TRUE(locks.socketPath().isEmpty()); // nothing in it is listened on or connected to
        EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size(), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode); // left for the member to look into
    }
#endif
}

// An odd-height picture ends with its last row alone: drawn as the upper
// halves over paper, in every colour mode, and nothing read past the picture.
TEST(PictureTextEdges, TheLoneLastRowOfAnOddHeightPicture)
{
    const std::uint32_t black = 0x000000, white = 0xFFFFFF, red = 0xC00000;
    struct Case {
        const char* what;
        int height;
        std::vector<std::uint32_t> lastRow; // the rows above it are white
        QString none, trueColour;          // the last line drawn
    };
    const QString reset = QStringLiteral("\x1b[0m");
    auto upper = [](int r, int g, int b) {
        return QStringLiteral("\x1b[38;2;%1;%2;%3m\x1b[48;2;255;255;255m▀").arg(r).arg(g).arg(b);
    };
    const std::vector<Case> cases{
        {"one row", 1, {black, white, black}, QStringLiteral("▀ ▀"), upper(0, 0, 0) + upper(255, 255, 255) + upper(0, 0, 0) + reset},
        {"three rows", 3, {white, black, white}, QStringLiteral(" ▀ "), upper(255, 255, 255) + upper(0, 0, 0) + upper(255, 255, 255) + reset},
        {"five rows, a colour", 5, {red, red, white}, QStringLiteral("▀▀ "), upper(192, 0, 0) + upper(192, 0, 0) + upper(255, 255, 255) + reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        picturetext::Pixels p{3, c.height, std::vector<std::uint32_t>(size_t(3) * (c.height - 1), white)};
        p.rgb.insert(p.rgb.end(), c.lastRow.begin(), c.lastRow.end());
        // What follows the picture in memory is black: a read past the last
        // row would show as ink.
        p.rgb.insert(p.rgb.end(), 3, black);
        p.rgb.resize(p.rgb.size() - 3);
        const QStringList plain = picturetext::halfBlocks(p, picturetext::Colours::None);
        ASSERT_EQ(plain.size(), (c.height + 1) / 2);
        EXPECT_EQ(plain.last(), c.none);
        const QStringList coloured = picturetext::halfBlocks(p, picturetext::Colours::TrueColour);
        ASSERT_EQ(coloured.size(), (c.height + 1) / 2);
        EXPECT_EQ(coloured.last(), c.trueColour);
        const QStringList palette = picturetext::halfBlocks(p, picturetext::Colours::Palette);
        ASSERT_EQ(palette.size(), (c.height + 1) / 2);
        EXPECT_TRUE(palette.last().startsWith(c.lastRow[0] == white ? QStringLiteral("\x1b[38;5;231m\x1b[48;5;231m▀")
                                                                    : QStringLiteral("\x1b[38;5;")))
            << palette.last().toStdString();
        EXPECT_EQ(palette.last().count(QStringLiteral("\x1b[48;5;231m")), 3) << palette.last().toStdString();
    }
}

// A build that names the author's forum but no member number there visits
// no member's space page after a check-in, and links none.
class AuthorsSpaceTest : public SessionFixture {};

TEST_F(AuthorsSpaceTest, NoMemberNumberNoSpaceVisited)
{
    AppConfig authors = config;
    authors.authorForumBase = config.forumBase;
    authors.authorMemberId = QStringLiteral("1");
    ASSERT_TRUE(authors.onAuthorsForum());
    authors.authorMemberId.clear();
    EXPECT_FALSE(authors.onAuthorsForum());

    session.reset();
    session = std::make_unique<ForumSession>(authors, *cookies);
    logIn();
    sim.clearRequests();
    ASSERT_FALSE(session->checkIn({{QStringLiteral("kx"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("今天也来签到了")},
                                   CheckinOrigin::Member, 0}));
    settle();
    std::vector<std::string> targets;
    for (const auto& r : sim.requests())
        targets.push_back(r.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/plugin.php?id=dsu_paulsign:sign&operation=qiandao&infloat=1&inajax=1",
                                         "/plugin.php?id=dsu_paulsign:sign"}));
}

// --status's word on today: what each day read means for the exit status a
// script acts on (a login lost since the probe is 3, like a lapsed login).
TEST(StatusToday, EachDayReadHasItsWordsAndStatus)
{
    auto read = [](auto arrange) {
        DayResult d;
        d.received = true;
        arrange(d);
        return d;
    };
    struct Case {
        const char* what;
        std::optional<DayResult> day;
        bool daily;
        const char* state; // "" : all is well
        int status;
        const char* line;
    };
    const std::vector<Case> cases{
        {"no answer", std::nullopt, true, "day-unknown", 1, "今日签到：无法得知（论坛没有回答）"},
        {"unreachable", read([](DayResult& d) { d.received = false; d.unreachable = QStringLiteral("论坛暂时无法访问（HTTP 503）"); }),
         true, "day-unknown", 1, "今日签到：无法得知（论坛暂时无法访问（HTTP 503））"},
        {"page without its form", read([](DayResult& d) { d.received = false; d.unreadable = QStringLiteral("论坛的签到页面无法识别"); }),
         true, "day-unknown", 1, "今日签到：无法得知（论坛的签到页面无法识别）"},
        {"login lost since the probe", read([](DayResult& d) { d.loginGone = true; }), true, "login-gone", 3,
         "今日签到：无法得知（登录已失效，请用 qinghe-checkin --login 登录）"},
        {"done", read([](DayResult& d) { d.checkedIn = true; }), false, "", 1, "今日签到：已签到"},
        {"not done, daily on", read([](DayResult&) {}), true, "not-checked-in", 1, "今日签到：未签到（现在签到：qinghe-checkin --check-in）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const command::TodayLine t = command::todayOf(c.day, c.daily);
        EXPECT_EQ(t.line, QString::fromUtf8(c.line));
        EXPECT_EQ(t.state, QString::fromUtf8(c.state));
        if (!t.state.isEmpty()) {
            EXPECT_EQ(t.status, c.status);
        }
    }
}
