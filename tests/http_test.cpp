// Forum requests over real loopback HTTP: the header set, failures, decoding,
// and the persistent cookie store.
#include "Fixture.h"

#include "core/files/PrivateFile.h"
#include "core/net/Exchange.h"
#include "core/net/HttpRequest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include "LoopbackSocket.h"

#include <sys/stat.h>
#include <thread>

namespace {

// Answers one request with a fixed reply and keeps the request's raw bytes,
// so the order of the headers on the wire can be checked.
class RawServer {
public:
    explicit RawServer(std::string reply) : reply_(std::move(reply))
    {
        fd_ = listenOnLoopback(1, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer()
    {
        ::shutdown(fd_, shutBoth);
        closeSocket(fd_);
        thread_.join();
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path)); }
    std::string request() { thread_.join(); thread_ = std::thread([] {}); return request_; }

private:
    void serve()
    {
        const SocketHandle c = ::accept(fd_, nullptr, nullptr);
        if (c == noSocket)
            return;
        char buf[4096];
        size_t need = std::string::npos;
        while (true) {
            const auto n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request_.append(buf, static_cast<size_t>(n));
            const size_t end = request_.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos) {
                const size_t cl = request_.find("Content-Length: ");
                need = end + 4 + (cl != std::string::npos && cl < end ? std::stoul(request_.substr(cl + 16)) : 0);
            }
            if (need != std::string::npos && request_.size() >= need)
                break;
        }
        ::send(c, reply_.data(), static_cast<int>(reply_.size()), 0);
        closeSocket(c);
    }
    std::string reply_;
    SocketHandle fd_ = noSocket;
    int port_ = 0;
    std::thread thread_;
    std::string request_;
};

std::vector<std::string> headerNames(const std::string& raw)
{
    std::vector<std::string> names;
    size_t at = raw.find("\r\n") + 2;
    while (at < raw.size()) {
        const size_t end = raw.find("\r\n", at);
        if (end == at || end == std::string::npos)
            break;
        names.push_back(raw.substr(at, raw.find(':', at) - at));
        at = end + 2;
    }
    return names;
}

const char* okReply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

} // namespace

class HttpTest : public ForumFixture {
protected:
    // One forum request; the text of its answer, or `response` as it was
    // when no answer came.
    void send(const QString& url, const QString& method, const QString& body, const QString& referer, QString& response)
    {
        Exchange exchange(*cookies, abort, QStringLiteral("CP936"));
        const ForumAnswer answer = exchange.send(url, method, body, referer);
        if (answer.received)
            response = answer.text;
    }
    AbortSignal abort;
};

TEST_F(HttpTest, HeaderSetInOrderOnTheWire)
{
    RawServer server(okReply);
    QString response;
    send(server.url("/a?b=1"), QStringLiteral("POST"), QStringLiteral("x=1&y=2"), {}, response);
    EXPECT_EQ(response, QStringLiteral("ok"));
    const std::string raw = server.request();
    EXPECT_EQ(raw.rfind("POST /a?b=1 HTTP/1.1\r\n", 0), 0u) << raw;
    std::vector<std::string> ours;
    for (const std::string& name : headerNames(raw))
        if (name != "Host" && name != "Content-Length" && name != "Cookie")
            ours.push_back(name);
    // The client's own Accept-Encoding first: what this libcurl decodes.
    EXPECT_EQ(ours, (std::vector<std::string>{"Accept-Encoding", "Referer", "If-Modified-Since", "Accept", "Accept-Language", "User-Agent",
                                              "Content-Type", "Connection"}));
    for (const std::string& line : {"Referer: " + server.url("/a?b=1").toStdString(), std::string("If-Modified-Since: 0"),
                                   std::string("Accept: */*"), std::string("Accept-Language: zh-cn"),
                                   std::string("User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; .NET CLR 2.0.50727)"),
                                   std::string("Content-Type: application/x-www-form-urlencoded"),
                                   std::string("Connection: Keep-Alive")})
        EXPECT_NE(raw.find(line + "\r\n"), std::string::npos) << line;
    EXPECT_EQ(raw.substr(raw.size() - 7), "x=1&y=2");
    const size_t encodings = raw.find("Accept-Encoding: ");
    ASSERT_NE(encodings, std::string::npos);
    const std::string asked = raw.substr(encodings, raw.find("\r\n", encodings) - encodings);
#ifdef _WIN32
    EXPECT_EQ(asked, "Accept-Encoding: identity"); // the Windows libcurl is built without zlib
#else
    EXPECT_NE(asked.find("gzip"), std::string::npos) << asked;
#endif
}

