// The simulated forum's own behaviour that the client's tests rely on.
#include "Fixture.h"

#include "core/net/MatchFirst.h"
#include "core/net/HttpRequest.h"

#include <QBuffer>
#include <QImageReader>
#include <QProcess>

namespace {

struct Answer {
    QString text;
    QByteArray headers;
    QByteArray body;
};

class SimTest : public ForumFixture {
protected:
    Answer call(const QString& method, const QString& path, const QByteArray& body = {})
    {
        HttpRequest request(cookies.get());
        request.open(method, base() + path);
        request.send(body, !body.isEmpty());
        return {request.responseText(QStringLiteral("CP936")), request.allResponseHeaders(), request.responseBody()};
    }
    QString base() const { return QString::fromStdString(sim.base()); }

    QString login(bool remember, const QString& password = {}) { return loginAnswerOverHttp(remember, password); }
};

} // namespace

TEST_F(SimTest, LoginKeepsThePersistentCookieOnlyWhenAsked)
{
    EXPECT_TRUE(login(false).contains(QStringLiteral("欢迎您回来，中级会员 qinghe")));
    EXPECT_TRUE(call(QStringLiteral("GET"), QStringLiteral("/member.php?mod=logging&action=login&referer=")).text.contains(QStringLiteral("欢迎您回来")));
    restartCookies(); // a restart: session cookies are gone
    EXPECT_FALSE(call(QStringLiteral("GET"), QStringLiteral("/forum.php")).text.contains(QStringLiteral("退出")));

    EXPECT_TRUE(login(true).contains(QStringLiteral("欢迎您回来")));
    restartCookies();
    const QString index = call(QStringLiteral("GET"), QStringLiteral("/forum.php")).text;
    ASSERT_TRUE(index.contains(QStringLiteral("退出")));

    // Logout with the link's form hash expires the login.
    const QString hash = MatchFirst(index, QStringLiteral("formhash=(.*?)\">退出")).group(1);
    EXPECT_FALSE(call(QStringLiteral("GET"), QStringLiteral("/member.php?mod=logging&action=logout&formhash=wrong")).text.contains(QStringLiteral("您已退出站点")));
    EXPECT_TRUE(call(QStringLiteral("GET"), QStringLiteral("/member.php?mod=logging&action=logout&formhash=") + hash).text.contains(QStringLiteral("您已退出站点")));
    restartCookies();
    EXPECT_FALSE(call(QStringLiteral("GET"), QStringLiteral("/forum.php")).text.contains(QStringLiteral("退出")));
}

TEST_F(SimTest, WrongPasswordCountsDownAndLocksOut)
{
    QString last;
    for (int i = 0; i < 5; ++i)
        last = login(false, QStringLiteral("wrong"));
    EXPECT_TRUE(last.contains(QStringLiteral("errorhandle_('登录失败，您还可以尝试 0 次'"))) << last.toStdString();
    EXPECT_TRUE(login(false).contains(QStringLiteral("密码错误次数过多"))); // even with the right password
}

TEST_F(SimTest, ForumDayStartsAt1600Gmt)
{
    using namespace std::chrono;
    sim.setClock(sys_days{2026y / 12 / 15} + hours(15) + minutes(59) + seconds(58));
    const long long before = sim.forumDay();
    EXPECT_NE(call(QStringLiteral("GET"), QStringLiteral("/")).headers.indexOf("Date: Tue, 15 Dec 2026 15:59:5"), -1);
    sim.setClock(sys_days{2026y / 12 / 15} + hours(16));
    EXPECT_EQ(sim.forumDay(), before + 1);
    sim.setClock(sys_days{2026y / 12 / 16} + hours(15) + minutes(59));
    EXPECT_EQ(sim.forumDay(), before + 1);
}

