// The simulated forum's login: its page and post, the captcha service, its own picture and question.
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

void ForumSim::setHostileWords(const std::string& words)
{
    std::lock_guard lock(mutex_);
    hostileWords_ = words;
}

std::string ForumSim::lastSentence() const
{
    std::lock_guard lock(mutex_);
    return lastSentence_;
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


void ForumSim::setPictureAddress(const std::string& address)
{
    std::lock_guard lock(mutex_);
    pictureAddress_ = address;
}

void ForumSim::setCaptchaScriptAddress(const std::string& address)
{
    std::lock_guard lock(mutex_);
    captchaScriptAddress_ = address;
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


void ForumSim::setLoginQuestion(bool on, const std::string& utf8Text)
{
    std::lock_guard lock(mutex_);
    loginQuestion_ = on;
    loginQuestionText_ = utf8Text;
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


void ForumSim::setCaptchaToken(const std::string& token)
{
    std::lock_guard lock(mutex_);
    captchaToken_ = token;
}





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
                                         + (captchaScriptAddress_.empty() ? base() + "/yxm/script.php?pk=" + pk
                                                                          : captchaScriptAddress_)
                                         + "'></script>\n"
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
const char* const loginQuestionAnswer = "北京";
constexpr int maxSecChecks = 5; // the sixth check, or a login after five, finds the code dead

// A picture with trailing bytes up to 300 KiB: it still decodes.
std::string padded(std::string picture)
{
    picture.resize(300 * 1024, '\0');
    return picture;
}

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
        const std::string png = drawSeccodePng(code);
        if (pictureKind_ == PictureKind::GifBomb)
            res.set_content(drawGifBomb(), "image/gif");
        else if (pictureKind_ == PictureKind::PngBomb)
            res.set_content(drawPngBomb(), "image/png");
        else
            res.set_content(pictureKind_ == PictureKind::Oversized ? padded(png) : png, "image/png");
    } else if (mod == "secqaa" && action == "update") {
        if (!refererOnThisHost(req)) {
            res.set_content("Access Denied", "text/html");
            return;
        }
        issueSecCheck("qh_secqaa" + idhash, loginQuestionAnswer, res);
        const std::string js = "if($('secqaa_" + idhash + "')) {\n\tvar string = '<input name=\"secqaahash\" type=\"hidden\" value=\""
                               + idhash + "\" />' + sectplcode[0] + '验证问答' + sectplcode[1] + '<input name=\"secanswer\" />' +\n"
                               "\t\tsectplcode[2] + '" + loginQuestionText_ + "' + sectplcode[3];\n}\n";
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
    servePicture(pictureKind_, text, res);
}

// A picture of `kind` showing `text` (or not a picture at all).
void ForumSim::servePicture(PictureKind kind, const std::string& text, httplib::Response& res)
{
    switch (kind) {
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
    case PictureKind::Oversized:
        res.set_content(padded(drawCaptchaGif(text)), "image/gif");
        break;
    case PictureKind::GifBomb:
        res.set_content(drawGifBomb(), "image/gif");
        break;
    case PictureKind::PngBomb:
        res.set_content(drawPngBomb(), "image/png");
        break;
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
        const std::string text = "登录失败，您还可以尝试 " + std::to_string(left) + " 次" + hostileWords_;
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

} // namespace forumsim
