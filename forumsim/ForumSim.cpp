// The simulated forum: its members, what tests set, the requests it saw, its routes.
#include "forumsim/ForumSim.h"
#include "forumsim/ForumSimPlugins.h"
#include "forumsim/SimText.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#ifndef _WIN32
#include <sys/socket.h>
#endif
#include <random>
#include <sstream>

namespace forumsim {
using namespace detail;

std::string utf8ToGbk(const std::string& utf8) { return convert(utf8, "GBK", "UTF-8", nullptr); }

std::string gbkToUtf8(const std::string& gbk, bool* ok) { return convert(gbk, "UTF-8", "GBK", ok); }


ForumSim::ForumSim() : plugins_(std::make_unique<PluginsState>())
{
    std::random_device rd;
    secret_ = hex8((static_cast<std::uint64_t>(rd()) << 32) | rd());
    // A forum's clock and the machine's never agree within the second.
    setClockPhase(std::uniform_real_distribution<double>(0.0, 1.0)(rd));
    Member demo;
    demo.uid = 2;
    demo.name = demoName;
    demo.password = demoPassword;
    demo.totalDays = 12;
    demo.monthDays = 5;
    demo.totalReward = 48;
    demo.lastReward = 4;
    addMember(demo);
    Member author;
    author.uid = 1;
    author.name = "quietpine";
    author.password = "not-for-demo";
    author.group = "管理员";
    addMember(author);
}


ForumSim::~ForumSim() { stop(); }


namespace {
class CountingTaskQueue : public httplib::ThreadPool {
public:
    explicit CountingTaskQueue(std::atomic<int>& count) : ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT), count_(count) {}
    void enqueue(std::function<void()> fn) override
    {
        ++count_;
        ThreadPool::enqueue(std::move(fn));
    }

private:
    std::atomic<int>& count_;
};

void configure(httplib::Server& server)
{
    server.set_tcp_nodelay(true);
    // Address reuse for a quick restart, but never port sharing: a second
    // forum on a port in use must fail, not split the requests with the first.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
#ifdef _WIN32
        // (Windows' SO_REUSEADDR would let a second server take the port.)
        ::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
#else
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
    server.set_keep_alive_max_count(1000);
    // An idle kept-alive connection holds stop() for this long.
    server.set_keep_alive_timeout(1);
}

// Binds and serves on a thread of its own; the port, or -1.
int serve(httplib::Server& server, std::thread& thread, int port)
{
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        return bound;
    thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() is lost on a server that has not begun to listen yet.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
#endif
} // namespace


int ForumSim::start(int port)
{
    server_ = std::make_unique<httplib::Server>();
    tls_ = false;
    return listen(port);
}


bool ForumSim::servesTls()
{
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    return true;
#else
    return false;
#endif
}


int ForumSim::startTls(const std::string& certificatePem, const std::string& keyPem, int port)
{
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    std::unique_ptr<BIO, BioDeleter> certBio(BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
    std::unique_ptr<BIO, BioDeleter> keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    X509* certificate = certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (certificate && key) {
        // The server takes its own references.
        server_ = std::make_unique<httplib::SSLServer>(certificate, key);
        if (!server_->is_valid())
            server_.reset();
    }
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!server_)
        return -1;
    tls_ = true;
    return listen(port);
#else
    (void)certificatePem;
    (void)keyPem;
    (void)port;
    return -1;
#endif
}


int ForumSim::listen(int port)
{
    configure(*server_);
    // Each accepted connection is one task of the server's pool: counting
    // the tasks counts the connections.
    server_->new_task_queue = [this] { return new CountingTaskQueue(acceptedConnections_); };
    routes();
    port_ = serve(*server_, thread_, port);
    return port_;
}


int ForumSim::startMovedFront(const std::string& targetBase, int status, int port)
{
    movedFront_ = std::make_unique<httplib::Server>();
    configure(*movedFront_);
    auto moved = [this, targetBase, status](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            movedFrontRequests_.push_back(req.method + " " + req.target);
        }
        res.status = status;
        res.set_header("Location", targetBase + req.target);
        res.set_content("<html><body>" + std::to_string(status) + " Moved Permanently</body></html>", "text/html");
    };
    movedFront_->Get(R"(.*)", moved);
    movedFront_->Post(R"(.*)", moved);
    movedFrontPort_ = serve(*movedFront_, movedFrontThread_, port);
    return movedFrontPort_;
}


