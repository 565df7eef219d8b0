#include "forumsim/ForumSim.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iconv.h>
#include <sys/socket.h>
#include <random>
#include <sstream>

namespace forumsim {
namespace {

std::string convert(const std::string& in, const char* to, const char* from, bool* ok)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (ok)
            *ok = false;
        return {};
    }
    std::string out(in.size() * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    bool good = true;
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            good = false;
            if (outLeft == 0)
                break;
            *outPtr++ = '?';
            --outLeft;
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    if (ok)
        *ok = good;
    return out;
}

std::string hex8(std::uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v & 0xFFFFFFFFu));
    return buf;
}

std::uint64_t fnv1a(const std::string& s)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string cookie(const httplib::Request& req, const std::string& name)
{
    const std::string header = req.get_header_value("Cookie");
    std::istringstream in(header);
    std::string part;
    while (std::getline(in, part, ';')) {
        part.erase(0, part.find_first_not_of(' '));
        if (part.rfind(name + "=", 0) == 0)
            return part.substr(name.size() + 1);
    }
    return {};
}

std::string percentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))
                   && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string levelFor(int days, int* left, std::string* next)
{
    static const std::pair<int, const char*> levels[] = {
        {0, "新手上路"}, {7, "初来乍到"}, {30, "常驻居民"}, {90, "资深会员"}, {365, "青禾元老"}, {100000, "传说"}};
    for (size_t i = 0; i + 1 < std::size(levels); ++i) {
        if (days < levels[i + 1].first) {
            *left = levels[i + 1].first - days;
            *next = levels[i + 1].second;
            return levels[i].second;
        }
    }
    *left = 0;
    *next = "传说";
    return "传说";
}

const char* const moods[] = {"kx", "ng", "ym", "wl", "nu", "ch", "fd", "yl", "shuai"};

} // namespace

std::string utf8ToGbk(const std::string& utf8) { return convert(utf8, "GBK", "UTF-8", nullptr); }
std::string gbkToUtf8(const std::string& gbk, bool* ok) { return convert(gbk, "UTF-8", "GBK", ok); }

ForumSim::ForumSim()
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

int ForumSim::start(int port)
{
    server_ = std::make_unique<httplib::Server>();
    server_->set_tcp_nodelay(true);
    // Address reuse for a quick restart, but never port sharing: a second
    // forum on a port in use must fail, not split the requests with the first.
    server_->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->set_keep_alive_max_count(1000);
    // An idle kept-alive connection holds stop() for this long.
    server_->set_keep_alive_timeout(1);
    routes();
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0)
        return port_;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is lost on a server that has not begun to listen yet.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

void ForumSim::stop()
{
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

std::string ForumSim::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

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

std::chrono::system_clock::duration ForumSim::sourceNow() const
{
    if (const auto source = timeSource_.load())
        return (*source)();
    return std::chrono::system_clock::now().time_since_epoch();
}

void ForumSim::setClock(std::chrono::system_clock::time_point instant)
{
    clockOffset_ = instant.time_since_epoch() - sourceNow();
}

void ForumSim::setClockPhase(double fraction)
{
    using namespace std::chrono;
    const auto offset = clockOffset_.load();
    const auto whole = floor<seconds>(offset);
    clockOffset_ = duration_cast<system_clock::duration>(whole + duration<double>(fraction));
}

void ForumSim::setTimeSource(TimeSource source)
{
    const auto instant = now();
    timeSource_ = source ? std::make_shared<const TimeSource>(std::move(source)) : nullptr;
    setClock(instant);
}

void ForumSim::setOneWayDelay(int ms) { oneWayDelayMs_ = ms; }

void ForumSim::queueClockAnswers(std::vector<ClockAnswer> answers)
{
    std::lock_guard lock(mutex_);
    clockAnswers_.assign(answers.begin(), answers.end());
}

void ForumSim::setWorkTime(std::function<void(std::chrono::milliseconds)> pass)
{
    std::lock_guard lock(mutex_);
    workTime_ = std::move(pass);
}

void ForumSim::setStampDelay(int minMs, int maxMs)
{
    std::lock_guard lock(mutex_);
    stampDelayMinMs_ = minMs;
    stampDelayMaxMs_ = std::max(minMs, maxMs);
}

// The Date header says when the answer leaves (after the forum's work, if it
// stamps late); it then travels. A clock question may be answered bent.
void ForumSim::stampDate(const httplib::Request& req, httplib::Response& res)
{
    ClockAnswer bend;
    int stampDelay = 0;
    std::function<void(std::chrono::milliseconds)> workTime;
    {
        workTime = workTime_;
        std::lock_guard lock(mutex_);
        if ((req.method == "HEAD" || req.path == "/") && !clockAnswers_.empty()) {
            bend = clockAnswers_.front();
            clockAnswers_.pop_front();
        }
        if (stampDelayMaxMs_ > 0)
            stampDelay = std::uniform_int_distribution<int>(stampDelayMinMs_, stampDelayMaxMs_)(stampRandom_);
        stampDelay += bend.workMs;
    }
    if (bend.holdMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(bend.holdMs));
    if (stampDelay > 0) {
        if (workTime)
            workTime(std::chrono::milliseconds(stampDelay));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(stampDelay));
    }
    res.headers.erase("Date");
    if (bend.noDate)
        return;
    res.set_header("Date", bend.fixedDate.empty() ? httpDate(std::chrono::milliseconds(bend.shiftMs)) : bend.fixedDate);
}