// An answer compressed in a way this client cannot undo (an encoding it
// does not know, or gzip bytes the server did not even name) is no page:
// no answer came, and the member reads why.
TEST_F(HttpTest, UndecodableAnswersAreRefusedInWords)
{
    struct Case {
        const char* what;
        std::string reply;
        const char* failure;
    };
    const std::string gzipBytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
    const Case cases[] = {
        {"an encoding no client decodes",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: compress\r\nContent-Length: 4\r\n"
         "Connection: close\r\n\r\nabcd",
         "论坛的回答经过了本程序无法解开的压缩（compress）"},
        {"gzip bytes without Content-Encoding",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 20\r\nConnection: close\r\n\r\n" + gzipBytes,
         "论坛的回答经过了本程序无法解开的压缩（gzip）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawServer server(c.reply);
        Exchange exchange(*cookies, abort, QStringLiteral("CP936"));
        const ForumAnswer answer = exchange.get(server.url("/p"));
        EXPECT_FALSE(answer.received);
        EXPECT_EQ(answer.failure, QString::fromUtf8(c.failure));
        EXPECT_EQ(exchange.failure(), QString::fromUtf8(c.failure));
    }
}

TEST_F(HttpTest, GivenRefererAndGetWithoutBody)
{
    RawServer server(okReply);
    QString response;
    send(server.url("/g"), QStringLiteral("GET"), {}, QStringLiteral("http://ref/"), response);
    const std::string raw = server.request();
    EXPECT_EQ(raw.rfind("GET /g HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(raw.find("Referer: http://ref/\r\n"), std::string::npos);
    EXPECT_NE(raw.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_EQ(raw.find("Content-Length"), std::string::npos);
    EXPECT_TRUE(raw.size() >= 4 && raw.compare(raw.size() - 4, 4, "\r\n\r\n") == 0);
}

TEST_F(HttpTest, FailuresGiveNoAnswer)
{
    QString response = QStringLiteral("earlier page");
    // Nothing listens on the stopped forum's port any more.
    const QString base = QString::fromStdString(sim.base());
    sim.stop();
    send(base + QStringLiteral("/forum.php"), QStringLiteral("GET"), {}, {}, response);
    EXPECT_EQ(response, QStringLiteral("earlier page"));
    send(QStringLiteral("file:///etc/hostname"), QStringLiteral("GET"), {}, {}, response);
    EXPECT_EQ(response, QStringLiteral("earlier page"));
    send(QStringLiteral("http://127.0.0.1:1/x"), QStringLiteral("PUT"), {}, {}, response);
    EXPECT_EQ(response, QStringLiteral("earlier page"));
    send(QStringLiteral("http://[::1"), QStringLiteral("GET"), {}, {}, response);
    EXPECT_EQ(response, QStringLiteral("earlier page"));
}

TEST_F(HttpTest, ErrorPagesAndCharsets)
{
    const QString base = QString::fromStdString(sim.base());
    QString response;
    sim.setFault(forumsim::Fault::NotFound);
    send(base + QStringLiteral("/forum.php"), QStringLiteral("GET"), {}, {}, response);
    EXPECT_TRUE(response.contains(QStringLiteral("404 Not Found")));
    sim.setFault(forumsim::Fault::None);

    for (auto charset : {forumsim::Charset::Gbk, forumsim::Charset::Utf8, forumsim::Charset::Undeclared}) {
        sim.setCharset(charset);
        response.clear();
        send(base + QStringLiteral("/forum.php"), QStringLiteral("GET"), {}, {}, response);
        EXPECT_TRUE(response.contains(QStringLiteral("青禾论坛首页"))) << static_cast<int>(charset);
    }
}

// The refusal comes from our own redirect rule, also for schemes libcurl
// would follow by default (ftp).
TEST_F(HttpTest, RedirectToAnotherSchemeIsRefused)
{
    for (const char* target : {"ftp://127.0.0.1:1/x", "file:///etc/hostname", "ftps://127.0.0.1:1/x"}) {
        RawServer server(std::string("HTTP/1.1 302 Found\r\nLocation: ") + target
                         + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        HttpRequest request(cookies.get());
        request.open(QStringLiteral("GET"), server.url("/r"));
        try {
            request.send();
            ADD_FAILURE() << "followed " << target;
        } catch (const HttpError& e) {
            EXPECT_NE(std::string(e.what()).find("redirected to an address that is not followed"), std::string::npos)
                << target << ": " << e.what();
        }
    }
}

// A forum that redirects to itself, slowly, again and again: one deadline
// covers the whole chain, not one per hop.
TEST_F(HttpTest, OneDeadlineForAWholeRedirectChain)
{
    sim.setRedirect("/loop", 302, sim.base() + "/loop");
    sim.setOneWayDelay(150); // each hop takes about 300 ms
    HttpRequest request(cookies.get());
    request.open(QStringLiteral("GET"), QString::fromStdString(sim.base()) + QStringLiteral("/loop"));
    request.setTimeLimit(1000);
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        request.send();
        ADD_FAILURE() << "the chain ended";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.reason, HttpError::Reason::TimedOut) << e.what();
    }
    EXPECT_LT(elapsed.elapsed(), 1600);
    sim.setOneWayDelay(0);
    sim.setRedirect("", 0, "");
}

TEST(HttpRedirects, OnlyHttpAndHttpsNeverDownward)
{
    const struct {
        const char* from;
        const char* to;
        bool allowed;
    } rows[] = {
        {"http://f/a", "http://g/b", true},
        {"http://f/a", "https://f/b", true},
        {"https://f/a", "https://g/b", true},
        {"https://f/a", "http://f/b", false},
        {"HTTPS://f/a", "HTTP://f/b", false},
        {"http://f/a", "ftp://f/b", false},
        {"http://f/a", "file:///etc/passwd", false},
        {"http://f/a", "javascript:alert(1)", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HttpRequest::redirectAllowed(QString::fromUtf8(row.from), QString::fromUtf8(row.to)), row.allowed)
            << row.from << " -> " << row.to;
}

TEST_F(HttpTest, AnswerSizeCap)
{
    sim.setFault(forumsim::Fault::Huge);
    QString response = QStringLiteral("before");
    send(QString::fromStdString(sim.base()) + QStringLiteral("/forum.php"), QStringLiteral("GET"), {}, {}, response);
    EXPECT_EQ(response, QStringLiteral("before"));
    sim.setFault(forumsim::Fault::None);

    // Just under the cap gets through whole.
    const size_t size = HttpRequest::maxResponseBytes - 16;
    RawServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " + std::to_string(size)
                     + "\r\nConnection: close\r\n\r\n" + std::string(size, 'z'));
    send(server.url("/big"), QStringLiteral("GET"), {}, {}, response);
    EXPECT_EQ(response.size(), static_cast<qsizetype>(size));
}

TEST_F(HttpTest, DeclaredCharset)
{
    EXPECT_EQ(HttpRequest::declaredCharset("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=\"GBK\"\r\n", {}), QStringLiteral("GBK"));
    EXPECT_EQ(HttpRequest::declaredCharset("Content-Type: text/html\r\n", "<meta charset=utf-8>"), QStringLiteral("utf-8"));
    EXPECT_EQ(HttpRequest::declaredCharset({}, "<?xml version=\"1.0\" encoding=\"gbk\"?>"), QStringLiteral("gbk"));
    EXPECT_TRUE(HttpRequest::declaredCharset("Content-Type: text/html\r\n", "<html>").isEmpty());
}

TEST_F(HttpTest, CookieFileIsPrivateAndKeepsOnlyPersistentCookies)
{
    const QString path = config.cookieFile;
    // Persistent and session cookies set by a real answer.
    RawServer server("HTTP/1.1 200 OK\r\nSet-Cookie: keep=1; Max-Age=3600; path=/\r\nSet-Cookie: gone=2; path=/\r\n"
                     "Content-Length: 2\r\nConnection: close\r\n\r\nok");
    QString response;
    send(server.url("/c"), QStringLiteral("GET"), {}, {}, response);
    ASSERT_EQ(response, QStringLiteral("ok"));
    ASSERT_TRUE(cookies->save()); // the session saves once per operation; a bare request does not
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_TRUE(content.contains("\tkeep\t1"));
    EXPECT_FALSE(content.contains("gone"));
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    EXPECT_TRUE(privatefile::isOwnerOnly(path));
}

TEST_F(HttpTest, CorruptCookieFileIsIgnoredNotFatal)
{
    const QString path = config.cookieFile;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    static const char corrupt[] = "garbage\tline\n\x00\xff\xfe\n127.0.0.1\tFALSE\t/\tFALSE\tnotanumber\tx\ty\n";
    file.write(QByteArray(corrupt, sizeof corrupt - 1));
    file.close();
    restartCookies();
    QString response;
    send(QString::fromStdString(sim.base()) + QStringLiteral("/forum.php"), QStringLiteral("GET"), {}, {}, response);
    EXPECT_TRUE(response.contains(QStringLiteral("青禾论坛首页")));
}