TEST_F(SimTest, CheckInOncePerForumDay)
{
    using namespace std::chrono;
    ASSERT_TRUE(login(true).contains(QStringLiteral("欢迎您回来")));
    sim.setClock(sys_days{2026y / 12 / 15} + hours(15) + minutes(59) + seconds(50));
    const QString page = call(QStringLiteral("GET"), QStringLiteral("/plugin.php?id=dsu_paulsign:sign")).text;
    ASSERT_TRUE(page.contains(QStringLiteral("今天签到了吗")));
    const QString hash = MatchFirst(page, QStringLiteral("name=\"formhash\" value=\"(.*?)\" />")).group(1);
    const QByteArray body = "formhash=" + hash.toLatin1() + "&qdxq=kx&qdmode=2&todaysay=&fastreply=1";
    const QString post = QStringLiteral("/plugin.php?id=dsu_paulsign:sign&operation=qiandao&infloat=1&inajax=1");
    EXPECT_TRUE(call(QStringLiteral("POST"), post, body).text.contains(QStringLiteral("恭喜你签到成功!获得随机奖励 青贝 ")));
    EXPECT_TRUE(call(QStringLiteral("POST"), post, body).text.contains(QStringLiteral("您今日已经签到")));
    EXPECT_TRUE(call(QStringLiteral("GET"), QStringLiteral("/plugin.php?id=dsu_paulsign:sign")).text.contains(QStringLiteral("已经签到过了")));
    sim.setClock(sys_days{2026y / 12 / 15} + hours(16));
    EXPECT_TRUE(call(QStringLiteral("POST"), post, body).text.contains(QStringLiteral("恭喜你签到成功")));
    EXPECT_EQ(sim.member("qinghe").totalDays, 14);
    // A sentence outside 3..50 characters is refused.
    sim.setClock(sys_days{2026y / 12 / 16} + hours(16));
    const QByteArray shortSay = "formhash=" + hash.toLatin1() + "&qdxq=kx&qdmode=1&todaysay=%C7%E0&fastreply=1";
    EXPECT_TRUE(call(QStringLiteral("POST"), post, shortSay).text.contains(QStringLiteral("修改后再次提交")));
}

TEST_F(SimTest, CaptchaPicturesDecode)
{
    for (auto kind : {forumsim::PictureKind::Gif, forumsim::PictureKind::Png}) {
        sim.setPictureKind(kind);
        const QString script = call(QStringLiteral("GET"), QStringLiteral("/yxm/script.php?pk=1")).text;
        const QString picture = MatchFirst(script, QStringLiteral("src='(.*?)'")).group(1);
        const QByteArray bytes = call(QStringLiteral("GET"), picture.mid(base().size())).body;
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        const QByteArray format = reader.format();
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(120, 48));
        EXPECT_EQ(format, kind == forumsim::PictureKind::Gif ? QByteArray("gif") : QByteArray("png"));
    }
}

TEST_F(SimTest, RecordsEveryRequest)
{
    call(QStringLiteral("POST"), QStringLiteral("/plugin.php?id=x"), "a=%C7%E0");
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/plugin.php?id=x");
    EXPECT_EQ(requests[0].body, "a=%C7%E0");
}

// A second forum on a port in use is refused, never sharing the port (and
// splitting the requests) with the first; the program says so and names itself.
TEST_F(SimTest, PortInUseIsRefusedAndHelpAnswers)
{
    const int port = std::stoi(sim.base().substr(sim.base().rfind(':') + 1));
    forumsim::ForumSim second;
    EXPECT_LT(second.start(port), 0);

    QProcess busy;
    busy.start(QStringLiteral(QH_FORUMSIM_BINARY), {QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(busy.waitForFinished(5000));
    EXPECT_EQ(busy.exitCode(), 1);
    EXPECT_TRUE(busy.readAllStandardError().contains("in use"));

    QProcess help;
    help.start(QStringLiteral(QH_FORUMSIM_BINARY), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(help.readAllStandardOutput().startsWith("qinghe-forumsim"));
}
