#include "core/forum/LoginSubmit.h"

#include "core/forum/ForumState.h"
#include "core/net/FormEncode.h"
#include "core/forum/ForumTime.h"
#include "core/net/MatchFirst.h"
#include "core/net/CodePage.h"
#include "core/text/Trim.h"

#include <QDateTime>

namespace loginsubmit {
std::optional<QString> expiryWarning(std::optional<long long> expiresAt, long long now)
{
    constexpr long long threeDays = 3 * 86400;
    if (!expiresAt || *expiresAt - now > threeDays)
        return std::nullopt;
    const QString date = forumtime::dateAndClock(QDateTime::fromSecsSinceEpoch(*expiresAt, Qt::UTC));
    return QStringLiteral("登录将于 %1 过期，请重新登录").arg(date);
}

std::optional<QString> localCheck(const Typed& typed, bool captchaOk)
{
    if (typed.user.isEmpty())
        return QStringLiteral("请输入用户名");
    if (typed.password.isEmpty())
        return QStringLiteral("请输入密码");
    if (!captchaOk)
        return captchaNeededWarning;
    return std::nullopt;
}

std::optional<QString> forumLocalCheck(const Typed& typed, const ForumState& state)
{
    if (auto warning = localCheck(typed, true))
        return warning;
    if (state.loginCheck == forumcaptcha::Kind::Picture) {
        const QString code = trimControls(typed.captchaAnswer);
        if (code.isEmpty() || state.rejectedCodes.contains(code.toUpper()))
            return captchaNeededWarning;
    }
    if (!state.secqaaHash.isEmpty() && trimControls(typed.loginQuestionAnswer).isEmpty())
        return loginQuestionWarning;
    return std::nullopt;
}

QString encodedCheckinAddress(const QString& forumBase)
{
    QString address = forumBase + QStringLiteral("/plugin.php?id=dsu_paulsign:sign");
    QString out;
    for (const QChar c : address) {
        switch (c.unicode()) {
        case ':': out += QStringLiteral("%3A"); break;
        case '/': out += QStringLiteral("%2F"); break;
        case '?': out += QStringLiteral("%3F"); break;
        case '=': out += QStringLiteral("%3D"); break;
        case '_': out += QStringLiteral("%5F"); break;
        default: out += c;
        }
    }
    return out;
}

QString postAddress(const QString& forumBase, const QString& loginhash)
{
    return forumBase + QStringLiteral("/member.php?mod=logging&action=login&loginsubmit=yes&loginhash=")
           + formEncoded(loginhash, QStringLiteral("UTF-8"))
           + QStringLiteral("&inajax=1");
}

QString buildBody(const ForumState& state, const Typed& typed, const QString& forumBase, const QString& codePage)
{
    const QString answerEncoded = typed.questionId != 0 ? formEncoded(typed.answer, codePage) : QString();
    const QString cookieTime = typed.rememberLogin ? QStringLiteral("&cookietime=2592000") : QString();
    return QStringLiteral("formhash=") + formEncoded(state.formhash, codePage)
         + QStringLiteral("&referer=") + encodedCheckinAddress(forumBase) + QStringLiteral("&loginfield=username&username=")
         + formEncoded(trimControls(typed.user), codePage)
         + QStringLiteral("&password=") + formEncoded(trimControls(typed.password), codePage)
         + QStringLiteral("&questionid=") + QString::number(typed.questionId)
         + QStringLiteral("&answer=") + answerEncoded
         + QStringLiteral("&YXM_input_result=") + formEncoded(state.yxmResult, codePage)
         + QStringLiteral("&YXM_level=32&YinXiangMa_response=") + formEncoded(trimControls(typed.captchaAnswer), codePage)
         + QStringLiteral("&YinXiangMa_pk=") + formEncoded(state.yxmPk, codePage)
         + QStringLiteral("&YinXiangMa_challenge=") + formEncoded(state.yxmChallenge, codePage)
         + cookieTime;
}

QString buildForumBody(const ForumState& state, const Typed& typed, const QString& forumBase, const QString& codePage)
{
    const QString answerEncoded = typed.questionId != 0 ? formEncoded(typed.answer, codePage) : QString();
    QString body = QStringLiteral("formhash=") + formEncoded(state.formhash, codePage)
                   + QStringLiteral("&referer=") + encodedCheckinAddress(forumBase)
                   + QStringLiteral("&loginfield=username&username=") + formEncoded(trimControls(typed.user), codePage)
                   + QStringLiteral("&password=") + formEncoded(trimControls(typed.password), codePage)
                   + QStringLiteral("&questionid=") + QString::number(typed.questionId)
                   + QStringLiteral("&answer=") + answerEncoded;
    if (state.loginCheck == forumcaptcha::Kind::Picture)
        body += QStringLiteral("&seccodehash=") + formEncoded(state.seccodeHash, codePage)
                + QStringLiteral("&seccodemodid=") + formEncoded(forumcaptcha::loginModule, codePage)
                + QStringLiteral("&seccodeverify=") + formEncoded(trimControls(typed.captchaAnswer), codePage);
    if (!state.secqaaHash.isEmpty())
        body += QStringLiteral("&secqaahash=") + formEncoded(state.secqaaHash, codePage)
                + QStringLiteral("&secanswer=") + formEncoded(trimControls(typed.loginQuestionAnswer), codePage);
    if (typed.rememberLogin)
        body += QStringLiteral("&cookietime=2592000");
    return body;
}

Answer classify(const QString& answer)
{
    Answer a;
    if (answer.contains(QStringLiteral("欢迎您回来"))) {
        a.outcome = Answer::Welcome;
    } else if (answer.contains(QStringLiteral("安全提问"))) {
        a.outcome = Answer::SecurityQuestion;
    } else if (answer.contains(QStringLiteral("登录失败"))) {
        a.outcome = Answer::Failed;
        if (const Match m = MatchFirst(answer, QStringLiteral("errorhandle_\\('(.*?)',")))
            a.forumMessage = m.group(1).left(300); // one sentence, in a sane answer
    } else if (answer.contains(QStringLiteral("验证码填写错误"))) {
        a.outcome = Answer::CaptchaWrong;
    }
    return a;
}

} // namespace loginsubmit
