#pragma once
// A simulated forum on 127.0.0.1: a Discuz!-style forum with the
// dsu_paulsign check-in plugin and the YinXiangMa captcha service, on one
// address. The tool's default forum for the demo and the double its tests
// talk to over real HTTP.
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

namespace forumsim {

struct Member {
    int uid = 0;
    std::string name;      // UTF-8
    std::string password;  // UTF-8
    int questionId = 0;    // 0: no security question
    std::string answer;
    std::string group = "中级会员";
    bool mayCheckIn = true;
    // The record the check-in page shows.
    int totalDays = 0;
    int monthDays = 0;
    std::string lastCheckin = "2026-12-01 08:00";
    int totalReward = 0;
    int lastReward = 0;
    long long lastCheckinDay = -1; // forum day number of the last check-in
    int failures = 0;
    // The member's own time zone (个人资料 → 时区), minutes east of GMT: the
    // check-in page shows lastCheckin (kept on the forum's UTC+8 calendar)
    // and the footer's time in it, and names it there ("GMT+9, ...").
    int timeOffsetMinutes = 8 * 60;
    bool footerNamesZone = true; // false: a forum template without the footer's "GMT+8, ..." line
};

struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;   // raw bytes
    std::chrono::system_clock::time_point at; // on the forum's clock
    int clientPort = 0; // the client's end of its connection: one per connection
};

enum class Charset { Gbk, Utf8, Undeclared };
// What the login form asks for: the captcha service's challenge (the
// build's default forum), the forum's own picture captcha, or nothing.
enum class LoginCaptcha { Service, Picture, None };
// Oversized: a real picture padded to 300 KiB (both captcha kinds).
// GifBomb, PngBomb: a small file whose header names a huge picture (see
// drawGifBomb, drawPngBomb), for both captcha kinds.
enum class PictureKind { Gif, Png, Garbage, Truncated, Oversized, GifBomb, PngBomb };
// The check-in plugins a forum may carry besides its login (each can be
// switched off: its pages then answer "插件不存在或已关闭").
enum class Plugin { DsuPaulsign = 0, KMisign = 1, DcSignin = 2 };
// Discuz's own daily task (a red packet): off (the task system closed), again
// 24 h after the last draw, or again once the forum's day has turned.
enum class DailyTaskMode { Off, Hours, Day };
struct PluginsState;

// Slow: a post is answered after the given delay (lifting the fault ends
// the wait). LostAnswer: a post, or k_misign's check-in (a GET), is handled,
// then its answer is replaced by a 502 (a proxy that loses the forum's answer).
// LostAnswerAndPages: that, and every other request answered 500 (the
// forum busy right after the post).
// EchoPosts: a post is not handled; its answer is a debugging page that
// echoes the request (its Cookie header and body), as a forum left in
// debug mode shows on a database error.
// EchoFields: the same, with each form field decoded (in the forum's
// charset) and HTML-escaped, as a page that prints what it was posted.
// What stands in front of the forum and answers for it (a front server, a
// protection service, a CDN). Gzip: every answer compressed with gzip,
// asked for or not. UnknownEncoding: every answer marked "Content-Encoding:
// compress", which no HTTP client decodes. Check200, Check403, Check503: a
// browser-check page instead of every answer (200 and 403: Cloudflare's
// "Just a moment...", 403 with its cf-mitigated header; 503: a jsl
// clearance script). RateLimit429: 429 with "Retry-After: N";
// RateLimit503: 503 with Retry-After as an HTTP date N seconds on.
enum class Front { None, Gzip, UnknownEncoding, Check200, Check403, Check503, RateLimit429, RateLimit503 };

enum class Fault { None, Error500, NotFound, Slow, CutShort, Huge, Garbage, LostAnswer, LostAnswerAndPages, EchoPosts,
                   EchoFields };

// How the forum answers one clock question (a HEAD request, or a GET of the
// forum's root, which is what arming reads): its Date shifted by `shiftMs`
// (a web server whose clock differs), a fixed Date text, no Date at all, or
// the answer held back `holdMs` of real time (a request that does not return).
struct ClockAnswer {
    int shiftMs = 0;
    std::string fixedDate;
    bool noDate = false;
    int holdMs = 0;
    int workMs = 0; // the forum works this long (on its work clock) before it stamps the Date
};

