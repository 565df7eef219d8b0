#include "core/net/MatchFirst.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Every search is bounded so a hostile page cannot hold the program: with JIT
// by PCRE2's match and depth limits; without JIT (a system that forbids
// writable code) the interpreter's quadratic worst case on a long line is cut
// by a step budget for the whole search, counted by automatic callouts.
constexpr uint32_t matchLimit = 10'000'000;
constexpr uint32_t depthLimit = 10'000;
constexpr unsigned long interpreterSteps = 500'000; // about 7 ms

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;

struct Compiled {
    CodePtr code;
    bool jit = false;
};

std::mutex cacheMutex;
std::unordered_map<std::string, Compiled> cache;
bool jitAllowed = true;

pcre2_code* compile(const std::string& pattern, uint32_t options)
{
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | options, &error, &offset, context);
    pcre2_compile_context_free(context);
    return code;
}

const Compiled& compiled(const QString& pattern)
{
    const std::string key = pattern.toUtf8().toStdString();
    std::lock_guard lock(cacheMutex);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    Compiled c;
    c.code.reset(compile(key, 0));
    c.jit = c.code && jitAllowed && pcre2_jit_compile(c.code.get(), PCRE2_JIT_COMPLETE) == 0;
    if (c.code && !c.jit)
        c.code.reset(compile(key, PCRE2_AUTO_CALLOUT));
    return cache.emplace(key, std::move(c)).first->second;
}

int countStep(pcre2_callout_block*, void* stepsLeft)
{
    unsigned long& left = *static_cast<unsigned long*>(stepsLeft);
    return left-- == 0 ? PCRE2_ERROR_MATCHLIMIT : 0;
}

} // namespace

namespace matchfirst {
void setJitAllowed(bool allowed)
{
    std::lock_guard lock(cacheMutex);
    jitAllowed = allowed;
    cache.clear();
}
} // namespace matchfirst

Match MatchFirst(const PageText& page, const QString& pattern)
{
    Match result;
    const Compiled& c = compiled(pattern);
    pcre2_code* code = c.code.get();
    if (!code)
        return result;
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, matchLimit);
    pcre2_set_depth_limit(context, depthLimit);
    unsigned long stepsLeft = interpreterSteps;
    if (!c.jit)
        pcre2_set_callout(context, &countStep, &stepsLeft);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const std::string& subject = page.utf8();
    // A search that runs out of its limits finds nothing.
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                               PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK, data, context);
    if (rc > 0) {
        uint32_t groupCount = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        auto text = [&](uint32_t n) {
            if (n >= static_cast<uint32_t>(rc) || ovector[2 * n] == PCRE2_UNSET)
                return QString();
            return QString::fromUtf8(subject.data() + ovector[2 * n],
                                     static_cast<qsizetype>(ovector[2 * n + 1] - ovector[2 * n]));
        };
        result.found = true;
        result.whole = text(0);
        for (uint32_t n = 1; n <= groupCount; ++n)
            result.groups.append(text(n));
    }
    pcre2_match_data_free(data);
    pcre2_match_context_free(context);
    return result;
}

Match MatchFirst(const QString& page, const QString& pattern) { return MatchFirst(PageText(page), pattern); }