std::chrono::system_clock::time_point ForumSim::now() const
{
    return std::chrono::system_clock::time_point(sourceNow() + clockOffset_.load());
}

long long ForumSim::forumDay() const
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
    return (seconds + 8 * 3600) / 86400;
}

void ForumSim::setCharset(Charset charset)
{
    std::lock_guard lock(mutex_);
    charset_ = charset;
}

void ForumSim::setPictureKind(PictureKind kind)
{
    std::lock_guard lock(mutex_);
    pictureKind_ = kind;
}

void ForumSim::setBanned(bool banned)
{
    std::lock_guard lock(mutex_);
    banned_ = banned;
}

void ForumSim::setFault(Fault fault, int slowMs)
{
    std::lock_guard lock(mutex_);
    fault_ = fault;
    slowMs_ = slowMs;
}

void ForumSim::setPictureAddress(const std::string& address)
{
    std::lock_guard lock(mutex_);
    pictureAddress_ = address;
}

std::string ForumSim::latestCaptchaAnswer() const
{
    std::lock_guard lock(mutex_);
    return latestAnswer_;
}

void ForumSim::setLoginCaptcha(LoginCaptcha kind)
{
    std::lock_guard lock(mutex_);
    loginCaptcha_ = kind;
}

void ForumSim::setLoginQuestion(bool on)
{
    std::lock_guard lock(mutex_);
    loginQuestion_ = on;
}

std::string ForumSim::latestSeccode() const
{
    std::lock_guard lock(mutex_);
    return latestSeccode_;
}

int ForumSim::seccodeChecks() const
{
    std::lock_guard lock(mutex_);
    return seccodeChecks_;
}

void ForumSim::forgetLogins()
{
    std::lock_guard lock(mutex_);
    authTokens_.clear();
}