class ForumSim {
public:
    ForumSim();
    ~ForumSim();
    ForumSim(const ForumSim&) = delete;
    ForumSim& operator=(const ForumSim&) = delete;

    // Serves on 127.0.0.1:port (0 = any free port); returns the port.
    int start(int port = 0);
    // The same over https with the given certificate and key (PEM); returns
    // the port, or -1 when this build serves no https or the PEM is unusable.
    int startTls(const std::string& certificatePem, const std::string& keyPem, int port = 0);
    static bool servesTls();
    void stop();
    std::string base() const; // "http://127.0.0.1:PORT", or "https://..." when serving https

    // A plain http front on a port of its own that answers every request
    // (GET and POST alike) with `status` and the Location `targetBase` +
    // the request's path and query: a forum that moved to https answers so.
    // Returns the port.
    int startMovedFront(const std::string& targetBase, int status = 301, int port = 0);
    std::string frontBase() const; // "http://127.0.0.1:PORT" of the front
    // The requests the front answered, in order ("POST /member.php?...").
    std::vector<std::string> frontRequests() const;

    // Members. The demo member "qinghe" / "qinghe123" exists from the start.
    void addMember(const Member& member);
    Member member(const std::string& name) const;
    void setMember(const Member& member);

    // The server's clock: it starts at the given UTC instant and runs on.
    // Its sub-second phase against the machine's clock starts random; the
    // Date header of each answer is read from it when the answer is sent,
    // to the second.
    void setClock(std::chrono::system_clock::time_point instant);
    std::chrono::system_clock::time_point now() const;
    // Moves the clock within its second so that it reads `fraction` (0 to 1)
    // of a second past where the machine's clock (or the time source) does.
    void setClockPhase(double fraction);
    // The clock runs on `source` instead of the machine's clock (a test's
    // fake clock); setClock then sets the instant against it. Empty: the
    // machine's clock.
    using TimeSource = std::function<std::chrono::system_clock::duration()>;
    void setTimeSource(TimeSource source);
    // Every request reaches the handler `ms` late and every answer leaves
    // `ms` before it arrives: a network's one-way delay.
    void setOneWayDelay(int ms);
    // The static file's answers carry a Date this far off the forum's (another
    // server's clock); 0: the same clock.
    void setStaticDateShift(int ms);
    static constexpr const char* staticClockPath = "/static/image/common/logo.png";
    // The next clock questions are answered so, one each, in order.
    void queueClockAnswers(std::vector<ClockAnswer> answers);
    // Every answer's Date is read a random `minMs` to `maxMs` of real time
    // after the request arrives (a forum that works before it stamps).
    // `staticToo`: the static file's answers as well (a web server that works
    // a varying while before every answer).
    void setStampDelay(int minMs, int maxMs, bool staticToo = false);
    // How the forum's work time passes (a test's fake clock moving on);
    // empty: real time.
    void setWorkTime(std::function<void(std::chrono::milliseconds)> pass);
    // The forum's day number (its day starts at 16:00:00 GMT).
    long long forumDay() const;
    // For `seconds` of the forum's clock from now, every request meets a 200
    // page without the forum's forms (a proxy or firewall in front of it).
    void setFormlessPages(int seconds);
    // `front` answers from `startIn` seconds of the forum's clock on, for
    // `seconds`; a rate limit asks to wait `retryAfter` seconds.
    void setFront(Front front, int seconds, int startIn = 0, int retryAfter = 0);
    // Every answer's Date stays at the clock's present second (a web server
    // whose clock stands still); false: it runs again.
    void setDateStandingStill(bool on);
    // A check-in post is handled at once, then its answer leaves `ms` later
    // on the forum's work time (setWorkTime), stamped then.
    void setPostAnswerDelay(int ms);

