// The program's own patterns over arbitrary pages, with PCRE2's JIT and with
// the interpreter (as on a system without JIT): both find the same, or the
// interpreter's step budget runs out and it finds nothing.
#include "FuzzCommon.h"
#include "core/net/MatchFirst.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* patterns[] = {
        "name=\"formhash\" value=\"(.*?)\"", "loginhash=(.*?)\"", "id='YXM_script' src='(.*?)'><",
        "\"pk\":\"(.*?)\"", "\"sid\":\"(.*?)\"", "src='(.*?)'", "YXM_result_text ='(.*?)'",
        "errorhandle_\\('(.*?)',", "formhash=(.*?)\">退出", "name=\"formhash\" value=\"(.*?)\" />",
        "访问我的空间\">(.*?)</a></strong>", "今日已签到 \\|(.*?)人", "获得随机奖励 青贝 (.*?) . </div>",
        "\\d{1,2}:\\d{1,2}:\\d{1,2}"};
    const PageText page(fuzzText(data, size));
    for (const char* p : patterns) {
        matchfirst::setJitAllowed(true);
        const Match m = MatchFirst(page, QString::fromUtf8(p));
        if (m && m.whole.isEmpty())
            __builtin_trap(); // empty matches are never accepted
        matchfirst::setJitAllowed(false);
        const Match interpreted = MatchFirst(page, QString::fromUtf8(p));
        if (interpreted && (!m || interpreted.whole != m.whole))
            __builtin_trap();
    }
    return 0;
}
