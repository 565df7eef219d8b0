// The parsers of the forum's and the captcha service's answers.
#include "FuzzCommon.h"
#include "core/forum/CheckinSubmit.h"
#include "core/forum/Countdown.h"
#include "core/forum/SignPage.h"
#include "core/forum/Captcha.h"
#include "core/forum/ForumCaptcha.h"
#include "core/forum/LoginPage.h"
#include "core/forum/LoginSubmit.h"
#include "core/forum/Logout.h"
#include "core/net/FormEncode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzzText(data, size);
    static const QString tmpl = signpage::infoTemplate();
    const auto sign = signpage::read(text, tmpl);
    if (sign.info.size() > tmpl.size() + text.size() * 12)
        __builtin_trap(); // each placeholder is filled at most once
    checkinsubmit::classify(text);
    loginsubmit::classify(text);
    const auto form = loginpage::read(text);
    for (const auto& hash : {form.seccodeHash, form.secqaaHash})
        if (hash && !looksLikeHash(*hash))
            __builtin_trap(); // only a forum-shaped hash is ever used in an address
    if (const auto question = forumcaptcha::readQuestion(text); question && question->size() > 200)
        __builtin_trap();
    forumcaptcha::readCheck(text);
    captcha::readScript(text);
    captcha::readValidation(text);
    logout::linkFormhash(text);
    if (const auto t = countdown::readServerTime(text)) {
        const int s = countdown::secondsToForumMidnight(*t);
        if (s < 0 || s > 86400) // 0: exactly the forum's midnight, due now
            __builtin_trap();
    }
    return 0;
}