void ForumSim::setSeccodeHashOverride(const std::string& idhash)
{
    std::lock_guard lock(mutex_);
    seccodeHashOverride_ = idhash;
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

std::string ForumSim::httpDate(std::chrono::milliseconds shift) const
{
    const std::time_t t = std::chrono::system_clock::to_time_t(now() + shift);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

void ForumSim::rollDay()
{
    const long long day = forumDay();
    if (day == countedDay_)
        return;
    yesterdayCount_ = countedDay_ == day - 1 ? todayCount_ : 0;
    todayCount_ = 0;
    countedDay_ = day;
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

void ForumSim::setCaptchaToken(const std::string& token)
{
    std::lock_guard lock(mutex_);
    captchaToken_ = token;
}

void ForumSim::setRedirect(const std::string& path, int status, const std::string& location)
{
    std::lock_guard lock(mutex_);
    redirectPath_ = path;
    redirectStatus_ = status;
    redirectLocation_ = location;
}

void ForumSim::setPlugin48(bool on)
{
    std::lock_guard lock(mutex_);
    plugin48_ = on;
}

void ForumSim::setCreditName(const std::string& name)
{
    std::lock_guard lock(mutex_);
    creditName_ = name;
}

void ForumSim::setNestedMarkup(int depth)
{
    std::lock_guard lock(mutex_);
    nestedDepth_ = depth;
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

bool ForumSim::preRoute(const httplib::Request& req, httplib::Response& res)
{
    if (const int delay = oneWayDelayMs_) // the request's way to the forum
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    Fault fault;
    int slow;
    {
        std::lock_guard lock(mutex_);
        if (!redirectPath_.empty() && req.path == redirectPath_) {
            record(req);
            res.status = redirectStatus_;
            res.set_header("Location", redirectLocation_);
            res.set_content("<html><body>moved</body></html>", "text/html");
            return true;
        }
        fault = fault_;
        // Requests that a fault answers are recorded here, before their body
        // is read; the others by their handler, body included.
        if (fault == Fault::LostAnswerAndPages)
            fault = req.method == "POST" ? Fault::LostAnswer : Fault::Error500;
        if (fault != Fault::None && fault != Fault::Slow && fault != Fault::LostAnswer)
            record(req);
        slow = slowMs_;
    }
    switch (fault) {
    case Fault::None:
    case Fault::LostAnswer:
    case Fault::LostAnswerAndPages:
        return false;
    case Fault::Slow: {
        // Posts only; the wait ends early when the fault is lifted.
        if (req.method != "POST")
            return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(slow);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard lock(mutex_);
            if (fault_ != Fault::Slow)
                break;
        }
        return false;
    }
    case Fault::Error500:
        res.status = 500;
        res.set_content("<html><body>500 Internal Server Error</body></html>", "text/html");
        return true;
    case Fault::NotFound:
        res.status = 404;
        res.set_content("<html><body>404 Not Found</body></html>", "text/html");
        return true;
    case Fault::Huge:
        res.set_content(std::string(20 * 1024 * 1024, 'x'), "text/html");
        return true;
    case Fault::Garbage: {
        std::string junk(4096, '\0');
        std::mt19937 gen(7);
        for (char& c : junk)
            c = static_cast<char>(gen() & 0xFF);
        res.set_content(junk, "text/html");
        return true;
    }
    case Fault::CutShort:
        res.set_content_provider(100000, "text/html", [](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset > 0)
                return false; // drop the connection halfway
            const std::string half(1000, 'y');
            sink.write(half.data(), half.size());
            return true;
        });
        return true;
    }
    return false;
}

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
            if ((fault_ == Fault::LostAnswer || fault_ == Fault::LostAnswerAndPages) && req.method == "POST") {
                res.status = 502;
                res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
            }
        }
        stampDate(req, res);
        if (const int delay = oneWayDelayMs_)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    });
    auto locked = [this](void (ForumSim::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            record(req);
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
    s.Get("/plugin.php", locked(&ForumSim::signPage));
    s.Post("/plugin.php", locked(&ForumSim::signPost));
    s.Get("/yxm/script.php", locked(&ForumSim::captchaScript));
    s.Get("/yxm/picture.php", locked(&ForumSim::captchaPicture));
    s.Get("/api3/yzm.validjs.php", locked(&ForumSim::captchaValidate));
    s.Get("/misc.php", locked(&ForumSim::miscRequest));
    s.Get(R"(/space-uid-(\d+)\.html)", locked(&ForumSim::memberPage));
}

// ---- Pages -----------------------------------------------------------------

namespace {
std::string htmlHead(const std::string& title, Charset charset)
{
    const char* meta = charset == Charset::Gbk    ? "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n"
                       : charset == Charset::Utf8 ? "<meta charset=\"utf-8\" />\n"
                                                  : "";
    return std::string("<!DOCTYPE html>\n<html>\n<head>\n") + meta
           + "<title>" + title + " - 青禾论坛</title>\n</head>\n<body>\n";
}

std::string messagePage(const std::string& message)
{
    return "<div id=\"messagetext\" class=\"alert_info\">\n<p>" + message + "</p>\n</div>\n</body>\n</html>\n";
}

std::string memberHeader(const Member& m, const std::string& formhash)
{
    return "<div id=\"um\"><p><strong class=\"vwmy\"><a href=\"space-uid-" + std::to_string(m.uid)
           + ".html\" target=\"_blank\" title=\"访问我的空间\">" + m.name + "</a></strong>\n"
           + "<a href=\"member.php?mod=logging&amp;action=logout&amp;formhash=" + formhash + "\">退出</a></p></div>\n";
}
} // namespace

void ForumSim::loginPage(const httplib::Request& req, httplib::Response& res)
{
    if (banned_) {
        page(res, htmlHead("提示信息", charset_)
                      + messagePage("抱歉，您的 IP 地址不在允许范围内，或您的账号被禁用，无法访问本站点"));
        return;
    }
    if (const Member* m = loggedInMember(req)) {
        page(res, htmlHead("提示信息", charset_) + messagePage("欢迎您回来，" + m->group + " " + m->name + "，现在将转入登录前页面"));
        return;
    }
    const std::string key = sessionKey(req, res);
    const std::string loginhash = "L" + hex8(fnv1a(key + std::to_string(++counter_))).substr(0, 4);
    const std::string pk = hex8(fnv1a("pk" + secret_));
    const std::string checks = loginCaptcha_ == LoginCaptcha::Service
                                   ? "<div id=\"YXM_here\"></div>\n<script type=\"text/javascript\" id='YXM_script' src='"
                                         + base() + "/yxm/script.php?pk=" + pk + "'></script>\n"
                                   : loginChecksHtml(key);
    page(res, htmlHead("登录", charset_)
                  + "<div id=\"main_messaqge\">\n<form method=\"post\" autocomplete=\"off\" name=\"login\" "
                    "id=\"loginform_" + loginhash + "\" class=\"cl\" onsubmit=\"pwdclear = 1;ajaxpost('loginform_"
                  + loginhash + "', 'returnmessage', 'returnmessage', 'onerror');return false;\" "
                    "action=\"member.php?mod=logging&amp;action=login&amp;loginsubmit=yes&amp;loginhash=" + loginhash + "\">\n"
                  + "<input type=\"hidden\" name=\"formhash\" value=\"" + formhashFor(key) + "\" />\n"
                  + "<input type=\"hidden\" name=\"referer\" value=\"" + base() + "/\" />\n"
                  + "<label>用户名</label><input type=\"text\" name=\"username\" />\n"
                  + "<label>密码</label><input type=\"password\" name=\"password\" />\n"
                  + checks + "</form>\n</div>\n</body>\n</html>\n");
}

// The forum's own checks on its login form, as its template writes them:
// an empty span per check and the script call that fills it.
std::string ForumSim::loginChecksHtml(const std::string& sid) const
{
    const std::string tpl = "'<div class=\"rfm\"><table><tr><th><sec>: </th><td><sec><br /><sec></td></tr></table></div>'";
    std::string html;
    if (loginCaptcha_ == LoginCaptcha::Picture) {
        const std::string hash = seccodeHashOverride_.empty() ? "cS" + sid : seccodeHashOverride_;
        html += "<span id=\"seccode_" + hash + "\"></span>\n<script type=\"text/javascript\" reload=\"1\">updateseccode('"
                + hash + "', " + tpl + ", 'member::logging');</script>\n";
    }
    if (loginQuestion_) {
        const std::string hash = "qS" + sid;
        html += "<span id=\"secqaa_" + hash + "\"></span>\n<script type=\"text/javascript\" reload=\"1\">updatesecqaa('"
                + hash + "', " + tpl + ", 'member::logging');</script>\n";
    }
    return html;
}

namespace {
const char* const loginQuestionText = "中国的首都是哪座城市？";
const char* const loginQuestionAnswer = "北京";
constexpr int maxSecChecks = 5; // the sixth check, or a login after five, finds the code dead

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The forum serves its pictures and questions only to its own pages.
bool refererOnThisHost(const httplib::Request& req)
{
    const std::string referer = req.get_header_value("Referer");
    const size_t scheme = referer.find("://");
    if (scheme == std::string::npos)
        return false;
    const std::string rest = referer.substr(scheme + 3);
    return rest.substr(0, rest.find('/')) == req.get_header_value("Host");
}

bool wordChars(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}
} // namespace

std::string ForumSim::issueSecCheck(const std::string& cookieName, const std::string& code, httplib::Response& res)
{
    const std::string id = std::to_string(++counter_);
    secChecks_[id] = SecCheck{code, 0, now()};
    res.set_header("Set-Cookie", cookieName + "=" + id + "." + hex8(fnv1a(secret_ + "sec" + id)) + "; path=/; HttpOnly");
    return id;
}

ForumSim::SecCheck* ForumSim::secCheckFor(const httplib::Request& req, const std::string& cookieName)
{
    const std::string value = cookie(req, cookieName);
    const size_t dot = value.find('.');
    if (dot == std::string::npos)
        return nullptr;
    const std::string id = value.substr(0, dot);
    if (value.substr(dot + 1) != hex8(fnv1a(secret_ + "sec" + id)))
        return nullptr;
    auto it = secChecks_.find(id);
    if (it == secChecks_.end())
        return nullptr;
    if (now() - it->second.issued > std::chrono::seconds(600)) {
        secChecks_.erase(it);
        return nullptr;
    }
    return &it->second;
}

void ForumSim::dropSecCheck(const httplib::Request& req, const std::string& cookieName)
{
    const std::string value = cookie(req, cookieName);
    secChecks_.erase(value.substr(0, value.find('.')));
}

void ForumSim::miscRequest(const httplib::Request& req, httplib::Response& res)
{
    const std::string mod = req.get_param_value("mod");
    const std::string action = req.get_param_value("action");
    const std::string idhash = req.get_param_value("idhash");
    res.set_header("Date", httpDate());
    if (!wordChars(idhash)) {
        res.set_content("Access Denied", "text/html");
        return;
    }
    if (mod == "seccode" && action == "check") {
        const std::string name = "qh_seccode" + idhash;
        SecCheck* check = secCheckFor(req, name);
        bool right = false;
        if (check && check->checks >= maxSecChecks) {
            dropSecCheck(req, name);
        } else if (check) {
            ++check->checks;
            right = upper(req.get_param_value("secverify")) == check->code;
        }
        ++seccodeChecks_;
        ajax(res, right ? "succeed" : "invalid");
    } else if (mod == "seccode" && action.empty()) {
        if (!refererOnThisHost(req)) {
            res.set_content("Access Denied", "text/html");
            return;
        }
        static std::mt19937 gen(std::random_device{}());
        static const std::string alphabet = "BCEFGHJKMPQRTVWXY2346789";
        std::string code;
        for (int i = 0; i < 4; ++i)
            code += alphabet[gen() % alphabet.size()];
        issueSecCheck("qh_seccode" + idhash, code, res);
        latestSeccode_ = code;
        res.set_content(drawSeccodePng(code), "image/png");
    } else if (mod == "secqaa" && action == "update") {
        if (!refererOnThisHost(req)) {
            res.set_content("Access Denied", "text/html");
            return;
        }
        issueSecCheck("qh_secqaa" + idhash, loginQuestionAnswer, res);
        const std::string js = "if($('secqaa_" + idhash + "')) {\n\tvar string = '<input name=\"secqaahash\" type=\"hidden\" value=\""
                               + idhash + "\" />' + sectplcode[0] + '验证问答' + sectplcode[1] + '<input name=\"secanswer\" />' +\n"
                               "\t\tsectplcode[2] + '" + loginQuestionText + "' + sectplcode[3];\n}\n";
        res.set_content(charset_ == Charset::Utf8 ? js : utf8ToGbk(js), "application/javascript");
    } else {
        res.set_content("Access Denied", "text/html");
    }
}

std::string ForumSim::loginChecksRefusal(const httplib::Request& req, std::map<std::string, std::string>& f)
{
    if (loginCaptcha_ == LoginCaptcha::Picture) {
        const std::string name = "qh_seccode" + f["seccodehash"];
        const SecCheck* check = wordChars(f["seccodehash"]) ? secCheckFor(req, name) : nullptr;
        const bool right = check && check->checks < maxSecChecks && f["seccodemodid"] == "member::logging"
                           && upper(f["seccodeverify"]) == check->code;
        dropSecCheck(req, name); // the post uses the code up, right or wrong
        if (!right)
            return "抱歉，验证码填写错误";
    }
    if (loginQuestion_) {
        const std::string name = "qh_secqaa" + f["secqaahash"];
        const SecCheck* check = wordChars(f["secqaahash"]) ? secCheckFor(req, name) : nullptr;
        const bool right = check && f["secanswer"] == check->code;
        dropSecCheck(req, name);
        if (!right)
            return "抱歉，验证问答填写错误";
    }
    return {};
}

void ForumSim::captchaScript(const httplib::Request& req, httplib::Response& res)
{
    static std::mt19937 gen(std::random_device{}());
    std::string answer;
    for (int i = 0; i < 4; ++i)
        answer += static_cast<char>('0' + gen() % 10);
    const auto serial = ++counter_;
    const std::string sid = hex8(fnv1a(secret_ + "sid" + std::to_string(serial))) + hex8(serial);
    challenges_[sid] = Challenge{answer, {}};
    latestAnswer_ = answer;
    const std::string pk = req.get_param_value("pk");
    res.set_header("Date", httpDate());
    res.set_content("var YXM_PARAMS = {\"pk\":\"" + pk + "\",\"sid\":\"" + sid + "\",\"level\":\"32\"};\n"
                    "document.getElementById('YXM_here').innerHTML = \"<img id='YXM_img' src='"
                        + (pictureAddress_.empty() ? base() + "/yxm/picture.php?sid=" + sid : pictureAddress_)
                        + "' width='300' height='120' />\";\n",
                    "application/javascript; charset=utf-8");
}

void ForumSim::captchaPicture(const httplib::Request& req, httplib::Response& res)
{
    auto it = challenges_.find(req.get_param_value("sid"));
    const std::string text = it == challenges_.end() ? "????" : it->second.answer;
    res.set_header("Date", httpDate());
    switch (pictureKind_) {
    case PictureKind::Gif:
        res.set_content(drawCaptchaGif(text), "image/gif");
        break;
    case PictureKind::Png:
        res.set_content(drawCaptchaPng(text), "image/png");
        break;
    case PictureKind::Garbage:
        res.set_content("<html>not a picture</html>", "image/gif");
        break;
    case PictureKind::Truncated: {
        const std::string gif = drawCaptchaGif(text);
        res.set_content(gif.substr(0, 20), "image/gif");
        break;
    }
    }
}

void ForumSim::captchaValidate(const httplib::Request& req, httplib::Response& res)
{
    res.set_header("Date", httpDate());
    auto it = challenges_.find(req.get_param_value("t"));
    const std::string input = req.get_param_value("input");
    if (it == challenges_.end() || input != it->second.answer) {
        res.set_content("YXM_ajax_result = 'false';", "application/javascript; charset=utf-8");
        return;
    }
    if (!captchaToken_.empty())
        it->second.token = captchaToken_;
    else if (it->second.token.empty())
        it->second.token = hex8(fnv1a(secret_ + "token" + it->first)) + hex8(++counter_);
    res.set_content("YXM_ajax_result = 'true'; YXM_result_text ='" + it->second.token + "';",
                    "application/javascript; charset=utf-8");
}

void ForumSim::loginPost(const httplib::Request& req, httplib::Response& res)
{
    if (banned_) {
        ajax(res, "抱歉，您的 IP 地址不在允许范围内，或您的账号被禁用，无法访问本站点");
        return;
    }
    const std::string key = sessionKey(req, res);
    auto f = formFields(req.body);
    if (f["formhash"] != formhashFor(key)) {
        ajax(res, "抱歉，您的请求来路不正确或表单验证串不符，无法提交");
        return;
    }
    if (loginCaptcha_ == LoginCaptcha::Service) {
        auto challenge = challenges_.find(f["YinXiangMa_challenge"]);
        if (challenge == challenges_.end() || challenge->second.token.empty()
            || challenge->second.token != f["YXM_input_result"]) {
            ajax(res, "抱歉，验证码填写错误");
            return;
        }
    } else if (const std::string refusal = loginChecksRefusal(req, f); !refusal.empty()) {
        ajax(res, refusal);
        return;
    }
    auto it = members_.find(f["username"]);
    if (it != members_.end() && it->second.failures >= 5) {
        ajax(res, "密码错误次数过多，请 15 分钟后重新登录");
        return;
    }
    if (it == members_.end() || it->second.password != f["password"]) {
        int left = 4;
        if (it != members_.end())
            left = 5 - ++it->second.failures;
        const std::string text = "登录失败，您还可以尝试 " + std::to_string(left) + " 次";
        ajax(res, text + "<script type=\"text/javascript\" reload=\"1\">if(typeof errorhandle_=='function') {errorhandle_('"
                      + text + "', {'loginperm':'" + std::to_string(left) + "'});}</script>");
        return;
    }
    Member& m = it->second;
    if (m.questionId != 0 && (f["questionid"] != std::to_string(m.questionId) || f["answer"] != m.answer)) {
        ajax(res, "请选择安全提问以及填写正确的答案");
        return;
    }
    m.failures = 0;
    const auto serial = ++counter_;
    const std::string token = hex8(fnv1a(secret_ + "auth" + std::to_string(serial))) + hex8(serial);
    authTokens_[token] = m.uid;
    std::string setCookie = "qh_auth=" + token + "; path=/; HttpOnly";
    if (f["cookietime"] == "2592000")
        setCookie += "; Max-Age=2592000";
    res.set_header("Set-Cookie", setCookie);
    ajax(res, "欢迎您回来，" + m.group + " " + m.name + "，现在将转入登录前页面<script type=\"text/javascript\" reload=\"1\">"
                  "setTimeout(\"window.location.href='forum.php';\", 1000);</script>");
}

void ForumSim::forumIndex(const httplib::Request& req, httplib::Response& res)
{
    std::string body = htmlHead("首页", charset_);
    if (const Member* m = loggedInMember(req))
        body += memberHeader(*m, formhashFor(cookie(req, "qh_auth")));
    else
        body += "<div id=\"um\"><a href=\"member.php?mod=logging&amp;action=login\">登录</a></div>\n";
    page(res, body + "<div id=\"ct\">青禾论坛首页</div>\n</body>\n</html>\n");
}

void ForumSim::logoutRequest(const httplib::Request& req, httplib::Response& res)
{
    const std::string auth = cookie(req, "qh_auth");
    if (!loggedInMember(req) || req.get_param_value("formhash") != formhashFor(auth)) {
        page(res, htmlHead("提示信息", charset_) + messagePage("您当前的访问请求当中含有非法字符，已经被系统拒绝"));
        return;
    }
    authTokens_.erase(auth);
    res.set_header("Set-Cookie", "qh_auth=deleted; path=/; Max-Age=0; expires=Thu, 01 Jan 1970 00:00:01 GMT");
    page(res, htmlHead("提示信息", charset_) + messagePage("您已退出站点，现在将以游客身份转入退出前页面，请稍候…… "));
}

void ForumSim::clearCookies(const httplib::Request& req, httplib::Response& res)
{
    const std::string auth = cookie(req, "qh_auth");
    const std::string key = auth.empty() ? cookie(req, "qh_sid") : auth;
    if (req.get_param_value("formhash") == formhashFor(key) || req.get_param_value("formhash") == formhashFor(auth)) {
        authTokens_.erase(auth);
        res.set_header("Set-Cookie", "qh_auth=deleted; path=/; Max-Age=0");
    }
    page(res, htmlHead("提示信息", charset_) + messagePage("您的 Cookies 已清除"));
}

void ForumSim::signPage(const httplib::Request& req, httplib::Response& res)
{
    rollDay();
    Member* m = loggedInMember(req);
    if (!m) {
        page(res, htmlHead("提示信息", charset_) + messagePage("您需要先登录才能继续本操作"));
        return;
    }
    const std::string hash = formhashFor(cookie(req, "qh_auth"));
    const bool done = m->lastCheckinDay == forumDay();
    int left = 0;
    std::string next;
    const std::string level = levelFor(m->totalDays, &left, &next);
    std::string body = htmlHead("每日签到", charset_) + memberHeader(*m, hash);
    body += "<form id=\"scbar_form\" method=\"post\" autocomplete=\"off\" action=\"search.php?searchsubmit=yes\">\n"
            "<input type=\"hidden\" name=\"mod\" value=\"forum\" />\n"
            "<input type=\"hidden\" name=\"formhash\" value=\"" + hash + "\" />\n</form>\n";
    body += done ? "<div class=\"bm\"><h1>您今天已经签到过了或者签到时间还未开始</h1></div>\n"
                 : "<div class=\"bm\"><h1>今天签到了吗？请选择您此刻的心情图片并写下今天最想说的话！</h1></div>\n";
    std::string nested;
    for (int i = 0; i < nestedDepth_; ++i)
        nested += "<font color=\"#ff0000\">";
    if (plugin48_) {
        body += "<form id=\"qiandao\" method=\"post\" action=\"plugin.php?id=dsu_paulsign:sign&operation=qiandao\">\n"
                "<input type=\"hidden\" name=\"formhash\" value=\"" + hash + "\">\n</form>\n";
        body += "<ul><li><span class=\"y xi2 xg1\">" + nested + std::to_string(todayCount_) + " 人</span>今日已签到</li>\n"
                "<li><span class=\"y xi2 xg1\">" + std::to_string(yesterdayCount_) + " 人</span>昨日共签到</li>\n"
                "<li><span class=\"y xi2 xg1\">" + std::to_string(recordCount_) + " 人</span>历史最高数</li></ul>\n";
        if (m->totalDays == 0) { // before the first check-in the plugin shows no personal lines
            page(res, body + "</body>\n</html>\n");
            return;
        }
    } else {
        body += "<div class=\"mn\"><p>今日已签到 |" + nested + std::to_string(todayCount_) + "人</p>\n"
                "<p>昨日共签到 |" + std::to_string(yesterdayCount_) + "人</p>\n"
                "<p>历史最高数 |" + std::to_string(recordCount_) + "人</p></div>\n";
    }
    const std::string& credit = creditName_;
    body += "<div class=\"bm_c\">\n<p><font color=\"#FF0000\"><b>" + m->name + "</b></font> , 您累计已签到: <b>"
            + std::to_string(m->totalDays) + "</b> 天</p>\n"
            "<p>您本月已累计签到:<b>" + std::to_string(m->monthDays) + "</b> 天</p>\n"
            "<p>您上次签到时间:<font color=\"#ff00cc\">" + m->lastCheckin + "</font></p>\n"
            "<p>您目前获得的总奖励为:" + credit + " <font color=\"#ff00cc\"><b>" + std::to_string(m->totalReward)
            + "</b></font>  , 上次获得的奖励为:" + credit + " <font color=\"#ff00cc\"><b>" + std::to_string(m->lastReward)
            + "</b></font>" + (plugin48_ ? " ." : "") + "</p>\n"
            "<p>您目前的等级: <font color=green><b>" + level + "</b></font> , Tips: 您只需再签到 <font color=#FF0000><b>"
            + std::to_string(left) + "</b></font> 天就可以提升到下一个等级: <font color=#FF0000><b>" + next + "</b></font></p>\n"
            "</div>\n</body>\n</html>\n";
    page(res, body);
}

void ForumSim::signPost(const httplib::Request& req, httplib::Response& res)
{
    rollDay();
    Member* m = loggedInMember(req);
    auto f = formFields(req.body);
    if (!m) {
        ajax(res, "您需要先登录才能继续本操作");
        return;
    }
    if (f["formhash"] != formhashFor(cookie(req, "qh_auth"))) {
        ajax(res, "抱歉，您的请求来路不正确或表单验证串不符，无法提交");
        return;
    }
    if (!m->mayCheckIn) {
        ajax(res, "<div class=\"c\">对不起，您所在的用户组未被加入允许签到的行列.</div>");
        return;
    }
    if (std::find(std::begin(moods), std::end(moods), f["qdxq"]) == std::end(moods)) {
        ajax(res, "<div class=\"c\">请选择您此刻的心情！</div>");
        return;
    }
    if (m->lastCheckinDay == forumDay()) {
        ajax(res, "<div class=\"c\">您今日已经签到，请明天再来！</div>");
        return;
    }
    if (f["qdmode"] == "1") {
        // The plugin counts bytes of the forum's charset: 6 to 100.
        const std::string& say = f["todaysay"];
        const size_t bytes = charset_ == Charset::Utf8 ? say.size() : utf8ToGbk(say).size();
        if (bytes < 6 || bytes > 100) {
            ajax(res, "<div class=\"c\">为了防止灌水，您所填写的文字内容不能少于3个或多于50个中文字数，请修改后再次提交！</div>");
            return;
        }
    } else if (f["qdmode"] == "2") {
        const std::string n = f["fastreply"];
        if (n.size() != 1 || n[0] < '1' || n[0] > '6') {
            ajax(res, "<div class=\"c\">快速语句参数错误</div>");
            return;
        }
    } else {
        ajax(res, "<div class=\"c\">签到模式错误</div>");
        return;
    }
    const int reward = static_cast<int>(1 + fnv1a(secret_ + std::to_string(++counter_)) % 10);
    auto extraReward = [](int place) { return 12 - 3 * place; }; // 9, 6, 3
    const std::time_t t = std::chrono::system_clock::to_time_t(now()) + 8 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &tm);
    m->lastCheckin = stamp;
    m->lastCheckinDay = forumDay();
    ++m->totalDays;
    ++m->monthDays;
    ++todayCount_;
    const int earned = reward + (plugin48_ && todayCount_ <= 3 ? extraReward(todayCount_) : 0);
    m->totalReward += earned;
    m->lastReward = earned;
    recordCount_ = std::max(recordCount_, todayCount_);
    if (plugin48_) {
        // The first three members of the day get an extra reward.
        std::string text = "恭喜你签到成功!您是今天第" + std::to_string(todayCount_) + "个签到的会员,获得随机奖励 "
                           + creditName_ + " " + std::to_string(reward) + "  ";
        if (todayCount_ <= 3)
            text += ", 另外还获得了额外奖励 " + creditName_ + " " + std::to_string(extraReward(todayCount_)) + " ";
        ajax(res, "<div class=\"c\">" + text + ".</div>");
        return;
    }
    ajax(res, "<div class=\"c\">恭喜你签到成功!获得随机奖励 " + creditName_ + " " + std::to_string(reward) + " . </div>");
}

void ForumSim::memberPage(const httplib::Request& req, httplib::Response& res)
{
    page(res, htmlHead("个人空间", charset_) + "<div>会员 " + std::string(req.matches[1])
                  + " 的个人空间</div>\n</body>\n</html>\n");
}

} // namespace forumsim
