// The simulated forum's dc_signin plugin (v1.0.5): its page, its form and
// the form's post.
#include "forumsim/ForumSim.h"
#include "forumsim/ForumSimPlugins.h"
#include "forumsim/SimText.h"

#include <httplib.h>

#include <algorithm>

namespace forumsim {
using namespace detail;

namespace {
struct DcMood {
    const char* name;
    const char* words;
};
const DcMood dcMoods[] = {
    {"开心", "记上一笔，hold住我的快乐！"}, {"难过", "格式化自己，只为删除那些不愉快！"},
    {"无聊", "为了维护宇宙和平，打起精神来！~~"}, {"郁闷", "没有开心，哪来的幸福？要开心哦"},
    {"擦汗", "人生太多无奈，今天的事让我真是傻眼呀！"}, {"大哭", "人生太多事，今天就在这里大哭一次，希望在明天！"},
    {"慵懒", "还是继续慵懒下去吧~~"}, {"萌哒", "每天萌萌哒~~"},
    {"可爱", "不必转头就可以看的笑脸。或是一只可爱的小不点~~"}, {"闭嘴", "今日不说话啊不说话~"},
};
const char* const guestWords = "抱歉，您尚未登录，无法进行此操作";
const char* const badRequestWords = "抱歉，您的请求来路不正确或表单验证串不符，无法提交";

std::string errorAnswer(const std::string& words)
{
    return words + "<script type=\"text/javascript\" reload=\"1\">if(typeof errorhandle_signin=='function') "
                   "{errorhandle_signin('" + words + "', {});}</script>";
}
} // namespace

void ForumSim::dcsigninPage(const httplib::Request& req, httplib::Response& res)
{
    PluginsState& p = *plugins_;
    const Member* m = loggedInMember(req);
    if (!m) {
        page(res, htmlHead("提示信息", charset_) + messagePage(guestWords));
        return;
    }
    if (p.dcsigninDay != forumDay()) {
        p.dcsigninYesterday = p.dcsigninDay == forumDay() - 1 ? p.dcsigninToday : 0;
        p.dcsigninDay = forumDay();
        p.dcsigninToday = 0;
    }
    const std::string hash = sessionFormhash(req);
    const auto found = p.dcsignin.find(m->uid);
    const bool never = found == p.dcsignin.end();
    const PluginsState::DcSigninRecord row = never ? PluginsState::DcSigninRecord{} : found->second;
    const bool done = !never && row.lastDay == forumDay();
    std::string body = htmlHead("每日签到", charset_) + memberHeader(*m, hash);
    body += "<form id=\"scbar_form\" method=\"post\" action=\"search.php?searchsubmit=yes\">\n"
            "<input type=\"hidden\" name=\"formhash\" value=\"" + hash + "\" />\n</form>\n";
    body += "<div id=\"dcsignin\" class=\"wp cl\">\n<div class=\"mn\">\n<div class=\"mtm pbm bbs\">\n<div class=\"mytips\">\n";
    if (never)
        body += "<h1 class=\"mt\">您从未签到过，赶快签到吧!</h1>";
    else if (!done)
        body += "<h1 class=\"mt\">您今天还未签到~~</h1>";
    if (!never)
        body += "<p>尊敬的<b>" + m->name + "</b> ，您累计已签到:  <b>" + std::to_string(row.days) + "</b> 天 ，连续签到:  <b>"
                + std::to_string(row.lasted) + "</b> 天</p>\n<p>您上次签到时间: <b>" + row.lastTime
                + "</b></p>\n<p>您目前获得的总奖励为: 金钱 <b>" + std::to_string(row.rewards)
                + "</b> ，上次获得的奖励为: 金钱 <b>" + std::to_string(row.lastReward)
                + "</b> .</p>\n<p>您目前的等级:  <b>初来乍到</b> ，您只需再签到 <b>2</b> 天就可以提升到下一个等级:  "
                  "<b>常住居民I</b> .</p>\n";
    body += "</div>\n</div>\n</div>\n<div class=\"sd\">\n<div class=\"user-info\"><p>累计已签到：" + std::to_string(row.days)
            + "天</p><p class=\"m\">本月已签到：" + std::to_string(row.monthDays) + "天</p><p class=\"m\">已获得金钱："
            + std::to_string(row.rewards) + "个</p></div>\n<div class=\"sign_div\">\n<div title=\"您已经连续签到"
            + std::to_string(row.lasted) + "天\" class=\"sign-num\">" + std::to_string(row.lasted) + "</div>\n";
    body += done ? "<a href=\"javascript:;\">已签到</a></div>\n"
                 : "<a href=\"plugin.php?id=dc_signin:sign\" onclick=\"showWindow('sign', this.href)\">签到</a></div>\n";
    body += "<ul class=\"xl\">\n<li><span class=\"y xi2 xg1\">" + std::to_string(p.dcsigninToday)
            + " 人</span>今日已签到</li>\n<li><span class=\"y xi2 xg1\">" + std::to_string(p.dcsigninYesterday)
            + " 人</span>昨日共签到</li>\n<li><span class=\"y xi2 xg1\">" + std::to_string(p.dcsigninHighest)
            + " 人</span>历史最高数</li>\n</ul>\n</div>\n</div>\n"
              "<script src=\"" + base() + "/plugin.php?id=dc_signin:check&formhash=" + hash
            + "\" type=\"text/javascript\"></script>\n</body>\n</html>\n";
    page(res, body);
}

void ForumSim::dcsigninForm(const httplib::Request& req, httplib::Response& res)
{
    const Member* m = loggedInMember(req);
    if (!m) {
        ajaxAnswer(res, "<div class=\"alert_info\"><script type=\"text/javascript\" reload=\"1\">if(typeof succeedhandle_sign"
                        "=='function') {succeedhandle_sign('member.php?mod=logging&action=login', '" + std::string(guestWords)
                            + "', {});}</script></div>");
        return;
    }
    const auto found = plugins_->dcsignin.find(m->uid);
    if (found != plugins_->dcsignin.end() && found->second.lastDay == forumDay()) {
        ajaxAnswer(res, "<div class=\"alert_error\">" + errorAnswer("您今日已经签过到~~") + "</div>");
        return;
    }
    std::string form = "<form method=\"post\" id=\"signform\" action=\"plugin.php?id=dc_signin:sign\" "
                       "onsubmit=\"ajaxpost(this.id, 'floatlayout_signin','','onerror');return false;\">\n"
                       "<input type=\"hidden\" name=\"formhash\" value=\"" + sessionFormhash(req) + "\" />\n"
                       "<input type=\"hidden\" name=\"signsubmit\" value=\"yes\" />\n"
                       "<input type=\"hidden\" name=\"handlekey\" value=\"signin\" />\n"
                       "<input type=\"hidden\" name=\"emotid\" id=\"emotid\" />\n"
                       "<input type=\"hidden\" name=\"referer\" value=\"" + base() + "/./\" />\n"
                       "<ul class=\"dcsignin_list\">";
    for (int i = 0; i < 10; ++i) {
        const std::string id = std::to_string(i + 1);
        form += "<li onmouseover=\"this.className='current'\" onmouseout=\"this.className=$('emotid').value==" + id
                + "?this.className:''\" onclick=\"check(this, " + id + ")\"><div class=\"dcsignin2\"><img width=\"32\" "
                "height=\"32\" id=\"emot_" + id + "\" src=\"source/plugin/dc_signin/images/emot/" + id + ".jpg\" title=\""
                + dcMoods[i].words + "\" alt=\"" + dcMoods[i].name + "\">" + dcMoods[i].name + "</div></li>\n";
    }
    form += "</ul>\n<textarea name=\"content\" id=\"content\"></textarea>\n</form>";
    ajaxAnswer(res, form);
}

void ForumSim::dcsigninPost(const httplib::Request& req, httplib::Response& res)
{
    PluginsState& p = *plugins_;
    auto f = formFields(req.body);
    // Discuz's own check of a post: the form hash, and a Referer on this host.
    const std::string referer = req.get_header_value("Referer");
    const std::string host = base() + "/";
    if (f["formhash"] != sessionFormhash(req) || referer.compare(0, host.size(), host) != 0) {
        ajaxAnswer(res, errorAnswer(badRequestWords));
        return;
    }
    Member* m = loggedInMember(req);
    if (!m) {
        ajaxAnswer(res, errorAnswer(guestWords));
        return;
    }
    if (f["signsubmit"] != "yes") { // not the form's submit: the plugin shows its form
        dcsigninForm(req, res);
        return;
    }
    if (!m->mayCheckIn || p.refusedGroup.count(m->uid)) {
        ajaxAnswer(res, errorAnswer("您所在的用户组不允许签到"));
        return;
    }
    if (p.dcsigninDay != forumDay()) {
        p.dcsigninYesterday = p.dcsigninDay == forumDay() - 1 ? p.dcsigninToday : 0;
        p.dcsigninDay = forumDay();
        p.dcsigninToday = 0;
    }
    PluginsState::DcSigninRecord& row = p.dcsignin[m->uid];
    if (row.lastDay == forumDay()) {
        ajaxAnswer(res, errorAnswer("您今日已经签过到~~"));
        return;
    }
    const std::string emot = f["emotid"];
    const int mood = emot.size() <= 2 && !emot.empty() && std::all_of(emot.begin(), emot.end(), [](unsigned char c) { return c >= 0x30 && c <= 0x39; }) ? std::stoi(emot) : 0;
    if (mood < 1 || mood > 10) {
        ajaxAnswer(res, errorAnswer("请选择今日心情~"));
        return;
    }
    const int reward = 10 + static_cast<int>(fnv1a(secret_ + std::to_string(++counter_)) % 41);
    row.lasted += 1; // reset only by the plugin's daily task, which the simulator leaves out
    row.lastDay = forumDay();
    ++row.days;
    ++row.monthDays;
    row.rewards += reward;
    row.lastReward = reward;
    row.lastTime = forumStamp();
    row.lastContent = f["content"];
    row.lastMood = mood;
    ++p.dcsigninToday;
    p.dcsigninHighest = std::max(p.dcsigninHighest, p.dcsigninToday);
    ajaxAnswer(res, "<script type=\"text/javascript\" reload=\"1\">if(typeof succeedhandle_signin=='function') "
                    "{succeedhandle_signin('" + f["referer"] + "', '签到成功~', {});}</script>");
}

} // namespace forumsim
