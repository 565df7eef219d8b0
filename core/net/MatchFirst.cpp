#include "core/net/MatchFirst.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using CodePtr = std::unique_ptr<pcre2_code, CodeDeleter>;

pcre2_code* compiled(const QString& pattern)
{
    static std::mutex mutex;
    static std::unordered_map<std::string, CodePtr> cache;
    const std::string key = pattern.toUtf8().toStdString();
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end())
        return it->second.get();
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(key.data()), key.size(), PCRE2_UTF, &error,
                                     &offset, context);
    pcre2_compile_context_free(context);
    if (code)
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return cache.emplace(key, CodePtr(code)).first->second.get();
}

} // namespace

Match MatchFirst(const PageText& page, const QString& pattern)
{
    Match result;
    pcre2_code* code = compiled(pattern);
    if (!code)
        return result;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const std::string& subject = page.utf8();
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                               PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK, data, nullptr);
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
    return result;
}

Match MatchFirst(const QString& page, const QString& pattern) { return MatchFirst(PageText(page), pattern); }
