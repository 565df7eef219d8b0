// The simulated forum's k_misign plugin (4.3.0): its page and its check-in.
#include "forumsim/ForumSim.h"
#include "forumsim/ForumSimPlugins.h"
#include "forumsim/SimText.h"

#include <httplib.h>

#include <algorithm>

namespace forumsim {
using namespace detail;

namespace {
const char* const byteOrderMark = "\xEF\xBB\xBF"; // at the top of the UTF-8 edition's module file

std::string number(int n, bool known) { return known ? std::to_string(n) : std::string(); }

// Levels by days in all: 1 3 7 15 30 60 120 240 365 750 1500.
int levelOf(int days)
{
    static const int steps[] = {1, 3, 7, 15, 30, 60, 120, 240, 365, 750, 1500};
    int level = 0;
    for (int step : steps)
        if (days >= step)
            ++level;
    return std::max(level, 1);
}
} // namespace

bool ForumSim::answerMayBeLost(const httplib::Request& req)
{
    return req.method == "POST"
           || (req.path == "/plugin.php" && req.get_param_value("id") == "k_misign:sign"
               && req.get_param_value("operation") == "qiandao");
}

void ForumSim::kmisignPage(const httplib::Request& req, httplib::Response& res)
{
    PluginsState& p = *plugins_;
    if (p.kmisignDay != forumDay()) {
        p.kmisignDay = forumDay();
        p.kmisignToday = 0;
        p.kmisignStar.clear();
    }
    const Member* m = loggedInMember(req);
    const std::string hash = sessionFormhash(req);
    std::string body = htmlHead("签到", charset_);
    body += m ? memberHeader(*m, hash) : "<div id=\"um\"><a href=\"member.php?mod=logging&amp;action=login\">登录</a></div>\n";
    body += "<form id=\"scbar_form\" method=\"post\" action=\"search.php?searchsubmit=yes\">\n"
            "<input type=\"hidden\" name=\"formhash\" value=\"" + hash + "\" />\n</form>\n";
    body += "<div id=\"pt\" class=\"bm cl\">\n<div class=\"y\">\n    <span class=\"xg1\">今日签到之星："
            + (p.kmisignStar.empty() ? std::string("暂无内容") : p.kmisignStar)
            + "</span>\n        <span class=\"pipe\">|</span>\n        <span class=\"xg1\">历史最高人数："
            + std::to_string(p.kmisignHighest) + "人</span>\n    </div>\n</div>\n";
    const auto found = m ? p.kmisign.find(m->uid) : p.kmisign.end();
    const bool hasRow = found != p.kmisign.end();
    const PluginsState::KMisignRecord row = hasRow ? found->second : PluginsState::KMisignRecord{};
    const bool done = hasRow && row.lastDay == forumDay();
    body += "<div class=\"wp cl\">\n    <div class=\"lineB cl\">\n        <div class=\"qdleft\">\n        \t            ";
    if (!m)
        body += "<a id=\"JD_sign\"  href=\"member.php?mod=logging&amp;action=login\" onclick=\"showWindow('login', "
                "this.href);return false;\" class=\"btn J_chkitot\"></a>\n";
    else if (done)
        body += "<span class=\"btn btnvisted\"></span>\n";
    else
        body += "<a id=\"JD_sign\" href=\"plugin.php?id=k_misign:sign&operation=qiandao&formhash=" + hash
                + "&format=empty\" onclick=\"ajaxget(this.href, this.id, '', '', '', 'window.location.reload();');"
                  "return false;\" class=\"btn J_chkitot\"></a>\n";
    body += "                        <div class=\"paiming cl\">\n                <input type=\"hidden\" class=\"hidnum\" "
            "id=\"qiandaobtnnum\" value=\"" + number(row.rank, done) + "\">\n                <div class=\"font\">\n"
            "                    " + (done ? "您的签到排名：" + std::to_string(row.rank) : std::string("您今天还没有签到"))
            + "                </div>\n            </div>\n        </div>\n";
    auto count = [&](const char* title, const char* id, int value, const char* unit) {
        return std::string("                    <li>\n                        <h4>") + title
               + "</h4>\n                        <p>\n                            <input type=\"hidden\" class=\"hidnum\" id=\""
               + id + "\" value=\"" + number(value, hasRow) + "\">\n                            <b>" + unit
               + "</b>\n                        </p>\n                    </li>\n";
    };
    body += "        <div class=\"qdright\">\n                <ul class=\"countqian cl\">\n" + count("连续签到", "lxdays", row.lasted, "天")
            + count("签到等级", "lxlevel", levelOf(row.days), "") + count("积分奖励", "lxreward", row.reward, "")
            + count("总天数", "lxtdays", row.days, "天") + "                </ul>\n                <div class=\"weather_p\">\n"
            "                    <div class=\"con\">\n                        " + std::to_string(p.kmisignToday)
            + "<span>人</span>\n                    </div>\n                </div>\n        </div>\n    </div>\n</div>\n"
              "</body>\n</html>\n";
    page(res, body);
}

void ForumSim::kmisignCheckin(const httplib::Request& req, httplib::Response& res)
{
    PluginsState& p = *plugins_;
    const bool utf8 = charset_ == Charset::Utf8;
    // The plugin's own form-hash check (the URL filter, when on, answered first).
    if (req.get_param_value("formhash") != sessionFormhash(req)) {
        page(res, htmlHead("提示信息", charset_) + messagePage("未定义操作"));
        if (utf8)
            res.body = byteOrderMark + res.body;
        return;
    }
    if (p.kmisignDay != forumDay()) {
        p.kmisignDay = forumDay();
        p.kmisignToday = 0;
        p.kmisignStar.clear();
    }
    Member* m = loggedInMember(req);
    if (!m || !m->mayCheckIn || p.refusedGroup.count(m->uid)) {
        ajaxAnswer(res, "您所在用户组不允许使用");
        return;
    }
    if (blacklisted(*m)) {
        ajaxAnswer(res, "您已经被列入黑名单");
        return;
    }
    PluginsState::KMisignRecord& row = p.kmisign[m->uid];
    if (row.lastDay == forumDay()) {
        ajaxAnswer(res, "今日已签");
        return;
    }
    row.lasted = row.lastDay == forumDay() - 1 ? row.lasted + 1 : 1;
    row.lastDay = forumDay();
    ++row.days;
    ++row.monthDays;
    row.rank = ++p.kmisignToday;
    row.reward = 2 + static_cast<int>(fnv1a(secret_ + std::to_string(++counter_)) % 2) + (row.rank <= 10 ? 11 - row.rank : 0);
    if (row.rank == 1)
        p.kmisignStar = m->name;
    p.kmisignHighest = std::max(p.kmisignHighest, p.kmisignToday);
    const std::string format = req.get_param_value("format");
    if (format == "text") {
        ajaxAnswer(res, "已签到");
    } else if (format == "empty") {
        ajaxAnswer(res, "");
    } else if (format == "button") {
        ajaxAnswer(res, "<div class=\"qdleft\"><span class=\"btn btnvisted\"></span></div><h3>签到成功</h3>\n<p>获得随机奖励 "
                            + std::to_string(row.reward) + "金钱。</p>\n<p>已累计签到 " + std::to_string(row.days)
                            + " 天。</p>");
    } else if (format == "global_usernav_extra") {
        ajaxAnswer(res, "<a href=\"plugin.php?id=k_misign:sign\" id=\"k_misign_topb\"><img id=\"fx_checkin_b\" "
                        "src=\"source/plugin/k_misign/static/mini2.gif\" alt=\"今日已签\"></a>");
    } else {
        // No format: nothing but what stands before the plugin's code.
        res.set_header("Date", httpDate());
        res.set_content(utf8 ? std::string(byteOrderMark) : std::string(), utf8 ? "text/html; charset=utf-8" : "text/html; charset=gbk");
    }
}

} // namespace forumsim