std::string ForumSim::frontBase() const { return "http://127.0.0.1:" + std::to_string(movedFrontPort_); }


std::vector<std::string> ForumSim::frontRequests() const
{
    std::lock_guard lock(mutex_);
    return movedFrontRequests_;
}


void ForumSim::stop()
{
    for (auto* server : {server_.get(), movedFront_.get()})
        if (server)
            server->stop();
    if (thread_.joinable())
        thread_.join();
    if (movedFrontThread_.joinable())
        movedFrontThread_.join();
    server_.reset();
    movedFront_.reset();
}


std::string ForumSim::base() const { return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_); }


void ForumSim::addMember(const Member& member)
{
    std::lock_guard lock(mutex_);
    members_[member.name] = member;
}


Member ForumSim::member(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    auto it = members_.find(name);
    return it == members_.end() ? Member{} : it->second;
}


void ForumSim::setMember(const Member& member) { addMember(member); }


void ForumSim::setCharset(Charset charset)
{
    std::lock_guard lock(mutex_);
    charset_ = charset;
}


std::vector<RecordedRequest> ForumSim::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}


void ForumSim::clearRequests()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}


void ForumSim::record(const httplib::Request& req)
{
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    for (const auto& [name, value] : req.headers)
        if (name != "LOCAL_ADDR" && name != "LOCAL_PORT" && name != "REMOTE_ADDR" && name != "REMOTE_PORT")
            r.headers.emplace_back(name, value);
    r.body = req.body;
    r.at = now();
    r.clientPort = req.remote_port;
    requests_.push_back(std::move(r));
}


std::string ForumSim::formhashFor(const std::string& key) const
{
    return formhashOverride_.empty() ? hex8(fnv1a(secret_ + "|" + key)) : formhashOverride_;
}


void ForumSim::setFormhashOverride(const std::string& value)
{
    std::lock_guard lock(mutex_);
    formhashOverride_ = value;
}


std::string ForumSim::sessionKey(const httplib::Request& req, httplib::Response& res)
{
    const std::string auth = cookie(req, "qh_auth");
    if (!auth.empty() && authTokens_.count(auth))
        return auth;
    std::string sid = cookie(req, "qh_sid");
    if (sid.empty()) {
        const auto first = ++counter_;
        const auto second = ++counter_;
        sid = hex8(fnv1a(secret_ + std::to_string(first))) + hex8(second);
        res.set_header("Set-Cookie", "qh_sid=" + sid + "; path=/; HttpOnly");
    }
    return sid;
}


Member* ForumSim::loggedInMember(const httplib::Request& req)
{
    const std::string auth = cookie(req, "qh_auth");
    auto it = authTokens_.find(auth);
    if (auth.empty() || it == authTokens_.end())
        return nullptr;
    for (auto& [name, m] : members_)
        if (m.uid == it->second)
            return &m;
    return nullptr;
}


void ForumSim::page(httplib::Response& res, const std::string& utf8Html)
{
    res.set_header("Date", httpDate());
    switch (charset_) {
    case Charset::Gbk:
        res.set_content(utf8ToGbk(utf8Html), "text/html; charset=gbk");
        break;
    case Charset::Utf8:
        res.set_content(utf8Html, "text/html; charset=utf-8");
        break;
    case Charset::Undeclared:
        res.set_content(utf8ToGbk(utf8Html), "text/html");
        break;
    }
}


void ForumSim::ajax(httplib::Response& res, const std::string& utf8Text)
{
    res.set_header("Date", httpDate());
    const bool utf8 = charset_ == Charset::Utf8;
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + (utf8 ? "utf-8" : "gbk")
                            + "\"?><root><![CDATA[" + utf8Text + "]]></root>";
    res.set_content(utf8 ? xml : utf8ToGbk(xml), utf8 ? "text/xml; charset=utf-8" : "text/xml; charset=gbk");
}


std::string ForumSim::decodeField(const std::string& value) const
{
    const std::string bytes = percentDecode(value);
    return charset_ == Charset::Utf8 ? bytes : gbkToUtf8(bytes);
}


