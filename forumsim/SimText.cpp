#include "forumsim/SimText.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif
#include <random>
#include <sstream>

// Text helpers the simulated forum's pages share: code pages, hashes,
// cookies, form decoding, and the pieces every page starts with.
namespace forumsim::detail {
#ifdef _WIN32
// The two code pages the forum speaks, through Windows' own converters.
std::string convert(const std::string& in, const char* to, const char* from, bool* ok)
{
    auto page = [](const char* name) { return std::string(name) == "UTF-8" ? CP_UTF8 : 936u; };
    const int n = in.empty() ? 0 : ::MultiByteToWideChar(page(from), MB_ERR_INVALID_CHARS, in.data(), int(in.size()), nullptr, 0);
    bool good = in.empty() || n > 0;
    std::wstring wide;
    if (n > 0) {
        wide.resize(size_t(n));
        ::MultiByteToWideChar(page(from), 0, in.data(), int(in.size()), wide.data(), n);
    } else if (!in.empty()) {
        const int lenient = ::MultiByteToWideChar(page(from), 0, in.data(), int(in.size()), nullptr, 0);
        wide.resize(size_t(std::max(lenient, 0)));
        ::MultiByteToWideChar(page(from), 0, in.data(), int(in.size()), wide.data(), lenient);
    }
    BOOL lossy = FALSE;
    const UINT target = page(to);
    const int m = wide.empty() ? 0 : ::WideCharToMultiByte(target, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                                           target == CP_UTF8 ? nullptr : &lossy);
    std::string out(size_t(std::max(m, 0)), '\0');
    if (m > 0)
        ::WideCharToMultiByte(target, 0, wide.data(), int(wide.size()), out.data(), m, nullptr, nullptr);
    if (ok)
        *ok = good && !lossy;
    return out;
}
#else
std::string convert(const std::string& in, const char* to, const char* from, bool* ok)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (ok)
            *ok = false;
        return {};
    }
    std::string out(in.size() * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    bool good = true;
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            good = false;
            if (outLeft == 0)
                break;
            *outPtr++ = '?';
            --outLeft;
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    if (ok)
        *ok = good;
    return out;
}
#endif

std::string hex8(std::uint64_t v)
{
    char buf[17];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v & 0xFFFFFFFFu));
    return buf;
}

std::uint64_t fnv1a(const std::string& s)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string cookie(const httplib::Request& req, const std::string& name)
{
    const std::string header = req.get_header_value("Cookie");
    std::istringstream in(header);
    std::string part;
    while (std::getline(in, part, ';')) {
        part.erase(0, part.find_first_not_of(' '));
        if (part.rfind(name + "=", 0) == 0)
            return part.substr(name.size() + 1);
    }
    return {};
}

std::string percentDecode(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))
                   && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string levelFor(int days, int* left, std::string* next)
{
    static const std::pair<int, const char*> levels[] = {
        {0, "新手上路"}, {7, "初来乍到"}, {30, "常驻居民"}, {90, "资深会员"}, {365, "青禾元老"}, {100000, "传说"}};
    for (size_t i = 0; i + 1 < std::size(levels); ++i) {
        if (days < levels[i + 1].first) {
            *left = levels[i + 1].first - days;
            *next = levels[i + 1].second;
            return levels[i].second;
        }
    }
    *left = 0;
    *next = "传说";
    return "传说";
}


std::string htmlHead(const std::string& title, Charset charset)
{
    const char* meta = charset == Charset::Gbk    ? "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\" />\n"
                       : charset == Charset::Utf8 ? "<meta charset=\"utf-8\" />\n"
                                                  : "";
    return std::string("<!DOCTYPE html>\n<html>\n<head>\n") + meta
           + "<title>" + title + " - 青禾论坛</title>\n</head>\n<body>\n";
}

std::string messagePage(const std::string& message)
{
    return "<div id=\"messagetext\" class=\"alert_info\">\n<p>" + message + "</p>\n</div>\n</body>\n</html>\n";
}

std::string memberHeader(const Member& m, const std::string& formhash)
{
    return "<div id=\"um\"><p><strong class=\"vwmy\"><a href=\"space-uid-" + std::to_string(m.uid)
           + ".html\" target=\"_blank\" title=\"访问我的空间\">" + m.name + "</a></strong>\n"
           + "<a href=\"member.php?mod=logging&amp;action=logout&amp;formhash=" + formhash + "\">退出</a></p></div>\n";
}

} // namespace forumsim::detail