    void setCharset(Charset charset);
    void setPictureKind(PictureKind kind);
    void setBanned(bool banned);
    void setFault(Fault fault, int slowMs = 0);
    // The picture address the captcha script names (empty: our own).
    void setPictureAddress(const std::string& address);
    // The captcha script address the login page names (empty: our own).
    void setCaptchaScriptAddress(const std::string& address);
    // Hostile pages, for what the tool takes from them. Every page's form
    // hash reads `value` (empty: the real one).
    void setFormhashOverride(const std::string& value);
    // The token an accepted captcha answer gets (empty: a real one).
    void setCaptchaToken(const std::string& token);
    // Answers every request for `path` (any method) with `status` and a
    // Location header naming `location`; an empty path ends it.
    void setRedirect(const std::string& path, int status, const std::string& location);
    // The check-in plugin's 4.8 markup (counts in spans, the sign form's own
    // hidden form hash without " />", no personal lines before the first
    // check-in, an extra reward for the first three members); off: the older
    // markup.
    void setPlugin48(bool on);
    // The forum's credit name in rewards ("青贝" at the start).
    void setCreditName(const std::string& name);
    // The check-in page's count of today's members inside `depth` unclosed
    // <font> tags.
    void setNestedMarkup(int depth);
    // Words a hostile forum (or one on the path of http://) adds to what it
    // says: after the member's name on the check-in page, and after the
    // login refusal. Empty: none.
    void setHostileWords(const std::string& words);
    // The sentence of the latest check-in, as the forum stored it (UTF-8;
    // a sentence sent in the wrong code page reads as garbage here).
    std::string lastSentence() const;
    // The answer the captcha picture of the latest challenge shows.
    std::string latestCaptchaAnswer() const;

    // The forum's own login checks. Picture: the login form names an id
    // hash; misc.php?mod=seccode&update=N&idhash=H (with a referer on this
    // host) draws a new 4-character code (case-insensitive, 600 s, only the
    // newest counts, kept in a session cookie); ...&action=check answers
    // succeed/invalid and kills the code at its sixth check; the login post
    // uses the code up, right or wrong ("抱歉，验证码填写错误").
    void setLoginCaptcha(LoginCaptcha kind);
    // The forum's login question (验证问答): 中国的首都是哪座城市？ 北京.
    // `utf8Text`: the question as the forum's script writes it.
    void setLoginQuestion(bool on, const std::string& utf8Text = "中国的首都是哪座城市？");
    // The code of the newest picture.
    std::string latestSeccode() const;
    // Live checks the forum answered for its pictures, in all.
    int seccodeChecks() const;
    // Hostile forms: the id hash the login form names (empty: the real one).
    void setSeccodeHashOverride(const std::string& idhash);
    // Every login lapses at once (as after its 30 days).
    void forgetLogins();

    // ---- The other check-in mechanisms (ForumSimPlugins.cpp and beside it) ----
    // All three plugins are on at the start; the daily task is off.
    void setPluginOn(Plugin plugin, bool on);
    // dsu_paulsign's moods: the forum's own list (KX2 美滋滋, KISS 么么哒,
    // 7fd 拼了, shuai 帅, lei 累成狗) instead of the nine install moods.
    void setCustomMoods(bool on);
    // What the plugins' mood pictures are (a GIF of the mood's name at the start).
    void setMoodPictureKind(PictureKind kind);
    void setDailyTask(DailyTaskMode mode);
    static constexpr int dailyTaskId = 1;
    // Discuz's URL filter (off at the start): a form hash that is not the
    // session's, or " < > ' ( ) in a GET's address (or a post's without a
    // form hash), answers HTTP 503 "您当前的访问请求当中含有非法字符，已经被系统拒绝".
    void setUrlFilter(bool on);
    // Every form hash a page hands out is stale by the time it comes back
    // (as for a member whose login another client renews between each page
    // and the post): the URL filter, when on, refuses them all.
    void setEveryFormhashStale(bool on);
    // The member is in the plugins' ban lists.
    void setBlacklisted(const std::string& name, bool on);
    // k_misign's and dc_signin's groups leave the member out.
    void setGroupRefused(const std::string& name, bool on);
    // Today unchecked again with every mechanism: the member's rows go (the
    // days start again), as the real forums' reset_sign does.
    void resetCheckins(const std::string& name);
    // The member's days in all with a plugin (0 when never), and the daily task's draws.
    int pluginDays(const std::string& name, Plugin plugin) const;
    int taskDraws(const std::string& name) const;

    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    // The connections the server has accepted since it started.
    int acceptedConnections() const { return acceptedConnections_; }
    // A connection's first request reaches the forum `ms` late on its work
    // time (setWorkTime): the set-up (TCP, TLS) of a connection across a
    // network. 0: none.
    void setNewConnectionCost(int ms);
    // Every `answers`-th answer closes its connection (a server that drops
    // kept connections now and then); 0: connections are kept.
    void setCloseEvery(int answers);

