#pragma once
#include <QString>
#include <optional>

struct ForumState;

// The login form post and the forum's answer to it.
namespace loginsubmit {

// What the member typed and chose, as the controls hold it.
struct Typed {
    QString user;
    QString password;
    QString answer;        // the security answer, sent untrimmed
    QString captchaAnswer;
    int questionId = 0;    // 0: no security question
    bool rememberLogin = false;
    QString loginQuestionAnswer{}; // the forum's own login question (secqaa), when it asks one
};

// "登录将于 <date> 过期，请重新登录" when the login cookie expires within three
// days of `now` (seconds since the epoch; the date in local time).
std::optional<QString> expiryWarning(std::optional<long long> expiresAt, long long now);

// The first local check that fails, as its warning text.
std::optional<QString> localCheck(const Typed& typed, bool captchaOk);
// The same for a forum's own login checks: a code is needed while a picture
// is asked for (one the forum already called wrong does not count), an
// answer while a question is.
std::optional<QString> forumLocalCheck(const Typed& typed, const ForumState& state);

// The check-in page's address with ":", "/", "?", "=" and "_" escaped,
// prepared once from the forum base.
QString encodedCheckinAddress(const QString& forumBase);

QString postAddress(const QString& forumBase, const QString& loginhash);

QString buildBody(const ForumState& state, const Typed& typed, const QString& forumBase, const QString& codePage);
// The body for a forum without the captcha service: the forum's own fields
// for its picture and question when its form asked for them.
QString buildForumBody(const ForumState& state, const Typed& typed, const QString& forumBase, const QString& codePage);

struct Answer {
    enum Outcome { Welcome, SecurityQuestion, Failed, CaptchaWrong, None } outcome = None;
    std::optional<QString> forumMessage; // the forum's own failure text
};
Answer classify(const QString& answer);

inline const QString successStatus = QStringLiteral("登录成功");
inline const QString securityWarning = QStringLiteral("请选择安全提问以及填写正确的答案！");
inline const QString captchaWrongError = QStringLiteral("验证码填写错误！");
inline const QString captchaNeededWarning = QStringLiteral("请输入正确的验证码");
inline const QString loginQuestionWarning = QStringLiteral("请填写论坛的验证问答");
inline const QString noAnswerError = QStringLiteral("登录失败：论坛没有回答");

} // namespace loginsubmit
