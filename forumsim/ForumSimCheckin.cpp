// The simulated forum's check-in plugin, its index, logout and member pages.
#include "forumsim/ForumSim.h"
#include "forumsim/SimText.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <sstream>

namespace forumsim {
using namespace detail;

namespace {
// "YYYY-MM-DD HH:MM" of an instant in the zone `offsetMinutes` east of GMT.
std::string shownTime(std::time_t utc, int offsetMinutes)
{
    const std::time_t t = utc + offsetMinutes * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    return text;
}

// A time kept on the forum's UTC+8 calendar, as the member's zone shows it
// (unchanged when it is not a "YYYY-MM-DD HH:MM").
std::string inMemberZone(const std::string& forumTime, int offsetMinutes)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    if (offsetMinutes == 8 * 60 || std::sscanf(forumTime.c_str(), "%d-%d-%d %d:%d", &y, &mo, &d, &h, &mi) != 5)
        return forumTime;
    // Days since 1970-01-01 of a proleptic Gregorian date (no timegm on Windows).
    const int yy = y - (mo <= 2), era = (yy >= 0 ? yy : yy - 399) / 400, yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1, doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::time_t days = std::time_t(era) * 146097 + doe - 719468;
    return shownTime(days * 86400 + h * 3600 + mi * 60 - 8 * 3600, offsetMinutes);
}

// The page footer's zone and time: "GMT+9, 2026-12-17 10:46" ("GMT" alone for GMT).
std::string footer(std::time_t utc, int offsetMinutes)
{
    std::string zone = "GMT";
    if (offsetMinutes != 0) {
        const int whole = offsetMinutes / 60, part = std::abs(offsetMinutes % 60);
        zone += (offsetMinutes > 0 ? "+" : "-") + std::to_string(std::abs(whole));
        if (part)
            zone += "." + std::to_string(part * 10 / 60);
    }
    return "<div id=\"ft\"><p class=\"xs0\">\n" + zone + ", " + shownTime(utc, offsetMinutes)
           + "\n<span id=\"debuginfo\"></span>\n</p></div>\n";
}
} // namespace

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
    Member shown = *m;
    shown.name += hostileWords_; // what a hostile forum shows as the nickname
    std::string body = htmlHead("每日签到", charset_) + memberHeader(shown, hash);
    body += "<form id=\"scbar_form\" method=\"post\" autocomplete=\"off\" action=\"search.php?searchsubmit=yes\">\n"
            "<input type=\"hidden\" name=\"mod\" value=\"forum\" />\n"
            "<input type=\"hidden\" name=\"formhash\" value=\"" + hash + "\" />\n</form>\n";
    body += done ? "<div class=\"bm\"><h1>您今天已经签到过了或者签到时间还未开始</h1></div>\n"
                 : "<div class=\"bm\"><h1>今天签到了吗？请选择您此刻的心情图片并写下今天最想说的话！</h1></div>\n";
    if (!done)
        body += paulsignMoodsHtml();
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
    body += "<div class=\"bm_c\">\n<p><font color=\"#FF0000\"><b>" + m->name + hostileWords_ + "</b></font> , 您累计已签到: <b>"
            + std::to_string(m->totalDays) + "</b> 天</p>\n"
            "<p>您本月已累计签到:<b>" + std::to_string(m->monthDays) + "</b> 天</p>\n"
            "<p>您上次签到时间:<font color=\"#ff00cc\">" + inMemberZone(m->lastCheckin, m->timeOffsetMinutes) + "</font></p>\n"
            "<p>您目前获得的总奖励为:" + credit + " <font color=\"#ff00cc\"><b>" + std::to_string(m->totalReward)
            + "</b></font>  , 上次获得的奖励为:" + credit + " <font color=\"#ff00cc\"><b>" + std::to_string(m->lastReward)
            + "</b></font>" + (plugin48_ ? " ." : "") + "</p>\n"
            "<p>您目前的等级: <font color=green><b>" + level + "</b></font> , Tips: 您只需再签到 <font color=#FF0000><b>"
            + std::to_string(left) + "</b></font> 天就可以提升到下一个等级: <font color=#FF0000><b>" + next + "</b></font></p>\n"
            "</div>\n" + (m->footerNamesZone ? footer(std::chrono::system_clock::to_time_t(now()), m->timeOffsetMinutes) : "")
            + "</body>\n</html>\n";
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
    if (blacklisted(*m)) {
        ajax(res, "<div class=\"c\">对不起，您已被列入黑名单中.<br>请通知管理员解封后再签到,谢谢合作!</div>");
        return;
    }
    if (!paulsignMoodOffered(f["qdxq"])) {
        ajax(res, "<div class=\"c\">你选择的心情不正确，请重新选择签到心情！</div>");
        return;
    }
    if (m->lastCheckinDay == forumDay()) {
        ajax(res, "<div class=\"c\">您今日已经签到，请明天再来！</div>");
        return;
    }
    if (f["qdmode"] == "1") {
        // The plugin counts bytes of the forum's charset, 6 to 100, after
        // escaping & " < > as HTML; a sentence of only A-Z a-z 0-9 . , is refused.
        std::string say;
        for (const char c : f["todaysay"])
            say += c == '&' ? "&amp;" : c == '"' ? "&quot;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        const size_t bytes = charset_ == Charset::Utf8 ? say.size() : utf8ToGbk(say).size();
        if (bytes < 6 || bytes > 100) {
            ajax(res, "<div class=\"c\">为了防止灌水，您所填写的文字内容不能少于3个或多于50个中文字数，请修改后再次提交！</div>");
            return;
        }
        if (say.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,") == std::string::npos) {
            ajax(res, "<div class=\"c\">对不起，您所发布的今日最想说内容为纯数字,纯符号或者纯字母，请发布有意义的内容后再次进行签到，谢谢合作!</div>");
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
    lastSentence_ = f["qdmode"] == "1" ? f["todaysay"] : std::string();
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