std::map<std::string, std::string> ForumSim::formFields(const std::string& body) const
{
    std::map<std::string, std::string> fields;
    std::istringstream in(body);
    std::string pair;
    while (std::getline(in, pair, '&')) {
        const size_t eq = pair.find('=');
        const std::string name = percentDecode(pair.substr(0, eq));
        fields[name] = eq == std::string::npos ? std::string() : decodeField(pair.substr(eq + 1));
    }
    return fields;
}


namespace {
std::string htmlEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#039;"; break;
        default: out += c;
        }
    }
    return out;
}
} // namespace

void ForumSim::routes()
{
    auto& s = *server_;
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return preRoute(req, res) ? httplib::Server::HandlerResponse::Handled
                                  : httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            if ((fault_ == Fault::LostAnswer || fault_ == Fault::LostAnswerAndPages) && answerMayBeLost(req)) {
                res.status = 502;
                res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
            }
        }
        {
            std::lock_guard lock(mutex_);
            frontEncodes(req, res);
        }
        stampDate(req, res);
        if (const int delay = oneWayDelayMs_)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    });
    auto locked = [this](void (ForumSim::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            record(req);
            if (fault_ == Fault::EchoPosts && req.method == "POST") {
                page(res, "<html><body><h1>Discuz! Database Error</h1><pre>Cookie: " + req.get_header_value("Cookie")
                              + "\n" + req.body + "</pre></body></html>");
                return;
            }
            if (fault_ == Fault::EchoFields && req.method == "POST") {
                std::string fields;
                for (const auto& [name, value] : formFields(req.body))
                    fields += "<tr><td>" + htmlEscaped(name) + "</td><td>" + htmlEscaped(value) + "</td></tr>\n";
                page(res, "<html><body><h1>Discuz! Database Error</h1><table>\n" + fields + "</table></body></html>");
                return;
            }
            (this->*handler)(req, res);
        };
    };
    s.Get("/member.php", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        record(req);
        const std::string mod = req.get_param_value("mod");
        const std::string action = req.get_param_value("action");
        if (mod == "clearcookies")
            clearCookies(req, res);
        else if (mod == "logging" && action == "logout")
            logoutRequest(req, res);
        else if (mod == "logging" && action == "login")
            loginPage(req, res);
        else
            page(res, "<html><body>未定义操作</body></html>");
    });
    s.Post("/member.php", locked(&ForumSim::loginPost));
    s.Get("/forum.php", locked(&ForumSim::forumIndex));
    s.Get("/", locked(&ForumSim::forumIndex));
    s.Get("/plugin.php", locked(&ForumSim::pluginGet));
    s.Post("/plugin.php", locked(&ForumSim::pluginPost));
    s.Get("/home.php", locked(&ForumSim::homeRequest));
    // The check-in plugins' mood pictures (any name: the forum's own moods have copies).
    s.Get(R"(/source/plugin/(dsu_paulsign/img/emot/[A-Za-z0-9_-]{1,32}\.gif|dc_signin/images/emot/\d{1,2}\.jpg))",
          [this](const httplib::Request& req, httplib::Response& res) {
              std::lock_guard lock(mutex_);
              record(req);
              const std::string file = req.matches[1];
              const std::string name = file.substr(file.rfind('/') + 1);
              servePicture(moodPictureKind_, name.substr(0, name.find('.')), res);
          });
    s.Get("/yxm/script.php", locked(&ForumSim::captchaScript));
    s.Get("/yxm/picture.php", locked(&ForumSim::captchaPicture));
    s.Get("/api3/yzm.validjs.php", locked(&ForumSim::captchaValidate));
    s.Get("/misc.php", locked(&ForumSim::miscRequest));
    s.Get(R"(/space-uid-(\d+)\.html)", locked(&ForumSim::memberPage));
    // A static file: the web server answers it (with its Date) without
    // running the forum's pages.
    s.Get(staticClockPath, [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        record(req);
        res.set_content(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
    });
    // Any other page: not found, and seen as a real server sees it.
    s.Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        record(req);
        res.status = 404;
        page(res, "<html><body>404 Not Found</body></html>");
    });
}

// ---- Pages -----------------------------------------------------------------

} // namespace forumsim
