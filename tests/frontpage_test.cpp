// What stands in front of a forum, told from the forum's own error pages:
// a browser check by its marks, a rate limit by its Retry-After.
#include "Fixture.h"

#include "core/net/Exchange.h"
#include "core/net/FrontPage.h"

#include "LoopbackSocket.h"

#include <thread>

namespace {
const QDateTime answeredAt = QDateTime(QDate(2026, 12, 15), QTime(16, 0, 0), Qt::UTC);

TEST(FrontPage, BrowserChecksByStatusAndMarks)
{
    struct Case {
        long status;
        const char* headers;
        const char* body;
        bool check;
    };
    const Case cases[] = {
        {403, "HTTP/1.1 403 Forbidden\r\ncf-mitigated: challenge\r\n", "", true},
        {503, "HTTP/1.1 503 Service Unavailable\r\nCF-Mitigated: challenge\r\n", "<html></html>", true},
        {403, "HTTP/1.1 403 Forbidden\r\n", "<title>Just a moment...</title>", true},
        {503, "HTTP/1.1 503\r\n", "<form action=\"/?__cf_chl_f_tk=x\">", true},
        {403, "HTTP/1.1 403\r\n", "<div id=\"challenge-stage\"></div>", true},
        {503, "HTTP/1.1 503\r\n", "<script>document.cookie='__jsl_clearance_s=1'</script>", true},
        // The forum's own refusals and a busy server: no check.
        {403, "HTTP/1.1 403 Forbidden\r\n", "<html><body>403 Forbidden</body></html>", false},
        {503, "HTTP/1.1 503\r\n", "您当前的访问请求当中含有非法字符，已经被系统拒绝", false},
        // A check served as the page asked for: its header, or marks no
        // forum page carries.
        {200, "HTTP/1.1 200 OK\r\ncf-mitigated: challenge\r\n", "", true},
        {200, "HTTP/1.1 200 OK\r\n", "<title>Just a moment...</title>", true},
        {200, "HTTP/1.1 200 OK\r\n", "<form action=\"/?__cf_chl_f_tk=x\">", true},
        {200, "HTTP/1.1 200 OK\r\n", "<script src=\"/cdn-cgi/challenge-platform/h/b/orchestrate\"></script>", true},
        {200, "HTTP/1.1 200 OK\r\n", "document.cookie='__jsl_clearance_s=1'", true},
        // A forum page that says "challenge" (the captcha's field in an
        // echoed form) or "just a moment" in its text is the forum's.
        {200, "HTTP/1.1 200 OK\r\n", "<pre>YinXiangMa_challenge=abc&password=***</pre>", false},
        {200, "HTTP/1.1 200 OK\r\n", "<p>Just a moment, the forum is busy</p>", false},
        // Another status, marks or not.
        {429, "HTTP/1.1 429\r\n", "Just a moment", false},
        {500, "HTTP/1.1 500\r\n", "challenge", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frontpage::isBrowserCheck(c.status, c.headers, c.body), c.check) << c.status << ' ' << c.headers << c.body;
}

TEST(FrontPage, RetryAfterInSecondsOrAsADate)
{
    using std::chrono::seconds;
    struct Case {
        long status;
        const char* headers;
        std::optional<seconds> wait;
    };
    const Case cases[] = {
        {429, "HTTP/1.1 429\r\nRetry-After: 20\r\n", seconds(20)},
        {503, "HTTP/1.1 503\r\nRetry-After:  0 \r\n", seconds(0)},
        // A date: from the answer's own Date, else from now.
        {503, "HTTP/1.1 503\r\nDate: Tue, 15 Dec 2026 16:00:00 GMT\r\nRetry-After: Tue, 15 Dec 2026 16:01:30 GMT\r\n", seconds(90)},
        {429, "HTTP/1.1 429\r\nRetry-After: Tue, 15 Dec 2026 16:00:45 GMT\r\n", seconds(45)},
        // The forum's clock, not this machine's, says how far off the date is.
        {429, "HTTP/1.1 429\r\nDate: Tue, 15 Dec 2026 15:55:00 GMT\r\nRetry-After: Tue, 15 Dec 2026 15:56:00 GMT\r\n", seconds(60)},
        {429, "HTTP/1.1 429\r\nRetry-After: Tue, 15 Dec 2026 15:00:00 GMT\r\n", seconds(0)}, // already past
        // At most a day, never negative, nothing unreadable.
        {429, "HTTP/1.1 429\r\nRetry-After: 999999999\r\n", frontpage::longestWait},
        {429, "HTTP/1.1 429\r\nRetry-After: -5\r\n", std::nullopt},
        {429, "HTTP/1.1 429\r\nRetry-After: soon\r\n", std::nullopt},
        {429, "HTTP/1.1 429\r\n", std::nullopt},
        // Only a rate limit or a busy server asks to wait.
        {403, "HTTP/1.1 403\r\nRetry-After: 20\r\n", std::nullopt},
        {200, "HTTP/1.1 200\r\nRetry-After: 20\r\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frontpage::retryAfter(c.status, c.headers, answeredAt), c.wait) << c.headers;
}

// One answer over loopback, written as it stands.
class OneReply {
public:
    explicit OneReply(std::string reply) : reply_(std::move(reply))
    {
        fd_ = listenOnLoopback(1, port_);
        thread_ = std::thread([this] {
            const SocketHandle c = ::accept(fd_, nullptr, nullptr);
            if (c == noSocket)
                return;
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0);
            ::send(c, reply_.data(), static_cast<int>(reply_.size()), 0);
            closeSocket(c);
        });
    }
    ~OneReply()
    {
        ::shutdown(fd_, shutBoth);
        closeSocket(fd_);
        thread_.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/forum.php").arg(port_); }

private:
    std::string reply_;
    SocketHandle fd_ = noSocket;
    int port_ = 0;
    std::thread thread_;
};

std::string reply(const std::string& statusLine, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + statusLine + "\r\n" + headers + "Content-Type: text/html\r\nContent-Length: "
           + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
} // namespace

// What the member reads of an error answer, as the exchange words it.
TEST(FrontPage, ErrorAnswersInTheMembersWords)
{
    struct Case {
        std::string reply;
        const char* failure;
        bool front;
        std::optional<std::chrono::seconds> wait;
    };
    const Case cases[] = {
        {reply("403 Forbidden", "cf-mitigated: challenge\r\n", "<html></html>"), "论坛前面有浏览器验证，暂时无法签到", true, {}},
        {reply("503 Service Unavailable", "", "<script>__jsl_clearance</script>"), "论坛前面有浏览器验证，暂时无法签到", true, {}},
        {reply("429 Too Many Requests", "Retry-After: 20\r\n", ""), "论坛要求稍后再试（20 秒后）", true, std::chrono::seconds(20)},
        {reply("503 Service Unavailable", "Retry-After: 120\r\n", "busy"), "论坛要求稍后再试（120 秒后）", true, std::chrono::seconds(120)},
        {reply("429 Too Many Requests", "", ""), "论坛拒绝了请求（HTTP 429）", false, {}},
        {reply("403 Forbidden", "", "Forbidden"), "论坛拒绝了请求（HTTP 403）", false, {}},
        {reply("503 Service Unavailable", "", "busy"), "论坛暂时无法访问（HTTP 503）", false, {}},
    };
    CookieStore cookies{QString()};
    AbortSignal abort;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        OneReply server(c.reply);
        Exchange exchange(cookies, abort, QStringLiteral("UTF-8"));
        const ForumAnswer answer = exchange.get(server.url());
        EXPECT_TRUE(answer.received);
        EXPECT_FALSE(answer.readable());
        EXPECT_EQ(answer.failure, QString::fromUtf8(c.failure));
        EXPECT_EQ(answer.front, c.front);
        EXPECT_EQ(exchange.retryAfter(), c.wait);
    }
}