    static constexpr const char* demoName = "qinghe";
    static constexpr const char* demoPassword = "qinghe123";

private:
    struct Challenge {
        std::string answer;
        std::string token;
    };
    void routes();
    bool preRoute(const httplib::Request& req, httplib::Response& res);
    bool frontActive() const;
    bool frontAnswers(const httplib::Request& req, httplib::Response& res);
    void frontEncodes(const httplib::Request& req, httplib::Response& res);
    void record(const httplib::Request& req);
    // The guest session's key, or the member's login token; sets a guest
    // session cookie when the client has none.
    std::string sessionKey(const httplib::Request& req, httplib::Response& res);
    Member* loggedInMember(const httplib::Request& req);
    std::string httpDate(std::chrono::milliseconds shift = {}) const;
    void stampDate(const httplib::Request& req, httplib::Response& res);
    void rollDay();
    std::string formhashFor(const std::string& key) const;

    void page(httplib::Response& res, const std::string& utf8Html);
    void ajax(httplib::Response& res, const std::string& utf8Text);
    std::string decodeField(const std::string& value) const;
    std::map<std::string, std::string> formFields(const std::string& body) const;

    void loginPage(const httplib::Request& req, httplib::Response& res);
    void loginPost(const httplib::Request& req, httplib::Response& res);
    void logoutRequest(const httplib::Request& req, httplib::Response& res);
    void clearCookies(const httplib::Request& req, httplib::Response& res);
    void forumIndex(const httplib::Request& req, httplib::Response& res);
    void signPage(const httplib::Request& req, httplib::Response& res);
    void signPost(const httplib::Request& req, httplib::Response& res);
    void captchaScript(const httplib::Request& req, httplib::Response& res);
    void captchaPicture(const httplib::Request& req, httplib::Response& res);
    void servePicture(PictureKind kind, const std::string& text, httplib::Response& res);
    void captchaValidate(const httplib::Request& req, httplib::Response& res);
    void miscRequest(const httplib::Request& req, httplib::Response& res);
    std::string loginChecksHtml(const std::string& sid) const;
    // The forum's own check records, found through their session cookie.
    struct SecCheck {
        std::string code;
        int checks = 0;
        std::chrono::system_clock::time_point issued;
    };
    std::string issueSecCheck(const std::string& cookieName, const std::string& code, httplib::Response& res);
    SecCheck* secCheckFor(const httplib::Request& req, const std::string& cookieName);
    void dropSecCheck(const httplib::Request& req, const std::string& cookieName);
    // "" when the forum's own checks pass, else its refusal.
    std::string loginChecksRefusal(const httplib::Request& req, std::map<std::string, std::string>& fields);
    void memberPage(const httplib::Request& req, httplib::Response& res);
    // The other mechanisms.
    void pluginGet(const httplib::Request& req, httplib::Response& res);
    void pluginPost(const httplib::Request& req, httplib::Response& res);
    void homeRequest(const httplib::Request& req, httplib::Response& res);
    bool urlFilterRefuses(const httplib::Request& req, httplib::Response& res);
    // A request whose answer LostAnswer loses: a post, or k_misign's check-in.
    static bool answerMayBeLost(const httplib::Request& req);
    std::string sessionFormhash(const httplib::Request& req) const;
    void pluginAbsent(const httplib::Request& req, httplib::Response& res);
    void ajaxAnswer(httplib::Response& res, const std::string& utf8Text);
    std::string paulsignMoodsHtml() const;
    bool paulsignMoodOffered(const std::string& key) const;
    bool blacklisted(const Member& m) const;
    std::string forumStamp() const; // the forum's time, Y-m-d H:i
    void kmisignPage(const httplib::Request& req, httplib::Response& res);
    void kmisignCheckin(const httplib::Request& req, httplib::Response& res);
    void dcsigninPage(const httplib::Request& req, httplib::Response& res);
    void dcsigninForm(const httplib::Request& req, httplib::Response& res);
    void dcsigninPost(const httplib::Request& req, httplib::Response& res);
    void taskRequest(const httplib::Request& req, httplib::Response& res);

