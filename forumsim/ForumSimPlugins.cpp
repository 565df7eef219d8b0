// The simulated forum's plugin dispatch, a plugin switched off, Discuz's URL
// filter, dsu_paulsign's own moods, and the switches of the other mechanisms.
#include "forumsim/ForumSim.h"
#include "forumsim/ForumSimPlugins.h"
#include "forumsim/SimText.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace forumsim {
using namespace detail;

namespace {

struct SimMood {
    const char* key;
    const char* caption;
};
const SimMood installMoods[] = {{"kx", "开心"}, {"ng", "难过"}, {"ym", "郁闷"}, {"wl", "无聊"}, {"nu", "怒"},
                                {"ch", "擦汗"}, {"fd", "奋斗"}, {"yl", "慵懒"}, {"shuai", "衰"}};
// As some forums have them (keys are case-sensitive).
const SimMood customMoods[] = {{"KX2", "美滋滋"}, {"KISS", "么么哒"}, {"7fd", "拼了"}, {"shuai", "帅"}, {"lei", "累成狗"}};

// "k_misign:sign" -> "k_misign"
std::string pluginOf(const std::string& id) { return id.substr(0, id.find(':')); }

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

} // namespace

void ForumSim::setPluginOn(Plugin plugin, bool on)
{
    std::lock_guard lock(mutex_);
    plugins_->on[static_cast<int>(plugin)] = on;
}

void ForumSim::setCustomMoods(bool on)
{
    std::lock_guard lock(mutex_);
    plugins_->customMoods = on;
}

void ForumSim::setDailyTask(DailyTaskMode mode)
{
    std::lock_guard lock(mutex_);
    plugins_->task = mode;
}

void ForumSim::setUrlFilter(bool on)
{
    std::lock_guard lock(mutex_);
    plugins_->urlFilter = on;
}

void ForumSim::setMoodPictureKind(PictureKind kind)
{
    std::lock_guard lock(mutex_);
    moodPictureKind_ = kind;
}

void ForumSim::setEveryFormhashStale(bool on)
{
    std::lock_guard lock(mutex_);
    plugins_->everyFormhashStale = on;
}

void ForumSim::setBlacklisted(const std::string& name, bool on)
{
    std::lock_guard lock(mutex_);
    const int uid = members_[name].uid;
    if (on)
        plugins_->blacklisted.insert(uid);
    else
        plugins_->blacklisted.erase(uid);
}

void ForumSim::setGroupRefused(const std::string& name, bool on)
{
    std::lock_guard lock(mutex_);
    const int uid = members_[name].uid;
    if (on)
        plugins_->refusedGroup.insert(uid);
    else
        plugins_->refusedGroup.erase(uid);
}

void ForumSim::resetCheckins(const std::string& name)
{
    std::lock_guard lock(mutex_);
    Member& m = members_[name];
    m.lastCheckinDay = -1;
    plugins_->kmisign.erase(m.uid);
    plugins_->dcsignin.erase(m.uid);
    plugins_->tasks.erase(m.uid);
}

int ForumSim::pluginDays(const std::string& name, Plugin plugin) const
{
    std::lock_guard lock(mutex_);
    const auto m = members_.find(name);
    if (m == members_.end())
        return 0;
    const int uid = m->second.uid;
    switch (plugin) {
    case Plugin::DsuPaulsign: return m->second.totalDays;
    case Plugin::KMisign: return plugins_->kmisign.count(uid) ? plugins_->kmisign.at(uid).days : 0;
    case Plugin::DcSignin: return plugins_->dcsignin.count(uid) ? plugins_->dcsignin.at(uid).days : 0;
    }
    return 0;
}

int ForumSim::taskDraws(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto m = members_.find(name);
    return m == members_.end() || !plugins_->tasks.count(m->second.uid) ? 0 : plugins_->tasks.at(m->second.uid).draws;
}

bool ForumSim::blacklisted(const Member& m) const { return plugins_->blacklisted.count(m.uid) > 0; }

std::string ForumSim::sessionFormhash(const httplib::Request& req) const
{
    const std::string auth = cookie(req, "qh_auth");
    return formhashFor(!auth.empty() && authTokens_.count(auth) ? auth : cookie(req, "qh_sid"));
}

std::string ForumSim::forumStamp() const
{
    const std::time_t t = std::chrono::system_clock::to_time_t(now()) + 8 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", &tm);
    return stamp;
}

// Discuz's answer to an AJAX request: the XML prolog, a line break, the text
// in CDATA, in the forum's charset.
void ForumSim::ajaxAnswer(httplib::Response& res, const std::string& utf8Text)
{
    res.set_header("Date", httpDate());
    const bool utf8 = charset_ == Charset::Utf8;
    const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + (utf8 ? "utf-8" : "gbk")
                            + "\"?>\r\n<root><![CDATA[" + utf8Text + "]]></root>";
    res.set_content(utf8 ? xml : utf8ToGbk(xml), utf8 ? "text/xml; charset=utf-8" : "text/xml; charset=gbk");
}

