#include "core/forum/LoginPage.h"

#include "core/net/FormEncode.h"
#include "core/net/MatchFirst.h"

namespace loginpage {

QString address(const QString& forumBase)
{
    return forumBase + QStringLiteral("/member.php?mod=logging&action=login&referer=");
}

bool greetsMember(const QString& page) { return page.contains(QStringLiteral("欢迎您回来")); }

LoginPage read(const QString& text)
{
    LoginPage result;
    result.refused = text.contains(QStringLiteral("无法访问本站点"));
    result.greeting = greetsMember(text);
    if (result.refused || result.greeting)
        return result;
    const PageText page(text);
    // A malformed hash counts as none: it must never add fields to a post.
    if (const Match m = MatchFirst(page, QStringLiteral("name=\"formhash\" value=\"(.*?)\"")); m && looksLikeHash(m.group(1)))
        result.formhash = m.group(1);
    if (const Match m = MatchFirst(page, QStringLiteral("loginhash=(.*?)\"")); m && looksLikeHash(m.group(1)))
        result.loginhash = m.group(1);
    if (const Match m = MatchFirst(page, QStringLiteral("id='YXM_script' src='(.*?)'><")))
        result.captchaScript = m.group(1);
    // <span id="seccode_IDHASH"></span> and updateseccode('IDHASH', ...);
    // the question likewise with secqaa.
    if (const Match m = MatchFirst(page, QStringLiteral("id=\"seccode_([^\"]*)\""))) {
        result.asksPicture = true;
        if (looksLikeHash(m.group(1)))
            result.seccodeHash = m.group(1);
    }
    if (const Match m = MatchFirst(page, QStringLiteral("updatesecqaa\\('([^']*)'"))) {
        result.asksQuestion = true;
        if (looksLikeHash(m.group(1)))
            result.secqaaHash = m.group(1);
    }
    return result;
}

} // namespace loginpage
