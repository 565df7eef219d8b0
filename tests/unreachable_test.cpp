// A forum that cannot be reached is always reported, with its address and
// the reason in plain words, whatever the member was doing.
#include "WindowFixture.h"

#include "LoopbackSocket.h"

#include <thread>

namespace {

// A listener on 127.0.0.1 that either closes each connection at once or
// holds it without a word.
class BadServer {
public:
    enum Mode { CloseAtOnce, Silent };
    explicit BadServer(Mode mode) : mode_(mode)
    {
        fd_ = listenOnLoopback(8, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~BadServer()
    {
        ::shutdown(fd_, shutBoth);
        closeSocket(fd_);
        thread_.join();
        for (SocketHandle c : held_)
            closeSocket(c);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

private:
    void serve()
    {
        for (;;) {
            const SocketHandle c = ::accept(fd_, nullptr, nullptr);
            if (c == noSocket)
                return;
            if (mode_ == Silent) {
                held_.push_back(c);
                continue;
            }
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0); // the request arrives, then the line drops
            closeSocket(c);
        }
    }
    Mode mode_;
    SocketHandle fd_ = noSocket;
    int port_ = 0;
    std::thread thread_;
    std::vector<SocketHandle> held_;
};

} // namespace

class UnreachableTest : public WindowFixture {
protected:
    void TearDown() override
    {
        HttpRequest::setTimeoutsForTesting(15000, 60000);
        WindowFixture::TearDown();
    }
    QString away(const QString& base, const char* reason) const
    {
        return QStringLiteral("无法连接论坛 %1：%2").arg(base, QString::fromUtf8(reason));
    }
};

// Every member action on a forum that stopped answering after the login.
TEST_F(UnreachableTest, EveryActionOnAStoppedForumSaysWhy)
{
    openLoggedIn(false);
    sim.stop();
    const QString refused = away(config.forumBase, "连接被拒绝");

    session->readRecord(); // the forum's day began
    settle();
    EXPECT_EQ(panel(5), refused);

    click(button("checkInButton"));
    EXPECT_EQ(panel(5), QStringLiteral("签到失败：") + refused);

    click(button("captchaButton"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, refused);

    trigger(QStringLiteral("注销账号"));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("注销失败：") + refused);

    // A new start finds no forum: the start-up check says so too.
    open();
    probe();
    EXPECT_EQ(panel(5), refused);
}

// The start-up check and "获取验证码" against a forum that drops the line or
// never answers, and the login against one that is not there.
TEST_F(UnreachableTest, DroppedSilentAndClosedForums)
{
    HttpRequest::setTimeoutsForTesting(300, 600);
    struct Row {
        BadServer::Mode mode;
        const char* reason;
    } rows[] = {{BadServer::CloseAtOnce, "连接中断"}, {BadServer::Silent, "超时"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        BadServer server(row.mode);
        config.forumBase = server.base();
        boxes.clear();
        open();
        probe();
        EXPECT_EQ(panel(5), away(server.base(), row.reason));
        click(button("captchaButton"));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, away(server.base(), row.reason));
        window.reset();
        midnight.reset();
        session.reset();
    }

    sim.stop();
    config.forumBase = QString::fromStdString(sim.base());
    config.captchaApiBase.clear(); // a forum without the captcha service: the login reads the form itself
    boxes.clear();
    open();
    type(edit("userEdit"), QStringLiteral("qinghe"));
    type(edit("passwordEdit"), QStringLiteral("qinghe123"));
    button("loginButton")->setEnabled(true); // as after an earlier look at the form
    click(button("loginButton"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("登录失败：") + away(config.forumBase, "连接被拒绝"));
}
