#pragma once
#include <QString>
#include <optional>

// The forum's login page, as the login probe and "获取验证码" read it.
namespace loginpage {

QString address(const QString& forumBase); // the login page, with an empty referer

struct LoginPage {
    bool refused = false;  // the forum refuses this client or account
    bool greeting = false; // served to a member who is already logged in
    std::optional<QString> formhash;
    std::optional<QString> loginhash;
    std::optional<QString> captchaScript;
    // The forum's own checks: the id hashes of its picture captcha and of
    // its login question, when the form asks for them and they look like
    // the forum's (letters and digits). `asksPicture` tells that the form
    // asks for a picture even when its hash is unusable.
    bool asksPicture = false;
    std::optional<QString> seccodeHash;
    bool asksQuestion = false;
    std::optional<QString> secqaaHash;
};

LoginPage read(const QString& page);
bool greetsMember(const QString& page);

inline const QString refusedWarning = QStringLiteral(
    "抱歉，您的 IP 地址不在允许范围内，或您的账号被禁用，无法访问本站点！\r\n\r\n请更换IP后再进行尝试！");
inline const QString greetingStatus = QStringLiteral("检测到自动登录的账号");

} // namespace loginpage