    mutable std::mutex mutex_;
    int listen(int port);
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    std::unique_ptr<httplib::Server> movedFront_;
    std::thread movedFrontThread_;
    int movedFrontPort_ = 0;
    std::vector<std::string> movedFrontRequests_;
    std::map<std::string, Member> members_;
    std::map<std::string, int> authTokens_;       // auth cookie -> uid
    std::map<std::string, Challenge> challenges_; // sid -> challenge
    std::string latestAnswer_;
    LoginCaptcha loginCaptcha_ = LoginCaptcha::Service;
    bool loginQuestion_ = false;
    std::string loginQuestionText_ = "中国的首都是哪座城市？";
    std::map<std::string, SecCheck> secChecks_; // record id -> check
    std::string latestSeccode_;
    int seccodeChecks_ = 0;
    std::string seccodeHashOverride_;
    std::vector<RecordedRequest> requests_;
    std::atomic<std::chrono::system_clock::duration> clockOffset_{};
    std::atomic<std::shared_ptr<const TimeSource>> timeSource_;
    std::atomic<int> oneWayDelayMs_{0};
    std::atomic<int> acceptedConnections_{0};
    int newConnectionCostMs_ = 0;
    std::set<int> clientPortsSeen_;
    int closeEvery_ = 0;
    int answersSinceClose_ = 0;
    std::deque<ClockAnswer> clockAnswers_;
    std::chrono::system_clock::time_point formlessUntil_{};
    Front front_ = Front::None;
    std::chrono::system_clock::time_point frontFrom_{};
    std::chrono::system_clock::time_point frontUntil_{};
    int frontRetryAfter_ = 0;
    std::string standingDate_;
    int postAnswerDelayMs_ = 0;
    int staticShiftMs_ = 0;
    bool stampStaticToo_ = false;
    int stampDelayMinMs_ = 0;
    int stampDelayMaxMs_ = 0;
    std::mt19937 stampRandom_{11};
    std::function<void(std::chrono::milliseconds)> workTime_;
    std::chrono::system_clock::duration sourceNow() const;
    Charset charset_ = Charset::Gbk;
    PictureKind pictureKind_ = PictureKind::Gif;
    PictureKind moodPictureKind_ = PictureKind::Gif;
    Fault fault_ = Fault::None;
    int slowMs_ = 0;
    bool banned_ = false;
    std::string pictureAddress_;
    std::string captchaScriptAddress_;
    std::string formhashOverride_;
    std::string captchaToken_;
    std::string redirectPath_;
    int redirectStatus_ = 0;
    std::string redirectLocation_;
    int nestedDepth_ = 0;
    bool plugin48_ = false;
    std::string creditName_ = "青贝";
    std::string hostileWords_;
    std::string lastSentence_;
    int todayCount_ = 0;
    int yesterdayCount_ = 0;
    int recordCount_ = 0;
    long long countedDay_ = -1;
    std::uint64_t counter_ = 0;
    std::string secret_;
    std::unique_ptr<PluginsState> plugins_;
};

// Pictures of the captcha: the answer drawn in red on white.
std::string drawCaptchaGif(const std::string& text);
std::string drawCaptchaPng(const std::string& text);
std::string drawSeccodePng(const std::string& text); // the forum's own picture
std::string drawPng(const std::string& text, int width, int height, int margin);
// A GIF under the picture cap (about 250 KiB) whose 150 x 60 screen holds
// one 46,340 x 46,340 frame, its data the longest runs LZW allows: a
// decoder that believes the frame's size allocates 2 GiB and fills ~700 M pixels.
std::string drawGifBomb();
// A PNG whose header says 46,340 x 46,340 (its data a few megabytes of zero rows).
std::string drawPngBomb();

// GBK <-> UTF-8 for the forum's pages and forms.
std::string utf8ToGbk(const std::string& utf8);
std::string gbkToUtf8(const std::string& gbk, bool* ok = nullptr);

} // namespace forumsim