// Before any page: a form hash that is not the session's; " > < ' ( ) in a
// GET's address, or in a post's address and body when it sends no form hash
// (both decoded twice, upper-cased).
bool ForumSim::urlFilterRefuses(const httplib::Request& req, httplib::Response& res)
{
    if (!plugins_->urlFilter)
        return false;
    const auto fields = formFields(req.body);
    std::string formhash = req.get_param_value("formhash");
    const bool hashInBody = req.method == "POST" && fields.count("formhash");
    if (hashInBody)
        formhash = fields.at("formhash");
    bool refused = (req.has_param("formhash") || hashInBody)
                   && (plugins_->everyFormhashStale || formhash != sessionFormhash(req));
    if (!refused && (req.method == "GET" || formhash.empty())) {
        const std::string seen = upper(percentDecode(percentDecode(req.target + (req.method == "GET" ? "" : req.body))));
        refused = seen.find_first_of("\"<>'()") != std::string::npos
                  || seen.find("CONTENT-TRANSFER-ENCODING") != std::string::npos;
    }
    if (!refused)
        return false;
    page(res, "<!DOCTYPE html>\n<html>\n<head>\n<title>127.0.0.1 - System Error</title>\n"
              + std::string(charset_ == Charset::Utf8 ? "<meta charset=\"utf-8\" />\n" : "<meta charset=\"gbk\" />\n")
              + "</head>\n<body>\n<div id=\"container\">\n<h1>Discuz! System Error</h1><div class=\"info\">"
                "<li>您当前的访问请求当中含有非法字符，已经被系统拒绝</li></div>\n</div>\n</body>\n</html>");
    res.status = 503;
    res.set_header("Retry-After", "3600");
    return true;
}

// As on a forum without the plugin.
void ForumSim::pluginAbsent(const httplib::Request& req, httplib::Response& res)
{
    if (req.has_param("inajax")) {
        const std::string handle = req.get_param_value("handlekey");
        ajaxAnswer(res, "<div class=\"alert_error\">插件不存在或已关闭<script type=\"text/javascript\" reload=\"1\">"
                        "if(typeof errorhandle_" + handle + "=='function') {errorhandle_" + handle
                            + "('插件不存在或已关闭', {});}</script></div>");
        return;
    }
    page(res, htmlHead("提示信息", charset_)
                  + "<div id=\"messagetext\" class=\"alert_error\">\n<p>插件不存在或已关闭</p>\n</div>\n</body>\n</html>\n");
}

void ForumSim::pluginGet(const httplib::Request& req, httplib::Response& res)
{
    if (urlFilterRefuses(req, res))
        return;
    const std::string plugin = pluginOf(req.get_param_value("id"));
    if (plugin == "dsu_paulsign" && plugins_->on[0])
        signPage(req, res);
    else if (plugin == "k_misign" && plugins_->on[1] && req.get_param_value("operation") == "qiandao")
        kmisignCheckin(req, res);
    else if (plugin == "k_misign" && plugins_->on[1])
        kmisignPage(req, res);
    else if (req.get_param_value("id") == "dc_signin:sign" && plugins_->on[2] && req.has_param("signsubmit"))
        ajaxAnswer(res, "抱歉，您的请求来路不正确或表单验证串不符，无法提交"); // a post only
    else if (req.get_param_value("id") == "dc_signin:sign" && plugins_->on[2])
        dcsigninForm(req, res);
    else if (plugin == "dc_signin" && plugins_->on[2])
        dcsigninPage(req, res);
    else
        pluginAbsent(req, res);
}

void ForumSim::pluginPost(const httplib::Request& req, httplib::Response& res)
{
    if (urlFilterRefuses(req, res))
        return;
    const std::string plugin = pluginOf(req.get_param_value("id"));
    if (plugin == "dsu_paulsign" && plugins_->on[0])
        signPost(req, res);
    else if (plugin == "k_misign" && plugins_->on[1] && req.get_param_value("operation") == "qiandao")
        kmisignCheckin(req, res); // a post works the same
    else if (req.get_param_value("id") == "dc_signin:sign" && plugins_->on[2])
        dcsigninPost(req, res);
    else if (plugin == "k_misign" && plugins_->on[1])
        kmisignPage(req, res);
    else if (plugin == "dc_signin" && plugins_->on[2])
        dcsigninPage(req, res);
    else
        pluginAbsent(req, res);
}

void ForumSim::homeRequest(const httplib::Request& req, httplib::Response& res)
{
    if (urlFilterRefuses(req, res))
        return;
    if (req.get_param_value("mod") == "task")
        taskRequest(req, res);
    else
        page(res, htmlHead("提示信息", charset_) + messagePage("未定义操作"));
}

// The moods of the check-in form, as the plugin's 4.8 page lists them.
std::string ForumSim::paulsignMoodsHtml() const
{
    std::string radios = "<ul class=\"qdsmile\">";
    std::string captions;
    auto add = [&](const SimMood& m) {
        const std::string key = m.key;
        radios += "<input id=\"" + key + "_s\" type=\"radio\" name=\"qdxq\" value=\"" + key
                  + "\" style=\"display:none\"><li id=\"" + key
                  + "\" onclick=\"Icon_selected(this.id)\" onmouseover=\"showMenu({'ctrlid':this.id, 'pos':'21'});\">"
                    "<center><img src=\"source/plugin/dsu_paulsign/img/emot/" + key + ".gif\" /><br /></center></li>\n";
        captions += "<div id=\"" + key + "_menu\" class=\"tip tip_4\" style=\"display:none;width:50px;margin:0px 0px 0px "
                    "30px;\"><div class=\"tip_horn\"></div><div class=\"tip_c\"><center>" + m.caption
                    + "</center></div></div>\n";
    };
    if (plugins_->customMoods)
        std::for_each(std::begin(customMoods), std::end(customMoods), add);
    else
        std::for_each(std::begin(installMoods), std::end(installMoods), add);
    return radios + "</ul>\n" + captions;
}

bool ForumSim::paulsignMoodOffered(const std::string& key) const
{
    auto is = [&](const SimMood& m) { return key == m.key; };
    return plugins_->customMoods ? std::any_of(std::begin(customMoods), std::end(customMoods), is)
                                 : std::any_of(std::begin(installMoods), std::end(installMoods), is);
}

} // namespace forumsim
