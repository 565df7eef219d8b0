// What stands in front of the forum: a front server that compresses, a
// browser check, a rate limit.
#include "forumsim/ForumSim.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace forumsim {
namespace {

std::uint32_t crc32Of(const std::string& data)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char b : data)
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void putLittle32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A gzip stream of stored (uncompressed) deflate blocks: what any gzip
// reader decodes, without a compression library.
std::string gzipStored(const std::string& data)
{
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    size_t at = 0;
    do {
        const size_t len = std::min<size_t>(65535, data.size() - at);
        const bool last = at + len == data.size();
        out += static_cast<char>(last ? 1 : 0);
        out += static_cast<char>(len & 0xFF);
        out += static_cast<char>(len >> 8);
        out += static_cast<char>(~len & 0xFF);
        out += static_cast<char>((~len >> 8) & 0xFF);
        out.append(data, at, len);
        at += len;
    } while (at < data.size());
    putLittle32(out, crc32Of(data));
    putLittle32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

// What the HTTP library compresses itself when the client asks for gzip.
bool libraryCompresses(const httplib::Request& req, const httplib::Response& res)
{
    const std::string type = res.get_header_value("Content-Type");
    const bool textual = type.rfind("text/", 0) == 0 || type.find("xml") != std::string::npos
                         || type.find("json") != std::string::npos || type.find("javascript") != std::string::npos;
    return textual && req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
}

const char* const cloudflareCheck =
    "<!DOCTYPE html><html lang=\"en-US\"><head><title>Just a moment...</title>"
    "<meta http-equiv=\"refresh\" content=\"390\"></head><body><div class=\"main-wrapper\" role=\"main\">"
    "<h1>Checking if the site connection is secure</h1><noscript>Enable JavaScript and cookies to continue</noscript>"
    "<form id=\"challenge-form\" action=\"/?__cf_chl_f_tk=Yx9rM2\" method=\"POST\"></form></div>"
    "<script>(function(){window._cf_chl_opt={cvId:'2',cType:'managed'};"
    "var a=document.createElement('script');a.src='/cdn-cgi/challenge-platform/h/b/orchestrate/chl_page/v1?ray=8f1';"
    "document.getElementsByTagName('head')[0].appendChild(a);}());</script></body></html>";

const char* const clearanceCheck =
    "<html><body><script>document.cookie=('_')+('_')+('jsl_clearance_s')+('=')+('1734480000.123|0|abc');"
    "location.href=location.pathname+location.search</script></body></html>";

} // namespace

void ForumSim::setFront(Front front, int seconds, int startIn, int retryAfter)
{
    std::lock_guard lock(mutex_);
    front_ = front;
    frontFrom_ = now() + std::chrono::seconds(startIn);
    frontUntil_ = frontFrom_ + std::chrono::seconds(seconds);
    frontRetryAfter_ = retryAfter;
}

bool ForumSim::frontActive() const
{
    const auto t = now();
    return front_ != Front::None && t >= frontFrom_ && t < frontUntil_;
}

bool ForumSim::frontAnswers(const httplib::Request& req, httplib::Response& res)
{
    if (!frontActive())
        return false;
    switch (front_) {
    case Front::None:
    case Front::Gzip:
    case Front::UnknownEncoding:
        return false;
    case Front::Check200:
    case Front::Check403:
        res.status = front_ == Front::Check200 ? 200 : 403;
        if (front_ == Front::Check403)
            res.set_header("cf-mitigated", "challenge");
        res.set_content(cloudflareCheck, "text/html; charset=UTF-8");
        break;
    case Front::Check503:
        res.status = 503;
        res.set_content(clearanceCheck, "text/html");
        break;
    case Front::RateLimit429:
        res.status = 429;
        res.set_header("Retry-After", std::to_string(frontRetryAfter_));
        res.set_content("<html><body><h1>429 Too Many Requests</h1></body></html>", "text/html");
        break;
    case Front::RateLimit503:
        res.status = 503;
        res.set_header("Retry-After", httpDate(std::chrono::seconds(frontRetryAfter_)));
        res.set_content("<html><body><h1>503 Service Temporarily Unavailable</h1></body></html>", "text/html");
        break;
    }
    record(req);
    return true;
}

// A front that compresses whatever comes through it, asked for or not.
void ForumSim::frontEncodes(const httplib::Request& req, httplib::Response& res)
{
    if (!frontActive() || res.body.empty())
        return;
    if (front_ == Front::Gzip && !libraryCompresses(req, res)) {
        res.body = gzipStored(res.body);
        res.set_header("Content-Encoding", "gzip");
    } else if (front_ == Front::UnknownEncoding) {
        res.set_header("Content-Encoding", "compress");
    }
}

} // namespace forumsim
